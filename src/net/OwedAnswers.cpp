#include "net/OwedAnswers.h"

#include "net/TimeUtil.h"
#include "net/Wire.h"

#include <algorithm>
#include <limits>

namespace {

struct CountedMessage
{
    std::uint16_t id;
    COwedAnswers::Kind kind;
};

// The requests whose answers are counted.
constexpr CountedMessage kRequests[] = {
    {PLAY_ON_REQ, COwedAnswers::Play},          {DB_INFO_REQ, COwedAnswers::SetupImage},
    {PLAY_INFO_MONTH_REQ, COwedAnswers::Month}, {TRANS_INFO_MONTH_REQ, COwedAnswers::Month},
    {PLAY_INFO_DAY_REQ, COwedAnswers::Day},     {TRANS_INFO_DAY_REQ, COwedAnswers::Day},
    {EVENT_INFO_REQ, COwedAnswers::Event},      {EVENT_TIME_REQ, COwedAnswers::Event},
    {LOG_INFO_REQ, COwedAnswers::Log},          {TRANS_ON_REQ, COwedAnswers::Size},
    {STATUS_INFO_REQ, COwedAnswers::Status},    {FW_UPDATE_REQ, COwedAnswers::FwReply},
};

// Their answers and refusals.
constexpr CountedMessage kReplies[] = {
    {PLAY_ON_ACK, COwedAnswers::Play},           {PLAY_ON_NACK, COwedAnswers::Play},
    {DB_INFO_ACK, COwedAnswers::SetupImage},     {DB48_INFO_NACK, COwedAnswers::SetupImage},
    {PLAY_INFO_MONTH_ACK, COwedAnswers::Month},  {PLAY_INFO_MONTH_NACK, COwedAnswers::Month},
    {TRANS_INFO_MONTH_ACK, COwedAnswers::Month}, {TRANS_INFO_MONTH_NACK, COwedAnswers::Month},
    {PLAY_INFO_DAY_ACK, COwedAnswers::Day},      {PLAY_INFO_DAY_NACK, COwedAnswers::Day},
    {TRANS_INFO_DAY_ACK, COwedAnswers::Day},     {TRANS_INFO_DAY_NACK, COwedAnswers::Day},
    {EVENT_INFO_ACK, COwedAnswers::Event},       {EVENT_INFO_NACK, COwedAnswers::Event},
    {LOG_INFO_ACK, COwedAnswers::Log},           {LOG_INFO_NACK, COwedAnswers::Log},
    {TRANS_ON_ACK, COwedAnswers::Size},          {TRANS_ON_NACK, COwedAnswers::Size},
    {STATUS_INFO_ACK, COwedAnswers::Status},     {STATUS_INFO_NACK, COwedAnswers::Status},
    {FW_UPDATE_ACK, COwedAnswers::FwReply},      {FW_UPDATE_NACK, COwedAnswers::FwReply},
    {FW_DATA_RX_DONE, COwedAnswers::FwReceipt},  {FW_DATA_RX_FAIL, COwedAnswers::FwReceipt},
    {FW_UPDATE_DONE, COwedAnswers::FwWriteEnd},  {FW_UPDATE_FAIL, COwedAnswers::FwWriteEnd},
};

template <std::size_t N>
bool Find(const CountedMessage (&table)[N], std::uint16_t msgId, COwedAnswers::Kind& kind)
{
    for (const CountedMessage& m : table) {
        if (m.id == msgId) {
            kind = m.kind;
            return true;
        }
    }
    return false;
}

bool Overlap(const COwedAnswers::Span& a, const COwedAnswers::Span& b)
{
    return a.from < b.to && b.from < a.to;
}

} // namespace

COwedAnswers::Span COwedAnswers::AskedBy(std::uint16_t msgId, const void* payload, std::size_t length)
{
    Span s;
    const auto* p = static_cast<const std::uint8_t*>(payload);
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
    return s;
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

void COwedAnswers::Ledger::Prune(Clock::time_point now)
{
    // A held answer may still be one of theirs: they stay until it is placed.
    if (held)
        return;
    while (!wire.empty() && wire.front().givenUp && wire.front().expires <= now)
        wire.pop_front();
}

void COwedAnswers::Ledger::DropHeld()
{
    if (!held)
        return;
    held.reset();
    if (!wire.empty() && wire.front().givenUp)
        wire.pop_front();
}

void COwedAnswers::Fold(Ledger& l, Clock::time_point now)
{
    Request& r = l.wire.back();
    r.givenUp = true;
    r.expires = now + l.bound;
}

void COwedAnswers::SetBound(Kind kind, std::chrono::milliseconds bound)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_ledgers[kind].bound = bound;
}

std::chrono::milliseconds COwedAnswers::Bound(Kind kind) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_ledgers[kind].bound;
}

void COwedAnswers::Owe(Kind kind, Clock::time_point now, Span asked)
{
    std::lock_guard<std::mutex> lock(m_lock);
    Ledger& l = m_ledgers[kind];
    l.Prune(now);
    if (l.Awaits()) {
        // Its answer, whenever it comes, is before this one's: late.
        Fold(l, now);
        l.DropHeld();
    }
    l.wire.push_back(Request{now + l.bound, false, {}, asked});
}

void COwedAnswers::OweLate(Kind kind, Clock::time_point now)
{
    std::lock_guard<std::mutex> lock(m_lock);
    Ledger& l = m_ledgers[kind];
    Request late{now, true, now + l.bound, Span()};
    l.wire.insert(l.Awaits() ? l.wire.end() - 1 : l.wire.end(), late);
}

void COwedAnswers::Withdraw(Kind kind)
{
    std::lock_guard<std::mutex> lock(m_lock);
    Ledger& l = m_ledgers[kind];
    if (!l.Awaits())
        return;
    l.wire.pop_back();
    l.DropHeld();
}

