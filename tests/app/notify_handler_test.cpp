// The main window's notification handler: one box at a time, the actions
// after the box, and what a dropped notification still does.
#include "app/NotifyTable.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

class FakeHost : public INotifyHost
{
public:
    NotifyState state;
    int language = 1033;
    int boxResult = kNotifyBoxOk;
    bool promptOk = true;
    std::string typed;
    std::vector<std::string> calls;
    std::vector<MessageBoxContent> boxes;
    std::vector<WndHandle> boxParents;
    std::function<void()> duringBox;      // runs while the box is shown
    std::function<void()> duringFirmware; // runs while the firmware dialog runs
    std::function<void()> duringSearch;
    std::function<void()> duringPrompt;

    NotifyState NotifySnapshot() override { return state; }
    int UserLanguageId() override { return language; }
    QString LoadNotifyString(int id) override
    {
        const auto it = strings.find(id);
        return it != strings.end() ? it->second : QStringLiteral("#%1").arg(id);
    }
    std::map<int, QString> strings; // texts a test gives in place of "#id"
    int MeasureNotifyText(const QString&) override { return 100; }
    int RunNotifyBox(WndHandle sender, const MessageBoxContent& content) override
    {
        boxes.push_back(content);
        boxParents.push_back(sender);
        calls.push_back("box");
        if (auto f = std::exchange(duringBox, nullptr))
            f();
        return boxResult;
    }
    void Disconnect() override
    {
        calls.push_back("disconnect");
        state.connected = state.loggedIn = false;
    }
    void PostNotifyEvent(int code, int sub) override
    {
        calls.push_back("post " + std::to_string(code) + "/" + std::to_string(sub));
    }
    void OpenRemoteSearch() override
    {
        calls.push_back("search");
        if (auto f = std::exchange(duringSearch, nullptr))
            f();
    }
    void ClearSearchHandOver() override { calls.push_back("clear hand-over"); }
    void ClearTransNackInfo() override
    {
        calls.push_back("clear sizes");
        state.transNackNeededMB = state.transNackFreeMB = 0;
    }
    void SendDBUpdateReq() override { calls.push_back("db update"); }
    void SendDBInitReq() override { calls.push_back("db init"); }
    void SendRebootReq() override { calls.push_back("reboot"); }
    // Where among the calls the restart was told as confirmed.
    void RestartConfirmed() override { restartsTold.push_back(calls.size()); }
    std::vector<std::size_t> restartsTold;
    void RunFirmwareDialog() override
    {
        calls.push_back("run firmware");
        if (auto f = std::exchange(duringFirmware, nullptr))
            f();
    }
    void DeleteFirmwareDialog() override { calls.push_back("delete firmware"); }
    bool TakePlayCut(NotifyState& st) override
    {
        if (playCuts.empty())
            return false;
        st.playCutSet = playCuts.front();
        playCuts.pop_front();
        return true;
    }
    std::deque<std::string> playCuts; // the cut ends of Plays waiting to be told
    // The download ends kept and not yet told, oldest first: name and cause.
    std::deque<std::pair<std::string, TransferEnd>> downloadEnds;
    bool TakeDownloadEnd(NotifyState& st) override
    {
        if (downloadEnds.empty())
            return false;
        Fill(st, downloadEnds.front());
        downloadEnds.pop_front();
        return true;
    }
    bool TakeSessionCutDownloadEnd(NotifyState& st) override
    {
        for (auto it = downloadEnds.begin(); it != downloadEnds.end(); ++it)
            if (CutBySessionEnd(it->second)) {
                Fill(st, *it);
                downloadEnds.erase(it);
                return true;
            }
        return false;
    }
    static void Fill(NotifyState& st, const std::pair<std::string, TransferEnd>& end)
    {
        st.downloadName = end.first;
        st.downloadEnd = end.second;
        st.downloadSets = 1;
        st.downloadFrames = 100;
        st.downloadReach = 3600;
    }
    // What the shown box was changed to, in order.
    std::vector<MessageBoxContent> changes;
    void ChangeShownBox(const MessageBoxContent& content) override { changes.push_back(content); }
    bool RunPasswordPrompt(std::string* text) override
    {
        calls.push_back("prompt");
        if (auto f = std::exchange(duringPrompt, nullptr))
            f();
        *text = typed;
        return promptOk;
    }
};

