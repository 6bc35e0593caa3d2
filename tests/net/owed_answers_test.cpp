// The session's ledger of answers owed, on a clock of the test's own: every
// way a recorder may answer one kind of request, as rows of one table. The
// kinds differ only in their owners, which the search, setup, firmware and
// playback tests press through; the ledger decides alike for each.
#include "net/OwedAnswers.h"
#include "net/TimeUtil.h"
#include "net/Wire.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Clock = COwedAnswers::Clock;
using Verdict = COwedAnswers::Verdict;
using WaitEnd = COwedAnswers::WaitEnd;

constexpr auto kBound = std::chrono::seconds(30);

enum class Op
{
    Owe,     // a request goes out (asking `span` when known)
    GiveUp,  // the owner's bound passed: expects `wait`
    Abandon, // the owner goes (a window closed, Cancel)
    Answer,  // an answer covering `span`: expects `verdict` and `heldWasLate`
    Begins,  // an answer in parts begins
    Release, // the receive thread looks: expects `released` held answers run
    Clear,   // the session ended
};

struct Step
{
    Op op;
    int at; // seconds on the test's clock
    Verdict verdict = Verdict::Own;
    bool heldWasLate = false;
    WaitEnd wait = WaitEnd::GivenUp;
    int released = 0;
    COwedAnswers::Span span = COwedAnswers::Span();
};

Step Owe(int at, COwedAnswers::Span asked = COwedAnswers::Span())
{
    Step s{Op::Owe, at};
    s.span = asked;
    return s;
}
Step GiveUp(int at, WaitEnd wait)
{
    Step s{Op::GiveUp, at};
    s.wait = wait;
    return s;
}
Step Answer(int at, Verdict verdict, bool heldWasLate = false,
            COwedAnswers::Span covers = COwedAnswers::Span())
{
    Step s{Op::Answer, at, verdict, heldWasLate};
    s.span = covers;
    return s;
}
Step Release(int at, int released)
{
    Step s{Op::Release, at};
    s.released = released;
    return s;
}
Step Just(Op op, int at)
{
    return Step{op, at};
}

// The day of 2 and 5 March 2008 as a day request asks it, and a list of
// recordings within each.
COwedAnswers::Span DayAsked(int day)
{
    const std::uint8_t body[8] = {0, 0, 0x07, 0xD8, 3, static_cast<std::uint8_t>(day), 0, 0};
    return COwedAnswers::AskedBy(PLAY_INFO_DAY_REQ, body, sizeof body);
}
COwedAnswers::Span DayList(int day)
{
    const auto midnight = static_cast<std::uint32_t>(UsertimeAsUtc(Usertime{2008, 2, day - 1, 0, 0, 0}));
    return COwedAnswers::Covered(midnight + 3600, midnight + 7200, true);
}

struct Row
{
    const char* recorder; // what the recorder does
    std::vector<Step> steps;
    bool outstandingAtEnd = false;
};

} // namespace

