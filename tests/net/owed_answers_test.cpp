// Where the session places each answer of the recorder, on a clock of the
// test's own: every way a recorder may answer one kind of request, as rows of
// one table, for a kind asked again where an answer cannot be placed (a size)
// and for one never asked again (a firmware step). The kinds differ only in
// their owners, which the search, setup, firmware and playback tests press
// through; the placer decides alike for each.
#include "net/OwedAnswers.h"
#include "net/TimeUtil.h"
#include "net/Wire.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using Clock = COwedAnswers::Clock;
using Placed = COwedAnswers::Placed;
using WaitEnd = COwedAnswers::WaitEnd;

constexpr auto kBound = std::chrono::seconds(30);

// Two ranges a Calculate asks, and the day requests of 2 and 5 March 2008.
COwedAnswers::Asked Range(std::uint32_t start)
{
    std::uint8_t body[24] = {0, 0, 0, 1, 0x3F};
    WriteBE32(body + 16, start);
    WriteBE32(body + 20, start + 3599);
    return COwedAnswers::AskedBy(TRANS_ON_REQ, body, sizeof body);
}
const COwedAnswers::Asked kHour = Range(1204416000);
const COwedAnswers::Asked kDay = Range(1204502400);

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
    Owe,         // a request goes out: a new wait
    GiveUp,      // the owner's bound passed: expects `wait`
    Abandon,     // the owner goes (a window closed, Cancel)
    Answer,      // an answer covering `covers`: expects `placed`, `again`
    AgainFailed, // the repeat asked for could not be sent
    Clear,       // the session ended
};

struct Step
{
    Op op;
    int at = 0; // seconds on the test's clock
    COwedAnswers::Asked asked{};
    COwedAnswers::Span covers{};
    Placed placed = Placed::Own;
    bool again = false;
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
Step Answer(int at, Placed placed, COwedAnswers::Span covers = COwedAnswers::Span())
{
    Step s{Op::Answer, at};
    s.placed = placed;
    s.covers = covers;
    return s;
}
// An answer that cannot be placed: the waiting request is asked again.
Step AskedAgain(int at, COwedAnswers::Span covers = COwedAnswers::Span())
{
    Step s = Answer(at, Placed::Unplaced, covers);
    s.again = true;
    return s;
}
Step Just(Op op, int at)
{
    return Step{op, at};
}

struct Row
{
    const char* recorder; // what the recorder does
    std::vector<Step> steps;
    std::size_t onTheWireAtEnd = 0; // requests that may still be answered
};

void RunRows(COwedAnswers::Kind kind, const std::vector<Row>& rows)
{
    for (const Row& row : rows) {
        SCOPED_TRACE(row.recorder);
        COwedAnswers owed;
        owed.SetBound(kind, kBound);
        const Clock::time_point zero = Clock::now();
        int i = 0;
        for (const Step& step : row.steps) {
            SCOPED_TRACE("step " + std::to_string(i++));
            const Clock::time_point now = zero + std::chrono::seconds(step.at);
            switch (step.op) {
            case Op::Owe:
                owed.Owe(kind, step.asked, now);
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
                const COwedAnswers::Placement p = owed.Place(kind, step.covers);
                EXPECT_EQ(p.placed, step.placed);
                EXPECT_EQ(p.askAgain, step.again);
                // Only a placed answer ends a wait, or one that cannot be
                // placed of a kind never asked again.
                const bool ends = p.placed == Placed::Own || (p.placed == Placed::Unplaced && !p.askAgain);
                EXPECT_EQ(owed.Awaited(kind), waited && !ends);
                break;
            }
            case Op::AgainFailed:
                owed.AgainNotSent(kind);
                break;
            case Op::Clear:
                owed.Clear();
                break;
            }
        }
        EXPECT_EQ(owed.OnTheWire(kind), row.onTheWireAtEnd);
    }
}

} // namespace

