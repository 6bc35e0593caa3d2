// The main window's commands without a window: the checks before each
// command and what it sends, lights and opens, against fakes.
#include "commands_fakes.h"

#include "app/NotifyTable.h"

#include <gtest/gtest.h>

namespace {

using namespace cmdtest;
using Strings = std::vector<std::string>;

// host is declared before commands, so it is built first and stays valid for the reference
// CMainCommands holds. The options give a pause of 0 ms. Their pause function only logs "pause
// <ms>" into host.log, so the pauses show up in order among the other log entries.
struct Fixture
{
    FakeHost host;
    CMainCommands commands{host, {std::chrono::milliseconds(0), [this](std::chrono::milliseconds ms) {
                                      host.log.push_back("pause " + std::to_string(ms.count()));
                                  }}};
    // Looks through host.notices, which are (owner, code, sub) tuples; the owner is ignored and
    // sub defaults to 0.
    bool Notified(int code, int sub = 0) const
    {
        for (const auto& [owner, c, s] : host.notices)
            if (c == code && s == sub)
                return true;
        return false;
    }
    // What the connection was told: only the host log entries that Only("conn") selects, such as
    // "conn1 LIVE_REQ 000F".
    Strings Sent() const { return host.Only("conn"); }
};

// ---------------------------------------------------------------------------
// Rights and the login: a command without its right posts NOTIFY_NO_PERMISSION
// and sends nothing; without a login nothing happens at all.

struct RightCase
{
    const char* name;
    int button;
    // With -1 no right is cleared; the refusal comes from the case's setup instead, which sets the
    // account byte to 1.
    int missingRight; // -1: the account byte refuses
    std::function<void(FakeConnection&)> setup;
};

TEST(MainCommandsRights, MissingRightPostsNoPermissionAndSendsNothing)
{
    const std::vector<RightCase> cases = {
        {"RSearch without search and backup", IDC_REMOTE_SEARCH, RIGHT_SEARCH,
         [](FakeConnection& c) { c.rights[RIGHT_BACKUP] = false; }},
        {"RSetup", IDC_REMOTE_SETUP, RIGHT_REMOTE_SETUP, {}},
        {"record off while recording", IDC_RECORD, RIGHT_STOP_RECORD, [](FakeConnection& c) { c.recording = true; }},
        {"FirmUp of an account that may not", IDC_FIRMUP, -1, [](FakeConnection& c) { c.account = 1; }},
    };
    for (const RightCase& rc : cases) {
        SCOPED_TRACE(rc.name);
        Fixture f;
        FakeConnection& conn = f.host.Connect();
        if (rc.missingRight >= 0)
            conn.rights[static_cast<std::size_t>(rc.missingRight)] = false;
        if (rc.setup)
            rc.setup(conn);
        // The typed password would pass, so any refusal must come from the right check before a
        // prompt; the test also demands that no prompt was logged.
        f.host.typed = "pass";
        f.commands.OnButton(rc.button);
        EXPECT_TRUE(f.Notified(NOTIFY_NO_PERMISSION));
        EXPECT_EQ(f.Sent(), Strings{});
        EXPECT_FALSE(f.host.Logged("prompt"));

        // Not logged in: not even the refusal.
        Fixture g;
        FakeConnection& out = g.host.Connect();
        out.loggedIn = false;
        if (rc.setup)
            rc.setup(out);
        g.commands.OnButton(rc.button);
        EXPECT_TRUE(g.host.notices.empty());
        EXPECT_EQ(g.Sent(), Strings{});
    }
}

TEST(MainCommandsRights, RecordStartsWithoutPromptAndStopsForThePasswordInAnyLetterCase)
{
    struct Case
    {
        const char* name;
        std::optional<std::string> typed;
        bool sent;
    };
    // The password is compared regardless of letter case, so "Pass" passes and "pasS1" does not.
    // An empty answer and a cancelled prompt (nullopt) both refuse. Every case opens the prompt
    // and posts no notice.
    const Case cases[] = {
        {"equal", "pass", true},
        {"other letter case", "Pass", true},
        {"other password", "pasS1", false},
        {"empty", "", false},
        {"cancelled", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.host.Connect().recording = true;
        f.host.typed = c.typed;
        f.commands.OnRecord();
        EXPECT_TRUE(f.host.Logged("prompt"));
        EXPECT_EQ(f.host.Logged("conn1 REC_OFF_REQ"), c.sent);
        EXPECT_TRUE(f.host.notices.empty());
    }
    // Recording not yet running: REC_ON_REQ goes out without any prompt.
    Fixture on;
    on.host.Connect();
    on.commands.OnRecord();
    EXPECT_EQ(on.Sent(), Strings{"conn1 REC_ON_REQ"});
    EXPECT_FALSE(on.host.Logged("prompt"));
}

TEST(MainCommandsRights, PromptOutlivedByItsRightOrItsConnection)
{
    // The right withdrawn while the prompt is open: refused after it.
    Fixture f;
    FakeConnection& conn = f.host.Connect();
    conn.recording = true;
    f.host.typed = "pass";
    // duringPrompt runs while the prompt is open. The right is checked again after it closes, so
    // withdrawing it here leads to NOTIFY_NO_PERMISSION and nothing sent.
    f.host.duringPrompt = [&] { conn.rights[RIGHT_STOP_RECORD] = false; };
    f.commands.OnRecord();
    EXPECT_TRUE(f.Notified(NOTIFY_NO_PERMISSION));
    EXPECT_EQ(f.Sent(), Strings{});

    // Another connection by the time the prompt closes: nothing reaches it.
    Fixture g;
    g.host.Connect(1).recording = true;
    g.host.typed = "pass";
    // Connection 2 replaces connection 1 while the prompt is open. Sent() then holds no conn
    // entry, so neither the old connection nor the new one receives REC_OFF_REQ.
    g.host.duringPrompt = [&] {
        g.host.Connect(2).recording = true;
    };
    g.commands.OnRecord();
    EXPECT_EQ(g.Sent(), Strings{});
    EXPECT_TRUE(g.host.notices.empty());
}

TEST(MainCommandsRights, RemoteSetupAsksThePasswordOnlyOnSubProducts5And6)
{
    struct Case
    {
        int subMajor;
        bool sub6;
        std::optional<std::string> typed;
        bool prompt;
        bool sent;
    };
    // A prompt appears for subMajor 5 or whenever sub6 is set, whatever subMajor is then (3 or 6).
    // subMajor 0 without sub6 sends DB_INFO_REQ straight away. Case-different passwords pass;
    // "passe", "pas" and a cancel do not.
    const Case cases[] = {
        {0, false, std::nullopt, false, true}, {5, false, "pass", true, true}, {5, false, "PASS", true, true},
        {5, false, "passe", true, false},      {3, true, "pass", true, true},  {3, true, "pAsS", true, true},
        {6, true, "pas", true, false},         {6, true, std::nullopt, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subMajor);
        Fixture f;
        FakeConnection& conn = f.host.Connect();
        conn.subMajor = c.subMajor;
        conn.sub6 = c.sub6;
        f.host.typed = c.typed;
        f.commands.OnButton(IDC_REMOTE_SETUP);
        EXPECT_EQ(f.host.Logged("prompt"), c.prompt);
        EXPECT_EQ(f.host.Logged("conn1 DB_INFO_REQ"), c.sent);
        EXPECT_TRUE(f.host.notices.empty());
    }
}

// ---------------------------------------------------------------------------
// Splits and channels: layout, the buttons lit, and the mask the recorder gets.

TEST(MainCommandsSplit, SplitButtonsSetLayoutLightTheirButtonAndSendTheShownMask)
{
    struct Case
    {
        const char* name;
        int button;
        bool live, play;
        std::uint16_t visible;
        std::uint32_t channelMask;
        Strings sent;
    };
    const std::vector<Case> cases = {
        {"live, four cells", 321, true, false, 0x000F, 0xFFFF, {"conn1 LIVE_REQ 000F"}},
        {"live, sixteen", 328, true, false, 0xFFFF, 0xFFFF, {"conn1 LIVE_REQ FFFF"}},
        {"playback sends PLAY_VIEW_CH with the played channels", 324, false, true, 0x00FF, 0x0055,
         {"conn1 PLAY_VIEW_CH 0055"}},
        {"idle connection sends nothing", 322, false, false, 0x003F, 0xFFFF, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        FakeConnection& conn = f.host.Connect();
        conn.live = c.live;
        conn.play = c.play;
        conn.channelMask = c.channelMask;
        // The layout comes from kSplitLayoutTypes, indexed by the button's offset from
        // IDC_SPLIT_FIRST; the expected cell, lit button and sent mask all follow from it.
        const int layout = kSplitLayoutTypes[static_cast<std::size_t>(c.button - IDC_SPLIT_FIRST)];
        // The fake grid reports this mask for the layout. Live view sends it as hex in LIVE_REQ;
        // in the playback case, with 00FF visible and channelMask 0055, the line carries 0055.
        f.host.grid->visibleByLayout[layout] = c.visible;
        // A channel button is lit first, so the test can check that choosing a split turns it back
        // to normal.
        f.host.buttonState[IDC_CHANNEL_FIRST + 3] = kButtonSelected;
        f.commands.OnButton(c.button);
        EXPECT_EQ(f.host.grid->layout, layout);
        EXPECT_EQ(f.host.grid->selected, layout);
        EXPECT_FALSE(f.host.grid->holdPage);
        EXPECT_EQ(f.Sent(), c.sent);
        // Exactly the pressed split button ends up lit (1) and the other eight read 0.
        for (int k = 0; k < 9; ++k)
            EXPECT_EQ(f.host.buttonState[IDC_SPLIT_FIRST + k], IDC_SPLIT_FIRST + k == c.button ? 1 : 0) << k;
        EXPECT_EQ(f.host.buttonState[IDC_CHANNEL_FIRST + 3], kButtonNormal);
    }
}

TEST(MainCommandsSplit, SingleCellLayoutLightsTheFirstChannelOfThePageWhenOneIsActive)
{
    Fixture f;
    f.host.grid->firstChannel = 6;
    // Layout 0 shows one cell. The channel lit is the grid's firstChannel (6), and only while the
    // grid reports a channel active on the layout; with activeOnLayout false it stays normal.
    f.commands.SetScreenSplit(0);
    EXPECT_EQ(f.host.buttonState[IDC_CHANNEL_FIRST + 6], kButtonSelected);
    EXPECT_EQ(f.host.buttonState[IDC_SPLIT_FIRST], kButtonSelected);

    Fixture none;
    none.host.grid->activeOnLayout = false;
    none.host.grid->firstChannel = 6;
    none.commands.SetScreenSplit(0);
    EXPECT_EQ(none.host.buttonState[IDC_CHANNEL_FIRST + 6], kButtonNormal);
}

TEST(MainCommandsSplit, NothingWhileTheDomeMenuIsOpen)
{
    Fixture f;
    f.host.Connect().live = true;
    f.host.domeMenu = true;
    f.commands.OnButton(321);
    f.commands.OnButton(IDC_CHANNEL_FIRST + 2);
    // With the dome menu open, both the split and the channel button return before anything, so
    // not even a grid call is logged.
    EXPECT_TRUE(f.host.log.empty());
}

TEST(MainCommandsSplit, ChannelButtonShowsTheChannelAloneAndAsksForIt)
{
    Fixture f;
    f.host.Connect().live = true;
    f.host.buttonState[IDC_CHANNEL_FIRST] = kButtonSelected;
    f.commands.OnButton(IDC_CHANNEL_FIRST + 5);
    // The zoom is cleared before the single channel is shown. LIVE_REQ asks for that channel's bit
    // alone: 1 << 5 is 0020. The previously lit channel 0 goes back to normal.
    EXPECT_EQ(f.host.Only("grid"), (Strings{"grid ClearZoom", "grid ShowSingle 5"}));
    EXPECT_EQ(f.Sent(), Strings{"conn1 LIVE_REQ 0020"});
    EXPECT_EQ(f.host.buttonState[IDC_CHANNEL_FIRST + 5], kButtonSelected);
    EXPECT_EQ(f.host.buttonState[IDC_CHANNEL_FIRST], kButtonNormal);

    // Kept zoom (the grid's double click) and a channel without picture.
    Fixture g;
    g.host.grid->showsSingle = false;
    // With the second argument true the zoom is kept, so no ClearZoom is logged. With showsSingle
    // false no state is written for the channel's button at all, hence a count of 0.
    g.commands.SelectChannel(2, true);
    EXPECT_EQ(g.host.Only("grid"), Strings{"grid ShowSingle 2"});
    EXPECT_EQ(g.host.buttonState.count(IDC_CHANNEL_FIRST + 2), 0u);
}

TEST(MainCommandsSplit, ShownChannelsChangingDuringPausedPlayback)
{
    // Remote playback stepping (state 1 or 7): the receive path resynchronises.
    for (int state : {1, 7, 3}) {
        SCOPED_TRACE(state);
        Fixture f;
        FakeConnection& conn = f.host.Connect();
        conn.play = true;
        conn.playState = state;
        conn.lastMask = 0xFFFF;
        f.host.grid->visibleByLayout[1] = 0x000F;
        f.commands.SetScreenSplit(1);
        EXPECT_EQ(conn.resync, state != 3);
    }
    // The same mask as at the last resync: nothing to do.
    Fixture same;
    FakeConnection& conn = same.host.Connect();
    conn.play = true;
    conn.playState = 1;
    conn.lastMask = 0x000F;
    same.host.grid->visibleByLayout[1] = 0x000F;
    same.commands.SetScreenSplit(1);
    EXPECT_FALSE(conn.resync);

    // A paused local player redraws and the mask is remembered.
    Fixture local;
    // A local player in state 4 is redrawn instead, and the host keeps the shown mask as its
    // lastMask.
    local.host.player = std::make_unique<FakePlayer>(local.host.log);
    local.host.player->state = 4;
    local.host.grid->visibleByLayout[1] = 0x000F;
    local.commands.SetScreenSplit(1);
    EXPECT_TRUE(local.host.player->redraw);
    EXPECT_EQ(local.host.lastMask, 0x000F);
}

TEST(MainCommandsSplit, ArrangeRestoresTheCellsAndTellsTheRecorder)
{
    Fixture f;
    f.host.Connect().live = true;
    f.host.grid->layout = 0;
    f.host.grid->visible = 0x0001;
    f.host.grid->firstChannel = 0;
    // Arrange resets the cell map, then asks for the grid's visible mask (0001) and lights the
    // grid's first channel, channel 0, in its one-cell layout.
    f.commands.OnButton(IDC_ARRANGE);
    EXPECT_TRUE(f.host.Logged("grid ResetCellMap"));
    EXPECT_EQ(f.Sent(), Strings{"conn1 LIVE_REQ 0001"});
    EXPECT_EQ(f.host.buttonState[IDC_CHANNEL_FIRST], kButtonSelected);
}

TEST(MainCommandsSplit, OsdCyclesThroughThreeModes)
{
    Fixture f;
    // From the fake grid's starting value each press advances by one, wrapping from 2 back to 0,
    // and the grid is repainted.
    for (int expected : {1, 2, 0}) {
        f.commands.OnButton(IDC_OSD);
        EXPECT_EQ(f.host.grid->osd, expected);
    }
    EXPECT_TRUE(f.host.Logged("grid Repaint"));
}

// ---------------------------------------------------------------------------
// Live view and audio

TEST(MainCommandsLive, LiveAndAudioButtonsFollowTheState)
{
    struct Case
    {
        const char* name;
        int button;
        bool connected, localPlayer, live, play, audio;
        Strings sent;
    };
    // Live toggles by conn.live: on sends LIVE_REQ all, off sends LIVE_STOP. It is refused during
    // remote or local playback and when unconnected. Audio toggles by conn.audio, only while live
    // view or playback streams.
    const std::vector<Case> cases = {
        {"live on", IDC_LIVE, true, false, false, false, false, {"conn1 LIVE_REQ all"}},
        {"live off", IDC_LIVE, true, false, true, false, false, {"conn1 LIVE_STOP"}},
        {"live during remote playback", IDC_LIVE, true, false, false, true, false, {}},
        {"live during local playback", IDC_LIVE, true, true, false, false, false, {}},
        {"live unconnected", IDC_LIVE, false, false, false, false, false, {}},
        {"audio on in live view", IDC_AUDIO, true, false, true, false, false, {"conn1 AUDIO_ON"}},
        {"audio off in playback", IDC_AUDIO, true, false, false, true, true, {"conn1 AUDIO_OFF"}},
        {"audio with nothing streaming", IDC_AUDIO, true, false, false, false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        if (c.connected) {
            FakeConnection& conn = f.host.Connect();
            conn.live = c.live;
            conn.play = c.play;
            conn.audio = c.audio;
        }
        if (c.localPlayer)
            f.host.player = std::make_unique<FakePlayer>(f.host.log);
        f.commands.OnButton(c.button);
        EXPECT_EQ(f.Sent(), c.sent);
    }
}

TEST(MainCommandsLive, RebootAndVersionPostTheirNotifications)
{
    Fixture f;
    // Reboot needs a connection and posts nothing without one; the version notice is posted with
    // or without a connection.
    f.commands.OnButton(IDC_REBOOT);
    EXPECT_TRUE(f.host.notices.empty());
    f.commands.OnButton(IDC_VERINFO);
    EXPECT_TRUE(f.Notified(NOTIFY_VERSION));
    f.host.Connect();
    f.commands.OnButton(IDC_REBOOT);
    EXPECT_TRUE(f.Notified(NOTIFY_REBOOT));
}

// ---------------------------------------------------------------------------
// Playback commands

TEST(MainCommandsPlayback, RemotePlaybackButtonsByStateAndStepFlag)
{
    struct Case
    {
        int button;
        int state;
        bool step, ver12;
        bool runs;
    };
    // Each case says whether the button may run for the playback state and step flag given; ver12
    // matters only for 341.
    const Case cases[] = {
        // 340, 346: only while stepping.
        {340, 3, true, false, true},   {340, 3, false, false, false}, {346, 1, true, false, true},
        {346, 2, false, false, false},
        // 341: on 1.2 recorders, in forward play, or stepping.
        {341, 1, false, true, true},   {341, 3, false, false, true},  {341, 2, false, false, false},
        {341, 7, true, false, true},
        // 342: in fast backward or forward play, or stepping.
        {342, 2, false, false, true},  {342, 3, false, false, true},  {342, 1, false, false, false},
        {342, 1, true, false, true},
        // 343: pause only from backward or forward play without stepping.
        {343, 2, false, false, true},  {343, 3, false, false, true},  {343, 3, true, false, false},
        {343, 1, false, false, false},
    };
    // Maps each button to the PlayControl code the sent line carries, so 343 expects "conn1
    // PlayControl 4".
    const std::map<int, int> command = {{340, 1}, {341, 2}, {342, 3}, {343, 4}, {346, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.button << " state " << c.state << " step " << c.step);
        Fixture f;
        f.host.grid->viewMode = VIEW_REMOTE_PLAYBACK;
        FakeConnection& conn = f.host.Connect();
        conn.play = true;
        conn.playState = c.state;
        conn.step = c.step;
        conn.ver12 = c.ver12;
        f.commands.OnButton(c.button);
        EXPECT_EQ(f.Sent(), c.runs ? Strings{"conn1 PlayControl " + std::to_string(command.at(c.button))} : Strings{});
    }
    // Remote playback off, or another view mode: nothing.
    Fixture off;
    off.host.grid->viewMode = VIEW_REMOTE_PLAYBACK;
    // The step flag is set but conn.play is not, so even 340 sends nothing.
    off.host.Connect().step = true;
    off.commands.OnButton(340);
    EXPECT_EQ(off.Sent(), Strings{});
}

TEST(MainCommandsPlayback, LocalPlaybackButtonsByPlayerState)
{
    struct Case
    {
        int button;
        int state;
        bool runs;
    };
    // A button that runs leaves exactly one player entry in the log. 343 runs from states 2, 3, 10
    // and 11 and is refused in 4 and 1.
    const Case cases[] = {
        {340, 4, true},  {340, 3, false}, {346, 4, true},  {346, 1, false}, {341, 0, true},  {342, 4, true},
        {343, 2, true},  {343, 3, true},  {343, 10, true}, {343, 11, true}, {343, 4, false}, {343, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.button << " state " << c.state);
        Fixture f;
        f.host.grid->viewMode = VIEW_LOCAL_PLAYBACK;
        f.host.player = std::make_unique<FakePlayer>(f.host.log);
        f.host.player->state = c.state;
        f.commands.OnButton(c.button);
        EXPECT_EQ(f.host.Only("player").size(), c.runs ? 1u : 0u);
    }
}

TEST(MainCommandsPlayback, StopEndsThePlaybackOfTheViewMode)
{
    Fixture remote;
    remote.host.grid->viewMode = VIEW_REMOTE_PLAYBACK;
    FakeConnection& conn = remote.host.Connect();
    conn.play = true;
    conn.handOver = true;
    remote.commands.OnButton(IDC_STOP);
    // Remote stop sends RPLAY_STOP and only then clears the hand-over.
    EXPECT_EQ(remote.Sent(), (Strings{"conn1 RPLAY_STOP", "conn1 ClearPlayHandOver"}));

    Fixture local;
    local.host.grid->viewMode = VIEW_LOCAL_PLAYBACK;
    local.host.player = std::make_unique<FakePlayer>(local.host.log);
    local.commands.OnStopPlayback();
    // Local stop forgets the last local search before closing the player, and does nothing else.
    EXPECT_EQ(local.host.log, (Strings{"ClearLastLocalSearch", "CloseLocalPlayer"}));
}

TEST(MainCommandsPlayback, PositionSliderSeeksAndResumesAPausedPlayer)
{
    Fixture f;
    f.host.player = std::make_unique<FakePlayer>(f.host.log);
    FakePlayer& player = *f.host.player;
    player.rangeStart = 1000;
    // The seek state runs 1 on press, 2 on move and 3 on release.
    f.commands.OnSliderPressed(IDC_POSITION, 10);
    EXPECT_EQ(player.seekState, 1);
    f.commands.OnSliderMoved(IDC_POSITION, 20);
    EXPECT_EQ(player.seekState, 2);
    player.state = 4;
    player.speed = 7;
    f.commands.OnSliderReleased(IDC_POSITION, 30);
    EXPECT_EQ(player.seekState, 3);
    // The seek time asked for is rangeStart plus the slider position: 1000 + 30 = 1030.
    EXPECT_EQ(player.seekTimeAsked, 1030) << "the time is there as the seek is asked for";
    // Paused after play backward too, the landing is shown by a step forward.
    player.speed = 0;
    f.commands.OnSliderReleased(IDC_POSITION, 31);
    EXPECT_EQ(player.seekTimeAsked, 1031);
    // Both releases hit a player in state 4, so each is followed by command 7, whether speed was 7
    // or 0.
    EXPECT_EQ(f.host.Only("player"), (Strings{"player command 7", "player command 7"}));
}

// ---------------------------------------------------------------------------
// Sound and volume

TEST(MainCommandsSound, VolumeFollowsMovesAndReleasesButNotAPress)
{
    Fixture f;
    f.host.mixer.volume = 40000;
    // A press alone changes neither the mixer nor the slider.
    f.commands.OnSliderPressed(IDC_VOLUME, 1234);
    EXPECT_EQ(f.host.mixer.volume, 40000);
    EXPECT_TRUE(f.host.sliderPos.empty());
    f.commands.OnSliderMoved(IDC_VOLUME, 30000);
    EXPECT_EQ(f.host.mixer.volume, 30000);
    EXPECT_EQ(f.host.volume, 30000);
    EXPECT_EQ(f.host.sliderPos[IDC_VOLUME], 30000);
    f.commands.OnSliderReleased(IDC_VOLUME, 70000);
    // A release of 70000 is clamped to the mixer's maximum of 65535.
    EXPECT_EQ(f.host.mixer.volume, 65535);
}

TEST(MainCommandsSound, SoundButtonMutesAndDisablesTheVolumeSlider)
{
    Fixture f;
    // The first press mutes both the mixer and the host, disables the volume slider and shows the
    // muted button; the second press undoes all four.
    f.commands.OnButton(IDC_SOUND);
    EXPECT_TRUE(f.host.mixer.mute);
    EXPECT_TRUE(f.host.mute);
    EXPECT_FALSE(f.host.sliderEnabled[IDC_VOLUME]);
    EXPECT_EQ(f.host.buttonState[IDC_SOUND], kButtonMuted);
    f.commands.OnButton(IDC_SOUND);
    EXPECT_FALSE(f.host.mixer.mute);
    EXPECT_FALSE(f.host.mute);
    EXPECT_TRUE(f.host.sliderEnabled[IDC_VOLUME]);
    EXPECT_EQ(f.host.buttonState[IDC_SOUND], kButtonNormal);
}

// ---------------------------------------------------------------------------
// Save, Load, timers

TEST(MainCommandsSave, SaveNeedsAPictureAndStaysDisabledUntilTheWorkersEnd)
{
    Fixture idle;
    // With nothing shown, Save logs nothing and never touches the button's enabled state (count
    // 0).
    idle.commands.OnButton(IDC_SAVE);
    EXPECT_TRUE(idle.host.log.empty());
    EXPECT_EQ(idle.host.buttonEnabled.count(IDC_SAVE), 0u);

    Fixture f;
    f.host.grid->viewMode = VIEW_LIVE;
    f.commands.OnButton(IDC_SAVE);
    EXPECT_TRUE(f.host.Logged("grid SaveSnapshot"));
    // Live view saves a snapshot, writes a connection log entry, starts the poll timer at
    // kSavePollMs and disables Save.
    EXPECT_TRUE(f.host.Logged("connlog 8/2"));
    EXPECT_EQ(f.host.timers[TIMER_SAVE_POLL], kSavePollMs);
    EXPECT_FALSE(f.host.buttonEnabled[IDC_SAVE]);

    // Each poll leaves Save disabled and the timer running while any save worker still runs; at 0
    // workers it enables Save and kills the timer.
    f.host.saveWorkersRunning = 2;
    f.commands.HandleTimer(TIMER_SAVE_POLL);
    EXPECT_FALSE(f.host.buttonEnabled[IDC_SAVE]);
    EXPECT_EQ(f.host.timers.count(TIMER_SAVE_POLL), 1u);
    f.host.saveWorkersRunning = 0;
    f.commands.HandleTimer(TIMER_SAVE_POLL);
    EXPECT_TRUE(f.host.buttonEnabled[IDC_SAVE]);
    EXPECT_EQ(f.host.timers.count(TIMER_SAVE_POLL), 0u);
}

TEST(MainCommandsSave, LoadOpensTheSavedFolderUnlessASetupExchangeRuns)
{
    Fixture f;
    f.host.chosenPicture = "/data/K5/Saved/a.jpg";
    // Load opens the file dialog on the saved-pictures folder and then the viewer on the chosen
    // file.
    f.commands.OnButton(IDC_LOAD);
    EXPECT_EQ(f.host.log, (Strings{"file dialog /data/K5/Saved/", "viewer /data/K5/Saved/a.jpg"}));

    Fixture busy;
    busy.host.Connect().dbBusy = true;
    // While a setup exchange runs (dbBusy), Load does nothing at all.
    busy.commands.OnButton(IDC_LOAD);
    EXPECT_TRUE(busy.host.log.empty());
}

TEST(MainCommandsTimers, HelloTimeOutReportsAndDisconnectsOnlyItsConnection)
{
    Fixture f;
    f.host.Connect();
    f.host.timers[TIMER_HELLO_REPLY] = 60000;
    // The time-out posts NOTIFY_CONNECT_FAILED with sub 4, ends the connection, disables Live and
    // drops the timer.
    f.commands.HandleTimer(TIMER_HELLO_REPLY);
    EXPECT_TRUE(f.Notified(NOTIFY_CONNECT_FAILED, 4));
    EXPECT_TRUE(f.host.Logged("EndConnection"));
    EXPECT_EQ(f.host.conn, nullptr);
    EXPECT_FALSE(f.host.buttonEnabled[IDC_LIVE]);
    EXPECT_EQ(f.host.timers.count(TIMER_HELLO_REPLY), 0u);

    // Fired after its connection ended: nothing to report.
    Fixture late;
    // No connection left: the late timer reports nothing and ends nothing.
    late.commands.HandleTimer(TIMER_HELLO_REPLY);
    EXPECT_TRUE(late.host.notices.empty());
    EXPECT_FALSE(late.host.Logged("EndConnection"));
}

TEST(MainCommandsTimers, DisconnectKillsTheHelloTimerAndResetsTheRemoteAndRecordButtons)
{
    Fixture f;
    f.host.Connect();
    f.host.timers[TIMER_HELLO_REPLY] = 60000;
    f.host.buttonState[IDC_REMOTE_SEARCH] = kButtonSelected;
    f.host.buttonState[IDC_RECORD] = kButtonSelected;
    // Disconnect kills the hello timer, returns remote search, remote setup and record to normal,
    // and disables Live.
    f.commands.Disconnect();
    EXPECT_EQ(f.host.timers.count(TIMER_HELLO_REPLY), 0u);
    EXPECT_EQ(f.host.buttonState[IDC_REMOTE_SEARCH], kButtonNormal);
    EXPECT_EQ(f.host.buttonState[IDC_REMOTE_SETUP], kButtonNormal);
    EXPECT_EQ(f.host.buttonState[IDC_RECORD], kButtonNormal) << "no recorder, no recording shown";
    EXPECT_FALSE(f.host.buttonEnabled[IDC_LIVE]);
}

TEST(MainCommandsTimers, PlaybackClockOnlyOnceAndOnlyWhilePlaybackRuns)
{
    Fixture f;
    // Neither a notice with no connection nor one with conn.play false starts the playback clock.
    f.commands.OnRemotePlayStarted();
    FakeConnection& conn = f.host.Connect();
    // The notice of a playback that has ended meanwhile.
    f.commands.OnRemotePlayStarted();
    EXPECT_TRUE(f.host.Only("playback clock").empty());
    conn.play = true;
    f.commands.OnRemotePlayStarted();
    conn.clock = true;
    // Once conn.clock is set, another notice starts nothing more, so exactly one start is logged.
    f.commands.OnRemotePlayStarted();
    EXPECT_EQ(f.host.Only("playback clock").size(), 1u);
}

TEST(MainCommandsTimers, BringToFrontOnlyWhenNothingElseHoldsTheUser)
{
    struct Case
    {
        const char* name;
        int maxAlarm;
        bool minimized, modal, firmware, fullScreen, active;
        const char* expected; // null: nothing
    };
    // A maxAlarm of 0 turns this off. Otherwise a minimised window is restored and any other is
    // raised. A modal dialog, a firmware window in its slot, a full-screen grid or an already
    // active application each leave the window alone.
    const Case cases[] = {
        {"off", 0, true, false, false, false, false, nullptr},
        {"minimised", 1, true, false, false, false, false, "Restore"},
        {"raised", 1, false, false, false, false, false, "Raise"},
        {"modal dialog", 1, false, true, false, false, false, nullptr},
        {"firmware window", 1, false, false, true, false, false, nullptr},
        {"full screen", 1, false, false, false, true, false, nullptr},
        {"already active", 1, false, false, false, false, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        FakeWindow window(f.host.log, "fw", kModalOk);
        f.host.maxAlarm = c.maxAlarm;
        f.host.minimized = c.minimized;
        f.host.modalOpen = c.modal;
        f.host.grid->fullScreen = c.fullScreen;
        f.host.appActive = c.active;
        if (c.firmware)
            f.host.Connect().firmwareSlot = &window;
        f.commands.OnBringToFront();
        EXPECT_EQ(f.host.Logged("Restore") || f.host.Logged("Raise"), c.expected != nullptr);
        if (c.expected) {
            EXPECT_TRUE(f.host.Logged(c.expected));
        }
    }
}

// ---------------------------------------------------------------------------
// Windows of later work: the checks before them and their end

TEST(MainCommandsWindows, RemoteSearchOpensOnlyWhenAllowedAndFree)
{
    struct Case
    {
        const char* name;
        bool search, backup, trans, busy, open;
        bool runs;
    };
    // The search right suffices even while a backup runs. The backup right alone is refused during
    // a backup. A setup exchange refuses with NOTIFY_SETUP_IMAGE 0. A search window already in the
    // slot refuses without a notice.
    const Case cases[] = {
        {"search right", true, false, false, false, false, true},
        {"backup only", false, true, false, false, false, true},
        {"backup only during a backup", false, true, true, false, false, false},
        {"search right during a backup", true, false, true, false, false, true},
        {"setup exchange", true, true, false, true, false, false},
        {"already open", true, true, false, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        FakeWindow existing(f.host.log, "old", kModalOk);
        FakeConnection& conn = f.host.Connect();
        conn.rights[RIGHT_SEARCH] = c.search;
        conn.rights[RIGHT_BACKUP] = c.backup;
        conn.trans = c.trans;
        conn.dbBusy = c.busy;
        if (c.open)
            conn.searchSlot = &existing;
        f.host.makeSearch = [&] { return std::make_unique<FakeWindow>(f.host.log, "search", kModalOk); };
        f.commands.OnButton(IDC_REMOTE_SEARCH);
        EXPECT_EQ(f.host.Logged("search run"), c.runs);
        if (c.runs) {
            // A window that runs leaves two search entries (run and delete), and the slot is empty
            // again afterwards.
            EXPECT_EQ(f.host.Only("search").size(), 2u);
            EXPECT_EQ(conn.searchSlot, nullptr);
        }
        // Held back by the setup image's exchange, it says why.
        if (c.busy)
            EXPECT_TRUE(f.Notified(NOTIFY_SETUP_IMAGE, 0));
        else
            EXPECT_TRUE(f.host.notices.empty());
    }
}

TEST(MainCommandsWindows, SearchWindowDeletedAlsoWhenItsConnectionEnded)
{
    Fixture f;
    f.host.Connect(1);
    f.host.makeSearch = [&] {
        // The window's run callback drops connection 1 and connects connection 2, as if the user
        // had reconnected.
        return std::make_unique<FakeWindow>(f.host.log, "search", kModalOk, [&] {
            // The connection drops while the window runs; the user connects again.
            f.host.conn.reset();
            f.host.Connect(2);
        });
    };
    f.commands.OnRemoteSearch();
    // The window is still deleted. Connection 2's slot is left alone, since the window was never
    // in it.
    EXPECT_TRUE(f.host.Logged("search deleted"));
    EXPECT_FALSE(f.host.Logged("conn2 search slot cleared"));
}

TEST(MainCommandsWindows, SetupWindowEndsTheExchangeItOpened)
{
    struct Case
    {
        const char* name;
        int result;
        Strings sent;
    };
    // OK sends the edited image with DB_UPDATE_REQ; Cancel ends the exchange with ClearDbBusy
    // instead. Either way the slot is set before the run and cleared after it.
    const Case cases[] = {
        {"OK sends the image", kModalOk, {"conn1 setup slot set", "conn1 DB_UPDATE_REQ", "conn1 setup slot cleared"}},
        {"Cancel ends the exchange", kModalCancel,
         {"conn1 setup slot set", "conn1 ClearDbBusy", "conn1 setup slot cleared"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.host.Connect().dbBusy = true;
        f.host.makeSetup = [&] { return std::make_unique<FakeWindow>(f.host.log, "setup", c.result); };
        f.commands.OnSetupDbReady();
        EXPECT_EQ(f.Sent(), c.sent);
        EXPECT_TRUE(f.host.Logged("setup deleted"));
        EXPECT_TRUE(f.host.notices.empty());
    }
    // The image of a fetch given up, come late: the window opens on it, said late.
    Fixture f;
    f.host.Connect().dbBusy = true;
    f.host.makeSetup = [&] { return std::make_unique<FakeWindow>(f.host.log, "setup", kModalCancel); };
    // Passed true, the window still opens on the image, and NOTIFY_SETUP_IMAGE with sub 1 says it
    // came late.
    f.commands.OnSetupDbReady(true);
    EXPECT_TRUE(f.host.Logged("setup run"));
    EXPECT_TRUE(f.Notified(NOTIFY_SETUP_IMAGE, 1));
}

TEST(MainCommandsWindows, DisconnectDuringTheSetupWindowTouchesNoConnection)
{
    // Dropped: no connection left to clear; a new one: its flag and slot are
    // its own. Changes the window held are named as not sent.
    for (bool reconnect : {false, true}) {
        for (bool unsent : {false, true}) {
            SCOPED_TRACE(testing::Message() << reconnect << unsent);
            Fixture f;
            f.host.Connect(1).dbBusy = true;
            f.host.makeSetup = [&] {
                // The run callback drops connection 1 and, in half the cases, opens connection 2
                // with its own exchange in progress.
                auto window = std::make_unique<FakeWindow>(f.host.log, "setup", kModalCancel, [&] {
                    f.host.conn.reset();
                    if (reconnect)
                        f.host.Connect(2).dbBusy = true;
                });
                window->unsent = unsent;
                return window;
            };
            f.commands.OnSetupDbReady();
            EXPECT_TRUE(f.host.Logged("setup deleted"));
            EXPECT_EQ(f.host.Only("conn2"), Strings{});
            if (reconnect) {
                EXPECT_TRUE(f.host.conn->dbBusy);
            }
            // The not-sent notice is posted exactly once with owner 0 and sub 0, and only when the
            // window held unsent changes.
            const bool told = std::count(f.host.notices.begin(), f.host.notices.end(),
                                         std::make_tuple(0u, int(NOTIFY_SETUP_NOT_SENT), 0)) == 1;
            EXPECT_EQ(told, unsent);
        }
    }
    // The operator's own Cancel drops the changes knowingly.
    Fixture f;
    f.host.Connect().dbBusy = true;
    f.host.makeSetup = [&] {
        auto window = std::make_unique<FakeWindow>(f.host.log, "setup", kModalCancel);
        window->unsent = true;
        return window;
    };
    f.commands.OnSetupDbReady();
    EXPECT_TRUE(f.host.notices.empty());
}

TEST(MainCommandsWindows, SetupDbReadyWithoutAWindowEndsTheExchange)
{
    Fixture f;
    FakeConnection& conn = f.host.Connect();
    conn.dbBusy = true;
    // No setup window factory is given, so readiness alone ends the exchange by clearing dbBusy.
    f.commands.OnSetupDbReady();
    EXPECT_FALSE(conn.dbBusy);
}

TEST(MainCommandsWindows, LocalWindowsAreLitWhileTheyRunAndRefusedDuringASetupExchange)
{
    Fixture f;
    f.commands.OnButton(IDC_LOCAL_SEARCH);
    // The local search runs with its button lit (state 1) and goes back to normal afterwards.
    EXPECT_TRUE(f.host.Logged("local search run, LSearch state 1"));
    EXPECT_EQ(f.host.buttonState[IDC_LOCAL_SEARCH], kButtonNormal);

    Fixture busy;
    busy.host.Connect().dbBusy = true;
    // During a setup exchange neither local window opens, and the setup button stays normal.
    busy.commands.OnButton(IDC_LOCAL_SEARCH);
    busy.host.makeLocalSetup = [&] { return std::make_unique<FakeWindow>(busy.host.log, "lsetup", kModalOk); };
    busy.commands.OnButton(IDC_LOCAL_SETUP);
    EXPECT_EQ(busy.host.Only("local search"), Strings{});
    EXPECT_EQ(busy.host.Only("lsetup"), Strings{});
    EXPECT_EQ(busy.host.buttonState[IDC_LOCAL_SETUP], kButtonNormal);

    for (int result : {kModalOk, kModalCancel}) {
        Fixture g;
        g.host.makeLocalSetup = [&] { return std::make_unique<FakeWindow>(g.host.log, "lsetup", result); };
        g.commands.OnButton(IDC_LOCAL_SETUP);
        // The local setup applies on OK and resets on Cancel; the window is deleted either way.
        EXPECT_TRUE(g.host.Logged(result == kModalOk ? "ApplyLocalSetup" : "ResetLocalSetup"));
        EXPECT_TRUE(g.host.Logged("lsetup deleted"));
    }
}

TEST(MainCommandsWindows, FirmwareDialogIsAnnouncedRunAndAlwaysDeleted)
{
    for (int images : {0, 3}) {
        SCOPED_TRACE(images);
        Fixture f;
        FakeConnection& conn = f.host.Connect();
        f.host.makeFirmware = [&] {
            auto w = std::make_unique<FakeWindow>(f.host.log, "firmware", kModalOk);
            w->images = images;
            return w;
        };
        f.commands.OnButton(IDC_FIRMUP);
        ASSERT_EQ(f.host.notices.size(), 1u);
        // The firmware window is announced by a notice with owner 77 and NOTIFY_FW_IMAGES: sub 0
        // when it found images, 1 when it found none. The window waits in the connection's
        // firmwareSlot until RunFirmwareDialog runs it.
        EXPECT_EQ(f.host.notices[0], std::make_tuple(77u, static_cast<int>(NOTIFY_FW_IMAGES), images > 0 ? 0 : 1));
        EXPECT_NE(conn.firmwareSlot, nullptr);
        // A second press while its notice is due opens nothing more.
        f.commands.OnButton(IDC_FIRMUP);
        EXPECT_EQ(f.host.notices.size(), 1u);
        // Running it from the notice logs the run, deletes the window and empties the slot.
        f.commands.RunFirmwareDialog();
        EXPECT_TRUE(f.host.Logged("firmware run"));
        EXPECT_TRUE(f.host.Logged("firmware deleted"));
        EXPECT_EQ(conn.firmwareSlot, nullptr);
    }
    // The connection ends before the notice ran the dialog: it is deleted then.
    Fixture g;
    g.host.Connect();
    g.host.makeFirmware = [&] { return std::make_unique<FakeWindow>(g.host.log, "firmware", kModalOk); };
    g.commands.OnFirmUp();
    // Disconnect deletes a window still waiting for its notice, so none is left to run.
    g.commands.Disconnect();
    EXPECT_TRUE(g.host.Logged("firmware deleted"));
    EXPECT_FALSE(g.commands.HasFirmwareDialog());

    Fixture busy;
    busy.host.Connect().dbBusy = true;
    busy.host.makeFirmware = g.host.makeFirmware;
    // During a setup exchange no firmware window is made or announced.
    busy.commands.OnFirmUp();
    EXPECT_TRUE(busy.host.notices.empty());
}

// ---------------------------------------------------------------------------
// Quit

TEST(MainCommandsQuit, StopsWhatStreamsEachFollowedByItsPauseThenEnds)
{
    struct Case
    {
        const char* name;
        bool live, play, trans, alisten;
        Strings expected;
    };
    // Each stream still running is stopped and followed by a pause, in the order live, playback,
    // backup, audio listening; then the connection ends.
    const std::vector<Case> cases = {
        {"idle connection", false, false, false, false, {"EndConnection"}},
        {"live view", true, false, false, false, {"conn1 LIVE_STOP", "pause 0", "EndConnection"}},
        {"playback and a backup", false, true, true, false,
         {"conn1 RPLAY_STOP", "pause 0", "conn1 TRANS_OFF_REQ", "pause 0", "EndConnection"}},
        {"audio listening", false, false, false, true, {"conn1 AListenStop", "pause 0", "EndConnection"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        FakeConnection& conn = f.host.Connect();
        conn.live = c.live;
        conn.play = c.play;
        conn.trans = c.trans;
        conn.alisten = c.alisten;
        f.host.player = std::make_unique<FakePlayer>(f.host.log);
        f.commands.OnButton(IDC_QUIT);
        // A running download is asked about first.
        Strings expected{c.trans ? Strings{"ask quit", "CloseLocalPlayer"} : Strings{"CloseLocalPlayer"}};
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        expected.insert(expected.end(), {"DestroyVideoGrid", "pause 0", "EndModal 1"});
        Strings got;
        // Entries starting with KillTimer are left out (rfind at position 0), so the comparison
        // holds only the commands and pauses.
        for (const auto& e : f.host.log)
            if (e.rfind("KillTimer", 0) != 0)
                got.push_back(e);
        EXPECT_EQ(got, expected);
    }
    // With no connection, quitting still closes the player, destroys the grid, pauses and ends.
    Fixture alone;
    alone.commands.OnQuit();
    EXPECT_EQ(alone.host.log, (Strings{"CloseLocalPlayer", "DestroyVideoGrid", "pause 0", "EndModal 1"}));

    // A download runs and the operator keeps it: nothing stops, nothing ends.
    Fixture keep;
    keep.host.Connect().trans = true;
    // The user declines the quit: only the question is logged, so nothing stops and nothing ends.
    keep.host.quitConfirmed = false;
    keep.commands.OnButton(IDC_QUIT);
    EXPECT_EQ(keep.host.log, (Strings{"ask quit"}));
}

TEST(MainCommandsQuit, TheProgramPausesAHundredMilliseconds)
{
    FakeHost host;
    std::vector<std::chrono::milliseconds> pauses;
    CMainCommands commands(host, {std::chrono::milliseconds(100), [&](auto ms) { pauses.push_back(ms); }});
    host.Connect().live = true;
    // With live view on, Shutdown pauses twice, after LIVE_STOP and before ending, each for the
    // 100 ms given; the default options also carry 100 ms.
    commands.Shutdown();
    EXPECT_EQ(pauses, (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(100),
                                                              std::chrono::milliseconds(100)}));
    EXPECT_EQ(CMainCommands::Options().pause, std::chrono::milliseconds(100));
}

// ---------------------------------------------------------------------------
// Full screen

TEST(MainCommandsFull, FullScreenOnTheMonitorUnderTheWindow)
{
    std::array<MonitorInfo, 4> m{};
    // m[1] is marked primary by the third field; the last two entries stay zero-filled.
    m[0] = {QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1040), false, "a", true};
    m[1] = {QRect(1920, 0, 1280, 1024), QRect(1920, 0, 1280, 1000), true, "b", true};
    EXPECT_EQ(ChooseFullScreenMonitor(m, QPoint(100, 100)), 0);
    EXPECT_EQ(ChooseFullScreenMonitor(m, QPoint(2000, 500)), 1);
    // On no monitor: the primary one.
    EXPECT_EQ(ChooseFullScreenMonitor(m, QPoint(-500, -500)), 1);
    EXPECT_EQ(ChooseFullScreenMonitor({}, QPoint(0, 0)), 0);

    Fixture f;
    f.host.grid->monitors = m;
    // The window's centre at x 2500 lies within m[1] (1920 up to 3200), so the grid goes full
    // screen on monitor 1.
    f.host.centre = QPoint(2500, 300);
    f.commands.OnButton(IDC_FULL);
    EXPECT_TRUE(f.host.Logged("grid FullScreen 1"));
    EXPECT_FALSE(f.host.grid->holdPage);

    Fixture already;
    already.host.grid->fullScreen = true;
    // A grid already full screen makes the button do nothing, so nothing is logged.
    already.commands.OnButton(IDC_FULL);
    EXPECT_TRUE(already.host.log.empty());
}

} // namespace
