// The local search views over a large Download folder, warm, against a
// minimal reader that opens each .idx once and reads its header, summary and
// entry table in two reads: the first scan of a run (the folder index built,
// without and with what an earlier run kept of the sets' ends), the
// calendar (first open with its year search, and a year change), the event
// list, the file list, and a Play of a 2-minute set (scan and playlist until
// the first frame reaches a decode worker) with the resident memory it adds
// while it plays and after Stop. The look at every set's ends that follows
// the first paint on the folder's worker is measured too, as the time from
// the first scan's start to the complete truth (not judged: nothing waits
// for it).
//
//   local_archive [--sets N] [--full N] [--runs N] [--short]
//
// Two folders are written through the download writer into a temporary
// folder: N one-day sets of 48 entries (default 5000) and N index-full sets
// of 1024 entries (default 1000), each with the demo's two playable sets as
// the newest footage. Each round times the minimal reader right before each
// figure and right after it, so that a load that comes and goes weighs on
// both alike; every figure is the median of the rounds' ratios of processor
// time (default 7 rounds; target <= 3), printed with their spread and the
// median wall time. A figure is judged by where its median lies with 90%
// confidence (BenchMedianInterval, as backup_download judges): "met" when
// wholly below 3, "missed" when wholly at or above it. While the rounds of a
// figure straddle 3, more rounds are run, up to three times N; if they still
// do, the run ends "not judged" for that figure (exit status 2): rounds on
// both sides of the target measure the machine's load, not the views. The
// folders are removed at exit. --short writes 50 and 10 sets and measures
// each view once.
#include "BenchShort.h"
#include "FakeDecodeWorker.h"
#include "ProcStatus.h"
#include "local/LocalCalendar.h"
#include "local/LocalEndsStore.h"
#include "local/LocalFolderEnds.h"
#include "local/LocalLists.h"
#include "local/LocalPlayCore.h"
#include "local/LocalPlaylist.h"
#include "net/TimeUtil.h"
#include "net/Wire.h"
#include "platform/System.h"
#include "search/SearchCalendar.h"
#include "streams/LocalSetBuilder.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <malloc.h>
#include <string>
#include <time.h>
#include <unistd.h>
#include <vector>

using namespace k5streams;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kPcYear = 2026;

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// The processor time of the calling thread, in milliseconds: what a body
// costs, without the time the thread waits for a core on a loaded machine.
double ThreadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// A body's wall time and processor time, in milliseconds.
struct Timed
{
    double wall = 0, cpu = 0;
};

Timed TimeMs(const std::function<void()>& body)
{
    const auto t0 = Clock::now();
    const double c0 = ThreadCpuMs();
    body();
    return {Ms(Clock::now() - t0), ThreadCpuMs() - c0};
}

// ---------------------------------------------------------------------------
// The folders

std::uint32_t DayStart(int year, int month0, int day1)
{
    return static_cast<std::uint32_t>(UsertimeAsUtc(Usertime{year, month0, day1 - 1, 0, 0, 0}));
}

// The demo's sets: four watermarked channels for two minutes, then after a
// gap one minute of four checksummed channels marked as alarm.
std::uint32_t WriteDemoSets(const std::string& folder, std::uint32_t start)
{
    auto watermarked = MakeLocalRun(start, 120, 0x000F, 4, 2, 1, 4);
    auto checksummed = MakeLocalRun(start + 180, 60, 0x00F0, 4, 3, 2, 4);
    for (LocalFrameSpec& f : checksummed)
        f.eventKind = 1;
    LocalSetOptions o;
    o.folder = folder;
    o.name = "demo-watermark";
    if (WriteLocalSets(o, watermarked).empty())
        return 0;
    o.name = "demo-checksum";
    if (WriteLocalSets(o, checksummed).empty())
        return 0;
    return start;
}

// Two frames per index entry, `length` seconds apart: a new segment starts
// each entry; kinds cycle through plain, alarm, motion and audio.
void AddEntry(std::vector<LocalFrameSpec>& frames, std::uint32_t time, std::uint32_t length,
              std::uint32_t segment)
{
    static const std::uint8_t kinds[4] = {0, 1, 2, 4};
    LocalFrameSpec f;
    f.time = time;
    f.channel = static_cast<int>(segment % 4);
    f.segment = segment;
    f.eventKind = kinds[segment % 4];
    f.video = 64;
    frames.push_back(f);
    f.time = time + length;
    f.key = false;
    frames.push_back(f);
}

