// A backup from the recorder simulator played back with its check on, end to
// end: the receive path, the download writer, the folder scan, the playlist
// and the local player with the real decode workers and decoder library. The
// simulator records watermarked pictures, as a recorder does, so every
// channel must show its pictures with the lock, and playback must run to the
// end of the download without stopping on a frame.
#include "BackupFrames.h"
#include "BackupSession.h"
#include "TestHost.h"

#include "RecorderSim.h"
#include "SimBackupStreams.h"
#include "SimTransfer.h"
#include "local/LocalPlayer.h"
#include "local/LocalPlaylist.h"
#include "net/NetClient.h"
#include "net/NetMessages.h"
#include "platform/DecoderLibrary.h"
#include "video/VideoDecodeThread.h"
#include "video/decodeworker_fakes.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

namespace {

using k5sim::Bytes;
using k5sim::SimTransfer;
using namespace std::chrono_literals;

constexpr int kSeconds = 4;

DecoderLibrary& Decoder()
{
    static DecoderLibrary lib;
    if (!lib.IsLoaded())
        lib.Load(std::string(K5_BINARY_DIR) + "/bin/libH264_D1.so");
    return lib;
}

// The main window as the local player sees it: real decode workers into a
// grid of picture buffers, the check on, and every mark and command noted.
class PlayHost : public ILocalHost
{
public:
    PlayHost() : grid(PictureBuffer::kFormatYuv420, 3) {}

    WndHandle HostHandle() const override { return WndHandle(); }
    std::string DataLocation() const override { return {}; }
    void PostNotifyEvent(int, int) override {}
    void WriteConnectLog(int, int, int, int, const char*, const char*) override {}
    void SetVideoViewMode(int mode) override { grid.viewMode = mode; }
    void SetLastChannelMask(int) override {}
    std::unique_ptr<IDecodeWorker> CreateLocalWorker(int channel) override
    {
        return std::make_unique<CVideoDecodeThread>(channel, grid, env, DecoderEntryPoints::From(Decoder()));
    }
    bool WatermarkOn() override { return true; }
    void SetWatermarkState(int channel, int state) override
    {
        std::lock_guard<std::mutex> lock(m);
        ++marks[static_cast<std::size_t>(channel & 15)][static_cast<std::size_t>(state + 1) % 4];
    }
    void SetLocalPlaybackTime(std::uint32_t time) override
    {
        std::lock_guard<std::mutex> lock(m);
        lastTime = time;
    }
    void LocalChainSetup(std::uint32_t, int, bool, int sliderMax) override
    {
        std::lock_guard<std::mutex> lock(m);
        sliderMaxes.push_back(sliderMax);
    }
    void SetLocalSliderPos(int pos) override
    {
        std::lock_guard<std::mutex> lock(m);
        sliderPositions.push_back(pos);
    }
    void LocalCommandDone(int command) override
    {
        {
            std::lock_guard<std::mutex> lock(m);
            commands.push_back(command);
        }
        cv.notify_all();
    }

    bool WaitCommand(int command)
    {
        std::unique_lock<std::mutex> lock(m);
        return cv.wait_for(lock, 60s, [&] {
            return std::find(commands.begin(), commands.end(), command) != commands.end();
        });
    }
    // How often the channel was marked with `state` (-1 not checked, 0 no
    // verdict, 1 verified, 2 tampered).
    int Marks(int channel, int state)
    {
        std::lock_guard<std::mutex> lock(m);
        return marks[static_cast<std::size_t>(channel)][static_cast<std::size_t>(state + 1)];
    }

    decodeworkertest::FakeGrid grid;
    decodeworkertest::FakeEnv env;
    std::mutex m;
    std::condition_variable cv;
    std::array<std::array<int, 4>, 16> marks{};
    std::vector<int> commands;
    std::uint32_t lastTime = 0;
    std::vector<int> sliderMaxes;
    std::vector<int> sliderPositions;
};

class BackupPlaybackTest : public BackupSessionTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Decoder().IsLoaded());
        StartSession(BackupScratchRoot() / "backup_playback", [this](SimTransfer& transfer) {
            transfer.Config().segmentEvery = 16; // several index entries, so several playlist nodes
            k5sim::ServeWatermarkedBackups(transfer, recordings);
        });
    }

    // The recorder's recordings, each camera titled after itself.
    std::shared_ptr<k5sim::SimRecordings> recordings = std::make_shared<k5sim::SimRecordings>(
        352, 288, 25, [](int channel, std::uint32_t) { return "GATE " + std::to_string(channel + 1); });

    // Downloads the range as `name` into the Download folder and waits until
    // the download has ended; the folder.
    std::string Download(const Bytes& range, const char* name)
    {
        BackupSetOptions o;
        o.folder = (dir / "Download").string();
        o.name = name;
        std::array<std::uint8_t, 24> body{};
        std::copy(range.begin(), range.end(), body.begin());
        EXPECT_TRUE(client->StartBackup(100, o, body));
        EXPECT_TRUE(transfer->WaitStreamEnd());
        EXPECT_TRUE(host.WaitFor(
            [](const std::vector<HostEvent>& all) {
                return std::count_if(all.begin(), all.end(), [](const HostEvent& e) {
                           return e.kind == HostEvent::Post && e.msg == WM_TRANSFER_END;
                       }) >= 1;
            },
            60s));
        return o.folder;
    }

    // Plays the list from `current` with the real player forward at speed 1
    // until the player pauses by itself; `atPause` runs before it is closed.
    static void PlayUntilPaused(PlayHost& play, Playlist& list, Playlist::iterator current,
                                const std::function<void()>& atPause = {})
    {
        CLocalPlayer player(&play);
        player.SetPlaylist(&list, current);
        EXPECT_TRUE(player.Start());
        player.SetPlayCommand(3);
        EXPECT_TRUE(play.WaitCommand(4));
        if (atPause)
            atPause();
        player.DestroyWindow();
        player.Stop();
    }
};

} // namespace

