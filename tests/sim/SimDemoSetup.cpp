#include "SimDemoSetup.h"
#include "SimSetup.h"

#include "net/NetRecords.h"

#include "setup/DateRules.h"
#include "setup/SetupImage.h"
#include "setup/TimeClient.h"
#include "setup/record/RecordBudget.h"
#include "setup/record/RecordConfig.h"

#include <QString>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <ctime>
#include <initializer_list>
#include <utility>
#include <vector>

namespace k5sim {

namespace {

using namespace SetupDb;

constexpr const char* kCameraNames[16] = {
    "ENTRANCE",       "LOBBY",       "RECEPTION",  "CAR PARK NORTH", "CAR PARK SOUTH", "LOADING BAY",
    "WAREHOUSE 1",    "WAREHOUSE 2", "CORRIDOR 1", "STAIRS",         "SERVER ROOM",    "CASH DESK",
    "STAFF ENTRANCE", "BACK DOOR",   "FENCE EAST", "FENCE WEST",
};

struct Account
{
    const char* name;
    const char* password;
    int level;
    int logout;                         // automatic log-out choice 0-3
    std::array<std::uint8_t, 8> rights; // by right index
    int liveChannels;                   // the first n channels may be watched
};

constexpr std::array<std::uint8_t, 8> Rights(std::initializer_list<int> granted)
{
    std::array<std::uint8_t, 8> r{};
    for (int k : granted)
        r[static_cast<std::size_t>(k)] = 1;
    return r;
}

// Accounts 1-3 after the demo's own; the rest of the slots stay free. A
// manager runs the recorder but leaves rebooting it to the administrator; a
// guard watches, turns cameras, searches and plays back; the night shift
// watches the first cameras and searches.
constexpr Account kAccounts[3] = {
    {"manager", "2580", 1, 2,
     Rights({RIGHT_STOP_RECORD, RIGHT_REMOTE_SETUP, RIGHT_SEARCH, RIGHT_BACKUP, RIGHT_PTZ,
             RIGHT_HIDDEN_CAMERA, RIGHT_ADMISSION}),
     16},
    {"guard", "1357", 1, 1, Rights({RIGHT_SEARCH, RIGHT_PTZ, RIGHT_ADMISSION}), 16},
    {"night", "2468", 1, 1, Rights({RIGHT_SEARCH, RIGHT_ADMISSION}), 8},
};

int Shown(int channels)
{
    return channels == 4 || channels == 8 ? channels : 16;
}

class Builder
{
public:
    explicit Builder(const DemoSetupKind& kind) : m_kind(kind), m_n(Shown(kind.channels)), m_ref(m_image) {}

    Bytes Build()
    {
        Header();
        Display();
        Record();
        Events();
        System();
        ConvertDbToNetwork(m_image.data());
        Bytes out(std::max<std::size_t>(m_kind.size, kUsedEnd), 0);
        std::copy_n(m_image.begin(), std::min(out.size(), m_image.size()), out.begin());
        return out;
    }

private:
    bool FourValueSchedule() const { return m_kind.subMajor == 3 || m_kind.subMajor == 4; }
    bool Profiles() const { return m_kind.subMajor == 6; }
    bool AudioInput(int ch) const { return !Profiles() || ch < 4; }
    void Text(const Field& f, int i, const std::string& text)
    {
        m_ref.SetText(f, i, QString::fromLatin1(text.c_str()));
    }
    // Single fields and their values.
    void Values(std::initializer_list<std::pair<Field, std::uint32_t>> values)
    {
        for (const auto& [field, value] : values)
            m_ref.Set(field, value);
    }
    // Every shown channel of a per-channel field gets `value(ch)`, the
    // others 0.
    template <class Fn> void PerChannel(const Field& f, Fn value)
    {
        for (int ch = 0; ch < kChannels; ++ch)
            m_ref.Set(f, ch, ch < m_n ? static_cast<std::uint32_t>(value(ch)) : 0u);
    }
    // A record block at one resolution with the rates the record pages refill
    // for it: the even share of the standard's budget.
    void Block(const Field& resolution, const Field& rate, int code)
    {
        const std::vector<int> rates = RecordBudget::DefaultRates(m_n, m_kind.videoStandard, code);
        PerChannel(resolution, [code](int) { return code; });
        PerChannel(rate, [&rates](int ch) { return ch < static_cast<int>(rates.size()) ? rates[ch] : 0; });
    }
    // Audio on the first channel, where that channel may carry it.
    void Audio(const Field& audio)
    {
        PerChannel(audio, [this](int ch) { return ch == 0 && AudioInput(ch); });
    }