// `sets` one-day sets of 48 half-hour entries, the newest in 2015; the
// demo's sets a year later.
bool WriteDaySets(const std::string& folder, int sets, std::uint32_t& demoStart)
{
    const std::uint32_t last = DayStart(2015, 5, 1);
    for (int i = 0; i < sets; ++i) {
        const std::uint32_t day = last - static_cast<std::uint32_t>(sets - 1 - i) * 86400u;
        std::vector<LocalFrameSpec> frames;
        for (std::uint32_t k = 0; k < 48; ++k)
            AddEntry(frames, day + k * 1800, 1200, k + 1);
        LocalSetOptions o;
        o.folder = folder;
        char name[32];
        std::snprintf(name, sizeof name, "day%05d", i);
        o.name = name;
        o.clock = 0x40000000u + static_cast<std::uint32_t>(i) * 16;
        if (WriteLocalSets(o, frames).empty())
            return false;
    }
    demoStart = WriteDemoSets(folder, DayStart(2016, 5, 1) + 3600);
    return demoStart != 0;
}

// One download of `sets` x 1024 one-minute entries: the writer splits it at
// each full index.
bool WriteFullSets(const std::string& folder, int sets, std::uint32_t& demoStart)
{
    const std::uint32_t first = DayStart(2012, 0, 1);
    std::vector<LocalFrameSpec> frames;
    const std::uint32_t entries = static_cast<std::uint32_t>(sets) * 1024u;
    frames.reserve(entries * 2);
    for (std::uint32_t k = 0; k < entries; ++k)
        AddEntry(frames, first + k * 60, 30, k + 1);
    LocalSetOptions o;
    o.folder = folder;
    o.name = "full";
    if (WriteLocalSets(o, frames).empty())
        return false;
    demoStart = WriteDemoSets(folder, first + entries * 60 + 86400);
    return demoStart != 0;
}

// ---------------------------------------------------------------------------
// The yardstick: each .idx opened once, header and summary in one read, the
// entry table in another.

