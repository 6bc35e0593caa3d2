// A session that ends under an open box or prompt, on the shown main window
// against the recorder simulator: the client lives on, the end is told once
// the box has gone, and the next session works as the first did.
#include "MainWindowSim.h"
#include "SetupWindowSim.h"
#include "SimCatalogue.h"
#include "SimFirmware.h"
#include "SimSearch.h"
#include "SimSetup.h"
#include "SimTransfer.h"
#include "app/MainLayout.h"
#include "app/PasswordDlg.h"
#include "app/SkinMessageDlg.h"
#include "app/MainLayout.h"
#include "net/FirmwareUpgradeDlg.h"
#include "search/BackupFlow.h"
#include "search/RemoteSearchDlg.h"
#include "search/SearchPages.h"
#include "ui/NameEntryDlg.h"
#include "net/Wire.h"
#include "ui/PromptDlg.h"

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>

namespace {

using namespace mainsim;

const QString kNoFirmware = QStringLiteral("No newer firmware was found.");
const QString kDisconnected = QStringLiteral("Disconnected from the recorder.");
using Lines = std::vector<QString>;

// The notice boxes on the screen now.
std::vector<CSkinMessageDlg*> ShownBoxes()
{
    std::vector<CSkinMessageDlg*> shown;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<CSkinMessageDlg*>(w); box && box->isVisible())
            shown.push_back(box);
    }
    return shown;
}

class SessionEndSim : public ::testing::Test
{
protected:
    void SetUp() override
    {
        sim.OnHello([](k5sim::RecorderSim& s) { s.Send(k5sim::id::RIGHT_CHANGE, RightsFor("admin")); });
        ASSERT_TRUE(sim.Start());
        dialog->script = TypeServer("127.0.0.1", sim.Port(), "admin", "pw", "Yard");
        dlg = std::make_unique<OperatorWindow>(BundledDeps(dialog));
        dlg->Commands().SetPause(std::chrono::milliseconds(0), [](std::chrono::milliseconds) {});
        ASSERT_TRUE(dlg->Create());
        dlg->show();
        ASSERT_NO_FATAL_FAILURE(WaitLoggedIn());
        // Every box shown: its first line once, and what the test does with it.
        QObject::connect(&watch, &QTimer::timeout, [this] {
            CSkinMessageDlg* box = dlg->m_pMessageDlg;
            if (!box || !box->isVisible() || box == lastBox)
                return;
            const Lines lines = LinesOf(*box);
            if (onBox && onBox(*box)) {
                lastBox = box;
                seen.push_back(lines[0]);
                boxes.push_back(lines);
            }
        });
        watch.start(10);
    }
    void TearDown() override
    {
        watch.stop();
        dlg.reset();
    }
    void WaitLoggedIn()
    {
        ASSERT_TRUE(
            RunUntil([&] { return dlg->IsConnected() && dlg->m_pNetClient->HasRight(RIGHT_REBOOT); }));
    }

    Scratch scratch;
    k5sim::RecorderSim sim;
    std::shared_ptr<FakeConnectDialog> dialog = std::make_shared<FakeConnectDialog>();
    std::unique_ptr<OperatorWindow> dlg;
    QTimer watch;
    // Acts on a newly shown box; true once it is done with it.
    std::function<bool(CSkinMessageDlg&)> onBox;
    QPointer<CSkinMessageDlg> lastBox; // a box deleted meanwhile is never taken for the next

    std::vector<QString> seen;
    std::vector<Lines> boxes; // every line of each box done with
};

// The recorder goes while FirmUp's notice is open over the firmware dialog
// that the disconnect deletes.
TEST_F(SessionEndSim, RecorderGoesUnderTheFirmwareNotice)
{
    bool dropped = false;
    onBox = [&](CSkinMessageDlg& box) {
        if (box.m_szLine[0] == kNoFirmware) {
            if (!dropped) {
                sim.CloseClient();
                dropped = true;
            }
            // Answerable for as long as it is there once the session has ended.
            if (dlg->IsConnected())
                return false;
            Click(box.m_btnCancel);
            return true;
        }
        Click(box.m_btnOk);
        return true;
    };
    Click(dlg->m_btnFirmUp);
    ASSERT_TRUE(
        RunUntil([&] { return !dlg->IsConnected() && !seen.empty() && seen.back() == kDisconnected; }));
    ASSERT_TRUE(RunUntil([&] { return !dlg->m_pMessageDlg; }));
    // The notice either was answered or went with its window; the end is told once.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), kDisconnected), 1);
    EXPECT_LE(seen.size(), 2u);
    EXPECT_FALSE(dlg->Commands().HasFirmwareDialog());

    // The next session: FirmUp works again, its notice answered, the dialog gone.
    seen.clear();
    Click(dlg->m_btnConnect);
    ASSERT_NO_FATAL_FAILURE(WaitLoggedIn());
    onBox = [&](CSkinMessageDlg& box) {
        Click(box.m_btnCancel);
        return true;
    };
    Click(dlg->m_btnFirmUp);
    ASSERT_TRUE(RunUntil([&] { return seen.size() == 1 && !dlg->m_pMessageDlg; }));
    EXPECT_EQ(seen[0], kNoFirmware);
    EXPECT_TRUE(dlg->IsConnected());
    EXPECT_FALSE(dlg->Commands().HasFirmwareDialog());
    EXPECT_FALSE(dlg->m_pNetClient->m_hFirmwareDlg.load());
}