    void Header()
    {
        m_ref.Set(VersionMajor, static_cast<std::uint32_t>(m_kind.versionMajor));
        m_ref.Set(VersionMinor, static_cast<std::uint32_t>(m_kind.versionMinor));
        m_ref.Set(VideoStandard, static_cast<std::uint32_t>(m_kind.videoStandard != 0));
        m_ref.Set(DeviceNumber, 1);
        m_ref.Set(RecorderTime, m_kind.recorderTime);
    }

    void Display()
    {
        for (int ch = 0; ch < kChannels; ++ch) {
            // The outdoor cameras a little brighter and less saturated.
            const bool outdoor = ch == 3 || ch == 4 || ch >= 14;
            m_ref.Set(Hue, ch, 50);
            m_ref.Set(Saturation, ch, outdoor ? 45 : 50);
            m_ref.Set(Contrast, ch, 50);
            m_ref.Set(Brightness, ch, outdoor ? 55 : 50);
            m_ref.Set(Covert, ch, 0);
            Text(CameraName, ch, DemoCameraName(ch));
            m_ref.Set(SpotDwell, ch, 5);
            m_ref.Set(SpotEvent, ch, ch < m_n ? 1 : 0);
            m_ref.Set(CameraEnable, ch, 1);
        }
        // The date always shown, events for 5 seconds.
        Values({{SpotMode, 0},
                {OsdChoiceA, 3},
                {OsdSwitchA, 1},
                {OsdSwitchB, 1},
                {OsdNumber, 0},
                {OsdChoiceB, 1},
                {OsdMinutesA, 0},
                {OsdMinutesB, 1}});
    }

    void Record()
    {
        using RecordBudget::k2Cif;
        using RecordBudget::kCif;
        const int standard = m_kind.videoStandard != 0 ? 1 : 0;
        m_ref.Set(EventMode, 1);
        m_ref.Set(EventSwitchA, 1);
        m_ref.Set(EventSwitchB, 1);
        m_ref.Set(EventModeValue,
                  static_cast<std::uint32_t>(RecordConfig::DefaultEventRate(m_n, standard, 1)));
        m_ref.Set(PreEventDuration, 10);
        m_ref.Set(PostEventDuration, 30);
        m_ref.Set(EventListChoice, 1);
        for (int i = 0; i < 3; ++i)
            m_ref.Set(NonEventRate, i, static_cast<std::uint32_t>(1 + i));
        m_ref.Set(RecordConfigMode, 0);
        m_ref.Set(EventListChoiceB, 0);

        Block(PlainResolution, PlainRate, kCif);
        Audio(PlainAudio);
        Block(SensorResolution, SensorRate, k2Cif);
        Audio(SensorAudio);
        Block(MotionResolution, MotionRate, kCif);
        Audio(MotionAudio);
        // The second motion rate set shares the motion resolution's budget.
        Block(SensitivityResolution, SensitivityRate, kCif);
        Audio(SensitivityAudio);
        Block(ScheduleResolution, ScheduleRate, kCif);
        Audio(ScheduleAudio);
        PerChannel(MotionSensitivity, [](int ch) { return ch % 4 == 3 ? 0 : 1; });
        PerChannel(SensitivitySensitivity, [](int) { return 1; });
        MotionAreas();
        Schedule();

        PerChannel(DaysRecordOn, [](int) { return 1; });
        Audio(DaysAudio);
        PerChannel(DaysResolution, [](int) { return kCif; });
        m_ref.Set(DaysValue, 30);
        const std::uint8_t rank[5] = {2, 1, 3, 0, 6}; // motion, sensor, schedule, continuous, none
        for (int r = 0; r < 5; ++r)
            m_ref.Set(RecordModeRank, r, rank[r]);

        SensorsAndPresets();
        // Four record profiles: day, night, weekend and holiday, coarser
        // pictures at lower rates from one to the next.
        const int codes[4] = {kCif, kCif, k2Cif, k2Cif};
        for (int p = 0; p < 4; ++p) {
            m_ref.Set(ProfileSensorFlag, p, p == 0 ? 1 : 0);
            const std::vector<int> rates = RecordBudget::DefaultRates(m_n, standard, codes[p]);
            for (int ch = 0; ch < kChannels; ++ch) {
                const bool shown = ch < m_n;
                const int rate = shown ? std::max(1, rates[static_cast<std::size_t>(ch)] - p) : 0;
                m_ref.SetByteOf(ProfileResolution, p, ch, static_cast<std::uint8_t>(shown ? codes[p] : 0));
                m_ref.SetByteOf(ProfileRate, p, ch, static_cast<std::uint8_t>(rate));
                m_ref.SetByteOf(ProfileAudio, p, ch,
                                static_cast<std::uint8_t>(shown && ch < 2 && AudioInput(ch)));
            }
        }
        for (int k = 0; k < 4; ++k)
            m_ref.Set(AudioInputChannel, k, static_cast<std::uint32_t>(k < m_n ? k : 0));
    }

