// The recorder-sim options that size its archive: how many days, cameras,
// intervals a day, events and log records it holds. Unset catalogue sizes
// take the defaults below once any of them is given; without any, the demo's
// small catalogue and log stay.
#pragma once

#include "SimCatalogue.h"
#include "SimLog.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace k5sim {

// Bounds that keep every answer within what the client reads: a day holds at
// most 16 x 1440 records (about 550 KB, well under its 2,400,000-byte answer
// bound), a log answer of 12,000 records of 200 bytes is just that bound (one
// larger is dropped whole by the client). Events may pass the 100,000 the
// client keeps, so that its cut can be tried.
inline constexpr int kArchiveMaxDays = 3660;
inline constexpr int kArchiveMaxIntervalsPerDay = 1440;
inline constexpr int kArchiveMaxEvents = 1000000;
inline constexpr int kArchiveMaxLogRecords = 12000;

struct ArchiveOptions
{
    int days = 0; // 0: not given
    int cameras = 0;
    int intervalsPerDay = 0;
    int events = -1;     // -1: not given
    int logRecords = -1; // -1: not given

    bool LargeCatalogue() const { return days > 0 || cameras > 0 || intervalsPerDay > 0 || events >= 0; }
};

enum class ArchiveOptionResult
{
    NotArchive, // not one of these options; argv[i] untouched
    Taken,      // the option and its value read, i on the value
    Bad,        // one of these options with a missing or out-of-range value
};

// Reads argv[i] (and its value) when it is --days, --cameras,
// --intervals-per-day, --events or --log-records; values are plain decimal.
ArchiveOptionResult ParseArchiveOption(int argc, const char* const* argv, int& i, ArchiveOptions& options);

// How long before its start a recorder with a running clock has been
// recording every camera: the demo's pre-made downloads (local-demo-sets)
// are of this time, so that a download is checked against its recorder.
inline constexpr std::uint32_t kRecordedBeforeStart = 4 * 3600;

// The catalogue the options ask for on a recorder of `channels` cameras at
// `now`: the large one (defaults 30 days, the recorder's cameras up to 16,
// 24 intervals a day, no events), or the demo's when none was given. With
// `clock` (the recorder's), every camera it has records without a break
// from kRecordedBeforeStart before `now` on, with that clock.
SimCatalogue ArchiveCatalogue(const ArchiveOptions& options, std::uint32_t now, int channels,
                              std::function<std::uint32_t()> clock = nullptr);
// The log: `logRecords` records a minute apart ending before `now`, or the
// demo's log of every kind over the last day when none was given.
std::vector<LogEntry> ArchiveLog(const ArchiveOptions& options, std::uint32_t now);

} // namespace k5sim
