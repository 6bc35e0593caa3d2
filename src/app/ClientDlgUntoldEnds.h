// What a run could tell only on the standard error, kept in the settings
// store for a later run's window: the ends nobody was left to hear (a
// download that failed or was left cut at the program's end, a still picture
// or an address book write that failed after its window went), one end a
// line, and the connection log's records the data folder did not take.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The newest ends kept, and the characters of each at most: the store must
// not grow without limit, and the box that tells them must stay readable.
inline constexpr std::size_t kUntoldEndsKept = 20;
inline constexpr int kUntoldEndChars = 300;

// The ends of a value as stored (outside bytes: the settings file may hold
// anything): each as it may be shown, its control characters blanks, cut to
// kUntoldEndChars, empty ones left out; the newest kUntoldEndsKept of them.
std::vector<std::string> UntoldDownloadEndLines(std::string_view stored);

// Everything the next start tells, as one value of the store.
struct UntoldAtStart
{
    std::vector<std::string> ends; // oldest first, at most kUntoldEndsKept
    int lostLogRecords = 0;        // never negative

    bool Empty() const { return ends.empty() && lostLogRecords == 0; }
    bool operator==(const UntoldAtStart&) const = default;
};

// The value's text: a line "E<TAB>end" for each end and "L<TAB>count" for
// the records, when there are any.
std::string FormatUntoldAtStart(const UntoldAtStart& untold);
// Reads a value as stored (outside bytes): each end as UntoldDownloadEndLines
// takes it, the newest kUntoldEndsKept; counts added up to the largest int,
// a count that is no number left out; lines of another kind left out.
UntoldAtStart ParseUntoldAtStart(std::string_view stored);
// `untold` with `ends` added after its own, bounded as a read value is.
void AddUntoldEnds(UntoldAtStart& untold, const std::vector<std::string>& ends);
