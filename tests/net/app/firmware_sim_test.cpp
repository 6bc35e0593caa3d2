// The firmware upgrade end to end: the real main window, its FirmUp button,
// the notice, the dialog run modally against the recorder simulator, the
// images as the recorder receives them, and the reboot offer on Close.
#include "../FirmwareImages.h"
#include "MainWindowSim.h"
#include "SimFirmware.h"

#include "app/MainLayout.h"
#include "app/NotifyTable.h"
#include "app/SkinMessageDlg.h"
#include "net/FirmwareUpgradeDlg.h"
#include "net/OwedAnswers.h"
#include "net/Wire.h"
#include "platform/ResourceLibrary.h"
#include "search/RemoteLog.h"
#include "ui/UiMessages.h"

#include <QApplication>
#include <QDir>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>

namespace {

using namespace mainsim;
using k5sim::Bytes;
namespace sid = k5sim::id;
namespace fs = std::filesystem;

// A component image with its 64-byte header at the start (or at the end
// behind the 0xEA000014 word).
Bytes Image(const char* name, std::uint32_t version, std::size_t size, bool atEnd = false)
{
    Bytes b(size);
    for (std::size_t i = 0; i < size; ++i)
        b[i] = static_cast<std::uint8_t>(i * 13 + size);
    PutComponentHeader(b, name, version, atEnd);
    return b;
}

CFirmwareUpgradeDlg* FindFirmwareDialog()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* d = dynamic_cast<CFirmwareUpgradeDlg*>(w); d && d->isVisible())
            return d;
    }
    return nullptr;
}

// What the System Info page calls each component the dialog has a row for.
std::vector<QString> SystemInfoNames(const SystemInfoInput& in)
{
    const auto rows = SystemRows(
        in, [](int id) { return " " + ResourceLibrary::Current().LoadResString(id).toStdString(); });
    std::vector<QString> names;
    for (std::size_t r = 5; r < rows.size(); ++r)
        names.push_back(QString::fromStdString(rows[r][0]).trimmed());
    return names;
}

std::vector<QString> RowNames(CFirmwareUpgradeDlg& fw)
{
    std::vector<QString> names;
    for (int r = 0; r < kFirmwareRows; ++r)
        names.push_back(fw.m_lblName[r].GetWindowText());
    return names;
}

void Click(Wnd& dialog, int id)
{
    PostMessage(dialog.Handle(), WM_COMMAND, MakeCommandWParam(id, BN_CLICKED), 1);
}

class FirmwareSim : public ::testing::Test
{
protected:
    void Start(const NetTimings& timings = NetTimings())
    {
        sim.OnHello([](k5sim::RecorderSim& s) { s.Send(sid::RIGHT_CHANGE, RightsFor("admin")); });
        ASSERT_TRUE(sim.Start());
        dialog->script = TypeServer("127.0.0.1", sim.Port(), "admin", "pw", "Yard");
        dlg = std::make_unique<MainWindow>(dialog);
        dlg->SetNetTimings(timings);
        ASSERT_TRUE(dlg->Create());
        ASSERT_NO_FATAL_FAILURE(WaitLoggedIn());
        upgrade = fs::path(scratch.Location()) / "Upgrade";
        fs::create_directories(upgrade);
    }
    void WaitLoggedIn()
    {
        ASSERT_TRUE(
            RunUntil([&] { return dlg->IsConnected() && dlg->m_pNetClient->HasRight(RIGHT_REBOOT); }));
    }
    void TearDown() override
    {
        if (dlg)
            dlg->Close();
        dlg.reset();
    }
    void Write(const std::string& name, const Bytes& bytes)
    {
        std::ofstream(upgrade / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    // FirmUp, then the notice's OK; `script` runs every 10 ms inside the
    // dialog's modal run until it returns true. Returns when the run ended.
    void RunFirmUp(const std::function<bool(CFirmwareUpgradeDlg&)>& script)
    {
        dlg->OnButton(IDC_FIRMUP);
        ASSERT_TRUE(RunUntil([&] { return dlg->Notified(MakeNotifyParam(NOTIFY_FW_IMAGES, 0)); }));
        bool done = false;
        QTimer watch;
        const auto stuck = std::chrono::steady_clock::now() + kStuckWindowLimit;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (CFirmwareUpgradeDlg* fw = FindFirmwareDialog();
                fw && !done && std::chrono::steady_clock::now() > stuck) {
                ADD_FAILURE() << "the firmware window never got where the test waited: start shown "
                              << fw->Session().StartShown() << " enabled " << fw->Session().StartEnabled()
                              << ", upload running " << fw->Session().UploadRunning() << ", close enabled "
                              << fw->Session().CloseEnabled() << ", status " << fw->Session().StatusText(1)
                              << ", images sent " << sim.Count(sid::FW_DATA);
                done = true;
                Click(*fw, CFirmwareUpgradeDlg::kIdClose);
                return;
            }
            if (dlg->m_pMessageDlg && !FindFirmwareDialog()) {
                PostMessage(dlg->m_pMessageDlg->Handle(), WM_COMMAND,
                            MakeCommandWParam(kNotifyBoxOk, BN_CLICKED), 1);
                return;
            }
            if (CFirmwareUpgradeDlg* fw = FindFirmwareDialog(); fw && !done)
                done = script(*fw);
        });
        watch.start(10);
        dlg->NotifyHandler().OnNotifyEvent(dlg->Handle(), NOTIFY_FW_IMAGES, 0);
        watch.stop();
    }