// The recorder goes while the reboot's password prompt is open: the prompt
// closes, and the end is told.
TEST_F(SessionEndSim, RecorderGoesUnderTheRebootPrompt)
{
    onBox = [&](CSkinMessageDlg& box) {
        Click(box.m_btnOk);
        return true;
    };
    bool dropped = false;
    QTimer prompt;
    QObject::connect(&prompt, &QTimer::timeout, [&] {
        if (dlg->m_pPasswordDlg && dlg->m_pPasswordDlg->isVisible() && !dropped) {
            sim.CloseClient();
            dropped = true;
        }
    });
    prompt.start(10);
    Click(dlg->m_btnReboot);
    ASSERT_TRUE(RunUntil([&] { return !seen.empty() && !dlg->m_pMessageDlg && !dlg->m_pPasswordDlg; }));
    prompt.stop();
    EXPECT_TRUE(dropped);
    EXPECT_FALSE(dlg->IsConnected());
    EXPECT_EQ(seen, std::vector<QString>{kDisconnected});
    EXPECT_EQ(sim.Count(k5sim::id::REBOOT_REQ), 0u);
}

// The end of a session says who ended it: the operator's Disconnect only
// the first line; a recorder that stopped answering (keep-alive silence), or
// that closed or reset the connection, a second line saying so.
TEST_F(SessionEndSim, ReasonLineTellsWhatEndedTheSession)
{
    onBox = [&](CSkinMessageDlg& box) {
        Click(box.m_btnOk);
        return true;
    };
    // Short keep-alive rounds for the sessions that follow.
    NetTimings quick;
    quick.keepAlive = 100ms;
    quick.silenceLimit = 1s;
    dlg->SetNetTimings(quick);
    Click(dlg->m_btnConnect);
    ASSERT_TRUE(RunUntil([&] { return boxes.size() == 1 && !dlg->m_pMessageDlg; }));
    EXPECT_EQ(boxes.back(), Lines{kDisconnected});

    const QString stopped = QStringLiteral("The recorder stopped answering.");
    const QString closed = QStringLiteral("The recorder closed the connection.");
    const struct
    {
        const char* name;
        std::function<void()> end;
        QString reason;
    } ends[] = {
        {"hung", [&] { sim.Hang(); }, stopped},
        {"closed", [&] { sim.CloseClient(); }, closed},
        {"reset", [&] { sim.ResetClient(); }, closed},
    };
    for (const auto& e : ends) {
        SCOPED_TRACE(e.name);
        const std::size_t before = boxes.size();
        Click(dlg->m_btnConnect);
        ASSERT_NO_FATAL_FAILURE(WaitLoggedIn());
        // The recorder has echoed keep-alives: its silence counts from here.
        const std::size_t alive = sim.Count(k5sim::id::ALIVE_REQ);
        ASSERT_TRUE(sim.WaitForCount(k5sim::id::ALIVE_REQ, alive + 2));
        e.end();
        ASSERT_TRUE(RunUntil([&] { return boxes.size() == before + 1 && !dlg->m_pMessageDlg; }));
        EXPECT_FALSE(dlg->IsConnected());
        EXPECT_EQ(boxes.back(), (Lines{kDisconnected, e.reason}));
    }
}

