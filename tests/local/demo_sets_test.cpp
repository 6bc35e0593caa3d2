// The demo home's pre-made downloads (local-demo-sets) as LSearch plays them:
// written to a folder, found by the folder scan, played by the player's
// engine with the check on. Every picture is the demo recorder's own
// recorded picture of its moment and camera (compared in pixels after a
// real decode) with the camera's title, every watermarked picture verifies
// but the one tampered, and every checksummed picture checks.
#include "../ZoneScope.h"
#include "FakeDecodeWorker.h"
#include "LocalTestDir.h"
#include "RecorderSim.h"
#include "SimArchiveOptions.h"
#include "SimBackupStreams.h"
#include "SimDemoSetup.h"
#include "local/LocalPlayCore.h"
#include "local/LocalPlaylist.h"
#include "streams/LocalDemoSets.h"
#include "streams/TestStreams.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <tuple>

using namespace k5streams;

namespace {

using L = DemoSetsLayout;


class Clock : public ILocalPlayClock
{
public:
    std::int64_t NowMs() override { return now; }
    void WaitFor(int ms) override { now += std::max(ms, 1); }
    void Wake() override {}
    std::int64_t now = 1000000;
};

// (time, msec) of a picture of a camera.
using Moment = std::pair<std::uint32_t, std::uint32_t>;

// Keeps every queued picture's video bytes and the verdict the check gave it.
class DemoWorker : public FakeDecodeWorker
{
public:
    using FakeDecodeWorker::FakeDecodeWorker;
    bool Queue(std::unique_ptr<QueuedFrame> frame) override
    {
        FrameInfo info;
        WireHeader h;
        const std::uint8_t* data = nullptr;
        std::size_t size = 0;
        if (!ReadQueuedItem(frame->item.data(), frame->item.size(), info, h, data, size) || size < 40)
            return false;
        last = {info.time_sec, info.time_msec};
        captions.insert(info.caption);
        video[last].assign(data + 40, data + size);
        return true;
    }

    Moment last{};
    std::map<Moment, std::vector<std::uint8_t>> video;
    std::map<Moment, std::set<int>> verdicts;
    std::set<std::string> captions;
};

class Sink : public ILocalPlaySink
{
public:
    Sink()
    {
        for (int ch = 0; ch < 16; ++ch)
            workers.push_back(std::make_unique<DemoWorker>(ch));
    }
    IDecodeWorker* Worker(int channel) override { return workers[static_cast<std::size_t>(channel)].get(); }
    std::uint16_t VisibleChannels() override { return 0xFFFF; }
    int SingleViewChannel(std::uint16_t, int& index) override
    {
        index = 0;
        return -1;
    }
    bool WatermarkOn() override { return true; }
    // The engine checks a picture right after queuing it.
    void SetWatermarkState(int channel, int state) override
    {
        auto& w = *workers[static_cast<std::size_t>(channel)];
        if (state >= 0)
            w.verdicts[w.last].insert(state);
    }
    void ChainSetup(std::uint32_t, int, bool, int) override {}
    void SetSliderPos(int) override {}
    void SetPlaybackTime(std::uint32_t t) override { time = t; }
    void CommandDone(int) override {}
    void ReportSkippedSet(const std::string& name) override { skipped.push_back(name); }
    void ReportNextDownload(const std::string& name, int, int, bool) override { next.push_back(name); }
    void PlayEnded() override {}
    std::unique_ptr<IAudioWorker> CreateAudio() override { return nullptr; }

    std::vector<std::unique_ptr<DemoWorker>> workers;
    std::uint32_t time = 0;
    std::vector<std::string> skipped;
    std::vector<std::string> next; // the downloads named at a pause at a download's end
};

std::string FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs the program the demo runs on `folder`; its exit code.
int WriteWithTheDemosProgram(const std::string& folder)
{
    const std::string command =
        std::string(K5_BINARY_DIR) + "/bin/local-demo-sets '" + folder + "' > /dev/null";
    return std::system(command.c_str());
}

} // namespace

