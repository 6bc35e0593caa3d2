// What the remote search window's tests against the recorder simulator share:
// a main window fake, the test host that also delivers the connection's
// posts, and a fixture that starts the simulator, logs in and opens the
// window.
#pragma once

#include "../BuiltBundle.h"
#include "../WidgetInput.h"
#include "../ZoneScope.h"
#include "SimSession.h"
#include "TestHost.h"
#include "app/NotifyTable.h"
#include "app/TransferBar.h"

#include "RecorderSim.h"
#include "SimCatalogue.h"
#include "SimLive.h"
#include "SimSearch.h"
#include "SimTransfer.h"
#include "net/NetClient.h"
#include "net/NetMessages.h"
#include "platform/ResourceLibrary.h"
#include "search/RemoteSearchDlg.h"
#include "search/SearchHost.h"
#include "ui/GridStatic.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

// The main window as the search window sees it, on 20 March 2008 at noon
// (unless a test moves `now`), noting what the window asks of it.
class FakeSearchMain : public ISearchMainWindow
{
public:
    QWidget* MainWidget() override { return nullptr; }
    WndHandle MainHandle() const override { return WndHandle(); }
    std::shared_ptr<CNetClient> NetClient() const override { return client; }
    int DateFormat() const override { return 0; }
    std::uint8_t Opacity(int) const override { return opacity; }
    std::string LoadResString(int id) const override
    {
        return ResourceLibrary::Current().LoadResString(id).toLatin1().toStdString();
    }
    std::int64_t DiskSpace() const override { return diskSpace; }
    // A drive asked aside, as the main window's is, when a test sets one.
    std::function<std::int64_t()> DiskSpaceProbe() const override { return diskProbe; }
    std::string DownloadFolder() const override { return downloadFolder; }
    bool LocalPlayerRunning() const override { return localPlayer; }
    int ViewMode() const override { return viewMode; }
    void Notify(int code, int sub, WndHandle) override { notes.push_back(code << 16 | sub); }
    // Boxes of work that outlived its search window, kept apart from `notes`.
    std::function<void(int, int)> LastingNotify() const override
    {
        return [this](int code, int sub) { lastingNotes.push_back(code << 16 | sub); };
    }
    // The main window's transfer bar for a Backup waiting for the drive:
    // the real bar, shown as the main window shows it; a dropped Backup is
    // kept as the main window's notice would tell it.
    BackupWaitShow BackupWait() const override
    {
        BackupWaitShow show;
        show.wait = [this](const std::string& name, std::function<void()> stop) {
            if (waitBar)
                waitBar->DestroyWindow();
            waitBar = std::make_unique<CTransferBarDlg>(nullptr, nullptr);
            waitBar->Wait(QString::fromStdString(name), std::move(stop));
        };
        // Only hidden here: it may be the bar's own Stop that ends the wait.
        show.over = [this] {
            if (waitBar)
                waitBar->DestroyWindow();
        };
        show.dropped = [this](const DownloadSummary& end) { droppedBackups.push_back(end); };
        return show;
    }
    // The line the transfer bar shows ("" when no bar is up).
    QString BarLine() const
    {
        return waitBar && !waitBar->IsDestroyed() ? waitBar->m_progress.ShownText() : QString();
    }
    // The lines of the notice that tells the dropped Backup `i`.
    std::vector<QString> DroppedNotice(std::size_t i) const
    {
        std::vector<QString> lines;
        if (i >= droppedBackups.size())
            return lines;
        NotifyState state;
        state.downloadName = droppedBackups[i].setName;
        state.downloadEnd = droppedBackups[i].end;
        state.downloadSets = droppedBackups[i].sets;
        state.downloadFrames = droppedBackups[i].framesWritten;
        state.downloadBackupDropped = droppedBackups[i].dropped;
        const NotifyBox box = BuildNotifyBox(NOTIFY_DOWNLOAD_CLOSED, 0, state);
        const auto load = [](int id) { return ResourceLibrary::Current().LoadResString(id); };
        for (int k = 0; k < box.lineCount; ++k)
            lines.push_back(FormatNotifyLine(box.lines[static_cast<std::size_t>(k)], load));
        return lines;
    }
    void InvalidatePlaybackStrip() override { ++stripRedraws; }
    // The operator types `archiveTyped` and confirms, or (archiveConfirmed
    // false) cancels the prompt.
    bool PromptArchivePassword(std::string& typed, const std::function<void(WndHandle)>&) override
    {
        ++archivePrompts;
        if (!archiveConfirmed) {
            typed.clear();
            return false;
        }
        typed = archiveTyped;
        return true;
    }
    std::time_t Now() const override { return now; }
    // 2008-03-20 at noon on the PC, whatever its zone: the day the pages open on.
    std::time_t now = MachineNoon(2008, 3, 20);
    // With grabStills, every channel is on screen and hands a small grey
    // picture, as its decoder would.
    int GrabStillForMotionGrid(CMotionGridStatic* grid, int channel) override
    {
        if (!grabStills)
            return ISearchMainWindow::GrabStillForMotionGrid(grid, channel);
        grabs.push_back(channel);
        std::vector<BYTE> pixels(64 * 48 * 3, 0x80);
        grid->SetImage(nullptr, pixels.data(), 0, 64, 48);
        grid->m_bShowStill = 1;
        return 1;
    }

