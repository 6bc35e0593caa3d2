#include "net/OwedAnswers.h"

#include "net/TimeUtil.h"
#include "net/Wire.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

struct PlacedMessage
{
    std::uint16_t id;
    COwedAnswers::Kind kind;
};

// The requests whose answers are placed.
constexpr PlacedMessage kRequests[] = {
    {PLAY_ON_REQ, COwedAnswers::Play},
    {DB_INFO_REQ, COwedAnswers::SetupImage},
    {PLAY_INFO_MONTH_REQ, COwedAnswers::PlayMonth},
    {TRANS_INFO_MONTH_REQ, COwedAnswers::TransMonth},
    {PLAY_INFO_DAY_REQ, COwedAnswers::PlayDay},
    {TRANS_INFO_DAY_REQ, COwedAnswers::TransDay},
    {EVENT_INFO_REQ, COwedAnswers::Event},
    {EVENT_TIME_REQ, COwedAnswers::Event},
    {LOG_INFO_REQ, COwedAnswers::Log},
    {TRANS_ON_REQ, COwedAnswers::Size},
    {STATUS_INFO_REQ, COwedAnswers::Status},
    {FW_UPDATE_REQ, COwedAnswers::FwReply},
};

// Their answers and refusals.
constexpr PlacedMessage kReplies[] = {
    {PLAY_ON_ACK, COwedAnswers::Play},
    {PLAY_ON_NACK, COwedAnswers::Play},
    {DB_INFO_ACK, COwedAnswers::SetupImage},
    {DB48_INFO_NACK, COwedAnswers::SetupImage},
    {PLAY_INFO_MONTH_ACK, COwedAnswers::PlayMonth},
    {PLAY_INFO_MONTH_NACK, COwedAnswers::PlayMonth},
    {TRANS_INFO_MONTH_ACK, COwedAnswers::TransMonth},
    {TRANS_INFO_MONTH_NACK, COwedAnswers::TransMonth},
    {PLAY_INFO_DAY_ACK, COwedAnswers::PlayDay},
    {PLAY_INFO_DAY_NACK, COwedAnswers::PlayDay},
    {TRANS_INFO_DAY_ACK, COwedAnswers::TransDay},
    {TRANS_INFO_DAY_NACK, COwedAnswers::TransDay},
    {EVENT_INFO_ACK, COwedAnswers::Event},
    {EVENT_INFO_NACK, COwedAnswers::Event},
    {LOG_INFO_ACK, COwedAnswers::Log},
    {LOG_INFO_NACK, COwedAnswers::Log},
    {TRANS_ON_ACK, COwedAnswers::Size},
    {TRANS_ON_NACK, COwedAnswers::Size},
    {STATUS_INFO_ACK, COwedAnswers::Status},
    {STATUS_INFO_NACK, COwedAnswers::Status},
    {FW_UPDATE_ACK, COwedAnswers::FwReply},
    {FW_UPDATE_NACK, COwedAnswers::FwReply},
    {FW_DATA_RX_DONE, COwedAnswers::FwReceipt},
    {FW_DATA_RX_FAIL, COwedAnswers::FwReceipt},
    {FW_UPDATE_DONE, COwedAnswers::FwWriteEnd},
    {FW_UPDATE_FAIL, COwedAnswers::FwWriteEnd},
};

template <std::size_t N>
bool Find(const PlacedMessage (&table)[N], std::uint16_t msgId, COwedAnswers::Kind& kind)
{
    for (const PlacedMessage& m : table) {
        if (m.id == msgId) {
            kind = m.kind;
            return true;
        }
    }
    return false;
}

// Whether an answer covering `covers` may be the answer of a request that
// asked `asked`: only what both carry can set it aside.
bool MayAnswer(const COwedAnswers::Span& covers, const COwedAnswers::Span& asked)
{
    return !covers.known || !asked.known || (covers.from < asked.to && asked.from < covers.to);
}

} // namespace

bool COwedAnswers::Asked::SameQuestion(const Asked& other) const
{
    return id == other.id && length == other.length && body == other.body;
}