TEST(DemoSets, PlayTheRecordersPicturesWithOneTamperedPicture)
{
    // Written by the program the demo runs, into a folder it makes.
    const std::string dir = LocalScratch() + "/Download";
    ASSERT_EQ(WriteWithTheDemosProgram(dir), 0);

    const LocalScanResult scan = ScanDownloadFolder(dir, LocalScan::Play);
    EXPECT_EQ(scan.skipped, 0);
    ASSERT_EQ(scan.sets.size(), 2u);
    // The recordings' start, two hours before now, on a minute.
    const std::uint32_t start = scan.sets[1].firstTime - L::kWatermarkAfter;
    EXPECT_EQ(start % 60, 0u);
    Playlist list;
    const auto built =
        BuildLocalPlaylist(OrderAndChainSets(scan.sets), {0, static_cast<int>(start), 0}, list);
    // In name order.
    EXPECT_EQ(scan.sets[0].name, "demo-checksum");
    EXPECT_EQ(scan.sets[1].name, "demo-watermark");
    ASSERT_NE(built.current, list.end());

    Clock clock;
    Sink sink;
    CLocalPlayCore core(sink, clock);
    core.m_nPlayState = 3;
    core.m_nSpeed = 0;
    core.SetPlaylist(&list, built.current);
    core.SetPlayCommand(3);
    ASSERT_TRUE(core.Begin());
    // Forward at speed 1 to the end; Play again after each pause on a
    // tampered picture, and at the end of the first download.
    int pauses = 0;
    std::size_t named = 0;
    const std::uint32_t end = start + L::kChecksumAfter + L::kChecksumSeconds - 1;
    for (int i = 0; i < 400000 && core.Pass(); ++i) {
        if (core.m_nPlayState == 4) {
            if (sink.time >= end)
                break;
            if (sink.next.size() > named)
                named = sink.next.size();
            else
                ++pauses;
            core.SetPlayCommand(3);
        }
    }
    EXPECT_EQ(sink.time, end) << "played to the end of the download";
    EXPECT_EQ(pauses, 1) << "paused once, on the tampered picture";
    EXPECT_EQ(sink.next, std::vector<std::string>{"demo-checksum"})
        << "and once where the first download ends";
    EXPECT_TRUE(sink.skipped.empty());

    const k5sim::SimRecordings recordings; // the demo recorder's, 352 x 288 at 25 a second
    for (int ch = 0; ch < 8; ++ch) {
        SCOPED_TRACE(ch);
        const DemoWorker& w = *sink.workers[static_cast<std::size_t>(ch)];
        const bool watermarked = ch < 4;
        const std::uint32_t first = start + (watermarked ? L::kWatermarkAfter : L::kChecksumAfter);
        const int seconds = watermarked ? L::kWatermarkSeconds : L::kChecksumSeconds;
        // Every picture of every second, at the recorded rate.
        ASSERT_EQ(w.video.size(), static_cast<std::size_t>(seconds) * 25u);
        ASSERT_EQ(w.video.begin()->first, Moment(first, 0));
        ASSERT_EQ(w.video.rbegin()->first, Moment(first + seconds - 1, 960));
        // Captioned with the camera's title, as the recorder's playback is.
        EXPECT_EQ(w.captions, std::set<std::string>{k5sim::DemoCameraName(ch)});
        int tampered = 0;
        for (const auto& picture : w.video) {
            const Moment& at = picture.first;
            const Moment tamperedAt{start + L::kTamperedSecond, 0};
            const bool isTampered = ch == L::kTamperedChannel && at == tamperedAt;
            const auto v = w.verdicts.find(at);
            ASSERT_NE(v, w.verdicts.end()) << at.first << "." << at.second << " not checked";
            if (isTampered) {
                EXPECT_TRUE(v->second.count(2)) << "the tampered picture fails the check";
                EXPECT_FALSE(v->second.count(1));
                ++tampered;
            } else {
                EXPECT_EQ(v->second, std::set<int>{1}) << at.first << "." << at.second << " not verified";
            }
        }
        EXPECT_EQ(tampered, ch == L::kTamperedChannel ? 1 : 0);
        // Pictures of the set decoded are the recorder's pictures of that
        // moment and camera.
        for (const Moment& at : {Moment(first + 3, 7 * 40), Moment(first + seconds - 1, 24 * 40)}) {
            SCOPED_TRACE(at.first - start);
            const std::vector<std::uint8_t> decoded = DecodeOnePicture(w.video.at(at));
            ASSERT_FALSE(decoded.empty());
            EXPECT_TRUE(decoded == recordings.Decoded(ch, at.first, static_cast<int>(at.second / 40)))
                << "the picture differs from the recording";
        }
    }
}