COwedAnswers::Outcome COwedAnswers::Answer(Kind kind, Clock::time_point now, Span span, Release own)
{
    std::lock_guard<std::mutex> lock(m_lock);
    Ledger& l = m_ledgers[kind];
    l.Prune(now);
    Outcome out;
    if (l.wire.empty())
        return out;
    const bool awaits = l.Awaits();
    const std::size_t givenUp = l.wire.size() - (awaits ? 1 : 0);

    // What it covers against what each request asked: an answer that fits
    // the awaited request and none given up is its own; one that misses the
    // awaited request and fits one given up is that one's, and the requests
    // before that one went unanswered. Anything else is counted.
    if (span.known && awaits && l.wire.back().asked.known) {
        bool givenUpMayFit = false;
        std::size_t firstFit = givenUp;
        for (std::size_t i = 0; i < givenUp; ++i) {
            const Span& asked = l.wire[i].asked;
            const bool fits = asked.known && Overlap(span, asked);
            givenUpMayFit = givenUpMayFit || !asked.known || fits;
            if (fits && firstFit == givenUp)
                firstFit = i;
        }
        const bool fitsAwaited = Overlap(span, l.wire.back().asked);
        if (fitsAwaited && !givenUpMayFit) {
            out.heldWasLate = l.held.has_value();
            l.held.reset();
            l.wire.clear();
            out.verdict = Verdict::Own;
            return out;
        }
        if (!fitsAwaited && firstFit < givenUp) {
            out.heldWasLate = l.held.has_value();
            l.held.reset();
            l.wire.erase(l.wire.begin(), l.wire.begin() + static_cast<std::ptrdiff_t>(firstFit) + 1);
            out.verdict = Verdict::Late;
            return out;
        }
    }

    // Counted: with nothing awaited it is the first given up's.
    if (!awaits) {
        l.wire.pop_front();
        out.verdict = Verdict::Late;
        return out;
    }
    // The awaited request's answer is the last to come: one held before
    // this one was not it.
    if (l.held) {
        l.DropHeld();
        out.heldWasLate = true;
    }
    if (l.wire.size() == 1) {
        l.wire.clear();
        out.verdict = Verdict::Own;
        return out;
    }
    l.held = std::move(own);
    out.verdict = Verdict::Held;
    return out;
}

void COwedAnswers::AnswerBegins(Kind kind)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_ledgers[kind].DropHeld();
}

bool COwedAnswers::Behind(Kind kind, Release then)
{
    std::lock_guard<std::mutex> lock(m_lock);
    Ledger& l = m_ledgers[kind];
    if (!l.held)
        return false;
    l.held = [first = std::move(*l.held), then = std::move(then)] {
        if (first)
            first();
        if (then)
            then();
    };
    return true;
}

COwedAnswers::WaitEnd COwedAnswers::GiveUp(Kind kind, Clock::time_point now, Clock::duration* left)
{
    std::lock_guard<std::mutex> lock(m_lock);
    Ledger& l = m_ledgers[kind];
    if (!l.Awaits())
        return WaitEnd::NotAwaited;
    if (l.held)
        return WaitEnd::Answered;
    // The request's own bound, counted from its send, is what decides.
    if (now < l.wire.back().deadline) {
        if (left)
            *left = l.wire.back().deadline - now;
        return WaitEnd::NotDue;
    }
    Fold(l, now);
    return WaitEnd::GivenUp;
}

bool COwedAnswers::Abandon(Kind kind, Clock::time_point now)
{
    std::lock_guard<std::mutex> lock(m_lock);
    Ledger& l = m_ledgers[kind];
    if (!l.Awaits())
        return false;
    Fold(l, now);
    l.DropHeld();
    return true;
}

bool COwedAnswers::Awaited(Kind kind) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_ledgers[kind].Awaits();
}

bool COwedAnswers::Outstanding(Kind kind) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return !m_ledgers[kind].wire.empty();
}

std::vector<COwedAnswers::Kind> COwedAnswers::GiveUpOverdue(Clock::time_point now)
{
    std::vector<Kind> overdue;
    std::lock_guard<std::mutex> lock(m_lock);
    for (std::size_t i = 0; i < kSessionKinds; ++i) {
        Ledger& l = m_ledgers[i];
        if (l.Awaits() && !l.held && now >= l.wire.back().deadline) {
            Fold(l, now);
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
        const Ledger& l = m_ledgers[i];
        if (l.Awaits() && !l.held)
            next = std::min(next, l.wire.back().deadline);
    }
    return next;
}

std::vector<COwedAnswers::Release> COwedAnswers::ReleaseDue(Clock::time_point now)
{
    std::vector<Release> due;
    std::lock_guard<std::mutex> lock(m_lock);
    for (Ledger& l : m_ledgers) {
        if (!l.held || !l.Awaits() || now < l.wire.back().deadline)
            continue;
        // No further answer came within the awaited request's bound: the
        // held one was its own, and those given up before it went unanswered.
        if (*l.held)
            due.push_back(std::move(*l.held));
        l.held.reset();
        l.wire.clear();
    }
    return due;
}

COwedAnswers::Clock::time_point COwedAnswers::NextRelease() const
{
    Clock::time_point next = Clock::time_point::max();
    std::lock_guard<std::mutex> lock(m_lock);
    for (const Ledger& l : m_ledgers) {
        if (l.held && l.Awaits())
            next = std::min(next, l.wire.back().deadline);
    }
    return next;
}

void COwedAnswers::Clear()
{
    std::lock_guard<std::mutex> lock(m_lock);
    for (Ledger& l : m_ledgers) {
        l.wire.clear();
        l.held.reset();
    }
}