    // Each camera watches the part of its picture where people pass: the
    // whole picture below the clock line, the middle, or the lower half.
    void MotionAreas()
    {
        for (int ch = 0; ch < kChannels; ++ch)
            for (int r = 0; r < 9; ++r)
                for (int c = 0; c < 11; ++c) {
                    bool on = false;
                    if (ch < m_n && r < 8 && c < 10) {
                        switch (ch % 3) {
                        case 0:
                            on = r >= 1;
                            break;
                        case 1:
                            on = r >= 2 && r <= 5 && c >= 2 && c <= 7;
                            break;
                        default:
                            on = r >= 4;
                            break;
                        }
                    }
                    m_ref.SetByteOf(MotionGrid, ch, 11 * r + c, on ? 1 : 0);
                }
    }

    // Office hours on weekdays; with four values the normal recording then,
    // the mixed one at night and motion at weekends.
    void Schedule()
    {
        for (int day = 0; day < 7; ++day)
            for (int hour = 0; hour < 24; ++hour) {
                const bool weekday = day >= 1 && day <= 5;
                const bool office = weekday && hour >= 7 && hour < 19;
                int v = 0;
                if (FourValueSchedule())
                    v = office ? 0 : weekday ? 3 : 2;
                else
                    v = office || (day == 6 && hour >= 8 && hour < 13);
                m_ref.SetByteOf(WeeklySchedule, day, hour, static_cast<std::uint8_t>(v));
            }
    }

    void SensorsAndPresets()
    {
        // The door contacts start recording on the cameras that watch their
        // doors: the entrance and the lobby, the reception, the loading bay
        // and the warehouse; the fourth input has nothing wired.
        const std::vector<std::vector<int>> links = {{0, 1}, {2}, {5, 6}, {}};
        for (int s = 0; s < 4; ++s)
            for (int ch = 0; ch < kChannels; ++ch) {
                const auto& cams = links[static_cast<std::size_t>(s)];
                const bool linked = ch < m_n && std::find(cams.begin(), cams.end(), ch) != cams.end();
                m_ref.SetByteOf(SensorLink, s, ch, static_cast<std::uint8_t>(linked));
            }
        // An alarm turns the sensor's camera to a preset and tours the next
        // camera; the other entries are free.
        for (int s = 0; s < 16; ++s)
            for (int k = 0; k < 4; ++k) {
                const int camera = k == 0 ? s % m_n + 1 : k == 1 ? (s + 1) % m_n + 1 : 0;
                m_ref.SetByteOf(PresetCamera, s, k, static_cast<std::uint8_t>(camera));
                m_ref.SetByteOf(PresetAction, s, k, static_cast<std::uint8_t>(camera == 0 ? 2 : k));
                m_ref.Set(PresetNumber, 4 * s + k,
                          static_cast<std::uint32_t>(camera == 0 ? 1 : 10 * s + k + 1));
            }
        const std::uint8_t kinds[4] = {1, 1, 2, 0}; // N.O., N.O., N.C., none
        for (int s = 0; s < kChannels; ++s)
            m_ref.Set(SensorKind, s, s < 4 ? kinds[s] : 0u);
    }

