// The remote search window's answers: month lists, day and event intervals,
// log, system and status bytes.
#include "net/NetClient.h"

#include "net/NetMessages.h"
#include "platform/Trace.h"

#include <algorithm>

namespace {

[[maybe_unused]] const char* AnswerName(SearchAnswerKind kind)
{
    switch (kind) {
    case SearchAnswerKind::PlayMonth:
        return "PLAY_INFO_MONTH_ACK";
    case SearchAnswerKind::TransMonth:
        return "TRANS_INFO_MONTH_ACK";
    case SearchAnswerKind::PlayDay:
        return "PLAY_INFO_DAY_ACK";
    case SearchAnswerKind::TransDay:
        return "TRANS_INFO_DAY_ACK";
    case SearchAnswerKind::Event:
        return "EVENT_INFO_ACK";
    case SearchAnswerKind::Log:
        return "LOG_INFO_ACK";
    case SearchAnswerKind::System:
        return "SYSTEM_INFO_ACK";
    case SearchAnswerKind::Status:
        return "STATUS_INFO_ACK";
    }
    return "?";
}

} // namespace

bool CNetClient::RecvFn_SearchAnswer(const WireHeader& h)
{
    SearchAnswerKind kind;
    if (!SearchAnswerKindOf(h.cmd(), kind))
        return true;
    // The payload is read in every case, so the stream stays framed.
    if (!ReadPayload(m_payload))
        return false;
    TRACE("Recv...%s...%d%s\n", AnswerName(kind), int(m_payload.size()), h.IsLastFragment() ? " last" : "");

    const std::shared_ptr<SearchFrameLink> frame = SearchFrame();
    const std::uint32_t generation = m_nSearchFrameGen.load();
    if (generation != m_nSearchAnswerGen) {
        // Another window (or none) since the last fragment: what was gathered
        // belonged to the window that went.
        m_searchAnswers.Reset();
        m_nSearchAnswerGen = generation;
    }
    if (!frame) {
        // No window: drained and dropped, but counted all the same (nor does
        // it reach the lists the next window is handed).
        if (COwedAnswers::Kind owed; h.IsLastFragment() && COwedAnswers::KindOfReply(h.cmd(), owed))
            m_owed.Answer(owed, COwedAnswers::Clock::now(), COwedAnswers::Span(), nullptr);
        return true;
    }

    std::unique_ptr<SearchAnswer> answer;
    const CSearchAnswerAssembler::Step step =
        m_searchAnswers.Add(kind, m_payload.data(), m_payload.size(), h.IsLastFragment(), answer);
    if (step == CSearchAnswerAssembler::Step::Partial)
        return true;
    // A whole answer is placed against what is owed: the late answer of a
    // request given up acts on nothing, and one that may be the awaited
    // request's is held aside until that is known.
    COwedAnswers::Kind owed = COwedAnswers::Month;
    const bool counted = COwedAnswers::KindOfReply(h.cmd(), owed);
    std::shared_ptr<SearchAnswer> whole(std::move(answer));
    COwedAnswers::Span covers;
    if (whole && !whole->days.empty()) {
        std::uint32_t first = whole->days.front().startTime, last = whole->days.front().endTime;
        for (const DayIntervalRecord& r : whole->days) {
            first = std::min(first, r.startTime);
            last = std::max(last, r.endTime);
        }
        covers = COwedAnswers::Covered(first, last, true);
    }
    const std::uint16_t cmd = h.cmd();
    const auto act = [this, frame, whole, step, cmd, kind] {
        ActOnSearchAnswer(frame, whole, step, cmd, kind);
    };
    const COwedAnswers::Verdict verdict =
        counted ? m_owed.Answer(owed, COwedAnswers::Clock::now(), covers, act).verdict
                : COwedAnswers::Verdict::Own;
    switch (verdict) {
    case COwedAnswers::Verdict::Own:
    case COwedAnswers::Verdict::Unasked:
        // One owed to nothing on the wire goes to the window, which takes
        // only what it asked for.
        act();
        break;
    case COwedAnswers::Verdict::Held:
        TRACE("%s held: the request awaited, or one given up before it\n", AnswerName(kind));
        break;
    case COwedAnswers::Verdict::Late:
        TRACE("%s of a request given up: dropped\n", AnswerName(kind));
        break;
    }
    return true;
}

void CNetClient::ActOnSearchAnswer(const std::shared_ptr<SearchFrameLink>& frame,
                                   const std::shared_ptr<SearchAnswer>& whole,
                                   CSearchAnswerAssembler::Step step, std::uint16_t cmd,
                                   SearchAnswerKind kind)
{
    if (step == CSearchAnswerAssembler::Step::Dropped || !whole) {
        TRACE("%s dropped: larger than %d bytes\n", AnswerName(kind), int(kSearchAnswerLimit));
        frame->ClearRequestPending(cmd);
        PostNotify(NetNotify::Param(NetNotify::NACK, NetNotify::NACK_ANSWER_DROPPED), frame->Frame());
        return;
    }
    auto answer = std::make_unique<SearchAnswer>(std::move(*whole));
    // The connection's live lists feed the hand-over of the next window.
    if (kind == SearchAnswerKind::PlayMonth)
        m_searchKeep.SetLiveMonth(answer->years);
    else if (kind == SearchAnswerKind::PlayDay || kind == SearchAnswerKind::Event)
        m_searchKeep.SetLiveDay(answer->days);
    frame->DeliverAnswer(std::move(answer));
}
