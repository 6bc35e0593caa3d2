// The player's engine pass by pass over sets written by the real download
// writer, with a fake clock (waits advance it at once) and fake workers,
// grid and audio: states and their ends, pacing, seeks into gaps and past the
// ends, step states, check marks, skipped nodes, audio against its closing.
#include "FakeDecodeWorker.h"
#include "LocalTestData.h"
#include "LocalTestDir.h"
#include "local/LocalFolderEnds.h"
#include "local/LocalPlayCore.h"
#include "local/LocalPlaylist.h"
#include "streams/LocalSetBuilder.h"

#include <bit>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <thread>

using namespace k5streams;

namespace {

constexpr std::uint32_t T0 = 0x50000000;
const int t0 = static_cast<int>(T0);

class FakeClock : public ILocalPlayClock
{
public:
    std::int64_t NowMs() override { return now; }
    void WaitFor(int ms) override { now += std::max(ms, 1); }
    void Wake() override {}
    std::int64_t now = 1000000;
    std::uint64_t order = 0; // queueing order over all workers
};

class FakeWorker : public FakeDecodeWorker
{
public:
    explicit FakeWorker(int ch, FakeClock& c) : FakeDecodeWorker(ch), clock(c) {}
    bool Queue(std::unique_ptr<QueuedFrame> frame) override
    {
        FrameInfo info;
        WireHeader h;
        const std::uint8_t* data = nullptr;
        std::size_t size = 0;
        if (!ReadQueuedItem(frame->item.data(), frame->item.size(), info, h, data, size))
            return false;
        frames.push_back({info.time_sec, info.time_msec, info.frame_type, clock.now, h.word[0] & 0xFFFF,
                          (h.word[1] >> 22) & 0xF, clock.order++});
        return true;
    }
    struct Got
    {
        std::uint32_t sec, msec, type;
        std::int64_t at;
        std::uint32_t code, channel;
        std::uint64_t order;
    };
    std::vector<Got> frames;
    FakeClock& clock;
};

class FakeAudio : public IAudioWorker
{
public:
    explicit FakeAudio(std::atomic<int>& n) : blocks(n) {}
    bool PutBlock(const std::uint8_t*, std::size_t length) override
    {
        bytes = length;
        ++blocks;
        return true;
    }
    void Flush() override {}
    void Resume() override {}
    bool WaitQueueDrained(std::chrono::milliseconds) override { return true; }
    void Stop() override {}
    std::atomic<int>& blocks;
    std::size_t bytes = 0;
};

class FakeSink : public ILocalPlaySink
{
public:
    explicit FakeSink(FakeClock& c)
    {
        for (int ch = 0; ch < 16; ++ch)
            workers.push_back(std::make_unique<FakeWorker>(ch, c));
        marks.fill(-9);
    }
    IDecodeWorker* Worker(int channel) override { return workers[static_cast<std::size_t>(channel)].get(); }
    std::uint16_t VisibleChannels() override { return visible; }
    int SingleViewChannel(std::uint16_t mask, int& index) override
    {
        index = 0;
        return single >= 0 && (mask & (1u << single)) ? single : -1;
    }
    bool WatermarkOn() override { return watermark; }
    void SetWatermarkState(int channel, int state) override
    {
        marks[static_cast<std::size_t>(channel)] = state;
        if (state >= 0)
            markLog.emplace_back(channel, state);
    }
    void ChainSetup(std::uint32_t mask, int highest, bool same, int sliderMax) override
    {
        chains.push_back({mask, highest, same, sliderMax});
        if (!followLayout)
            return;
        // As the main window's grid takes it: another layout (quad, nine,
        // sixteen cells), every cell idle until its next picture; the same
        // layout, its shown cells of other cameras idle. A view that shows
        // none of the new cameras gives way to their layout.
        const std::uint16_t cameras = static_cast<std::uint16_t>(mask);
        if (!same || (visible & cameras) == 0) {
            visible = highest < 4 ? 0x000F : highest < 8 ? 0x01FF : 0xFFFF;
            ClearPictures(0xFFFF);
        } else {
            ClearPictures(static_cast<std::uint16_t>(visible & ~cameras));
        }
    }
    void ClearPictures(std::uint16_t channels) override
    {
        for (int ch = 0; ch < 16; ++ch)
            if (channels & (1u << ch))
                clearedAt[static_cast<std::size_t>(ch)] =
                    workers[static_cast<std::size_t>(ch)]->frames.size();
    }
    // The frame the channel's cell shows, or null.
    const FakeWorker::Got* Cell(int ch) const
    {
        const auto& f = workers[static_cast<std::size_t>(ch)]->frames;
        return f.size() > clearedAt[static_cast<std::size_t>(ch)] ? &f.back() : nullptr;
    }
    void SetSliderPos(int pos) override { slider = pos; }
    void SetPlaybackTime(std::uint32_t time) override { playTime = time; }
    void CommandDone(int command) override { commands.push_back(command); }
    void ReportSkippedSet(const std::string& name) override { skipped.push_back(name); }
    void ReportNextDownload(const std::string& name, int, int, bool forward) override
    {
        nextDownloads.emplace_back(name, forward);
    }
    void ShowingSet(const std::string& name) override { shownSets.push_back(name); }
    void ReportPlayCut(const LocalPlayCut& c) override
    {
        cuts.push_back(c);
        cutAt.push_back(playTime);
    }
    void ReportPlayEnd(bool forward) override { ends.push_back(forward); }
    void PlayEnded() override {}
    std::unique_ptr<IAudioWorker> CreateAudio() override { return std::make_unique<FakeAudio>(audioBlocks); }

    std::vector<const FakeWorker::Got*> All() const
    {
        std::vector<const FakeWorker::Got*> v;
        for (const auto& w : workers)
            for (const auto& g : w->frames)
                v.push_back(&g);
        std::sort(v.begin(), v.end(), [](auto* a, auto* b) { return a->order < b->order; });
        return v;
    }
    std::size_t Count() const
    {
        std::size_t n = 0;
        for (const auto& w : workers)
            n += w->frames.size();
        return n;
    }

