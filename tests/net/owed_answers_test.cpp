// Whose each answer of the recorder is, on a clock of the test's own: the
// rules of a kind's line as rows of one table (one question on the line,
// another waiting its turn until every owed request has ended, the same
// question going out beside, a lifetime of two bounds, what an answer's
// times rule out), the firmware steps as one conversation, the order of the
// line against the order of the wire when a question's turn and a press
// race, and a random session against a recorder that loses, holds and
// doubles answers, checked against what it really answered.
#include "net/OwedAnswers.h"
#include "net/TimeUtil.h"
#include "net/Wire.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = COwedAnswers::Clock;
using Placed = COwedAnswers::Placed;
using WaitEnd = COwedAnswers::WaitEnd;
using std::chrono::seconds;

constexpr auto kBound = seconds(30);

Clock::time_point At(int s)
{
    return Clock::time_point(seconds(1000 + s));
}

// The range a Calculate asks, an hour from `start`.
COwedAnswers::Asked Range(std::uint32_t start)
{
    std::uint8_t body[24] = {0, 0, 0, 1, 0x3F};
    WriteBE32(body + 16, start);
    WriteBE32(body + 20, start + 3599);
    return COwedAnswers::AskedBy(TRANS_ON_REQ, body, sizeof body);
}
const COwedAnswers::Asked kHour = Range(1204416000);
const COwedAnswers::Asked kDay = Range(1204502400);
const COwedAnswers::Asked kNight = Range(1204588800);

// The day list of `day` March 2008.
COwedAnswers::Asked Day(int day)
{
    const std::uint8_t body[8] = {0, 0, 0x07, 0xD8, 3, static_cast<std::uint8_t>(day), 0, 0};
    return COwedAnswers::AskedBy(PLAY_INFO_DAY_REQ, body, sizeof body);
}
std::uint32_t Midnight(int day)
{
    return static_cast<std::uint32_t>(UsertimeAsUtc(Usertime{2008, 2, day - 1, 0, 0, 0}));
}

// The request of a firmware component of `type` in the window `tag`.
COwedAnswers::Asked Component(std::uint8_t type, std::uint64_t tag = 7)
{
    std::uint8_t body[56] = {};
    body[16] = type;
    COwedAnswers::Asked a = COwedAnswers::AskedBy(FW_UPDATE_REQ, body, sizeof body);
    a.tag = tag;
    return a;
}

enum class Op
{
    Ask,     // the operator's question: sent (`waits` false) or waiting its turn
    GiveUp,  // the owner's bound: expects `end`
    Abandon, // the owner goes (a window closed)
    Release, // the questions whose turn came go: expects `released` of them
    Answer,  // an answer (ruling out the question when `fitsNot`): expects `placed`, `again`, `asked`
};

struct Step
{
    Op op;
    int at = 0; // seconds on the test's clock
    COwedAnswers::Asked asked{};
    bool waits = false;
    WaitEnd end = WaitEnd::GivenUp;
    std::size_t released = 0;
    Placed placed = Placed::Own;
    bool again = false;
    bool fitsNot = false;
    // Ask: the seconds it waits at most (-1: it does not wait).
    int waitsFor = -1;
};

Step Ask(int at, const COwedAnswers::Asked& asked, int waitsFor = -1)
{
    Step s{Op::Ask, at, asked};
    s.waits = waitsFor >= 0;
    s.waitsFor = waitsFor;
    return s;
}
Step GiveUp(int at, WaitEnd end = WaitEnd::GivenUp)
{
    Step s{Op::GiveUp, at};
    s.end = end;
    return s;
}
Step Abandon(int at)
{
    return Step{Op::Abandon, at};
}
Step Release(int at, std::size_t released)
{
    Step s{Op::Release, at};
    s.released = released;
    return s;
}
// An answer, whose `asked` it is placed as (Dropped: none).
Step Answer(int at, Placed placed, const COwedAnswers::Asked& asked = {}, bool again = false)
{
    Step s{Op::Answer, at, asked};
    s.placed = placed;
    s.again = again;
    return s;
}
Step Misfit(int at)
{
    Step s = Answer(at, Placed::Dropped);
    s.fitsNot = true;
    return s;
}

struct Row
{
    const char* what;
    COwedAnswers::Kind kind;
    std::vector<Step> steps;
    std::size_t owedAtEnd;
};

} // namespace

