/*
 * Reads the recorder simulator's archive-size options from the command line and builds from them
 * the catalogue and log a simulated recorder serves. A caller's argument loop calls
 * ParseArchiveOption at each index. There a table of names, bounds and member pointers fills one
 * ArchiveOptions, and the index moves past any value it consumed. ArchiveCatalogue and ArchiveLog
 * read the filled options afterwards, falling back to the demo's data where nothing was set.
 */
#include "SimArchiveOptions.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace k5sim {

namespace {

bool DecimalIn(const char* text, int low, int high, int& value)
{
    // Requiring a digit first rejects the signs and leading blanks strtol would accept, so "+5"
    // and " 5" fail; "5x" fails at the end check, and an out-of-range long sets errno.
    if (text == nullptr || *text < '0' || *text > '9')
        return false;
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (errno != 0 || end == nullptr || *end != '\0' || v < low || v > high)
        return false;
    value = static_cast<int>(v);
    return true;
}

} // namespace

ArchiveOptionResult ParseArchiveOption(int argc, const char* const* argv, int& i, ArchiveOptions& options)
{
    struct Option
    {
        const char* name;
        int low, high;
        int ArchiveOptions::*field;
    };
    static constexpr Option kOptions[] = {
        {"--days", 1, kArchiveMaxDays, &ArchiveOptions::days},
        {"--cameras", 1, 16, &ArchiveOptions::cameras},
        {"--intervals-per-day", 1, kArchiveMaxIntervalsPerDay, &ArchiveOptions::intervalsPerDay},
        {"--events", 0, kArchiveMaxEvents, &ArchiveOptions::events},
        {"--log-records", 0, kArchiveMaxLogRecords, &ArchiveOptions::logRecords},
    };
    for (const Option& o : kOptions) {
        if (std::strcmp(argv[i], o.name) != 0)
            continue;
        // A missing value or one outside [low, high] is Bad; the field is written only on success,
        // so it keeps its earlier value. For argv {"sim", "--days", "7"} with i 1, days becomes 7
        // and i ends at 2.
        if (i + 1 >= argc || !DecimalIn(argv[i + 1], o.low, o.high, options.*o.field))
            return ArchiveOptionResult::Bad;
        ++i;
        return ArchiveOptionResult::Taken;
    }
    return ArchiveOptionResult::NotArchive;
}

SimCatalogue ArchiveCatalogue(const ArchiveOptions& options, std::uint32_t now, int channels,
                              std::function<std::uint32_t()> clock)
{
    SimCatalogue c;
    if (!options.LargeCatalogue()) {
        c = SimCatalogue::Demo(now, channels);
    } else {
        // Unset cameras follow the recorder's channels, kept within 1 to 16.
        const int cameras = options.cameras > 0 ? options.cameras : std::clamp(channels, 1, 16);
        c = SimCatalogue::Large(now, options.days > 0 ? options.days : 30, cameras,
                                options.intervalsPerDay > 0 ? options.intervalsPerDay : 24,
                                std::max(options.events, 0));
    }
    if (clock) {
        const int recording = std::clamp(channels, 1, 16);
        const std::uint32_t since = now > kRecordedBeforeStart ? now - kRecordedBeforeStart : 0;
        // The mask sets the low `recording` bits, so 4 channels give 0x000F; a `now` under
        // kRecordedBeforeStart starts the recording at 0.
        c.RecordOn(since, static_cast<std::uint16_t>((1u << recording) - 1), 0x01, std::move(clock));
    }
    return c;
}

std::vector<LogEntry> ArchiveLog(const ArchiveOptions& options, std::uint32_t now)
{
    if (options.logRecords < 0)
        return EveryKindLog(now - 24 * 3600);
    const std::uint32_t n = static_cast<std::uint32_t>(options.logRecords);
    return LongLog(now - 60 * n, n);
}

} // namespace k5sim