    std::vector<std::unique_ptr<FakeWorker>> workers;
    std::uint16_t visible = 0xFFFF;
    // The grid's cells follow each chain's layout, as the main window's do.
    bool followLayout = false;
    std::array<std::size_t, 16> clearedAt{};
    int single = -1;
    bool watermark = true;
    std::array<int, 16> marks{};
    std::vector<std::pair<int, int>> markLog;
    struct Chain
    {
        std::uint32_t mask;
        int highest;
        bool same;
        int sliderMax;
    };
    std::vector<Chain> chains;
    int slider = -1;
    std::uint32_t playTime = 0;
    std::vector<int> commands;
    std::vector<std::string> skipped;
    std::vector<std::pair<std::string, bool>> nextDownloads;
    std::vector<std::string> shownSets;
    std::vector<LocalPlayCut> cuts;   // the cut ends told
    std::vector<std::uint32_t> cutAt; // the time shown as each was told
    std::vector<bool> ends;           // the pauses at an end of the playlist (true: its end)
    std::atomic<int> audioBlocks{0};
};

struct Rig
{
    // `prepare` may change the written files before the folder is scanned.
    // `splitSize`: the writer's, 0 for its own.
    explicit Rig(const std::vector<std::vector<LocalFrameSpec>>& sets, int start = t0,
                 const std::function<void(Rig&)>& prepare = nullptr, std::uint64_t splitSize = 0)
        : dir(LocalScratch()), sink(clock), core(sink, clock)
    {
        int i = 0;
        for (const auto& frames : sets) {
            LocalSetOptions o;
            o.folder = dir;
            o.splitSize = splitSize;
            o.name = "set" + std::to_string(i++);
            files.push_back(WriteLocalSets(o, frames).at(0));
        }
        if (prepare)
            prepare(*this);
        scan = ScanDownloadFolder(dir, LocalScan::Play);
        auto ordered = OrderAndChainSets(scan.sets);
        const auto res = BuildLocalPlaylist(ordered, {0, start, 0}, list);
        core.m_nPlayState = 3;
        core.m_nSpeed = 0;
        core.SetPlaylist(&list, res.current);
        core.SetPlayCommand(3);
    }
    // Passes until the condition holds (bounded).
    template <class F> bool RunUntil(F done, int limit = 20000)
    {
        for (int i = 0; i < limit; ++i) {
            if (done())
                return true;
            if (!core.Pass())
                return done();
        }
        return false;
    }
    std::string dir;
    std::vector<std::array<std::string, 3>> files;
    LocalScanResult scan;
    Playlist list;
    FakeClock clock;
    FakeSink sink;
    CLocalPlayCore core;
};

// Forward play begins at `current` of `list`, as a Play gives it.
bool BeginPlay(CLocalPlayCore& core, Playlist& list, Playlist::iterator current)
{
    core.m_nPlayState = 3;
    core.m_nSpeed = 0;
    core.SetPlaylist(&list, current);
    core.SetPlayCommand(3);
    return core.Begin();
}

// Passes until play pauses where nothing follows: at each end of a download
// where it pauses and says which comes next, `command` is given again.
bool PlayThroughDownloads(Rig& rig, int command)
{
    for (;;) {
        const std::size_t told = rig.sink.nextDownloads.size();
        if (!rig.RunUntil([&] { return rig.core.m_nPlayState == 4; }))
            return false;
        if (rig.sink.nextDownloads.size() == told)
            return true;
        rig.core.SetPlayCommand(command);
    }
}

std::vector<LocalFrameSpec> Concat(std::vector<std::vector<LocalFrameSpec>> parts)
{
    std::vector<LocalFrameSpec> out;
    for (auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Entries at seconds 0-9 and 20-29 of channels 0 and 1, 2 frames a second.
std::vector<LocalFrameSpec> GapSet(int gop = 2)
{
    return Concat({MakeLocalRun(T0, 10, 0x3, 2, 0, 1, gop), MakeLocalRun(T0 + 20, 10, 0x3, 2, 0, 2, gop)});
}

// GapSet's frames before `endMs` (ms from T0), as Shown gives them.
std::set<std::pair<int, int>> GapSetFrames(int endMs)
{
    std::set<std::pair<int, int>> frames;
    for (int sec : {0, 20})
        for (int ms = 0; ms < 10000; ms += 500)
            for (int ch : {0, 1})
                if (sec * 1000 + ms < endMs)
                    frames.insert({sec * 1000 + ms, ch});
    return frames;
}

// The .vih records of a set: their offsets, times and .vid offsets.
struct VihRec
{
    std::uint32_t at, time, vid;
};
std::vector<VihRec> ReadVih(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> b((std::istreambuf_iterator<char>(in)), {});
    std::vector<VihRec> out;
    auto le = [&b](std::size_t at) {
        return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
               std::uint32_t(b[at + 3]) << 24;
    };
    for (std::size_t at = 64; at + 192 + 64 <= b.size(); at += 192)
        out.push_back({static_cast<std::uint32_t>(at), le(at + 24), le(at + 44)});
    return out;
}

// The scan found one GapSet with both its entries, listed as cut short or,
// when every picture is there, as one whose index alone was damaged.
void ExpectListedWithBothEntries(const Rig& rig, bool cut)
{
    EXPECT_EQ(rig.scan.skipped, 0);
    EXPECT_EQ(rig.scan.cut, cut ? 1 : 0);
    ASSERT_EQ(rig.scan.sets.size(), 1u);
    const LocalSetRef& ref = rig.scan.sets[0];
    EXPECT_EQ(ref.cut, cut);
    EXPECT_EQ(ref.indexDamaged, !cut);
    EXPECT_EQ(ref.firstTime, T0);
    EXPECT_EQ(ref.entries, 2);
    ASSERT_NE(ref.table, nullptr);
    ASSERT_EQ(ref.table->size(), 2u);
    EXPECT_EQ((*ref.table)[1].start, T0 + 20);
    EXPECT_EQ((*ref.table)[1].channelMask, 0x3u);
}

// Frames as (seconds from T0) * 1000 + milliseconds, per channel.
std::set<std::pair<int, int>> Shown(const FakeSink& sink, int fromSecond, int toSecond)
{
    std::set<std::pair<int, int>> out;
    for (const auto* g : sink.All()) {
        const int sec = static_cast<int>(g->sec - T0);
        if (sec >= fromSecond && sec <= toSecond)
            out.insert({sec * 1000 + static_cast<int>(g->msec), static_cast<int>(g->channel)});
    }
    return out;
}

} // namespace

// A set whose .vid was cut short in its first entry's second 5 (its second
// entry lost whole), followed by another download: play reads as far as
// the set holds frames, in both directions, and a seek into what is lost
// lands on the nearest frame of the set that can be read; clock and slider
// show that frame.
TEST(LocalPlayCore, TruncatedSetPlaysAsFarAsItReads)
{
    enum Action
    {
        Forward,
        BackwardFromNext,
        Seek
    };
    struct Case
    {
        const char* name;
        int start; // seconds from T0
        Action action;
        int target; // the seek's
    };
    const Case cases[] = {
        {"forward through the cut", 0, Forward, 0},
        {"fast backward from the next set", 45, BackwardFromNext, 0},
        {"seek into the cut part of the entry", 0, Seek, 7},
        {"seek to the last second that was cut", 1, Seek, 5},
        {"seek into the entry that is lost", 25, Seek, 27},
    };
    // Every frame of seconds 0-4 of channels 0 and 1, two a second.
    std::set<std::pair<int, int>> readable;
    for (int ms = 0; ms < 5000; ms += 500)
        for (int ch : {0, 1})
            readable.insert({ms, ch});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig({GapSet(1), MakeLocalRun(T0 + 40, 10, 0x3, 2, 0, 1, 1)}, t0 + c.start);
        const auto recs = ReadVih(rig.files[0][1]);
        const auto cut =
            std::find_if(recs.begin(), recs.end(), [](const VihRec& r) { return r.time == T0 + 5; });
        ASSERT_NE(cut, recs.end());
        ASSERT_TRUE(TruncateFile(rig.files[0][2], cut->vid + 20));
        ASSERT_TRUE(rig.core.Begin());
        switch (c.action) {
        case Forward:
            // The next download follows in time on the same cameras: play
            // runs on into it.
            ASSERT_TRUE(rig.RunUntil([&] { return rig.core.m_nPlayState == 4; }));
            EXPECT_TRUE(rig.sink.nextDownloads.empty());
            EXPECT_EQ(Shown(rig.sink, 0, 39), readable);
            EXPECT_EQ(rig.sink.All().back()->sec, T0 + 49);
            break;
        case BackwardFromNext:
            ASSERT_TRUE(rig.RunUntil([&] { return rig.sink.Count() >= 4; }));
            rig.core.SetPlayCommand(2);
            ASSERT_TRUE(rig.RunUntil([&] { return rig.core.m_nPlayState == 4; }));
            EXPECT_TRUE(rig.sink.nextDownloads.empty());
            EXPECT_EQ(Shown(rig.sink, 0, 39), readable);
            // Paused at the first frame, where clock and slider stand too.
            EXPECT_EQ(rig.sink.All().back()->sec, T0);
            EXPECT_EQ(rig.sink.playTime, T0);
            EXPECT_EQ(rig.sink.slider, 0);
            // The slider spans the whole download, the entry that was lost included.
            EXPECT_EQ(rig.sink.chains.back().sliderMax, 29);
            break;
        case Seek:
            if (c.start < 20) {
                ASSERT_TRUE(rig.RunUntil([&] { return rig.sink.playTime >= T0 + 2; }));
            }
            for (auto& w : rig.sink.workers)
                w->frames.clear();
            rig.core.m_nSeekTime = t0 + c.target;
            rig.core.m_nSeekState = 3;
            ASSERT_TRUE(rig.RunUntil([&] { return rig.sink.Count() > 0; }, 2000));
            EXPECT_EQ(rig.core.m_nSeekState.load(), 0);
            EXPECT_EQ(rig.sink.All().front()->sec, T0 + 4);
            EXPECT_EQ(rig.sink.playTime, T0 + 4);
            EXPECT_EQ(rig.sink.slider, 4);
            // The slider spans the whole download, the entry that was lost included.
            EXPECT_EQ(rig.sink.chains.back().sliderMax, 29);
            break;
        }
    }
}

// A set of which nothing can be read at an end of the playlist: play pauses
// there with clock and slider at that end, not on a frame of the other set.
TEST(LocalPlayCore, PauseInASetWithNothingReadableShowsItsEnd)
{
    for (const bool backward : {true, false}) {
        SCOPED_TRACE(backward ? "backward into the first set" : "forward into the last set");
        Rig rig({MakeLocalRun(T0, 10, 0x3, 2, 0, 1, 1), MakeLocalRun(T0 + 40, 10, 0x3, 2, 0, 1, 1)},
                backward ? t0 + 45 : t0);
        ASSERT_TRUE(TruncateFile(rig.files[backward ? 0 : 1][2], 64));
        ASSERT_TRUE(rig.core.Begin());
        if (backward) {
            ASSERT_TRUE(rig.RunUntil([&] { return rig.sink.Count() >= 4; }));
            rig.core.SetPlayCommand(2);
        }
        ASSERT_TRUE(PlayThroughDownloads(rig, backward ? 2 : 3));
        EXPECT_TRUE(rig.sink.nextDownloads.empty()) << "the downloads follow one another in time";
        EXPECT_EQ(rig.sink.playTime, backward ? T0 : T0 + 49);
        EXPECT_EQ(rig.sink.slider, backward ? 0 : 9);
        EXPECT_EQ(rig.sink.chains.back().sliderMax, 9);
    }
}

// A record whose frame lies outside the .vid costs that frame only, forward
// and backward.
TEST(LocalPlayCore, ADamagedRecordCostsOnlyItsFrame)
{
    for (int command : {3, 2}) {
        SCOPED_TRACE(command);
        Rig rig({MakeLocalRun(T0, 10, 0x3, 2, 0, 1, 1)}, command == 2 ? t0 + 8 : t0);
        const auto recs = ReadVih(rig.files[0][1]);
        const auto bad =
            std::find_if(recs.begin(), recs.end(), [](const VihRec& r) { return r.time == T0 + 5; });
        ASSERT_NE(bad, recs.end());
        ASSERT_TRUE(PatchFile(rig.files[0][1], bad->at + 44, {0xF0, 0xFF, 0xFF, 0x7F}));
        ASSERT_TRUE(rig.core.Begin());
        if (command == 2) {
            ASSERT_TRUE(rig.RunUntil([&] { return rig.sink.Count() >= 1; }));
            rig.core.SetPlayCommand(2);
        }
        ASSERT_TRUE(rig.RunUntil([&] { return rig.core.m_nPlayState == 4; }));
        // Every frame of the seconds passed but the damaged one.
        const int last = command == 2 ? 7 : 9;
        const auto shown = Shown(rig.sink, 0, last);
        EXPECT_EQ(shown.size(), static_cast<std::size_t>((last + 1) * 4 - 1));
        EXPECT_EQ(std::count_if(shown.begin(), shown.end(), [](const auto& f) { return f.first == 5000; }),
                  1);
        EXPECT_EQ(rig.sink.All().back()->sec, command == 2 ? T0 : T0 + 9);
    }
}

TEST(LocalPlayCore, ForwardPlayQueuesEveryFrameInOrderAndPausesAtTheEnd)
{
    Rig rig({GapSet()});
    ASSERT_TRUE(rig.core.Begin());
    ASSERT_TRUE(rig.RunUntil([&] { return rig.core.m_nPlayState == 4; }));
    EXPECT_EQ(rig.sink.Count(), 80u);
    EXPECT_EQ(rig.core.m_nSpeed.load(), 7);
    EXPECT_EQ(rig.sink.commands.back(), 4);
    const auto all = rig.sink.All();
    for (std::size_t i = 1; i < all.size(); ++i)
        ASSERT_LE(all[i - 1]->sec * 1000 + all[i - 1]->msec, all[i]->sec * 1000 + all[i]->msec);
    // The queued form: code 0x0901 and the channel in the flags.
    EXPECT_EQ(all[0]->code, 0x0901u);
    EXPECT_EQ(rig.sink.workers[1]->frames[0].channel, 1u);
    // Layout for channels 0-1 and the slider over the whole download, not
    // over its first entry.
    ASSERT_FALSE(rig.sink.chains.empty());
    EXPECT_EQ(rig.sink.chains[0].highest, 1);
    EXPECT_EQ(rig.sink.chains[0].sliderMax, 29);
    // The next entry's first frame re-bases the timing.
    for (std::size_t i = 1; i + 1 < all.size(); ++i) {
        if (all[i]->sec == T0 + 20 && all[i - 1]->sec == T0 + 9) {
            EXPECT_EQ(all[i + 1]->at - all[i]->at, 100);
        }
    }
    // Normal pacing: the second entry's frames are 500 ms apart.
    const auto& ch0 = rig.sink.workers[0]->frames;
    EXPECT_EQ(ch0[30].at - ch0[29].at, 500);
}

TEST(LocalPlayCore, AGapInsideAnEntryIsCutToThreeSeconds)
{
    // One segment, so one entry, with 10 seconds without frames inside.
    Rig rig({Concat({MakeLocalRun(T0, 3, 0x1, 2, 0, 1), MakeLocalRun(T0 + 13, 3, 0x1, 2, 0, 1)})});
    ASSERT_EQ(rig.list.size(), 1u);
    ASSERT_TRUE(rig.core.Begin());
    ASSERT_TRUE(rig.RunUntil([&] { return rig.core.m_nPlayState == 4; }));
    const auto& f = rig.sink.workers[0]->frames;
    ASSERT_EQ(f.size(), 12u);
    // A frame is queued first and the wait for its time follows.
    EXPECT_GE(f[7].at - f[6].at, 3000);
    EXPECT_LE(f[7].at - f[6].at, 3002);
    // Playback goes on from the later frame's time.
    EXPECT_EQ(f[8].at - f[7].at, 500);
}

// A recorder's download starts a recorded segment every few pictures (here
// every 10 of four cameras at 25 a second). Played at normal speed, and slow,
// each picture comes when its recorded time says, across every join: the
// clock keeps the recording's time. Only a join over a real gap (a recording
// that paused for 10 s) sets the pace afresh, on a short hold.
TEST(LocalPlayCore, PlayKeepsRecordedTimeAcrossSegmentJoins)
{
    struct Case
    {
        const char* name;
        int command;        // 3 normal speed, 11 slow
        int factor;         // wall time per recorded time
        int gapAfterSecond; // seconds of recording before a 10 s gap, 0 none
    };
    const Case cases[] = {
        {"normal speed", 3, 1, 0},
        {"slow", 11, 2, 0},
        {"normal speed over a gap", 3, 1, 6},
    };
    constexpr int kSeconds = 12;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<LocalFrameSpec> frames = MakeLocalRun(T0, kSeconds, 0xF, 25, 0, 1, 25);
        for (std::size_t i = 0; i < frames.size(); ++i) {
            frames[i].segment = static_cast<std::uint32_t>(i / 4 / 10 + 1);
            if (c.gapAfterSecond > 0 && frames[i].time >= T0 + static_cast<std::uint32_t>(c.gapAfterSecond))
                frames[i].time += 10;
        }
        Rig rig({frames});
        ASSERT_GE(rig.list.size(), static_cast<std::size_t>(kSeconds * 25 / 10)) << "a node per segment";
        if (c.command != 3) // the rig starts at normal speed
            rig.core.SetPlayCommand(c.command);
        ASSERT_TRUE(rig.core.Begin());
        ASSERT_TRUE(rig.RunUntil([&] { return rig.core.m_nPlayState == 4; }, 200000));
        const auto& f = rig.sink.workers[0]->frames;
        ASSERT_EQ(f.size(), static_cast<std::size_t>(kSeconds * 25));
        // A frame is queued as the one before it falls due: the pace set on
        // a frame holds the next 100 ms (doubled when slow) past its time.
        const std::int64_t hold = 100 * c.factor;
        int rebased = 0;
        bool held = true; // the first frame's pace was just set
        for (std::size_t k = 1; k < f.size(); ++k) {
            const std::int64_t recorded = (static_cast<std::int64_t>(f[k].sec) - f[k - 1].sec) * 1000 +
                                          f[k].msec - static_cast<std::int64_t>(f[k - 1].msec);
            const std::int64_t wall = f[k].at - f[k - 1].at;
            if (recorded > 1000) {
                ++rebased;
                EXPECT_LE(wall, 300) << "the gap is not waited out, picture " << k;
                held = true;
                continue;
            }
            if (std::exchange(held, false)) {
                EXPECT_LE(wall, recorded * c.factor + hold) << "picture " << k;
                continue;
            }
            EXPECT_NEAR(wall, recorded * c.factor, 1)
                << "picture " << k << " at " << f[k].sec - T0 << "." << f[k].msec;
        }
        EXPECT_EQ(rebased, c.gapAfterSecond > 0 ? 1 : 0);
        const std::int64_t recordedSpan =
            (static_cast<std::int64_t>(f.back().sec) - f.front().sec - (c.gapAfterSecond > 0 ? 10 : 0)) *
                1000 +
            f.back().msec - static_cast<std::int64_t>(f.front().msec);
        EXPECT_NEAR(f.back().at - f.front().at, recordedSpan * c.factor,
                    hold + (c.gapAfterSecond > 0 ? 300 + hold : 0));
    }
}

TEST(LocalPlayCore, FastSpeedsShowThinnedKeyFramesAndBackwardPausesAtTheStart)
{
    Rig rig({MakeLocalRun(T0, 12, 0x1, 4, 0, 1, 1)});
    rig.core.SetPlayCommand(3);
    rig.core.SetPlayCommand(3);
    rig.core.SetPlayCommand(3); // speed 4: every 3rd key frame
    ASSERT_EQ(rig.core.m_nSpeed.load(), 4);
    ASSERT_TRUE(rig.core.Begin());
    ASSERT_TRUE(rig.RunUntil([&] { return rig.core.m_nPlayState == 4; }));
    const auto& f = rig.sink.workers[0]->frames;
    EXPECT_EQ(f.size(), 16u); // 48 frames
    // Each due (t - reference) / 16 ms after the reference tick.
    auto ms = [](const FakeWorker::Got& g) { return static_cast<std::int64_t>(g.sec - T0) * 1000 + g.msec; };
    EXPECT_EQ(ms(f.front()), 500); // the third key frame is the first shown
    EXPECT_EQ(rig.core.m_stats.lastDelay, (ms(f.back()) - (ms(f.front()) - 100)) >> 4);

    rig.sink.workers[0]->frames.clear();
    rig.core.SetPlayCommand(2);
    ASSERT_TRUE(rig.RunUntil([&] { return rig.core.m_nPlayState == 4; }));
    EXPECT_EQ(rig.core.m_nSpeed.load(), 0);
    const auto& b = rig.sink.workers[0]->frames;
    ASSERT_FALSE(b.empty());
    EXPECT_EQ(b.back().sec, T0);
    EXPECT_EQ(b.back().msec, 0u);
    for (std::size_t i = 1; i < b.size(); ++i)
        ASSERT_GE(b[i - 1].sec * 1000 + b[i - 1].msec, b[i].sec * 1000 + b[i].msec);
}