// The rules of one kind's line, each a row of steps on the test's clock.
TEST(OwedAnswers, OneQuestionOfAKindOnTheLine)
{
    using K = COwedAnswers;
    const Row rows[] = {
        {"answered at once: its own, and a second answer is nobody's",
         K::Size,
         {Ask(0, kHour), Answer(1, Placed::Own, kHour), Answer(2, Placed::Dropped),
          GiveUp(40, WaitEnd::NotAwaited)},
         0},
        {"lost: told at its bound, owed until its lifetime; the next question waits for it, said with its "
         "seconds",
         K::Size,
         {Ask(0, kHour), GiveUp(29, WaitEnd::NotDue), GiveUp(30), Ask(31, kDay, 29), Release(59, 0),
          GiveUp(80, WaitEnd::NotDue), Release(60, 1), GiveUp(89, WaitEnd::NotDue),
          Answer(61, Placed::Own, kDay)},
         0},
        {"late within its lifetime while the next waits: late, and the next goes at once",
         K::Size,
         {Ask(0, kHour), GiveUp(30), Ask(35, kDay, 25), Answer(42, Placed::Late, kHour), Release(42, 1),
          Answer(43, Placed::Own, kDay)},
         0},
        {"later than its lifetime: taken for the next question's (what the README says)",
         K::Size,
         {Ask(0, kHour), GiveUp(30), Ask(35, kDay, 25), Release(60, 1), Answer(61, Placed::Own, kDay)},
         0},
        {"the same question again goes beside; every answer is its, the newest again",
         K::Size,
         {Ask(0, kHour), GiveUp(30), Ask(31, kHour), Answer(32, Placed::Own, kHour),
          Answer(45, Placed::Own, kHour, true), Answer(46, Placed::Dropped)},
         0},
        {"the same question again, its first request lost: shown at once; another question then waits "
         "for the later request's lifetime, since either may still be answered",
         K::Size,
         {Ask(0, kHour), GiveUp(30), Ask(31, kHour), Answer(32, Placed::Own, kHour), Ask(33, kDay, 58),
          Release(90, 0), Release(91, 1), Answer(92, Placed::Own, kDay)},
         0},
        {"a newer question takes the place of one waiting",
         K::Size,
         {Ask(0, kHour), GiveUp(30), Ask(31, kDay, 29), Ask(40, kNight, 20), Release(60, 1),
          Answer(61, Placed::Own, kNight)},
         0},
        {"the question owed asked again while another waits: goes at once, the waiting one dropped",
         K::Size,
         {Ask(0, kHour), GiveUp(30), Ask(31, kDay, 29), Ask(40, kHour), Answer(41, Placed::Own, kHour),
          Release(60, 0)},
         1},
        {"the owner goes: its waiting question is dropped, what was sent stays owed and its answer is late",
         K::Size,
         {Ask(0, kHour), Ask(5, kDay, 55), Abandon(6), Answer(10, Placed::Late, kHour), Release(60, 0)},
         0},
        {"withdrawn by Cancel, never answered: the next range waits out its lifetime",
         K::Size,
         {Ask(0, kHour), Abandon(2), Ask(3, kDay, 57), Release(59, 0), Release(60, 1),
          Answer(61, Placed::Own, kDay)},
         0},
        {"withdrawn by Cancel, answered anyway: late, then the next range goes",
         K::Size,
         {Ask(0, kHour), Abandon(2), Ask(3, kDay, 57), Answer(4, Placed::Late, kHour), Release(4, 1),
          Answer(5, Placed::Own, kDay)},
         0},
        {"a day list whose times rule out the day owed ends nothing; an empty one is placed by order",
         K::PlayDay,
         {Ask(0, Day(2)), Misfit(1), Answer(2, Placed::Own, Day(2)), Ask(3, Day(5)),
          Answer(4, Placed::Own, Day(5))},
         0},
        {"refusals are answers like any other",
         K::Log,
         {Ask(0, COwedAnswers::AskedBy(LOG_INFO_REQ, nullptr, 0)),
          Answer(1, Placed::Own, COwedAnswers::AskedBy(LOG_INFO_REQ, nullptr, 0))},
         0},
        {"more of one question than a line owes: the next waits like another",
         K::Status,
         {Ask(0, COwedAnswers::AskedBy(STATUS_INFO_REQ, nullptr, 0)),
          Ask(1, COwedAnswers::AskedBy(STATUS_INFO_REQ, nullptr, 0)),
          Ask(2, COwedAnswers::AskedBy(STATUS_INFO_REQ, nullptr, 0)),
          Ask(3, COwedAnswers::AskedBy(STATUS_INFO_REQ, nullptr, 0)),
          Ask(4, COwedAnswers::AskedBy(STATUS_INFO_REQ, nullptr, 0)),
          Ask(5, COwedAnswers::AskedBy(STATUS_INFO_REQ, nullptr, 0)),
          Ask(6, COwedAnswers::AskedBy(STATUS_INFO_REQ, nullptr, 0)),
          Ask(7, COwedAnswers::AskedBy(STATUS_INFO_REQ, nullptr, 0)),
          Ask(8, COwedAnswers::AskedBy(STATUS_INFO_REQ, nullptr, 0), 59),
          Answer(9, Placed::Own, COwedAnswers::AskedBy(STATUS_INFO_REQ, nullptr, 0)), Release(9, 0)},
         7},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        COwedAnswers owed;
        owed.SetBound(row.kind, kBound);
        EXPECT_EQ(owed.Lifetime(row.kind), 2 * kBound);
        int i = 0;
        for (const Step& s : row.steps) {
            SCOPED_TRACE("step " + std::to_string(i++) + " at " + std::to_string(s.at));
            switch (s.op) {
            case Op::Ask: {
                bool wrote = false;
                const COwedAnswers::Asking a =
                    owed.Ask(row.kind, s.asked, At(s.at), [&] { return wrote = true; });
                EXPECT_NE(a.wait, 0u);
                EXPECT_EQ(a.waits, s.waits);
                EXPECT_EQ(wrote, !s.waits) << "written only when it goes";
                const std::optional<Clock::duration> left = owed.WaitsFor(row.kind, At(s.at));
                EXPECT_EQ(left.has_value(), s.waits);
                if (left) {
                    EXPECT_EQ(std::chrono::ceil<seconds>(*left).count(), s.waitsFor);
                    EXPECT_EQ(owed.Waiting(row.kind), 0u) << "not awaited before it goes";
                } else {
                    EXPECT_EQ(owed.Waiting(row.kind), a.wait);
                }
                break;
            }
            case Op::GiveUp:
                EXPECT_EQ(owed.GiveUp(row.kind, At(s.at)), s.end);
                break;
            case Op::Abandon:
                owed.Abandon(row.kind);
                EXPECT_FALSE(owed.WaitsFor(row.kind, At(s.at)));
                break;
            case Op::Release: {
                std::vector<COwedAnswers::Asked> sent;
                const auto released =
                    owed.ReleaseWaiting(At(s.at), [&](COwedAnswers::Kind k, const COwedAnswers::Asked& a) {
                        EXPECT_EQ(k, row.kind);
                        sent.push_back(a);
                        return true;
                    });
                EXPECT_EQ(released.size(), s.released);
                EXPECT_EQ(sent.size(), s.released);
                for (const COwedAnswers::Released& r : released)
                    EXPECT_EQ(owed.Waiting(row.kind), r.wait) << "awaited from when it went";
                break;
            }
            case Op::Answer: {
                const COwedAnswers::Placement p =
                    owed.Place(row.kind, At(s.at), [&](const COwedAnswers::Asked&) { return !s.fitsNot; });
                EXPECT_EQ(p.placed, s.placed);
                if (p.placed != Placed::Dropped) {
                    EXPECT_TRUE(p.asked.SameQuestion(s.asked)) << "whose it is";
                    EXPECT_EQ(p.again, s.again);
                }
                break;
            }
            }
        }
        EXPECT_EQ(owed.Owed(row.kind), row.owedAtEnd);
    }
}