// A demo home keeps its sets from one start to the next, but sets an older
// demo wrote (no titles, pictures that played as noise) are written anew.
TEST(DemoSets, AnOlderDemosSetsAreReplacedAndCurrentOnesKept)
{
    const std::string dir = LocalScratch();
    LocalSetOptions o;
    o.folder = dir;
    o.name = "demo-watermark";
    ASSERT_FALSE(WriteLocalSets(o, MakeLocalRun(0x50000000, 3, 0x000F, 4, 2, 1, 4)).empty());
    o.name = "demo-checksum";
    ASSERT_FALSE(WriteLocalSets(o, MakeLocalRun(0x50000100, 3, 0x00F0, 4, 3, 2, 4)).empty());
    // The operator's own download and file whose names begin alike.
    o.name = "demo-gate";
    ASSERT_FALSE(WriteLocalSets(o, MakeLocalRun(0x50000200, 3, 0x0001, 4, 0, 1, 4)).empty());
    {
        std::ofstream(dir + "/demo-notes.txt") << "mine";
    }
    std::map<std::string, std::string> own;
    for (const char* name : {"demo-gate.idx", "demo-gate.vih", "demo-gate.vid", "demo-notes.txt"})
        own[name] = FileBytes(dir + "/" + name);

    ASSERT_EQ(WriteWithTheDemosProgram(dir), 0);
    for (const auto& [name, bytes] : own) {
        EXPECT_TRUE(std::filesystem::exists(dir + "/" + name)) << name << " was removed";
        EXPECT_TRUE(FileBytes(dir + "/" + name) == bytes) << name << " was changed";
    }
    LocalScanResult scan = ScanDownloadFolder(dir, LocalScan::Play);
    // In name order: demo-checksum, demo-gate, demo-watermark.
    ASSERT_EQ(scan.sets.size(), 3u);
    EXPECT_EQ(scan.sets[1].name, "demo-gate");
    EXPECT_NE(scan.sets[2].firstTime, 0x50000000u) << "the older set was kept";
    const std::uint32_t first = scan.sets[2].firstTime;
    const auto written = std::filesystem::last_write_time(dir + "/demo-watermark.vid");

    // Current sets are left as they are.
    ASSERT_EQ(WriteWithTheDemosProgram(dir), 0);
    scan = ScanDownloadFolder(dir, LocalScan::Play);
    ASSERT_EQ(scan.sets.size(), 3u);
    EXPECT_EQ(scan.sets[2].firstTime, first);
    EXPECT_EQ(std::filesystem::last_write_time(dir + "/demo-watermark.vid"), written);
}

