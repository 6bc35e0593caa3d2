// Where the recorder's answers are placed (see COwedAnswers), and what the
// answers of every kind do once placed as the awaited request's own: the
// refusals, and the steps of a firmware upgrade. The lists, the size, the
// setup image and the Play place theirs here too, in their own families.
#include "net/NetClient.h"

#include "net/FirmwareUpgrade.h"
#include "net/NetMessages.h"
#include "net/Refusals.h"
#include "platform/Trace.h"

#include <algorithm>

namespace {

[[maybe_unused]] const char* PlacedName(COwedAnswers::Placed placed)
{
    switch (placed) {
    case COwedAnswers::Placed::Own:
        return "the awaited question's";
    case COwedAnswers::Placed::Late:
        return "of a question given up or left: late";
    case COwedAnswers::Placed::Dropped:
        return "of nothing owed: dropped";
    }
    return "?";
}

} // namespace

COwedAnswers::Asking CNetClient::OweAndSend(COwedAnswers::Kind kind, COwedAnswers::Asked asked,
                                            const std::function<bool()>& send)
{
    // A firmware row's request is named after the window that asks it, so
    // that its late answer is kept on that window's row and no other's.
    if (kind == COwedAnswers::FwReply)
        asked.tag = m_hFirmwareDlg.load().Id();
    const COwedAnswers::Asking asking = m_owed.Ask(kind, asked, AnswerNow(), send);
    {
        std::lock_guard<std::mutex> lock(m_aliveLock);
        m_bAliveLook = true;
    }
    m_aliveWake.notify_all();
    return asking;
}

void CNetClient::ReleaseWaiting()
{
    std::vector<COwedAnswers::Released> released;
    {
        // A Play's pending flag goes with its request, as in Send.
        std::lock_guard<std::mutex> playLock(m_playReqLock);
        released =
            m_owed.ReleaseWaiting(AnswerNow(), [this](COwedAnswers::Kind, const COwedAnswers::Asked& a) {
                if (a.length > a.body.size())
                    return false;
                TRACE("Send... 0x%x: its turn has come\n", a.id);
                return WriteOwed(a.id, a.length > 0 ? a.body.data() : nullptr, a.length, 0);
            });
    }
    if (released.empty())
        return;
    for (const COwedAnswers::Released& r : released) {
        if (r.kind == COwedAnswers::Play && r.sent)
            ShowPlayAsked();
        else if (!r.sent && r.kind >= COwedAnswers::PlayMonth && r.kind < COwedAnswers::kSessionKinds) {
            // It never left (the session is closing): the window says so.
            if (const std::shared_ptr<SearchFrameLink> frame = SearchFrame())
                frame->EndWait(r.kind, r.wait);
        }
    }
    TellWaits();
}

COwedAnswers::Placement CNetClient::PlaceAnswer(COwedAnswers::Kind kind,
                                                const std::function<bool(const COwedAnswers::Asked&)>& fits)
{
    const COwedAnswers::Placement placed = m_owed.Place(kind, AnswerNow(), fits);
    TellWaits();
    return placed;
}

COwedAnswers::Clock::time_point CNetClient::AnswerNow() const
{
    return m_timings.answerClock ? m_timings.answerClock() : COwedAnswers::Clock::now();
}

std::optional<int> CNetClient::SecondsWaiting(COwedAnswers::Kind kind) const
{
    const std::optional<COwedAnswers::Clock::duration> left = m_owed.WaitsFor(kind, AnswerNow());
    if (!left)
        return std::nullopt;
    return static_cast<int>(std::chrono::ceil<std::chrono::seconds>(*left).count());
}

std::chrono::steady_clock::time_point CNetClient::AnswerWake() const
{
    COwedAnswers::Clock::time_point due = m_owed.NextDue();
    const COwedAnswers::Clock::time_point now = AnswerNow();
    // A Play waiting its turn counts its seconds down where the operator looks.
    if (m_owed.WaitsFor(COwedAnswers::Play, now))
        due = std::min(due, now + std::chrono::seconds(1));
    if (due == COwedAnswers::Clock::time_point::max() || !m_timings.answerClock)
        return due;
    // Another clock: its time left, from now on this one.
    return std::chrono::steady_clock::now() + std::max(due - now, COwedAnswers::Clock::duration::zero());
}