class NotifyHandlerTest : public testing::Test
{
protected:
    NotifyHandlerTest()
    {
        host.state.connected = true;
        host.state.loggedIn = true;
        host.state.rebootRight = true;
        host.state.loginPassword = "abc123";
    }
    FakeHost host;
    CNotifyHandler handler{host};
    const WndHandle main{7};
};

using Calls = std::vector<std::string>;

TEST_F(NotifyHandlerTest, SecondNotificationWhileBoxShownIsDropped)
{
    host.duringBox = [&] {
        EXPECT_TRUE(handler.IsBoxShown());
        handler.OnNotifyEvent(main, NOTIFY_CONNECT_FAILED, 1);
    };
    handler.OnNotifyEvent(main, NOTIFY_CONNECT_FAILED, 0);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text[0], "#5087");
    EXPECT_FALSE(handler.IsBoxShown());

    // Once the box is gone the next one shows.
    handler.OnNotifyEvent(main, NOTIFY_CONNECT_FAILED, 1);
    ASSERT_EQ(host.boxes.size(), 2u);
    EXPECT_EQ(host.boxes[1].text[0], "#5053");
}

TEST_F(NotifyHandlerTest, DisconnectNoticeDisconnectsEvenWhenDropped)
{
    host.duringBox = [&] { handler.OnNotifyEvent(main, NOTIFY_DISCONNECTED, 0); };
    handler.OnNotifyEvent(main, NOTIFY_DB_UPDATED, 0);
    // Dropped while the box ran, told once it has returned, over the main window.
    EXPECT_EQ(host.calls, (Calls{"box", "disconnect", "box"}));
    ASSERT_EQ(host.boxes.size(), 2u);
    EXPECT_EQ(host.boxes[1].text[0], "#5079");
    EXPECT_EQ(host.boxParents[1], WndHandle());

    // Not dropped: it disconnects first, then shows its box.
    host.calls.clear();
    handler.OnNotifyEvent(main, NOTIFY_DISCONNECTED, 0);
    EXPECT_EQ(host.calls, (Calls{"disconnect", "box"}));
}

// Connected again before the notice of the earlier session's end came
// through: the session now running is not the one that ended. It goes on;
// the end is told all the same, at once or after the box it met.
TEST_F(NotifyHandlerTest, DisconnectNoticeLeavesTheNextSessionRunning)
{
    host.state.sessionRunning = true;
    handler.OnNotifyEvent(main, NOTIFY_DISCONNECTED, 0);
    EXPECT_EQ(host.calls, (Calls{"box"}));
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text[0], "#5079");

    host.calls.clear();
    host.duringBox = [&] { handler.OnNotifyEvent(main, NOTIFY_DISCONNECTED, 0); };
    handler.OnNotifyEvent(main, NOTIFY_DB_UPDATED, 0);
    EXPECT_EQ(host.calls, (Calls{"box", "box"}));
    EXPECT_EQ(host.boxes.back().text[0], "#5079");
    EXPECT_TRUE(host.state.connected);
}