COwedAnswers::Asked COwedAnswers::AskedBy(std::uint16_t msgId, const void* payload, std::size_t length)
{
    Asked a;
    a.id = msgId;
    // A body longer than what is kept is told apart by its length and its
    // first bytes (no request placed here is longer).
    a.length = static_cast<std::uint16_t>(std::min<std::size_t>(length, 0xFFFF));
    const auto* p = static_cast<const std::uint8_t*>(payload);
    if (p != nullptr && length > 0)
        std::memcpy(a.body.data(), p, std::min(length, a.body.size()));
    Span& s = a.span;
    if ((msgId == PLAY_INFO_DAY_REQ || msgId == TRANS_INFO_DAY_REQ) && p != nullptr && length >= 6) {
        // The day asked, midnight to midnight of the recorder's wall clock.
        const Usertime day{static_cast<std::int32_t>(ReadBE32(p)), p[4] - 1, p[5] - 1, 0, 0, 0};
        const std::int64_t from = UsertimeAsUtc(day);
        if (from >= 0 && from + 86400 <= std::numeric_limits<std::uint32_t>::max()) {
            s.known = true;
            s.from = static_cast<std::uint32_t>(from);
            s.to = static_cast<std::uint32_t>(from + 86400);
        }
    } else if (msgId == EVENT_TIME_REQ && p != nullptr && length >= 24) {
        const std::uint32_t start = ReadBE32(p + 16);
        const std::uint32_t end = ReadBE32(p + 20);
        // No end given: everything from the start on.
        s.known = end == 0 || end >= start;
        s.from = start;
        s.to = end == 0 || end == std::numeric_limits<std::uint32_t>::max()
                   ? std::numeric_limits<std::uint32_t>::max()
                   : end + 1;
    }
    return a;
}

COwedAnswers::Span COwedAnswers::Covered(std::uint32_t firstStart, std::uint32_t lastEnd, bool any)
{
    Span s;
    if (!any)
        return s;
    s.known = true;
    s.from = firstStart;
    s.to = lastEnd == std::numeric_limits<std::uint32_t>::max() ? lastEnd : std::max(lastEnd, firstStart) + 1;
    return s;
}

bool COwedAnswers::KindOfRequest(std::uint16_t msgId, Kind& kind)
{
    return Find(kRequests, msgId, kind);
}

bool COwedAnswers::KindOfReply(std::uint16_t msgId, Kind& kind)
{
    return Find(kReplies, msgId, kind);
}

COwedAnswers::Placement COwedAnswers::Place(Kind kind, Span covers)
{
    std::lock_guard<std::mutex> lock(m_lock);
    std::vector<Request>& line = m_lines[LineOf(kind)];
    Wait& w = m_waits[kind];
    Placement out;
    const auto mayHave = [kind, &covers](const Request& r) {
        return r.kind == kind && MayAnswer(covers, r.asked.span);
    };
    // The first request that may have produced it: those before it went
    // unanswered, since the recorder answers in the order asked.
    const auto first = std::find_if(line.begin(), line.end(), mayHave);
    if (first == line.end())
        return out; // nothing of the kind, or nothing it fits: no one's
    line.erase(line.begin(), first);

    // Whether a request that may have produced it asks the wait's question:
    // asked for the wait itself, or, of a kind never asked again, the same
    // question asked before (so that a retry of it is answered at once).
    const auto ofWait = [&w, kind](const Request& r) {
        return w.waiting != 0 &&
               (r.wait == w.waiting || (!AskedAgain(kind) && r.asked.SameQuestion(w.asked)));
    };
    bool allOfWait = true, anyOfWait = false, oneQuestion = true;
    for (const Request& r : line) {
        if (!mayHave(r))
            continue;
        const bool of = ofWait(r);
        allOfWait = allOfWait && of;
        anyOfWait = anyOfWait || of;
        oneQuestion = oneQuestion && r.asked.SameQuestion(line.front().asked);
    }
    const Asked front = line.front().asked;
    line.erase(line.begin());

    if (w.waiting != 0 && allOfWait) {
        out.placed = Placed::Own;
        out.asked = w.asked;
        out.certain = true;
        w.waiting = 0;
        return out;
    }
    if (w.waiting != 0 && anyOfWait) {
        out.placed = Placed::Unplaced;
        if (AskedAgain(kind)) {
            // The answers that follow are the wait's own, or its repeat's.
            out.askAgain = true;
            out.asked = w.asked;
            line.push_back(Request{kind, w.waiting, w.asked});
        } else {
            w.waiting = 0;
        }
        return out;
    }
    // A request's given up, that the wait (if any) cannot have produced.
    out.placed = Placed::Late;
    out.asked = front;
    out.certain = oneQuestion;
    return out;
}

