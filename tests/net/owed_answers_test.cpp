// Where the session places each answer of the recorder, on a clock of the
// test's own: every way a recorder may answer one kind of request, as rows of
// one table, for a kind asked again where an answer cannot be placed (a size)
// and for one never asked again (a firmware step); rows drawn at random
// against a recorder of the same rules, checked against what it really sent;
// and the order of the line against the order of the wire when two threads
// ask at once. The kinds differ only in their owners, which the search,
// setup, firmware and playback tests press through; the placer decides alike
// for each.
#include "net/OwedAnswers.h"
#include "net/TimeUtil.h"
#include "net/Wire.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = COwedAnswers::Clock;
using Placed = COwedAnswers::Placed;
using WaitEnd = COwedAnswers::WaitEnd;

constexpr auto kBound = std::chrono::seconds(30);

// Ranges a Calculate asks, and the day requests of 2 and 5 March 2008.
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

// A size the recorder answers (each range its own).
COwedAnswers::Carried Size(std::uint32_t kb)
{
    std::uint8_t b[4];
    WriteBE32(b, kb);
    return COwedAnswers::Carried::Of(TRANS_ON_ACK, b, sizeof b);
}
const COwedAnswers::Carried kHourSize = Size(3931200), kDaySize = Size(81 * 1024),
                            kNightSize = Size(9 * 1024);

COwedAnswers::Asked Day(int day)
{
    const std::uint8_t body[8] = {0, 0, 0x07, 0xD8, 3, static_cast<std::uint8_t>(day), 0, 0};
    return COwedAnswers::AskedBy(PLAY_INFO_DAY_REQ, body, sizeof body);
}
// A list of recordings within that day.
COwedAnswers::Span DayList(int day)
{
    const auto midnight = static_cast<std::uint32_t>(UsertimeAsUtc(Usertime{2008, 2, day - 1, 0, 0, 0}));
    return COwedAnswers::Covered(midnight + 3600, midnight + 7200, true);
}

// The request of a firmware component of `type`.
COwedAnswers::Asked Component(std::uint8_t type)
{
    std::uint8_t body[56] = {};
    body[16] = type;
    return COwedAnswers::AskedBy(FW_UPDATE_REQ, body, sizeof body);
}

enum class Op
{
    Owe,     // the operator's request goes out: a new wait
    GiveUp,  // the owner's bound passed: expects `wait`
    Abandon, // the owner goes (a window closed, Cancel)
    Answer,  // an answer covering `covers`, saying `carried`: expects `placed`, `again`
    Clear,   // the session ended
};

struct Step
{
    Op op;
    int at = 0; // seconds on the test's clock
    COwedAnswers::Asked asked{};
    COwedAnswers::Span covers{};
    COwedAnswers::Carried carried{};
    Placed placed = Placed::Own;
    bool again = false;      // the wait is asked again: its repeat goes out
    bool againFails = false; // ... and cannot be sent
    WaitEnd wait = WaitEnd::GivenUp;
};

Step Owe(int at, const COwedAnswers::Asked& asked)
{
    Step s{Op::Owe, at};
    s.asked = asked;
    return s;
}
Step GiveUp(int at, WaitEnd wait = WaitEnd::GivenUp)
{
    Step s{Op::GiveUp, at};
    s.wait = wait;
    return s;
}
Step Answer(int at, Placed placed, COwedAnswers::Carried carried = {}, COwedAnswers::Span covers = {})
{
    Step s{Op::Answer, at};
    s.placed = placed;
    s.carried = carried;
    s.covers = covers;
    return s;
}
// An answer whose wait is asked again.
Step AskedAgain(int at, Placed placed, COwedAnswers::Carried carried = {}, COwedAnswers::Span covers = {})
{
    Step s = Answer(at, placed, carried, covers);
    s.again = true;
    return s;
}
Step Just(Op op, int at)
{
    return Step{op, at};
}

struct Row
{
    const char* recorder; // what the recorder does, and the operator
    std::vector<Step> steps;
    std::size_t onTheWireAtEnd = 0; // requests that may still be answered
    std::size_t requestsAtMost = 0; // what went out (0: not counted)
};

void RunRows(COwedAnswers::Kind kind, const std::vector<Row>& rows)
{
    for (const Row& row : rows) {
        SCOPED_TRACE(row.recorder);
        COwedAnswers owed;
        owed.SetBound(kind, kBound);
        const Clock::time_point zero = Clock::now();
        std::size_t sent = 0;
        int i = 0;
        for (const Step& step : row.steps) {
            SCOPED_TRACE("step " + std::to_string(i++));
            const Clock::time_point now = zero + std::chrono::seconds(step.at);
            switch (step.op) {
            case Op::Owe:
                EXPECT_TRUE(owed.Ask(kind, step.asked, now, [&] { return ++sent, true; }));
                EXPECT_TRUE(owed.Awaited(kind));
                break;
            case Op::GiveUp:
                EXPECT_EQ(owed.GiveUp(kind, now), step.wait);
                break;
            case Op::Abandon:
                EXPECT_TRUE(owed.Abandon(kind));
                break;
            case Op::Answer: {
                const bool waited = owed.Awaited(kind);
                const COwedAnswers::Placement p = owed.Place(kind, now, step.covers, step.carried);
                EXPECT_EQ(p.placed, step.placed);
                EXPECT_EQ(p.askAgain, step.again);
                // What ends a wait: its own answer, two that disagree, one
                // that cannot be told from a copy, or one that cannot be
                // placed of a kind never asked again.
                const bool ends = p.placed == Placed::Own || p.placed == Placed::Unclear ||
                                  (p.placed == Placed::Unplaced && !COwedAnswers::AskedAgain(kind));
                EXPECT_EQ(owed.Awaited(kind), waited && !ends);
                if (p.askAgain) {
                    const bool left = owed.AskAgain(kind, p.wait, now, [&](const COwedAnswers::Asked& a) {
                        EXPECT_TRUE(a.SameQuestion(owed.WaitQuestion(kind)));
                        return !step.againFails && (++sent, true);
                    });
                    EXPECT_EQ(left, !step.againFails);
                    // Once a wait, however many answers come.
                    if (left) {
                        EXPECT_FALSE(owed.AskAgain(kind, p.wait, now,
                                                   [](const COwedAnswers::Asked&) { return true; }));
                    }
                }
                break;
            }
            case Op::Clear:
                owed.Clear();
                break;
            }
        }
        EXPECT_EQ(owed.OnTheWire(kind), row.onTheWireAtEnd);
        if (row.requestsAtMost != 0) {
            EXPECT_LE(sent, row.requestsAtMost);
        }
    }
}

} // namespace