// Every box or prompt a session's end can meet: the end is told once, after
// the box and what its answer does, unless the open box says it itself.
TEST_F(NotifyHandlerTest, SessionEndUnderAnOpenBoxIsToldOnceItReturns)
{
    struct Case
    {
        const char* name;
        int code, sub;
        bool prompt; // the session ends during the reboot's password prompt
        Calls calls;
    };
    const Case cases[] = {
        {"setup reset confirmation", NOTIFY_DB_INIT, 0, false, {"box", "disconnect", "disconnect", "box"}},
        {"no data with the way back",
         NOTIFY_NO_DATA,
         0,
         false,
         {"box", "disconnect", "disconnect", "clear hand-over", "box"}},
        {"reboot offer", NOTIFY_FW_UPGRADE, 5, false, {"box", "disconnect", "disconnect", "box"}},
        {"reboot password", NOTIFY_REBOOT, 0, true, {"prompt", "disconnect", "disconnect", "box"}},
        {"firmware notice", NOTIFY_FW_IMAGES, 1, false, {"box", "disconnect", "disconnect", "box"}},
        // The recorder said goodbye: its box already says "Disconnected".
        {"goodbye", NOTIFY_BYE, 6, false, {"box", "disconnect", "disconnect"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHost h;
        h.state.connected = h.state.loggedIn = h.state.rebootRight = h.state.playHandOverActive = true;
        h.state.loginPassword = "abc123";
        h.typed = "abc123";
        h.promptOk = false; // the disconnect closes the prompt
        CNotifyHandler n(h);
        auto end = [&] {
            EXPECT_TRUE(n.IsBoxShown());
            n.OnNotifyEvent(main, NOTIFY_DISCONNECTED, 0);
            // A second end notice (the receive loop and the session both) is told once.
            n.OnNotifyEvent(main, NOTIFY_DISCONNECTED, 0);
        };
        (c.prompt ? h.duringPrompt : h.duringBox) = end;
        h.boxResult = kNotifyBoxCancel;
        n.OnNotifyEvent(main, c.code, c.sub);
        EXPECT_EQ(h.calls, c.calls);
        if (c.calls.back() == "box") {
            EXPECT_EQ(h.boxes.back().text[0], "#5079");
            EXPECT_EQ(h.boxes.back().lineCount, 1);
        }
        EXPECT_FALSE(n.IsBoxShown());
        // Nothing is left over for the next box.
        h.calls.clear();
        n.OnNotifyEvent(main, NOTIFY_DB_UPDATED, 0);
        EXPECT_EQ(h.calls, (Calls{"box"}));
    }
}

TEST_F(NotifyHandlerTest, MessageParamIsSplitAndSenderIsTheParent)
{
    EXPECT_EQ(handler.OnNotifyEventMsg(42, MakeNotifyParam(NOTIFY_CONNECT_FAILED, 10051)), 0);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text[0], "Connect Error Code = 10051");
    EXPECT_EQ(host.boxParents[0], WndHandle(42));
    EXPECT_EQ(host.boxes[0].buttonMode, NOTIFY_BUTTONS_OK);
}

TEST_F(NotifyHandlerTest, NothingShownForCodesWithoutText)
{
    handler.OnNotifyEvent(main, 18, 0);
    handler.OnNotifyEvent(main, NOTIFY_BYE, 8);
    handler.OnNotifyEvent(main, 25, 0);
    EXPECT_TRUE(host.calls.empty());
    EXPECT_FALSE(handler.IsBoxShown());
}

TEST_F(NotifyHandlerTest, LineWidthsFollowLanguageExceptFixedLines)
{
    const struct
    {
        int language;
        int width;
    } cases[] = {{1041, 90}, {1042, 100}, {1033, 120}, {2057, 120}};
    for (const auto& c : cases) {
        host.language = c.language;
        host.boxes.clear();
        handler.OnNotifyEvent(main, NOTIFY_BYE, 0);            // string lines
        handler.OnNotifyEvent(main, NOTIFY_CONNECT_FAILED, 3); // literal: always 1.2
        handler.OnNotifyEvent(main, NOTIFY_VERSION, 0);        // always 1.2
        ASSERT_EQ(host.boxes.size(), 3u);
        EXPECT_EQ(host.boxes[0].width[0], c.width) << c.language;
        EXPECT_EQ(host.boxes[0].width[1], c.width) << c.language;
        EXPECT_EQ(host.boxes[1].width[0], 120) << c.language;
        EXPECT_EQ(host.boxes[2].width[0], 120) << c.language;
        EXPECT_EQ(host.boxes[2].width[1], 120) << c.language;
    }
}

TEST_F(NotifyHandlerTest, FirmwareImagesOkRunsTheDialogThenDeletesIt)
{
    // The box is gone while the dialog runs, so its own notices show.
    host.duringFirmware = [&] {
        EXPECT_FALSE(handler.IsBoxShown());
        handler.OnNotifyEvent(main, NOTIFY_FW_UPGRADE, 2);
    };
    handler.OnNotifyEvent(main, NOTIFY_FW_IMAGES, 0);
    EXPECT_EQ(host.calls, (Calls{"box", "run firmware", "box", "delete firmware"}));
    EXPECT_EQ(host.boxes[0].buttonMode, NOTIFY_BUTTONS_OK_CANCEL);
}

TEST_F(NotifyHandlerTest, FirmwareImagesOtherOutcomesOnlyDeleteTheDialog)
{
    struct Case
    {
        int sub;
        int result;
        bool dbBusy;
        bool loggedIn;
        bool connected;
        Calls calls;
    };
    const Case cases[] = {
        {0, kNotifyBoxCancel, false, true, true, {"box", "delete firmware"}},
        {0, kNotifyBoxOk, true, true, true, {"box", "delete firmware"}},
        {1, kNotifyBoxCancel, false, true, true, {"box", "delete firmware"}},
        {9, kNotifyBoxOk, false, true, true, {"delete firmware"}},
        // Logged out while the box was shown: not run, still deleted while connected.
        {0, kNotifyBoxOk, false, false, true, {"box", "delete firmware"}},
        // The disconnect took care of the slot already.
        {0, kNotifyBoxOk, false, false, false, {"box"}},
    };
    for (const Case& c : cases) {
        host.calls.clear();
        host.boxResult = c.result;
        host.state.dbBusy = c.dbBusy;
        host.state.connected = true;
        host.state.loggedIn = true;
        host.duringBox = [&] {
            host.state.loggedIn = c.loggedIn;
            host.state.connected = c.connected;
        };
        handler.OnNotifyEvent(main, NOTIFY_FW_IMAGES, c.sub);
        host.duringBox = nullptr;
        EXPECT_EQ(host.calls, c.calls) << "sub " << c.sub << " result " << c.result;
    }
}

// A scan notice dropped because another box is shown must not leave its
// dialog in the connection's slot (FirmUp would refuse from then on).
TEST_F(NotifyHandlerTest, DroppedFirmwareImagesDeletesTheDialog)
{
    host.duringBox = [&] { handler.OnNotifyEvent(main, NOTIFY_FW_IMAGES, 0); };
    handler.OnNotifyEvent(main, NOTIFY_NO_LOCAL_DATA, 0);
    EXPECT_EQ(host.calls, (Calls{"box", "delete firmware"}));

    // Without a connection there is no slot to empty.
    host.calls.clear();
    host.duringBox = [&] {
        host.state.connected = false;
        handler.OnNotifyEvent(main, NOTIFY_FW_IMAGES, 1);
    };
    handler.OnNotifyEvent(main, NOTIFY_NO_LOCAL_DATA, 0);
    EXPECT_EQ(host.calls, (Calls{"box"}));
}

TEST_F(NotifyHandlerTest, DroppedFirmwareImagesSparesTheRunningDialog)
{
    host.duringFirmware = [&] {
        host.duringBox = [&] { handler.OnNotifyEvent(main, NOTIFY_FW_IMAGES, 0); };
        handler.OnNotifyEvent(main, NOTIFY_FW_UPGRADE, 5); // reboot offer over the dialog
    };
    host.boxResult = kNotifyBoxOk;
    handler.OnNotifyEvent(main, NOTIFY_FW_IMAGES, 0);
    EXPECT_EQ(host.calls, (Calls{"box", "run firmware", "box", "reboot", "delete firmware"}));
}

TEST_F(NotifyHandlerTest, NoDataOkOpensSearchCancelDropsHandOver)
{
    host.state.playHandOverActive = true;
    // The search window opened from the box can show its own notices.
    host.duringSearch = [&] { handler.OnNotifyEvent(main, NOTIFY_NACK, 3); };
    handler.OnNotifyEvent(main, NOTIFY_NO_DATA, 0);
    EXPECT_EQ(host.calls, (Calls{"box", "search", "box"}));

    host.calls.clear();
    host.boxResult = kNotifyBoxCancel;
    handler.OnNotifyEvent(main, NOTIFY_NO_DATA, 0);
    EXPECT_EQ(host.calls, (Calls{"box", "clear hand-over"}));

    // The one-line box has no choice to act on.
    host.calls.clear();
    host.state.playHandOverActive = false;
    handler.OnNotifyEvent(main, NOTIFY_NO_DATA, 0);
    EXPECT_EQ(host.calls, (Calls{"box"}));
}

TEST_F(NotifyHandlerTest, ConfirmationsActOnOkWhileStillLoggedIn)
{
    struct Case
    {
        int code;
        int sub;
        int result;
        bool loggedInAfter;
        bool rightAfter;
        Calls calls;
    };
    const Case cases[] = {
        {NOTIFY_DB_UPDATE_NACK, 1, kNotifyBoxOk, true, true, {"box", "db update"}},
        {NOTIFY_DB_UPDATE_NACK, 1, kNotifyBoxCancel, true, true, {"box"}},
        {NOTIFY_DB_UPDATE_NACK, 1, kNotifyBoxOk, false, true, {"box"}},
        {NOTIFY_DB_INIT, 0, kNotifyBoxOk, true, true, {"box", "db init"}},
        {NOTIFY_DB_INIT, 0, kNotifyBoxOk, false, true, {"box"}},
        {NOTIFY_FACTORY_RESET, 0, kNotifyBoxOk, true, true, {"box", "db init"}},
        {NOTIFY_FACTORY_RESET, 0, kNotifyBoxCancel, true, true, {"box"}},
        {NOTIFY_FW_UPGRADE, 5, kNotifyBoxOk, true, true, {"box", "reboot"}},
        {NOTIFY_FW_UPGRADE, 5, kNotifyBoxOk, true, false, {"box", "post 15/0"}},
        {NOTIFY_FW_UPGRADE, 5, kNotifyBoxOk, false, true, {"box"}},
        {NOTIFY_FW_UPGRADE, 5, kNotifyBoxCancel, true, true, {"box"}},
        {NOTIFY_FW_UPGRADE, 1, kNotifyBoxOk, true, true, {"box"}},
    };
    for (const Case& c : cases) {
        host.calls.clear();
        host.state.loggedIn = true;
        host.state.rebootRight = true;
        host.boxResult = c.result;
        host.duringBox = [&] {
            host.state.loggedIn = c.loggedInAfter;
            host.state.rebootRight = c.rightAfter;
        };
        host.restartsTold.clear();
        handler.OnNotifyEvent(main, c.code, c.sub);
        EXPECT_EQ(host.calls, c.calls) << "code " << c.code << " sub " << c.sub;
        // Only a restart that is asked of the recorder is told as asked.
        const bool restarts = c.calls.back() == "reboot" || c.calls.back() == "db init";
        EXPECT_EQ(host.restartsTold,
                  restarts ? std::vector<std::size_t>{c.calls.size() - 1} : std::vector<std::size_t>{})
            << "code " << c.code << " sub " << c.sub;
    }
}

TEST_F(NotifyHandlerTest, SizeNoticeUsesUpTheStoredSizes)
{
    host.state.transNackNeededMB = 3000;
    host.state.transNackFreeMB = 700;
    handler.OnNotifyEvent(main, NOTIFY_NACK, 5);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].lineCount, 3);
    EXPECT_EQ(host.boxes[0].text[1], "#5840 :    2.9 GByte");
    EXPECT_EQ(host.boxes[0].text[2], "#5841 :    0.7 GByte");
    EXPECT_EQ(host.state.transNackNeededMB, 0u);
    EXPECT_EQ(host.state.transNackFreeMB, 0u);

    // The next notice has no sizes left to show.
    handler.OnNotifyEvent(main, NOTIFY_NACK, 5);
    EXPECT_EQ(host.boxes[1].lineCount, 1);
}