    void Events()
    {
        Text(MailAddress, 0, "security@example.com");
        Text(MailAddress, 1, "manager@example.com");
        Text(MailAddress, 2, "");
        Text(MailAddress, 3, "recorder@example.com");
        m_ref.Set(MailMode, 1);
        Text(SmtpId, 0, "recorder");
        Text(SmtpPassword, 0, "");
        const std::uint8_t notify[4] = {1, 1, 1, 0}, actionA[4] = {1, 1, 0, 0}, actionB[4] = {1, 0, 1, 0};
        for (int k = 0; k < 4; ++k) {
            m_ref.Set(NotifyOnEvent, k, notify[k]);
            m_ref.Set(ActionAOnEvent, k, actionA[k]);
            m_ref.Set(ActionBOnEvent, k, actionB[k]);
        }
        Values({{NotifyOnEventExt, 1},
                {ActionAOnEventExt, 0},
                {ActionBOnEventExt, 0},
                {ActionBExtraRow, 0},
                {ActionADuration, 10},
                {ActionBDuration, 30}});
        // Twice a day at 8:00 and 18:00, once a day at 9:00, weekly on Monday.
        const std::uint8_t times[4][3] = {{8, 0, 0}, {18, 0, 0}, {9, 0, 0}, {9, 0, 0}};
        const Field* fields[4] = {&MailTime1, &MailTime2, &MailTime3, &MailTime4};
        for (int t = 0; t < 4; ++t)
            for (int i = 0; i < 3; ++i)
                m_ref.Set(*fields[t], i, times[t][i]);
        m_ref.Set(MailDay, 1);
        PerChannel(MailImageAttach, [](int ch) { return ch < 4; });
    }

    void System()
    {
        m_ref.Set(Language, 0);
        m_ref.Set(DateFormat, 0);
        m_ref.Set(BasicState, 0);
        m_ref.Set(AutoDeleteDays, 60);
        for (int ch = 0; ch < kChannels; ++ch) {
            // PTZ domes answer to their channel's number, the second protocol
            // of the recorder's list at 4800 bps; the controller on the first
            // at 9600.
            m_ref.Set(PtzId, ch, static_cast<std::uint32_t>(ch + 1));
            m_ref.Set(PtzProtocol, ch, 1);
            m_ref.Set(PtzBaud, ch, 1);
            m_ref.Set(KeyboardId, ch, ch == 0 ? 1 : 0);
            m_ref.Set(KeyboardProtocol, ch, 0);
            m_ref.Set(KeyboardBaud, ch, 2);
            // Limits as slider steps 1-10, stored one less.
            m_ref.Set(PanLow, ch, 0);
            m_ref.Set(PanHigh, ch, 9);
            m_ref.Set(TiltLow, ch, 1);
            m_ref.Set(TiltHigh, ch, 8);
            m_ref.Set(BasicChannelFlag, ch, 1);
        }
        // The machine's own zone and summer rule, so that the zone page's
        // clock reads the wall clock the pictures carry.
        Summertime();
        m_ref.Set(NtpEnable, 1);
        m_ref.Set(NtpServerChoice, 1);
        Text(NtpServerFixedName, 0, "time.example.com");
        const std::uint8_t address[4] = {192, 0, 2, 123};
        for (int i = 0; i < 4; ++i)
            m_ref.Set(NtpServerAddress, i, address[i]);
        Text(NtpServerName, 0, "ntp.example.com");
        Values({{EtcChoiceA, 1},
                {EtcChoiceB, 1},
                {EtcChoiceC, 0},
                {SmartEnable, 1},
                {SmartValue, 5},
                {SmartOption, 1},
                {Rs485Use, 1}});
        Accounts();
    }