TEST(OwedAnswers, ALostAnswerCostsItsOwnRequestAndAnAnswerOfAnotherRangeNeverSizesTheWait)
{
    using enum Placed;
    const COwedAnswers::Carried kGrown = Size(3931200 + 512);
    RunRows(
        COwedAnswers::Size,
        {
            {"answers at once", {Owe(0, kHour), Answer(1, Own, kHourSize)}},
            {"answers twice: the second, while nothing waits, changes nothing",
             {Owe(0, kHour), Answer(1, Own, kHourSize), Answer(1, Unasked, kHourSize)}},
            {"a range still recording, asked twice: each size taken as it comes",
             {Owe(0, kHour), Answer(1, Own, kHourSize), Owe(10, kHour), Answer(11, Own, kGrown)}},
            // Lost once, then every request answered at once.
            {"loses one, the same range asked again: its answer is the range's, at once",
             {Owe(0, kHour), GiveUp(30), Owe(35, kHour), Answer(35, Own, kHourSize)},
             1,
             2},
            {"loses one, the same again, then other ranges: two requests a press, each shown, until a "
             "lifetime after the loss; one from then on",
             {Owe(0, kHour), GiveUp(30), Owe(35, kHour), Answer(35, Own, kHourSize), Owe(40, kDay),
              AskedAgain(40, Unplaced, kDaySize), Answer(40, Own, kDaySize), Owe(45, kNight),
              AskedAgain(45, Unplaced, kNightSize), Answer(45, Own, kNightSize), Owe(50, kHour),
              AskedAgain(50, Unplaced, kHourSize), Answer(50, Own, kHourSize), Owe(90, kDay),
              Answer(90, Own, kDaySize), Owe(95, kNight), Answer(95, Own, kNightSize)},
             0,
             10},
            {"loses one, then another range (nothing tells the loss from a copy): unclear once, and the "
             "doubt is over: every next press one request, shown",
             {Owe(0, kHour), GiveUp(30), Owe(35, kDay), AskedAgain(35, Unplaced, kDaySize),
              Answer(35, Unclear, kDaySize), Owe(40, kNight), Answer(40, Own, kNightSize), Owe(45, kDay),
              Answer(45, Own, kDaySize)},
             0,
             5},
            // Lost once, then every request answered in 15-29 s.
            {"loses one, then answers in 20 s: each shown as it comes, at most two requests a press",
             {Owe(0, kHour), GiveUp(30), Owe(35, kHour), Answer(55, Own, kHourSize), Owe(60, kDay),
              AskedAgain(80, Unplaced, kDaySize), Answer(100, Own, kDaySize), Owe(101, kNight),
              AskedAgain(121, Unplaced, kNightSize), Answer(141, Own, kNightSize)},
             1,
             6},
            // Steadily later than the bound, in order.
            {"answers 35-45 s late, the operator waits: its answer, of the question shown, is late and "
             "certain",
             {Owe(0, kHour), GiveUp(30), Answer(40, Late, kHourSize)}},
            {"answers 35-45 s late while another range is asked: the other's own within its repeat's bound",
             {Owe(0, kHour), GiveUp(30), Owe(31, kDay), AskedAgain(40, Unplaced, kHourSize),
              GiveUp(61, WaitEnd::NotDue), Answer(66, Own, kDaySize)},
             1,
             3},
            {"answers 35-45 s late, another range after each 'did not answer': two requests a press, and "
             "a wait that had only others' answers is unclear, never unanswered",
             {Owe(0, kHour), GiveUp(30), Owe(31, kDay), AskedAgain(40, Unplaced, kHourSize),
              GiveUp(70, WaitEnd::Unclear), Owe(71, kNight), AskedAgain(72, Unplaced, kDaySize),
              Answer(80, Unplaced, kDaySize), GiveUp(102, WaitEnd::Unclear), Answer(111, Late, kNightSize),
              Answer(116, Late, kNightSize)},
             2,
             6},
            // A given-up answer sent twice while the next range waits.
            {"sends a given-up size twice while the next range waits: unclear, then the range's own, late",
             {Owe(0, kHour), GiveUp(30), Owe(35, kDay), AskedAgain(40, Unplaced, kHourSize),
              Answer(40, Unclear, kHourSize), Answer(45, Late, kDaySize), Answer(46, Late, kDaySize)},
             1,
             3},
            {"sends a late given-up size twice after the next range was asked: the range's own is taken",
             {Owe(0, kHour), GiveUp(30), Answer(40, Late, kHourSize), Owe(50, kDay),
              AskedAgain(50, Unplaced, kHourSize), Answer(55, Own, kDaySize), Answer(56, Late, kDaySize)},
             0,
             3},
            {"a given-up size and the next range's are alike: unclear",
             {Owe(0, kHour), GiveUp(30), Answer(40, Late, kHourSize), Owe(50, kDay),
              AskedAgain(50, Unplaced, kHourSize), Answer(55, Unclear, kHourSize)},
             1,
             3},
            {"held past the bound with no second answer: unclear",
             {Owe(0, kHour), GiveUp(30), Answer(40, Late, kHourSize), Owe(50, kDay),
              AskedAgain(50, Unplaced, kHourSize), GiveUp(79, WaitEnd::NotDue), GiveUp(80, WaitEnd::Unclear)},
             2},
            {"after a loss, the range's size grew: never a disagreement, each size taken as it comes",
             {Owe(0, kHour), GiveUp(30), Owe(35, kHour), Answer(35, Own, kHourSize), Owe(40, kHour),
              Answer(40, Own, kGrown), Owe(45, kHour), Answer(45, Own, kGrown)},
             1},
            {"withdraws a Calculate (Cancel), the next window asks the same range: its own at once",
             {Owe(0, kHour), Just(Op::Abandon, 5), Owe(10, kHour), Answer(10, Own, kHourSize)},
             1},
            {"its repeat cannot go: the next answer is the wait's own",
             {Owe(0, kHour), GiveUp(30), Owe(35, kDay),
              [] {
                  Step s = AskedAgain(35, Unplaced, kHourSize);
                  s.againFails = true;
                  return s;
              }(),
              Answer(36, Own, kDaySize)}},
            {"is disconnected and connected again between",
             {Owe(0, kHour), GiveUp(30), Just(Op::Clear, 31), Answer(32, Unasked, kHourSize), Owe(33, kDay),
              Answer(33, Own, kDaySize)}},
            {"never answers: given up at the bound, never before",
             {Owe(0, kHour), GiveUp(29, WaitEnd::NotDue), GiveUp(30), GiveUp(31, WaitEnd::NotAwaited)},
             1},
            // Where an answer carries what was asked, it is placed by that.
            {"a day given up comes late while another day waits: late, nothing asked again",
             {Owe(0, Day(13)), GiveUp(30), Owe(62, Day(12)), Answer(70, Late, {}, DayList(13)),
              Answer(82, Own, {}, DayList(12))}},
            {"a day given up never answers, the other day's comes at once: its own",
             {Owe(0, Day(2)), GiveUp(30), Owe(35, Day(5)), Answer(35, Own, {}, DayList(5))}},
            {"a list whose times fit no request: no one's, the wait goes on",
             {Owe(0, Day(5)), Answer(1, Unasked, {}, DayList(9)), Answer(2, Own, {}, DayList(5))}},
            {"an empty list tells nothing by its times: asked again, the next is its own",
             {Owe(0, Day(2)), GiveUp(30), Owe(35, Day(5)), AskedAgain(36, Unplaced), Answer(36, Own)},
             1},
            {"the same day asked again: its list at once",
             {Owe(0, Day(2)), GiveUp(30), Owe(35, Day(2)), Answer(36, Own, {}, DayList(2))},
             1},
        });
}