TEST(OwedAnswers, WhatARequestAsksAndWhatAnAnswersTimesRuleOut)
{
    // A day: midnight to midnight; a record of the day before or after rules
    // it out, one that only touches it (a recording across midnight) not.
    const COwedAnswers::Asked day = Day(2);
    EXPECT_TRUE(day.spanKnown);
    EXPECT_EQ(day.from, Midnight(2));
    EXPECT_EQ(day.to - day.from, 86400u);
    EXPECT_TRUE(day.Excludes(Midnight(1) + 10, Midnight(1) + 600));
    EXPECT_TRUE(day.Excludes(Midnight(3), Midnight(3) + 600));
    EXPECT_FALSE(day.Excludes(Midnight(2) - 60, Midnight(2) + 60));
    EXPECT_FALSE(day.Excludes(Midnight(2) + 3600, Midnight(2) + 7200));
    // An event range, inclusive of its end; no end: from its start on.
    std::uint8_t range[24] = {};
    WriteBE32(range + 16, 1000);
    WriteBE32(range + 20, 2000);
    const COwedAnswers::Asked events = COwedAnswers::AskedBy(EVENT_TIME_REQ, range, sizeof range);
    EXPECT_TRUE(events.Excludes(100, 999));
    EXPECT_FALSE(events.Excludes(2000, 2100));
    EXPECT_TRUE(events.Excludes(2001, 2100));
    WriteBE32(range + 20, 0);
    EXPECT_FALSE(
        COwedAnswers::AskedBy(EVENT_TIME_REQ, range, sizeof range).Excludes(0xFFFFFF00u, 0xFFFFFFFFu));
    // A question without times rules nothing out.
    EXPECT_FALSE(COwedAnswers::AskedBy(EVENT_INFO_REQ, nullptr, 0).Excludes(0, 1));
    EXPECT_FALSE(COwedAnswers::AskedBy(PLAY_INFO_DAY_REQ, range, 3).spanKnown);
    // The question is the message, its body and its owner's name.
    EXPECT_TRUE(kHour.SameQuestion(Range(1204416000)));
    EXPECT_FALSE(kHour.SameQuestion(kDay));
    EXPECT_FALSE(COwedAnswers::AskedBy(PLAY_INFO_MONTH_REQ, nullptr, 0)
                     .SameQuestion(COwedAnswers::AskedBy(TRANS_INFO_MONTH_REQ, nullptr, 0)));
    EXPECT_FALSE(Component(3, 1).SameQuestion(Component(3, 2)));
}