    // The machine's zone over the recorder clock's year: the nearest of the
    // recorder's zones, and, where the machine keeps summer time, a rule of
    // the user's in the weekday form with the days of that year, as the
    // summer-time page derives them (a southern summer ends before it
    // starts), and the machine's saving, to the minute.
    void Summertime()
    {
        WallTime now;
        const int year = BreakDownWall(m_kind.recorderTime, now) ? now.year : 2025;
        const std::function<int(std::int64_t)> offsetAt =
            m_kind.offsetAt ? m_kind.offsetAt : std::function<int(std::int64_t)>(EasternOffsetAt);
        // The UTC instant of the recorder's clock, as the machine counts it.
        const std::int64_t wall = m_kind.recorderTime;
        const std::int64_t utc = wall - offsetAt(wall - offsetAt(wall));
        const MachineZone zone = MachineZoneOfYear(year, utc, offsetAt);
        m_ref.Set(TimeZoneIndex, static_cast<std::uint32_t>(zone.zone));
        m_ref.Set(DstRuleForm, 0);
        m_ref.Set(DstConfirm, 1);
        m_ref.Set(DstMode, zone.summer ? 1 : 0);
        if (!zone.summer)
            return;
        const MachineZone::Moment* moments[2] = {&zone.start, &zone.end};
        const Field* ends[2] = {&DstStart, &DstEnd};
        for (int e = 0; e < 2; ++e) {
            const MachineZone::Moment& m = *moments[e];
            const WeekAndWeekday w = DayToWeekAndWeekday(year, m.month, m.day - 1);
            m_ref.Set(*ends[e], 0, static_cast<std::uint32_t>(m.month));
            m_ref.Set(*ends[e], 1, static_cast<std::uint32_t>(w.week));
            m_ref.Set(*ends[e], 2, static_cast<std::uint32_t>(w.weekday));
            m_ref.Set(*ends[e], 3, static_cast<std::uint32_t>(m.day - 1));
            m_ref.Set(*ends[e], 4, static_cast<std::uint32_t>(m.hour));
            m_ref.Set(*ends[e], 5, static_cast<std::uint32_t>(m.minute));
        }
        m_ref.Set(DstOffsetHours, static_cast<std::uint32_t>(zone.saving / 3600));
        m_ref.Set(DstOffsetMinutes, static_cast<std::uint32_t>(zone.saving % 3600 / 60));
    }

    void Accounts()
    {
        auto account = [this](int u, const std::string& name, const std::string& password, int level,
                              int logout, const std::array<std::uint8_t, 8>& rights, int live) {
            Text(UserName, u, name);
            Text(UserPassword, u, password);
            m_ref.Set(UserLevel, u, static_cast<std::uint32_t>(level));
            m_ref.Set(UserLogoutA, u, static_cast<std::uint32_t>(logout));
            m_ref.Set(UserLogoutB, u, static_cast<std::uint32_t>(logout));
            for (int k = 0; k < 8; ++k)
                m_ref.SetByteOf(SetupDb::UserRight, k, u, rights[static_cast<std::size_t>(k)]);
            for (int ch = 0; ch < kChannels; ++ch)
                m_ref.SetByteOf(UserLiveChannel, u, ch, static_cast<std::uint8_t>(ch < m_n && ch < live));
        };
        account(0, m_kind.user, m_kind.password, 1, 0, Rights({0, 1, 2, 3, 4, 5, 6, 7}), 16);
        for (int u = 1; u <= 3; ++u) {
            const Account& a = kAccounts[u - 1];
            account(u, a.name, a.password, a.level, a.logout, a.rights, a.liveChannels);
        }
        for (int u = 4; u < 8; ++u)
            account(u, "", "", 0, 0, {}, 0);
        Text(ArchiveLogPassword, 0, "8642");
    }