void CNetClient::GiveUpUnanswered()
{
    const std::vector<COwedAnswers::Overdue> overdue = m_owed.GiveUpOverdue(AnswerNow());
    for (const COwedAnswers::Overdue& end : overdue) {
        if (end.kind == COwedAnswers::Play) {
            TRACE("PLAY_ON_REQ unanswered: given up\n");
            {
                std::lock_guard<std::mutex> lock(m_playReqLock);
                m_bPlayReqPending = false;
            }
            // The recorder stopped its live streams as it took the request:
            // live view is asked for again, as after a playback that failed.
            BackToLive();
        } else if (end.kind == COwedAnswers::SetupImage) {
            TRACE("DB_INFO_REQ unanswered: given up\n");
            {
                std::lock_guard<std::mutex> lock(m_dbLock);
                m_db.Abort();
            }
            m_bDbBusy = false;
            m_bDbLateWelcome = true;
        } else {
            // The search window's: it says so where the operator waits.
            if (const std::shared_ptr<SearchFrameLink> frame = SearchFrame())
                frame->EndWait(end.kind, end.wait);
            continue;
        }
        PostNotify(NetNotify::Param(NetNotify::NACK, NetNotify::NACK_NO_ANSWER));
    }
    // A lifetime ended: what waited for it goes.
    ReleaseWaiting();
    if (!overdue.empty()) {
        TellWaits();
        ++m_nWaitsGivenUp;
    }
    if (m_owed.WaitsFor(COwedAnswers::Play, AnswerNow()))
        TellWaits(true);
    ++m_nAnswerLooks;
}

void CNetClient::TellWaits(bool always)
{
    const unsigned waits = (m_owed.Awaited(COwedAnswers::Play) ? 1u : 0u) |
                           (m_owed.Awaited(COwedAnswers::SetupImage) ? 2u : 0u) |
                           (m_owed.WaitsFor(COwedAnswers::Play, AnswerNow()) ? 4u : 0u);
    // Racing callers each tell a change; the host reads what holds when it
    // gets to it.
    if (m_nToldWaits.exchange(waits) != waits || always)
        m_host.OnRecorderWaitsChanged();
}

bool CNetClient::RecvFn_Refusal(const WireHeader& h)
{
    const CHandled handled(m_nTransMessages, h.cmd() == TRANS_ON_FAIL || h.cmd() == TRANS_OFF_NACK);
    const RefusalRule* rule = FindRefusalRule(h.cmd());
    std::uint8_t extra[8] = {};
    int reason = 0;
    if (rule == nullptr || !ReadReason(reason, extra))
        return rule == nullptr;
    // A stopped download's failure: it has ended and been told already, and
    // is no one else's. It ends that stream's tail.
    if (h.cmd() == TRANS_ON_FAIL && m_intake.OwnEnd(TailNow())) {
        TRACE("RecvFn_%s... %d of a stopped download\n", rule->name, reason);
        SendHeldRequest();
        WatchTail();
        return true;
    }
    // A stop after a stream's own end cuts nothing: its refusal is no one's.
    if (h.cmd() == TRANS_OFF_NACK && !TransOffAnswered()) {
        TRACE("RecvFn_%s... %d to a stop of nothing\n", rule->name, reason);
        return true;
    }
    COwedAnswers::Kind kind;
    if (!COwedAnswers::KindOfReply(h.cmd(), kind)) {
        ActOnRefusal(h.cmd(), reason, extra, m_payload.size(), false);
        return true;
    }
    // A refusal is its kind's answer like any other: it acts only where it
    // is the awaited request's, and is told once then. It says how the
    // recorder is, not what the question's answer is: nothing to compare.
    const COwedAnswers::Placement placed = PlaceAnswer(kind);
    if (placed.placed == COwedAnswers::Placed::Own && !placed.again)
        ActOnRefusal(h.cmd(), reason, extra, m_payload.size(), true);
    else
        TRACE("RecvFn_%s... %d: %s\n", rule->name, reason, PlacedName(placed.placed));
    ReleaseWaiting();
    return true;
}