std::size_t MinimalReader(const std::string& folder)
{
    std::size_t entries = 0;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return 0;
    std::vector<std::uint8_t> table;
    while (const dirent* d = ::readdir(dir)) {
        const std::size_t n = std::strlen(d->d_name);
        if (n <= 4 || strcasecmp(d->d_name + n - 4, ".idx") != 0)
            continue;
        const int fd = ::open((folder + "/" + d->d_name).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        std::uint8_t head[192];
        if (::pread(fd, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head)) {
            const std::uint32_t count = std::min<std::uint32_t>(ReadLE32(head + 96), 1024);
            table.resize(static_cast<std::size_t>(count) * 256);
            const ssize_t got = ::pread(fd, table.data(), table.size(), 192);
            if (got > 0)
                entries += static_cast<std::size_t>(got) / 256;
        }
        ::close(fd);
    }
    ::closedir(dir);
    return entries;
}

// ---------------------------------------------------------------------------
// The views, as their pages run them

struct CalendarRun
{
    CSearchCalendarModel model;
    LocalYearMap map;
    LocalScanResult scan;
    bool scanned = false;
    std::string folder;
    bool Open()
    {
        return model.Init(
            [this](int year, std::array<std::uint8_t, 372>& days) {
                if (!scanned) {
                    scan = ScanDownloadFolder(folder, LocalScan::Calendar);
                    scanned = true;
                }
                MarkYearDays(scan.sets, year, map);
                if (map.year == 0)
                    return false;
                for (std::size_t m = 0; m < 12; ++m)
                    for (std::size_t d = 0; d < 31; ++d)
                        days[m * 31 + d] = map.day_flags[m][d];
                return true;
            },
            kPcYear, 0x3F);
    }
};

std::size_t EventList(const std::string& folder)
{
    LocalScanResult scan = ScanDownloadFolder(folder, LocalScan::Event);
    return BuildLocalEvents(SortByFirstTime(std::move(scan.sets))).entries.size();
}

std::size_t FileList(const std::string& folder)
{
    LocalScanResult scan = ScanDownloadFolder(folder, LocalScan::FileList);
    return SortByFirstTime(std::move(scan.sets)).size();
}

// ---------------------------------------------------------------------------
// Play: the player core with workers that only count.

class NullClock : public ILocalPlayClock
{
public:
    std::int64_t NowMs() override { return now; }
    void WaitFor(int ms) override { now += std::max(ms, 1); }
    void Wake() override {}
    std::int64_t now = 1000000;
};

class CountingWorker : public FakeDecodeWorker
{
public:
    using FakeDecodeWorker::FakeDecodeWorker;
    bool Queue(std::unique_ptr<QueuedFrame>) override
    {
        ++queued;
        return true;
    }
    int queued = 0;
};

class CountingSink : public ILocalPlaySink
{
public:
    CountingSink()
    {
        for (int ch = 0; ch < 16; ++ch)
            workers.push_back(std::make_unique<CountingWorker>(ch));
    }
    IDecodeWorker* Worker(int channel) override { return workers[static_cast<std::size_t>(channel)].get(); }
    std::uint16_t VisibleChannels() override { return 0xFFFF; }
    int SingleViewChannel(std::uint16_t, int& index) override
    {
        index = 0;
        return -1;
    }
    bool WatermarkOn() override { return false; }
    void SetWatermarkState(int, int) override {}
    void ChainSetup(std::uint32_t, int, bool, int) override {}
    void SetSliderPos(int) override {}
    void SetPlaybackTime(std::uint32_t) override {}
    void CommandDone(int) override {}
    void ReportSkippedSet(const std::string&) override {}
    void PlayEnded() override {}
    std::unique_ptr<IAudioWorker> CreateAudio() override { return nullptr; }
    int Queued() const
    {
        int n = 0;
        for (const auto& w : workers)
            n += w->queued;
        return n;
    }
    std::vector<std::unique_ptr<CountingWorker>> workers;
};

struct PlayRun
{
    Playlist list;
    CountingSink sink;
    NullClock clock;
    std::unique_ptr<CLocalPlayCore> core;

    // What Play of the local search window does, until the first frame is
    // handed to a worker.
    bool Start(const std::string& folder, std::uint32_t start)
    {
        LocalScanResult scan = ScanDownloadFolder(folder, LocalScan::Play);
        const LocalPlaylistResult built = StartLocalPlaylist(OrderAndChainSets(std::move(scan.sets)),
                                                             {0, static_cast<int>(start), 0}, list);
        if (built.current == list.end())
            return false;
        core = std::make_unique<CLocalPlayCore>(sink, clock);
        core->SetPlaylist(&list, built.current);
        core->SetPlayCommand(3);
        if (!core->Begin())
            return false;
        for (int pass = 0; pass < 1000 && sink.Queued() == 0; ++pass)
            if (!core->Pass())
                break;
        return sink.Queued() > 0;
    }
    // Stop as the main window does it: the player ends, the playlist goes.
    void Stop()
    {
        if (core)
            core->End();
        core.reset();
        list.clear();
        ReleaseFreedMemory();
    }
};

// Each figure's target: at most 3 times the minimal reader of the same folder.
constexpr double kTargetRatio = 3.0;

// The folder being measured, as the verdict names it.
std::string g_folderName;

// One figure over the rounds: each round's time, and its ratio to the
// minimal reader timed right before and right after it. The ratio is of
// processor time (everything runs on this thread, the page cache warm):
// on a machine that other work loads, the wall time of either side follows
// that work more than its own.
struct Figure
{
    Figure(const char* name, std::function<void()> run, bool judge = true)
        : what(name), body(std::move(run)), judged(judge)
    {
    }
    const char* what;
    std::function<void()> body;
    bool judged;
    std::vector<double> ms, ratios;
};

// Whether a judged figure's rounds allow a verdict on it.
bool Judgeable(const Figure& f)
{
    return !f.judged || BenchJudgeable(f.ratios, kTargetRatio);
}

void Report(BenchVerdict& verdict, const Figure& f)
{
    const double ratio = BenchMedian(f.ratios);
    const double least = *std::min_element(f.ratios.begin(), f.ratios.end());
    const double most = *std::max_element(f.ratios.begin(), f.ratios.end());
    const bool judgeable = Judgeable(f);
    const auto [low, high] = BenchMedianInterval(f.ratios);
    std::printf("  %-36s %9.1f ms   %6.2fx the minimal reader (rounds %.2f-%.2f)%s\n", f.what,
                BenchMedian(f.ms), ratio, least, most,
                !f.judged             ? ", not judged"
                : judgeable           ? ""
                : !std::isfinite(low) ? ", too few rounds to judge"
                                      : ", not judged: the rounds straddle 3x");
    if (!f.judged)
        return;
    if (!judgeable)
        verdict.Withhold(BenchFigure("%s, %s %.2fx the minimal reader, rounds %.2f-%.2f over %zu (the median "
                                     "within %.2f-%.2f) straddle 3",
                                     g_folderName.c_str(), f.what, ratio, least, most, f.ratios.size(), low,
                                     high));
    else
        verdict.Judge(high < kTargetRatio,
                      BenchFigure("%s, %s %.2fx the minimal reader (the median within %.2f-%.2f), want < 3",
                                  g_folderName.c_str(), f.what, ratio, low, high));
}

// A run's first scan: the folder index and what the process keeps of the
// sets forgotten; with `store`, what an earlier run kept of their ends is
// read (the store written once beforehand).
void FirstScan(const std::string& folder, const std::string& store)
{
    SetLocalEndsStoreFile(store);
    SetLocalFileSourceForTesting(nullptr);
    ScanDownloadFolder(folder, LocalScan::FileList);
    SetLocalEndsStoreFile(std::string());
}

void MeasureFolder(BenchVerdict& verdict, const char* title, const std::string& folder,
                   std::uint32_t demoStart, int runs, int roundLimit, const std::string& store)
{
    std::printf("%s\n", title);
    g_folderName = title;
    if (!g_folderName.empty() && g_folderName.back() == ':')
        g_folderName.pop_back();
    std::size_t entries = MinimalReader(folder);
    // What a run before found of the sets' ends, for the restarted scan.
    SetLocalEndsStoreFile(store);
    SetLocalFileSourceForTesting(nullptr);
    LookAtFolderEnds(folder, nullptr);
    SetLocalEndsStoreFile(std::string());

    bool found = false;
    int year = 0;
    CalendarRun cal;
    cal.folder = folder;
    int shownYear = 0, otherYear = 0;
    std::size_t events = 0, files = 0;
    bool started = false;
    std::vector<Figure> figures;
    // The first paint of a client's first run: every set's .idx read, and
    // its .vih and .vid ends only where their stamps give reason.
    figures.emplace_back("first scan (index built)", [&] { FirstScan(folder, std::string()); });
    // The same after a restart: the ends an earlier run found whole are not
    // read again, those found damaged are (and are listed so at once).
    figures.emplace_back("first scan after a restart", [&] { FirstScan(folder, store); });
    // The complete truth: the first scan and the look at every set's ends
    // no stamp gave reason to read, as the folder's worker runs them.
    figures.emplace_back(
        "first scan to the complete truth",
        [&] {
            SetLocalFileSourceForTesting(nullptr);
            ScanDownloadFolder(folder, LocalScan::FileList);
            LookAtFolderEnds(folder, nullptr);
        },
        false);
    figures.emplace_back("calendar, first open", [&] {
        CalendarRun first;
        first.folder = folder;
        found = first.Open();
        year = first.model.Year();
    });
    figures.emplace_back("calendar, year change", [&] {
        cal.model.OnYearPicked(cal.model.YearIndex() == shownYear ? otherYear : shownYear);
    });
    figures.emplace_back("event list", [&] { events = EventList(folder); });
    figures.emplace_back("file list", [&] { files = FileList(folder); });
    figures.emplace_back("play, first frame", [&] {
        PlayRun play;
        started = play.Start(folder, demoStart);
        play.Stop();
    });
    // Warm: the page cache, and the index every view but the first scans shares.
    for (Figure& f : figures)
        f.body();
    cal.Open();
    shownYear = cal.model.YearIndex();
    otherYear = shownYear > 0 ? shownYear - 1 : shownYear + 1;
    std::vector<double> minimal;
    const auto yardstick = [&] { entries = MinimalReader(folder); };
    int rounds = 0;
    for (; rounds < roundLimit; ++rounds) {
        // Rounds beyond those asked, while a figure's rounds allow no verdict.
        if (rounds >= runs && std::all_of(figures.begin(), figures.end(), Judgeable))
            break;
        for (Figure& f : figures) {
            const Timed before = TimeMs(yardstick);
            const Timed t = TimeMs(f.body);
            const Timed after = TimeMs(yardstick);
            const double reader = (before.cpu + after.cpu) / 2;
            minimal.push_back(before.wall);
            f.ms.push_back(t.wall);
            f.ratios.push_back(reader > 0 ? t.cpu / reader : 0);
        }
    }
    std::printf("  %-36s %9.1f ms   (%zu entries, median of %d rounds)\n", "minimal reader",
                BenchMedian(minimal), entries, rounds);
    for (const Figure& f : figures) {
        Report(verdict, f);
        if (std::strcmp(f.what, "calendar, first open") == 0)
            std::printf("  %-36s %9s    (year %d%s)\n", "", "", year, found ? "" : ", nothing found");
        if (std::strcmp(f.what, "file list") == 0)
            std::printf("  %-36s %9s    (%zu events, %zu sets)\n", "", "", events, files);
    }
    verdict.Judge(started, g_folderName + ", the play showed no frame");

    malloc_trim(0);
    const long before = ProcStatusValue("VmRSS:");
    PlayRun play;
    play.Start(folder, demoStart);
    const long playing = ProcStatusValue("VmRSS:");
    play.Stop();
    const long after = ProcStatusValue("VmRSS:");
    std::printf("  %-36s %+9.1f MB while playing, %+.1f MB after Stop\n", "play, resident memory",
                static_cast<double>(playing - before) / 1024.0, static_cast<double>(after - before) / 1024.0);
}

} // namespace