    Scratch scratch;
    k5sim::RecorderSim sim;
    k5sim::SimFirmware firmware{sim};
    std::shared_ptr<FakeConnectDialog> dialog = std::make_shared<FakeConnectDialog>();
    std::unique_ptr<MainWindow> dlg;
    fs::path upgrade;
};

// Components as the recorder lists them: type 3 "app", 6 "fpga" (rows 1, 4).
TEST_F(FirmwareSim, TwoComponentsWrittenThenCloseOffersTheReboot)
{
    Start();
    const Bytes app = Image("app", 1300000000u, 20000);
    const Bytes fpga = Image("fpga", 1300000000u, 8001, true);
    Write("app.bin", app);
    Write("app-old.bin", Image("app", 1250000000u, 5000));
    Write("fpga.bin", fpga);
    int step = 0;
    RunFirmUp([&](CFirmwareUpgradeDlg& fw) {
        if (step == 0) {
            EXPECT_TRUE(fw.Session().Ticked(1));
            EXPECT_TRUE(fw.Session().Ticked(4));
            // The ticked rows say what the recorder calls the components the
            // images replace, and every row reads as on the System Info page.
            EXPECT_EQ(fw.m_lblName[1].GetWindowText(), "app");
            EXPECT_EQ(fw.m_lblName[4].GetWindowText(), "fpga");
            EXPECT_EQ(RowNames(fw), SystemInfoNames(SystemInfoFromHello(dlg->m_pNetClient->Hello())));
            EXPECT_FALSE(fw.Session().CheckEnabled(0));
            Click(fw, CFirmwareUpgradeDlg::kIdStart);
            step = 1;
            return false;
        }
        if (fw.Session().DoneCount() < 2)
            return false;
        EXPECT_EQ(fw.Session().StatusText(1), IDS_FW_STATUS_DONE);
        EXPECT_EQ(fw.Session().StatusText(4), IDS_FW_STATUS_DONE);
        EXPECT_EQ(fw.m_prgRow[1].m_nPos, 100);
        Click(fw, CFirmwareUpgradeDlg::kIdClose);
        return true;
    });
    EXPECT_EQ(firmware.RequestedTypes(), (std::vector<int>{3, 6}));
    const auto images = firmware.Images();
    ASSERT_EQ(images.size(), 2u);
    EXPECT_TRUE(images.at(3) == app);
    EXPECT_TRUE(images.at(6) == fpga);
    // The requests: version big-endian at 4, type at 16, name at 21.
    const auto reqs = sim.ReceivedOf(sid::FW_UPDATE_REQ);
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].length, 56);
    EXPECT_EQ(k5sim::GetBE32(reqs[0].payload, 4), 1300000000u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&reqs[0].payload[21])), "app");
    // 20,000 bytes: three chunks, the last flagged.
    const auto chunks = sim.ReceivedOf(sid::FW_DATA);
    ASSERT_EQ(chunks.size(), 5u);
    EXPECT_EQ(chunks[0].length, 8000);
    EXPECT_EQ(chunks[2].length, 4000);
    EXPECT_EQ(chunks[2].flags, 0x4000);
    EXPECT_EQ(chunks[1].flags, 0);
    EXPECT_EQ(chunks[4].length, 1);
    EXPECT_EQ(chunks[4].flags, 0x4000);

    // Close posted the reboot offer; its OK reboots the recorder.
    ASSERT_TRUE(RunUntil([&] { return dlg->Notified(MakeNotifyParam(NOTIFY_FW_UPGRADE, 5)); }));
    QTimer boxWatch;
    QObject::connect(&boxWatch, &QTimer::timeout, [&] {
        if (!dlg->m_pMessageDlg)
            return;
        boxWatch.stop();
        PostMessage(dlg->m_pMessageDlg->Handle(), WM_COMMAND, MakeCommandWParam(kNotifyBoxOk, BN_CLICKED), 1);
    });
    boxWatch.start(10);
    dlg->NotifyHandler().OnNotifyEvent(dlg->Handle(), NOTIFY_FW_UPGRADE, 5);
    ASSERT_TRUE(sim.WaitForCount(sid::REBOOT_REQ, 1));
    EXPECT_FALSE(dlg->m_pNetClient->m_hFirmwareDlg.load());
}

