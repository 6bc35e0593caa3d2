// The demo recorder's setup image: a whole configuration an installed
// recorder of a given kind might hold, so that every page of the setup
// window opens on sensible values - named cameras and accounts, frame rates
// within each record block's budget, office-hours schedules, mail texts, PTZ
// settings, sensor links, presets and motion areas. Built field by field from
// the client's named offsets, so it follows the layout the pages read.
#pragma once

#include "RecorderSim.h"

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace k5sim {

// A zone shaped as US Eastern: 5 hours behind UTC, an hour less from the
// second Sunday of March, 2:00, to the first Sunday of November, 2:00 summer
// time. The demo image's default.
int EasternOffsetAt(std::int64_t utc);

struct DemoSetupKind
{
    int channels = 16;    // 4, 8 or 16; any other count is taken as 16
    int subMajor = 0;     // the hello's sub product major (3 and 4 keep four-value schedules, 4 a
                          // second motion rate set, 6 record profiles and four audio inputs)
    int versionMajor = 5; // the image's format version (the newest the client knows)
    int versionMinor = 2;
    int videoStandard = 1; // 0 NTSC (budget 240), 1 PAL (budget 200), as the streamed pictures
    std::size_t size = 7000;
    // Account 0, the one the demo logs in with (a password of digits).
    std::string user = "admin";
    std::string password = "1234";
    // The recorder's clock (its local wall-clock seconds); the summer-time
    // rule's dates are those of its year.
    std::uint32_t recorderTime = 1735732800; // 1 January 2025, 12:00
    // The machine's offset from UTC (summer time included) at a UTC instant:
    // the image's time zone and summer rule are the machine's zone over the
    // recorder clock's year, as far as the recorder's table holds it
    // (MachineZoneOfYear). The machine's own is MachineOffsetAt.
    std::function<int(std::int64_t utc)> offsetAt = EasternOffsetAt;
};

// The zone (1-24) of the client's table whose offset is nearest.
int NearestZone(int offsetSeconds);

// A machine's zone over one year as a recorder's setup can hold it.
struct MachineZone
{
    int standardOffset = 0; // seconds east of UTC outside summer time
    int zone = 1;           // the recorder's zone (1-24) nearest to it
    bool summer = false;    // summer time starts and ends within the year
    int saving = 0;         // seconds it adds
    // Where it starts and ends on the zone's standard clock, as the summer
    // rule counts: month 0-11, day 1-31, hour, minute. A southern summer
    // ends before it starts.
    struct Moment
    {
        int month = 0;
        int day = 1;
        int hour = 0;
        int minute = 0;
    } start, end;
};
// The zone `offsetAt` gives over `year`, read from its offsets: summer time
// is a rise and a fall of the same size within the year; any other change
// (a standard offset that moved) is no summer, and the offset at `utc` is
// taken as standard.
MachineZone MachineZoneOfYear(int year, std::int64_t utc, const std::function<int(std::int64_t)>& offsetAt);
// The machine's own offset at `utc`, by its zone data.
int MachineOffsetAt(std::int64_t utc);

// The image in network order, `kind.size` bytes (at least the bytes the
// client uses).
Bytes PlausibleSetupImage(const DemoSetupKind& kind);

// The name the demo image gives camera `channel` (0-15).
std::string DemoCameraName(int channel);

// What a recorder pushes about its setup, read from `image` (network order)
// for a recorder of `channels` cameras: camera titles, covert cameras and the
// archive password (DB_CHANGE), the accounts and their rights (RIGHT_CHANGE)
// and their live channels (NETLIVE_CH_CHANGE).
struct ImageRecords
{
    Bytes dbChange;
    Bytes rightChange;
    Bytes netlive;
};
ImageRecords RecordsOfImage(const Bytes& image, int channels);
// Sends them, in the order a recorder does at hello and after an accepted
// setup update.
void PushImageRecords(RecorderSim& sim, const Bytes& image, int channels);
// The image holds an account of that name and password (the name's letter
// case aside; the client sends both lower-cased).
bool ImageAccountMatches(const Bytes& image, const std::string& user, const std::string& password);

// The camera titles an image held from each moment on: what the recorder
// stamps on the frames it records then, and what their playback and backups
// carry.
class CameraTitleHistory
{
public:
    // From recorder time `from` on, the titles of `image` (network order).
    void Set(std::uint32_t from, const Bytes& image, int channels);
    // The title of camera `channel` (0-15) at recorder time `time` (the
    // first titles for a time before them; empty before any Set).
    std::string TitleAt(int channel, std::uint32_t time) const;
    // Changes kept (the oldest go first).
    static constexpr std::size_t kKeptChanges = 1024;
    std::size_t Changes() const;

private:
    mutable std::mutex m_lock;
    std::vector<std::pair<std::uint32_t, std::array<std::string, 16>>> m_titles;
};

class SimSetup;
// The recorder's side of its served image: it takes the logins of the
// image's accounts, and an accepted update or reset that changes what it
// pushes (titles, covert cameras, archive password, accounts, rights, live
// channels) is followed by the records again. The hello's records are the
// caller's (PushImageRecords). With `titles`, every change of the image is
// noted there from the recorder's time of the change.
void ServeImageAccounts(RecorderSim& sim, SimSetup& setup, int channels,
                        CameraTitleHistory* titles = nullptr);

} // namespace k5sim
