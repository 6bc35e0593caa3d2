// recorder-sim: the recorder simulator as a program, for the demo and for
// trying the client by hand.
//
//   recorder-sim [--port N] [--channels N] [--product N] [--flags2 N]
//                [--user NAME] [--password TEXT] [--no-hello-answer] [--live]
//                [--sub-product MAJOR[.MINOR]] [--setup-version MAJOR.MINOR]
//                [--time-port N] [--patterned-setup]
//                [--days N] [--cameras N] [--intervals-per-day N] [--events N]
//                [--log-records N]
//                [--reply ID:STEP[,STEP...]] [--reply-delay MS] [--withdraw-on-cancel]
//
// --days, --cameras, --intervals-per-day and --events serve a long archive
// instead of the demo's two months (see SimArchiveOptions.h for the ranges
// and defaults); --log-records serves a log of that many records.
// --live streams moving pictures on every channel once the client asks for
// live view (and plays its recordings back on PLAY_ON_REQ).
//
// Playback and backups carry the recordings of the asked time: each camera's
// test picture at 25 a second, watermarked, captioned with the camera's title
// of that time.
// Every channel has a PTZ camera: PTZ channel requests are answered yes.
// Backups are sized and streamed from the requested range; firmware images
// are accepted, received and reported written.
// It serves a setup image of the given format version (default 5.2, the
// newest the client knows), takes updates and resets it on DB_INIT_REQ;
// --sub-product sets the hello's sub product numbers. The image is a
// plausible configuration of a recorder of that kind (named cameras and
// accounts, rates within the budget, schedules, mail and PTZ settings), and
// what the recorder pushes about it (camera titles, covert cameras, archive
// password, accounts, rights and live channels) is read from it at hello and
// after every update that changes it; --patterned-setup serves the tests'
// patterned image with record settings, preset tables, sensor links and
// motion grid markers written over it instead. --time-port serves the time
// protocol (RFC 868) with the machine's clock (port 0: a free one, printed).
//
// --reply plans how the recorder answers the next requests of message id ID,
// one step per request (answer, drop, hold, twice, delay, delayMS), as a
// recorder that loses, repeats or delays an answer would; held requests are
// never answered here. --reply-delay sets the delay of the delay steps
// (default 200 ms); delayMS delays its answer MS milliseconds (a recorder 40 s
// late: delay40000). Delayed answers come in the order asked. --withdraw-on-cancel makes CAPA_CAL_CANCEL
// withdraw the size calculations held so far: they are never answered.
//
// It listens on 127.0.0.1 (port 0 picks a free one and prints it), takes the
// logins of the image's accounts (--user and --password name the first) and
// refuses others, reports that it records, and runs until it is interrupted,
// taking one session after another (a client that comes while one is
// connected is closed at once). Its clock is the machine's local time; live
// pictures carry it and the recordings go on with it. A Reboot ends the session
// and the recorder takes the next one a few seconds later. Its MAC address
// follows its port, so that two of them look like two recorders.
#include "RecorderSim.h"
#include "SimArchiveOptions.h"
#include "SimBackupStreams.h"
#include "SimDemoSetup.h"
#include "SimEvent.h"
#include "SimFirmware.h"
#include "SimLiveStreams.h"
#include "SimLog.h"
#include "SimPtz.h"
#include "SimRecordImage.h"
#include "SimSearch.h"
#include "SimSensorImage.h"
#include "SimSetup.h"
#include "SimTimeServer.h"
#include "SimTransfer.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

volatile std::sig_atomic_t g_stop = 0;

void OnSignal(int)
{
    g_stop = 1;
}

void Usage()
{
    std::fprintf(
        stderr,
        "usage: recorder-sim [--port N] [--channels N] [--product N] [--flags2 N]\n"
        "                    [--user NAME] [--password TEXT] [--no-hello-answer] [--live]\n"
        "                    [--sub-product MAJOR[.MINOR]] [--setup-version MAJOR.MINOR]\n"
        "                    [--time-port N] [--patterned-setup]\n"
        "                    [--days 1-3660] [--cameras 1-16] [--intervals-per-day 1-1440]\n"
        "                    [--events 0-1000000] [--log-records 0-12000]\n"
        "                    [--reply ID:answer|drop|hold|twice|delay|delayMS[,...]] [--reply-delay MS]\n"
        "                    [--withdraw-on-cancel]\n");
}

bool NumberArg(int argc, char** argv, int& i, long& value)
{
    if (i + 1 >= argc)
        return false;
    char* end = nullptr;
    value = std::strtol(argv[++i], &end, 0);
    return end != nullptr && *end == '\0';
}