void CNetClient::ActOnRefusal(std::uint16_t cmd, int reason, const std::uint8_t* extra,
                              std::size_t payloadSize, bool awaited)
{
    const RefusalRule* rule = FindRefusalRule(cmd);
    if (rule == nullptr)
        return;
    TRACE("RecvFn_%s... %d\n", rule->name, reason);
    const LPARAM notification = RefusalNotification(*rule, reason);
    const std::shared_ptr<SearchFrameLink> frame = SearchFrame();

    // What happens before the box is asked for.
    switch (cmd) {
    case PLAY_ON_NACK:
        m_bPlayReqPending = false;
        break;
    case PLAY_ON_FAIL:
        BackToLive();
        break;
    case TRANS_ON_FAIL:
        EndTransfer(TransferEnd::Refused);
        break;
    case REBOOT_NACK:
    case DB_INIT_NACK:
        // The recorder will not restart: the session goes on, and its end
        // will be its own (the download the OK cut stays cut).
        m_bRestartCutDownload = false;
        if (m_bRestartAsked.exchange(false))
            TellWaits();
        break;
    case TRANS_ON_NACK:
        // Only the 12-byte form carries the two sizes; the 4-byte one leaves
        // the stored pair alone. Stored before the box is asked for, which
        // reads them on the GUI thread.
        if (reason == 87 && payloadSize == 12) {
            m_nTransNackInfo[0] = static_cast<std::int32_t>(ReadBE32(extra));
            m_nTransNackInfo[1] = static_cast<std::int32_t>(ReadBE32(extra + 4));
        }
        break;
    case A_LISTEN_NACK:
        if (reason == 2 || reason == 53 || reason == 55 || reason == 98) {
            PostTo(m_host.MainWindow(), WM_ALISTEN_NACK);
            std::this_thread::yield();
        }
        break;
    case PLAY_INFO_MONTH_NACK:
    case TRANS_INFO_MONTH_NACK:
        // No recordings in that month is an empty answer, not a refusal: the
        // calendar opens on no records rather than on an older answer's.
        if (reason == 83 && frame) {
            auto empty = std::make_unique<SearchAnswer>();
            empty->kind =
                cmd == PLAY_INFO_MONTH_NACK ? SearchAnswerKind::PlayMonth : SearchAnswerKind::TransMonth;
            frame->DeliverAnswer(std::move(empty));
        }
        break;
    default:
        break;
    }

    // The event list's box belongs over the search frame.
    const WndHandle owner = cmd == EVENT_INFO_NACK && frame ? frame->Frame() : WndHandle();
    if (notification >= 0) {
        PostNotify(notification, owner);
    } else if (notification != kRefusalSaysNothing && awaited) {
        // What the operator waited for was refused for a reason the table
        // does not know: said with its number rather than not at all.
        PostNotify(NetNotify::Param(NetNotify::REFUSED_UNLISTED, reason), owner);
    }

    switch (cmd) {
    case LIVE_NACK:
        m_bLogin = false;
        StopAudioPlayer();
        break;
    case PLAY_ON_NACK: {
        const bool played = m_bPlay;
        if (played) {
            StopAudioPlayer();
            SendRPlayStop();
        }
        // After a playback, live view is asked for again at once. Else the
        // recorder may have stopped live view as it took the Play, or kept it
        // on: live pictures after the refusal tell, and with none for a
        // while it is asked for again, as after a Play that failed or went
        // unanswered. (Pictures between the Play and its refusal tell
        // nothing: they may have been on their way before it was read.)
        if (played) {
            m_host.RequestLiveStart(m_nSession);
        } else {
            m_bLiveSinceRefusal = false;
            {
                std::lock_guard<std::mutex> lock(m_aliveLock);
                m_liveLookDue = std::chrono::steady_clock::now() + m_timings.liveAfterRefusal;
                m_bAliveLook = true;
            }
            m_aliveWake.notify_all();
        }
        if (frame)
            frame->ClearRequestPending(cmd, reason);
        break;
    }
    case TRANS_ON_NACK:
        if (frame)
            frame->ClearRequestPending(cmd, reason);
        break;
    case DB48_INFO_NACK:
    case DB_UPDATE_NACK: {
        std::lock_guard<std::mutex> lock(m_dbLock);
        m_db.Abort();
        m_bDbBusy = false;
        break;
    }
    case PLAY_INFO_MONTH_NACK:
    case TRANS_INFO_MONTH_NACK:
    case PLAY_INFO_DAY_NACK:
    case TRANS_INFO_DAY_NACK:
        if (frame)
            frame->ClearRequestPending(cmd, reason);
        break;
    case EVENT_INFO_NACK:
        if (frame) {
            frame->ClearRequestPending(cmd, reason);
            frame->ClearDayRecords();
            PostTo(frame->Frame(), WM_EVENT_INFO_ACK);
        }
        break;
    case LOG_INFO_NACK:
    case SYSTEM_INFO_NACK:
    case STATUS_INFO_NACK:
        // The window stays open with its pages; the operator may try again.
        if (frame)
            frame->ClearRequestPending(cmd, reason);
        break;
    default:
        break;
    }
}