TEST(LocalPlayCore, SeeksLandOnTheRightFrameTable)
{
    // Second 5 of the first entry holds no record.
    auto first = MakeLocalRun(T0, 10, 0x1, 2, 0, 1, 1);
    first.erase(
        std::remove_if(first.begin(), first.end(), [](const LocalFrameSpec& s) { return s.time == T0 + 5; }),
        first.end());
    const auto frames = Concat({first, MakeLocalRun(T0 + 20, 10, 0x1, 2, 0, 2, 1)});
    struct Case
    {
        const char* name;
        int from;   // play to this second first
        int state;  // 3 forward, 2 backward, 4 paused
        int target; // seconds from T0
        int shown;  // second of the first frame after the seek
    };
    const std::vector<Case> cases = {
        {"into the gap from before", 2, 3, 15, 20},
        {"into the gap from after", 25, 3, 15, 20},
        {"into the gap backward", 25, 2, 15, 20},
        {"before the first entry", 4, 3, -30, 0},
        {"into a missing second", 1, 3, 5, 6},
        {"into a missing second from after", 8, 3, 5, 6},
        {"past the end", 3, 3, 400, 29},
        {"within the second entry", 2, 3, 27, 27},
        {"backward within the first entry", 25, 2, 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig({frames});
        ASSERT_TRUE(rig.core.Begin());
        ASSERT_TRUE(
            rig.RunUntil([&] { return rig.core.m_nPlayState == 4 || rig.sink.playTime >= T0 + c.from; }));
        if (c.state == 2)
            rig.core.SetPlayCommand(2);
        rig.sink.workers[0]->frames.clear();
        rig.core.m_nSeekTime = t0 + c.target;
        rig.core.m_nSeekState = 3;
        ASSERT_TRUE(rig.RunUntil([&] { return !rig.sink.workers[0]->frames.empty(); }, 2000));
        EXPECT_EQ(rig.core.m_nSeekState.load(), 0);
        EXPECT_EQ(static_cast<int>(rig.sink.workers[0]->frames.front().sec - T0), c.shown);
        // Play goes on from the sought frame in the state's direction.
        ASSERT_TRUE(rig.RunUntil(
            [&] { return rig.sink.workers[0]->frames.size() >= 2 || rig.core.m_nPlayState == 4; }));
        if (rig.sink.workers[0]->frames.size() >= 2) {
            const auto& a = rig.sink.workers[0]->frames[0];
            const auto& b = rig.sink.workers[0]->frames[1];
            if (c.state == 2)
                EXPECT_LE(b.sec * 1000 + b.msec, a.sec * 1000 + a.msec);
            else
                EXPECT_GE(b.sec * 1000 + b.msec, a.sec * 1000 + a.msec);
        }
    }
}

TEST(LocalPlayCore, StepsShowOneFrameOfEachVisibleChannel)
{
    Rig rig({MakeLocalRun(T0, 6, 0xF, 2, 0, 1, 1)});
    ASSERT_TRUE(rig.core.Begin());
    ASSERT_TRUE(rig.RunUntil([&] { return rig.sink.Count() >= 8; }));
    rig.core.SetPlayCommand(4);
    for (auto& w : rig.sink.workers)
        w->frames.clear();
    rig.core.SetPlayCommand(7);
    ASSERT_TRUE(rig.RunUntil([&] { return rig.core.m_nPlayState == 4; }));
    EXPECT_EQ(rig.sink.Count(), 4u);
    for (int ch = 0; ch < 4; ++ch)
        EXPECT_EQ(rig.sink.workers[static_cast<std::size_t>(ch)]->frames.size(), 1u);
    const auto firstStep = rig.sink.All();
    // The next step starts with the frame that completed this one.
    rig.core.SetPlayCommand(7);
    ASSERT_TRUE(rig.RunUntil([&] { return rig.core.m_nPlayState == 4; }));
    EXPECT_EQ(rig.sink.Count(), 8u);
    // Hidden channels are not stepped; backward steps show one key frame each.
    rig.sink.visible = 0x3;
    for (auto& w : rig.sink.workers)
        w->frames.clear();
    rig.core.SetPlayCommand(1);
    ASSERT_TRUE(rig.RunUntil([&] { return rig.core.m_nPlayState == 4; }));
    EXPECT_EQ(rig.sink.Count(), 2u);
    EXPECT_EQ(rig.sink.workers[0]->frames.size(), 1u);
    EXPECT_EQ(rig.sink.workers[1]->frames.size(), 1u);
}

// The bytes of every file in a folder, by name.
std::map<std::string, std::string> FolderBytes(const std::string& dir)
{
    std::map<std::string, std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(e.path(), std::ios::binary);
        out[e.path().filename().string()] = std::string((std::istreambuf_iterator<char>(in)), {});
    }
    return out;
}

// Counting pictures, four a second, every one a key picture: the counter of
// each channel's picture is its place in the channel's run. One command,
// then passes until the player pauses; the counter each channel's worker got
// (-1 none, -2 more than one).
std::map<int, int> StepCounters(Rig& rig, int command, std::uint16_t channels)
{
    for (auto& w : rig.sink.workers)
        w->frames.clear();
    rig.core.SetPlayCommand(command);
    std::map<int, int> out;
    if (!rig.RunUntil([&] { return rig.core.m_nPlayState == 4; }))
        return out;
    for (int ch = 0; ch < 16; ++ch) {
        if (!(channels & (1u << ch)))
            continue;
        const auto& f = rig.sink.workers[static_cast<std::size_t>(ch)]->frames;
        out[ch] = f.empty()      ? -1
                  : f.size() > 1 ? -2
                                 : static_cast<int>((f[0].sec - T0) * 4 + f[0].msec / 250);
    }
    return out;
}

std::map<int, int> Each(std::uint16_t channels, int counter)
{
    std::map<int, int> out;
    for (int ch = 0; ch < 16; ++ch)
        if (channels & (1u << ch))
            out[ch] = counter;
    return out;
}

// Paused on picture 5, three steps forward show 6, 7 and 8; steps backward
// then show every picture down to the first, one each step, and stay there;
// the next step forward shows the second. With channels interleaved every
// channel takes every step, and a download split into two sets is stepped
// through across the split. The files are only read.
TEST(LocalPlayCore, StepsRetraceEveryPictureDownToTheFirst)
{
    struct Case
    {
        const char* name;
        std::uint16_t channels;
        std::uint64_t splitSize;
    };
    const Case cases[] = {
        {"one channel", 0x1, 0},
        {"two channels interleaved", 0x3, 0},
        {"three channels across a split", 0x13, 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig({MakeLocalRun(T0, 3, c.channels, 4, 0, 1, 1)}, t0, nullptr, c.splitSize);
        if (c.splitSize != 0) {
            ASSERT_GE(rig.list.size(), 2u);
            ASSERT_TRUE(std::next(rig.list.begin())->bContinuesPrev);
        }
        const auto before = FolderBytes(rig.dir);
        // Played until every channel shows picture 5: the last channel's.
        const auto& last = rig.sink.workers[static_cast<std::size_t>(std::bit_width(c.channels) - 1)]->frames;
        ASSERT_TRUE(rig.core.Begin());
        ASSERT_TRUE(rig.RunUntil(
            [&] { return !last.empty() && last.back().sec == T0 + 1 && last.back().msec == 250; }));
        rig.core.SetPlayCommand(4);
        for (int counter = 6; counter <= 8; ++counter)
            EXPECT_EQ(StepCounters(rig, 7, c.channels), Each(c.channels, counter))
                << "forward to " << counter;
        for (int counter = 7; counter >= 0; --counter)
            EXPECT_EQ(StepCounters(rig, 1, c.channels), Each(c.channels, counter)) << "back to " << counter;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(StepCounters(rig, 1, c.channels), Each(c.channels, -1)) << "at the first";
            EXPECT_EQ(rig.sink.playTime, T0);
        }
        EXPECT_EQ(StepCounters(rig, 7, c.channels), Each(c.channels, 1));
        EXPECT_EQ(StepCounters(rig, 7, c.channels), Each(c.channels, 2));
        EXPECT_EQ(StepCounters(rig, 1, c.channels), Each(c.channels, 1));
        EXPECT_EQ(FolderBytes(rig.dir), before);
    }
}

// Key pictures every third: steps backward go from key picture to key
// picture, those of the channel on screen passed, and a step forward goes
// on from the picture each cell shows.
TEST(LocalPlayCore, StepsBackwardGoFromKeyPictureToKeyPicture)
{
    Rig rig({MakeLocalRun(T0, 3, 0x3, 4, 0, 1, 3)});
    ASSERT_TRUE(rig.core.Begin());
    // Pictures 0-7 of each channel played: 7 is on screen, 6 the last key.
    ASSERT_TRUE(rig.RunUntil([&] { return rig.sink.Count() >= 16; }));
    rig.core.SetPlayCommand(4);
    EXPECT_EQ(StepCounters(rig, 1, 0x3), Each(0x3, 6));
    EXPECT_EQ(StepCounters(rig, 1, 0x3), Each(0x3, 3));
    EXPECT_EQ(StepCounters(rig, 1, 0x3), Each(0x3, 0));
    EXPECT_EQ(StepCounters(rig, 1, 0x3), Each(0x3, -1));
    EXPECT_EQ(StepCounters(rig, 7, 0x3), Each(0x3, 1));
}

// Counting pictures of the channels in `mask`, four a second, every one a
// key picture, as a recorder's backup holds them: a new recorded segment
// (index entry) every second, with `gap` seconds unrecorded after each.
std::vector<LocalFrameSpec> Segmented(int seconds, std::uint16_t mask, int gap = 0)
{
    std::vector<LocalFrameSpec> out;
    for (int s = 0; s < seconds; ++s) {
        const auto run = MakeLocalRun(T0 + static_cast<std::uint32_t>(s * (1 + gap)), 1, mask, 4, 0,
                                      static_cast<std::uint32_t>(s + 1), 1);
        out.insert(out.end(), run.begin(), run.end());
    }
    return out;
}

// Segmented's counters in recording order.
std::vector<int> SegmentedCounters(int seconds, int gap = 0)
{
    std::vector<int> out;
    for (int s = 0; s < seconds; ++s)
        for (int f = 0; f < 4; ++f)
            out.push_back(s * (1 + gap) * 4 + f);
    return out;
}

std::set<std::string> SetsOf(const Playlist& list)
{
    std::set<std::string> out;
    for (const auto& n : list)
        out.insert(n.strIdxPath);
    return out;
}

// Sixty steps forward and sixty back over a download whose segments are a
// second long: every step moves each cell one picture, across every join
// between segments (within a set and between the sets of a split), over the
// gaps between segments too, with the clock at the picture's time.
TEST(LocalPlayCore, StepsCrossEveryRecordedSegment)
{
    struct Case
    {
        const char* name;
        std::uint16_t channels;
        int gap;
        std::uint64_t splitSize;
    };
    const Case cases[] = {
        {"one channel, a segment a second", 0x1, 0, 0},
        {"one channel, a second unrecorded between segments", 0x1, 1, 0},
        {"two channels, a split download with segments in each set", 0x3, 0, 8000},
    };
    constexpr int kSeconds = 17;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig({Segmented(kSeconds, c.channels, c.gap)}, t0, nullptr, c.splitSize);
        // A node per segment, and per part of a segment the split cut.
        ASSERT_GE(rig.list.size(), static_cast<std::size_t>(kSeconds));
        if (c.splitSize != 0) {
            ASSERT_GE(SetsOf(rig.list).size(), 3u);
        }
        const std::vector<int> counters = SegmentedCounters(kSeconds, c.gap);
        const auto& last = rig.sink.workers[static_cast<std::size_t>(std::bit_width(c.channels) - 1)]->frames;
        ASSERT_TRUE(rig.core.Begin());
        ASSERT_TRUE(rig.RunUntil([&] { return !last.empty(); }));
        rig.core.SetPlayCommand(4);
        for (int i = 1; i <= 60; ++i) {
            ASSERT_EQ(StepCounters(rig, 7, c.channels), Each(c.channels, counters[i])) << "forward to " << i;
            EXPECT_EQ(rig.sink.playTime, T0 + static_cast<std::uint32_t>(counters[i] / 4));
        }
        for (int i = 59; i >= 0; --i) {
            ASSERT_EQ(StepCounters(rig, 1, c.channels), Each(c.channels, counters[i])) << "back to " << i;
            EXPECT_EQ(rig.sink.playTime, T0 + static_cast<std::uint32_t>(counters[i] / 4));
        }
        EXPECT_EQ(StepCounters(rig, 1, c.channels), Each(c.channels, -1)) << "at the first";
    }
}

// Play at normal speed runs over every join of such a download as one
// recording: every picture in order, one layout and one slider range.
TEST(LocalPlayCore, PlayCrossesEveryRecordedSegmentAsOneRecording)
{
    constexpr int kSeconds = 17;
    Rig rig({Segmented(kSeconds, 0x3)}, t0, nullptr, 8000);
    ASSERT_GE(SetsOf(rig.list).size(), 3u);
    ASSERT_TRUE(rig.core.Begin());
    ASSERT_TRUE(rig.RunUntil([&] { return rig.core.m_nPlayState == 4; }));
    std::vector<int> got;
    for (const auto& g : rig.sink.workers[1]->frames)
        got.push_back(static_cast<int>((g.sec - T0) * 4 + g.msec / 250));
    EXPECT_EQ(got, SegmentedCounters(kSeconds));
    EXPECT_EQ(rig.sink.workers[0]->frames.size(), got.size());
    ASSERT_EQ(rig.sink.chains.size(), 1u);
    EXPECT_EQ(rig.sink.chains[0].sliderMax, kSeconds - 1);
}