// "M" or "M.N", each 0-255.
bool VersionArg(int argc, char** argv, int& i, int& major, int& minor)
{
    if (i + 1 >= argc)
        return false;
    const char* text = argv[++i];
    char* end = nullptr;
    const long m = std::strtol(text, &end, 10);
    long n = 0;
    if (end == text || m < 0 || m > 255)
        return false;
    if (*end == '.') {
        const char* rest = end + 1;
        n = std::strtol(rest, &end, 10);
        if (end == rest || n < 0 || n > 255)
            return false;
    }
    if (*end != '\0')
        return false;
    major = static_cast<int>(m);
    minor = static_cast<int>(n);
    return true;
}

// "ID:STEP,STEP,..." of --reply, with each delay step's own delay (zero:
// --reply-delay's); false when it does not read.
bool ReplyPlanArg(const std::string& text, std::uint16_t& id, std::vector<k5sim::RecorderSim::Reply>& plan,
                  std::vector<std::chrono::milliseconds>& delays)
{
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos)
        return false;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 0);
    if (end != text.c_str() + colon || value <= 0 || value >= 512)
        return false;
    id = static_cast<std::uint16_t>(value);
    plan.clear();
    delays.clear();
    std::size_t at = colon + 1;
    while (at <= text.size()) {
        const std::size_t comma = std::min(text.find(',', at), text.size());
        const std::string step = text.substr(at, comma - at);
        using Reply = k5sim::RecorderSim::Reply;
        if (step == "answer")
            plan.push_back(Reply::Answer);
        else if (step == "drop")
            plan.push_back(Reply::Drop);
        else if (step == "hold")
            plan.push_back(Reply::Hold);
        else if (step == "twice")
            plan.push_back(Reply::Twice);
        else if (step.rfind("delay", 0) == 0) {
            long ms = 0;
            if (step.size() > 5) {
                char* stop = nullptr;
                ms = std::strtol(step.c_str() + 5, &stop, 10);
                if (*stop != '\0' || ms <= 0 || ms > 600000)
                    return false;
            }
            plan.push_back(Reply::Delay);
            delays.resize(plan.size());
            delays.back() = std::chrono::milliseconds(ms);
        } else
            return false;
        delays.resize(plan.size());
        at = comma + 1;
    }
    return !plan.empty();
}

} // namespace