    std::shared_ptr<CNetClient> client;
    bool localPlayer = false; // a local playback is open
    std::uint8_t opacity = 255;
    int viewMode = 1;
    std::int64_t diskSpace = 100000;
    std::function<std::int64_t()> diskProbe;
    std::string downloadFolder;
    bool archiveConfirmed = true;
    std::string archiveTyped;
    bool grabStills = false;
    std::vector<int> notes;
    mutable std::vector<int> lastingNotes;
    mutable std::unique_ptr<CTransferBarDlg> waitBar;
    mutable std::vector<DownloadSummary> droppedBackups;
    int stripRedraws = 0;
    int archivePrompts = 0;
    std::vector<int> grabs;
};

// The test host, with the connection's posts also delivered for real, as
// the main window's host does.
class DeliveringHost : public TestHost
{
public:
    void PostMessageTo(WndHandle target, UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        TestHost::PostMessageTo(target, msg, wParam, lParam);
        PostMessage(target, msg, wParam, lParam);
    }
};

// An emptied scratch folder of this test process in the build tree.
inline std::string ScratchFolder(const std::string& name)
{
    const std::string dir =
        std::string(K5_BINARY_DIR) + "/scratch-search-" + std::to_string(::getpid()) + "-" + name;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    std::filesystem::create_directories(dir, ec);
    return dir;
}

