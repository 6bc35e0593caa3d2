// The grid's channel map, masks, the choice of what a cell shows, the PTZ
// channel after a page change, and the frame-rate counter.
#include "video/PictureBuffer.h"
#include "video/ResIds.h"
#include "video/VideoGridModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

bool IsPermutation(const VideoGridModel& m)
{
    std::array<int, 16> seen{};
    for (int cell = 0; cell < 16; ++cell) {
        const int ch = m.GetCellChannel(cell);
        if (ch < 0 || ch > 15 || seen[ch]++)
            return false;
    }
    return true;
}

TEST(GridMap, ResetOnlyWhenAskedWithAnEmptyMask)
{
    VideoGridModel m;
    m.SwapCells(0, 9);
    m.SwapCells(9, 3);
    ASSERT_TRUE(IsPermutation(m));
    EXPECT_EQ(m.GetCellChannel(0), 9);
    EXPECT_EQ(m.GetCellChannel(9), 3);
    EXPECT_EQ(m.FindChannelCell(9), 0);

    EXPECT_FALSE(m.SetActiveChannels(0, false)) << "the mask did not change";
    EXPECT_EQ(m.GetCellChannel(0), 9) << "(0, 0) keeps the arrangement";
    EXPECT_TRUE(m.SetActiveChannels(0x00F0, true));
    EXPECT_EQ(m.GetCellChannel(0), 9) << "a reset with channels keeps it too";
    EXPECT_TRUE(m.SetActiveChannels(0, true));
    for (int cell = 0; cell < 16; ++cell)
        EXPECT_EQ(m.GetCellChannel(cell), cell);

    m.SwapCells(-1, 3);
    m.SwapCells(3, 16);
    EXPECT_TRUE(IsPermutation(m));
}

TEST(GridMasks, ActiveShownReceived)
{
    VideoGridModel m;
    EXPECT_TRUE(m.SetActiveChannels(0x0003, false));
    EXPECT_EQ(m.ShownChannels(), 0x0003);
    m.MarkChannelVideo(7);
    EXPECT_EQ(m.ActiveChannels(), 0x0083);
    EXPECT_EQ(m.ShownChannels(), 0x0083);
    EXPECT_EQ(m.ReceivedChannels(), 0x0080);
    m.MarkChannelVideo(16);
    EXPECT_EQ(m.ActiveChannels(), 0x0083);
    m.ClearReceivedChannels();
    EXPECT_EQ(m.ReceivedChannels(), 0);

    m.SetChannelBlocked(4, true);
    EXPECT_TRUE(m.IsChannelBlocked(4));
    EXPECT_FALSE(m.IsChannelBlocked(5));
    EXPECT_FALSE(m.IsChannelBlocked(99));
}

TEST(GridMasks, VisibleChannelsFollowTheMap)
{
    VideoGridModel m;
    m.SetActiveChannels(0xFFFF, false);
    m.SwapCells(1, 12);
    m.SetLayout(1);
    EXPECT_EQ(m.VisibleCells(), 0x000F);
    EXPECT_EQ(m.VisibleChannels(), (1u << 0) | (1u << 12) | (1u << 2) | (1u << 3));
}