// A firmware step is never sent again by the session: an answer that may be
// a row's given up ends the wait unplaced, which the window tells; the same
// image asked again is the same question, and its answer is taken at once.
TEST(OwedAnswers, AStepNeverAskedAgainIsPlacedByItsQuestion)
{
    const COwedAnswers::Asked appRow = Component(3);
    const COwedAnswers::Asked fpgaRow = Component(6);
    RunRows(COwedAnswers::FwReply,
            {
                {"answers at once", {Owe(0, appRow), Answer(1, Placed::Own)}},
                {"loses a row's answer, answers the next row's at once: cannot be placed",
                 {Owe(0, appRow), GiveUp(30), Owe(35, fpgaRow), Answer(35, Placed::Unplaced)},
                 1},
                {"loses a row's answer, answers the same image asked again at once",
                 {Owe(0, appRow), GiveUp(30), Owe(35, appRow), Answer(35, Placed::Own)},
                 1},
                {"answers a row given up after the next row was asked, then the next row's",
                 {Owe(0, appRow), GiveUp(30), Owe(35, fpgaRow), Answer(40, Placed::Unplaced),
                  Answer(41, Placed::Late)}},
            });

    // Whose a late answer is, where one question alone can have produced it.
    COwedAnswers owed;
    COwedAnswers::Asked tagged = appRow;
    tagged.tag = 7;
    const Clock::time_point now = Clock::now();
    owed.Owe(COwedAnswers::FwReply, tagged, now);
    owed.GiveUp(COwedAnswers::FwReply, now + kBound);
    COwedAnswers::Placement p = owed.Place(COwedAnswers::FwReply, now);
    EXPECT_EQ(p.placed, Placed::Late);
    EXPECT_TRUE(p.certain);
    EXPECT_EQ(p.asked.tag, 7u);
    owed.Owe(COwedAnswers::FwReply, tagged, now);
    owed.Abandon(COwedAnswers::FwReply);
    owed.Owe(COwedAnswers::FwReply, fpgaRow, now);
    owed.Abandon(COwedAnswers::FwReply);
    p = owed.Place(COwedAnswers::FwReply, now);
    EXPECT_EQ(p.placed, Placed::Late);
    EXPECT_FALSE(p.certain) << "the app row's or the FPGA row's";
    EXPECT_FALSE(owed.AskAgain(COwedAnswers::FwReply, 1, now, [](const COwedAnswers::Asked&) {
        return true;
    })) << "a step is never asked again";
}

// The session gives up every kind it may ask again at its bound, counted
// from the question or its repeat, and wakes for what falls due first; the
// firmware window's kinds it leaves to that window.
TEST(OwedAnswers, TheSessionsKindsFallDueAtTheirBoundCountedFromTheRepeat)
{
    COwedAnswers owed;
    for (const COwedAnswers::Kind k : {COwedAnswers::Play, COwedAnswers::SetupImage, COwedAnswers::PlayMonth,
                                       COwedAnswers::Size, COwedAnswers::FwReply})
        owed.SetBound(k, kBound);
    const Clock::time_point zero = Clock::now();
    const auto at = [&](int s) { return zero + std::chrono::seconds(s); };
    const auto kinds = [](const std::vector<COwedAnswers::Overdue>& over) {
        std::vector<COwedAnswers::Kind> out;
        for (const COwedAnswers::Overdue& o : over)
            out.push_back(o.kind);
        return out;
    };
    owed.Owe(COwedAnswers::Play, COwedAnswers::AskedBy(PLAY_ON_REQ, nullptr, 0), at(0));
    owed.Owe(COwedAnswers::SetupImage, COwedAnswers::AskedBy(DB_INFO_REQ, nullptr, 0), at(10));
    owed.Owe(COwedAnswers::PlayMonth, COwedAnswers::AskedBy(PLAY_INFO_MONTH_REQ, nullptr, 0), at(5));
    owed.Owe(COwedAnswers::FwReply, Component(3), at(0));
    owed.Owe(COwedAnswers::Size, kHour, at(0));
    owed.Owe(COwedAnswers::Size, kDay, at(1)); // another range: the hour's wait ends
    // An answer that cannot be placed asks the range again at 20: counted from there.
    const COwedAnswers::Placement p = owed.Place(COwedAnswers::Size, at(1), {}, kHourSize);
    ASSERT_TRUE(p.askAgain);
    ASSERT_TRUE(
        owed.AskAgain(COwedAnswers::Size, p.wait, at(20), [](const COwedAnswers::Asked&) { return true; }));
    EXPECT_EQ(owed.NextDue(), at(30));
    EXPECT_EQ(kinds(owed.GiveUpOverdue(at(30))), std::vector<COwedAnswers::Kind>{COwedAnswers::Play});
    EXPECT_EQ(owed.NextDue(), at(35));
    EXPECT_EQ(kinds(owed.GiveUpOverdue(at(35))), std::vector<COwedAnswers::Kind>{COwedAnswers::PlayMonth});
    EXPECT_EQ(kinds(owed.GiveUpOverdue(at(40))), std::vector<COwedAnswers::Kind>{COwedAnswers::SetupImage});
    EXPECT_EQ(owed.NextDue(), at(50));
    const std::vector<COwedAnswers::Overdue> size = owed.GiveUpOverdue(at(50));
    ASSERT_EQ(kinds(size), std::vector<COwedAnswers::Kind>{COwedAnswers::Size});
    EXPECT_TRUE(size[0].unclear) << "it held an answer that may have been its own";
    EXPECT_EQ(owed.NextDue(), Clock::time_point::max());
    EXPECT_TRUE(owed.Awaited(COwedAnswers::FwReply)) << "the firmware window's own";
    EXPECT_TRUE(owed.Outstanding(COwedAnswers::Play)) << "given up, still a possible answerer";
}