TEST_F(BackupPlaybackTest, DownloadPlaysWithItsPicturesVerified)
{
    // Two cameras at their recorded rate, 25 pictures a second each,
    // downloaded as "yard".
    const Bytes range = SimTransfer::RangeBody(0x3, kStart, kStart + kSeconds);
    const std::size_t sent = transfer->FrameCount(range);
    ASSERT_EQ(sent, 2u * 25u * kSeconds);
    const std::string folder = Download(range, "yard");
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(transfer->FramesSent(), sent);

    // The local search's scan and playlist from the download's start.
    const LocalScanResult scan = ScanDownloadFolder(folder, LocalScan::Play);
    ASSERT_EQ(scan.sets.size(), 1u);
    Playlist list;
    const auto built =
        BuildLocalPlaylist(OrderAndChainSets(scan.sets), {0, static_cast<int>(kStart), 0}, list);
    ASSERT_NE(built.current, list.end());
    EXPECT_GE(list.size(), 2u);

    PlayHost play;
    // Playback pauses by itself only at the end of the download, or on a
    // tampered picture; the pictures are looked at while the player lives.
    PlayUntilPaused(play, list, built.current, [&] {
        {
            std::lock_guard<std::mutex> lock(play.m);
            EXPECT_EQ(play.lastTime, kStart + kSeconds - 1) << "paused before the end";
        }
        for (int ch = 0; ch < 2; ++ch) {
            SCOPED_TRACE(ch);
            EXPECT_EQ(play.Marks(ch, 2), 0) << "no picture of the download is tampered";
            EXPECT_EQ(play.Marks(ch, 0), 0) << "no picture without a verdict";
            // The player passes what comes before its Play command takes
            // effect (at most the first second); every picture after is
            // checked and carries the lock.
            EXPECT_GE(play.Marks(ch, 1), static_cast<int>(sent / 2) - 25) << "every picture carries the lock";
            // The workers decoded the pictures, at the size recorded.
            EXPECT_TRUE(play.grid.WaitPublished(ch, 1));
            const auto frames = play.grid.Frames();
            const auto it =
                std::find_if(frames.begin(), frames.end(), [ch](const auto& f) { return f.first == ch; });
            ASSERT_NE(it, frames.end());
            EXPECT_EQ(it->second.width, 352);
            EXPECT_EQ(it->second.height, 288);
            // The camera's title of the time, and the recorded picture itself:
            // the last one of the download, pixel for pixel what remote
            // playback of that second shows.
            EXPECT_NE(it->second.line1.find("GATE " + std::to_string(ch + 1)), std::string::npos)
                << it->second.line1;
            // (The worker may still be decoding what the player queued last.)
            const std::vector<std::uint8_t> recorded = recordings->Decoded(ch, kStart + kSeconds - 1, 24);
            auto lastShown = [&] {
                std::vector<std::uint8_t> shown;
                int w = 0, h = 0, format = 0;
                if (!play.grid.pictures[static_cast<std::size_t>(ch)]->CopyLatest(shown, w, h, format) ||
                    shown.size() < recorded.size())
                    return false;
                shown.resize(recorded.size());
                return shown == recorded;
            };
            const auto until = std::chrono::steady_clock::now() + 20s;
            while (!lastShown() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(5ms);
            EXPECT_TRUE(lastShown()) << "the last picture differs from the recording";
        }
        EXPECT_EQ(play.grid.Published(2), 0);
    });
}

// The download as the local search window plays it (its playlist made set by
// set as playback nears each): the position slider runs over the whole
// download, whose several index entries are chains of their own, never goes
// back while playing forward, and reaches its end at the download's end.
TEST_F(BackupPlaybackTest, SliderRunsOnceOverTheWholeDownload)
{
    const Bytes range = SimTransfer::RangeBody(0x3, kStart, kStart + kSeconds);
    const std::string folder = Download(range, "slider");
    ASSERT_FALSE(HasFailure());

    Playlist list;
    const auto built = StartLocalPlaylist(OrderAndChainSets(ScanDownloadFolder(folder, LocalScan::Play).sets),
                                          {0, static_cast<int>(kStart), 0}, list);
    ASSERT_NE(built.current, list.end());
    ASSERT_GE(list.size(), 2u) << "several entries, so several nodes";
    PlayHost play;
    PlayUntilPaused(play, list, built.current);
    ASSERT_FALSE(HasFailure());
    std::lock_guard<std::mutex> lock(play.m);
    ASSERT_FALSE(play.sliderMaxes.empty());
    for (int max : play.sliderMaxes)
        EXPECT_EQ(max, kSeconds - 1) << "one range for the whole download";
    ASSERT_FALSE(play.sliderPositions.empty());
    EXPECT_EQ(play.sliderPositions.front(), 0);
    for (std::size_t i = 1; i < play.sliderPositions.size(); ++i)
        ASSERT_GE(play.sliderPositions[i], play.sliderPositions[i - 1]) << "at sample " << i;
    EXPECT_EQ(play.sliderPositions.back(), kSeconds - 1);
}
