#include "net/OwedAnswers.h"

#include "net/TimeUtil.h"
#include "net/Wire.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <tuple>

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

OwedCarried OwedCarried::Of(std::uint16_t msgId, const void* bytes, std::size_t length)
{
    OwedCarried c;
    c.known = true;
    c.value = 14695981039346656037ull; // FNV-1a
    const std::uint8_t id[2] = {static_cast<std::uint8_t>(msgId >> 8), static_cast<std::uint8_t>(msgId)};
    c.Add(id, sizeof id);
    return c.Add(bytes, length);
}

OwedCarried& OwedCarried::Add(const void* bytes, std::size_t length)
{
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    for (std::size_t i = 0; p != nullptr && i < length; ++i) {
        value ^= p[i];
        value *= 1099511628211ull;
    }
    return *this;
}

bool COwedAnswers::KindOfRequest(std::uint16_t msgId, Kind& kind)
{
    return Find(kRequests, msgId, kind);
}

bool COwedAnswers::KindOfReply(std::uint16_t msgId, Kind& kind)
{
    return Find(kReplies, msgId, kind);
}

std::uint64_t COwedAnswers::QuestionOf(const Asked& asked)
{
    OwedCarried c =
        OwedCarried::Of(asked.id, asked.body.data(), std::min<std::size_t>(asked.length, asked.body.size()));
    const std::uint8_t length[2] = {static_cast<std::uint8_t>(asked.length >> 8),
                                    static_cast<std::uint8_t>(asked.length)};
    return c.Add(length, sizeof length).value;
}

std::chrono::milliseconds COwedAnswers::Lifetime(Kind kind) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return LifeOf(kind);
}

void COwedAnswers::UseUpTo(std::size_t lineIndex, std::uint64_t serial)
{
    for (Hypothesis& h : m_ways[lineIndex])
        h.after = std::max(h.after, serial);
    std::vector<Request>& line = m_lines[lineIndex];
    line.erase(
        std::remove_if(line.begin(), line.end(), [serial](const Request& r) { return r.serial <= serial; }),
        line.end());
}

void COwedAnswers::Heal(std::size_t lineIndex)
{
    // What a wait still open asked stays owed: its answers are on their way.
    std::vector<Request>& line = m_lines[lineIndex];
    const auto open = std::find_if(line.begin(), line.end(), [this](const Request& r) {
        return r.wait != 0 && r.wait == m_waits[r.kind].waiting;
    });
    const std::uint64_t used = open == line.end() ? m_nSerial : open->serial - 1;
    line.erase(
        std::remove_if(line.begin(), line.end(),
                       [this](const Request& r) { return r.wait == 0 || r.wait != m_waits[r.kind].waiting; }),
        line.end());
    m_ways[lineIndex].assign(1, Hypothesis{used, {}});
    m_doubts[lineIndex] = Doubt{};
}

void COwedAnswers::Expire(std::size_t lineIndex, Clock::time_point now)
{
    std::vector<Request>& line = m_lines[lineIndex];
    // The line is in the order sent: what outlived its lifetime is at its front.
    std::uint64_t gone = 0;
    std::size_t left = line.size();
    for (const Request& r : line) {
        if (now < r.sent + LifeOf(r.kind) && left <= kLineKept)
            break;
        gone = r.serial;
        --left;
    }
    if (gone != 0)
        UseUpTo(lineIndex, gone);
    std::vector<Hypothesis>& ways = m_ways[lineIndex];
    for (Hypothesis& h : ways) {
        h.copyable.erase(std::remove_if(h.copyable.begin(), h.copyable.end(),
                                        [now](const Copyable& c) { return now >= c.until; }),
                         h.copyable.end());
    }
    Doubt& d = m_doubts[lineIndex];
    const auto kind = static_cast<Kind>(lineIndex);
    if (d.open && now >= d.since + LifeOf(kind) && ways.size() > 1) {
        // The doubt outlived a lifetime: where the way that used up the
        // most has had every answer come at once for a lifetime, the
        // recorder is taken to have answered in order, at once, and to have
        // lost what did not come. An answer it still held that long may then
        // be taken for the next one in order. A recorder late in that way
        // too keeps its ways.
        if (AnsweredAtOnce(lineIndex, now)) {
            Hypothesis kept = std::move(*Most(lineIndex));
            ways.assign(1, std::move(kept));
        }
    }
    Settle(lineIndex);
    if (ways.size() <= 1)
        d.open = false;
}