TEST(GridMasks, SingleViewChannelForAudio)
{
    VideoGridModel m;
    m.SetActiveChannels(0xFFFF, false);
    int index = -7;
    EXPECT_EQ(m.GetSingleViewChannel(0xFFFF, index), -1) << "not in single view";
    m.SwapCells(2, 6);
    ASSERT_TRUE(m.ShowSingleChannel(6));
    EXPECT_EQ(m.GetSingleViewChannel(0b1100'0110, index), 6);
    EXPECT_EQ(index, 2) << "channels 1 and 2 of the mask come before it";
    EXPECT_EQ(m.GetSingleViewChannel(0b0000'0110, index), -1);
    EXPECT_TRUE(m.IsSingleViewChannel(6, 0xFFFF));
    EXPECT_FALSE(m.IsSingleViewChannel(2, 0xFFFF));
    EXPECT_FALSE(m.IsSingleViewChannel(6, 0x0004));
}

TEST(GridCells, WhatACellShows)
{
    GridLinkState none;
    GridLinkState live;
    live.connected = true;
    live.live = true;
    GridLinkState playback;
    playback.connected = true;
    playback.remotePlayback = true;
    GridLinkState playbackOther = playback;
    playbackOther.subProductOther = true;
    // A Play has gone out under live view: the recorder stopped streaming.
    GridLinkState liveAsked = live;
    liveAsked.playAsked = true;

    struct Case
    {
        const char* what;
        const GridLinkState& link;
        bool shown, received, blocked, loss, visible;
        CellShow expected;
    };
    const Case cases[] = {
        {"idle, never received", none, true, false, false, false, true, CellShow::Empty},
        {"local playback picture", none, true, true, false, false, true, CellShow::Picture},
        {"live picture", live, true, true, false, false, true, CellShow::Picture},
        {"live, blocked though received", live, true, true, true, false, true, CellShow::Blocked},
        {"live, no picture, video loss", live, true, false, false, true, true, CellShow::VideoLoss},
        {"live, no picture yet", live, true, false, false, false, true, CellShow::Empty},
        {"live, not shown, loss", live, false, true, true, true, true, CellShow::VideoLoss},
        {"live, not shown, blocked", live, false, true, true, false, true, CellShow::Blocked},
        {"live, a Play waits: the last picture is still", liveAsked, true, true, false, false, true,
         CellShow::Empty},
        {"live, a Play waits, blocked", liveAsked, true, true, true, false, true, CellShow::Blocked},
        {"playback picture", playback, true, true, true, false, true, CellShow::Picture},
        {"playback of the other product, blocked", playbackOther, true, true, true, false, true,
         CellShow::Blocked},
        {"playback other, not shown", playbackOther, false, false, true, false, true, CellShow::Blocked},
        {"playback, not shown", playback, false, false, true, false, true, CellShow::Empty},
        {"not visible", none, true, true, false, false, false, CellShow::Empty},
    };
    for (const Case& c : cases) {
        VideoGridModel m;
        m.SetLayout(1); // cells 0-3 visible
        GridLinkState link = c.link;
        const int channel = 2;
        const int cell = c.visible ? 0 : 8;
        m.SwapCells(cell, channel);
        if (c.received)
            m.MarkChannelVideo(channel);
        m.SetShownChannels(c.shown ? static_cast<std::uint16_t>(1u << channel) : 0);
        m.SetChannelBlocked(channel, c.blocked);
        if (c.loss)
            link.videoLossMask = 1u << channel;
        EXPECT_EQ(m.DecideCell(cell, link), c.expected) << c.what;
    }
}

// What the grid says across its middle: each wait of the session that the
// operator asked for, in one order; a download's drive only while live view
// runs behind it; nothing without a session.
TEST(GridCells, WhatTheGridSaysWaits)
{
    struct Case
    {
        const char* what;
        bool connected, live, play, setup, drive;
        std::vector<int> says;
        int playTurn = -1; // a Play waits its turn, this many seconds at most
    };
    const std::vector<int> all{IDS_GRID_WAITING, IDS_GRID_SETUP_WAITING, IDS_GRID_LIVE_WAITS_FOR_DRIVE};
    const Case cases[] = {
        {"live view flowing", true, true, false, false, false, {}},
        {"a Play awaited", true, true, true, false, false, {IDS_GRID_WAITING}},
        {"the setup image awaited", true, true, false, true, false, {IDS_GRID_SETUP_WAITING}},
        {"the setup image awaited, no live view", true, false, false, true, false, {IDS_GRID_SETUP_WAITING}},
        {"live view behind the drive", true, true, false, false, true, {IDS_GRID_LIVE_WAITS_FOR_DRIVE}},
        {"the drive behind, no live view", true, false, false, false, true, {}},
        {"all at once", true, true, true, true, true, all},
        {"no session", false, true, true, true, true, {}},
        {"a Play waiting its turn behind an earlier one",
         true,
         true,
         false,
         false,
         false,
         {IDS_GRID_PLAY_EARLIER_OWED},
         25},
        {"a Play waiting its turn behind one awaited",
         true,
         true,
         true,
         false,
         false,
         {IDS_GRID_PLAY_EARLIER_OWED},
         0},
    };
    for (const Case& c : cases) {
        GridLinkState link;
        link.connected = c.connected;
        link.live = c.live;
        link.playAsked = c.play;
        link.setupAsked = c.setup;
        link.liveWaitsForDrive = c.drive;
        link.playWaitsTurn = c.playTurn;
        EXPECT_EQ(GridWaitTexts(link), c.says) << c.what;
    }
}

// The drive's line behind a drive just slower than the stream: the queue's
// hold changes at nearly every frame, and what the cells show decides. Each
// stretch runs on the test's clock, looked at every 100 ms and at each change
// of the hold (as the grid looks); the line changes only where a stretch's
// truth has lasted, and never within one.
TEST(GridCells, TheDrivesLineIsSteadyAndTrueOfTheCells)
{
    struct Stretch
    {
        const char* what;
        std::int64_t ms;
        std::int64_t pictureEveryMs; // 0: no picture comes
        bool holds;                  // the queue holds the stream back at times (70 % of each 100 ms)
        bool live;
        bool shownAtEnd;
        std::int64_t changeWithinMs; // the line's one change lies within this much of the start; -1 none
    };
    const Stretch stretches[] = {
        {"pictures flow while the hold flickers", 6000, 40, true, true, false, -1},
        {"the cells stand still behind the drive", 8000, 0, true, true, true,
         DriveWaitLine::kStillMs + DriveWaitLine::kComeMs + 100},
        {"pictures come in bursts between holds", 9000, -1, true, true, true, -1},
        {"pictures flow again", 8000, 40, true, true, false, DriveWaitLine::kGoMs + 100},
        {"the cells still for another cause", 6000, 0, false, true, false, -1},
        {"still behind the drive again", 4000, 0, true, true, true,
         DriveWaitLine::kStillMs + DriveWaitLine::kComeMs + 100},
        {"live view ends", 2000, 0, true, false, false, 20},
    };
    DriveWaitLine line;
    std::int64_t now = 1000000;
    std::int64_t newest = now;
    bool held = false;
    for (const Stretch& st : stretches) {
        SCOPED_TRACE(st.what);
        const std::int64_t start = now;
        std::vector<std::int64_t> changes;
        bool shown = line.Shown();
        for (std::int64_t t = 0; t < st.ms; t += 20) {
            now = start + t;
            // Bursts: 300 ms of pictures every 1.5 s.
            const bool pictures = st.pictureEveryMs > 0 || (st.pictureEveryMs < 0 && t % 1500 < 300);
            if (pictures && t % 40 == 0)
                newest = now;
            const bool holdNow = st.holds && t % 100 < 70;
            const bool look = holdNow != held || t % 100 == 0;
            held = holdNow;
            if (!look)
                continue;
            if (line.Look(st.live, held, newest, now) != shown) {
                shown = !shown;
                changes.push_back(t);
            }
        }
        EXPECT_EQ(shown, st.shownAtEnd);
        if (st.changeWithinMs < 0) {
            EXPECT_TRUE(changes.empty()) << "changed at " << changes.front() << " ms";
        } else {
            ASSERT_EQ(changes.size(), 1u);
            EXPECT_LE(changes.front(), st.changeWithinMs);
        }
        now = start + st.ms;
    }
}

// Live view against the recorder's clock, read off the pictures' own
// stamps: on time, held back and then let go in bursts, standing still, and
// the recorder's clock set back. The recorder's clock runs 7 h 13 min ahead
// of the steady clock's numbers; each picture's lag is the truth the
// estimate is held to.
TEST(GridCells, LiveLagIsHowFarTheNewestPictureStandsBehindTheRecordersClock)
{
    constexpr std::int64_t kLead = (7 * 3600 + 13 * 60) * 1000LL;
    LiveLag lag;
    EXPECT_EQ(lag.BehindMs(1000), -1) << "no picture yet";
    std::int64_t now = 1000000;
    std::int64_t taken = now + kLead;
    struct Stretch
    {
        const char* what;
        std::int64_t ms;
        std::int64_t delayFrom, delayTo; // how late each picture comes, growing
        bool pictures;
    };
    const Stretch stretches[] = {
        {"on time", 4000, 40, 120, true},
        {"held back more and more", 60000, 120, 34000, true},
        {"the cells stand still", 10000, 0, 0, false},
        {"the drive caught up", 5000, 200, 80, true},
    };
    std::int64_t newestTaken = 0;
    for (const Stretch& st : stretches) {
        SCOPED_TRACE(st.what);
        const std::int64_t start = now;
        for (std::int64_t t = 0; t < st.ms; t += 40) {
            now = start + t;
            if (st.pictures) {
                // Pictures come in bursts of five every 200 ms, each as late
                // as the stretch has made them by then.
                const std::int64_t delay = st.delayFrom + (st.delayTo - st.delayFrom) * t / st.ms;
                if (t % 200 == 0) {
                    for (int k = 4; k >= 0; --k) {
                        newestTaken = now + kLead - delay - 40 * k;
                        lag.Picture(k % 4, newestTaken, now);
                    }
                    // A fifth camera behind a busy decoder, 15 s behind the
                    // others: what the others show stands.
                    lag.Picture(4, newestTaken - 15000, now);
                }
            }
            const std::int64_t truth = now + kLead - newestTaken;
            ASSERT_NEAR(static_cast<double>(lag.BehindMs(now)), static_cast<double>(truth), 130.0)
                << "at " << t;
        }
        now = start + st.ms;
    }
    // The recorder's clock set back an hour: read afresh from the next
    // picture, taken for one on time, and running on from it.
    taken = now + kLead - 3600 * 1000 - 100;
    lag.Picture(2, taken, now);
    EXPECT_EQ(lag.BehindMs(now), 0);
    EXPECT_EQ(lag.BehindMs(now + 2000), 2000);
    lag.Picture(1, taken + 1000, now + 1500);
    EXPECT_EQ(lag.BehindMs(now + 2000), 1000);
    lag.Reset();
    EXPECT_EQ(lag.BehindMs(now), -1);
}

// The drive's line with how far behind live view is, over the stretches an
// hour's shift behind a slow drive brings, each looked at every 100 ms and
// at each change of the hold (as the grid looks): pictures that still come
// at nearly the full rate but more and more behind (23 s to 34 s within a
// minute, then minutes) bring the line with a figure true within its step
// of the truth, which changes only as far as the truth moves and never
// blinks; fresh pictures behind a flickering hold and old ones on a link
// the drive no longer holds bring none.
TEST(GridCells, TheDrivesLineTellsHowFarBehindLiveViewIsAndHoldsStill)
{
    struct Stretch
    {
        const char* what;
        std::int64_t ms;
        std::int64_t behindFrom, behindTo; // the truth over the stretch
        bool pictures;
        bool holds; // the queue holds the stream back at times (70 % of each 100 ms)
        bool shownAtEnd;
        int figuresAtMost; // figures the line told within the stretch
    };
    const Stretch stretches[] = {
        {"fresh pictures while the hold flickers", 6000, 100, 300, true, true, false, 0},
        {"pictures at nearly the full rate, more and more behind", 60000, 23000, 34000, true, true, true, 7},
        {"minutes behind", 120000, 120000, 160000, true, true, true, 10},
        {"the drive caught up", 12000, 300, 200, true, false, false, 1},
        {"old pictures the drive does not hold", 8000, 9000, 9000, true, false, false, 0},
    };
    DriveWaitLine line;
    std::int64_t now = 1000000;
    bool held = false;
    for (const Stretch& st : stretches) {
        SCOPED_TRACE(st.what);
        const std::int64_t start = now;
        std::vector<int> figures;
        bool shownOnce = false;
        for (std::int64_t t = 0; t < st.ms; t += 20) {
            now = start + t;
            const bool holdNow = st.holds && t % 100 < 70;
            const bool look = holdNow != held || t % 100 == 0;
            held = holdNow;
            if (!look)
                continue;
            // Bursts: the cells change every 200 ms or so.
            const std::int64_t newest = now - t % 200;
            const std::int64_t behind = st.behindFrom + (st.behindTo - st.behindFrom) * t / st.ms;
            const bool shown = line.Look(true, held, newest, now, behind);
            if (shownOnce && st.shownAtEnd) {
                ASSERT_TRUE(shown) << "the line went at " << t << " ms";
            }
            shownOnce = shownOnce || shown;
            const int told = line.ShownBehindSeconds();
            EXPECT_EQ(told >= 0, shown);
            if (told >= 0) {
                const int step = LagStepSeconds(told);
                EXPECT_NEAR(told, behind / 1000, step + 1) << "at " << t << " ms";
                EXPECT_EQ(told % step, 0);
                if (figures.empty() || figures.back() != told)
                    figures.push_back(told);
            }
        }
        EXPECT_EQ(line.Shown(), st.shownAtEnd);
        EXPECT_LE(static_cast<int>(figures.size()), st.figuresAtMost);
        now = start + st.ms;
    }
    EXPECT_EQ(LagStepSeconds(59), 1);
    EXPECT_EQ(LagStepSeconds(60), 5);
    EXPECT_EQ(LagStepSeconds(600), 60);
}

// The PTZ channel is asked for again when its own cell is visible and has
// video; channel 0 and cell 0 have nothing to do with it.
TEST(GridPtz, RequestFollowsThePtzChannelsOwnCell)
{
    GridLinkState link;
    link.connected = true;
    link.live = true;
    link.ptzPanelOpen = true;
    link.ptzChannel = 6;

    VideoGridModel m;
    m.SetActiveChannels(0xFFFF, false);
    m.SetLayout(14);

    link.videoLossMask = 0x0001; // channel 0 has no signal, channel 6 has
    EXPECT_EQ(m.PtzChannelToRequest(link), 6);

    link.videoLossMask = 0x0040; // the PTZ channel lost its signal
    EXPECT_EQ(m.PtzChannelToRequest(link), 0);

    // The PTZ channel's cell is not on the page: the first visible channel
    // with video takes over, even though channel 0 has video.
    link.videoLossMask = 0;
    m.SetLayout(1); // cells 0-3
    EXPECT_EQ(m.PtzChannelToRequest(link), 0);
    link.videoLossMask = 0x0003;
    EXPECT_EQ(m.PtzChannelToRequest(link), 2);

    // Dragged onto the page, it stays the PTZ channel.
    m.SwapCells(3, 6);
    EXPECT_EQ(m.PtzChannelToRequest(link), 6);

    link.ptzPanelOpen = false;
    EXPECT_EQ(m.PtzChannelToRequest(link), -1);
    link.ptzPanelOpen = true;
    link.live = false;
    EXPECT_EQ(m.PtzChannelToRequest(link), -1);
}

TEST(GridFrameRate, HalfTheCountRoundedUp)
{
    FrameRateCounter counter;
    counter.Restart(0);
    for (int i = 0; i < 31; ++i)
        counter.Count(3);
    counter.Count(5);
    counter.Count(-1);
    counter.Count(16);
    EXPECT_EQ(counter.Rate(3), -1) << "none until the period's tick";
    counter.Tick(2000);
    EXPECT_EQ(counter.Rate(3), 16);
    EXPECT_EQ(counter.Rate(5), 1);
    EXPECT_EQ(counter.Rate(0), 0);
    counter.Tick(4000);
    EXPECT_EQ(counter.Rate(3), 0) << "a period without pictures";
}

// The pictures of a window over the time the window really lasted: a tick
// that comes late (the GUI thread held by a box, a playback's start) has
// counted a stream's pictures over a longer window, and reads the stream's
// rate, never above it.
TEST(GridFrameRate, PicturesOverTheWindowThatPassed)
{
    struct Case
    {
        const char* what;
        std::int64_t windowMs;
        int pictures;
        int rate;
    };
    const Case cases[] = {
        {"25 a second, on time", 2000, 50, 25},
        {"25 a second, the tick 80 ms late", 2080, 52, 25},
        {"25 a second, the tick 120 ms late", 2120, 53, 25},
        {"25 a second, the tick a second late", 3000, 75, 25},
        {"25 a second over a stall of the tick of 4 s", 6000, 150, 25},
        {"30 a second, the tick 1.5 s late", 3500, 105, 30},
        {"the stream stopped for most of a late window", 4000, 25, 6},
        {"one picture", 2000, 1, 1},
        {"none", 2500, 0, 0},
        {"a tick early", 1900, 50, 26},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FrameRateCounter counter;
        counter.Restart(1000000);
        for (int i = 0; i < c.pictures; ++i)
            counter.Count(7);
        counter.Tick(1000000 + c.windowMs);
        EXPECT_EQ(counter.Rate(7), c.rate);
    }

    // At 25 a second, with every tick coming from 0 to 1.5 s late, no
    // window reads above 25: pictures at 40 ms steps, counted as they come.
    FrameRateCounter counter;
    std::int64_t now = 0;
    counter.Restart(now);
    std::int64_t nextPicture = 0;
    for (int tick = 0; tick < 200; ++tick) {
        const std::int64_t end = now + 2000 + (tick * 37) % 1500;
        for (; nextPicture < end; nextPicture += 40)
            counter.Count(2);
        now = end;
        counter.Tick(now);
        ASSERT_LE(counter.Rate(2), 25) << "tick " << tick;
        ASSERT_GE(counter.Rate(2), 24) << "tick " << tick;
    }

    // A window never started is the nominal period; a tick on a clock that
    // did not move ends no window, and the rate stands.
    FrameRateCounter unstarted;
    for (int i = 0; i < 50; ++i)
        unstarted.Count(0);
    unstarted.Tick(123456);
    EXPECT_EQ(unstarted.Rate(0), 25);
    unstarted.Count(0);
    unstarted.Tick(123456);
    EXPECT_EQ(unstarted.Rate(0), 25);
}

// Pictures handed over in bursts (a decode queue drained at once, live
// beside a download) with their own times: no window reads above the
// stream's rate, and over the run they read it. Counted by the clock alone,
// the same bursts read above it.
TEST(GridFrameRate, PicturesInBurstsNeverReadAboveTheirStreamsRate)
{
    struct Case
    {
        const char* what;
        int perSecond; // the stream's pictures per second of its own time
        int speed;     // its own time per second of the clock, the pace chosen
        int burstMs;   // the pictures come every burstMs, all due by then at once
        int rate;      // the stream's rate at the pace
    };
    const Case cases[] = {
        {"25 a second, bursts of 13", 25, 1, 520, 25},
        {"25 a second, bursts every 300 ms", 25, 1, 300, 25},
        {"30 a second, bursts every 330 ms", 30, 1, 330, 30},
        {"12 a second, bursts every 700 ms", 12, 1, 700, 12},
        {"a fast run, 4 times 25 a second, in bursts", 25, 4, 250, 100},
    };
    for (const Case& c : cases) {
        for (const bool ownTimes : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (ownTimes ? "" : ", counted by the clock"));
            FrameRateCounter counter;
            counter.SetPace(RatePace{true, c.speed, 1});
            const std::int64_t base = 1700000000LL * 1000; // the recorder's time, in ms
            const std::int64_t start = 5000000;            // the steady clock, in ms
            counter.Restart(start);
            std::int64_t next = 0; // the next picture to hand over
            int over = 0;          // windows above the stream's rate
            std::int64_t sum = 0;
            int windows = 0;
            const auto ownMs = [&](std::int64_t k) { return k * 1000 / c.perSecond; };
            for (std::int64_t clock = 0, tick = 2000; tick <= 60000;
                 tick += 2000 + (tick / 2000 * 37) % 300) {
                for (; clock < tick; clock += c.burstMs)
                    for (; ownMs(next) / c.speed <= clock; ++next)
                        counter.Count(4, ownTimes ? base + ownMs(next) : -1);
                counter.Tick(start + tick);
                ASSERT_GE(counter.Rate(4), 0);
                if (ownTimes) {
                    ASSERT_LE(counter.Rate(4), c.rate) << "window ending " << tick;
                } else {
                    over += counter.Rate(4) > c.rate;
                }
                sum += counter.Rate(4);
                ++windows;
            }
            if (ownTimes) {
                EXPECT_NEAR(static_cast<double>(sum) / windows, c.rate, c.rate / 10.0 + 1);
            } else if (c.speed == 1) {
                EXPECT_GT(over, 0) << "bursts counted by the clock do read above the stream's rate";
            }
        }
    }
}

// What the operator saw wrong: a playback's start read twice its stream's
// rate, windows cut short by a start or a layout change read low, a pause
// kept the last rate, and a playback that ran slow read as if on time.
TEST(GridFrameRate, WhatTheCaptionShowsAtAStartAPauseAndASlowPlayback)
{
    const std::int64_t own = 1700000000LL * 1000;
    {
        SCOPED_TRACE("a 1x playback's start: two seconds of pictures at once, then on time");
        FrameRateCounter counter;
        counter.SetPace(RatePaceOf(2, 1));
        counter.Restart(0);
        int k = 0;
        for (; k < 50; ++k)
            counter.Count(0, own + k * 40);
        for (std::int64_t t = 40; t <= 2000; t += 40, ++k)
            counter.Count(0, own + k * 40);
        EXPECT_EQ(counter.Rate(0), -1) << "nothing before a whole period";
        counter.Tick(2000);
        EXPECT_EQ(counter.Rate(0), 25);
        SCOPED_TRACE("paused: no rate at all, until counting begins again");
        counter.SetPace(RatePaceOf(2, 0));
        EXPECT_EQ(counter.Rate(0), -1);
        counter.Tick(4000);
        EXPECT_EQ(counter.Rate(0), -1);
    }
    {
        SCOPED_TRACE("Live, or a layout change, just before a tick");
        FrameRateCounter counter;
        counter.Restart(0);
        counter.Tick(2000);
        counter.Restart(2700);
        std::int64_t t = 2700;
        int k = 0;
        for (; t < 4000; t += 40, ++k)
            counter.Count(9, own + k * 40);
        counter.Tick(4000);
        EXPECT_EQ(counter.Rate(9), -1) << "a window of 1.3 s is no period";
        for (; t < 6000; t += 40, ++k)
            counter.Count(9, own + k * 40);
        counter.Tick(6000);
        EXPECT_EQ(counter.Rate(9), 25) << "the pictures of the whole 3.3 s";
    }
    struct Slow
    {
        const char* what;
        int viewMode, code;
        int ownStepMs;   // between two pictures shown, in their own time
        int clockStepMs; // between the two on the clock
        int rate;
    };
    const Slow slow[] = {
        {"1x, played on time", 3, 1, 40, 40, 25},
        {"1x, played at 0.8 of its pace", 3, 1, 40, 50, 20},
        {"1x, played at half its pace", 2, 1, 40, 80, 13},
        {"16x, key pictures a second apart, on time", 3, 4, 1000, 62, 16},
        {"16x, played at half its pace", 3, 4, 1000, 125, 8},
        {"half speed, on time", 3, 11, 40, 80, 13},
        {"live, 25 a second", 1, 0, 40, 40, 25},
    };
    for (const Slow& c : slow) {
        SCOPED_TRACE(c.what);
        FrameRateCounter counter;
        counter.SetPace(RatePaceOf(c.viewMode, c.code));
        counter.Restart(0);
        std::int64_t k = 0;
        for (std::int64_t t = 0; t < 4000; t += c.clockStepMs, ++k)
            counter.Count(1, own + k * c.ownStepMs);
        counter.Tick(4000);
        EXPECT_EQ(counter.Rate(1), c.rate);
    }
}

TEST(GridFrameRate, PaceOfEachViewAndSpeed)
{
    struct Case
    {
        int viewMode, code;
        RatePace pace;
    };
    const Case cases[] = {
        {0, 1, {true, 1, 1}},    {1, 0, {true, 1, 1}},  {2, 0, {false, 1, 1}},  {2, 1, {true, 1, 1}},
        {2, 3, {true, 0, 1}},    {2, -1, {true, 0, 1}}, {3, 0, {false, 1, 1}},  {3, 1, {true, 1, 1}},
        {3, 2, {true, 2, 1}},    {3, 4, {true, 16, 1}}, {3, 6, {true, 256, 1}}, {3, -1, {true, 2, 1}},
        {3, -5, {true, 256, 1}}, {3, 10, {true, 1, 2}}, {3, 11, {true, 1, 2}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RatePaceOf(c.viewMode, c.code), c.pace) << c.viewMode << " " << c.code;
}

// A stream whose own times step back or jump (a search, a new stream on the
// channel) is counted by the clock until its times run on again, as are
// times without their milliseconds (two pictures of one instant).
TEST(GridFrameRate, AStreamThatJumpsIsCountedByTheClockMeanwhile)
{
    FrameRateCounter counter;
    counter.Restart(0);
    std::int64_t own = 1000000;
    for (int i = 0; i < 50; ++i, own += 40)
        counter.Count(1, own);
    counter.Tick(2000);
    EXPECT_EQ(counter.Rate(1), 25);
    // A search back an hour: the steps of the new stream count again at once.
    own -= 3600000;
    for (int i = 0; i < 50; ++i, own += 40)
        counter.Count(1, own);
    counter.Tick(4000);
    EXPECT_EQ(counter.Rate(1), 25);
    // Pictures stamped with seconds only (two per instant): still 25.
    own = 2000000;
    for (int i = 0; i < 50; ++i)
        counter.Count(1, own + (i / 25) * 1000);
    counter.Tick(6000);
    EXPECT_EQ(counter.Rate(1), 25);
    // Played backwards, every step goes back: the clock counts.
    own = 3000000;
    for (int i = 0; i < 20; ++i, own -= 40)
        counter.Count(1, own);
    counter.Tick(8000);
    EXPECT_EQ(counter.Rate(1), 10);
}

TEST(GridCrop, ShownRowsByPictureHeight)
{
    struct Case
    {
        int height, first, count;
    };
    const Case cases[] = {{576, 16, 552}, {480, 16, 456}, {288, 8, 276},
                          {240, 8, 228},  {144, 8, 132},  {8, 0, 8}};
    for (const Case& c : cases) {
        int first = -1, count = -1;
        PictureCropRows(c.height, first, count);
        EXPECT_EQ(first, c.first) << c.height;
        EXPECT_EQ(count, c.count) << c.height;
    }
    // 704 x 576 shows rows 16-567, 352 x 288 rows 8-283.
    int first = 0, count = 0;
    PictureCropRows(576, first, count);
    EXPECT_EQ(first + count - 1, 567);
    PictureCropRows(288, first, count);
    EXPECT_EQ(first + count - 1, 283);
}

} // namespace