// What a request asks, as its message and body say.
TEST(OwedAnswers, WhatARequestAsks)
{
    const COwedAnswers::Span day = Day(2).span;
    ASSERT_TRUE(day.known);
    EXPECT_EQ(day.from, static_cast<std::uint32_t>(UsertimeAsUtc(Usertime{2008, 2, 1, 0, 0, 0})));
    EXPECT_EQ(day.to - day.from, 86400u);
    std::uint8_t range[24] = {};
    WriteBE32(range + 16, 1000);
    WriteBE32(range + 20, 2000);
    const COwedAnswers::Span events = COwedAnswers::AskedBy(EVENT_TIME_REQ, range, sizeof range).span;
    EXPECT_TRUE(events.known);
    EXPECT_EQ(events.from, 1000u);
    EXPECT_EQ(events.to, 2001u);
    WriteBE32(range + 20, 0); // no end: from the start on
    EXPECT_EQ(COwedAnswers::AskedBy(EVENT_TIME_REQ, range, sizeof range).span.to, 0xFFFFFFFFu);
    EXPECT_FALSE(COwedAnswers::AskedBy(PLAY_INFO_MONTH_REQ, nullptr, 0).span.known);
    EXPECT_FALSE(COwedAnswers::AskedBy(PLAY_INFO_DAY_REQ, range, 3).span.known);
    // The question is the message and its body.
    EXPECT_TRUE(kHour.SameQuestion(Range(1204416000)));
    EXPECT_FALSE(kHour.SameQuestion(kDay));
    EXPECT_FALSE(COwedAnswers::AskedBy(PLAY_INFO_MONTH_REQ, nullptr, 0)
                     .SameQuestion(COwedAnswers::AskedBy(TRANS_INFO_MONTH_REQ, nullptr, 0)));
    // What an answer says: the message and its bytes.
    EXPECT_EQ(kHourSize.value, Size(3931200).value);
    EXPECT_NE(kHourSize.value, kDaySize.value);
    std::uint8_t reason[4] = {0, 0, 0, 1};
    EXPECT_NE(COwedAnswers::Carried::Of(TRANS_ON_NACK, reason, 4).value,
              COwedAnswers::Carried::Of(TRANS_ON_ACK, reason, 4).value);
    EXPECT_FALSE(COwedAnswers::Carried().known);
}

// The steps of a firmware upgrade are one conversation, answered in the order
// asked: a step given up is known unanswered by the answer of a later step,
// whatever its kind, and the end of an image's writing is owed before what
// was asked after its receipt.
TEST(OwedAnswers, TheStepsOfAFirmwareUpgradeAreOneLineInTheOrderAsked)
{
    const COwedAnswers::Asked appRow = Component(3);
    const COwedAnswers::Asked fpgaRow = Component(6);
    const Clock::time_point now = Clock::now();
    COwedAnswers owed;
    // The app's receipt never comes; the FPGA's request is answered at once.
    owed.Owe(COwedAnswers::FwReply, appRow, now);
    EXPECT_EQ(owed.Place(COwedAnswers::FwReply, now).placed, Placed::Own);
    owed.Owe(COwedAnswers::FwReceipt, appRow, now);
    EXPECT_EQ(owed.GiveUp(COwedAnswers::FwReceipt, now + kBound), WaitEnd::GivenUp);
    owed.Owe(COwedAnswers::FwReply, fpgaRow, now + kBound);
    EXPECT_EQ(owed.Place(COwedAnswers::FwReply, now).placed, Placed::Own);
    EXPECT_FALSE(owed.Outstanding(COwedAnswers::FwReceipt)) << "known unanswered";

    // A request asked again leaves one that may still be answered: the
    // receipt that follows shows it answered.
    owed.Owe(COwedAnswers::FwReply, fpgaRow, now);
    owed.Abandon(COwedAnswers::FwReply);
    owed.Owe(COwedAnswers::FwReply, fpgaRow, now);
    EXPECT_EQ(owed.Place(COwedAnswers::FwReply, now).placed, Placed::Own);
    EXPECT_TRUE(owed.Outstanding(COwedAnswers::FwReply));
    owed.Owe(COwedAnswers::FwReceipt, fpgaRow, now);
    const COwedAnswers::Placement receipt = owed.Place(COwedAnswers::FwReceipt, now);
    EXPECT_EQ(receipt.placed, Placed::Own);
    EXPECT_FALSE(owed.Outstanding(COwedAnswers::FwReply));

    // The writing's end, owed after the receipt, comes before a request
    // asked after it; a late one is no one's wait.
    owed.Owe(COwedAnswers::FwReply, appRow, now);
    owed.OweAfterAnswer(COwedAnswers::FwWriteEnd, receipt.asked, false, now);
    EXPECT_TRUE(owed.Awaited(COwedAnswers::FwReply));
    EXPECT_FALSE(owed.Awaited(COwedAnswers::FwWriteEnd));
    const COwedAnswers::Placement end = owed.Place(COwedAnswers::FwWriteEnd, now);
    EXPECT_EQ(end.placed, Placed::Late);
    EXPECT_TRUE(end.certain);
    EXPECT_TRUE(end.asked.SameQuestion(fpgaRow));
    EXPECT_EQ(owed.Place(COwedAnswers::FwReply, now).placed, Placed::Own)
        << "the request after it is still owed";

    // A request that never left is owed nothing, and nothing waits for it.
    EXPECT_FALSE(owed.Ask(COwedAnswers::FwReply, appRow, now, [] { return false; }));
    EXPECT_FALSE(owed.Awaited(COwedAnswers::FwReply));
    EXPECT_FALSE(owed.Outstanding(COwedAnswers::FwReply));
}