// Questions whose answer acts on the session go with it: the box closes as
// the session ends (nothing is sent), and the end is told after it with no
// question left on the screen.
TEST_F(SessionEndSim, QuestionsOnTheSessionGoWithIt)
{
    const struct
    {
        const char* name;
        int code;
        int sub;
        QString question; // a line of the question's box
    } questions[] = {
        {"factory reset", NOTIFY_FACTORY_RESET, 0, QStringLiteral("Reset to factory settings?")},
        {"reset the setup", NOTIFY_DB_INIT, 0, QStringLiteral("All settings will be lost.")},
        {"restart after firmware", NOTIFY_FW_UPGRADE, 5, QStringLiteral("Restart the recorder now?")},
        {"reboot button", NOTIFY_REBOOT, 0, QStringLiteral("Restart the recorder now?")},
    };
    for (const auto& q : questions) {
        SCOPED_TRACE(q.name);
        if (!dlg->IsConnected()) {
            Click(dlg->m_btnConnect);
            ASSERT_NO_FATAL_FAILURE(WaitLoggedIn());
        }
        boxes.clear();
        bool asked = false;
        std::chrono::steady_clock::time_point askedAt;
        bool othersShown = false;
        onBox = [&](CSkinMessageDlg& box) {
            const Lines lines = LinesOf(box);
            if (std::find(lines.begin(), lines.end(), q.question) != lines.end()) {
                // The recorder goes while the question waits for its answer.
                if (!asked) {
                    sim.CloseClient();
                    askedAt = std::chrono::steady_clock::now();
                }
                asked = true;
                // A question left answerable is answered No at last, so that
                // the test ends (and fails) instead of waiting for ever.
                if (std::chrono::steady_clock::now() - askedAt < 20s * kDeadlineStretch)
                    return false;
                Click(box.m_btnCancel);
                return true;
            }
            othersShown = othersShown || ShownBoxes().size() != 1;
            Click(box.m_btnOk);
            return true;
        };
        // The reboot's password prompt is answered with the login password.
        QTimer prompt;
        AnswerPasswordPrompts(prompt, *dlg, QStringLiteral("pw"));
        PostMessage(dlg->Handle(), WM_NOTIFY_EVENT, dlg->Handle().Id(), MakeNotifyParam(q.code, q.sub));
        ASSERT_TRUE(RunUntil([&] { return !boxes.empty() && !dlg->m_pMessageDlg; }));
        prompt.stop();
        EXPECT_TRUE(asked);
        EXPECT_FALSE(othersShown) << "the end was told over the question";
        EXPECT_EQ(boxes, (std::vector<Lines>{
                             {kDisconnected, QStringLiteral("The recorder closed the connection.")}}));
        EXPECT_EQ(sim.Count(k5sim::id::REBOOT_REQ), 0u);
        EXPECT_EQ(sim.Count(k5sim::id::DB_INIT_REQ), 0u);
        EXPECT_TRUE(ShownBoxes().empty());
    }
}

// A firmware upload cut by the session's end is named in a notice of its
// own after the end's: the component, how much of its image went, and that
// the recorder may still run its old firmware.
TEST_F(SessionEndSim, CutFirmwareUploadIsNamed)
{
    k5sim::SimFirmware firmware(sim);
    k5sim::FirmwareAnswer silent; // the recorder says nothing after the image
    silent.end = k5sim::FirmwareAnswer::Silence;
    firmware.SetDefault(silent);
    // A 40 MB image of component "app", newer than the recorder's.
    constexpr std::size_t kSize = 40u << 20;
    std::vector<std::uint8_t> image(kSize, 0x5A);
    std::fill_n(image.begin(), 64, 0); // the header: version at 8, name at 32
    WriteBE32(image.data() + 8, 1300000000u);
    std::memcpy(image.data() + 32, "app", 3);
    const std::filesystem::path upgrade = std::filesystem::path(scratch.Location()) / "Upgrade";
    std::filesystem::create_directories(upgrade);
    std::ofstream(upgrade / "app.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));

    bool dropped = false;
    onBox = [&](CSkinMessageDlg& box) {
        Click(box.m_btnOk);
        return true;
    };
    QTimer drive;
    QObject::connect(&drive, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* fw = qobject_cast<CFirmwareUpgradeDlg*>(w);
            if (!fw || !fw->isVisible() || dropped)
                continue;
            if (fw->Session().StartShown() && fw->Session().StartEnabled()) {
                PostMessage(fw->Handle(), WM_COMMAND,
                            MakeCommandWParam(CFirmwareUpgradeDlg::kIdStart, BN_CLICKED), 1);
            } else if (fw->Session().UploadRunning() && sim.Count(k5sim::id::FW_DATA) > 3) {
                sim.CloseClient();
                dropped = true;
            }
        }
    });
    drive.start(10);
    Click(dlg->m_btnFirmUp);
    ASSERT_TRUE(RunUntil([&] { return boxes.size() == 3 && !dlg->m_pMessageDlg; }));
    drive.stop();
    EXPECT_TRUE(dropped);
    ASSERT_EQ(boxes[0], Lines{QStringLiteral("New firmware found. Upgrade?")});
    EXPECT_EQ(boxes[1], (Lines{kDisconnected, QStringLiteral("The recorder closed the connection.")}));
    ASSERT_EQ(boxes[2].size(), 3u);
    EXPECT_EQ(boxes[2][0], QStringLiteral("Firmware upload cut: app"));
    const std::string sent = boxes[2][1].toStdString();
    std::smatch m;
    ASSERT_TRUE(std::regex_match(sent, m, std::regex("(\\d+) % of 40960 KB were sent\\."))) << sent;
    EXPECT_LT(std::stoi(m[1]), 100);
    EXPECT_EQ(boxes[2][2], QStringLiteral("The old firmware may still run."));
    EXPECT_FALSE(dlg->Commands().HasFirmwareDialog());
}