// The steps of a firmware upgrade are one conversation answered in order: a
// later step's answer ends the steps asked before it, the end of an image's
// writing is owed from its receipt, and another row's step waits while a
// step of its own kind (whose answer it could not be told from) is owed.
TEST(OwedAnswers, TheStepsOfAFirmwareUpgradeAreOneConversation)
{
    COwedAnswers owed;
    for (COwedAnswers::Kind k : {COwedAnswers::FwReply, COwedAnswers::FwReceipt})
        owed.SetBound(k, kBound);
    owed.SetBound(COwedAnswers::FwWriteEnd, std::chrono::minutes(10));
    const COwedAnswers::Asked app = Component(3), fpga = Component(6), boot = Component(1);
    ASSERT_FALSE(owed.Ask(COwedAnswers::FwReply, app, At(0), {}).waits);
    EXPECT_EQ(owed.Place(COwedAnswers::FwReply, At(1)).placed, Placed::Own);
    ASSERT_FALSE(owed.Ask(COwedAnswers::FwReceipt, app, At(2), {}).waits);
    const COwedAnswers::Placement receipt = owed.Place(COwedAnswers::FwReceipt, At(3));
    EXPECT_EQ(receipt.placed, Placed::Own);
    owed.OweAfterAnswer(COwedAnswers::FwWriteEnd, receipt.asked, true, At(3));
    EXPECT_EQ(owed.GiveUp(COwedAnswers::FwWriteEnd, At(3 + 599)), WaitEnd::NotDue);
    EXPECT_EQ(owed.GiveUp(COwedAnswers::FwWriteEnd, At(3 + 600)), WaitEnd::GivenUp);
    // The writing given up: the next row's request goes (its answer names
    // its step), and its answer ends the writing owed before it.
    EXPECT_FALSE(owed.Ask(COwedAnswers::FwReply, fpga, At(700), {}).waits);
    const COwedAnswers::Placement next = owed.Place(COwedAnswers::FwReply, At(701));
    EXPECT_EQ(next.placed, Placed::Own);
    EXPECT_TRUE(next.asked.SameQuestion(fpga));
    EXPECT_EQ(owed.Owed(COwedAnswers::FwWriteEnd), 0u) << "the step before is over";
    // A row's request given up: another row's request waits for it, said
    // with its seconds; its bound counts once it goes.
    ASSERT_FALSE(owed.Ask(COwedAnswers::FwReply, boot, At(800), {}).waits);
    EXPECT_EQ(owed.GiveUp(COwedAnswers::FwReply, At(830)), WaitEnd::GivenUp);
    EXPECT_TRUE(owed.Ask(COwedAnswers::FwReply, app, At(831), {}).waits);
    Clock::duration left{};
    EXPECT_EQ(owed.GiveUp(COwedAnswers::FwReply, At(840), &left), WaitEnd::NotDue);
    EXPECT_EQ(left, seconds(860 - 840) + kBound);
    // Its late answer: kept on its row; the next row goes.
    const COwedAnswers::Placement late = owed.Place(COwedAnswers::FwReply, At(845));
    EXPECT_EQ(late.placed, Placed::Late);
    EXPECT_TRUE(late.asked.SameQuestion(boot));
    EXPECT_EQ(
        owed.ReleaseWaiting(At(845), [](COwedAnswers::Kind, const COwedAnswers::Asked&) { return true; })
            .size(),
        1u);
    // A receipt of a row stopped part way is owed; the answer of a later step
    // of the same row ends it.
    EXPECT_EQ(owed.Place(COwedAnswers::FwReply, At(846)).placed, Placed::Own);
    EXPECT_FALSE(owed.Ask(COwedAnswers::FwReceipt, app, At(847), {}).waits);
    ASSERT_FALSE(owed.Ask(COwedAnswers::FwWriteEnd, app, At(848), {}).waits);
    EXPECT_EQ(owed.Place(COwedAnswers::FwWriteEnd, At(849)).placed, Placed::Own);
    EXPECT_EQ(owed.Owed(COwedAnswers::FwReceipt), 0u) << "the step before is over";
}