// The demo recorder's clock is the machine's local wall clock: the demo's
// sets were recorded two hours before it, whatever the machine's zone.
TEST(DemoSets, LieBeforeTheRecordersClockInEveryZone)
{
    const std::string root = LocalScratch();
    // New York's and Tokyo's rules (POSIX forms: no zone database needed).
    const char* const zones[] = {"EST5EDT,M3.2.0,M11.1.0", "JST-9", "UTC0"};
    for (std::size_t z = 0; z < std::size(zones); ++z) {
        SCOPED_TRACE(zones[z]);
        const ZoneScope scoped(zones[z]);
        const std::string dir = root + "/" + std::to_string(z);
        const std::uint32_t before = k5sim::LocalWallClock();
        ASSERT_EQ(WriteWithTheDemosProgram(dir), 0);
        const std::uint32_t after = k5sim::LocalWallClock();

        const LocalScanResult scan = ScanDownloadFolder(dir, LocalScan::Play);
        ASSERT_EQ(scan.sets.size(), 2u);
        ASSERT_EQ(scan.sets[1].name, "demo-watermark");
        const std::uint32_t start = scan.sets[1].firstTime - L::kWatermarkAfter;
        EXPECT_GE(start, (before - 7200) / 60 * 60);
        EXPECT_LE(start, after - 7200);
        const std::uint32_t last = start + L::kChecksumAfter + L::kChecksumSeconds;
        EXPECT_LT(last, after) << "recorded after the recorder's clock";

        // The demo recorder, started just before, holds every second of
        // every camera of both sets: a download is checked against it.
        const k5sim::SimCatalogue recorded =
            k5sim::ArchiveCatalogue(k5sim::ArchiveOptions{}, before, 16, [after] { return after; });
        for (const auto& set : scan.sets) {
            for (std::uint32_t t = set.firstTime; t <= set.lastTime; ++t) {
                std::uint32_t from = 0, to = 0;
                bool goesOn = false;
                EXPECT_TRUE(
                    recorded.StretchAt(L::kWatermarkChannels | L::kChecksumChannels, t, from, to, goesOn) &&
                    from <= t && t < to)
                    << set.name << " at " << t - start << " s: the recorder has no recording";
                for (int ch = 0; ch < 8; ++ch)
                    EXPECT_TRUE(recorded.StretchAt(1u << ch, t, from, to, goesOn))
                        << set.name << " camera " << ch + 1 << " at " << t - start << " s";
            }
        }
    }
}

// Sets of the current kind but of a time the demo recorder no longer holds
// (a demo home last started hours ago) are written again of its time; sets
// within its recorded hours are kept.
TEST(DemoSets, SetsOlderThanTheRecordersRecordingsAreWrittenAgain)
{
    struct Case
    {
        const char* what;
        std::uint32_t before; // seconds before the clock
        bool kept;
    };
    const Case cases[] = {
        {"recorded three hours ago", 3 * 3600, true},
        {"recorded five hours ago", 5 * 3600, false},
        {"recorded two days ago", 2 * 86400, false},
    };
    const std::string root = LocalScratch();
    DemoTitles titles;
    for (int ch = 0; ch < 16; ++ch)
        titles[static_cast<std::size_t>(ch)] = k5sim::DemoCameraName(ch);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = root + "/" + std::to_string(n++);
        std::filesystem::create_directories(dir);
        const std::uint32_t clock = k5sim::LocalWallClock();
        const std::uint32_t start = (clock - c.before) / 60 * 60;
        ASSERT_EQ(WriteDemoSets(dir, start, static_cast<std::uint32_t>(std::time(nullptr)), titles), "");
        ASSERT_EQ(WriteWithTheDemosProgram(dir), 0);
        const std::uint32_t after = k5sim::LocalWallClock();
        const LocalScanResult scan = ScanDownloadFolder(dir, LocalScan::Play);
        ASSERT_EQ(scan.sets.size(), 2u);
        ASSERT_EQ(scan.sets[1].name, "demo-watermark");
        const std::uint32_t first = scan.sets[1].firstTime - L::kWatermarkAfter;
        if (c.kept) {
            EXPECT_EQ(first, start);
        } else {
            EXPECT_GE(first, (clock - 7200) / 60 * 60);
            EXPECT_LE(first, after - 7200);
        }
    }
}