std::vector<COwedAnswers::Hypothesis>::iterator COwedAnswers::Most(std::size_t lineIndex)
{
    std::vector<Hypothesis>& ways = m_ways[lineIndex];
    return std::max_element(ways.begin(), ways.end(),
                            [](const Hypothesis& a, const Hypothesis& b) { return a.after < b.after; });
}

bool COwedAnswers::AnsweredAtOnce(std::size_t lineIndex, Clock::time_point now)
{
    if (m_ways[lineIndex].empty())
        return true;
    const Clock::time_point lateAt = Most(lineIndex)->lateAt;
    return lateAt == Clock::time_point{} || now >= lateAt + LifeOf(static_cast<Kind>(lineIndex));
}

void COwedAnswers::NoteDoubt(std::size_t lineIndex, Clock::time_point oldest)
{
    Doubt& d = m_doubts[lineIndex];
    if (m_ways[lineIndex].size() <= 1) {
        d.open = false;
    } else if (!d.open) {
        d.open = true;
        d.since = oldest;
    }
}

void COwedAnswers::Settle(std::size_t lineIndex)
{
    std::vector<Hypothesis>& ways = m_ways[lineIndex];
    // Ways that used up the same requests are one: either's copies may
    // still come. Looser, never wrong.
    std::sort(ways.begin(), ways.end(),
              [](const Hypothesis& a, const Hypothesis& b) { return a.after < b.after; });
    std::vector<Hypothesis> joined;
    for (Hypothesis& h : ways) {
        if (joined.empty() || joined.back().after != h.after) {
            joined.push_back(std::move(h));
            continue;
        }
        Hypothesis& same = joined.back();
        same.lateAt = std::min(same.lateAt, h.lateAt);
        for (const Copyable& c : h.copyable) {
            const auto kept =
                std::find_if(same.copyable.begin(), same.copyable.end(), [&c](const Copyable& k) {
                    return k.value == c.value && k.question == c.question;
                });
            if (kept == same.copyable.end()) {
                same.copyable.push_back(c);
            } else {
                kept->within = std::max(kept->within, c.within);
                kept->until = std::max(kept->until, c.until);
            }
        }
    }
    ways = std::move(joined);
    for (Hypothesis& h : ways) {
        // The oldest copies go first: they are the nearest their end.
        if (h.copyable.size() > kCopiesKept)
            h.copyable.erase(h.copyable.begin(), h.copyable.begin() + static_cast<std::ptrdiff_t>(
                                                                          h.copyable.size() - kCopiesKept));
    }
    if (ways.empty())
        ways.push_back(Hypothesis{});
    // A request every way has used up is answered or went unanswered.
    std::uint64_t used = std::numeric_limits<std::uint64_t>::max();
    for (const Hypothesis& h : ways)
        used = std::min(used, h.after);
    std::vector<Request>& line = m_lines[lineIndex];
    line.erase(
        std::remove_if(line.begin(), line.end(), [used](const Request& r) { return r.serial <= used; }),
        line.end());
}

COwedAnswers::Placement COwedAnswers::PlaceStep(Kind kind)
{
    std::vector<Request>& line = m_lines[LineOf(kind)];
    Wait& w = m_waits[kind];
    Placement out;
    const auto mayHave = [kind](const Request& r) { return r.kind == kind; };
    // The first request that may have produced it: those before it went
    // unanswered, since the recorder answers in the order asked.
    const auto first = std::find_if(line.begin(), line.end(), mayHave);
    if (first == line.end())
        return out;
    line.erase(line.begin(), first);
    // Of the wait: asked for it, or the same question asked before (so that
    // a retry of it is answered at once).
    const auto ofWait = [&w](const Request& r) {
        return w.waiting != 0 && (r.wait == w.waiting || r.asked.SameQuestion(w.asked));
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
        out.wait = w.waiting;
        out.asked = w.asked;
        out.certain = true;
        EndWait(kind, true);
        return out;
    }
    if (w.waiting != 0 && anyOfWait) {
        // Never asked again: the wait ends, and its owner says so.
        out.placed = Placed::Unplaced;
        out.wait = w.waiting;
        EndWait(kind, false);
        return out;
    }
    out.placed = Placed::Late;
    out.asked = front;
    out.certain = oneQuestion;
    return out;
}

