// The demo recorder's setup image against the client's own rules, for every
// kind of recorder it can stand for: each record block within its frame
// budget, accounts an administrator could have typed, preset tables the
// preset page would accept, a summer-time rule whose days agree with its
// weekdays, and an image that converts to host order and back unchanged.
#include "RecordTestSupport.h"
#include "SimDemoSetup.h"

#include "setup/DateRules.h"
#include "setup/SystemRules.h"
#include "setup/TimeClient.h"
#include "setup/record/AlarmPreset.h"
#include "setup/record/RecordBlock.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <functional>

using namespace rectest;

namespace {

SetupDbImage HostImage(const k5sim::Bytes& wire)
{
    SetupDbImage im{};
    std::copy_n(wire.begin(), std::min(wire.size(), im.size()), im.begin());
    ConvertDbToHost(im.data());
    return im;
}

} // namespace

TEST(DemoImage, KeepsTheClientsRulesOnEveryKindOfRecorder)
{
    for (int channels : {4, 8, 16})
        for (int sub : {0, 3, 4, 5, 6})
            for (int standard : {0, 1}) {
                const std::string name = std::to_string(channels) + " ch, sub " + std::to_string(sub) +
                                         (standard ? ", PAL" : ", NTSC");
                k5sim::DemoSetupKind kind;
                kind.channels = channels;
                kind.subMajor = sub;
                kind.videoStandard = standard;
                const k5sim::Bytes wire = k5sim::PlausibleSetupImage(kind);
                ASSERT_EQ(wire.size(), kind.size) << name;
                SetupDbImage host = HostImage(wire);
                ImageRef image(host);

                // Converted back, the image is the one served.
                SetupDbImage again = host;
                ConvertDbToNetwork(again.data());
                EXPECT_TRUE(std::equal(wire.begin(), wire.end(), again.begin())) << name;

                RecorderCaps caps = Kind(channels, sub);
                std::vector<RecordBlock> blocks = {PlainRecordBlock(), MotionRecordBlock(),
                                                   ScheduleRecordBlock(), SensorRecordBlock()};
                for (int p = 0; p < 4; ++p)
                    blocks.push_back(SensorProfileBlock(p));
                blocks.push_back(MotionDualRateBlock(1));
                for (const RecordBlock& b : blocks) {
                    CRecordBlockModel model(image, caps, b);
                    const std::string block = name + ", block " + std::to_string(b.templateId) + " profile " +
                                              std::to_string(b.profile);
                    EXPECT_LE(model.UsedUnits({}), model.Total()) << block;
                    for (int ch = 0; ch < 16; ++ch) {
                        EXPECT_LE(model.Rate(ch), ch < channels ? model.MaxRate() : 0)
                            << block << " ch " << ch;
                        EXPECT_EQ(model.Resolution(ch), model.ShownResolution(ch)) << block << " ch " << ch;
                        // Audio only where the Audio view lets it stay.
                        if (model.Audio(ch) != 0) {
                            EXPECT_TRUE(model.AudioAllowed(
                                ch,
                                [&](int c) {
                                    return sub != 6 ||
                                           c == static_cast<int>(image.Get(SetupDb::AudioInputChannel, 0)) ||
                                           c == static_cast<int>(image.Get(SetupDb::AudioInputChannel, 1));
                                }))
                                << block << " ch " << ch;
                        }
                    }
                }

                // Accounts: names and passwords the account page takes, none
                // repeated, and the logged-in user's own.
                EXPECT_EQ(image.Text(SetupDb::UserName, 0), QString::fromStdString(kind.user)) << name;
                for (int u = 0; u < kAccountSlots; ++u) {
                    const QString user = image.Text(SetupDb::UserName, u);
                    const QString password = image.Text(SetupDb::UserPassword, u);
                    if (user.isEmpty()) {
                        EXPECT_TRUE(password.isEmpty()) << name << " user " << u;
                        continue;
                    }
                    EXPECT_LE(user.size(), 8) << name << " user " << u;
                    EXPECT_TRUE(AccountApplyReady(user, password, password, false)) << name << " user " << u;
                    EXPECT_EQ(CheckAccountApply(image, u, user, password, password, false),
                              AccountRefusal::None)
                        << name << " user " << u;
                }

                // Presets: every entry's camera one the page offers and none twice.
                for (int s = 0; s < AlarmPreset::kSensors; ++s)
                    for (int k = 0; k < AlarmPreset::kEntries; ++k) {
                        const int camera = image.U8(AlarmPreset::CameraOffset(s, k));
                        EXPECT_LE(camera, channels) << name << " sensor " << s << " entry " << k;
                        EXPECT_FALSE(AlarmPreset::CameraRefused(image, s, k, camera))
                            << name << " sensor " << s << " entry " << k;
                        const int number = image.U16(AlarmPreset::NumberOffset(s, k));
                        EXPECT_EQ(AlarmPreset::ParsePreset(QString::number(number)), number)
                            << name << " sensor " << s << " entry " << k;
                    }

                // The summer-time rule's days are its weekdays' in the clock's year.
                WallTime clock;
                ASSERT_TRUE(BreakDownWall(image.Get(SetupDb::RecorderTime), clock));
                for (const SetupDb::Field& f : {SetupDb::DstStart, SetupDb::DstEnd})
                    EXPECT_EQ(static_cast<int>(image.Get(f, 3)) + 1,
                              NthWeekdayDay(clock.year, static_cast<int>(image.Get(f, 0)),
                                            static_cast<int>(image.Get(f, 1)),
                                            static_cast<int>(image.Get(f, 2))))
                        << name;

                // The weekly schedule holds only the values its form shows.
                const std::uint32_t top = sub == 3 || sub == 4 ? 3 : 1;
                for (int i = 0; i < 168; ++i)
                    EXPECT_LE(image.U8(SetupDb::WeeklySchedule.offset + i), top) << name << " hour " << i;
                // Motion areas: used cells 0 or 1, the unused column and row 0.
                for (int ch = 0; ch < 16; ++ch)
                    for (int cell = 0; cell < 99; ++cell) {
                        const int v = image.ByteOf(SetupDb::MotionGrid, ch, cell);
                        const bool used = cell % 11 < 10 && cell / 11 < 8 && ch < channels;
                        EXPECT_LE(v, used ? 1 : 0) << name << " ch " << ch << " cell " << cell;
                    }
            }
}