    const DemoSetupKind m_kind;
    const int m_n;
    SetupDbImage m_image{};
    ImageRef m_ref;
};

} // namespace

std::string DemoCameraName(int channel)
{
    return channel >= 0 && channel < 16 ? kCameraNames[channel] : std::string();
}

int NearestZone(int offsetSeconds)
{
    int best = 1;
    for (int zone = 1; zone <= kZoneCount; ++zone) {
        if (std::abs(ZoneOffsetSeconds(zone) - offsetSeconds) <
            std::abs(ZoneOffsetSeconds(best) - offsetSeconds))
            best = zone;
    }
    return best;
}

namespace {

// A change of the offset: the first second of the new one, and both.
struct OffsetChange
{
    std::int64_t at = 0;
    int before = 0;
    int after = 0;
};

// UTC seconds of 00:00 on 1 January of `year`.
std::int64_t NewYearUtc(int year)
{
    return WallSeconds(WallTime{year, 1, 1, 0, 0, 0});
}

} // namespace

MachineZone MachineZoneOfYear(int year, std::int64_t utc, const std::function<int(std::int64_t)>& offsetAt)
{
    // Every change within the year on any clock: an hour's steps from a day
    // before to a day after, each change found to its second.
    std::vector<OffsetChange> changes;
    const std::int64_t from = NewYearUtc(year) - 86400;
    const std::int64_t to = NewYearUtc(year + 1) + 86400;
    int last = offsetAt(from);
    for (std::int64_t t = from + 3600; t <= to; t += 3600) {
        const int now = offsetAt(t);
        if (now == last)
            continue;
        std::int64_t lo = t - 3600, hi = t; // last at lo, now at hi
        while (hi - lo > 1) {
            const std::int64_t mid = lo + (hi - lo) / 2;
            (offsetAt(mid) == last ? lo : hi) = mid;
        }
        changes.push_back({hi, last, now});
        last = now;
    }
    MachineZone zone;
    const OffsetChange* rise = nullptr;
    const OffsetChange* fall = nullptr;
    for (const OffsetChange& c : changes)
        (c.after > c.before ? rise : fall) = &c;
    zone.summer =
        changes.size() == 2 && rise && fall && rise->after - rise->before == fall->before - fall->after;
    if (zone.summer) {
        zone.standardOffset = rise->before;
        zone.saving = rise->after - rise->before;
    } else {
        zone.standardOffset = offsetAt(utc);
    }
    zone.zone = NearestZone(zone.standardOffset);
    if (!zone.summer)
        return zone;
    // On the zone's standard clock, as the recorder compares its rule.
    const auto moment = [&](std::int64_t at) {
        WallTime t;
        BreakDownWall(at + ZoneOffsetSeconds(zone.zone), t);
        return MachineZone::Moment{t.month - 1, t.day, t.hour, t.minute};
    };
    zone.start = moment(rise->at);
    zone.end = moment(fall->at);
    return zone;
}

int MachineOffsetAt(std::int64_t utc)
{
    const std::time_t t = static_cast<std::time_t>(utc);
    std::tm local{};
    localtime_r(&t, &local);
    return static_cast<int>(local.tm_gmtoff);
}

int EasternOffsetAt(std::int64_t utc)
{
    WallTime t;
    if (!BreakDownWall(utc - 5 * 3600, t))
        return -5 * 3600;
    // The change instants on UTC: 2:00 standard is 7:00 UTC, 2:00 summer
    // time 6:00 UTC.
    const std::int64_t start = WallSeconds({t.year, 3, NthWeekdayDay(t.year, 2, 1, 0), 7, 0, 0});
    const std::int64_t end = WallSeconds({t.year, 11, NthWeekdayDay(t.year, 10, 0, 0), 6, 0, 0});
    return utc >= start && utc < end ? -4 * 3600 : -5 * 3600;
}

Bytes PlausibleSetupImage(const DemoSetupKind& kind)
{
    return Builder(kind).Build();
}

namespace {

// The image in host order, as the pages read it.
SetupDbImage HostImage(const Bytes& image)
{
    SetupDbImage host{};
    std::copy_n(image.begin(), std::min(image.size(), host.size()), host.begin());
    ConvertDbToHost(host.data());
    return host;
}

} // namespace

ImageRecords RecordsOfImage(const Bytes& image, int channels)
{
    SetupDbImage host = HostImage(image);
    const ImageRef ref(host);
    const int n = Shown(channels);
    DbChangeConfig db;
    for (int ch = 0; ch < n; ++ch) {
        db.cameraNames[static_cast<std::size_t>(ch)] = ref.Text(CameraName, ch).toStdString();
        db.hidden[static_cast<std::size_t>(ch)] = ref.Get(Covert, ch) != 0 ? 1 : 0;
    }
    db.archivePass = ref.Text(ArchiveLogPassword).left(8).toStdString();
    std::vector<UserRow> users(8);
    std::array<std::array<std::uint8_t, 16>, 8> live{};
    for (int u = 0; u < 8; ++u) {
        UserRow& row = users[static_cast<std::size_t>(u)];
        row.name = ref.Text(UserName, u).toStdString();
        row.password = ref.Text(UserPassword, u).toStdString();
        row.level = static_cast<std::uint8_t>(ref.Get(UserLevel, u));
        for (int k = 0; k < 8; ++k)
            row.rights[static_cast<std::size_t>(k)] = ref.ByteOf(SetupDb::UserRight, k, u);
        for (int ch = 0; ch < 16; ++ch)
            live[static_cast<std::size_t>(u)][static_cast<std::size_t>(ch)] =
                ref.ByteOf(UserLiveChannel, u, ch);
    }
    return {BuildDbChange(db), BuildRightChange(users), BuildNetliveChChange(live)};
}

void PushImageRecords(RecorderSim& sim, const Bytes& image, int channels)
{
    const ImageRecords r = RecordsOfImage(image, channels);
    // The live permissions and rights first: the client applies them at the
    // next DB_CHANGE.
    sim.Send(id::RIGHT_CHANGE, r.rightChange);
    sim.Send(id::NETLIVE_CH_CHANGE, r.netlive);
    sim.Send(id::DB_CHANGE, r.dbChange);
}

bool ImageAccountMatches(const Bytes& image, const std::string& user, const std::string& password)
{
    SetupDbImage host = HostImage(image);
    const ImageRef ref(host);
    for (int u = 0; u < 8; ++u) {
        const std::string name = ref.Text(UserName, u).toStdString();
        if (!name.empty() && SameLogin(name, user) &&
            SameLogin(ref.Text(UserPassword, u).toStdString(), password))
            return true;
    }
    return false;
}

void CameraTitleHistory::Set(std::uint32_t from, const Bytes& image, int channels)
{
    SetupDbImage host = HostImage(image);
    const ImageRef ref(host);
    std::array<std::string, 16> titles;
    for (int ch = 0; ch < Shown(channels); ++ch)
        titles[static_cast<std::size_t>(ch)] = ref.Text(CameraName, ch).toStdString();
    std::lock_guard<std::mutex> lock(m_lock);
    // A change at the same second replaces that second's titles.
    while (!m_titles.empty() && m_titles.back().first >= from)
        m_titles.pop_back();
    // Most setup changes leave the titles as they were: only a change of
    // them is a new entry.
    if (!m_titles.empty() && m_titles.back().second == titles)
        return;
    // A recorder that runs for months keeps its memory: the oldest change
    // goes, and the times before the oldest kept take its titles.
    if (m_titles.size() >= kKeptChanges)
        m_titles.erase(m_titles.begin());
    m_titles.emplace_back(from, std::move(titles));
}

std::size_t CameraTitleHistory::Changes() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_titles.size();
}

std::string CameraTitleHistory::TitleAt(int channel, std::uint32_t time) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    for (auto it = m_titles.rbegin(); it != m_titles.rend(); ++it) {
        if (it->first <= time)
            return it->second[static_cast<std::size_t>(channel & 15)];
    }
    return m_titles.empty() ? std::string() : m_titles.front().second[static_cast<std::size_t>(channel & 15)];
}

void ServeImageAccounts(RecorderSim& sim, SimSetup& setup, int channels, CameraTitleHistory* titles)
{
    sim.SetLoginCheck([&setup](const std::string& user, const std::string& password) {
        return ImageAccountMatches(setup.Image(), user, password);
    });
    setup.OnImageChanged([channels, titles](RecorderSim& s, const Bytes& before, const Bytes& after) {
        if (titles)
            titles->Set(s.Now(), after, channels);
        const ImageRecords was = RecordsOfImage(before, channels);
        const ImageRecords is = RecordsOfImage(after, channels);
        if (was.dbChange != is.dbChange || was.rightChange != is.rightChange || was.netlive != is.netlive)
            PushImageRecords(s, after, channels);
    });
}

} // namespace k5sim