COwedAnswers::Placement COwedAnswers::Place(Kind kind, Clock::time_point now, Span covers, Carried carried)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (!AskedAgain(kind))
        return PlaceStep(kind);
    const std::size_t lineIndex = LineOf(kind);
    Expire(lineIndex, now);
    std::vector<Request>& line = m_lines[lineIndex];
    std::vector<Hypothesis>& ways = m_ways[lineIndex];
    Wait& w = m_waits[kind];
    Placement out;

    // Every way the answer can have come, from every way so far: the answer
    // of a request after those used up that its times fit (those between
    // went unanswered); or, where it says what a given-up request's answer
    // said, that answer once more.
    struct Branch
    {
        Hypothesis way;
        std::uint64_t question;
        Asked asked;
        bool copy = false;
        std::uint32_t wait = 0; // the wait of the request it was placed on
    };
    std::vector<Branch> branches;
    const Clock::time_point oldest = line.empty() ? now : line.front().sent;
    const std::uint32_t next = w.waiting != 0 ? w.waiting : w.last + 1;
    for (const Hypothesis& h : ways) {
        for (const Request& r : line) {
            if (r.kind != kind || r.serial <= h.after || !MayAnswer(covers, r.asked.span))
                continue;
            Branch b{h, r.question, r.asked};
            b.wait = r.wait;
            b.way.after = r.serial;
            if (now - r.sent > m_waits[kind].bound / kAtOnceDivisor)
                b.way.lateAt = now;
            if (carried.known && r.givenUp)
                b.way.copyable.push_back(
                    Copyable{carried.value, r.question, r.asked, next, r.sent + LifeOf(kind)});
            branches.push_back(std::move(b));
        }
        if (carried.known) {
            for (std::size_t c = 0; c < h.copyable.size(); ++c) {
                if (h.copyable[c].value != carried.value)
                    continue;
                Branch b{h, h.copyable[c].question, h.copyable[c].asked};
                b.copy = true;
                b.way.copyable.erase(b.way.copyable.begin() + static_cast<std::ptrdiff_t>(c));
                branches.push_back(std::move(b));
                break;
            }
        }
    }
    if (branches.empty()) {
        // Nothing on the wire can have produced it: no one's.
        return out;
    }

    const bool open = w.waiting != 0;
    bool allOfWait = open, anyOfWait = false, oneQuestion = true, othersCopies = true;
    for (const Branch& b : branches) {
        const bool of = open && b.question == w.question;
        allOfWait = allOfWait && of;
        anyOfWait = anyOfWait || of;
        oneQuestion = oneQuestion && b.question == branches.front().question;
        if (!of)
            othersCopies = othersCopies && b.copy;
    }
    const Asked firstAsked = branches.front().asked;
    const std::uint64_t firstQuestion = branches.front().question;
    ways.clear();
    for (Branch& b : branches) {
        // A copy's last chance has passed.
        b.way.copyable.erase(std::remove_if(b.way.copyable.begin(), b.way.copyable.end(),
                                            [](const Copyable& c) { return c.within == 0; }),
                             b.way.copyable.end());
        ways.push_back(std::move(b.way));
    }
    Settle(lineIndex);
    NoteDoubt(lineIndex, oldest);
    // More ways than are kept: the doubt ends here, as after an answer
    // that cannot be told.
    const bool tooMany = ways.size() > kWaysKept;

    if (allOfWait) {
        out.placed = Placed::Own;
        out.wait = w.waiting;
        out.asked = w.asked;
        out.certain = true;
        w.shown = w.waiting;
        w.shownQuestion = w.question;
        w.shownKnown = carried.known;
        w.shownValue = carried.value;
        EndWait(kind, true);
    } else if (anyOfWait) {
        out.wait = w.waiting;
        out.asked = w.asked;
        if ((w.repeated && othersCopies) || tooMany) {
            // Its own, or the copy of another's, and no repeat left to tell:
            // the wait ends, and its owner says that the answer is unclear.
            // The doubt ends with it.
            out.placed = Placed::Unclear;
            EndWait(kind, false);
            m_doubts[lineIndex].ended = true;
        } else {
            // The answers that follow are the wait's own, or its repeat's.
            out.placed = Placed::Unplaced;
            out.askAgain = !w.repeated;
            // It holds an answer that may be its own: its bound says that
            // its answers came but cannot be told, never that none came.
            w.copyDoubt = true;
            w.copyOnly = w.copyOnly || othersCopies;
        }
    } else if (!open && oneQuestion && w.shown != 0 && firstQuestion == w.shownQuestion && carried.known &&
               w.shownKnown && carried.value != w.shownValue && kind >= PlayMonth && kind != Size) {
        // The question just answered, answered anew with what has changed
        // since (a log grew): the newest answer, shown.
        out.placed = Placed::Own;
        out.wait = w.shown;
        out.asked = firstAsked;
        out.certain = true;
        w.shownValue = carried.value;
    } else {
        // A request's given up, or asked while nothing waits: late, and of
        // one question if every way says so.
        out.placed = Placed::Late;
        out.asked = firstAsked;
        out.certain = oneQuestion;
    }
    if (tooMany)
        Heal(lineIndex);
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