// A refusal is told on its row once, with its number where no text names the
// reason, and the next row goes on.
TEST_F(FirmwareSim, RefusalGoesOnWithTheNextAndNothingIsOffered)
{
    Start();
    // The rows' texts as the built bundle has them (the main window runs
    // without).
    static ResourceLibrary bundle;
    ASSERT_TRUE(bundle.Load(K5_BINARY_DIR "/bin/MiraRes.rcc"));
    struct Texts
    {
        ResourceLibrary* previous = &ResourceLibrary::Current();
        Texts() { ResourceLibrary::SetCurrent(&bundle); }
        ~Texts() { ResourceLibrary::SetCurrent(previous); }
    } texts;
    const struct
    {
        std::int32_t reason;
        QString shown;
    } reasons[] = {
        {17, bundle.LoadResString(IDS_FW_STATUS_NACK_17)},
        {99, bundle.LoadResString(IDS_FW_STATUS_NACK_OTHER).arg(99)},
    };
    ASSERT_EQ(reasons[1].shown, QStringLiteral("Refused (99)"));
    for (const auto& r : reasons) {
        SCOPED_TRACE(r.reason);
        k5sim::FirmwareAnswer refuse;
        refuse.refuseReason = r.reason;
        firmware.SetAnswer(3, refuse);
        fs::remove_all(upgrade);
        fs::create_directories(upgrade);
        Write("app.bin", Image("app", 1300000000u + static_cast<std::uint32_t>(r.reason), 3000));
        Write("fpga.bin", Image("fpga", 1300000000u + static_cast<std::uint32_t>(r.reason), 3000));
        const std::size_t offered = dlg->notifications.size();
        RunFirmUp([&](CFirmwareUpgradeDlg& fw) {
            if (fw.Session().StartShown() && fw.Session().StartEnabled()) {
                Click(fw, CFirmwareUpgradeDlg::kIdStart);
                return false;
            }
            if (fw.Session().DoneCount() < 1 || !fw.Session().CloseEnabled())
                return false;
            EXPECT_EQ(fw.m_lblStatus[1].GetWindowText(), r.shown);
            EXPECT_EQ(fw.Session().StatusText(4), IDS_FW_STATUS_DONE);
            Click(fw, CFirmwareUpgradeDlg::kIdClose);
            return true;
        });
        EXPECT_EQ(firmware.Images().count(3), 0u);
        EXPECT_EQ(firmware.Images().count(6), 1u);
        ASSERT_TRUE(RunUntil([&] {
            return std::count(dlg->notifications.begin() + static_cast<std::ptrdiff_t>(offered),
                              dlg->notifications.end(), MakeNotifyParam(NOTIFY_FW_UPGRADE, 5)) == 1;
        }));
    }
}