// A request that never left is not owed and opens no wait; the session's
// kinds fall due at their bound from when their request went out; the
// keep-alive thread looks again when a waiting question's turn comes.
TEST(OwedAnswers, BoundsAndTurnsFallDueWhereTheyShould)
{
    COwedAnswers owed;
    for (std::size_t k = 0; k < COwedAnswers::kKinds; ++k)
        owed.SetBound(static_cast<COwedAnswers::Kind>(k), kBound);
    EXPECT_EQ(owed.Ask(COwedAnswers::Play, kHour, At(0), [] { return false; }).wait, 0u);
    EXPECT_EQ(owed.Owed(COwedAnswers::Play), 0u);
    EXPECT_EQ(owed.NextDue(), Clock::time_point::max());
    owed.Ask(COwedAnswers::Play, kHour, At(0), {});
    owed.Ask(COwedAnswers::Log, COwedAnswers::AskedBy(LOG_INFO_REQ, nullptr, 0), At(10), {});
    EXPECT_EQ(owed.NextDue(), At(30));
    const auto overdue = owed.GiveUpOverdue(At(30));
    ASSERT_EQ(overdue.size(), 1u);
    EXPECT_EQ(overdue[0].kind, COwedAnswers::Play);
    EXPECT_EQ(owed.NextDue(), At(40));
    owed.Ask(COwedAnswers::Play, kDay, At(35), {});
    EXPECT_EQ(owed.NextDue(), At(40)) << "the log's bound first";
    owed.GiveUpOverdue(At(40));
    EXPECT_EQ(owed.NextDue(), At(60)) << "the Play's turn";
    // The session's end: nothing owed, nothing waits.
    owed.Clear();
    EXPECT_EQ(owed.NextDue(), Clock::time_point::max());
    EXPECT_EQ(owed.Owed(COwedAnswers::Play), 0u);
    EXPECT_FALSE(owed.Ask(COwedAnswers::Play, kNight, At(41), {}).waits);
}