// The search window over a session with the recorder simulator, which
// serves the standard catalogue of March 2008.
class SearchSessionTest : public ::testing::Test
{
protected:
    void SetUp() override { UseBuiltBundle(); }
    // The simulator of product version major.minor with its catalogue, not
    // started yet: a test adds the services it needs first.
    void MakeSim(std::uint8_t major = 1, std::uint8_t minor = 0)
    {
        CNetClient::ResetHiddenCopyForTesting();
        k5sim::RecorderSim::Config config;
        config.hello.productMajor = major;
        config.hello.productMinor = minor;
        sim = std::make_unique<k5sim::RecorderSim>(config);
        search = std::make_unique<k5sim::SimSearch>(*sim, k5sim::SimCatalogue::Standard(2008, 3));
    }
    // The catalogue's recordings played back.
    void AddPlayback()
    {
        live = std::make_unique<k5sim::SimLive>(*sim);
        search->AttachPlayback(*live);
    }
    // Backups of the catalogue's recordings.
    void AddTransfer()
    {
        transfer = std::make_unique<k5sim::SimTransfer>(*sim);
        transfer->SetCatalogue(&search->Catalogue());
    }
    void StartAndLogIn()
    {
        ASSERT_TRUE(sim->Start());
        ASSERT_TRUE(LogIn(main.client, host, sim->Port(), timings));
    }
    // The simulator with playback (and backups when serveBackups), logged
    // in with every right.
    void Start(std::uint8_t major = 1, std::uint8_t minor = 0)
    {
        MakeSim(major, minor);
        AddPlayback();
        if (serveBackups)
            AddTransfer();
        ASSERT_NO_FATAL_FAILURE(StartAndLogIn());
        SetRights(1, 1);
    }
    // The rights table naming the user with these rights. Waited for until
    // the connection holds both, or with rightsByRoundTrip until a round
    // trip behind the table is answered: every effect of the table handled.
    void SetRights(std::uint8_t searchRight, std::uint8_t backupRight)
    {
        const k5sim::UserRow row{"admin", "password", 1, {{1, 1, searchRight, backupRight, 1, 1, 1, 1}}};
        if (!rightsByRoundTrip) {
            sim->Send(k5sim::id::RIGHT_CHANGE, k5sim::BuildRightChange({row}));
            ASSERT_TRUE(PumpUntil([&] {
                return main.client->HasRight(RIGHT_SEARCH) == (searchRight != 0) &&
                       main.client->HasRight(RIGHT_BACKUP) == (backupRight != 0);
            }));
            return;
        }
        const std::size_t before = host.EventsOf(HostEvent::Post).size();
        sim->Send(k5sim::id::RIGHT_CHANGE, k5sim::BuildRightChange({row}));
        sim->Send(k5sim::id::MSG_257, k5sim::Bytes(12, 0)); // posts WM_BRING_TO_FRONT once handled
        ASSERT_TRUE(host.WaitFor([&](const std::vector<HostEvent>& all) {
            return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [](const HostEvent& e) {
                       return e.kind == HostEvent::Post;
                   })) > before;
        }));
        ASSERT_TRUE(PumpUntil([&] { return main.client->HasRight(2) == (searchRight != 0); }));
    }
    std::unique_ptr<CRemoteSearchDlg> Open()
    {
        auto dlg = std::make_unique<CRemoteSearchDlg>(main);
        main.client->SetSearchFrame(dlg->Link());
        dlg->Create();
        return dlg;
    }
    void Close(std::unique_ptr<CRemoteSearchDlg>& dlg)
    {
        main.client->SetSearchFrame(nullptr);
        dlg->DestroyWindow();
        dlg.reset();
        QApplication::processEvents();
    }
    // The session ends as the main window ends it: a Backup still waiting
    // for the drive is dropped and told, then the connection goes.
    void EndSession()
    {
        if (!main.client)
            return;
        CBackupFlow::DropCarried(main.client.get(), TransferEnd::Disconnected);
        main.client->DestroyWindow();
    }
    // Everything the recorder sent so far has been handled by the client,
    // and what that posted to the window has been delivered.
    void Settle()
    {
        const std::size_t before = host.EventsOf(HostEvent::Post).size();
        sim->Send(k5sim::id::MSG_257, k5sim::Bytes(12, 0)); // posts WM_BRING_TO_FRONT once handled
        ASSERT_TRUE(host.WaitFor([&](const std::vector<HostEvent>& all) {
            return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [](const HostEvent& e) {
                       return e.kind == HostEvent::Post;
                   })) > before;
        }));
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    }
    // Everything the session has written so far has reached the recorder: a
    // keep-alive of the test's own, written after it, has. (What the session
    // sends as it takes an answer is written before it takes the next
    // message, so after a Settle.) A count read without it may miss what is
    // still on its way.
    void Reached()
    {
        k5sim::Bytes mark(4);
        k5sim::PutBE32(mark, 0, ++marks);
        ASSERT_TRUE(main.client->Send(k5sim::id::ALIVE_REQ, mark.data(), mark.size()));
        ASSERT_TRUE(sim->WaitFor([&mark](const std::vector<k5sim::Message>& all) {
            return std::any_of(all.begin(), all.end(), [&mark](const k5sim::Message& m) {
                return m.id == k5sim::id::ALIVE_REQ && m.payload == mark;
            });
        }));
    }
    // The session and the simulator end.
    void EndSim()
    {
        EndSession();
        main.client.reset();
        transfer.reset();
        live.reset();
        search.reset();
        if (sim)
            sim->Stop();
    }
    void TearDown() override { EndSim(); }

    DeliveringHost host;
    FakeSearchMain main;
    std::unique_ptr<k5sim::RecorderSim> sim;
    std::unique_ptr<k5sim::SimSearch> search;
    std::unique_ptr<k5sim::SimLive> live;
    std::unique_ptr<k5sim::SimTransfer> transfer;
    bool serveBackups = false;
    bool rightsByRoundTrip = false;
    std::uint32_t marks = 0; // Reached()'s last
    // The session's intervals (a test may shorten its silence limit, which
    // bounds every wait for one answer).
    NetTimings timings = QuietTimings();
};