// Two downloads of the same seconds from two recorders, of four cameras and
// of sixteen. Play of a row plays that download and pauses at its end.
// Play from a time plays the download that holds it, pauses at its end and
// says which comes next; only the next Play goes on into it, with its own
// layout and the clock back at its start; fast backward from there pauses at
// its start and says which lies before.
TEST(LocalPlayCore, PlayNeverRunsIntoAnotherDownloadUnsaid)
{
    const std::vector<std::uint16_t> masks = {0x000F, 0xFFFF};
    for (const std::string chosen : {"", "set0", "set1"}) {
        SCOPED_TRACE(chosen.empty() ? "from a time" : "the row of " + chosen);
        Rig rig({Segmented(5, masks[0]), Segmented(5, masks[1])});
        const auto res = StartLocalPlaylist(OrderAndChainSets(rig.scan.sets), {0, t0, 0}, rig.list, chosen);
        ASSERT_NE(res.current, rig.list.end());
        rig.core.SetPlaylist(&rig.list, res.current);
        const std::string first = std::filesystem::path(res.current->strIdxPath).stem().string();
        if (!chosen.empty()) {
            EXPECT_EQ(first, chosen);
        }
        const std::string other = first == "set0" ? "set1" : "set0";
        const std::uint16_t firstMask = masks[first == "set0" ? 0 : 1];
        const std::uint16_t otherMask = masks[first == "set0" ? 1 : 0];

        ASSERT_TRUE(rig.core.Begin());
        ASSERT_TRUE(rig.RunUntil([&] { return rig.core.m_nPlayState == 4; }));
        for (int ch = 0; ch < 16; ++ch) {
            const auto& f = rig.sink.workers[static_cast<std::size_t>(ch)]->frames;
            EXPECT_EQ(f.size(), (firstMask >> ch) & 1u ? 20u : 0u) << "channel " << ch;
        }
        EXPECT_EQ(rig.sink.playTime, T0 + 4);
        ASSERT_EQ(rig.sink.chains.size(), 1u);
        EXPECT_EQ(rig.sink.chains[0].mask, firstMask);
        for (auto& w : rig.sink.workers)
            w->frames.clear();
        rig.core.SetPlayCommand(3);
        ASSERT_TRUE(rig.RunUntil([&] { return rig.core.m_nPlayState == 4; }));
        if (!chosen.empty()) {
            EXPECT_TRUE(rig.sink.nextDownloads.empty());
            EXPECT_EQ(rig.sink.Count(), 0u) << "the row's download ends playback";
            continue;
        }
        ASSERT_EQ(rig.sink.nextDownloads.size(), 1u);
        EXPECT_EQ(rig.sink.nextDownloads[0], std::make_pair(other, true));
        ASSERT_EQ(rig.sink.chains.size(), 2u);
        EXPECT_EQ(rig.sink.chains[1].mask, otherMask);
        ASSERT_FALSE(rig.sink.All().empty());
        EXPECT_EQ(rig.sink.All().front()->sec, T0) << "the clock goes back to the next download's start";
        for (int ch = 0; ch < 16; ++ch)
            EXPECT_EQ(rig.sink.workers[static_cast<std::size_t>(ch)]->frames.size(),
                      (otherMask >> ch) & 1u ? 20u : 0u)
                << "channel " << ch;
        for (auto& w : rig.sink.workers)
            w->frames.clear();
        rig.core.SetPlayCommand(2);
        ASSERT_TRUE(rig.RunUntil([&] { return rig.core.m_nPlayState == 4; }));
        ASSERT_EQ(rig.sink.nextDownloads.size(), 2u);
        EXPECT_EQ(rig.sink.nextDownloads[1], std::make_pair(first, false));
        EXPECT_EQ(rig.sink.chains.size(), 2u);
        for (int ch = 0; ch < 16; ++ch) {
            if (!((otherMask >> ch) & 1u)) {
                EXPECT_TRUE(rig.sink.workers[static_cast<std::size_t>(ch)]->frames.empty())
                    << "channel " << ch;
            }
        }
        EXPECT_EQ(rig.sink.playTime, T0);
    }
}