TEST_F(NotifyHandlerTest, RebootAsksPasswordThenConfirms)
{
    // The stored password is lower-cased; the typed one counts in any case.
    host.typed = "ABC123";
    // Notices during the prompt find a box in progress.
    host.duringPrompt = [&] {
        EXPECT_TRUE(handler.IsBoxShown());
        handler.OnNotifyEvent(main, NOTIFY_DB_UPDATED, 0);
    };
    handler.OnNotifyEvent(main, NOTIFY_REBOOT, 0);
    EXPECT_EQ(host.calls, (Calls{"prompt", "box", "reboot"}));
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text[0], "#5077");
    EXPECT_EQ(host.boxes[0].width[0], 120);
    EXPECT_EQ(host.boxes[0].buttonMode, NOTIFY_BUTTONS_OK_CANCEL);
}

TEST_F(NotifyHandlerTest, RebootRefusals)
{
    struct Case
    {
        const char* name;
        bool loggedIn;
        bool right;
        bool promptOk;
        std::string typed;
        bool rightAfterPrompt;
        int confirm;
        Calls calls;
    };
    const Case cases[] = {
        {"not logged in", false, true, true, "Abc123", true, kNotifyBoxOk, {}},
        {"no right", true, false, true, "Abc123", false, kNotifyBoxOk, {"post 15/0"}},
        {"prompt cancelled", true, true, false, "Abc123", true, kNotifyBoxOk, {"prompt"}},
        {"other password", true, true, true, "abc124", true, kNotifyBoxOk, {"prompt"}},
        {"right withdrawn", true, true, true, "Abc123", false, kNotifyBoxOk, {"prompt", "post 15/0"}},
        {"confirmation cancelled", true, true, true, "Abc123", true, kNotifyBoxCancel, {"prompt", "box"}},
    };
    for (const Case& c : cases) {
        host.calls.clear();
        host.state.loggedIn = c.loggedIn;
        host.state.rebootRight = c.right;
        host.promptOk = c.promptOk;
        host.typed = c.typed;
        host.boxResult = c.confirm;
        host.duringPrompt = [&] { host.state.rebootRight = c.rightAfterPrompt; };
        handler.OnNotifyEvent(main, NOTIFY_REBOOT, 0);
        EXPECT_EQ(host.calls, c.calls) << c.name;
        EXPECT_FALSE(handler.IsBoxShown()) << c.name;
    }
}