namespace {

// A summer rule's end: the n-th (week 0-3, 4 the last) weekday of a month
// (0-11) at a minute of the local day.
struct ZoneRuleEnd
{
    int month, week, weekday, minute;
};

// A zone `standard` seconds east of UTC that keeps `saving` more from `start`
// (on standard time) to `end` (on summer time), or none when saving is 0: a
// machine's offsets, made here rather than read from the machine's zone data.
std::function<int(std::int64_t)> ZoneShape(int standard, int saving = 0, ZoneRuleEnd start = {},
                                           ZoneRuleEnd end = {})
{
    return [=](std::int64_t utc) {
        WallTime t;
        if (saving == 0 || !BreakDownWall(utc + standard, t))
            return standard;
        const auto at = [&](const ZoneRuleEnd& e, int offset) {
            return WallSeconds(
                       {t.year, e.month + 1, NthWeekdayDay(t.year, e.month, e.week, e.weekday), 0, 0, 0}) +
                   e.minute * 60 - offset;
        };
        const std::int64_t from = at(start, standard), to = at(end, standard + saving);
        const bool summer = from < to ? utc >= from && utc < to : utc >= from || utc < to;
        return standard + (summer ? saving : 0);
    };
}

} // namespace

// The demo's time zone and summer rule are the machine's: the zone page's
// clock (the time server's UTC, the zone and the rule) reads the recorder's
// clock, which is the machine's local wall clock, in every season and on
// both sides of each change, north and south, with a negative or a
// half-hour saving. The recorder's table holds whole hours and +9:30: a
// machine between two of them gets the nearest, and its clock is off by
// that distance all year, never more.
TEST(DemoImage, ZoneClockReadsTheRecordersClock)
{
    const ZoneRuleEnd marchSecondSunday{2, 1, 0, 120}, novemberFirstSunday{10, 0, 0, 120};
    const ZoneRuleEnd octoberFirstSunday{9, 0, 0, 120}, aprilFirstSunday{3, 0, 0, 180};
    const struct
    {
        const char* name;
        std::function<int(std::int64_t)> offsetAt;
        int zone;
        int distance; // the machine's standard offset less the zone's
        bool summer;
    } cases[] = {
        {"UTC", ZoneShape(0), 1, 0, false},
        {"Eastern, northern summer", k5sim::EasternOffsetAt, 20, 0, true},
        {"GMT-5 all year", ZoneShape(-5 * 3600), 20, 0, false},
        {"Tokyo", ZoneShape(9 * 3600), 10, 0, false},
        {"Sydney, southern summer", ZoneShape(10 * 3600, 3600, octoberFirstSunday, aprilFirstSunday), 11, 0,
         true},
        {"Adelaide, +9:30 and a southern summer",
         ZoneShape(34200, 3600, octoberFirstSunday, aprilFirstSunday), 24, 0, true},
        {"Dublin, summer time as standard", ZoneShape(0, 3600, {2, 4, 0, 60}, {9, 4, 0, 120}), 1, 0, true},
        {"Lord Howe, half an hour of summer", ZoneShape(37800, 1800, octoberFirstSunday, {3, 0, 0, 120}), 11,
         1800, true},
        {"Kolkata, +5:30", ZoneShape(19800), 6, 1800, false},
        {"Chatham, +12:45 and a southern summer", ZoneShape(45900, 3600, {8, 4, 0, 165}, {3, 0, 0, 225}), 13,
         2700, true},
        {"northern summer of an hour more", ZoneShape(3600, 3600, marchSecondSunday, novemberFirstSunday), 2,
         0, true},
    };
    const DstInfo presets{};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::int64_t clockUtc :
             {std::int64_t{1736942400}, std::int64_t{1752580800}}) { // Jan, Jul 2025
            k5sim::DemoSetupKind kind;
            kind.recorderTime = static_cast<std::uint32_t>(clockUtc + c.offsetAt(clockUtc));
            kind.offsetAt = c.offsetAt;
            SetupDbImage host = HostImage(k5sim::PlausibleSetupImage(kind));
            ImageRef image(host);
            const int zone = static_cast<int>(image.Get(SetupDb::TimeZoneIndex));
            EXPECT_EQ(zone, c.zone);
            EXPECT_EQ(image.Get(SetupDb::DstMode), c.summer ? 1u : 0u);
            // Every hour of the year, and the minutes on each side of a change.
            for (std::int64_t utc = 1735689600; utc < 1767225600; utc += 3600) {
                for (const std::int64_t at : {utc, utc + 60 * 59}) {
                    const std::int64_t wall = at + c.offsetAt(at);
                    ASSERT_EQ(ZonedServerTime(zone - 1, at, 0, image, presets) + c.distance, wall)
                        << "UTC " << at;
                }
            }
        }
    }

    // This machine, now: the zone page's clock and a frame's time agree, by
    // the machine's own zone data, within the table's distance.
    const std::int64_t utc = std::time(nullptr);
    const std::uint32_t wall = k5sim::LocalWallClock();
    k5sim::DemoSetupKind kind;
    kind.recorderTime = wall;
    kind.offsetAt = k5sim::MachineOffsetAt;
    SetupDbImage host = HostImage(k5sim::PlausibleSetupImage(kind));
    ImageRef image(host);
    const int zone = static_cast<int>(image.Get(SetupDb::TimeZoneIndex));
    WallTime clock;
    ASSERT_TRUE(BreakDownWall(wall, clock));
    const k5sim::MachineZone machine = k5sim::MachineZoneOfYear(clock.year, utc, k5sim::MachineOffsetAt);
    EXPECT_EQ(zone, machine.zone);
    const std::int64_t distance = machine.standardOffset - ZoneOffsetSeconds(zone);
    EXPECT_EQ(ZonedServerTime(zone - 1, utc, 0, image, presets) + distance, static_cast<std::int64_t>(wall));
}