int main(int argc, char** argv)
{
    const bool shortRun = TakeShortFlag(argc, argv);
    int sets = shortRun ? 50 : 5000, full = shortRun ? 10 : 1000, runs = shortRun ? 1 : 7;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--sets") == 0)
            sets = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--full") == 0)
            full = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(1, std::atoi(argv[i + 1]));
    }
    char pattern[] = "/tmp/k5-local-archive-XXXXXX";
    if (!::mkdtemp(pattern)) {
        std::perror("local_archive: mkdtemp");
        return 1;
    }
    const std::string root = pattern;
    const std::string dayFolder = root + "/day", fullFolder = root + "/full";
    std::filesystem::create_directories(dayFolder);
    std::filesystem::create_directories(fullFolder);
    int rc = 0;
    BenchVerdict verdict(shortRun);
    // Up to three times the rounds asked while a figure straddles its target.
    const int roundLimit = shortRun ? runs : std::max(3 * runs, 5);
    std::uint32_t dayDemo = 0, fullDemo = 0;
    const auto t0 = Clock::now();
    if (sets > 0 && !WriteDaySets(dayFolder, sets, dayDemo))
        rc = 1;
    if (rc == 0 && full > 0 && !WriteFullSets(fullFolder, full, fullDemo))
        rc = 1;
    if (rc != 0) {
        std::fprintf(stderr, "local_archive: writing the folders failed\n");
    } else {
        std::printf("folders written in %.1f s\n", Ms(Clock::now() - t0) / 1000.0);
        char title[96];
        if (sets > 0) {
            std::snprintf(title, sizeof title, "%d one-day sets of 48 entries:", sets);
            MeasureFolder(verdict, title, dayFolder, dayDemo, runs, roundLimit, root + "/day.ends");
        }
        if (full > 0) {
            std::snprintf(title, sizeof title, "%d index-full sets of 1024 entries:", full);
            MeasureFolder(verdict, title, fullFolder, fullDemo, runs, roundLimit, root + "/full.ends");
        }
    }
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    if (rc != 0)
        return rc;
    return verdict.End();
}
