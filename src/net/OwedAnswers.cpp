/*
 * Tracks which recorder answers are owed to which requests, and which operator wait each answer
 * satisfies. It keeps one line of owed requests per kind, with the firmware kinds sharing one,
 * plus one wait record per kind. Ask and ReleaseWaiting put requests on their line and send them
 * while holding m_order, so the owed order matches the wire order. Place takes the oldest owed
 * request of a kind when an answer arrives and decides whether it is Own, Late or Dropped. GiveUp
 * and GiveUpOverdue move waits to Told once their deadline passes, while Abandon and Clear end
 * waits. Expire prunes a line only where it is called, so the const queries may still see lapsed
 * requests.
 */
#include "net/OwedAnswers.h"

#include "net/TimeUtil.h"
#include "net/Wire.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// Pairs a message id with the kind of answer it belongs to, for the two tables below that Find
// scans. FwReceipt and FwWriteEnd appear only among the replies, so KindOfRequest never yields
// those two kinds.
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

// Returns the first entry whose id matches. `kind` is written only on a hit, so on false the
// caller's value is left as it was.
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

} // namespace

// The span is left out of the comparison because it is derived from the body. Two bodies of equal
// length that agree in their first kBodyKept bytes count as the same question.
bool COwedAnswers::Asked::SameQuestion(const Asked& other) const
{
    return id == other.id && length == other.length && body == other.body && tag == other.tag;
}

// An unknown span excludes nothing. Example with from 100 and to 200: the record [200, 250] starts
// at `to` and is excluded, while [50, 100] touches `from` and is not.
bool COwedAnswers::Asked::Excludes(std::uint32_t start, std::uint32_t end) const
{
    return spanKnown && (end < from || start >= to);
}

COwedAnswers::Asked COwedAnswers::AskedBy(std::uint16_t msgId, const void* payload, std::size_t length)
{
    // The tag stays 0 and the span stays unknown unless a branch below derives one.
    Asked a;
    a.id = msgId;
    // A body longer than what is kept is told apart by its length and its
    // first bytes (no request placed here is longer).
    a.length = static_cast<std::uint16_t>(std::min<std::size_t>(length, 0xFFFF));
    const auto* p = static_cast<const std::uint8_t*>(payload);
    // A null payload or a zero length keeps an all-zero body, and the copy is capped at kBodyKept
    // bytes.
    if (p != nullptr && length > 0)
        std::memcpy(a.body.data(), p, std::min(length, a.body.size()));
    // Day requests need at least six bytes. The first four are read big-endian, and bytes 4 and 5,
    // each less one, go into the Usertime with the time of day at zero.
    if ((msgId == PLAY_INFO_DAY_REQ || msgId == TRANS_INFO_DAY_REQ) && p != nullptr && length >= 6) {
        // The day asked, midnight to midnight of the recorder's wall clock.
        const Usertime day{static_cast<std::int32_t>(ReadBE32(p)), p[4] - 1, p[5] - 1, 0, 0, 0};
        const std::int64_t from = UsertimeAsUtc(day);
        // The span is kept only if the whole day fits in unsigned 32-bit seconds; otherwise
        // spanKnown stays false and Excludes rules out nothing. Example: a day starting at
        // 1,000,000 gives [1,000,000, 1,086,400).
        if (from >= 0 && from + 86400 <= std::numeric_limits<std::uint32_t>::max()) {
            a.spanKnown = true;
            a.from = static_cast<std::uint32_t>(from);
            a.to = static_cast<std::uint32_t>(from + 86400);
        }
    } else if (msgId == EVENT_TIME_REQ && p != nullptr && length >= 24) {
        // The event range's inclusive start and end sit big-endian at bytes 16 and 20, so `to`
        // becomes end plus one.
        const std::uint32_t start = ReadBE32(p + 16);
        const std::uint32_t end = ReadBE32(p + 20);
        // No end given: everything from the start on.
        a.spanKnown = end == 0 || end >= start;
        a.from = start;
        // Example: start 100 and end 199 give [100, 200). An end of 0 or the maximum maps `to` to
        // the maximum, so end plus one never wraps to 0. An end below start (other than 0) leaves
        // the span unknown.
        a.to = end == 0 || end == std::numeric_limits<std::uint32_t>::max()
                   ? std::numeric_limits<std::uint32_t>::max()
                   : end + 1;
    }
    return a;
}

// Both lookups are static and take no lock, since the tables are constant.
bool COwedAnswers::KindOfRequest(std::uint16_t msgId, Kind& kind)
{
    return Find(kRequests, msgId, kind);
}