// The backup's name prompt (and the search window under it) goes with the
// session: the recorder goes while a name is being typed, the prompt and the
// window close, the end is told with neither left on the screen, and no
// download starts.
TEST_F(SessionEndSim, BackupNamePromptGoesWithTheSession)
{
    k5sim::SimSearch search(sim, k5sim::SimCatalogue::Standard(2008, 3));
    k5sim::SimTransfer transfer(sim);
    transfer.SetCatalogue(&search.Catalogue());
    SetBackupNamePrompt(nullptr); // the skinned prompt
    bool sized = false;
    bool typed = false;
    std::chrono::steady_clock::time_point typedAt;
    bool leftOnScreen = false;
    QPointer<CRemoteSearchDlg> frame;
    const auto prompt = [] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* p = qobject_cast<CNameEntryDlg*>(w); p && p->isVisible())
                return p;
        }
        return static_cast<CNameEntryDlg*>(nullptr);
    };
    onBox = [&](CSkinMessageDlg& box) {
        leftOnScreen = leftOnScreen || prompt() || (frame && frame->isVisible());
        Click(box.m_btnOk);
        return true;
    };
    QTimer drive;
    QObject::connect(&drive, &QTimer::timeout, [&] {
        if (!frame) {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* f = qobject_cast<CRemoteSearchDlg*>(w); f && f->isVisible())
                    frame = f;
            }
            return;
        }
        if (typed) {
            // A prompt left up is closed at last, so that the test ends (and
            // fails) instead of waiting for ever.
            if (CNameEntryDlg* p = prompt(); p && std::chrono::steady_clock::now() - typedAt > 20s * kDeadlineStretch)
                PostMessage(p->Handle(), WM_CLOSE, 0, 0);
            return;
        }
        if (frame->RequestPending())
            return;
        if (CNameEntryDlg* p = prompt()) {
            // The operator types a name; the recorder goes before OK.
            p->m_editName.SetWindowText(QStringLiteral("yard"));
            sim.CloseClient();
            typed = true;
            typedAt = std::chrono::steady_clock::now();
            return;
        }
        if (frame->OpenTab() != SearchTab::Backup) {
            frame->ShowBackupTab();
            return;
        }
        auto* page = static_cast<CSearchDateTimePage*>(frame->Page(SearchSlot::BackupDateTime));
        if (!page)
            return;
        if (!sized) {
            page->Model().Row(0) = Usertime{2008, 2, 1, 0, 0, 0};
            page->Model().Row(1) = Usertime{2008, 2, 1, 0, 10, 0};
            PostMessage(page->Handle(), WM_COMMAND, 480, 0); // Calculate
            sized = true;
        } else if (page->m_btnPlay.m_bEnabled) {
            PostMessage(page->Handle(), WM_COMMAND, 482, 0); // Backup
        }
    });
    drive.start(10);
    QTimer::singleShot(0, dlg.get(), [&] { dlg->OnButton(IDC_REMOTE_SEARCH); });
    ASSERT_TRUE(RunUntil([&] { return !boxes.empty() && !dlg->m_pMessageDlg && !frame; }));
    drive.stop();
    EXPECT_TRUE(typed);
    EXPECT_FALSE(leftOnScreen) << "the end was told over the prompt or the search window";
    EXPECT_EQ(boxes, (std::vector<Lines>{{kDisconnected, QStringLiteral("The recorder closed the connection.")}}));
    EXPECT_EQ(prompt(), nullptr);
    EXPECT_EQ(sim.Count(k5sim::id::TRANS_DATA_REQ), 0u);
    std::error_code ec;
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(scratch.Location()) / "Download", ec));
}

} // namespace