TEST(OwedAnswers, EveryWayAnAnswerComesCostsAtMostItsOwnRequest)
{
    const Row rows[] = {
        {"answers at once", {Owe(0), Answer(1, Verdict::Own)}},
        {"answers after the bound, before the retry's own",
         {Owe(0), GiveUp(30, WaitEnd::GivenUp), Owe(35), Answer(36, Verdict::Held),
          Answer(36, Verdict::Own, true), Release(70, 0)}},
        {"never answers the first, answers the retry at once: the retry's own at its bound",
         {Owe(0), GiveUp(30, WaitEnd::GivenUp), Owe(35), Answer(35, Verdict::Held), Release(64, 0),
          GiveUp(65, WaitEnd::Answered), Release(65, 1)}},
        {"never answers, the operator retries twice: the second retry's answer at once",
         {Owe(0), GiveUp(30, WaitEnd::GivenUp), Owe(35), Answer(35, Verdict::Held), Release(65, 1), Owe(70),
          Answer(70, Verdict::Own)}},
        {"never answers, asked again long after: no answer is held",
         {Owe(0), GiveUp(30, WaitEnd::GivenUp), Owe(61), Answer(61, Verdict::Own)}},
        {"given up, answered within one more bound with nothing asked since",
         {Owe(0), GiveUp(30, WaitEnd::GivenUp), Answer(55, Verdict::Late), Owe(56),
          Answer(56, Verdict::Own)}},
        {"withdrawn by Cancel, answers nothing more: the next in a new window",
         {Owe(0), Just(Op::Abandon, 5), Owe(10), Answer(10, Verdict::Held), GiveUp(40, WaitEnd::Answered),
          Release(40, 1), Owe(50), Answer(50, Verdict::Own)}},
        {"answers the withdrawn one anyway, after the next",
         {Owe(0), Just(Op::Abandon, 5), Owe(10), Answer(11, Verdict::Held), Answer(11, Verdict::Own, true),
          Release(40, 0)}},
        {"refuses: a refusal is the request's answer",
         {Owe(0), Answer(1, Verdict::Own), Answer(2, Verdict::Unasked)}},
        {"gets two on the wire: only the newest is taken",
         {Owe(0), Owe(1), Answer(2, Verdict::Held), Answer(2, Verdict::Own, true)}},
        {"gets two on the wire and loses the first's answer",
         {Owe(0), Owe(1), Answer(2, Verdict::Held), Release(30, 0), Release(31, 1)}},
        {"answers one no longer wanted", {Owe(0), GiveUp(30, WaitEnd::GivenUp), Answer(40, Verdict::Late)}},
        {"answers twice", {Owe(0), Answer(1, Verdict::Own), Answer(1, Verdict::Unasked)}},
        {"is disconnected and connected again between",
         {Owe(0), GiveUp(30, WaitEnd::GivenUp), Just(Op::Clear, 31), Answer(32, Verdict::Unasked), Owe(33),
          Answer(33, Verdict::Own)}},
        {"a held answer begun over by the next answer's first part",
         {Owe(0), GiveUp(30, WaitEnd::GivenUp), Owe(35), Answer(36, Verdict::Held), Just(Op::Begins, 36),
          Release(70, 0), Answer(37, Verdict::Own)}},
        {"the owner closes while an answer is held: it is late",
         {Owe(0), GiveUp(30, WaitEnd::GivenUp), Owe(35), Answer(36, Verdict::Held), Just(Op::Abandon, 37),
          Release(70, 0)},
         true},
        {"never answers, nothing asked again", {Owe(0), GiveUp(30, WaitEnd::GivenUp), Release(100, 0)}, true},
        // Where an answer carries what was asked, it is placed by that.
        {"a day list given up, then another day's list at once: its own, nothing held",
         {Owe(0, DayAsked(2)), GiveUp(30, WaitEnd::GivenUp), Owe(35, DayAsked(5)),
          Answer(35, Verdict::Own, false, DayList(5))}},
        {"a day list given up comes late, then the other day's",
         {Owe(0, DayAsked(2)), GiveUp(30, WaitEnd::GivenUp), Owe(35, DayAsked(5)),
          Answer(36, Verdict::Late, false, DayList(2)), Answer(36, Verdict::Own, false, DayList(5))}},
        {"the same day asked again: counted",
         {Owe(0, DayAsked(2)), GiveUp(30, WaitEnd::GivenUp), Owe(35, DayAsked(2)),
          Answer(36, Verdict::Held, false, DayList(2)), Answer(36, Verdict::Own, true, DayList(2))}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.recorder);
        COwedAnswers owed;
        owed.SetBound(COwedAnswers::Size, kBound);
        const Clock::time_point zero = Clock::now();
        int i = 0;
        for (const Step& step : row.steps) {
            SCOPED_TRACE("step " + std::to_string(i++));
            const Clock::time_point now = zero + std::chrono::seconds(step.at);
            switch (step.op) {
            case Op::Owe:
                owed.Owe(COwedAnswers::Size, now, step.span);
                EXPECT_TRUE(owed.Awaited(COwedAnswers::Size));
                break;
            case Op::GiveUp:
                EXPECT_EQ(owed.GiveUp(COwedAnswers::Size, now), step.wait);
                break;
            case Op::Abandon:
                EXPECT_TRUE(owed.Abandon(COwedAnswers::Size, now));
                break;
            case Op::Answer: {
                bool ran = false;
                const COwedAnswers::Outcome out =
                    owed.Answer(COwedAnswers::Size, now, step.span, [&ran] { ran = true; });
                EXPECT_EQ(out.verdict, step.verdict);
                EXPECT_EQ(out.heldWasLate, step.heldWasLate);
                EXPECT_FALSE(ran) << "a held answer runs only when released";
                break;
            }
            case Op::Begins:
                owed.AnswerBegins(COwedAnswers::Size);
                break;
            case Op::Release: {
                const std::vector<COwedAnswers::Release> due = owed.ReleaseDue(now);
                EXPECT_EQ(static_cast<int>(due.size()), step.released);
                break;
            }
            case Op::Clear:
                owed.Clear();
                break;
            }
        }
        EXPECT_EQ(owed.Outstanding(COwedAnswers::Size), row.outstandingAtEnd);
    }
}