bool CNetClient::RecvFn_FwAnswer(const WireHeader& h)
{
    UINT msg = 0;
    bool hasReason = false;
    switch (h.cmd()) {
    case FW_UPDATE_ACK:
        msg = WM_FW_UPDATE_ACK;
        break;
    case FW_UPDATE_NACK:
        msg = WM_FW_UPDATE_NACK;
        hasReason = true;
        break;
    case FW_DATA_RX_DONE:
        msg = WM_FW_DATA_RX_DONE;
        break;
    case FW_DATA_RX_FAIL:
        msg = WM_FW_DATA_RX_FAIL;
        hasReason = true;
        break;
    case FW_UPDATE_DONE:
        msg = WM_FW_UPDATE_DONE;
        break;
    default:
        msg = WM_FW_UPDATE_FAIL;
        hasReason = true;
        break;
    }
    int reason = 0;
    if (hasReason && !ReadReason(reason))
        return false;
    ActOnFwAnswer(h.cmd(), h.code(), msg, reason);
    return true;
}

void CNetClient::ActOnFwAnswer(std::uint16_t cmd, [[maybe_unused]] std::uint32_t code, UINT msg, int reason)
{
    // From its FW_DATA_RX_DONE the recorder writes the image to its flash
    // and may answer nothing, keep-alives included, until the answer that
    // ends the component: its silence meanwhile is judged against the
    // write's own bound, while the firmware window waits for that end. Any
    // other firmware answer ends the write.
    m_bFirmwareWriting = cmd == FW_DATA_RX_DONE;
    JudgeSilenceAgainst(SilenceLimitNow());
    TRACE("Recv...firmware answer 0x%x... %d\n", code, reason);
    // Each step of a component is owed its answer: the session, not the
    // window, knows whose an answer may be, so a window opened since never
    // takes a row's given up for its own row's.
    const WPARAM wParam = static_cast<WPARAM>(static_cast<std::uint32_t>(reason));
    const bool receipt = cmd == FW_DATA_RX_DONE;
    COwedAnswers::Kind kind = COwedAnswers::FwReply;
    COwedAnswers::KindOfReply(cmd, kind);
    const COwedAnswers::Placement placed = PlaceAnswer(kind);
    const WndHandle window = m_hFirmwareDlg.load();
    if (placed.placed == COwedAnswers::Placed::Dropped) {
        TRACE("Recv...firmware answer 0x%x... asked by no one\n", code);
        ReleaseWaiting();
        return;
    }
    // From its receipt the recorder owes the end of its writing, awaited
    // where the receipt was.
    const bool own = placed.placed == COwedAnswers::Placed::Own && !placed.again;
    if (receipt)
        m_owed.OweAfterAnswer(COwedAnswers::FwWriteEnd, placed.asked, own, AnswerNow());
    if (own) {
        PostTo(window, msg, wParam, 0);
    } else if (window && placed.asked.tag == window.Id()) {
        // A row given up (or answered already): kept on it, and only in
        // the window that asked it.
        const int row = GetTypeToIdx(placed.asked.body[kFwRequestTypeAt]);
        if (row >= 0)
            PostTo(window, msg, wParam, kFirmwareAnswerLateRow + row);
    }
    ReleaseWaiting();
}