// The lines of a box as shown.
std::vector<QString> Lines(const MessageBoxContent& box)
{
    return std::vector<QString>(box.text.begin(), box.text.begin() + box.lineCount);
}

// The texts of what a question cuts, readable with their names.
void GiveCutTexts(FakeHost& h)
{
    h.strings[8150] = QStringLiteral("cuts %1");
    h.strings[8151] = QStringLiteral("cuts the running one");
    h.strings[8152] = QStringLiteral("drops %1");
    h.strings[8153] = QStringLiteral("drops the waiting one");
    h.strings[8154] = QStringLiteral("cuts none any more");
}

// Every question whose OK restarts the recorder names what the restart
// cuts, a running download or a Backup waiting for the drive, and nothing
// more when nothing runs; a box of three lines keeps them all.
TEST_F(NotifyHandlerTest, QuestionsThatRestartTheRecorderNameWhatTheRestartCuts)
{
    GiveCutTexts(host);
    host.typed = "abc123";
    const struct
    {
        const char* name;
        int code, sub;
        std::vector<QString> lines; // without what it cuts
        const char* action;
    } questions[] = {
        {"Reboot", NOTIFY_REBOOT, 0, {"#5077"}, "reboot"},
        {"factory reset", NOTIFY_FACTORY_RESET, 0, {"#5821", "#5822", "#5823"}, "db init"},
        {"setup reset", NOTIFY_DB_INIT, 0, {"#5996", "#5091"}, "db init"},
        {"restart after firmware", NOTIFY_FW_UPGRADE, 5, {"#5064", "#5077"}, "reboot"},
    };
    const struct
    {
        const char* name;
        DownloadAtStake stake;
        QString cuts; // empty: nothing is added
    } stakes[] = {
        {"running", {DownloadAtStake::Running, "B4"}, "cuts B4"},
        {"running, not yet named", {DownloadAtStake::Running, ""}, "cuts the running one"},
        {"waiting for the drive", {DownloadAtStake::Waiting, "B5"}, "drops B5"},
        {"nothing", {}, QString()},
    };
    for (const auto& q : questions)
        for (const auto& st : stakes) {
            SCOPED_TRACE(std::string(q.name) + ", " + st.name);
            host.calls.clear();
            host.boxes.clear();
            host.restartsTold.clear();
            host.state.atStake = st.stake;
            host.boxResult = kNotifyBoxOk;
            handler.OnNotifyEvent(main, q.code, q.sub);
            // The restart is the operator's act, told at once: before its
            // request goes, and once.
            EXPECT_EQ(host.restartsTold, std::vector<std::size_t>{host.calls.size() - 1});
            ASSERT_EQ(host.boxes.size(), 1u);
            std::vector<QString> lines = q.lines;
            if (!st.cuts.isEmpty()) {
                if (lines.size() == 3) {
                    // The second line takes the third as its paragraph.
                    lines[1] += "\n" + lines[2];
                    lines.pop_back();
                }
                lines.push_back(st.cuts);
            }
            EXPECT_EQ(Lines(host.boxes[0]), lines);
            EXPECT_EQ(host.calls.back(), q.action);
        }
}