// The session gives its own kinds up at their bound, never one whose answer
// is held for it (that one is the receive thread's to release), and wakes
// for what falls due first.
TEST(OwedAnswers, TheSessionsOwnKindsFallDueUnlessAnAnswerIsHeld)
{
    COwedAnswers owed;
    owed.SetBound(COwedAnswers::Play, kBound);
    owed.SetBound(COwedAnswers::SetupImage, kBound);
    const Clock::time_point zero = Clock::now();
    const auto at = [&](int s) { return zero + std::chrono::seconds(s); };
    owed.Owe(COwedAnswers::Play, at(0));
    owed.Owe(COwedAnswers::SetupImage, at(10));
    owed.Owe(COwedAnswers::Month, at(0)); // a window's: given up by the window
    EXPECT_EQ(owed.NextDue(), at(30));
    EXPECT_EQ(owed.GiveUpOverdue(at(30)), std::vector<COwedAnswers::Kind>{COwedAnswers::Play});
    owed.Owe(COwedAnswers::Play, at(31));
    EXPECT_EQ(owed.Answer(COwedAnswers::Play, at(32), {}, [] {}).verdict, Verdict::Held);
    EXPECT_EQ(owed.NextDue(), at(40));
    EXPECT_EQ(owed.NextRelease(), at(61));
    EXPECT_EQ(owed.GiveUpOverdue(at(62)), std::vector<COwedAnswers::Kind>{COwedAnswers::SetupImage});
    EXPECT_TRUE(owed.Awaited(COwedAnswers::Play));
    EXPECT_EQ(owed.ReleaseDue(at(62)).size(), 1u);
    EXPECT_FALSE(owed.Awaited(COwedAnswers::Play));
    EXPECT_TRUE(owed.Awaited(COwedAnswers::Month));
}

// What a day or ranged event request asks, as its body says.
TEST(OwedAnswers, WhatARequestAsks)
{
    const COwedAnswers::Span day = DayAsked(2);
    ASSERT_TRUE(day.known);
    EXPECT_EQ(day.from, static_cast<std::uint32_t>(UsertimeAsUtc(Usertime{2008, 2, 1, 0, 0, 0})));
    EXPECT_EQ(day.to - day.from, 86400u);
    std::uint8_t range[24] = {};
    WriteBE32(range + 16, 1000);
    WriteBE32(range + 20, 2000);
    const COwedAnswers::Span events = COwedAnswers::AskedBy(EVENT_TIME_REQ, range, sizeof range);
    EXPECT_TRUE(events.known);
    EXPECT_EQ(events.from, 1000u);
    EXPECT_EQ(events.to, 2001u);
    WriteBE32(range + 20, 0); // no end: from the start on
    EXPECT_EQ(COwedAnswers::AskedBy(EVENT_TIME_REQ, range, sizeof range).to, 0xFFFFFFFFu);
    EXPECT_FALSE(COwedAnswers::AskedBy(PLAY_INFO_MONTH_REQ, nullptr, 0).known);
    EXPECT_FALSE(COwedAnswers::AskedBy(PLAY_INFO_DAY_REQ, range, 3).known);
}