// A question's turn comes (the receive thread places the answer it waited
// for) while the operator presses another question of the kind: whichever
// goes first, the line's order is the wire's, and the answer that follows is
// placed on the request written first.
TEST(OwedAnswers, TheLinesOrderIsTheWiresOrderWhenATurnAndAPressRace)
{
    for (const bool turnFirst : {true, false}) {
        SCOPED_TRACE(turnFirst ? "the turn first" : "the press first");
        COwedAnswers owed;
        owed.SetBound(COwedAnswers::Size, kBound);
        std::mutex lock;
        std::condition_variable changed;
        std::vector<std::string> wire;
        bool writing = false, letGo = false;
        owed.Ask(COwedAnswers::Size, kHour, At(0), {});
        ASSERT_TRUE(owed.Ask(COwedAnswers::Size, kDay, At(1), {}).waits);
        ASSERT_EQ(owed.Place(COwedAnswers::Size, At(2)).placed, Placed::Late);
        const auto slowWrite = [&](const char* what) {
            std::unique_lock<std::mutex> l(lock);
            writing = true;
            changed.notify_all();
            changed.wait(l, [&] { return letGo; });
            wire.push_back(what);
            return true;
        };
        const auto write = [&](const char* what) {
            std::lock_guard<std::mutex> l(lock);
            wire.push_back(what);
            return true;
        };
        const auto turn = [&](bool slow) {
            owed.ReleaseWaiting(At(2), [&](COwedAnswers::Kind, const COwedAnswers::Asked&) {
                return slow ? slowWrite("day") : write("day");
            });
        };
        const auto press = [&](bool slow) {
            owed.Ask(COwedAnswers::Size, kNight, At(2),
                     [&] { return slow ? slowWrite("night") : write("night"); });
        };
        std::thread first([&] { turnFirst ? turn(true) : press(true); });
        {
            std::unique_lock<std::mutex> l(lock);
            changed.wait(l, [&] { return writing; });
        }
        std::thread second([&] { turnFirst ? press(false) : turn(false); });
        std::this_thread::yield();
        {
            std::lock_guard<std::mutex> l(lock);
            EXPECT_EQ(wire.size(), 0u) << "the second cannot pass the first while it writes";
            letGo = true;
        }
        changed.notify_all();
        first.join();
        second.join();
        if (turnFirst) {
            // The day went; the night waits its turn behind it.
            ASSERT_EQ(wire, std::vector<std::string>{"day"});
            EXPECT_TRUE(owed.WaitsFor(COwedAnswers::Size, At(2)));
            EXPECT_EQ(owed.Place(COwedAnswers::Size, At(3)).placed, Placed::Late);
        } else {
            // The night took the day's place before its turn.
            ASSERT_EQ(wire, std::vector<std::string>{"night"});
            const COwedAnswers::Placement p = owed.Place(COwedAnswers::Size, At(3));
            EXPECT_EQ(p.placed, Placed::Own);
            EXPECT_TRUE(p.asked.SameQuestion(kNight));
        }
    }
}