bool COwedAnswers::KindOfReply(std::uint16_t msgId, Kind& kind)
{
    return Find(kReplies, msgId, kind);
}

// An open wait keeps the deadline it already has, but Expire applies the new lifetime at once to
// requests already owed.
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

std::chrono::milliseconds COwedAnswers::Lifetime(Kind kind) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return LifeOf(kind);
}

void COwedAnswers::Expire(Line& line, Clock::time_point now)
{
    // A request lapses at sent plus twice its kind's current bound; with the default 30 s bound,
    // that is 60 s after it went out.
    line.owed.erase(std::remove_if(line.owed.begin(), line.owed.end(),
                                   [&](const Request& r) { return now >= r.sent + LifeOf(r.kind); }),
                    line.owed.end());
}

// Any owed request of the same kind with a different question blocks at once. Otherwise up to
// kOwedKept of one question may be owed, so with eight owed the ninth waits. Requests of other
// kinds on a shared line do not count.
bool COwedAnswers::Free(const Line& line, Kind kind, const Asked& asked)
{
    std::size_t same = 0;
    for (const Request& r : line.owed) {
        if (r.kind != kind)
            continue;
        if (!r.asked.SameQuestion(asked))
            return false;
        ++same;
    }
    return same < kOwedKept;
}

// With nothing of the kind owed this returns the clock's epoch, which callers clamp or treat as
// already passed.
COwedAnswers::Clock::time_point COwedAnswers::FreeAt(const Line& line, Kind kind) const
{
    Clock::time_point at{};
    for (const Request& r : line.owed) {
        if (r.kind == kind)
            at = std::max(at, r.sent + LifeOf(r.kind));
    }
    return at;
}

// Gives the kind's wait a new id and question but leaves its state for the caller to set. Ids skip
// 0, which means no wait: after the counter's maximum the next id is 1.
std::uint32_t COwedAnswers::OpenWait(Kind kind, const Asked& asked)
{
    Wait& w = m_waits[kind];
    w.id = ++w.last;
    if (w.id == 0)
        w.id = w.last = 1;
    w.asked = asked;
    return w.id;
}

void COwedAnswers::DropWaiting(Line& line)
{
    if (!line.waiting)
        return;
    Wait& w = m_waits[line.waitingKind];
    // The wait is reset only while it is still queued under this question's id, so a wait that was
    // reopened since keeps its state.
    if (w.state == Wait::State::Queued && w.id == line.waitingWait)
        w.state = Wait::State::None;
    line.waiting = false;
}

COwedAnswers::Asking COwedAnswers::Ask(Kind kind, const Asked& asked, Clock::time_point now,
                                       const std::function<bool()>& send)
{
    // The request is on its line before it can be answered, and no other
    // goes on a line or out between the two: the line's order is the wire's.
    std::lock_guard<std::mutex> order(m_order);
    Asking out;
    {
        // m_lock is released before send, so Place, GiveUp and the queries are not held up by the
        // socket write, while m_order still keeps other asks out.
        std::lock_guard<std::mutex> lock(m_lock);
        Line& line = m_lines[LineOf(kind)];
        Expire(line, now);
        const bool free = Free(line, kind, asked);
        // A newer question takes the place of one of its kind that waits its turn.
        if (line.waitingKind == kind)
            DropWaiting(line);
        // Opening a wait replaces any earlier wait of the kind, so an answer to a different
        // earlier question then places as Late.
        Wait& w = m_waits[kind];
        out.wait = OpenWait(kind, asked);
        // When the line is blocked, the question takes the line's single waiting slot and the wait
        // is Queued with no deadline until ReleaseWaiting sends it.
        if (!free) {
            line.waiting = true;
            line.waitingKind = kind;
            line.waitingAsked = asked;
            line.waitingWait = out.wait;
            w.state = Wait::State::Queued;
            out.waits = true;
            return out;
        }
        // The request is owed before it is sent, so an answer that arrives while send is still
        // writing already finds it.
        line.owed.push_back(Request{kind, out.wait, now, asked});
        w.state = Wait::State::Open;
        w.deadline = now + w.bound;
    }
    // An empty send counts as having left.
    if (!send || send())
        return out;
    // It never left: nothing is owed for it, and nothing waits.
    std::lock_guard<std::mutex> lock(m_lock);
    Line& line = m_lines[LineOf(kind)];
    line.owed.erase(std::remove_if(line.owed.begin(), line.owed.end(),
                                   [&](const Request& r) { return r.kind == kind && r.wait == out.wait; }),
                    line.owed.end());
    Wait& w = m_waits[kind];
    // The wait is reset only if it still carries this id, since OweAfterAnswer can open a new one
    // without taking m_order.
    if (w.id == out.wait)
        w.state = Wait::State::None;
    // An empty Asking carries wait 0, which tells the caller the request did not leave.
    return Asking{};
}