void COwedAnswers::SetBound(Kind kind, std::chrono::milliseconds bound)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_waits[kind].bound = bound;
}

std::chrono::milliseconds COwedAnswers::Bound(Kind kind) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_waits[kind].bound;
}

void COwedAnswers::Open(Kind kind, const Asked& asked, Clock::time_point now)
{
    Wait& w = m_waits[kind];
    w.waiting = ++w.last;
    if (w.waiting == 0)
        w.waiting = w.last = 1;
    w.asked = asked;
    w.deadline = now + w.bound;
}

void COwedAnswers::Owe(Kind kind, const Asked& asked, Clock::time_point now)
{
    std::lock_guard<std::mutex> lock(m_lock);
    Open(kind, asked, now);
    m_lines[LineOf(kind)].push_back(Request{kind, m_waits[kind].waiting, asked});
}

void COwedAnswers::OweAfterAnswer(Kind kind, const Asked& asked, bool awaited, Clock::time_point now)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (awaited)
        Open(kind, asked, now);
    std::vector<Request>& line = m_lines[LineOf(kind)];
    line.insert(line.begin(), Request{kind, awaited ? m_waits[kind].waiting : 0, asked});
}

void COwedAnswers::Withdraw(Kind kind)
{
    std::lock_guard<std::mutex> lock(m_lock);
    Wait& w = m_waits[kind];
    std::vector<Request>& line = m_lines[LineOf(kind)];
    if (w.waiting == 0 || line.empty() || line.back().kind != kind || line.back().wait != w.waiting)
        return;
    line.pop_back();
    w.waiting = 0;
}

void COwedAnswers::AgainNotSent(Kind kind)
{
    std::lock_guard<std::mutex> lock(m_lock);
    const Wait& w = m_waits[kind];
    std::vector<Request>& line = m_lines[LineOf(kind)];
    if (w.waiting != 0 && !line.empty() && line.back().kind == kind && line.back().wait == w.waiting)
        line.pop_back();
}

COwedAnswers::WaitEnd COwedAnswers::GiveUp(Kind kind, Clock::time_point now, Clock::duration* left)
{
    std::lock_guard<std::mutex> lock(m_lock);
    Wait& w = m_waits[kind];
    if (w.waiting == 0)
        return WaitEnd::NotAwaited;
    // The wait's own bound, counted from the question, is what decides.
    if (now < w.deadline) {
        if (left)
            *left = w.deadline - now;
        return WaitEnd::NotDue;
    }
    w.waiting = 0;
    return WaitEnd::GivenUp;
}

bool COwedAnswers::Abandon(Kind kind)
{
    std::lock_guard<std::mutex> lock(m_lock);
    Wait& w = m_waits[kind];
    const bool waited = w.waiting != 0;
    w.waiting = 0;
    return waited;
}

bool COwedAnswers::Awaited(Kind kind) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_waits[kind].waiting != 0;
}

bool COwedAnswers::Outstanding(Kind kind) const
{
    return OnTheWire(kind) > 0;
}

std::size_t COwedAnswers::OnTheWire(Kind kind) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    const std::vector<Request>& line = m_lines[LineOf(kind)];
    return static_cast<std::size_t>(
        std::count_if(line.begin(), line.end(), [kind](const Request& r) { return r.kind == kind; }));
}

std::vector<COwedAnswers::Kind> COwedAnswers::GiveUpOverdue(Clock::time_point now)
{
    std::vector<Kind> overdue;
    std::lock_guard<std::mutex> lock(m_lock);
    for (std::size_t i = 0; i < kSessionKinds; ++i) {
        Wait& w = m_waits[i];
        if (w.waiting != 0 && now >= w.deadline) {
            w.waiting = 0;
            overdue.push_back(static_cast<Kind>(i));
        }
    }
    return overdue;
}

COwedAnswers::Clock::time_point COwedAnswers::NextDue() const
{
    Clock::time_point next = Clock::time_point::max();
    std::lock_guard<std::mutex> lock(m_lock);
    for (std::size_t i = 0; i < kSessionKinds; ++i) {
        const Wait& w = m_waits[i];
        if (w.waiting != 0)
            next = std::min(next, w.deadline);
    }
    return next;
}

void COwedAnswers::Clear()
{
    std::lock_guard<std::mutex> lock(m_lock);
    for (std::vector<Request>& line : m_lines)
        line.clear();
    for (Wait& w : m_waits)
        w.waiting = 0;
}