// A repeat the receive thread sends and a request the operator presses at
// the same moment: whichever is put on the line first is written first, so
// that the answers that follow are placed on the requests that asked them.
// The repeat's write is held open here (a loaded machine stretches it) while
// the operator's Calculate goes out from another thread.
TEST(OwedAnswers, TheLinesOrderIsTheWiresOrderWhenARepeatAndAPressRace)
{
    for (const bool repeatFirst : {true, false}) {
        SCOPED_TRACE(repeatFirst ? "the repeat first" : "the press first");
        COwedAnswers owed;
        owed.SetBound(COwedAnswers::Size, kBound);
        const Clock::time_point now = Clock::now();
        std::mutex lock;
        std::condition_variable changed;
        std::vector<std::string> wire; // what reached the socket, in order
        bool writing = false, letGo = false;
        // The operator's first range given up; the next range waits.
        owed.Owe(COwedAnswers::Size, kHour, now);
        owed.Abandon(COwedAnswers::Size);
        owed.Owe(COwedAnswers::Size, kDay, now);
        const COwedAnswers::Placement p = owed.Place(COwedAnswers::Size, now, {}, kHourSize);
        ASSERT_TRUE(p.askAgain);
        // The first writer blocks in its write until let go.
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
        std::thread first([&] {
            if (repeatFirst)
                owed.AskAgain(COwedAnswers::Size, p.wait, now,
                              [&](const COwedAnswers::Asked&) { return slowWrite("repeat"); });
            else
                owed.Ask(COwedAnswers::Size, kNight, now, [&] { return slowWrite("press"); });
        });
        {
            std::unique_lock<std::mutex> l(lock);
            changed.wait(l, [&] { return writing; });
        }
        std::atomic<bool> secondDone{false};
        std::thread second([&] {
            if (repeatFirst)
                owed.Ask(COwedAnswers::Size, kNight, now, [&] { return write("press"); });
            else
                owed.AskAgain(COwedAnswers::Size, p.wait, now,
                              [&](const COwedAnswers::Asked&) { return write("repeat"); });
            secondDone = true;
        });
        // The second cannot pass the first while it writes.
        std::this_thread::yield();
        {
            std::lock_guard<std::mutex> l(lock);
            EXPECT_TRUE(wire.empty());
            letGo = true;
        }
        changed.notify_all();
        first.join();
        second.join();
        if (repeatFirst) {
            ASSERT_EQ(wire, (std::vector<std::string>{"repeat", "press"}));
            // The line in the wire's order: the day's (or its repeat's)
            // answers come before the night's, so neither sizes the night.
            EXPECT_NE(owed.Place(COwedAnswers::Size, now, {}, kDaySize).placed, Placed::Own);
            EXPECT_NE(owed.Place(COwedAnswers::Size, now, {}, kDaySize).placed, Placed::Own);
            // The night's own answer is the night's wait's, or (the hour's
            // answer may have been the day's) asks it again: never late.
            const COwedAnswers::Placement night = owed.Place(COwedAnswers::Size, now, {}, kNightSize);
            EXPECT_TRUE(night.placed == Placed::Own || night.askAgain);
        } else {
            // The press ended the day's wait: no repeat is owed for it.
            ASSERT_EQ(wire, (std::vector<std::string>{"press"}));
            EXPECT_EQ(owed.OnTheWire(COwedAnswers::Size), 2u);
        }
    }
}

