// The line under the playback buttons as a local playback goes on: what it
// says after each thing the play thread tells and each command, with the
// built bundle's texts. A crossing's words stay while play shows the set it
// crossed into, a pause's while play stands there; what a later moment
// tells takes the place of what an earlier one told.
#include "../BuiltBundle.h"

#include "app/LocalPlayLine.h"
#include "app/ResIds2.h"
#include "platform/ResourceLibrary.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// 2008-07-01 13:00:11 and 13:05:00 UTC.
constexpr std::uint32_t kReach = 1214917211u;
constexpr std::uint32_t kNext = 1214917500u;

struct Step
{
    const char* what;
    std::function<void(CLocalPlayLine&)> tell;
    std::string line; // the words after it
};

void RunSteps(const std::vector<Step>& steps)
{
    UseBuiltBundle();
    CLocalPlayLine line;
    line.Begin();
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.tell(line);
        EXPECT_EQ(
            line.Text([](int id) { return ResourceLibrary::Current().LoadResString(id); }).toStdString(),
            s.line);
    }
}

const std::string kCutFrom = "cutA holds pictures only up to 13:00:11; playing from 13:05:00";
const std::string kCutEnds = "cutA holds pictures only up to 13:00:11.";
const std::string kDot = "  \u00B7  ";

} // namespace

// Forward from a set cut short, into a whole one, to a pause before a
// download of other cameras, then on into it and to the end of the footage.
TEST(LocalPlayLine, ForwardThroughACutEndAndAPauseBeforeAnotherDownload)
{
    const LocalPlayCut cut{"cutA", kReach, LocalPlayCut::Then::PlaysFrom, kNext};
    RunSteps({
        {"the first set", [](auto& l) { l.Showing("cutA"); }, "cutA"},
        {"its end, as play leaves it", [&](auto& l) { l.Cut(cut); }, "cutA" + kDot + kCutFrom},
        {"the next set shows", [](auto& l) { l.Showing("b"); }, "b" + kDot + kCutFrom},
        {"a step while there", [](auto& l) { l.CommandDone(7); }, "b" + kDot + kCutFrom},
        {"paused at the download's end", [](auto& l) { l.NextDownload("cam56", true); },
         "b" + kDot + "Paused at the end of this download; Play goes on into cam56"},
        {"the pause's own command", [](auto& l) { l.CommandDone(4); },
         "b" + kDot + "Paused at the end of this download; Play goes on into cam56"},
        {"Play", [](auto& l) { l.CommandDone(3); }, "b"},
        {"into the next download", [](auto& l) { l.Showing("cam56"); }, "cam56"},
        {"the end of the footage", [](auto& l) { l.AtEnd(true); },
         "cam56" + kDot + "Paused at the end of this download"},
        {"told again, once", [](auto& l) { l.AtEnd(true); },
         "cam56" + kDot + "Paused at the end of this download"},
        {"Rewind", [](auto& l) { l.CommandDone(2); }, "cam56"},
    });
}

// Backward into a set cut short: its end is said while play shows it, and
// the pause at the start of the footage takes its place; a set cut short
// that play stands at the end of is said with that pause.
TEST(LocalPlayLine, BackwardIntoACutSetAndPausesAtBothEnds)
{
    const LocalPlayCut stands{"cutA", kReach};
    RunSteps({
        {"the set after it", [](auto& l) { l.Showing("b"); }, "b"},
        {"back into its end", [&](auto& l) { l.Cut(stands); }, "b" + kDot + kCutEnds},
        {"it shows", [](auto& l) { l.Showing("cutA"); }, "cutA" + kDot + kCutEnds},
        {"paused at its start", [](auto& l) { l.AtEnd(false); },
         "cutA" + kDot + "Paused at the start of this download"},
        {"Play", [](auto& l) { l.CommandDone(3); }, "cutA"},
        {"its end, play stopping there", [&](auto& l) { l.Cut(stands); }, "cutA" + kDot + kCutEnds},
        {"the pause", [](auto& l) { l.AtEnd(true); },
         "cutA" + kDot + kCutEnds + kDot + "Paused at the end of this download"},
        {"Rewind within it", [](auto& l) { l.CommandDone(2); }, "cutA" + kDot + kCutEnds},
        {"back out of it", [](auto& l) { l.Showing("a"); }, "a"},
        {"the start of the download before", [](auto& l) { l.NextDownload("z", false); },
         "a" + kDot + "Paused at the start of this download; Play goes back into z"},
        {"Step forward", [](auto& l) { l.CommandDone(7); }, "a"},
    });
}

// What play passes on its way, told as it passes: a set it cannot read, and
// one cut short to nothing of the request, carried into the set play goes
// on in and gone once play leaves that.
TEST(LocalPlayLine, WhatPlayPassesIsCarriedIntoTheNextSetOnly)
{
    const LocalPlayCut passed{"x", kReach, LocalPlayCut::Then::PlaysFrom, kNext};
    RunSteps({
        {"a set", [](auto& l) { l.Showing("a"); }, "a"},
        {"one left out", [](auto& l) { l.Skipped("dead", ""); },
         "a" + kDot + "dead left out: it cannot be read"},
        {"one cut short, passed", [&](auto& l) { l.Cut(passed); },
         "a" + kDot + "dead left out: it cannot be read" + kDot +
             "x holds pictures only up to 13:00:11; playing from 13:05:00"},
        {"the set play goes on in", [](auto& l) { l.Showing("c"); },
         "c" + kDot + "dead left out: it cannot be read" + kDot +
             "x holds pictures only up to 13:00:11; playing from 13:05:00"},
        {"the set after that", [](auto& l) { l.Showing("d"); }, "d"},
        {"one whose files are missing", [](auto& l) { l.Skipped("gone", "gone.vih, gone.vid"); },
         "d" + kDot + "gone left out: gone.vih, gone.vid missing"},
        {"a new playback", [](auto& l) { l.Begin(); }, ""},
    });
}

// The words as play begins, before its first set shows: the set whose lost
// times the start lies in, then the set play begins in.
TEST(LocalPlayLine, WhatAPlayMetBeforeItsFirstPictureStaysWithTheFirstSet)
{
    const LocalPlayCut start{"cutA", kReach, LocalPlayCut::Then::PlaysFrom, kNext};
    RunSteps({
        {"as play begins", [&](auto& l) { l.Cut(start); }, kCutFrom},
        {"the first set", [](auto& l) { l.Showing("b"); }, "b" + kDot + kCutFrom},
        {"Forward", [](auto& l) { l.CommandDone(3); }, "b" + kDot + kCutFrom},
        {"the next set", [](auto& l) { l.Showing("c"); }, "c"},
    });
}