void COwedAnswers::EndWait(Kind kind, bool answered)
{
    Wait& w = m_waits[kind];
    if (w.waiting == 0)
        return;
    // The copies that may come while this wait waits may come as the next
    // answer still (both may have been on their way), and no later.
    const std::uint32_t ending = w.waiting;
    for (Hypothesis& h : m_ways[LineOf(kind)]) {
        for (Copyable& c : h.copyable) {
            if (c.within <= ending)
                c.within = 0;
        }
    }
    if (!answered) {
        for (Request& r : m_lines[LineOf(kind)]) {
            if (r.kind == kind && r.wait == w.waiting)
                r.givenUp = true;
        }
    }
    w.waiting = 0;
    w.repeated = false;
    w.copyDoubt = false;
}

void COwedAnswers::EndUnclear(Kind kind, Clock::time_point now)
{
    Wait& w = m_waits[kind];
    // The press told unclear is the one press its doubt costs: from the
    // next question on, what was asked before is taken as answered or lost.
    // So for a copy's doubt, and for any where the recorder has answered at
    // once (two answers lost back to back look like two late ones until
    // their lifetime, and no press should wait that long to heal). Where it
    // answered late, its answers may still come: its doubt stays, at two
    // requests a press, until the requests' lifetimes end it.
    const std::size_t lineIndex = LineOf(kind);
    if (w.copyDoubt && (w.copyOnly || AnsweredAtOnce(lineIndex, now)))
        m_doubts[lineIndex].ended = true;
    EndWait(kind, false);
}

void COwedAnswers::Open(Kind kind, const Asked& asked, Clock::time_point now)
{
    // An earlier wait of the kind ends unanswered: the operator went on.
    EndWait(kind, false);
    Wait& w = m_waits[kind];
    w.shown = 0;
    if (AskedAgain(kind)) {
        // A new question: a doubt that ended unclear, or outlived its
        // lifetime, is over from here, and the recorder is taken to answer
        // in order.
        const std::size_t lineIndex = LineOf(kind);
        Expire(lineIndex, now);
        const Doubt& d = m_doubts[lineIndex];
        if (d.ended)
            Heal(lineIndex);
    }
    w.waiting = ++w.last;
    if (w.waiting == 0)
        w.waiting = w.last = 1;
    w.asked = asked;
    w.question = QuestionOf(asked);
    w.deadline = now + w.bound;
    w.copyOnly = false;
}

void COwedAnswers::Push(Kind kind, std::uint32_t wait, const Asked& asked, std::uint64_t serial,
                        Clock::time_point now)
{
    Request r{kind, wait, asked};
    r.serial = serial;
    r.question = QuestionOf(asked);
    r.sent = now;
    std::vector<Request>& line = m_lines[LineOf(kind)];
    line.push_back(r);
    // Never more than are kept: the oldest is taken as lost.
    if (line.size() > kLineKept && AskedAgain(kind))
        UseUpTo(LineOf(kind), line.front().serial);
}

void COwedAnswers::Unpush(Kind kind, std::uint64_t serial)
{
    std::vector<Request>& line = m_lines[LineOf(kind)];
    line.erase(
        std::remove_if(line.begin(), line.end(), [serial](const Request& r) { return r.serial == serial; }),
        line.end());
}

std::uint32_t COwedAnswers::Ask(Kind kind, const Asked& asked, Clock::time_point now,
                                const std::function<bool()>& send)
{
    // The request is on its line before it can be answered, and no other
    // goes on a line or out between the two: the line's order is the wire's.
    std::lock_guard<std::mutex> order(m_order);
    std::uint64_t serial = 0;
    std::uint32_t wait = 0;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        Open(kind, asked, now);
        serial = ++m_nSerial;
        wait = m_waits[kind].waiting;
        Push(kind, wait, asked, serial, now);
    }
    const bool sent = !send || send();
    if (!sent) {
        // It never left: nothing is owed for it, and nothing waits.
        std::lock_guard<std::mutex> lock(m_lock);
        Unpush(kind, serial);
        Wait& w = m_waits[kind];
        if (w.waiting == wait)
            w.waiting = 0;
        return 0;
    }
    return wait;
}

void COwedAnswers::Owe(Kind kind, const Asked& asked, Clock::time_point now)
{
    Ask(kind, asked, now, {});
}