// A recorder that sends every answer of a component two times over: the
// second copy, which nothing awaits, changes no row, asks nothing again and
// starts nothing; each row ends as its first answers say.
TEST_F(FirmwareSim, EveryStepAnsweredTwiceIsTakenOnce)
{
    Start();
    const struct
    {
        const char* what;
        k5sim::FirmwareAnswer::End end;
        int shown; // row 1 at the end
    } cases[] = {
        {"written", k5sim::FirmwareAnswer::Done, IDS_FW_STATUS_DONE},
        {"its receipt failed", k5sim::FirmwareAnswer::RxFail, IDS_FW_STATUS_FAILED},
        {"its writing failed", k5sim::FirmwareAnswer::UpdateFail, IDS_FW_STATUS_FAILED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        k5sim::FirmwareAnswer twice;
        twice.twice = true;
        firmware.SetAnswer(6, twice);
        twice.end = c.end;
        twice.reason = 5;
        firmware.SetAnswer(3, twice);
        fs::remove_all(upgrade);
        fs::create_directories(upgrade);
        const std::uint32_t version = 1300000000u + static_cast<std::uint32_t>(sim.Count(sid::FW_UPDATE_REQ));
        Write("app.bin", Image("app", version, 3000));
        Write("fpga.bin", Image("fpga", version, 3000));
        const std::size_t asked = sim.Count(sid::FW_UPDATE_REQ);
        bool started = false;
        RunFirmUp([&](CFirmwareUpgradeDlg& fw) {
            const CFirmwareSession& s = fw.Session();
            // Read at every step: each row says nothing or how it ended,
            // never what a second copy could make of it.
            EXPECT_TRUE(s.StatusText(1) == 0 || s.StatusText(1) == c.shown) << s.StatusText(1);
            EXPECT_TRUE(s.StatusText(4) == 0 || s.StatusText(4) == IDS_FW_STATUS_DONE) << s.StatusText(4);
            if (!started) {
                if (!s.StartShown() || !s.StartEnabled())
                    return false;
                Click(fw, CFirmwareUpgradeDlg::kIdStart);
                started = true;
                return false;
            }
            if (s.StatusText(4) == 0 || !s.CloseEnabled())
                return false;
            EXPECT_EQ(s.StatusText(1), c.shown);
            EXPECT_EQ(s.StatusText(4), IDS_FW_STATUS_DONE);
            Click(fw, CFirmwareUpgradeDlg::kIdClose);
            return true;
        });
        EXPECT_EQ(sim.Count(sid::FW_UPDATE_REQ), asked + 2) << "no step asked again";
        EXPECT_FALSE(dlg->m_pNetClient->OwedAnswers().Owed(COwedAnswers::FwReply));
        ASSERT_EQ(firmware.Images().count(6), 1u);
    }
}

TEST_F(FirmwareSim, StopAndDisconnectMidUploadDoNotHang)
{
    Start();
    // The recorder says nothing after the image: Stop is the way out.
    k5sim::FirmwareAnswer silent;
    silent.end = k5sim::FirmwareAnswer::Silence;
    firmware.SetDefault(silent);
    Write("app.bin", Image("app", 1300000000u, 40u << 20));
    bool stopped = false;
    RunFirmUp([&](CFirmwareUpgradeDlg& fw) {
        if (fw.Session().StartEnabled() && fw.Session().StartShown() && !stopped) {
            Click(fw, CFirmwareUpgradeDlg::kIdStart);
            return false;
        }
        if (!stopped && fw.Session().UploadRunning() && sim.Count(sid::FW_DATA) > 3) {
            Click(fw, CFirmwareUpgradeDlg::kIdStop);
            stopped = true;
            return false;
        }
        if (!stopped || fw.Session().UploadRunning())
            return false;
        EXPECT_EQ(fw.Session().StatusText(1), IDS_FW_STATUS_STOPPED);
        EXPECT_TRUE(fw.Session().CloseEnabled());
        Click(fw, CFirmwareUpgradeDlg::kIdClose);
        return true;
    });
    EXPECT_LT(sim.Count(sid::FW_DATA), (40u << 20) / 8000);
    EXPECT_FALSE(dlg->Notified(MakeNotifyParam(NOTIFY_FW_UPGRADE, 5)));

    // A disconnect in the middle of an upload closes the dialog.
    Write("fpga.bin", Image("fpga", 1300000000u, 40u << 20));
    const std::size_t before = sim.Count(sid::FW_DATA);
    bool disconnected = false;
    dlg->notifications.clear();
    RunFirmUp([&](CFirmwareUpgradeDlg& fw) {
        if (fw.Session().StartEnabled() && fw.Session().StartShown() && !disconnected) {
            Click(fw, CFirmwareUpgradeDlg::kIdStart);
            return false;
        }
        if (!disconnected && fw.Session().UploadRunning() && sim.Count(sid::FW_DATA) > before + 3) {
            dlg->OnButton(IDC_CONNECT);
            disconnected = true;
            return true;
        }
        return false;
    });
    EXPECT_TRUE(disconnected);
    EXPECT_FALSE(dlg->IsConnected());
}

// Stop in the middle of an image: the row says so and waits, with Close, for
// what the recorder says of the part it holds; that answer is the stopped
// row's, and the rows after it go on.
TEST_F(FirmwareSim, AnAnswerAfterStopIsTheStoppedRowsAndTheRowsGoOn)
{
    Start();
    k5sim::FirmwareAnswer silent;
    silent.end = k5sim::FirmwareAnswer::Silence;
    firmware.SetAnswer(3, silent);
    Write("app.bin", Image("app", 1300000000u, 40u << 20));
    Write("fpga.bin", Image("fpga", 1300000000u, 3000));
    int step = 0;
    RunFirmUp([&](CFirmwareUpgradeDlg& fw) {
        const CFirmwareSession& s = fw.Session();
        switch (step) {
        case 0:
            if (!s.StartEnabled() || !s.StartShown())
                return false;
            Click(fw, CFirmwareUpgradeDlg::kIdStart);
            step = 1;
            return false;
        case 1:
            if (!s.UploadRunning() || sim.Count(sid::FW_DATA) <= 3)
                return false;
            Click(fw, CFirmwareUpgradeDlg::kIdStop);
            step = 2;
            return false;
        case 2:
            if (s.UploadRunning() || s.StatusText(1) != IDS_FW_STATUS_STOPPED)
                return false;
            EXPECT_TRUE(s.CloseEnabled());
            // The recorder says it failed to take the part it holds.
            sim.SendReason(sid::FW_DATA_RX_FAIL, 3);
            step = 3;
            return false;
        default:
            if (s.StatusText(4) == 0 || !s.CloseEnabled())
                return false;
            EXPECT_EQ(s.StatusText(1), IDS_FW_STATUS_FAILED);
            EXPECT_EQ(s.StatusText(4), IDS_FW_STATUS_DONE);
            Click(fw, CFirmwareUpgradeDlg::kIdClose);
            return true;
        }
    });
    EXPECT_EQ(step, 3);
    EXPECT_EQ(firmware.RequestedTypes(), (std::vector<int>{3, 6}));
}

// A recorder that takes a component (FW_DATA_RX_DONE) and never says how
// its write ended, and later stops answering: once the window no longer
// waits for that write, the hang is told within the session's own silence
// limit, not after the write's far longer bound. The window gives the row up
// and stays open, or is closed after that; or the operator disconnects
// during the write and connects again.
TEST_F(FirmwareSim, AHangAfterAWriteNoLongerAwaitedIsToldWithinTheSessionsLimit)
{
    NetTimings t;
    t.keepAlive = 100ms;
    t.silenceLimit = 1s;
    t.answerLimit = 1s;
    t.firmwareWrite = 5s;
    Start(t);
    k5sim::FirmwareAnswer taken;
    taken.end = k5sim::FirmwareAnswer::Taken;
    firmware.SetDefault(taken);
    Write("app.bin", Image("app", 1300000000u, 3000));

    enum Path
    {
        GivenUpLeftOpen,
        GivenUpThenClosed,
        DisconnectedMidWriteThenConnected,
    };
    const struct
    {
        const char* name;
        Path path;
    } rows[] = {
        {"given up, the window left open", GivenUpLeftOpen},
        {"given up, then Close", GivenUpThenClosed},
        {"Disconnect during the write, then Connect", DisconnectedMidWriteThenConnected},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (dlg->m_pNetClient->Ended()) {
            // The last row's session ended under the hang: the plug ends it
            // here too, and connects again.
            dlg->OnButton(IDC_CONNECT);
            ASSERT_FALSE(dlg->IsConnected());
            dlg->OnButton(IDC_CONNECT);
            ASSERT_NO_FATAL_FAILURE(WaitLoggedIn());
        }
        std::chrono::steady_clock::time_point hungAt{};
        // From the hang, and from the recorder's last byte, to the end seen.
        std::chrono::steady_clock::duration took{};
        std::chrono::steady_clock::duration quiet{};
        const auto ended = [&] {
            const auto now = std::chrono::steady_clock::now();
            took = now - hungAt;
            quiet = now - sim.LastSendBegan();
        };
        // The hang once the recorder has echoed a few keep-alives since the
        // session's last change: silence counts from its last echo.
        auto hang = [&] {
            const std::size_t alive = sim.Count(sid::ALIVE_REQ);
            EXPECT_TRUE(sim.WaitForCount(sid::ALIVE_REQ, alive + 3));
            hungAt = std::chrono::steady_clock::now();
            sim.Hang();
        };
        bool started = false;
        RunFirmUp([&](CFirmwareUpgradeDlg& fw) {
            if (!started) {
                if (!fw.Session().StartEnabled())
                    return false;
                Click(fw, CFirmwareUpgradeDlg::kIdStart);
                started = true;
                return false;
            }
            if (row.path == DisconnectedMidWriteThenConnected) {
                if (fw.Session().StatusMode() != 3)
                    return false;
                dlg->OnButton(IDC_CONNECT);
                return true;
            }
            if (fw.Session().StatusText(1) != IDS_FW_STATUS_NO_ANSWER)
                return false;
            if (row.path == GivenUpThenClosed) {
                Click(fw, CFirmwareUpgradeDlg::kIdClose);
                return true;
            }
            if (hungAt == std::chrono::steady_clock::time_point{})
                hang();
            if (!dlg->m_pNetClient->Ended())
                return false;
            ended();
            Click(fw, CFirmwareUpgradeDlg::kIdClose);
            return true;
        });
        if (row.path == DisconnectedMidWriteThenConnected) {
            ASSERT_FALSE(dlg->IsConnected());
            dlg->OnButton(IDC_CONNECT);
            ASSERT_NO_FATAL_FAILURE(WaitLoggedIn());
        }
        if (row.path != GivenUpLeftOpen) {
            ASSERT_FALSE(dlg->Commands().HasFirmwareDialog());
            hang();
            ASSERT_TRUE(RunUntil([&] { return dlg->m_pNetClient->Ended(); }));
            ended();
        }
        EXPECT_EQ(dlg->m_pNetClient->EndCause(), SessionEnd::NotAnswering);
        // The silence is heard from the recorder's last byte, an echo that
        // may have come a keep-alive round or more before the hang, as the
        // machine lets the keep-alive run; the write's bound is five times
        // the session's limit.
        EXPECT_GE(quiet, t.silenceLimit);
        EXPECT_LT(took, t.silenceLimit + 1500ms * kDeadlineStretch);
    }
    EXPECT_EQ(firmware.RequestedTypes(), (std::vector<int>{3, 3, 3}));
}

// Each step of a component the recorder answers (the request, the image's
// receipt, the end of its writing) against a recorder that never sends the
// answer of the first row's step and answers the next row's at once. The
// first row is told unanswered and Start stays on for the ticked row after
// it. The steps are one conversation answered in order, whose answers name
// their step but no row: the next row's request, whose answer could not be
// told from the first's request's, waits until that request has ended (its
// lifetime, two bounds), the status line saying so with the seconds it waits
// at most, and then goes by itself; after a receipt or a writing given up it
// goes at once, and its answer ends the step owed. Its answers are its own,
// and the row is written. Nothing of it is told unanswered.
TEST_F(FirmwareSim, AStepNeverAnsweredHoldsTheNextRowBackForItsLifetimeSaidWithItsSeconds)
{
    NetTimings t;
    t.answerLimit = 1s;
    t.firmwareWrite = 1500ms;
    Start(t);
    const struct
    {
        const char* step;
        std::function<void()> loseRowOnes;
        bool waitsTurn = false; // the next row's request waits its turn
    } rows[] = {
        {"the request's answer",
         [&] { sim.PlanReplies(sid::FW_UPDATE_REQ, {k5sim::RecorderSim::Reply::Drop}); }, true},
        {"the image's receipt",
         [&] {
             k5sim::FirmwareAnswer silent;
             silent.end = k5sim::FirmwareAnswer::Silence;
             firmware.SetAnswer(3, silent);
         }},
        {"the end of its writing",
         [&] {
             k5sim::FirmwareAnswer taken;
             taken.end = k5sim::FirmwareAnswer::Taken;
             firmware.SetAnswer(3, taken);
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.step);
        COwedAnswers& owed = dlg->m_pNetClient->OwedAnswers();
        for (COwedAnswers::Kind kind : {COwedAnswers::FwReply, COwedAnswers::FwReceipt})
            owed.SetBound(kind, t.answerLimit);
        owed.SetBound(COwedAnswers::FwWriteEnd, t.firmwareWrite);
        firmware.SetAnswer(3, k5sim::FirmwareAnswer());
        row.loseRowOnes();
        fs::remove_all(upgrade);
        fs::create_directories(upgrade);
        Write("app.bin",
              Image("app", 1300000000u + static_cast<std::uint32_t>(sim.Count(sid::FW_UPDATE_REQ)), 3000));
        Write("fpga.bin", Image("fpga", 1300000000u, 3000));
        const std::size_t written = sim.Count(sid::FW_DATA);
        const std::size_t asked = sim.Count(sid::FW_UPDATE_REQ);
        int step = 0;
        bool toldTurn = false;
        RunFirmUp([&](CFirmwareUpgradeDlg& fw) {
            const CFirmwareSession& s = fw.Session();
            EXPECT_NE(s.StatusText(4), IDS_FW_STATUS_NO_ANSWER);
            switch (step) {
            case 0: // both rows ticked: Start
                if (!s.StartEnabled())
                    return false;
                Click(fw, CFirmwareUpgradeDlg::kIdStart);
                step = 1;
                return false;
            case 1: // the first row given up: Start on for the second
                if (s.StatusText(1) != IDS_FW_STATUS_NO_ANSWER)
                    return false;
                EXPECT_TRUE(s.StartShown());
                EXPECT_TRUE(s.StartEnabled()) << "a ticked row is left";
                EXPECT_TRUE(fw.m_btnStart.m_bEnabled);
                Click(fw, CFirmwareUpgradeDlg::kIdStart);
                step = 2;
                return false;
            default: {
                // Waits its turn, said with its seconds, until the step
                // owed has ended; then its own answers, and written.
                if (const std::optional<int> turn = fw.TurnSeconds()) {
                    toldTurn = true;
                    EXPECT_EQ(sim.Count(sid::FW_UPDATE_REQ), asked + 1) << "nothing asked meanwhile";
                    EXPECT_GE(*turn, 0);
                    EXPECT_LE(*turn, 3) << "at most the lifetime of the step owed";
                }
                if (s.StatusText(4) == 0 || !s.CloseEnabled())
                    return false;
                EXPECT_EQ(s.StatusText(4), IDS_FW_STATUS_DONE);
                EXPECT_EQ(s.StatusText(1), IDS_FW_STATUS_NO_ANSWER);
                Click(fw, CFirmwareUpgradeDlg::kIdClose);
                return true;
            }
            }
        });
        EXPECT_EQ(step, 2);
        EXPECT_EQ(toldTurn, row.waitsTurn) << "the next row waited, and said so";
        EXPECT_EQ(sim.Count(sid::FW_UPDATE_REQ), asked + 2) << "one request a press";
        EXPECT_GT(sim.Count(sid::FW_DATA), written);
        EXPECT_EQ(firmware.RequestedTypes().back(), 6);
        EXPECT_FALSE(dlg->m_pNetClient->OwedAnswers().Awaited(COwedAnswers::FwReply));
    }
}

// A row given up in one firmware window, whose late refusal comes after the
// window was closed and another opened: the session knows it late and of
// that window, and the row asked again in the new window goes on with its
// own answer.
TEST_F(FirmwareSim, ALateAnswerOfAnEarlierWindowIsKnownLateInTheNext)
{
    NetTimings t;
    t.answerLimit = 1s;
    Start(t);
    using Reply = k5sim::RecorderSim::Reply;
    sim.PlanReplies(sid::FW_UPDATE_REQ, {Reply::Drop, Reply::Hold});
    const Bytes app = Image("app", 1300000000u, 3000);
    Write("app.bin", app);
    bool started = false;
    RunFirmUp([&](CFirmwareUpgradeDlg& fw) {
        if (fw.Session().StatusText(1) == IDS_FW_STATUS_NO_ANSWER) {
            Click(fw, CFirmwareUpgradeDlg::kIdClose);
            return true;
        }
        if (fw.Session().StartEnabled() && !started) {
            Click(fw, CFirmwareUpgradeDlg::kIdStart);
            started = true;
        }
        return false;
    });
    ASSERT_FALSE(dlg->Commands().HasFirmwareDialog());
    bool refused = false, answered = false;
    started = false;
    RunFirmUp([&](CFirmwareUpgradeDlg& fw) {
        const CFirmwareSession& s = fw.Session();
        if (!refused) {
            // The first window's row refused at last, as the next opens.
            sim.SendReason(sid::FW_UPDATE_NACK, 17);
            refused = true;
            return false;
        }
        if (!started) {
            // Taken (as the first window's, late) before this window asks.
            if (s.StartEnabled() && !dlg->m_pNetClient->OwedAnswers().Owed(COwedAnswers::FwReply)) {
                Click(fw, CFirmwareUpgradeDlg::kIdStart);
                started = true;
            }
            return false;
        }
        if (sim.Count(sid::FW_UPDATE_REQ) < 2)
            return false;
        if (!answered) {
            sim.AnswerLeftOut(sid::FW_UPDATE_REQ);
            answered = true;
            return false;
        }
        EXPECT_NE(s.StatusText(1), IDS_FW_STATUS_NACK_17) << "another window's refusal";
        if (s.StatusText(1) == 0 || !s.CloseEnabled())
            return false;
        EXPECT_EQ(s.StatusText(1), IDS_FW_STATUS_DONE);
        Click(fw, CFirmwareUpgradeDlg::kIdClose);
        return true;
    });
    ASSERT_EQ(firmware.Images().count(3), 1u);
    EXPECT_TRUE(firmware.Images().at(3) == app);
}

// The dialog drawn from the built bundle, probed where the layout puts
// things.
TEST(FirmwareDialogRender, LayoutFromTheBundle)
{
    static ResourceLibrary bundle;
    ASSERT_TRUE(bundle.Load(K5_BINARY_DIR "/bin/MiraRes.rcc"));
    ResourceLibrary* previous = &ResourceLibrary::Current();
    ResourceLibrary::SetCurrent(&bundle);
    {
        CFirmwareUpgradeDlg fw(nullptr, std::weak_ptr<CNetClient>(), 255, "/nonexistent");
        ASSERT_TRUE(fw.Create());
        fw.m_lblStatus[1].SetText(QStringLiteral("Written"));
        const QImage shot = fw.grab().toImage();
        const QString dir = QStringLiteral(K5_BINARY_DIR "/renders");
        QDir().mkpath(dir);
        shot.save(dir + QStringLiteral("/firmware_dialog.png"));
        ASSERT_EQ(shot.size(), QSize(398, 222));
        // The panel, the sunken status line and the button faces differ.
        const QColor panel = shot.pixelColor(200, 10);
        const QColor status = shot.pixelColor(200, 166);
        const QColor close = shot.pixelColor(349, 190);
        EXPECT_NE(panel, status);
        EXPECT_NE(panel, close);
        EXPECT_LT(status.lightness(), panel.lightness());
        // Row 0's label plate and progress trough sit at y = 19.
        EXPECT_NE(shot.pixelColor(60, 25), panel);
        EXPECT_NE(shot.pixelColor(150, 24), panel);
        // Without a recorder's names each row has the client's own name for
        // its component, the one the System Info page gives it too.
        SystemInfoInput unnamed;
        unnamed.connected = true;
        const std::vector<QString> names = RowNames(fw);
        EXPECT_EQ(names, SystemInfoNames(unnamed));
        EXPECT_EQ(std::set<QString>(names.begin(), names.end()).size(), names.size())
            << "one name per component";
        EXPECT_EQ(names[0], "Boot");
        // Start is shown (no image: disabled), Stop hidden.
        EXPECT_TRUE(fw.m_btnStart.isVisible());
        EXPECT_FALSE(fw.m_btnStop.isVisible());
        // The upload's Stop says what it stops here, not the main window's
        // playback Stop.
        EXPECT_EQ(fw.m_btnStop.m_strText, QStringLiteral("Stop"));
        EXPECT_EQ(fw.m_btnClose.m_strText, QStringLiteral("Close"));
        fw.DestroyWindow();
    }
    ResourceLibrary::SetCurrent(previous);
}

} // namespace