// A day of event downloads from one recorder, played from a time at 16x:
// where the next download starts at or after the end of the one shown, with
// the same cameras, play runs on into it without a pause (a gap between
// them cut as playback cuts gaps) at the speed the operator chose, and the
// set shown is named for the play bar; backward the same. Where time would
// go back (an overlap) or the cameras change, play pauses and says which
// download comes next, and the next Play goes on at the operator's speed and
// direction.
TEST(LocalPlayCore, PlayFromATimeRunsOnThroughDownloadsThatFollowInTime)
{
    struct Download
    {
        int start; // seconds from T0; each lasts 4 s
        std::uint16_t mask;
    };
    struct Case
    {
        const char* name;
        std::vector<Download> downloads;
        std::vector<std::string> toldForward, toldBackward;
    };
    std::vector<Download> day;
    for (int i = 0; i < 15; ++i)
        day.push_back({4 * i + (i >= 8 ? 180 : 0), 0xF}); // a 3-minute gap before the ninth
    const Case cases[] = {
        {"fifteen that follow one another", day, {}, {}},
        {"an overlapping pair", {{0, 0xF}, {2, 0xF}}, {"set1"}, {"set0"}},
        {"other cameras next", {{0, 0xF}, {4, 0x3}}, {"set1"}, {"set0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<LocalFrameSpec>> sets;
        for (const Download& d : c.downloads)
            sets.push_back(MakeLocalRun(T0 + static_cast<std::uint32_t>(d.start), 4, d.mask, 4, 0, 1, 1));
        Rig rig(sets);
        const auto res = StartLocalPlaylist(OrderAndChainSets(rig.scan.sets), {0, t0, 0}, rig.list);
        ASSERT_NE(res.current, rig.list.end());
        rig.core.SetPlaylist(&rig.list, res.current);
        ASSERT_TRUE(rig.core.Begin());

        // Plays the way `command` goes at the speed three more presses give,
        // pressing Play after each pause that tells; gives the sets told.
        auto playThrough = [&](int command, int speed) {
            for (int i = 0; i < 3; ++i)
                rig.core.SetPlayCommand(command);
            EXPECT_EQ(rig.core.m_nSpeed, speed);
            const std::size_t toldBefore = rig.sink.nextDownloads.size();
            bool speedKept = true;
            for (;;) {
                const std::size_t told = rig.sink.nextDownloads.size();
                EXPECT_TRUE(rig.RunUntil(
                    [&] {
                        const int state = rig.core.m_nPlayState;
                        if ((state == 2 || state == 3) && rig.core.m_nSpeed != speed)
                            speedKept = false;
                        return state == 4;
                    },
                    100000));
                if (rig.sink.nextDownloads.size() == told)
                    break;
                rig.core.SetPlayCommand(3); // Play, after OK on the box
                EXPECT_EQ(rig.core.m_nSpeed, speed) << "Play keeps the operator's speed";
                EXPECT_EQ(rig.core.m_nPlayState, command == 2 ? 2 : 3) << "and direction";
            }
            EXPECT_TRUE(speedKept);
            std::vector<std::string> names;
            for (std::size_t k = toldBefore; k < rig.sink.nextDownloads.size(); ++k)
                names.push_back(rig.sink.nextDownloads[k].first);
            return names;
        };
        EXPECT_EQ(playThrough(3, 4), c.toldForward);
        const Download& last = c.downloads.back();
        EXPECT_EQ(rig.sink.playTime, T0 + static_cast<std::uint32_t>(last.start + 3)) << "played to the last";
        std::vector<std::string> all;
        for (std::size_t i = 0; i < c.downloads.size(); ++i)
            all.push_back("set" + std::to_string(i));
        EXPECT_EQ(rig.sink.shownSets, all) << "each set shown named, in time order";
        EXPECT_EQ(rig.sink.chains.size(), c.downloads.size());
        // The 3-minute gap costs no more wall time than a recorded second.
        if (c.downloads.size() == 15) {
            const auto& f = rig.sink.workers[0]->frames;
            for (std::size_t k = 1; k < f.size(); ++k)
                EXPECT_LT(f[k].at - f[k - 1].at, 1000) << "picture " << k;
        }
        rig.sink.shownSets.clear();
        // Backward from the end, fast, to the first download's start.
        EXPECT_EQ(playThrough(2, -4), c.toldBackward);
        EXPECT_EQ(rig.sink.playTime, T0) << "played back to the first";
        all.pop_back();
        std::reverse(all.begin(), all.end());
        EXPECT_EQ(rig.sink.shownSets, all);
    }
}

// A set whose writer was killed just after it wrote a record: no trailers, a
// zero summary, no slot for its last segment, and a .vid that ends where
// that record's frame would begin; the record may be a segment's last or
// the first of a segment just begun. Played to its end every cell keeps its
// last whole picture; steps go back from there and forward again to it.
TEST(LocalPlayCore, ARecordWithoutItsFrameAtACutSetsEndIsPassedOver)
{
    constexpr int kSeconds = 6;
    constexpr int last = kSeconds * 4 - 1; // the last counter of both channels
    struct Case
    {
        const char* name;
        bool newSegment;        // the cut record begins a segment of its own
        std::map<int, int> end; // the counter each cell keeps at the end
    };
    const Case cases[] = {
        {"a segment's last record", false, {{0, last}, {1, last - 1}}},
        {"the first record of a segment just begun", true, {{0, last}, {1, last}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<LocalFrameSpec> frames = Segmented(kSeconds, 0x3);
        if (c.newSegment) {
            LocalFrameSpec f = frames.front();
            f.time = T0 + kSeconds;
            f.segment = kSeconds + 1;
            frames.push_back(f);
        }
        const int entries = kSeconds + (c.newSegment ? 1 : 0);
        std::vector<VihRec> recs;
        Rig rig({frames}, t0, [&recs, entries](Rig& r) {
            const auto& f = r.files[0];
            recs = ReadVih(f[1]);
            namespace fs = std::filesystem;
            ASSERT_TRUE(TruncateFile(f[0], fs::file_size(f[0]) - 64));
            ASSERT_TRUE(PatchFile(f[0], 64, std::vector<std::uint8_t>(128, 0)));
            ASSERT_TRUE(PatchFile(f[0], 192 + 256 * (entries - 1), std::vector<std::uint8_t>(256, 0)));
            ASSERT_TRUE(TruncateFile(f[1], fs::file_size(f[1]) - 64));
            ASSERT_TRUE(TruncateFile(f[2], recs.back().vid));
        });
        ASSERT_EQ(recs.size(), frames.size());
        ASSERT_EQ(rig.scan.sets.size(), 1u);
        EXPECT_TRUE(rig.scan.sets[0].cut);
        ASSERT_TRUE(rig.core.Begin());
        ASSERT_TRUE(rig.RunUntil([&] { return rig.core.m_nPlayState == 4; }));
        std::map<int, int> kept;
        for (int ch = 0; ch < 2; ++ch) {
            const auto& f = rig.sink.workers[static_cast<std::size_t>(ch)]->frames;
            ASSERT_FALSE(f.empty());
            kept[ch] = static_cast<int>((f.back().sec - T0) * 4 + f.back().msec / 250);
        }
        EXPECT_EQ(kept, c.end);
        EXPECT_EQ(rig.sink.playTime, T0 + kSeconds - 1);
        std::map<int, int> before = c.end;
        for (auto& [ch, counter] : before)
            --counter;
        EXPECT_EQ(StepCounters(rig, 1, 0x3), before);
        EXPECT_EQ(StepCounters(rig, 7, 0x3), c.end);
        EXPECT_EQ(StepCounters(rig, 7, 0x3), Each(0x3, -1)) << "at the end";
        EXPECT_EQ(StepCounters(rig, 1, 0x3), before);
        EXPECT_TRUE(rig.sink.skipped.empty());
    }
}

// Paused with one cell shown, a step forward, then the grid shows four: each
// cell gets its picture at the position (the one it showed, else its latest
// before the position) from the key picture it is decoded from, as a new
// stream, and play stays paused.
TEST(LocalPlayCore, ALayoutChangeWhilePausedGivesEachShownCellItsPicture)
{
    Rig rig({MakeLocalRun(T0, 4, 0xF, 4, 0, 1, 3)}); // key pictures 0, 3, 6, ...
    rig.sink.visible = 0x1;
    ASSERT_TRUE(rig.core.Begin());
    const auto& ch3 = rig.sink.workers[3]->frames;
    ASSERT_TRUE(rig.RunUntil([&] { return ch3.size() == 5; })); // pictures 0-4 of all four
    rig.core.SetPlayCommand(4);
    ASSERT_EQ(StepCounters(rig, 7, 0xF), (std::map<int, int>{{0, 5}, {1, -1}, {2, -1}, {3, -1}}));
    const std::uint32_t clock = rig.sink.playTime;
    const int generation = rig.core.m_nGeneration;

    rig.sink.visible = 0xF;
    for (auto& w : rig.sink.workers)
        w->frames.clear();
    rig.core.RequestRepaint();
    ASSERT_TRUE(rig.core.Pass());
    for (int ch = 0; ch < 4; ++ch) {
        const auto& f = rig.sink.workers[static_cast<std::size_t>(ch)]->frames;
        std::vector<int> got;
        for (const auto& g : f)
            got.push_back(static_cast<int>((g.sec - T0) * 4 + g.msec / 250));
        EXPECT_EQ(got, (std::vector<int>{3, 4, 5})) << "channel " << ch;
        ASSERT_FALSE(f.empty());
        EXPECT_EQ(f.front().type, 1u) << "a key picture first";
    }
    EXPECT_GT(rig.core.m_nGeneration.load(), generation);
    EXPECT_EQ(rig.core.m_nPlayState.load(), 4);
    EXPECT_EQ(rig.sink.playTime, clock);
    // Steps go on from there, every cell together.
    EXPECT_EQ(StepCounters(rig, 7, 0xF), Each(0xF, 6));
    EXPECT_EQ(StepCounters(rig, 1, 0xF), Each(0xF, 3));
}

// A fast run to an end of the playlist shows only some key pictures; where
// it pauses each cell shows the picture at the position: the last at the
// end, the first at the start. The pause reads as any other.
TEST(LocalPlayCore, AFastRunPausesOnThePictureAtItsEnd)
{
    struct Case
    {
        const char* name;
        int command; // given this many times
        int times;
        int last;     // counter each cell shows at the pause
        int next;     // after a step forward (-1 nothing)
        int previous; // after a step backward
    };
    const Case cases[] = {
        {"64x to the end", 3, 5, 47, -1, 46},
        {"256x to the end", 3, 6, 47, -1, 46},
        {"256x backward to the start", 2, 5, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool backward = c.command == 2;
        Rig rig({MakeLocalRun(T0, 12, 0x3, 4, 0, 1, 1)}, backward ? t0 + 10 : t0);
        ASSERT_TRUE(rig.core.Begin());
        ASSERT_TRUE(rig.RunUntil([&] { return rig.sink.Count() >= 2; }));
        rig.core.m_nSpeed = 0;
        for (int i = 0; i < c.times; ++i)
            rig.core.SetPlayCommand(c.command);
        for (auto& w : rig.sink.workers)
            w->frames.clear();
        ASSERT_TRUE(rig.RunUntil([&] { return rig.core.m_nPlayState == 4; }));
        ASSERT_GE(rig.sink.workers[0]->frames.size(), 2u) << "a fast run";
        for (int ch = 0; ch < 2; ++ch) {
            const auto& g = rig.sink.workers[static_cast<std::size_t>(ch)]->frames.back();
            EXPECT_EQ(static_cast<int>((g.sec - T0) * 4 + g.msec / 250), c.last) << "channel " << ch;
        }
        EXPECT_EQ(rig.sink.playTime, T0 + static_cast<std::uint32_t>(c.last / 4));
        EXPECT_EQ(rig.core.GetPlaySpeed(), 0);
        EXPECT_EQ(rig.core.m_nSpeed.load(), backward ? 0 : 7);
        EXPECT_EQ(StepCounters(rig, 7, 0x3), Each(0x3, c.next));
        EXPECT_EQ(StepCounters(rig, 1, 0x3), Each(0x3, c.previous));
    }
}

TEST(LocalPlayCore, CheckMarksTable)
{
    struct Case
    {
        const char* name;
        std::uint8_t check;
        bool watermarkOn;
        int speedCommands;      // extra command 3s: speed 1 + n
        std::vector<int> marks; // distinct marks of channel 0 in order
        bool pauses;
    };
    const std::vector<Case> cases = {
        {"watermark verified then tampered", 2, true, 0, {1, 2}, true},
        {"checksum right then wrong", 3, true, 0, {1, 2}, true},
        {"no check kind", 0, true, 0, {0}, false},
        {"watermark setting off", 2, false, 0, {}, false},
        {"speed 2 checks nothing", 2, true, 1, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto frames = MakeLocalRun(T0, 4, 0x1, 2, c.check, 1, 1);
        frames[5].tampered = true; // second 2
        Rig rig({frames});
        rig.sink.watermark = c.watermarkOn;
        for (int i = 0; i < c.speedCommands; ++i)
            rig.core.SetPlayCommand(3);
        ASSERT_TRUE(rig.core.Begin());
        ASSERT_TRUE(rig.RunUntil([&] { return rig.core.m_nPlayState == 4; }));
        std::vector<int> seen;
        for (auto [ch, m] : rig.sink.markLog)
            if (ch == 0 && (seen.empty() || seen.back() != m))
                seen.push_back(m);
        EXPECT_EQ(seen, c.marks);
        if (c.pauses) {
            // Paused on the tampered picture, not at the end.
            EXPECT_EQ(rig.sink.workers[0]->frames.back().sec, T0 + 2);
            EXPECT_EQ(rig.sink.marks[0], 2);
        } else if (c.marks.empty()) {
            EXPECT_EQ(rig.sink.marks[0], -1);
        }
    }
}

TEST(LocalPlayCore, UnreadableNodeIsSkippedAndToldOnce)
{
    const auto a = MakeLocalRun(T0, 3, 0x1, 2, 0, 1, 1);
    const auto b = MakeLocalRun(T0 + 10, 3, 0x1, 2, 0, 1, 1);
    const auto c = MakeLocalRun(T0 + 20, 3, 0x1, 2, 0, 1, 1);
    Rig rig({a, b, c});
    ASSERT_EQ(rig.list.size(), 3u);
    std::filesystem::remove(rig.files[1][2]);
    ASSERT_TRUE(rig.core.Begin());
    ASSERT_TRUE(PlayThroughDownloads(rig, 3));
    EXPECT_EQ(rig.sink.skipped, std::vector<std::string>{"set1"});
    EXPECT_EQ(rig.sink.Count(), 12u);
    EXPECT_EQ(rig.sink.workers[0]->frames.back().sec, T0 + 22);
}

// Sets that came back from a crash or a failing stick ending earlier than
// their index says: a .vih of full size whose last 200 KB are zeros, a .vid
// cut to 60 %, a .vih cut inside its last second at the one size that passes
// for whole records and a trailer, and a .vid of full size with a zeroed
// tail. Each is listed cut short with the time its frames reach, and plays
// to that time; an untouched set is listed whole.
TEST(LocalPlayCore, ASetThatEndsEarlyIsListedWithTheEndItReaches)
{
    constexpr int kSeconds = 60;
    constexpr std::uint32_t kFrameBytes = 240; // header and video of each frame
    auto le32At = [](const std::string& path, std::uint64_t at) {
        std::ifstream in(path, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(at));
        std::uint8_t b[4] = {};
        in.read(reinterpret_cast<char*>(b), 4);
        return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
               std::uint32_t(b[3]) << 24;
    };
    struct Case
    {
        const char* name;
        bool cut;
        // Damages the set; gives the time of its last record whose frame
        // is left whole.
        std::function<std::uint32_t(const std::array<std::string, 3>&, const std::vector<VihRec>&)> damage;
    };
    namespace fs = std::filesystem;
    const Case cases[] = {
        {"untouched", false, [](const auto&, const std::vector<VihRec>& recs) { return recs.back().time; }},
        {"a .vih of full size with 200 KB of zeros at its end", true,
         [](const auto& f, const std::vector<VihRec>& recs) {
             const std::uint64_t size = fs::file_size(f[1]);
             const std::size_t lost = (200 * 1024 - 64) / 192;
             const std::uint64_t from = recs[recs.size() - lost].at;
             EXPECT_TRUE(PatchFile(f[1], from, std::vector<std::uint8_t>(size - from, 0)));
             return recs[recs.size() - lost - 1].time;
         }},
        {"a .vid cut to 60 %", true,
         [](const auto& f, const std::vector<VihRec>& recs) {
             const std::uint64_t size = fs::file_size(f[2]) * 6 / 10;
             EXPECT_TRUE(TruncateFile(f[2], size));
             std::uint32_t reached = 0;
             for (const VihRec& r : recs)
                 if (r.vid + kFrameBytes <= size)
                     reached = r.time;
             return reached;
         }},
        {"a .vih cut inside its last second at a size that passes for whole", true,
         [&le32At](const auto& f, const std::vector<VihRec>& recs) {
             const std::uint32_t lastItem = le32At(f[0], fs::file_size(f[0]) - 64 - 8);
             EXPECT_TRUE(TruncateFile(f[1], lastItem + 192 + 64));
             const auto it =
                 std::find_if(recs.begin(), recs.end(), [&](const VihRec& r) { return r.at == lastItem; });
             EXPECT_NE(it, recs.end());
             return it == recs.end() ? 0u : it->time;
         }},
        {"a .vid of full size with its last quarter zeros", true,
         [](const auto& f, const std::vector<VihRec>& recs) {
             const std::uint64_t size = fs::file_size(f[2]);
             const std::size_t first = recs.size() * 3 / 4; // the first frame zeroed
             const std::uint64_t from = recs[first].vid;
             EXPECT_TRUE(PatchFile(f[2], from, std::vector<std::uint8_t>(size - from, 0)));
             return recs[first - 1].time;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint32_t reached = 0;
        Rig rig({MakeLocalRun(T0, kSeconds, 0xF, 25, 0, 1, 25)}, t0,
                [&](Rig& r) { reached = c.damage(r.files[0], ReadVih(r.files[0][1])); });
        ASSERT_GT(reached, T0 + 10);
        ASSERT_EQ(rig.scan.sets.size(), 1u);
        const LocalSetRef& ref = rig.scan.sets[0];
        EXPECT_EQ(ref.cut, c.cut);
        EXPECT_EQ(rig.scan.cut, c.cut ? 1 : 0);
        EXPECT_EQ(ref.firstTime, T0);
        EXPECT_EQ(ref.lastTime, reached) << "the row's end";
        if (!c.cut) {
            EXPECT_EQ(reached, T0 + kSeconds - 1);
        }
        ASSERT_TRUE(rig.core.Begin());
        ASSERT_TRUE(rig.RunUntil([&] { return rig.core.m_nPlayState == 4; }, 100000));
        EXPECT_EQ(rig.sink.playTime, reached) << "played to the row's end";
        EXPECT_TRUE(rig.sink.skipped.empty());
    }
}

TEST(LocalPlayCore, StopEndsThePassInEveryState)
{
    for (int command : {3, 2, 4, 7, 1, 10, 11}) {
        SCOPED_TRACE(command);
        Rig rig({MakeLocalRun(T0, 4, 0x1, 2, 0, 1, 1)});
        ASSERT_TRUE(rig.core.Begin());
        ASSERT_TRUE(rig.RunUntil([&] { return rig.sink.Count() >= 3; }));
        rig.core.SetPlayCommand(4);
        rig.core.SetPlayCommand(command);
        rig.core.Pass();
        rig.core.RequestStop();
        EXPECT_FALSE(rig.core.Pass());
    }
}

// The player's Stop may come during its start pause, before the run begins:
// the run then ends at its first pass instead of playing on unstoppably.
TEST(LocalPlayCore, AStopBeforeTheRunBeginsEndsIt)
{
    Rig rig({MakeLocalRun(T0, 4, 0x1, 2, 0, 1, 1)});
    rig.core.RequestStop();
    rig.core.Begin();
    EXPECT_FALSE(rig.core.Pass());
}

TEST(LocalPlayCore, AudioFollowsTheSingleViewAndSurvivesClosingUnderStress)
{
    auto frames = MakeLocalRun(T0, 40, 0x3, 25, 0, 1, 1);
    for (auto& f : frames) {
        f.audio = 2048;
        f.audioMask = 1;
    }
    Rig rig({frames});
    rig.sink.single = 0;
    ASSERT_TRUE(rig.core.Begin());
    std::atomic<bool> done{false};
    std::thread closer([&] {
        while (!done)
            rig.core.CloseAudio();
    });
    rig.RunUntil([&] { return rig.core.m_nPlayState == 4; }, 200000);
    done = true;
    closer.join();
    EXPECT_GT(rig.sink.audioBlocks.load(), 0);
    EXPECT_EQ(rig.list.front().nAudioSelection.load(), 0xFFFF);
}

// A set whose writer was killed in its second entry: no trailers, a zero
// summary, no slot for the entry it was writing and its last frame half
// written. It is listed as cut short, its second entry rebuilt from the
// items and records, and it plays to its last whole frame.
TEST(LocalPlayCore, ASetNeverClosedIsListedCutAndPlaysToItsLastWholeFrame)
{
    std::vector<VihRec> recs;
    Rig rig({GapSet(1)}, t0, [&recs](Rig& r) {
        const auto& f = r.files[0];
        recs = ReadVih(f[1]);
        ASSERT_TRUE(CutAsAKillDoes(f));
    });
    ASSERT_EQ(recs.size(), 80u);
    EXPECT_EQ(rig.scan.firstCut, "set0");
    ExpectListedWithBothEntries(rig, true);
    EXPECT_EQ(rig.scan.sets.at(0).lastTime, recs[78].time) << "the last whole frame's time";

    ASSERT_TRUE(rig.core.Begin());
    ASSERT_TRUE(rig.RunUntil([&] { return rig.core.m_nPlayState == 4; }));
    std::set<std::pair<int, int>> whole = GapSetFrames(30000);
    whole.erase({29500, 1}); // the frame the kill cut
    EXPECT_EQ(Shown(rig.sink, 0, 39), whole);
    EXPECT_TRUE(rig.sink.skipped.empty());
}

// What a power cut (not a kill) or a copy cut off leaves of a closed set:
// the .idx, written in place, comes back empty, as zeros, with one entry
// damaged or with a count past its table, or left as the writer opened it
// (it closes the .idx last), beside a .vih and .vid that hold every frame;
// or no .idx at all; or a whole .idx over a .vid or a .vih cut short. Each
// is rebuilt from its records without a byte of it written (no .idx made),
// and plays every frame it holds whole. Only a set whose frames are lost is
// listed cut short, with the time it reaches, and told so where play stands
// at its end; one whose index alone was damaged is listed as such, and its
// end is the end of its footage like any other's.
TEST(LocalPlayCore, ASetWhoseIndexAPowerCutDamagedPlaysFromItsRecords)
{
    struct Case
    {
        const char* name;
        std::function<void(const std::array<std::string, 3>&, const std::vector<VihRec>&)> damage;
        int lastSecond; // the last second played whole
        int listedLast; // the last time listed, seconds from T0 (-1: the .idx's, not looked at)
        bool cut;       // pictures are lost (else only the index)
    };
    namespace fs = std::filesystem;
    const Case cases[] = {
        {"empty .idx", [](auto& f, auto&) { ASSERT_TRUE(TruncateFile(f[0], 0)); }, 29, 29, false},
        {"the .idx as zeros",
         [](auto& f, auto&) {
             ASSERT_TRUE(PatchFile(f[0], 0, std::vector<std::uint8_t>(fs::file_size(f[0]), 0)));
         },
         29, 29, false},
        {"one damaged entry",
         [](auto& f, auto&) { ASSERT_TRUE(PatchFile(f[0], 192, std::vector<std::uint8_t>(256, 0))); }, 29, 29,
         false},
        {"a count past its table",
         [](auto& f, auto&) { ASSERT_TRUE(PatchFile(f[0], BackupFormat::kSummaryCountAt, LE(1024))); }, 29,
         29, false},
        {"the .idx left open under a closed .vih and .vid",
         [](auto& f, auto&) {
             ASSERT_TRUE(TruncateFile(f[0], fs::file_size(f[0]) - 64));
             ASSERT_TRUE(PatchFile(f[0], 64, std::vector<std::uint8_t>(128, 0)));
         },
         29, 29, false},
        {"no .idx", [](auto& f, auto&) { ASSERT_TRUE(std::filesystem::remove(f[0])); }, 29, 29, false},
        {"a .vid cut short under a whole .idx",
         [](auto& f, auto& recs) {
             const auto cut =
                 std::find_if(recs.begin(), recs.end(), [](const VihRec& r) { return r.time == T0 + 25; });
             ASSERT_NE(cut, recs.end());
             ASSERT_TRUE(TruncateFile(f[2], cut->vid + 20));
         },
         24, -1, true},
        {"a .vih cut short under a whole .idx",
         [](auto& f, auto& recs) {
             const auto cut =
                 std::find_if(recs.begin(), recs.end(), [](const VihRec& r) { return r.time == T0 + 25; });
             ASSERT_NE(cut, recs.end());
             ASSERT_TRUE(TruncateFile(f[1], cut->at + 100));
         },
         24, 24, true},
    };
    auto bytes = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::array<std::string, 3> before;
        Rig rig({GapSet(1)}, t0, [&](Rig& r) {
            c.damage(r.files[0], ReadVih(r.files[0][1]));
            for (int i = 0; i < 3; ++i)
                before[static_cast<std::size_t>(i)] = bytes(r.files[0][static_cast<std::size_t>(i)]);
        });
        ExpectListedWithBothEntries(rig, c.cut);
        if (c.listedLast >= 0 && !rig.scan.sets.empty()) {
            EXPECT_EQ(rig.scan.sets[0].lastTime, T0 + static_cast<std::uint32_t>(c.listedLast));
        }

        ASSERT_TRUE(rig.core.Begin());
        ASSERT_TRUE(rig.RunUntil([&] { return rig.core.m_nPlayState == 4; }));
        EXPECT_EQ(Shown(rig.sink, 0, 39), GapSetFrames((c.lastSecond + 1) * 1000));
        EXPECT_TRUE(rig.sink.skipped.empty());
        // Play stands at the end of the footage, said; a set cut short says
        // how far it reaches.
        EXPECT_EQ(rig.sink.ends, std::vector<bool>{true});
        if (c.cut) {
            ASSERT_EQ(rig.sink.cuts.size(), 1u);
            EXPECT_EQ(rig.sink.cuts[0].set, "set0");
            EXPECT_EQ(rig.sink.cuts[0].reach, rig.sink.playTime) << "told at its last whole picture";
            EXPECT_EQ(rig.sink.cuts[0].then, LocalPlayCut::Then::Stands);
        } else {
            EXPECT_TRUE(rig.sink.cuts.empty()) << ::testing::PrintToString(rig.sink.cuts);
        }
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(bytes(rig.files[0][static_cast<std::size_t>(i)]), before[static_cast<std::size_t>(i)])
                << "file " << i << " was written";
    }
}

// A day of downloads a power cut damaged (the .vih or the .vid of seven of
// nine sets lost its last seconds under unchanged stamps), played to the end
// and back: each damaged set is told each time play reaches its end (the
// last picture it holds is the one shown), with how far it reaches and where
// play goes on, whether a look at the folder found it before the Play or the
// Play finds it; a set the Play began after (the time asked lies in what it
// lost) is told as play begins, before its first picture; going back, play
// reaches a cut set's end as it enters it. Play runs on through what each
// still holds, and says where it stands at each end of the day.
TEST(LocalPlayCore, APlayThatRunsIntoCutSetsTellsEachEndAsItReachesIt)
{
    struct Case
    {
        const char* name;
        bool lookedBefore; // the folder's ends looked at before the Play's read
        const char* from;  // the set play starts in (at its first time), or
        bool inLost;       // ... at a time it lists but no longer holds
    };
    const Case cases[] = {
        {"from the first set, found by the Play", false, "a_w", false},
        {"from the first set, known before the Play", true, "a_w", false},
        {"from a time c_d lists, no longer holds", false, "c_d", true},
        {"from a time c_d lists, known before", true, "c_d", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PowerCutFolder f;
        ASSERT_TRUE(f.Make(LocalScratch() + "/Download", T0));
        SetLocalFileSourceForTesting(&f.files);
        if (c.lookedBefore) {
            ASSERT_TRUE(LookAtFolderEnds(f.dir, nullptr));
        }
        FakeClock clock;
        FakeSink sink(clock);
        CLocalPlayCore core(sink, clock);
        Playlist list;
        const LocalScanResult scan = ScanDownloadFolder(f.dir, LocalScan::Play);
        EXPECT_EQ(scan.cut, c.lookedBefore ? 7 : 0);
        const std::uint32_t start = c.inLost ? f.reached[c.from] + 2 : f.first[c.from];
        const auto res =
            StartLocalPlaylist(OrderAndChainSets(scan.sets), {0, static_cast<int>(start), 0}, list);
        EXPECT_EQ(res.cutSet, c.inLost ? c.from : "");
        EXPECT_EQ(res.cutReach, c.inLost ? f.reached[c.from] : 0u);
        ASSERT_NE(res.current, list.end());
        ASSERT_TRUE(BeginPlay(core, list, res.current));
        // Plays the way `command` goes until play pauses where nothing
        // follows, pressing it again after each pause that names the next
        // download.
        auto playThrough = [&](int command) {
            for (int told = -1; told != static_cast<int>(sink.nextDownloads.size());) {
                told = static_cast<int>(sink.nextDownloads.size());
                core.SetPlayCommand(command);
                int passes = 0;
                while (core.m_nPlayState != 4 && passes++ < 200000 && core.Pass()) {
                }
                ASSERT_EQ(core.m_nPlayState, 4);
            }
        };
        playThrough(3);
        // Forward: the set the start lies in the lost times of, before the
        // first picture; then each damaged set after the start, as play
        // leaves its end for the next set's first picture; the last where
        // play stops.
        std::vector<LocalPlayCut> forward;
        if (c.inLost)
            forward.push_back(
                {c.from, f.reached[c.from], LocalPlayCut::Then::PlaysFrom, f.first[c.from] + 60});
        for (std::size_t i = 0; i < f.damaged.size(); ++i) {
            const std::string& name = f.damaged[i];
            if (f.first[name] < start || name == c.from)
                continue;
            LocalPlayCut cut{name, f.reached[name]};
            if (name != "i_d") {
                cut.then = LocalPlayCut::Then::PlaysFrom;
                cut.from = f.first[name] + 60;
            }
            forward.push_back(cut);
        }
        EXPECT_EQ(sink.cuts, forward);
        for (std::size_t i = c.inLost ? 1 : 0; i < sink.cuts.size() && i < sink.cutAt.size(); ++i)
            EXPECT_EQ(sink.cutAt[i], sink.cuts[i].reach) << sink.cuts[i].set << ": told at its last picture";
        if (c.inLost) {
            EXPECT_EQ(sink.cutAt.at(0), 0u) << "told before the first picture";
        }
        EXPECT_EQ(sink.playTime, f.reached["i_d"]) << "played to the last whole picture";
        EXPECT_EQ(sink.ends, std::vector<bool>{true});
        playThrough(2);
        EXPECT_EQ(sink.playTime, f.first["a_w"]) << "played back to the first";
        EXPECT_EQ(sink.ends, (std::vector<bool>{true, false}));
        // Back: every damaged set before the last, as play enters it at its
        // end, whether told going forward or as play began.
        std::vector<LocalPlayCut> back = forward;
        for (auto it = std::next(f.damaged.rbegin()); it != f.damaged.rend(); ++it)
            back.push_back({*it, f.reached[*it]});
        EXPECT_EQ(sink.cuts, back) << "each told as play reaches it";
        SetLocalFileSourceForTesting(nullptr);
    }
}

namespace {

// Counting pictures of the channels in `mask`, four a second from second
// `from` (from T0), `count` of each, every one a key picture; a new recorded
// segment every `perSegment` pictures. A picture's counter is its time in
// quarter seconds from T0, so it names the picture across downloads.
std::vector<LocalFrameSpec> CountingRun(int from, int count, std::uint16_t mask, int perSegment)
{
    std::vector<LocalFrameSpec> out;
    for (int i = 0; i < count; ++i) {
        for (int ch = 0; ch < 16; ++ch) {
            if (!(mask & (1u << ch)))
                continue;
            LocalFrameSpec f;
            f.time = T0 + static_cast<std::uint32_t>(from + i / 4);
            f.msec = static_cast<std::uint16_t>(i % 4 * 250);
            f.channel = ch;
            f.key = true;
            f.segment = static_cast<std::uint32_t>(1 + i / perSegment);
            out.push_back(f);
        }
    }
    return out;
}

int CounterOf(const FakeWorker::Got& g)
{
    return static_cast<int>((g.sec - T0) * 4 + g.msec / 250);
}

// How a power cut leaves the first download: its .vid cut in the picture
// with counter `at` (every later one lost with it), and its .idx as it was,
// as zeros, or gone.
enum class Cut
{
    None,
    Pictures,     // the .vid cut short
    IndexZeroed,  // ... and the .idx as zeros
    IndexMissing, // ... and no .idx
    PicturesZero, // the .vid's tail zeros, its size kept
    RecordsZero,  // the .vih's tail zeros, its size kept
};

void CutFirstSet(const std::array<std::string, 3>& f, Cut cut, int at)
{
    if (cut == Cut::None)
        return;
    const auto recs = ReadVih(f[1]);
    const auto rec = std::find_if(recs.begin(), recs.end(), [at](const VihRec& r) {
        return static_cast<int>(r.time - T0) * 4 >= at - 3 && static_cast<int>(r.time - T0) * 4 <= at;
    });
    ASSERT_NE(rec, recs.end());
    // The records of the second that holds `at`: the first of its quarter.
    std::size_t k = static_cast<std::size_t>(rec - recs.begin());
    const std::size_t perQuarter = [&] {
        std::size_t n = 0;
        while (k + n < recs.size() && recs[k + n].time == rec->time)
            ++n;
        return n / 4;
    }();
    k += perQuarter * static_cast<std::size_t>(at % 4);
    ASSERT_LT(k, recs.size());
    namespace fs = std::filesystem;
    if (cut == Cut::PicturesZero) {
        ASSERT_TRUE(
            PatchFile(f[2], recs[k].vid, std::vector<std::uint8_t>(fs::file_size(f[2]) - recs[k].vid, 0)));
        return;
    }
    if (cut == Cut::RecordsZero) {
        ASSERT_TRUE(
            PatchFile(f[1], recs[k].at, std::vector<std::uint8_t>(fs::file_size(f[1]) - recs[k].at, 0)));
        return;
    }
    ASSERT_TRUE(TruncateFile(f[2], recs[k].vid + 20));
    if (cut == Cut::IndexZeroed) {
        ASSERT_TRUE(PatchFile(f[0], 0, std::vector<std::uint8_t>(fs::file_size(f[0]), 0)));
    }
    if (cut == Cut::IndexMissing) {
        ASSERT_TRUE(fs::remove(f[0]));
    }
}

struct Download
{
    int from;  // seconds from T0
    int count; // pictures of each channel
    std::uint16_t mask;
};

// The counters of one channel's pictures in play order, over the downloads
// (the first cut at `cutAt` when it is cut).
std::vector<int> PlayOrder(const std::vector<Download>& downloads, int ch, int cutAt)
{
    std::vector<int> out;
    for (std::size_t d = 0; d < downloads.size(); ++d) {
        if (!(downloads[d].mask & (1u << ch)))
            continue;
        for (int i = 0; i < downloads[d].count; ++i) {
            const int counter = downloads[d].from * 4 + i;
            if (d == 0 && cutAt >= 0 && counter >= cutAt)
                break;
            out.push_back(counter);
        }
    }
    return out;
}

// One step as the step buttons give it: the command, then passes until
// play pauses. Each visible channel's pictures queued meanwhile.
std::map<int, std::vector<int>> Step(Rig& rig, int command, std::uint16_t visible)
{
    for (auto& w : rig.sink.workers)
        w->frames.clear();
    rig.core.SetPlayCommand(command);
    std::map<int, std::vector<int>> out;
    EXPECT_TRUE(rig.RunUntil([&] { return rig.core.m_nPlayState == 4; }));
    for (int ch = 0; ch < 16; ++ch) {
        if (!(visible & (1u << ch)))
            continue;
        for (const auto& g : rig.sink.workers[static_cast<std::size_t>(ch)]->frames)
            out[ch].push_back(CounterOf(g));
    }
    return out;
}

} // namespace

// Steps across the join of two downloads, in single view (channel 1 of four)
// and in sixteen cells, with recorded segments every 10 pictures and every
// 2 s: two whole downloads minutes apart, two that touch, a first one a power
// cut left short (its pictures file cut, its index also zeroed or gone), and
// one of other cameras between. Played from a time before the join and
// paused, 40 steps forward and 40 back: each step shows one picture of each
// visible channel, the next in play order, the last picture before the join
// and the first after it each in a step of its own; going back retraces the
// way forward; play pauses with words only at a download's true last or
// first picture.
TEST(LocalPlayCore, StepsAcrossTheJoinOfTwoDownloadsShowEveryPicture)
{
    struct Row
    {
        const char* name;
        Cut cut;
        bool otherBetween; // a download of other cameras between
        int secondFrom;    // the second download's first second
    };
    const Row rows[] = {
        {"two whole downloads minutes apart", Cut::None, false, 180},
        {"two downloads that touch", Cut::None, false, 15},
        {"the first one's pictures file cut", Cut::Pictures, false, 180},
        {"the first one cut, its index zeroed", Cut::IndexZeroed, false, 180},
        {"the first one cut, its index missing", Cut::IndexMissing, false, 180},
        {"one of other cameras between", Cut::None, true, 180},
    };
    struct View
    {
        const char* name;
        std::uint16_t mask, visible, other;
    };
    const View views[] = {
        {"single view", 0x000F, 0x0001, 0x00F0},
        {"sixteen cells", 0xFFFF, 0xFFFF, 0x000F},
    };
    constexpr int kCutAt = 50; // the first download's pictures from 50 on are lost
    for (const Row& row : rows) {
        for (const View& view : views) {
            for (const int perSegment : {10, 8}) {
                SCOPED_TRACE(std::string(row.name) + ", " + view.name + ", a segment every " +
                             std::to_string(perSegment) + " pictures");
                std::vector<Download> downloads = {{0, 60, view.mask}};
                if (row.otherBetween)
                    downloads.push_back({60, 20, view.other});
                downloads.push_back({row.secondFrom, 60, view.mask});
                std::vector<std::vector<LocalFrameSpec>> sets;
                for (const Download& d : downloads)
                    sets.push_back(CountingRun(d.from, d.count, d.mask, perSegment));
                const int cutAt = row.cut == Cut::None ? -1 : kCutAt;
                Rig rig(sets, t0, [&](Rig& r) { CutFirstSet(r.files[0], row.cut, kCutAt); });
                rig.sink.visible = view.visible;
                const auto res =
                    StartLocalPlaylist(OrderAndChainSets(rig.scan.sets), {0, t0 + 10, 0}, rig.list);
                ASSERT_NE(res.current, rig.list.end());
                rig.core.SetPlaylist(&rig.list, res.current);
                ASSERT_TRUE(rig.core.Begin());
                const int firstVisible = std::countr_zero(view.visible);
                const auto& lead = rig.sink.workers[static_cast<std::size_t>(firstVisible)]->frames;
                ASSERT_TRUE(rig.RunUntil([&] { return !lead.empty() && CounterOf(lead.back()) >= 42; }));
                rig.core.SetPlayCommand(4);
                // Each channel's picture on screen, and its way in play order.
                std::map<int, std::vector<int>> way, order;
                for (int ch = 0; ch < 16; ++ch) {
                    if (!(view.visible & (1u << ch)))
                        continue;
                    const auto& f = rig.sink.workers[static_cast<std::size_t>(ch)]->frames;
                    ASSERT_FALSE(f.empty()) << "channel " << ch;
                    way[ch] = {CounterOf(f.back())};
                    order[ch] = PlayOrder(downloads, ch, cutAt);
                }
                const std::size_t endsBefore = rig.sink.ends.size();
                auto check = [&](const std::map<int, std::vector<int>>& got, std::size_t toldBefore,
                                 bool forward, int i) {
                    const bool told = rig.sink.nextDownloads.size() > toldBefore;
                    if (got.empty()) {
                        EXPECT_TRUE(told) << "step " << i << " showed nothing and said nothing";
                    }
                    for (const auto& [ch, counters] : got) {
                        ASSERT_EQ(counters.size(), 1u) << "step " << i << ", channel " << ch;
                        const auto& o = order[ch];
                        const auto at = std::find(o.begin(), o.end(), way[ch].back());
                        ASSERT_NE(at, o.end());
                        if (forward) {
                            ASSERT_NE(at + 1, o.end());
                            EXPECT_EQ(counters[0], *(at + 1)) << "step " << i << ", channel " << ch;
                        } else {
                            ASSERT_NE(at, o.begin());
                            EXPECT_EQ(counters[0], *(at - 1)) << "step " << i << ", channel " << ch;
                        }
                        way[ch].push_back(counters[0]);
                    }
                    if (told) {
                        // Paused at a download's last picture going forward,
                        // its first going back: the next one's lies beyond.
                        for (const auto& [ch, w] : way) {
                            const auto& o = order[ch];
                            const auto at = std::find(o.begin(), o.end(), w.back());
                            const auto beyond = forward ? at + 1 : at - 1;
                            if (at == o.end() || (forward ? beyond == o.end() : at == o.begin()))
                                continue;
                            EXPECT_GT(std::abs(*beyond - w.back()), 1) << "step " << i
                                                                       << " said "
                                                                          "a download ends inside one";
                        }
                    }
                };
                // Forty presses of the step button one way.
                auto steps = [&](bool forward) {
                    for (int i = 1; i <= 40 && !HasFatalFailure(); ++i) {
                        const std::size_t told = rig.sink.nextDownloads.size();
                        check(Step(rig, forward ? 7 : 1, view.visible), told, forward, i);
                    }
                };
                steps(true);
                if (HasFatalFailure())
                    return;
                // The join's last and first pictures were both shown.
                for (const auto& [ch, w] : way) {
                    const auto& o = order[ch];
                    const int lastOfFirst = PlayOrder({downloads[0]}, ch, cutAt).back();
                    EXPECT_NE(std::find(w.begin(), w.end(), lastOfFirst), w.end())
                        << "channel " << ch << " never showed " << lastOfFirst;
                    const auto after = std::find(o.begin(), o.end(), lastOfFirst) + 1;
                    if (after != o.end()) {
                        EXPECT_NE(std::find(w.begin(), w.end(), *after), w.end())
                            << "channel " << ch << " never showed " << *after;
                    }
                }
                const std::map<int, std::vector<int>> forwardWay = way;
                steps(false);
                if (HasFatalFailure())
                    return;
                // Back retraces forward, picture by picture.
                for (const auto& [ch, w] : way) {
                    const auto& f = forwardWay.at(ch);
                    std::vector<int> back(w.begin() + static_cast<std::ptrdiff_t>(f.size()), w.end());
                    std::vector<int> retraced(f.begin(), f.end() - 1);
                    std::reverse(retraced.begin(), retraced.end());
                    retraced.resize(std::min(retraced.size(), back.size()));
                    back.resize(retraced.size());
                    EXPECT_EQ(back, retraced) << "channel " << ch;
                }
                EXPECT_EQ(rig.sink.ends.size(), endsBefore) << "no end of the play was met";
            }
        }
    }
}

// A download a power cut left short, played from a time inside it at 1x on
// into the next download (the same cameras, later), paused there: steps
// back go into the cut one at its last whole picture and on, one picture a
// step, down to its first whole picture, and only there play says it stands
// at the start (nothing before it), or which download play goes back into
// (one of other cameras before it), or steps on into the last picture of one
// of the same cameras before it.
TEST(LocalPlayCore, StepsBackIntoADownloadCutShortReachItsFirstWholePicture)
{
    struct Row
    {
        const char* name;
        Cut cut;
        int before;       // 0 nothing before; 1 the same cameras; 2 other cameras
        bool next = true; // a download of the same cameras after it
    };
    const Row rows[] = {
        {"pictures file cut, nothing before", Cut::Pictures, 0},
        {"index zeroed, nothing before", Cut::IndexZeroed, 0},
        {"index missing, nothing before", Cut::IndexMissing, 0},
        {"pictures file's tail zeros, nothing before", Cut::PicturesZero, 0},
        {"records file's tail zeros, nothing before", Cut::RecordsZero, 0},
        {"pictures file cut, the same cameras before", Cut::Pictures, 1},
        {"pictures file's tail zeros, the same cameras before", Cut::PicturesZero, 1},
        {"index zeroed, other cameras before", Cut::IndexZeroed, 2},
        {"pictures file cut, other cameras before", Cut::Pictures, 2},
        // Play pauses at the cut end itself.
        {"pictures file cut, nothing after", Cut::Pictures, 0, false},
        {"index zeroed, nothing after", Cut::IndexZeroed, 0, false},
        {"index missing, nothing after", Cut::IndexMissing, 0, false},
        {"records file's tail zeros, nothing after", Cut::RecordsZero, 0, false},
        {"pictures file's tail zeros, the same cameras before, nothing after", Cut::PicturesZero, 1, false},
    };
    constexpr int kFrom = 100;              // the cut download's first second
    constexpr int kFirst = kFrom * 4;       // its first whole picture
    constexpr int kLast = kFirst + 47;      // its last whole picture
    constexpr int kNext = (kFrom + 20) * 4; // the next download's first picture
    for (const Row& row : rows) {
        for (const int perSegment : {10, 8}) {
            SCOPED_TRACE(std::string(row.name) + ", a segment every " + std::to_string(perSegment));
            std::vector<std::vector<LocalFrameSpec>> sets = {CountingRun(kFrom, 60, 0x000F, perSegment)};
            if (row.next)
                sets.push_back(CountingRun(kFrom + 20, 40, 0x000F, perSegment));
            if (row.before != 0)
                sets.push_back(CountingRun(20, 20, row.before == 1 ? 0x000F : 0x00F0, perSegment));
            Rig rig(sets, t0, [&](Rig& r) { CutFirstSet(r.files[0], row.cut, kLast + 1); });
            rig.sink.visible = 0x0001; // channel 1 alone
            const auto res =
                StartLocalPlaylist(OrderAndChainSets(rig.scan.sets), {0, t0 + kFrom + 10, 0}, rig.list);
            ASSERT_NE(res.current, rig.list.end());
            rig.core.SetPlaylist(&rig.list, res.current);
            ASSERT_TRUE(rig.core.Begin());
            const auto& lead = rig.sink.workers[0]->frames;
            if (row.next) {
                ASSERT_TRUE(
                    rig.RunUntil([&] { return !lead.empty() && CounterOf(lead.back()) >= kNext + 4; }));
                rig.core.SetPlayCommand(4);
            } else {
                ASSERT_TRUE(rig.RunUntil([&] { return rig.core.m_nPlayState == 4; }));
                EXPECT_EQ(CounterOf(lead.back()), kLast);
                EXPECT_EQ(rig.sink.ends, std::vector<bool>{true}) << "paused at its end";
                rig.sink.ends.clear();
            }
            EXPECT_TRUE(rig.sink.nextDownloads.empty()) << "play ran on into the next download";
            int shown = CounterOf(lead.back());
            bool reached = false;
            for (int i = 0; i < 80 && !reached; ++i) {
                const std::size_t told = rig.sink.nextDownloads.size();
                const std::size_t ends = rig.sink.ends.size();
                const int want = shown == kNext ? kLast : shown - 1;
                const auto got = Step(rig, 1, 0x1);
                ASSERT_EQ(got.count(0), 1u) << "step " << i << " showed nothing at " << shown;
                ASSERT_EQ(got.at(0).size(), 1u);
                EXPECT_EQ(got.at(0)[0], want) << "step " << i;
                shown = got.at(0)[0];
                EXPECT_EQ(rig.sink.playTime, T0 + static_cast<std::uint32_t>(shown / 4));
                reached = shown == kFirst;
                if (!reached) {
                    EXPECT_EQ(rig.sink.ends.size(), ends) << "said at the start at " << shown;
                    EXPECT_EQ(rig.sink.nextDownloads.size(), told) << "said at the start at " << shown;
                    continue;
                }
                // At its first whole picture: said as it is.
                switch (row.before) {
                case 0:
                    EXPECT_EQ(rig.sink.ends, std::vector<bool>{false}) << "at the start";
                    EXPECT_EQ(rig.sink.nextDownloads.size(), told);
                    break;
                case 1:
                    EXPECT_EQ(rig.sink.ends.size(), ends);
                    EXPECT_EQ(rig.sink.nextDownloads.size(), told) << "runs on into the one before";
                    break;
                case 2:
                    EXPECT_EQ(rig.sink.ends.size(), ends);
                    ASSERT_EQ(rig.sink.nextDownloads.size(), told + 1);
                    EXPECT_EQ(rig.sink.nextDownloads.back(),
                              std::make_pair(std::string(row.next ? "set2" : "set1"), false));
                    break;
                }
            }
            ASSERT_TRUE(reached);
            const auto got = Step(rig, 1, 0x1);
            if (row.before == 1) {
                EXPECT_EQ(got, (std::map<int, std::vector<int>>{{0, {20 * 4 + 19}}}))
                    << "the last picture before";
            } else if (row.before == 0) {
                EXPECT_TRUE(got.empty());
                EXPECT_EQ(rig.sink.ends, (std::vector<bool>{false, false})) << "still at the start";
                EXPECT_EQ(rig.sink.playTime, T0 + kFrom);
            }
        }
    }
}

namespace {

// Downloads written to a folder and held in memory as the operator's drive
// holds them; one may have lost its tail as a power cut leaves a set (its
// pictures file zeros from a picture on, its size and index as written, the
// stamps giving no reason to look): the index, and so the slider, spans
// seconds the set no longer holds.
struct HeldDownloads
{
    struct Download
    {
        int from;  // seconds from T0
        int count; // pictures of each camera, four a second
        std::uint16_t mask;
        int cutAt = -1; // the counter of the first picture lost, -1 none
    };
    explicit HeldDownloads(const std::vector<Download>& list) : downloads(list)
    {
        dir = LocalScratch() + "/Download";
        std::filesystem::create_directories(dir);
        std::vector<std::array<std::string, 3>> files;
        for (std::size_t i = 0; i < list.size(); ++i) {
            LocalSetOptions o;
            o.folder = dir;
            o.name = "set" + std::to_string(i);
            files.push_back(
                WriteLocalSets(o, CountingRun(list[i].from, list[i].count, list[i].mask, 10)).at(0));
        }
        held.Load(dir);
        for (std::size_t i = 0; i < list.size(); ++i) {
            // The first record of the lost picture: each moment's records
            // hold each camera's picture in turn.
            if (list[i].cutAt >= 0)
                ZeroPicturesFrom(held, files[i],
                                 static_cast<std::size_t>(list[i].cutAt - list[i].from * 4) *
                                     static_cast<std::size_t>(std::popcount(list[i].mask)));
            for (const auto& path : files[i])
                held.SetModified(path, PowerCutFolder::kOldTime);
        }
        SetLocalFileSourceForTesting(&held);
    }
    ~HeldDownloads() { SetLocalFileSourceForTesting(nullptr); }
    // The counters of each download's pictures that can be shown, in play order.
    std::vector<int> Moments(std::size_t d) const
    {
        std::vector<int> out;
        const Download& x = downloads[d];
        for (int i = 0; i < x.count && (x.cutAt < 0 || x.from * 4 + i < x.cutAt); ++i)
            out.push_back(x.from * 4 + i);
        return out;
    }
    std::vector<Download> downloads;
    std::string dir;
    OpensByName held;
};

} // namespace

// Seeded rows drawn at random (K5_PLAY_SEED repeats one) of step presses
// either way, slider clicks while paused (into a download's lost tail too),
// single views and back, and stretches of play, across the joins of five
// downloads: of cameras 1-4, 5-8, 1-4 cut short by a power cut (its index
// and slider spanning seconds it no longer holds), 1-4 again a little later
// (play runs on into it) and all sixteen. The grid follows each download's
// layout as the main window's does. After every press: each shown cell of
// the download's cameras shows the picture of the one moment the clock
// shows, the others none; a step moves one picture either way or, at a
// download's end, says which comes next (or that nothing does) and moves
// on only at the next press; a seek lands in the download its slider spans,
// a target in the lost tail on its last whole second, saying so; play
// crosses into another download only through the pause that names it.
TEST(LocalPlayCore, StepsSeeksAndViewsAtRandomAcrossDownloadsOfOtherCamerasAndCutSets)
{
    const std::uint64_t seed = RowSeed("K5_PLAY_SEED");
    SCOPED_TRACE("seed " + std::to_string(seed) + " (K5_PLAY_SEED)");
    std::mt19937_64 random(seed);
    const auto draw = [&](int below) {
        return static_cast<int>(random() % static_cast<std::uint64_t>(below));
    };

    const HeldDownloads folder({{0, 40, 0x000F},
                                {20, 40, 0x00F0},
                                {40, 40, 0x000F, 40 * 4 + 26},
                                {60, 40, 0x000F},
                                {80, 40, 0xFFFF}});
    const std::size_t n = folder.downloads.size();
    // Every moment in play order: (download, counter).
    std::vector<std::pair<std::size_t, int>> moments;
    std::vector<std::size_t> firstOf(n), lastOf(n);
    for (std::size_t d = 0; d < n; ++d) {
        firstOf[d] = moments.size();
        for (int c : folder.Moments(d))
            moments.emplace_back(d, c);
        lastOf[d] = moments.size() - 1;
    }
    // Play runs on from a download into the next that follows it in time
    // with the same cameras, without a word.
    const auto runsOn = [&](std::size_t d) {
        return folder.downloads[d].mask == folder.downloads[d + 1].mask;
    };

    FakeClock clock;
    FakeSink sink(clock);
    sink.followLayout = true;
    CLocalPlayCore core(sink, clock);
    Playlist list;
    const LocalScanResult scan = ScanDownloadFolder(folder.dir, LocalScan::Play);
    ASSERT_EQ(scan.sets.size(), n);
    const auto res = StartLocalPlaylist(OrderAndChainSets(scan.sets), {0, t0 + 2, 0}, list);
    ASSERT_NE(res.current, list.end());
    ASSERT_TRUE(BeginPlay(core, list, res.current));
    auto run = [&](const std::function<bool()>& done) {
        for (int k = 0; k < 200000; ++k) {
            if (done())
                return true;
            if (!core.Pass())
                return done();
        }
        return false;
    };
    // Plays on until the pictures of the moment `counter` have all been
    // handed over, and pauses there.
    std::size_t at = firstOf[0] + 8;
    auto playTo = [&](std::size_t to) {
        const auto [d, counter] = moments[to];
        const int highest = 15 - std::countl_zero(folder.downloads[d].mask);
        // Each moment's pictures are handed over camera by camera, the
        // highest last.
        const auto& last = sink.workers[static_cast<std::size_t>(highest)]->frames;
        const std::size_t had = last.size();
        ASSERT_TRUE(run([&] {
            return core.m_nPlayState == 4 || (last.size() > had && CounterOf(last.back()) >= counter);
        }));
        core.SetPlayCommand(4);
        ASSERT_TRUE(run([&] { return core.m_nPlayState == 4; }));
        at = to;
    };
    ASSERT_NO_FATAL_FAILURE(playTo(at));

    enum class Told
    {
        None,
        Forward,
        Backward
    };
    Told told = Told::None;
    // What the operator sees now against the moment `at`.
    auto look = [&](const std::string& what) {
        SCOPED_TRACE(what);
        const auto [d, counter] = moments[at];
        const std::uint16_t cameras = folder.downloads[d].mask;
        EXPECT_EQ(sink.playTime, T0 + static_cast<std::uint32_t>(counter / 4)) << "the clock";
        bool any = false;
        for (int ch = 0; ch < 16; ++ch) {
            if (!(sink.visible & (1u << ch)))
                continue;
            const FakeWorker::Got* g = sink.Cell(ch);
            if (cameras & (1u << ch)) {
                EXPECT_TRUE(g && CounterOf(*g) == counter)
                    << "camera " << ch + 1 << " shows " << (g ? std::to_string(CounterOf(*g)) : "nothing")
                    << ", the moment is " << counter;
                any = true;
            } else {
                EXPECT_EQ(g, nullptr) << "camera " << ch + 1 << ", not in the download, shows a picture";
            }
        }
        EXPECT_TRUE(any) << "no camera of the download is shown";
        EXPECT_EQ(core.m_nPlayState.load(), 4);
    };
    ASSERT_NO_FATAL_FAILURE(look("played"));

    struct Said
    {
        std::size_t next, ends, cuts, chains;
    };
    auto mark = [&] {
        return Said{sink.nextDownloads.size(), sink.ends.size(), sink.cuts.size(), sink.chains.size()};
    };
    // What play said since `m`: the pause at the end (start) of download d,
    // told as the model wants it.
    auto expectTold = [&](const Said& m, bool tells, bool forward) {
        const auto [d, counter] = moments[at];
        const bool lastWay = forward ? d + 1 == n : d == 0;
        std::vector<std::pair<std::string, bool>> next(
            sink.nextDownloads.begin() + static_cast<std::ptrdiff_t>(m.next), sink.nextDownloads.end());
        std::vector<bool> ends(sink.ends.begin() + static_cast<std::ptrdiff_t>(m.ends), sink.ends.end());
        if (!tells) {
            EXPECT_TRUE(next.empty() && ends.empty()) << "said a pause at " << counter;
            return;
        }
        if (lastWay) {
            EXPECT_EQ(ends, std::vector<bool>{forward});
            EXPECT_TRUE(next.empty());
        } else {
            const std::size_t other = forward ? d + 1 : d - 1;
            EXPECT_EQ(next,
                      (std::vector<std::pair<std::string, bool>>{{"set" + std::to_string(other), forward}}));
            EXPECT_TRUE(ends.empty());
        }
    };

    // A click on the slider while paused (the player steps forward to show
    // where it lands): the download `d` the slider spans.
    auto seekPaused = [&](int target, std::size_t d) {
        const Said before = mark();
        core.m_nSeekTime = target;
        core.m_nSeekState = 3;
        core.SetPlayCommand(7);
        ASSERT_TRUE(run([&] { return core.m_nPlayState == 4 && core.m_nSeekState == 0; }));
        const std::vector<int> own = folder.Moments(d);
        const int second = std::clamp(target - t0, own.front() / 4, own.back() / 4);
        at = firstOf[d] + static_cast<std::size_t>(second * 4 - own.front());
        EXPECT_EQ(sink.chains.size(), before.chains) << "a seek set up another download";
        // A target in the lost tail lands on the last whole second, saying so.
        const std::vector<LocalPlayCut> cuts(sink.cuts.begin() + static_cast<std::ptrdiff_t>(before.cuts),
                                             sink.cuts.end());
        if (folder.downloads[d].cutAt >= 0 && target - t0 > own.back() / 4) {
            EXPECT_EQ(cuts, (std::vector<LocalPlayCut>{{"set" + std::to_string(d),
                                                        T0 + static_cast<std::uint32_t>(own.back() / 4)}}));
        } else {
            EXPECT_TRUE(cuts.empty());
        }
        const bool tells = at == lastOf[d] && !(d + 1 < n && runsOn(d));
        told = tells ? Told::Forward : Told::None;
        expectTold(before, tells, true);
        ASSERT_NO_FATAL_FAILURE(look("sought"));
    };

    for (int press = 0; press < 400 && !HasFailure(); ++press) {
        const int kind = draw(100);
        const Said before = mark();
        const auto [d, counter] = moments[at];
        if (kind < 70) {
            // A step either way.
            const bool forward = draw(2) == 0;
            SCOPED_TRACE("press " + std::to_string(press) + ": step " + (forward ? "forward" : "back") +
                         " from " + std::to_string(counter));
            const Told way = forward ? Told::Forward : Told::Backward;
            // A press the other way leaves the end play paused at.
            if (told != way)
                told = Told::None;
            bool moved = true;
            if (forward ? at == lastOf[d] : at == firstOf[d]) {
                const bool other = forward ? d + 1 < n : d > 0;
                moved = other && (told == way || runsOn(forward ? d : d - 1));
            }
            core.SetPlayCommand(forward ? 7 : 1);
            ASSERT_TRUE(run([&] { return core.m_nPlayState == 4; }));
            if (moved)
                at = forward ? at + 1 : at - 1;
            // A step that reaches a download's last (first) picture says
            // which comes next, unless play runs on into it; so does one
            // that cannot move.
            const std::size_t nd = moments[at].first;
            const bool edge = forward ? at == lastOf[nd] : at == firstOf[nd];
            const bool other = forward ? nd + 1 < n : nd > 0;
            const bool tells = edge && !(other && runsOn(forward ? nd : nd - 1));
            expectTold(before, tells, forward);
            told = tells ? way : Told::None;
            if (sink.chains.size() != before.chains) {
                EXPECT_NE(nd, d) << "a layout within a download";
            }
            ASSERT_NO_FATAL_FAILURE(look("stepped"));
        } else if (kind < 80) {
            // A click on the slider, which spans the download shown.
            const int target = core.m_nRangeStart + draw(core.m_nRangeEnd - core.m_nRangeStart + 1);
            SCOPED_TRACE("press " + std::to_string(press) + ": seek to " + std::to_string(target - t0) +
                         " from " + std::to_string(counter));
            ASSERT_NO_FATAL_FAILURE(seekPaused(target, d));
        } else if (kind < 86) {
            // Play forward at up to 16x, the slider clicked while it runs.
            const int presses = 1 + draw(5);
            const int passes = draw(400);
            SCOPED_TRACE("press " + std::to_string(press) + ": " + std::to_string(presses) + " Play, " +
                         std::to_string(passes) + " passes, a seek, from " + std::to_string(counter));
            for (int k = 0; k < presses; ++k)
                core.SetPlayCommand(3);
            for (int k = 0; k < passes && core.m_nPlayState != 4; ++k)
                core.Pass();
            // The download play shows now, and its slider.
            const int lo = core.m_nRangeStart, hi = core.m_nRangeEnd;
            std::size_t shown = n;
            for (std::size_t k = 0; k < n; ++k)
                if (folder.downloads[k].from == lo - t0)
                    shown = k;
            ASSERT_LT(shown, n);
            const int target = lo + draw(hi - lo + 1);
            const Said seek = mark();
            const std::vector<int> own = folder.Moments(shown);
            const int second = std::clamp(target - t0, own.front() / 4, own.back() / 4);
            const std::size_t frames = sink.Count();
            core.m_nSeekTime = target;
            core.m_nSeekState = 3;
            if (core.m_nPlayState == 4)
                core.SetPlayCommand(7);
            ASSERT_TRUE(run([&] { return core.m_nSeekState == 0 && sink.Count() > frames; }));
            const FakeWorker::Got* first = sink.All().at(frames);
            EXPECT_EQ(CounterOf(*first), second * 4) << "the first picture after the seek";
            EXPECT_EQ(sink.chains.size(), seek.chains) << "a seek set up another download";
            // Paused where it went on, at a second of its own.
            core.SetPlayCommand(4);
            ASSERT_TRUE(run([&] { return core.m_nPlayState == 4; }));
            ASSERT_NO_FATAL_FAILURE(seekPaused(static_cast<int>(sink.playTime), shown));
        } else if (kind < 93) {
            // A single view of one of the download's cameras, or the
            // download's own cells again.
            SCOPED_TRACE("press " + std::to_string(press) + ": view at " + std::to_string(counter));
            const std::uint16_t cameras = folder.downloads[d].mask;
            if (std::popcount(sink.visible) == 1) {
                const int highest = 15 - std::countl_zero(cameras);
                sink.visible = highest < 4 ? 0x000F : highest < 8 ? 0x01FF : 0xFFFF;
            } else {
                std::vector<int> chs;
                for (int ch = 0; ch < 16; ++ch)
                    if (cameras & (1u << ch))
                        chs.push_back(ch);
                sink.visible = static_cast<std::uint16_t>(
                    1u << chs[static_cast<std::size_t>(draw(static_cast<int>(chs.size())))]);
            }
            for (int k = 0; k < 4; ++k)
                core.Pass();
            ASSERT_NO_FATAL_FAILURE(look("viewed"));
        } else {
            // Play forward for a few moments, paused between two of them.
            const std::size_t to = std::min(at + 1 + static_cast<std::size_t>(draw(12)), moments.size() - 1);
            SCOPED_TRACE("press " + std::to_string(press) + ": play from " + std::to_string(counter) +
                         " to " + std::to_string(moments[to].second));
            if (told == Told::Backward)
                told = Told::None;
            // Play pauses at the end of a download that does not run on, and
            // goes on past it only when played again after saying so.
            std::size_t stop = to;
            for (std::size_t k = at; k < to; ++k) {
                const std::size_t kd = moments[k].first;
                if (k == lastOf[kd] && !(kd + 1 < n && runsOn(kd)) && !(k == at && told == Told::Forward)) {
                    stop = k;
                    break;
                }
            }
            const std::size_t sd = moments[stop].first;
            const bool edge = stop == lastOf[sd] && !(sd + 1 < n && runsOn(sd));
            // ... where it says so; else the operator pauses it.
            const bool paused = stop < to || (stop == at && edge && !(sd + 1 < n && told == Told::Forward));
            core.SetPlayCommand(3);
            if (paused) {
                ASSERT_TRUE(run([&] { return core.m_nPlayState == 4; }));
                at = stop;
            } else {
                ASSERT_NO_FATAL_FAILURE(playTo(stop));
            }
            expectTold(before, paused, true);
            told = paused ? Told::Forward : Told::None;
            ASSERT_NO_FATAL_FAILURE(look("played"));
        }
    }
}