// Rows drawn at random (the seed is printed; K5_OWED_SEED repeats one): a
// recorder that answers in the order asked, loses answers, answers late,
// sends a given-up request's answer twice, against an operator who asks one
// of four ranges, gives up at the bound and presses again or waits. Whatever
// the row, an answer taken as the wait's, or as late and certain, is one that
// the recorder sent for that range; the session asks at most once again a
// press; a wait is never given up before the bound of its repeat.
TEST(OwedAnswers, RowsDrawnAtRandomNeverTakeAnotherRangesSize)
{
    std::uint64_t seed = std::random_device{}();
    if (const char* fixed = std::getenv("K5_OWED_SEED"))
        seed = std::strtoull(fixed, nullptr, 10);
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937_64 random(seed);
    const COwedAnswers::Asked ranges[] = {kHour, kDay, kNight, Range(1204675200)};
    const auto sizeOf = [](std::size_t range) {
        return Size(static_cast<std::uint32_t>(1000 * (range + 1)));
    };
    const auto draw = [&](int below) {
        return static_cast<int>(random() % static_cast<std::uint64_t>(below));
    };

    for (int row = 0; row < 400; ++row) {
        SCOPED_TRACE("row " + std::to_string(row));
        COwedAnswers owed;
        owed.SetBound(COwedAnswers::Size, kBound);
        const Clock::time_point zero = Clock::now();
        // The recorder's way in this row: how often it loses, how late it
        // is. One that answers within the bound may lose answers and send
        // given-up ones twice; one later than the bound, within the
        // lifetime, answers each request once.
        const bool lateRow = draw(4) == 0;
        const int losePercent = lateRow || draw(4) == 0 ? 0 : draw(30);
        const int copyPercent = lateRow || draw(4) == 0 ? 0 : draw(30);
        const int minDelay = lateRow ? 30 + draw(20) : draw(10), spread = 1 + draw(20);
        // What went out, by the press it was asked for, and what comes back.
        struct Coming
        {
            int at;
            std::size_t range;
            std::size_t press;
            bool copy;
        };
        std::vector<Coming> coming;
        std::vector<bool> givenUp;  // by press: its wait ended unanswered
        std::vector<int> boundFrom; // by press: when it, or its repeat, went out
        std::string log;            // the row so far, told with a failure
        const auto note = [&log](int now, const std::string& what) {
            log += "\n  " + std::to_string(now) + " s: " + what;
        };
        std::size_t sent = 0;
        int lastDue = 0;
        std::optional<std::size_t> shown; // the range the page shows
        int pressAt = 0;
        const auto send = [&](std::size_t range, int now) {
            ++sent;
            if (draw(100) < losePercent) {
                note(now, "range " + std::to_string(range) + " asked, lost");
                return;
            }
            // In the order asked: never before the one before it.
            lastDue = std::max(lastDue, now + minDelay + draw(spread));
            coming.push_back({lastDue, range, givenUp.size() - 1, false});
            note(now, "range " + std::to_string(range) + " asked, answered at " + std::to_string(lastDue));
        };
        // A recorder that loses nothing, sends nothing twice and answers
        // within the bound: every press is answered as its own.
        const bool prompt = losePercent == 0 && copyPercent == 0 && minDelay + spread < 30;
        const auto endUnanswered = [&] {
            EXPECT_FALSE(prompt) << "a prompt recorder's answer not taken" << log;
            if (!givenUp.empty())
                givenUp.back() = true;
        };
        for (int now = 0; now < 600; ++now) {
            const Clock::time_point at = zero + std::chrono::seconds(now);
            // The operator presses Calculate when nothing waits, now and then.
            if (!owed.Awaited(COwedAnswers::Size) && now >= pressAt && draw(3) == 0) {
                // Against a recorder that answers past the bound the
                // operator asks the same range again, or waits: an answer
                // held past its bound may, once a doubt has ended, be taken
                // for a new range's (the rule that ends every doubt).
                std::size_t range = static_cast<std::size_t>(draw(4));
                if (lateRow && shown)
                    range = *shown;
                givenUp.push_back(false);
                boundFrom.push_back(now);
                shown = range;
                note(now, "the operator asks range " + std::to_string(range));
                ASSERT_TRUE(owed.Ask(COwedAnswers::Size, ranges[range], at, [&] {
                    send(range, now);
                    return true;
                }));
                pressAt = now + 1;
            }
            // Answers due now, in the order they come.
            while (!coming.empty() && coming.front().at <= now) {
                const Coming c = coming.front();
                coming.erase(coming.begin());
                const bool waited = owed.Awaited(COwedAnswers::Size);
                // Its request's wait had ended unanswered when it came.
                const bool late = givenUp[c.press];
                const COwedAnswers::Placement p = owed.Place(COwedAnswers::Size, at, {}, sizeOf(c.range));
                note(now, "size of range " + std::to_string(c.range) + (c.copy ? " (a copy)" : "") +
                              ": placed " + std::to_string(static_cast<int>(p.placed)) +
                              (p.certain ? " certain" : ""));
                if (p.placed == Placed::Own) {
                    ASSERT_TRUE(waited);
                    EXPECT_TRUE(p.asked.SameQuestion(ranges[c.range]))
                        << "a size taken for another range" << log;
                    EXPECT_TRUE(shown && ranges[*shown].SameQuestion(p.asked));
                }
                if (p.placed == Placed::Late && p.certain) {
                    EXPECT_TRUE(p.asked.SameQuestion(ranges[c.range]))
                        << "a late size told for another range" << log;
                }
                if (p.placed == Placed::Unclear)
                    endUnanswered();
                // A given-up request's answer, sometimes twice.
                if (!c.copy && late && draw(100) < copyPercent)
                    coming.insert(coming.begin(), {now, c.range, c.press, true});
                if (p.askAgain) {
                    owed.AskAgain(COwedAnswers::Size, p.wait, at, [&](const COwedAnswers::Asked& a) {
                        for (std::size_t r = 0; r < 4; ++r) {
                            if (ranges[r].SameQuestion(a))
                                send(r, now);
                        }
                        boundFrom.back() = now;
                        return true;
                    });
                }
            }
            // The bound: given up, never before the repeat's own.
            const WaitEnd end = owed.GiveUp(COwedAnswers::Size, at);
            if (end == WaitEnd::GivenUp || end == WaitEnd::Unclear) {
                note(now, end == WaitEnd::Unclear ? "given up, unclear" : "given up");
                EXPECT_GE(now, boundFrom.back() + 30) << "told unanswered before its repeat's bound";
                endUnanswered();
            }
            ASSERT_LE(sent, 2 * givenUp.size()) << "more than one repeat a press";
        }
    }
}

