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
    COwedAnswers::Kind owed = COwedAnswers::PlayMonth;
    const bool placedKind = COwedAnswers::KindOfReply(h.cmd(), owed);
    if (!frame) {
        // No window: drained and dropped, but placed all the same (nor does
        // it reach the lists the next window is handed).
        if (placedKind && h.IsLastFragment()) {
            PlaceAnswer(owed);
            ReleaseWaiting();
        }
        return true;
    }

    std::unique_ptr<SearchAnswer> answer;
    const CSearchAnswerAssembler::Step step =
        m_searchAnswers.Add(kind, m_payload.data(), m_payload.size(), h.IsLastFragment(), answer);
    if (step == CSearchAnswerAssembler::Step::Partial)
        return true;
    if (placedKind) {
        // A day's or an event range's records that lie outside what the
        // question owed asks are another question's answer (one later than
        // its lifetime): it ends nothing. An empty list tells nothing.
        const std::vector<DayIntervalRecord> none;
        const std::vector<DayIntervalRecord>& records = answer ? answer->days : none;
        const COwedAnswers::Placement placed =
            PlaceAnswer(owed, [&records](const COwedAnswers::Asked& asked) {
                return std::none_of(records.begin(), records.end(), [&asked](const DayIntervalRecord& r) {
                    return asked.Excludes(r.startTime, r.endTime);
                });
            });
        ReleaseWaiting();
        if (placed.placed == COwedAnswers::Placed::Dropped) {
            TRACE("%s not of the question owed: dropped\n", AnswerName(kind));
            return true;
        }
        if (answer && step == CSearchAnswerAssembler::Step::Complete) {
            // A question given up or left: the window shows it, said to be
            // late, if it still shows that question. The newest answer of the
            // question just answered: shown where its view still is.
            answer->late = placed.placed == COwedAnswers::Placed::Late;
            answer->again = placed.again;
            answer->asked = placed.asked;
        }
        if (placed.placed == COwedAnswers::Placed::Late) {
            if (answer && step == CSearchAnswerAssembler::Step::Complete) {
                TRACE("%s late: the window shows it if it still asks\n", AnswerName(kind));
                frame->DeliverAnswer(std::move(answer));
            }
            return true;
        }
    }
    ActOnSearchAnswer(frame, std::move(answer), step, h.cmd(), kind);
    return true;
}

void CNetClient::ActOnSearchAnswer(const std::shared_ptr<SearchFrameLink>& frame,
                                   std::unique_ptr<SearchAnswer> answer, CSearchAnswerAssembler::Step step,
                                   std::uint16_t cmd, SearchAnswerKind kind)
{
    if (step == CSearchAnswerAssembler::Step::Dropped || !answer) {
        TRACE("%s dropped: larger than %d bytes\n", AnswerName(kind), int(kSearchAnswerLimit));
        frame->ClearRequestPending(cmd, 0);
        PostNotify(NetNotify::Param(NetNotify::NACK, NetNotify::NACK_ANSWER_DROPPED), frame->Frame());
        return;
    }
    // The connection's live lists feed the hand-over of the next window.
    if (kind == SearchAnswerKind::PlayMonth)
        m_searchKeep.SetLiveMonth(answer->years);
    else if (kind == SearchAnswerKind::PlayDay || kind == SearchAnswerKind::Event)
        m_searchKeep.SetLiveDay(answer->days);
    frame->DeliverAnswer(std::move(answer));
}