int main(int argc, char** argv)
{
    k5sim::RecorderSim::Config config;
    std::string user = "admin";
    std::string password = "1234";
    bool live = false;
    int setupMajor = 5, setupMinor = 2;
    long timePort = -1;
    bool patternedSetup = false;
    k5sim::ArchiveOptions archive;
    struct ReplyPlan
    {
        std::uint16_t id;
        std::vector<k5sim::RecorderSim::Reply> plan;
        std::vector<std::chrono::milliseconds> delays;
    };
    std::vector<ReplyPlan> replyPlans;
    long replyDelay = -1;
    bool withdrawOnCancel = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        long v = 0;
        const k5sim::ArchiveOptionResult sized = k5sim::ParseArchiveOption(argc, argv, i, archive);
        if (sized == k5sim::ArchiveOptionResult::Bad) {
            Usage();
            return 2;
        }
        if (sized == k5sim::ArchiveOptionResult::Taken) {
            continue;
        } else if (arg == "--port" && NumberArg(argc, argv, i, v) && v >= 0 && v <= 65535) {
            config.port = static_cast<std::uint16_t>(v);
        } else if (arg == "--channels" && NumberArg(argc, argv, i, v) && v >= 0 && v <= 255) {
            config.hello.channelNum = static_cast<std::uint8_t>(v);
        } else if (arg == "--product" && NumberArg(argc, argv, i, v) && v >= 0 && v <= 255) {
            config.hello.productNumber = static_cast<std::uint8_t>(v);
        } else if (arg == "--flags2" && NumberArg(argc, argv, i, v) && v >= 0 && v <= 255) {
            config.hello.flags2 = static_cast<std::uint8_t>(v);
        } else if (arg == "--user" && i + 1 < argc) {
            user = argv[++i];
        } else if (arg == "--password" && i + 1 < argc) {
            password = argv[++i];
        } else if (arg == "--sub-product") {
            int major = 0, minor = 0;
            if (!VersionArg(argc, argv, i, major, minor)) {
                Usage();
                return 2;
            }
            config.hello.subMajor = static_cast<std::uint8_t>(major);
            config.hello.subMinor = static_cast<std::uint8_t>(minor);
        } else if (arg == "--setup-version") {
            if (!VersionArg(argc, argv, i, setupMajor, setupMinor)) {
                Usage();
                return 2;
            }
        } else if (arg == "--time-port" && NumberArg(argc, argv, i, v) && v >= 0 && v <= 65535) {
            timePort = v;
        } else if (arg == "--patterned-setup") {
            patternedSetup = true;
        } else if (arg == "--reply" && i + 1 < argc) {
            std::uint16_t id = 0;
            std::vector<k5sim::RecorderSim::Reply> plan;
            std::vector<std::chrono::milliseconds> delays;
            if (!ReplyPlanArg(argv[++i], id, plan, delays)) {
                Usage();
                return 2;
            }
            replyPlans.push_back({id, std::move(plan), std::move(delays)});
        } else if (arg == "--reply-delay" && NumberArg(argc, argv, i, v) && v >= 0 && v <= 600000) {
            replyDelay = v;
        } else if (arg == "--withdraw-on-cancel") {
            withdrawOnCancel = true;
        } else if (arg == "--live") {
            live = true;
        } else if (arg == "--no-hello-answer") {
            config.hello.reply = k5sim::HelloConfig::Reply::NoAnswer;
        } else if (arg == "--help" || arg == "-h") {
            Usage();
            return 0;
        } else {
            Usage();
            return 2;
        }
    }

    config.clock = k5sim::LocalWallClock;
    const std::uint32_t now = k5sim::LocalWallClock();
    config.recorderTime = now;
    // The camera titles of each time, as the recordings are stamped with them.
    k5sim::CameraTitleHistory titles;
    k5sim::RecorderSim sim(config);
    for (ReplyPlan& r : replyPlans)
        sim.PlanReplies(r.id, std::move(r.plan), std::move(r.delays));
    if (replyDelay >= 0)
        sim.PlanDelay(std::chrono::milliseconds(replyDelay));
    if (withdrawOnCancel)
        sim.WithdrawOn(299, 99); // CAPA_CAL_CANCEL withdraws TRANS_ON_REQ
    k5sim::SimPtz ptz(sim);
    // Recordings of this month and the last (or the long archive asked for)
    // on the cameras it has, up to the recorder's clock (the local wall clock
    // read as UTC), and from then on every camera it has records on with
    // that clock; searches, playback and backups read the same ones.
    const k5sim::SimCatalogue catalogue =
        k5sim::ArchiveCatalogue(archive, now, config.hello.channelNum, k5sim::LocalWallClock);
    k5sim::SimSearch search(sim, catalogue);
    {
        // A log of every kind over the last day (or as long as asked), and a
        // status with one disk.
        k5sim::SearchScript script;
        script.fragment = 65535;
        script.log = k5sim::BuildLog(k5sim::ArchiveLog(archive, now));
        k5sim::StatusFields status;
        status.totalMB = 2000 * 1024;
        status.freeMB = 750 * 1024;
        script.status = k5sim::BuildStatus(status);
        search.SetScript(script);
    }
    k5sim::SimTransfer transfer(sim);
    transfer.Config().keepFrames = false;
    transfer.SetCatalogue(&catalogue);
    // The recordings: each camera's test picture of each moment at 25 a
    // second, watermarked, with the camera's title of its time. Backups and
    // remote playback of a time carry the same frames; downloads play back
    // with their watermark check, as the recorder's do. The size estimate is
    // the rate a second of those pictures takes.
    auto recordings = std::make_shared<k5sim::SimRecordings>(
        352, 288, 25, [&titles, patternedSetup](int channel, std::uint32_t time) {
            return patternedSetup ? "CAM " + std::to_string(channel + 1) : titles.TitleAt(channel, time);
        });
    k5sim::ServeWatermarkedBackups(transfer, recordings);
    {
        std::size_t bytes = 0;
        for (int i = 0; i < recordings->Fps(); ++i)
            bytes += recordings->Frame(0, now, i).size();
        transfer.Config().kbPerSecond = static_cast<std::uint32_t>((bytes + 1023) / 1024);
    }
    k5sim::SimFirmware firmware(sim);
    k5sim::SimSetup setup(sim, 7000, static_cast<std::uint8_t>(setupMajor),
                          static_cast<std::uint8_t>(setupMinor));
    if (patternedSetup) {
        k5sim::SetRecordSettings(setup, k5sim::SimRecordSettings::Plausible(config.hello.channelNum));
        setup.SetFactory();
        // Preset tables, sensor links and motion grids with something to show.
        k5sim::ServeSensorPageFields(setup);
    } else {
        k5sim::DemoSetupKind kind;
        kind.channels = config.hello.channelNum;
        kind.subMajor = config.hello.subMajor;
        kind.versionMajor = setupMajor;
        kind.versionMinor = setupMinor;
        kind.user = user;
        kind.password = password;
        kind.recorderTime = now;
        // The recorder's clock is the machine's local time: its zone and
        // summer rule are the machine's, as far as the recorder's zone table
        // holds them.
        kind.offsetAt = k5sim::MachineOffsetAt;
        setup.SetImage(k5sim::PlausibleSetupImage(kind));
        setup.SetFactory();
    }
    k5sim::SimTestMail testMail(sim);
    std::unique_ptr<k5sim::SimLive> liveData;
    if (live) {
        liveData = std::make_unique<k5sim::SimLive>(sim);
        for (int ch = 0; ch < 16; ++ch)
            liveData->SetStream(ch, k5sim::MakePatternStream(ch, 352, 288, 50, 25));
        search.AttachPlayback(*liveData);
        k5sim::PlayRecordings(*liveData, recordings);
    }
    const int channels = config.hello.channelNum;
    if (patternedSetup) {
        sim.SetLoginCheck([user, password](const std::string& u, const std::string& p) {
            return k5sim::SameLogin(u, user) && k5sim::SameLogin(p, password);
        });
    } else {
        titles.Set(0, setup.Image(), channels);
        k5sim::ServeImageAccounts(sim, setup, channels, &titles);
    }
    sim.OnHello([user, password, patternedSetup, channels, &setup](k5sim::RecorderSim& s) {
        if (patternedSetup) {
            k5sim::GrantOperator(s, user, password);
            k5sim::DbChangeConfig db;
            for (int ch = 0; ch < channels && ch < 16; ++ch)
                db.cameraNames[ch] = "CAM " + std::to_string(ch + 1);
            s.Send(k5sim::id::DB_CHANGE, k5sim::BuildDbChange(db));
        } else {
            k5sim::PushImageRecords(s, setup.Image(), channels);
        }
        s.Send(k5sim::id::REC_STATUS, k5sim::BuildRecStatus(0, 1));
        // The recorder's languages (with a free entry) and its DST presets.
        s.Send(k5sim::id::SYS_ETC_INFO_EX,
               k5sim::BuildSysEtcInfoEx({"English", "", "German", "french", "Greek"}));
        s.Send(k5sim::id::DST_INFO, k5sim::BuildDstInfo({{2, 1, 0, 2, 0, 10, 0, 0, 2, 0, 0, 0},
                                                         {2, 4, 0, 1, 0, 9, 4, 0, 1, 0, 0, 0}}));
        // The PTZ pages' protocol lists, both forms; the named one (with a
        // free entry) is the one in force. It replaces the record above, so
        // it carries the languages again.
        s.Send(k5sim::id::SYS_ETC_INFO,
               k5sim::BuildSysEtcInfo({{1, 4}, {2, 4}, {0, 0}, {5, 6}}, {{1, 4}, {2, 2}}));
        s.Send(k5sim::id::SYS_ETC_INFO_EX,
               k5sim::BuildSysEtcInfoEx({{"PELCO-P", 4}, {"PELCO-D", 5}, {"", 0}, {"SIM-DOME", 6}},
                                        {{"SIM-KEYS", 3}, {"", 0}, {"RS-KBD", 0}},
                                        {"English", "", "German", "french", "Greek"}));
    });
    // The time-protocol server the client's NTP page asks for its clock.
    k5sim::SimTimeServer timeServer;
    if (timePort >= 0) {
        timeServer.SetTime(k5sim::SimTimeServer::kNow);
        if (!timeServer.Start(static_cast<std::uint16_t>(timePort))) {
            std::fprintf(stderr, "recorder-sim: cannot listen on time port %ld\n", timePort);
            return 1;
        }
        std::printf("recorder-sim time server on 127.0.0.1:%u\n", unsigned(timeServer.Port()));
    }
    if (!sim.Start()) {
        std::fprintf(stderr, "recorder-sim: cannot listen on port %u\n", unsigned(config.port));
        return 1;
    }
    // Two simulators side by side are two recorders: the MAC's last bytes
    // are the port's.
    sim.Settings().hello.mac[4] = static_cast<std::uint8_t>(sim.Port() >> 8);
    sim.Settings().hello.mac[5] = static_cast<std::uint8_t>(sim.Port());
    std::printf("recorder-sim listening on 127.0.0.1:%u\n", unsigned(sim.Port()));
    std::fflush(stdout);

    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = OnSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    while (!g_stop)
        pause();
    sim.Stop();
    return 0;
}