COwedAnswers::Kept COwedAnswers::KeptFor(Kind kind) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    const std::size_t lineIndex = LineOf(kind);
    Kept k;
    k.requests = m_lines[lineIndex].size();
    k.ways = m_ways[lineIndex].size();
    for (const Hypothesis& h : m_ways[lineIndex])
        k.copies += h.copyable.size();
    return k;
}

bool COwedAnswers::AskAgain(Kind kind, std::uint32_t wait, Clock::time_point now,
                            const std::function<bool(const Asked&)>& send)
{
    std::lock_guard<std::mutex> order(m_order);
    std::uint64_t serial = 0;
    Asked asked;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        Wait& w = m_waits[kind];
        // Once a wait: a repeat per answer would ask a slow recorder more
        // often the later it is.
        if (!AskedAgain(kind) || wait == 0 || w.waiting != wait || w.repeated)
            return false;
        w.repeated = true;
        // The repeat has its own bound: the wait is not told unanswered
        // before it.
        w.deadline = std::max(w.deadline, now + w.bound);
        asked = w.asked;
        serial = ++m_nSerial;
        Push(kind, wait, asked, serial, now);
    }
    if (send && send(asked))
        return true;
    std::lock_guard<std::mutex> lock(m_lock);
    Unpush(kind, serial);
    if (m_waits[kind].waiting == wait)
        m_waits[kind].repeated = false;
    return false;
}

void COwedAnswers::OweAfterAnswer(Kind kind, const Asked& asked, bool awaited, Clock::time_point now)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (awaited)
        Open(kind, asked, now);
    std::vector<Request>& line = m_lines[LineOf(kind)];
    Request r{kind, awaited ? m_waits[kind].waiting : 0, asked};
    r.serial = ++m_nSerial;
    r.question = QuestionOf(asked);
    r.sent = now;
    line.insert(line.begin(), r);
}

COwedAnswers::WaitEnd COwedAnswers::GiveUp(Kind kind, Clock::time_point now, Clock::duration* left)
{
    std::lock_guard<std::mutex> lock(m_lock);
    Wait& w = m_waits[kind];
    if (w.waiting == 0)
        return WaitEnd::NotAwaited;
    // The wait's own bound, counted from the question or its repeat, is
    // what decides.
    if (now < w.deadline) {
        if (left)
            *left = w.deadline - now;
        return WaitEnd::NotDue;
    }
    const bool unclear = w.copyDoubt;
    EndUnclear(kind, now);
    return unclear ? WaitEnd::Unclear : WaitEnd::GivenUp;
}

bool COwedAnswers::Abandon(Kind kind)
{
    std::lock_guard<std::mutex> lock(m_lock);
    const bool waited = m_waits[kind].waiting != 0;
    EndWait(kind, false);
    return waited;
}

bool COwedAnswers::Awaited(Kind kind) const
{
    return Waiting(kind) != 0;
}

std::uint32_t COwedAnswers::Waiting(Kind kind) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_waits[kind].waiting;
}

COwedAnswers::Asked COwedAnswers::WaitQuestion(Kind kind) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_waits[kind].asked;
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

std::size_t COwedAnswers::PerhapsAnswered(Kind kind) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    const std::size_t lineIndex = LineOf(kind);
    const std::vector<Request>& line = m_lines[lineIndex];
    const std::vector<Hypothesis>& ways = m_ways[lineIndex];
    // Used up in one way the recorder may have answered, not in another.
    return static_cast<std::size_t>(std::count_if(line.begin(), line.end(), [&](const Request& r) {
        return r.kind == kind && std::any_of(ways.begin(), ways.end(),
                                             [&r](const Hypothesis& h) { return h.after >= r.serial; });
    }));
}

std::vector<COwedAnswers::Overdue> COwedAnswers::GiveUpOverdue(Clock::time_point now)
{
    std::vector<Overdue> overdue;
    std::lock_guard<std::mutex> lock(m_lock);
    for (std::size_t i = 0; i < kSessionKinds; ++i) {
        const auto kind = static_cast<Kind>(i);
        Wait& w = m_waits[i];
        if (w.waiting != 0 && now >= w.deadline) {
            overdue.push_back(Overdue{kind, w.waiting, w.copyDoubt});
            EndUnclear(kind, now);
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
    for (std::vector<Hypothesis>& ways : m_ways)
        ways.clear();
    for (Doubt& d : m_doubts)
        d = Doubt{};
    for (Wait& w : m_waits) {
        w.waiting = 0;
        w.repeated = false;
        w.copyDoubt = false;
        w.shown = 0;
    }
}