TEST(OwedAnswers, AnAnswerWhoseRequestCannotBeToldDecidesNothingAndTheWaitIsAskedAgain)
{
    RunRows(
        COwedAnswers::Size,
        {
            {"answers at once", {Owe(0, kHour), Answer(1, Placed::Own)}},
            {"answers a range given up after another range was asked, then that one's",
             {Owe(0, kHour), GiveUp(30), Owe(61, kDay), AskedAgain(75), Answer(76, Placed::Own)},
             1},
            {"loses an answer, answers the same range asked again at once: a round trip more",
             {Owe(0, kHour), GiveUp(30), Owe(35, kHour), AskedAgain(35), Answer(35, Placed::Own)},
             1},
            {"answers every request later than its bound, in order: each given up, none taken",
             {Owe(0, kHour), GiveUp(30), Answer(45, Placed::Late), Owe(61, kDay), GiveUp(91),
              Answer(106, Placed::Late)}},
            {"answers 35-45 s late while another range is asked: only the other's own is taken",
             {Owe(0, kHour), GiveUp(30), Owe(31, kDay), AskedAgain(40), Answer(71, Placed::Own)},
             1},
            {"answers one given up, and the wait is over long since: nothing changes",
             {Owe(0, kHour), GiveUp(30), Answer(55, Placed::Late), Owe(56, kDay), Answer(56, Placed::Own)}},
            {"withdraws a Calculate (Cancel), answers the next window's at once",
             {Owe(0, kHour), Just(Op::Abandon, 5), Owe(10, kHour), AskedAgain(10), Answer(10, Placed::Own)},
             1},
            {"answers twice", {Owe(0, kHour), Answer(1, Placed::Own), Answer(1, Placed::Unasked)}},
            {"after a loss every question of the kind costs a round trip more, never a wrong answer",
             {Owe(0, kHour), GiveUp(30), Owe(35, kDay), AskedAgain(35), Answer(35, Placed::Own),
              Owe(40, kHour), AskedAgain(40), Answer(40, Placed::Own)},
             1},
            {"its repeat cannot go: the next answer is the wait's own",
             {Owe(0, kHour), GiveUp(30), Owe(35, kDay), AskedAgain(35), Just(Op::AgainFailed, 35),
              Answer(36, Placed::Own)}},
            {"is disconnected and connected again between",
             {Owe(0, kHour), GiveUp(30), Just(Op::Clear, 31), Answer(32, Placed::Unasked), Owe(33, kDay),
              Answer(33, Placed::Own)}},
            {"never answers: given up at the bound, never before",
             {Owe(0, kHour), GiveUp(29, WaitEnd::NotDue), GiveUp(30), GiveUp(31, WaitEnd::NotAwaited)},
             1},
            // Where an answer carries what was asked, it is placed by that.
            {"a day given up comes late while another day waits: late, nothing asked again",
             {Owe(0, Day(13)), GiveUp(30), Owe(62, Day(12)), Answer(70, Placed::Late, DayList(13)),
              Answer(82, Placed::Own, DayList(12))}},
            {"a day given up never answers, the other day's comes at once: its own",
             {Owe(0, Day(2)), GiveUp(30), Owe(35, Day(5)), Answer(35, Placed::Own, DayList(5))}},
            {"a list whose times fit no request: no one's, the wait goes on",
             {Owe(0, Day(5)), Answer(1, Placed::Unasked, DayList(9)), Answer(2, Placed::Own, DayList(5))}},
            {"an empty list tells nothing by its times",
             {Owe(0, Day(2)), GiveUp(30), Owe(35, Day(5)), AskedAgain(36), Answer(36, Placed::Own)},
             1},
            {"the same day asked again: asked once more",
             {Owe(0, Day(2)), GiveUp(30), Owe(35, Day(2)), AskedAgain(36, DayList(2)),
              Answer(36, Placed::Own, DayList(2))},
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
    COwedAnswers::Placement p = owed.Place(COwedAnswers::FwReply);
    EXPECT_EQ(p.placed, Placed::Late);
    EXPECT_TRUE(p.certain);
    EXPECT_EQ(p.asked.tag, 7u);
    owed.Owe(COwedAnswers::FwReply, tagged, now);
    owed.Abandon(COwedAnswers::FwReply);
    owed.Owe(COwedAnswers::FwReply, fpgaRow, now);
    owed.Abandon(COwedAnswers::FwReply);
    p = owed.Place(COwedAnswers::FwReply);
    EXPECT_EQ(p.placed, Placed::Late);
    EXPECT_FALSE(p.certain) << "the app row's or the FPGA row's";
}

// The session gives its own kinds up at their bound and wakes for what falls
// due first; a window's kinds it leaves to the window.
TEST(OwedAnswers, TheSessionsOwnKindsFallDueAtTheirBound)
{
    COwedAnswers owed;
    owed.SetBound(COwedAnswers::Play, kBound);
    owed.SetBound(COwedAnswers::SetupImage, kBound);
    const Clock::time_point zero = Clock::now();
    const auto at = [&](int s) { return zero + std::chrono::seconds(s); };
    owed.Owe(COwedAnswers::Play, COwedAnswers::AskedBy(PLAY_ON_REQ, nullptr, 0), at(0));
    owed.Owe(COwedAnswers::SetupImage, COwedAnswers::AskedBy(DB_INFO_REQ, nullptr, 0), at(10));
    owed.Owe(COwedAnswers::PlayMonth, COwedAnswers::AskedBy(PLAY_INFO_MONTH_REQ, nullptr, 0), at(0));
    EXPECT_EQ(owed.NextDue(), at(30));
    EXPECT_EQ(owed.GiveUpOverdue(at(30)), std::vector<COwedAnswers::Kind>{COwedAnswers::Play});
    EXPECT_EQ(owed.NextDue(), at(40));
    EXPECT_EQ(owed.GiveUpOverdue(at(40)), std::vector<COwedAnswers::Kind>{COwedAnswers::SetupImage});
    EXPECT_EQ(owed.NextDue(), Clock::time_point::max());
    EXPECT_TRUE(owed.Awaited(COwedAnswers::PlayMonth));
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
    EXPECT_EQ(owed.Place(COwedAnswers::FwReply).placed, Placed::Own);
    owed.Owe(COwedAnswers::FwReceipt, appRow, now);
    EXPECT_EQ(owed.GiveUp(COwedAnswers::FwReceipt, now + kBound), WaitEnd::GivenUp);
    owed.Owe(COwedAnswers::FwReply, fpgaRow, now + kBound);
    EXPECT_EQ(owed.Place(COwedAnswers::FwReply).placed, Placed::Own);
    EXPECT_FALSE(owed.Outstanding(COwedAnswers::FwReceipt)) << "known unanswered";

    // A request asked again leaves one that may still be answered: the
    // receipt that follows shows it answered.
    owed.Owe(COwedAnswers::FwReply, fpgaRow, now);
    owed.Abandon(COwedAnswers::FwReply);
    owed.Owe(COwedAnswers::FwReply, fpgaRow, now);
    EXPECT_EQ(owed.Place(COwedAnswers::FwReply).placed, Placed::Own);
    EXPECT_TRUE(owed.Outstanding(COwedAnswers::FwReply));
    owed.Owe(COwedAnswers::FwReceipt, fpgaRow, now);
    const COwedAnswers::Placement receipt = owed.Place(COwedAnswers::FwReceipt);
    EXPECT_EQ(receipt.placed, Placed::Own);
    EXPECT_FALSE(owed.Outstanding(COwedAnswers::FwReply));

    // The writing's end, owed after the receipt, comes before a request
    // asked after it; a late one is no one's wait.
    owed.Owe(COwedAnswers::FwReply, appRow, now);
    owed.OweAfterAnswer(COwedAnswers::FwWriteEnd, receipt.asked, false, now);
    EXPECT_TRUE(owed.Awaited(COwedAnswers::FwReply));
    EXPECT_FALSE(owed.Awaited(COwedAnswers::FwWriteEnd));
    const COwedAnswers::Placement end = owed.Place(COwedAnswers::FwWriteEnd);
    EXPECT_EQ(end.placed, Placed::Late);
    EXPECT_TRUE(end.certain);
    EXPECT_TRUE(end.asked.SameQuestion(fpgaRow));
    EXPECT_EQ(owed.Place(COwedAnswers::FwReply).placed, Placed::Own) << "the request after it is still owed";
}