// A session of 2,000 presses of new questions against a recorder that
// answers in the order asked and loses and holds (up to the lifetime)
// answers, 1 in 10 each, and in a second run also sends 1 in 10 twice, 0-3 s
// apart; the operator presses the next question 1-5 s after the last ended
// (the seed is printed; K5_OWED_SEED repeats it). Checked against what the
// recorder really answered: with losses and holds alone, every answer placed
// as a question's (its own, or late) is that question's; with copies, one
// placed as another's is a copy, or the answer of a request a copy took
// before it; every press goes within a lifetime, and is answered or told
// within a lifetime and a bound; the line owes no more than its bound.
TEST(OwedAnswers, ARandomSessionPlacesAnotherQuestionsAnswerOnlyThroughACopy)
{
    const char* fixed = std::getenv("K5_OWED_SEED");
    const std::uint64_t seed = fixed ? std::strtoull(fixed, nullptr, 10) : std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed) + " (K5_OWED_SEED repeats it)");
    for (const bool copies : {false, true}) {
        SCOPED_TRACE(copies ? "losses, holds and copies" : "losses and holds");
        std::mt19937_64 random(seed);
        COwedAnswers owed;
        owed.SetBound(COwedAnswers::Size, kBound);
        const int life = 60;
        struct Coming
        {
            int at;
            std::size_t request; // the request it answers, by its place on the wire
            bool copy;
        };
        std::deque<Coming> coming;        // in the recorder's order
        std::vector<std::uint32_t> asked; // the question of each request on the wire
        std::deque<std::pair<std::size_t, int>>
            line; // the requests owed and when they went, as the placer keeps them
        std::uint32_t next = 0, pressed = 0;
        std::size_t shown = 0, wrong = 0, copiesWrong = 0;
        int pressedAt = 0, lastDue = 0, pressAt = 0;
        bool gone = false, waiting = false;
        const auto question = [](std::uint32_t q) { return Range(1204416000u + 3600u * q); };
        const auto send = [&](int now) {
            EXPECT_LE(now - pressedAt, life) << "a press goes within a lifetime";
            gone = true;
            const std::size_t request = asked.size();
            asked.push_back(pressed);
            line.emplace_back(request, now);
            const unsigned draw = static_cast<unsigned>(random() % 10);
            if (draw == 0)
                return; // lost
            int delay = static_cast<int>(random() % 3);
            if (draw == 1)
                delay = 31 + static_cast<int>(random() % (life - 31)); // past the bound, within the lifetime
            lastDue = std::max(lastDue, now + delay);
            coming.push_back({lastDue, request, false});
            if (copies && draw == 2)
                coming.push_back({lastDue + static_cast<int>(random() % 4), request, true});
        };
        const auto release = [&](int now) {
            for (const COwedAnswers::Released& r :
                 owed.ReleaseWaiting(At(now), [&](COwedAnswers::Kind, const COwedAnswers::Asked& a) {
                     EXPECT_TRUE(a.SameQuestion(question(pressed)));
                     send(now);
                     return true;
                 }))
                ASSERT_TRUE(r.sent);
        };
        for (int now = 0, presses = 0; presses < 2000; ++now) {
            // The operator asks a new question a little after the last ended.
            if (!waiting && now >= pressAt) {
                pressed = next++;
                pressedAt = now;
                gone = false;
                const COwedAnswers::Asking a = owed.Ask(COwedAnswers::Size, question(pressed), At(now), [&] {
                    send(now);
                    return true;
                });
                ASSERT_NE(a.wait, 0u);
                waiting = true;
                ++presses;
            }
            while (!line.empty() && line.front().second + life <= now)
                line.pop_front();
            release(now);
            if (waiting && !gone) {
                EXPECT_LE(now - pressedAt, life) << "a press goes within a lifetime";
            }
            while (!coming.empty() && coming.front().at <= now) {
                const Coming c = coming.front();
                coming.pop_front();
                while (!line.empty() && line.front().second + life <= now)
                    line.pop_front();
                const COwedAnswers::Placement p = owed.Place(COwedAnswers::Size, At(now));
                if (p.placed == Placed::Dropped) {
                    EXPECT_TRUE(line.empty());
                    continue;
                }
                ASSERT_FALSE(line.empty());
                const std::size_t takes = line.front().first;
                line.pop_front();
                EXPECT_TRUE(p.asked.SameQuestion(question(asked[takes]))) << "placed on the oldest owed";
                if (asked[takes] != asked[c.request]) {
                    // Its own request still owed: it took another's. Only a
                    // copy may, or the answer whose request a copy took.
                    const bool ownOwed = std::any_of(line.begin(), line.end(),
                                                     [&](const auto& r) { return r.first == c.request; });
                    ++(c.copy || !ownOwed ? copiesWrong : wrong);
                }
                if (p.placed == Placed::Own && !p.again && p.asked.SameQuestion(question(pressed))) {
                    ++shown;
                    waiting = false;
                    pressAt = now + 1 + static_cast<int>(random() % 5);
                }
                release(now);
            }
            if (owed.GiveUp(COwedAnswers::Size, At(now)) == WaitEnd::GivenUp) {
                waiting = false;
                pressAt = now + 1 + static_cast<int>(random() % 5);
            }
            EXPECT_LE(owed.Owed(COwedAnswers::Size), COwedAnswers::kOwedKept);
            if (waiting) {
                EXPECT_LE(now - pressedAt, life + 30) << "answered or told within a lifetime and a bound";
            }
        }
        EXPECT_EQ(wrong, 0u) << "an answer of another question placed, not through a copy";
        if (!copies) {
            EXPECT_EQ(copiesWrong, 0u);
        }
        EXPECT_GT(shown, 1000u);
        RecordProperty(copies ? "placedWrongThroughCopies" : "placedWrong", static_cast<int>(copiesWrong));
        EXPECT_LE(asked.size(), static_cast<std::size_t>(next)) << "one request a press";
    }
}