std::vector<COwedAnswers::Released>
COwedAnswers::ReleaseWaiting(Clock::time_point now, const std::function<bool(Kind, const Asked&)>& send)
{
    std::vector<Released> released;
    std::lock_guard<std::mutex> order(m_order);
    // Lines are indexed as LineOf gives them, so the firmware kinds are all handled through the
    // FwReply slot.
    for (std::size_t i = 0; i < kKinds; ++i) {
        Kind kind{};
        Asked asked;
        std::uint32_t wait = 0;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            Line& line = m_lines[i];
            Expire(line, now);
            // A line is released only once nothing of another question is owed there and fewer
            // than kOwedKept of its own are.
            if (!line.waiting || !Free(line, line.waitingKind, line.waitingAsked))
                continue;
            line.waiting = false;
            kind = line.waitingKind;
            asked = line.waitingAsked;
            wait = line.waitingWait;
            Wait& w = m_waits[kind];
            // A waiting question whose wait was abandoned or replaced in the meantime is dropped
            // without being sent or reported.
            if (w.state != Wait::State::Queued || w.id != wait)
                continue;
            line.owed.push_back(Request{kind, wait, now, asked});
            w.state = Wait::State::Open;
            w.deadline = now + w.bound;
        }
        // The send happens outside m_lock but still under m_order, as in Ask, so the line's order
        // stays the wire's.
        const bool sent = send && send(kind, asked);
        if (!sent) {
            std::lock_guard<std::mutex> lock(m_lock);
            Line& line = m_lines[i];
            line.owed.erase(
                std::remove_if(line.owed.begin(), line.owed.end(),
                               [&](const Request& r) { return r.wait == wait && r.kind == kind; }),
                line.owed.end());
            Wait& w = m_waits[kind];
            if (w.id == wait)
                w.state = Wait::State::None;
        }
        released.push_back(Released{kind, wait, sent});
    }
    return released;
}

COwedAnswers::Placement COwedAnswers::Place(Kind kind, Clock::time_point now,
                                            const std::function<bool(const Asked&)>& fits)
{
    std::lock_guard<std::mutex> lock(m_lock);
    Line& line = m_lines[LineOf(kind)];
    Expire(line, now);
    Placement out;
    // Only the oldest owed request of the kind is considered; later ones of it are left for later
    // answers.
    const auto own =
        std::find_if(line.owed.begin(), line.owed.end(), [kind](const Request& r) { return r.kind == kind; });
    if (own == line.owed.end())
        return out;
    // When fits refuses, the result stays Dropped and nothing is removed, so the owed request
    // still waits for its own answer.
    if (fits && !fits(own->asked))
        return out;
    out.asked = own->asked;
    // The recorder answers in the order asked: steps of the conversation
    // asked before the one answered were answered, or never will be.
    line.owed.erase(line.owed.begin(), own + 1);
    // Everything up to and including the placed request is erased, so on the shared firmware line,
    // earlier steps of other kinds go too.
    Wait& w = m_waits[kind];
    // Example: a wait that was Told, or reset by Abandon, leaves its answer Late. An Open wait
    // gives Own, and a second answer of its question after Answered gives Own with again set.
    const bool ofWait = w.asked.SameQuestion(out.asked);
    out.placed = Placed::Late;
    if (ofWait && w.state != Wait::State::None && w.state != Wait::State::Told) {
        // The wait's question answered: one of it waiting its turn (more
        // than a line owes of it were asked) need not go.
        if (w.state == Wait::State::Queued && line.waiting && line.waitingWait == w.id)
            line.waiting = false;
        out.placed = Placed::Own;
        out.again = w.state == Wait::State::Answered;
        out.wait = w.id;
        w.state = Wait::State::Answered;
    }
    return out;
}

void COwedAnswers::OweAfterAnswer(Kind kind, const Asked& asked, bool awaited, Clock::time_point now)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // The request is inserted at the front, so Place finds it before anything of its kind asked
    // later. With awaited false it carries wait 0, and the kind's current wait is left untouched.
    Line& line = m_lines[LineOf(kind)];
    std::uint32_t wait = 0;
    if (awaited) {
        wait = OpenWait(kind, asked);
        Wait& w = m_waits[kind];
        w.state = Wait::State::Open;
        w.deadline = now + w.bound;
    }
    line.owed.insert(line.owed.begin(), Request{kind, wait, now, asked});
}