namespace {

// One kind as the operator asks it: the i-th question, and the answer the
// recorder gives it (what it says, what it covers).
struct Questions
{
    COwedAnswers::Kind kind;
    std::function<COwedAnswers::Asked(int)> ask;
    std::function<COwedAnswers::Carried(int)> says;
    std::function<COwedAnswers::Span(int)> covers;
    bool oneQuestion = false; // every asking asks the same (a log, the status)
};

Questions SizesOf()
{
    return {
        COwedAnswers::Size, [](int i) { return Range(1204416000u + 3600u * static_cast<std::uint32_t>(i)); },
        [](int i) { return Size(1000u + static_cast<std::uint32_t>(i)); }, [](int) { return OwedSpan(); }};
}
Questions PlaysOf()
{
    return {COwedAnswers::Play,
            [](int i) {
                std::uint8_t body[24] = {0, 0, 0, 1, 0x3F};
                WriteBE32(body + 16, 1204416000u + 60u * static_cast<std::uint32_t>(i));
                return COwedAnswers::AskedBy(PLAY_ON_REQ, body, sizeof body);
            },
            [](int) { return OwedCarried(); }, [](int) { return OwedSpan(); }};
}
Questions DaysOf()
{
    return {COwedAnswers::PlayDay, [](int i) { return Day(1 + i % 28); }, [](int) { return OwedCarried(); },
            [](int i) { return DayList(1 + i % 28); }};
}
Questions LogsOf()
{
    // A log that grows between two askings.
    Questions q{COwedAnswers::Log, [](int) { return COwedAnswers::AskedBy(LOG_INFO_REQ, nullptr, 0); },
                [](int i) {
                    std::uint8_t b[4];
                    WriteBE32(b, static_cast<std::uint32_t>(i));
                    return COwedAnswers::Carried::Of(LOG_INFO_ACK, b, sizeof b);
                },
                [](int) { return OwedSpan(); }};
    q.oneQuestion = true;
    return q;
}

// What the recorder does with the n-th request it receives.
struct Recorder
{
    std::function<bool(int n, int at)> loses = [](int, int) { return false; };
    std::function<bool(int n, int at)> twice = [](int, int) { return false; };
    std::function<int(int n, int at)> delay = [](int, int) { return 0; };
};

struct PressEnd
{
    int at = 0;           // when pressed
    int requests = 0;     // what went out for it
    bool shown = false;   // its own answer shown
    bool unclear = false; // "Answer unclear: ask again."
    bool noAnswer = false;
    bool answeredInBound = false; // an answer of its own came within its bound
};

// An operator who asks a new question every `gap` seconds once the page no
// longer waits, against `recorder`, for `presses` presses; every answer
// placed as a wait's own is checked to be an answer of that question.
std::vector<PressEnd> Session(const Questions& q, const Recorder& recorder, int presses, int gap,
                              std::string& log, COwedAnswers::Kept* most = nullptr)
{
    COwedAnswers owed;
    owed.SetBound(q.kind, kBound);
    const Clock::time_point zero = Clock::now();
    struct Coming
    {
        int at;
        int question;
        int press;
        int sentAt;
        // A copy, or an answer that came past its bound (held back by the
        // recorder, or behind one held in the recorder's order) or only
        // after a later question was asked: what, once a doubt has ended,
        // may be taken for the next question's.
        bool held;
    };
    std::vector<Coming> coming;
    std::vector<PressEnd> ends;
    int n = 0, lastDue = 0, nextPress = 0, question = 0;
    const auto note = [&log](int now, const std::string& what) {
        log += "\n  " + std::to_string(now) + " s: " + what;
    };
    const auto send = [&](int asked, int now) {
        ++ends.back().requests;
        const int i = n++;
        if (recorder.loses(i, now)) {
            note(now, "question " + std::to_string(asked) + " asked, its answer lost");
            return;
        }
        const int delay = recorder.delay(i, now);
        lastDue = std::max(lastDue, now + delay);
        coming.push_back({lastDue, asked, static_cast<int>(ends.size()) - 1, now, lastDue > now + 30});
        if (recorder.twice(i, now))
            coming.push_back({lastDue, asked, static_cast<int>(ends.size()) - 1, now, true});
        note(now, "question " + std::to_string(asked) + " asked, answered at " + std::to_string(lastDue));
    };
    for (int now = 0; static_cast<int>(ends.size()) < presses || owed.Awaited(q.kind) || !coming.empty();
         ++now) {
        if (now > presses * (gap + 200))
            break;
        const Clock::time_point at = zero + std::chrono::seconds(now);
        if (!owed.Awaited(q.kind) && now >= nextPress && static_cast<int>(ends.size()) < presses) {
            const int asked = question++;
            ends.push_back(PressEnd{now});
            note(now, "the operator asks question " + std::to_string(asked));
            EXPECT_NE(owed.Ask(q.kind, q.ask(asked), at,
                               [&] {
                                   send(asked, now);
                                   return true;
                               }),
                      0u);
            nextPress = now + gap;
        }
        while (!coming.empty() && coming.front().at <= now) {
            const Coming c = coming.front();
            coming.erase(coming.begin());
            const bool waited = owed.Awaited(q.kind);
            const COwedAnswers::Placement p =
                owed.Place(q.kind, at, q.covers(c.question), q.says(c.question));
            note(now, "answer of question " + std::to_string(c.question) + ": placed " +
                          std::to_string(static_cast<int>(p.placed)));
            PressEnd& own = ends[static_cast<std::size_t>(c.press)];
            const bool held = c.held || c.press + 1 < static_cast<int>(ends.size());
            if (now <= c.sentAt + 30)
                own.answeredInBound = true;
            if (p.placed == Placed::Own) {
                // Only what the lifetime rule gives up: an answer held back,
                // or a copy, that comes once the doubt it made has ended.
                EXPECT_TRUE(q.oneQuestion || p.asked.SameQuestion(q.ask(c.question)) || held)
                    << "an answer of another question taken" << log;
                if (waited)
                    ends.back().shown = true;
            }
            if (p.placed == Placed::Unclear)
                ends.back().unclear = true;
            if (p.askAgain)
                owed.AskAgain(q.kind, p.wait, at, [&](const COwedAnswers::Asked&) {
                    send(question - 1, now);
                    return true;
                });
        }
        const WaitEnd end = owed.GiveUp(q.kind, at);
        if (end == WaitEnd::GivenUp || end == WaitEnd::Unclear) {
            note(now, end == WaitEnd::Unclear ? "given up, unclear" : "given up");
            (end == WaitEnd::Unclear ? ends.back().unclear : ends.back().noAnswer) = true;
        }
        if (most) {
            const COwedAnswers::Kept k = owed.KeptFor(q.kind);
            most->requests = std::max(most->requests, k.requests);
            most->ways = std::max(most->ways, k.ways);
            most->copies = std::max(most->copies, k.copies);
        }
    }
    return ends;
}

// What must hold after faults at `faults` (seconds): at most one press told
// unclear a fault, never "did not answer" of a press whose answer came in its
// bound, at most two requests a press, and one request a press shown from a
// lifetime after the last fault.
void ExpectHealed(const std::vector<PressEnd>& ends, std::size_t faults, int lastFault,
                  const std::string& log)
{
    std::size_t unclear = 0;
    for (const PressEnd& e : ends) {
        unclear += e.unclear ? 1 : 0;
        EXPECT_FALSE(e.noAnswer && e.answeredInBound) << "told unanswered at " << e.at << log;
        EXPECT_LE(e.requests, 2) << "at " << e.at << log;
        if (e.at >= lastFault + 3 * 30) {
            EXPECT_EQ(e.requests, 1) << "not healed at " << e.at << log;
            EXPECT_TRUE(e.shown) << "not shown at " << e.at << log;
        }
    }
    EXPECT_LE(unclear, faults) << log;
}

} // namespace

// After a fault the operator asks a new question each time, never the lost
// one again: the session is whole again within a lifetime of the fault,
// whatever the kind (one told by what its answer says, one by nothing, one
// by its times, one asking the same each time while what it answers grows).
TEST(OwedAnswers, AfterAnyFaultTheSessionHealsWithinALifetime)
{
    struct Row
    {
        const char* recorder;
        Recorder does;
        std::size_t faults;
        int lastFault;
    };
    const auto losesAt = [](std::set<int> lost) {
        Recorder r;
        r.loses = [lost](int n, int) { return lost.count(n) != 0; };
        return r;
    };
    const std::vector<Row> rows = {
        {"loses one answer, then answers every request at once", losesAt({0}), 1, 0},
        {"loses two answers some minutes apart", losesAt({0, 30}), 2, 0},
        {"loses three answers some minutes apart", losesAt({0, 30, 70}), 3, 0},
        {"loses two answers in a row", losesAt({0, 1}), 2, 0},
        {"loses three answers in a row", losesAt({0, 1, 2}), 3, 0},
        {"answers one, then loses two in a row", losesAt({1, 2}), 2, 0},
    };
    for (const Questions& q : {SizesOf(), PlaysOf(), DaysOf(), LogsOf()}) {
        SCOPED_TRACE("kind " + std::to_string(static_cast<int>(q.kind)));
        for (const Row& row : rows) {
            SCOPED_TRACE(row.recorder);
            std::string log;
            // The fault's time: when its request went out.
            int lastFault = 0;
            Recorder does = row.does;
            does.loses = [&lastFault, inner = row.does.loses](int n, int at) {
                const bool lost = inner(n, at);
                if (lost)
                    lastFault = at;
                return lost;
            };
            const std::vector<PressEnd> ends = Session(q, does, 60, 5, log);
            ExpectHealed(ends, row.faults, lastFault, log);
        }
    }
}