// While such a question is open, what it cuts may change: the download ends
// or is stopped, a Backup's drive answers and its download starts. The text
// follows where it stands; an OK given to a text that no longer held (the
// change came between the text and the click) asks again, and only that
// answer acts.
TEST_F(NotifyHandlerTest, ARestartQuestionFollowsWhatItCutsWhileOpen)
{
    GiveCutTexts(host);
    const DownloadAtStake running{DownloadAtStake::Running, "B4"};
    const DownloadAtStake waiting{DownloadAtStake::Waiting, "B4"};
    const struct
    {
        const char* name;
        DownloadAtStake before, after;
        bool looked; // the window looked again before the answer
        int secondAnswer;
        std::vector<QString> shown; // the last line of each text shown, in order
        Calls calls;
    } cases[] = {
        {"the download ends", running, {}, true, 0, {"cuts B4", "cuts none any more"}, {"box", "reboot"}},
        {"the Backup starts", waiting, running, true, 0, {"drops B4", "cuts B4"}, {"box", "reboot"}},
        {"one starts under a question that cut nothing",
         {},
         running,
         true,
         0,
         {"#5077", "cuts B4"},
         {"box", "reboot"}},
        {"it starts before the text could follow: asked again, Cancel",
         {},
         running,
         false,
         kNotifyBoxCancel,
         {"#5077", "cuts B4"},
         {"box", "box"}},
        {"it starts before the text could follow: asked again, OK",
         {},
         running,
         false,
         kNotifyBoxOk,
         {"#5077", "cuts B4"},
         {"box", "box", "reboot"}},
        {"it ends before the text could follow: nothing is cut, no asking again",
         running,
         {},
         false,
         0,
         {"cuts B4"},
         {"box", "reboot"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host.calls.clear();
        host.boxes.clear();
        host.changes.clear();
        host.state.atStake = c.before;
        int boxes = 0;
        std::function<void()> during = [&] {
            ++boxes;
            if (boxes == 1) {
                host.state.atStake = c.after;
                if (c.looked)
                    handler.StakeMayHaveChanged();
                host.boxResult = kNotifyBoxOk;
            } else {
                host.boxResult = c.secondAnswer;
            }
            host.duringBox = during;
        };
        host.duringBox = during;
        handler.OnNotifyEvent(main, NOTIFY_FW_UPGRADE, 5);
        host.duringBox = nullptr;
        std::vector<QString> shown;
        for (std::size_t i = 0; i < host.boxes.size(); ++i) {
            shown.push_back(host.boxes[i].text[static_cast<std::size_t>(host.boxes[i].lineCount - 1)]);
            if (i == 0)
                for (const MessageBoxContent& change : host.changes)
                    shown.push_back(change.text[static_cast<std::size_t>(change.lineCount - 1)]);
        }
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(host.calls, c.calls);
        // Looking again once the question has gone changes nothing.
        host.changes.clear();
        handler.StakeMayHaveChanged();
        EXPECT_TRUE(host.changes.empty());
    }
}

// Quit's question through the same: it names the download Quit stops, and
// says once it has ended that Quit now cuts nothing.
TEST_F(NotifyHandlerTest, QuitsQuestionNamesTheDownloadAndFollowsIt)
{
    host.strings[8155] = QStringLiteral("%1 is downloading.");
    host.state.atStake = {DownloadAtStake::Running, "B4"};
    host.duringBox = [&] {
        host.state.atStake = {};
        handler.StakeMayHaveChanged();
    };
    const int answer =
        handler.AskWhatItCuts([](const DownloadAtStake& stake, bool) { return BuildQuitQuestion(stake); });
    EXPECT_EQ(answer, kNotifyBoxOk);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(Lines(host.boxes[0]), (std::vector<QString>{"B4 is downloading.", "#7050"}));
    ASSERT_EQ(host.changes.size(), 1u);
    EXPECT_EQ(Lines(host.changes[0]), (std::vector<QString>{"#7963", "#7964"}));
}

// The session's end and the download it cut are one box, whichever notice
// comes first and whether the other comes while that box is open or waits
// behind another box; a download ended otherwise keeps its own box. One
// whose writer closes its sets only after the session's box was closed is
// told in a box of its own that still says what ended the session.
TEST_F(NotifyHandlerTest, ASessionsEndAndTheDownloadItCutAreOneBox)
{
    host.strings[7597] = QStringLiteral("Kept as %1, up to %2, sets: %3");
    using End = std::pair<std::string, TransferEnd>;
    const QString lost = "#7044\n#7072"; // connection ended: download cut, and why
    const struct
    {
        const char* name;
        SessionEnd why;
        std::vector<End> keptBefore; // ends kept before the first notice
        std::vector<int> first;      // notices handled with no box open, in order
        std::vector<End> keptWhileOpen;
        std::vector<int> whileOpen;              // notices that come while the first box is open
        std::vector<End> keptAfter;              // ends kept once every box is closed
        std::vector<int> after;                  // notices handled then
        std::vector<std::vector<QString>> boxes; // every box's lines, each as last shown
    } cases[] = {
        {"the end first, the download's while it is open",
         SessionEnd::RecorderClosed,
         {},
         {NOTIFY_DISCONNECTED},
         {{"B4", TransferEnd::ConnectionLost}},
         {NOTIFY_DOWNLOAD_CLOSED},
         {},
         {},
         {{lost, "Kept as B4, up to 01:00:00, sets: 1"}}},
        {"the download's kept before the end's notice",
         SessionEnd::RecorderClosed,
         {{"B4", TransferEnd::ConnectionLost}},
         {NOTIFY_DISCONNECTED, NOTIFY_DOWNLOAD_CLOSED},
         {},
         {},
         {},
         {},
         {{lost, "Kept as B4, up to 01:00:00, sets: 1"}}},
        {"the download's first, the end's while it is open",
         SessionEnd::RecorderClosed,
         {{"B4", TransferEnd::ConnectionLost}},
         {NOTIFY_DOWNLOAD_CLOSED},
         {},
         {NOTIFY_DISCONNECTED},
         {},
         {},
         {{lost, "Kept as B4, up to 01:00:00, sets: 1"}}},
        {"the download's after the end's box was closed",
         SessionEnd::RecorderClosed,
         {},
         {NOTIFY_DISCONNECTED},
         {},
         {},
         {{"B4", TransferEnd::ConnectionLost}},
         {NOTIFY_DOWNLOAD_CLOSED},
         {{"#5079", "#7072"}, {lost, "Kept as B4, up to 01:00:00, sets: 1"}}},
        {"the operator's Disconnect",
         SessionEnd::None,
         {},
         {NOTIFY_DISCONNECTED},
         {{"B4", TransferEnd::Disconnected}},
         {NOTIFY_DOWNLOAD_CLOSED},
         {},
         {},
         {{"#7043", "Kept as B4, up to 01:00:00, sets: 1"}}},
        {"a download stopped before keeps its box",
         SessionEnd::RecorderClosed,
         {},
         {NOTIFY_DISCONNECTED},
         {{"B3", TransferEnd::Stopped}},
         {NOTIFY_DOWNLOAD_CLOSED},
         {},
         {},
         {{"#5079", "#7072"}, {"#7042", "Kept as B3, up to 01:00:00, sets: 1"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHost h;
        h.strings = host.strings;
        // The session is there until its end's notice is handled.
        h.state.connected = true;
        h.state.sessionEnd = c.why;
        h.downloadEnds.assign(c.keptBefore.begin(), c.keptBefore.end());
        CNotifyHandler n(h);
        h.duringBox = [&] {
            h.downloadEnds.insert(h.downloadEnds.end(), c.keptWhileOpen.begin(), c.keptWhileOpen.end());
            for (int code : c.whileOpen)
                n.OnNotifyEvent(main, code, 0);
        };
        for (int code : c.first)
            n.OnNotifyEvent(main, code, 0);
        h.downloadEnds.insert(h.downloadEnds.end(), c.keptAfter.begin(), c.keptAfter.end());
        for (int code : c.after)
            n.OnNotifyEvent(main, code, 0);
        std::vector<std::vector<QString>> shown;
        for (const MessageBoxContent& box : h.boxes)
            shown.push_back(Lines(box));
        if (!h.changes.empty())
            shown.front() = Lines(h.changes.back());
        EXPECT_EQ(shown, c.boxes);
        EXPECT_TRUE(h.downloadEnds.empty());
    }
}

} // namespace

// The cut ends a local Play meets while a box is open are each told in a box
// of its own once it returns, oldest first; a notice whose end was told
// already shows nothing.
TEST_F(NotifyHandlerTest, EachCutEndOfAPlayIsToldOnceInItsOwnBox)
{
    host.strings[7684] = QStringLiteral("%1 up to %2.");
    host.duringBox = [this] {
        host.playCuts = {"b_h", "c_d"};
        handler.OnNotifyEvent(main, NOTIFY_PLAY_CUT, 0);
        handler.OnNotifyEvent(main, NOTIFY_PLAY_CUT, 0);
    };
    handler.OnNotifyEvent(main, NOTIFY_DB_UPDATED, 0);
    ASSERT_EQ(host.boxes.size(), 3u);
    for (std::size_t i = 1; i < 3; ++i) {
        ASSERT_EQ(host.boxes[i].lineCount, 1);
        EXPECT_EQ(host.boxes[i].text[0], i == 1 ? "b_h up to 00:00:00." : "c_d up to 00:00:00.");
    }
    EXPECT_TRUE(host.playCuts.empty());
    handler.OnNotifyEvent(main, NOTIFY_PLAY_CUT, 0);
    EXPECT_EQ(host.boxes.size(), 3u) << "nothing left to tell";
}