COwedAnswers::WaitEnd COwedAnswers::GiveUp(Kind kind, Clock::time_point now, Clock::duration* left)
{
    std::lock_guard<std::mutex> lock(m_lock);
    Wait& w = m_waits[kind];
    if (w.state == Wait::State::Queued) {
        // Its bound counts from when it goes out.
        if (left) {
            // Example: if the kind's owed requests end in 10 s and the bound is 30 s, left is 40
            // s.
            Line& line = m_lines[LineOf(kind)];
            Expire(line, now);
            *left = std::max(FreeAt(line, kind) - now, Clock::duration::zero()) + w.bound;
        }
        return WaitEnd::NotDue;
    }
    // Answered, Told and None all give NotAwaited; only an Open wait can be given up.
    if (w.state != Wait::State::Open)
        return WaitEnd::NotAwaited;
    if (now < w.deadline) {
        if (left)
            *left = w.deadline - now;
        return WaitEnd::NotDue;
    }
    // The request stays owed, so an answer that still comes places as Late.
    w.state = Wait::State::Told;
    return WaitEnd::GivenUp;
}

std::vector<COwedAnswers::Overdue> COwedAnswers::GiveUpOverdue(Clock::time_point now)
{
    std::vector<Overdue> overdue;
    std::lock_guard<std::mutex> lock(m_lock);
    // Only kinds before FwReply are swept here; firmware waits end only through GiveUp.
    for (std::size_t i = 0; i < kSessionKinds; ++i) {
        Wait& w = m_waits[i];
        if (w.state == Wait::State::Open && now >= w.deadline) {
            w.state = Wait::State::Told;
            overdue.push_back(Overdue{static_cast<Kind>(i), w.id});
        }
    }
    return overdue;
}

COwedAnswers::Clock::time_point COwedAnswers::NextDue() const
{
    // Returns the maximum when nothing is due. A waiting question with nothing of its kind owed
    // yields FreeAt's epoch, which is already past, so the caller looks at once; unpruned lapsed
    // requests likewise give a past time.
    Clock::time_point next = Clock::time_point::max();
    std::lock_guard<std::mutex> lock(m_lock);
    for (std::size_t i = 0; i < kSessionKinds; ++i) {
        if (m_waits[i].state == Wait::State::Open)
            next = std::min(next, m_waits[i].deadline);
    }
    for (const Line& line : m_lines) {
        if (line.waiting)
            next = std::min(next, FreeAt(line, line.waitingKind));
    }
    return next;
}

bool COwedAnswers::Abandon(Kind kind)
{
    std::lock_guard<std::mutex> lock(m_lock);
    Wait& w = m_waits[kind];
    // Computed before the reset so the caller learns whether anything was pending; Answered and
    // Told waits count as not awaited.
    const bool awaited = w.state == Wait::State::Open || w.state == Wait::State::Queued;
    Line& line = m_lines[LineOf(kind)];
    if (line.waiting && line.waitingKind == kind)
        DropWaiting(line);
    w.state = Wait::State::None;
    return awaited;
}

// Wait ids, counters and bounds are all kept, so ids after Clear continue from the last one rather
// than restarting.
void COwedAnswers::Clear()
{
    std::lock_guard<std::mutex> lock(m_lock);
    for (Line& line : m_lines) {
        line.owed.clear();
        line.waiting = false;
    }
    for (Wait& w : m_waits)
        w.state = Wait::State::None;
}

std::uint32_t COwedAnswers::Waiting(Kind kind) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    const Wait& w = m_waits[kind];
    // A Queued wait reports 0, since its request has not been sent.
    return w.state == Wait::State::Open ? w.id : 0;
}

std::optional<COwedAnswers::Clock::duration> COwedAnswers::WaitsFor(Kind kind, Clock::time_point now) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_waits[kind].state != Wait::State::Queued)
        return std::nullopt;
    // The result is clamped at zero once the owed requests have lapsed, even though nothing has
    // pruned them yet.
    return std::max(FreeAt(m_lines[LineOf(kind)], kind) - now, Clock::duration::zero());
}

std::size_t COwedAnswers::Owed(Kind kind) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Counts without calling Expire, so lapsed requests not yet pruned are included.
    const std::vector<Request>& owed = m_lines[LineOf(kind)].owed;
    return static_cast<std::size_t>(
        std::count_if(owed.begin(), owed.end(), [kind](const Request& r) { return r.kind == kind; }));
}