// A Calculate withdrawn by Cancel (the recorder never answers it), then
// another range: its size shown, at most one press unclear.
TEST(OwedAnswers, AWithdrawnCalculateThenAnotherRange)
{
    COwedAnswers owed;
    owed.SetBound(COwedAnswers::Size, kBound);
    const Clock::time_point zero = Clock::now();
    const Questions q = SizesOf();
    int unclear = 0;
    for (int press = 0; press < 10; ++press) {
        SCOPED_TRACE("press " + std::to_string(press));
        const Clock::time_point at = zero + std::chrono::seconds(10 * press);
        // Every other press is cancelled before its answer.
        owed.Owe(COwedAnswers::Size, q.ask(press), at);
        if (press % 2 == 0) {
            owed.Abandon(COwedAnswers::Size);
            continue;
        }
        COwedAnswers::Placement p = owed.Place(COwedAnswers::Size, at, {}, q.says(press));
        if (p.askAgain) {
            ASSERT_TRUE(owed.AskAgain(COwedAnswers::Size, p.wait, at,
                                      [](const COwedAnswers::Asked&) { return true; }));
            p = owed.Place(COwedAnswers::Size, at, {}, q.says(press));
        }
        if (p.placed == Placed::Unclear) {
            ++unclear;
            continue;
        }
        EXPECT_EQ(p.placed, Placed::Own);
        EXPECT_TRUE(p.asked.SameQuestion(q.ask(press)));
    }
    EXPECT_LE(unclear, 5) << "one a withdrawal at most";
}

// A seeded random session (K5_OWED_SEED repeats one): 1 in 10 answers lost or
// sent twice, some held 1-45 s, over 200 presses of new questions, then a
// recorder that answers every request at once: no press costs more than two
// requests or is told unanswered with its answer come, at most one press a
// fault is told unclear, every press a lifetime after the last fault costs
// one request and is shown, and no answer of another question is taken but
// one that came past its bound or was sent twice.
TEST(OwedAnswers, ARandomSessionOfTwoHundredPressesHeals)
{
    std::uint64_t seed = std::random_device{}();
    if (const char* fixed = std::getenv("K5_OWED_SEED"))
        seed = std::strtoull(fixed, nullptr, 10);
    SCOPED_TRACE("seed " + std::to_string(seed) + " (K5_OWED_SEED)");
    for (const Questions& q : {SizesOf(), PlaysOf(), DaysOf(), LogsOf()}) {
        SCOPED_TRACE("kind " + std::to_string(static_cast<int>(q.kind)));
        std::mt19937_64 random(seed);
        int lastFault = 0;
        std::size_t faults = 0;
        constexpr int kFaultyUntil = 200 * 6;
        Recorder r;
        r.loses = [&](int, int at) {
            if (at >= kFaultyUntil || random() % 20 != 0)
                return false;
            lastFault = std::max(lastFault, at), ++faults;
            return true;
        };
        r.twice = [&](int, int at) {
            if (at >= kFaultyUntil || random() % 20 != 0)
                return false;
            lastFault = std::max(lastFault, at), ++faults;
            return true;
        };
        r.delay = [&](int, int at) {
            if (at >= kFaultyUntil || random() % 10 != 0)
                return 0;
            // A hold lasts until the answer is let go.
            const int held = 1 + static_cast<int>(random() % 45);
            lastFault = std::max(lastFault, at + held), ++faults;
            return held;
        };
        std::string log;
        const std::vector<PressEnd> ends = Session(q, r, 400, 5, log);
        ASSERT_EQ(ends.size(), 400u);
        // Every press costs at most two requests and ends in its answer or
        // a word, never "did not answer" where its answer came in its bound;
        // at most one press a fault is told unclear, and from a lifetime
        // after the last fault every press is one request, shown.
        ExpectHealed(ends, faults, lastFault, log);
    }
}

// What the session keeps stays small however long it runs: 10,000 answers,
// 1 in 10 lost or sent twice, a new question each press.
TEST(OwedAnswers, WhatIsKeptStaysBoundedOverTenThousandAnswers)
{
    for (const Questions& q : {SizesOf(), PlaysOf()}) {
        SCOPED_TRACE("kind " + std::to_string(static_cast<int>(q.kind)));
        std::mt19937_64 random(12345);
        Recorder r;
        r.loses = [&](int, int) { return random() % 20 == 0; };
        r.twice = [&](int, int) { return random() % 20 == 0; };
        std::string log;
        COwedAnswers::Kept most;
        const std::vector<PressEnd> ends = Session(q, r, 10000, 1, log, &most);
        EXPECT_GE(ends.size(), 10000u);
        EXPECT_LE(most.requests, 8u);
        EXPECT_LE(most.ways, COwedAnswers::kWaysKept);
        EXPECT_LE(most.copies, COwedAnswers::kWaysKept * COwedAnswers::kCopiesKept);
    }
}

// A kind that asks one question each time (the log, the status, the month
// lists) whose answer changes between two askings: never refused as a
// disagreement; an answer of the earlier asking may stand until the newest
// has come, which is then shown.
TEST(OwedAnswers, AListThatGrewIsShownNewestNeverRefused)
{
    using enum Placed;
    const COwedAnswers::Asked log = COwedAnswers::AskedBy(LOG_INFO_REQ, nullptr, 0);
    const auto records = [](std::uint32_t n) {
        std::uint8_t b[4];
        WriteBE32(b, n);
        return COwedAnswers::Carried::Of(LOG_INFO_ACK, b, sizeof b);
    };
    RunRows(COwedAnswers::Log,
            {
                {"a lost answer, then each reading a record longer",
                 {Owe(0, log), GiveUp(30), Owe(31, log), Answer(31, Own, records(1)), Owe(40, log),
                  Answer(40, Own, records(2)), Owe(50, log), Answer(50, Own, records(3))},
                 1},
                {"the earlier asking's late answer first, then the newest: both shown, the newest last",
                 {Owe(0, log), GiveUp(30), Owe(31, log), Answer(40, Own, records(1)),
                  Answer(41, Own, records(2))}},
            });
}
