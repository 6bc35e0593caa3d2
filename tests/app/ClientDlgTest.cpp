#include "TestSupport.h"

#include "../SkinLooks.h"
#include "../ZoneScope.h"
#include "SkinBundle.h"
#include "app/BookmarkDlg.h"
#include "app/ClientApp.h"
#include "app/ClientDlg.h"
#include "app/ClientDlgUntoldEnds.h"
#include "app/ClientNetHost.h"
#include "app/ClientSearchWindow.h"
#include "app/ConnectLog.h"
#include "app/ImageViewDlg.h"
#include "app/LocalSetupPages.h"
#include "app/MainLayout.h"
#include "app/NotifyTable.h"
#include "app/ResIds.h"
#include "app/SkinMessageDlg.h"
#include "app/UntoldStore.h"
#include "local/LocalLogPages.h"
#include "local/LocalPlayer.h"
#include "local/LocalSearchDlg.h"
#include "local/ResIds.h"
#include "net/TimeUtil.h"
#include "platform/AsideWork.h"
#include "platform/FolderJob.h"
#include "platform/ModalRun.h"
#include "platform/RegKey.h"
#include "platform/Skin.h"
#include "video/PictureBuffer.h"
#include "video/SaveImageThread.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <limits>
#include <mutex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

// Holds the still workers' pictures, as a folder that stops answering does,
// until the test lets them go.
struct SaveGate
{
    std::mutex lock;
    std::condition_variable open;
    bool released = false;
    int held = 0;

    // `onlyFirst`: the pictures after the first pass at once.
    void Hold(bool onlyFirst)
    {
        std::unique_lock<std::mutex> hold(lock);
        if (held++ > 0 && onlyFirst)
            return;
        open.wait_for(hold, std::chrono::seconds(60), [&] { return released; });
    }
    void Release()
    {
        std::lock_guard<std::mutex> hold(lock);
        released = true;
        open.notify_all();
    }
    int Held()
    {
        std::lock_guard<std::mutex> hold(lock);
        return held;
    }
};

using Events = std::vector<std::string>;

class FakeMixer : public MasterMixer
{
public:
    FakeMixer(Events& events, int volume, bool mute) : m_events(events), m_volume(volume), m_mute(mute) {}
    bool IsReal() const override { return false; }
    int GetVolume() override { return m_volume; }
    bool SetVolume(int volume) override
    {
        m_events.push_back("mixer:volume " + std::to_string(volume));
        m_volume = volume;
        return true;
    }
    bool GetMute() override { return m_mute; }
    bool SetMute(bool mute) override
    {
        m_events.push_back(std::string("mixer:mute ") + (mute ? "1" : "0"));
        m_mute = mute;
        return true;
    }

private:
    Events& m_events;
    int m_volume;
    bool m_mute;
};

class RecordingLog : public CConnectLog
{
public:
    explicit RecordingLog(Events& events)
        : CConnectLog([] { return std::time_t(1215000000); }), m_events(events)
    {
    }
    bool Write(std::uint32_t size, int type, int subtype, const char* user, const char* address) override
    {
        const bool written = CConnectLog::Write(size, type, subtype, user, address);
        m_events.push_back("log:" + std::to_string(type) + "/" + std::to_string(subtype) +
                           (written ? "" : " dropped"));
        return written;
    }

private:
    Events& m_events;
};

std::string BundleFile()
{
    return std::string(K5_BINARY_DIR) + "/bin/MiraRes.rcc";
}

// Every outside service replaced by a fake that records its calls.
ClientDeps FakeDeps(Events& events, const ScratchDir& dir, bool readOnly, bool withBundle = false)
{
    ClientDeps d;
    d.inhibitScreenSaver = [&events] {
        events.push_back("screensaver:inhibit");
        return std::shared_ptr<void>(new int(0), [&events](void* p) {
            events.push_back("screensaver:release");
            delete static_cast<int*>(p);
        });
    };
    d.hasSoundDevice = [&events] {
        events.push_back("sound");
        return false;
    };
    d.loadDecoder = [&events]() -> std::unique_ptr<DecoderLibrary> {
        events.push_back("decoder:missing");
        return nullptr;
    };
    d.loadResources = [&events, withBundle]() -> std::unique_ptr<ResourceLibrary> {
        events.push_back("resources");
        if (!withBundle)
            return nullptr;
        auto lib = std::make_unique<ResourceLibrary>();
        if (!lib->Load(BundleFile()))
            return nullptr;
        return lib;
    };
    d.createMixer = [&events] {
        events.push_back("mixer:create");
        return std::unique_ptr<MasterMixer>(new FakeMixer(events, 12345, true));
    };
    d.enumMonitors = [&events] {
        events.push_back("monitors");
        std::array<MonitorInfo, 4> m{};
        m[0].monitor = m[0].workArea = QRect(0, 0, 1920, 1080);
        m[0].valid = m[0].primary = true;
        return m;
    };
    d.isReadOnlyMedia = [readOnly] { return readOnly; };
    d.createConnectLog = [&events] { return std::unique_ptr<CConnectLog>(new RecordingLog(events)); };
    d.now = [] { return std::time_t(1215000000); };
    d.findSettingsFile = [] { return std::string(); };
    d.userLanguageId = [] { return WORD(1033); };
    d.startConnection = [&events](const ConnectRequest& r) {
        events.push_back("connect:" + r.address + "|" + std::to_string(r.port) + "|" + r.user + "|" +
                         r.password);
        return true;
    };
    // The connect dialog's window is not shown: its run is recorded and cancelled.
    d.runConnectDialog = [&events](QWidget*, IConnectDlgHost&, IConnectTarget&, BYTE) {
        events.push_back("connect-dialog");
        return false;
    };
    (void)dir;
    return d;
}

// The main window with a hook on its messages, so that a test acts once
// start-up has fully run.
class TestClientDlg : public CClientDlg
{
public:
    using CClientDlg::CClientDlg;
    std::function<void(TestClientDlg&, UINT, LPARAM)> onMessage;
    std::vector<std::pair<UINT, LPARAM>> messages;
    // Notification boxes are answered OK at once instead of waiting for a user.
    std::vector<MessageBoxContent> boxes;
    // Shows them instead, as the operator sees them (see AnswerBox).
    bool showBoxes = false;
    // Runs as each box is about to show.
    std::function<void()> beforeBox;
    int RunNotifyBox(WndHandle sender, const MessageBoxContent& content) override
    {
        boxes.push_back(content);
        if (beforeBox)
            beforeBox();
        if (showBoxes)
            return CClientDlg::RunNotifyBox(sender, content);
        return kNotifyBoxOk;
    }

    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        messages.emplace_back(msg, lParam);
        const LRESULT r = CClientDlg::WindowProc(msg, wParam, lParam);
        if (onMessage)
            onMessage(*this, msg, lParam);
        return r;
    }
};

// A box the main window showed: its shown lines and the window it was shown over.
struct ShownBox
{
    std::vector<QString> lines;
    QWidget* over = nullptr;
    // Every line inside the box, and every row of it inside its line.
    bool fits = true;
};

// Once the main window's next box is shown (its own event loop runs),
// records what it shows and presses `button` (1 OK, 2 Cancel) on it.
void AnswerBox(CClientDlg& dlg, int button, std::vector<ShownBox>* seen, int tries = 200000)
{
    QTimer::singleShot(0, &dlg, [&dlg, button, seen, tries] {
        CSkinMessageDlg* box = dlg.m_pMessageDlg;
        if (!box || !box->isVisible()) {
            if (tries > 0)
                AnswerBox(dlg, button, seen, tries - 1);
            else
                ADD_FAILURE() << "no box was shown";
            return;
        }
        ShownBox shown;
        for (const CSkinLabel& line : box->m_lblLine) {
            if (!line.isVisible())
                continue;
            shown.lines.push_back(line.GetWindowText());
            shown.fits = shown.fits && QRect(QPoint(0, 0), box->size()).contains(line.geometry());
            const QFontMetrics metrics(line.m_font);
            for (const QString& row : line.GetWindowText().split(QLatin1Char('\n')))
                shown.fits = shown.fits && metrics.horizontalAdvance(row.trimmed()) <= line.width();
        }
        shown.over = box->m_pParent;
        seen->push_back(shown);
        CSkinTextButton& pressed = button == kNotifyBoxOk ? box->m_btnOk : box->m_btnCancel;
        EXPECT_TRUE(pressed.isVisible());
        QTest::mouseClick(&pressed, Qt::LeftButton, Qt::NoModifier, QPoint(40, 10));
    });
}

// In the local setup window the main window runs: `folder` as the data
// folder, then OK, the box that may follow to be answered with `button`.
// The window, or null when none runs.
CLocalSetupDlg* PressOkWithFolder(CClientDlg& dlg, const std::string& folder, int button,
                                  std::vector<ShownBox>* seen)
{
    CLocalSetupDlg* window = dlg.m_pLocalSetupDlg;
    if (!window)
        return nullptr;
    std::strcpy(window->m_pRecord->Location, folder.c_str());
    AnswerBox(dlg, button, seen);
    QTest::mouseClick(&window->m_btnOk, Qt::LeftButton, Qt::NoModifier, QPoint(40, 10));
    return window;
}

// A shown line is `full`, or `full` shortened in its middle to fit the box.
bool ShowsFitted(const QString& shown, const QString& full)
{
    if (!shown.contains(QStringLiteral("...")))
        return shown == full;
    const QString head = shown.section(QStringLiteral("..."), 0, 0);
    const QString tail = shown.section(QStringLiteral("..."), 1);
    return head.size() + tail.size() < full.size() && full.startsWith(head) && full.endsWith(tail);
}

// Runs the event loop until `done` or a generous bound.
bool PumpUntil(const std::function<bool()>& done)
{
    for (int i = 0; i < 20000 && !done(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (i > 100)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

// A Save of one CIF picture of `channel` as a bitmap named `name`; one not
// `writable` is short of its size, so it cannot be drawn nor written.
void SaveOne(CClientDlg& dlg, int channel, const std::string& name, const std::string& folder, bool writable)
{
    CSaveImageThread::Job job;
    job.channel = channel;
    job.width = 352;
    job.height = 288;
    job.pictureFormat = PictureBuffer::kFormatYuv420;
    job.picture.assign(writable ? 352 * 288 * 3 / 2 : 100, 0x80);
    job.saveFormat = kStillFormatBmp;
    job.name = name;
    job.folder = folder;
    std::vector<CSaveImageThread::Job> jobs;
    jobs.push_back(std::move(job));
    dlg.StartSaveWorkers(std::move(jobs), folder);
}

class ClientDlgTest : public ::testing::Test
{
protected:
    ClientDlgTest() : reg(dir)
    {
        // The data folder of the run lies in the scratch folder.
        RegKey key;
        key.Create(std::string(CLocalSettings::kRegistryRoot) + "Location");
        key.SetString("Location", Location());
    }
    std::string Location() const { return dir.File("data"); }
    std::string LogPath() const { return Location() + "/Log/KOLA5500.log"; }

    ScratchDir dir;
    ScopedRegistry reg;
    Events events;
};

TEST_F(ClientDlgTest, StartupAndShutdownRunInOrder)
{
    TestClientDlg dlg(nullptr, FakeDeps(events, dir, false));
    dlg.onMessage = [this](TestClientDlg& d, UINT msg, LPARAM) {
        if (msg != WM_OPEN_LOCAL_SEARCH)
            return;
        events.push_back("started");
        EXPECT_TRUE(d.isVisible());
        EXPECT_EQ(d.size(), QSize(928, 698));
        EXPECT_EQ(d.windowTitle(), QStringLiteral("H264K5"));
        ASSERT_TRUE(d.m_pVideoWnd);
        EXPECT_EQ(d.m_pVideoWnd->geometry(), QRect(53, 72, 815, 548));
        EXPECT_EQ(d.m_pVideoWnd->Background(), 0x969696u);
        EXPECT_EQ(d.m_pVideoWnd->Border(), 1);
        EXPECT_EQ(d.m_pVideoWnd->CellCount(), 16);
        EXPECT_EQ(d.m_pVideoWnd->m_nSelectedLayout, 14);
        EXPECT_TRUE(d.m_pVideoWnd->GetMonitors()[0].valid);
        EXPECT_TRUE(d.m_pClockWnd);
        EXPECT_EQ(d.m_pMixer->GetVolume(), 40000);
        EXPECT_FALSE(d.m_pMixer->GetMute());
        EXPECT_EQ(d.m_nSavedVolume, 12345);
        EXPECT_EQ(d.m_bSavedMute, 1);
        EXPECT_EQ(d.m_nAudioChannel.load(), -1);
        EXPECT_FALSE(d.m_hDecoderDll) << "a missing decoder does not stop start-up";
        EXPECT_STREQ(d.m_LocalSetup.Location, Location().c_str());
        // Made aside: the data folder may not answer at once.
        EXPECT_TRUE(PumpUntil([&] { return std::filesystem::is_directory(Location() + "/Upgrade"); }));
        d.OnQuit();
    };
    const int result = dlg.DoModal();
    events.push_back("modal ended");
    dlg.DestroyWindow();
    EXPECT_EQ(result, 1);

    const Events expected = {
        "screensaver:inhibit",
        "sound",
        "decoder:missing",
        "resources",
        "mixer:create",
        "mixer:mute 0",
        "mixer:volume 40000",
        "monitors",
        "log:1/1",
        "connect-dialog", // no command line: the Connect button's action
        "started",
        "modal ended",
        "log:1/2",
        "mixer:volume 12345",
        "mixer:mute 1",
        "screensaver:release",
    };
    EXPECT_EQ(events, expected);
    EXPECT_FALSE(dlg.m_pVideoWnd) << "Quit destroys the video grid";
    EXPECT_FALSE(dlg.m_pMixer);

    // The log file holds the start and the exit record, in that order.
    dlg.FinishConnectLog();
    const std::string bytes = ReadFileBytes(LogPath());
    ASSERT_EQ(bytes.size(), 8u + 2 * 184u);
    EXPECT_EQ(bytes[8 + 8], 1);
    EXPECT_EQ(bytes[8 + 12], 1);
    EXPECT_EQ(bytes[8 + 184 + 8], 1);
    EXPECT_EQ(bytes[8 + 184 + 12], 2);
}

// A client started just before a New Year in which its zone moved its
// standard offset, and still running after it: the main window's offset and
// the program's are worked out from the window's one clock, the program's
// follows that clock into the new year, and a wall time the operator picks
// is the recorder's second of that wall time before and after midnight.
TEST_F(ClientDlgTest, ARunAcrossANewYearThatMovedTheStandardOffsetKeepsItsTimes)
{
    const struct
    {
        const char* tz;
        std::time_t before; // a minute before the local New Year
        long standardBefore, standardAfter;
    } rows[] = {
        {"Asia/Almaty", 1704045540, 6 * 3600, 5 * 3600},        // 2023/24
        {"America/Asuncion", 1735700340, -4 * 3600, -3 * 3600}, // 2024/25
        {"Pacific/Apia", 1325325540, -11 * 3600, 13 * 3600},    // 2011/12
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.tz);
        ZoneScope zone(row.tz);
        std::time_t now = row.before;
        ClientDeps deps = FakeDeps(events, dir, false);
        deps.now = [&now] { return now; };
        {
            TestClientDlg dlg(nullptr, deps);
            std::tm local{};
            ASSERT_NE(localtime_r(&now, &local), nullptr);
            ASSERT_EQ(local.tm_mon, 11);
            ASSERT_EQ(local.tm_mday, 31);
            EXPECT_EQ(dlg.ZoneOffsetSeconds(), row.standardBefore);
            EXPECT_EQ(ClientZoneOffset().Seconds(), row.standardBefore);
            for (const std::time_t at : {row.before, row.before + 120, row.before + 86400 * 70}) {
                now = at;
                ASSERT_NE(localtime_r(&at, &local), nullptr);
                const Usertime picked{local.tm_year + 1900, local.tm_mon, local.tm_mday - 1,
                                      local.tm_hour,        local.tm_min, local.tm_sec};
                const std::int64_t wall = static_cast<std::int64_t>(at) + local.tm_gmtoff;
                EXPECT_EQ(UsertimeToTime_t(picked), wall) << "at " << at;
                Usertime back{};
                ASSERT_TRUE(GetTime_tToUsertime(wall, back));
                EXPECT_EQ(UsertimeAsUtc(back), UsertimeAsUtc(picked)) << "at " << at;
            }
            EXPECT_EQ(ClientZoneOffset().Seconds(), row.standardAfter);
        }
    }
}

TEST_F(ClientDlgTest, QuitClosesTheLocalPlayerBeforeTheExitRecord)
{
    TestClientDlg dlg(nullptr, FakeDeps(events, dir, false));
    dlg.onMessage = [this](TestClientDlg& d, UINT msg, LPARAM) {
        if (msg != WM_OPEN_LOCAL_SEARCH)
            return;
        d.m_pLocalPlayer = std::make_unique<CLocalPlayer>(&d);
        d.m_Playlist.resize(3);
        ASSERT_TRUE(d.m_pLocalPlayer->Start());
        EXPECT_EQ(d.m_pVideoWnd->m_nViewMode.load(), 3);
        auto node = std::make_unique<LocalDayInterval>();
        node->start_time = 5;
        d.m_LastLocalSearch.Append(std::move(node));
        d.m_LastLocalSearch.bValid = 1;
        d.OnQuit();
        EXPECT_FALSE(d.m_pLocalPlayer);
        EXPECT_TRUE(d.m_Playlist.empty());
    };
    dlg.DoModal();
    EXPECT_EQ(dlg.m_LastLocalSearch.Count(), 1) << "kept until the clean-up";
    dlg.DestroyWindow();
    EXPECT_EQ(dlg.m_LastLocalSearch.Count(), 0);
    EXPECT_EQ(dlg.m_LastLocalSearch.bValid, 0);

    std::vector<std::string> logs;
    for (const std::string& e : events)
        if (e.rfind("log:", 0) == 0)
            logs.push_back(e);
    const std::vector<std::string> expected = {"log:1/1", "log:4/1", "log:4/2", "log:1/2"};
    EXPECT_EQ(logs, expected);
}

TEST_F(ClientDlgTest, CommandLineConnectsAtOnce)
{
    TestClientDlg dlg(nullptr, FakeDeps(events, dir, false));
    dlg.SetCommandLine("192.168.0.10 8000 admin my secret");
    dlg.onMessage = [](TestClientDlg& d, UINT msg, LPARAM) {
        if (msg == WM_OPEN_LOCAL_SEARCH)
            d.OnQuit();
    };
    dlg.DoModal();
    dlg.DestroyWindow();
    EXPECT_NE(std::find(events.begin(), events.end(), "connect:192.168.0.10|8000|admin|my secret"),
              events.end());
    EXPECT_EQ(dlg.LastConnectRequest().password, "my secret");
    // The connect dialog opened after that session offers its server.
    IConnectDlgHost::LastServer last;
    ASSERT_TRUE(static_cast<IConnectDlgHost&>(dlg).LastSessionServer(last));
    EXPECT_EQ(last.address, "192.168.0.10");
    EXPECT_EQ(last.port, 8000);
    EXPECT_EQ(last.id, "admin");
}

TEST_F(ClientDlgTest, ReadOnlyMediaWritesNothingButStillConnectsAndOpensLocalSearch)
{
    TestClientDlg dlg(nullptr, FakeDeps(events, dir, true));
    dlg.SetCommandLine("10.0.0.1 secret");
    // The local search opens on its calendar, which finds no downloaded data
    // and says so; the operator closes the window, then quits.
    bool calendarShown = false;
    dlg.onMessage = [&calendarShown](TestClientDlg& d, UINT msg, LPARAM lParam) {
        if (msg != WM_NOTIFY_EVENT || NotifyCodeOf(lParam) != NOTIFY_NO_LOCAL_DATA || !d.m_pLocalSearchDlg)
            return;
        calendarShown = d.m_pLocalSearchDlg->Page(LocalSlot::Calendar) != nullptr;
        PostMessage(d.m_pLocalSearchDlg->Handle(), WM_CLOSE, 0, 0);
        QTimer::singleShot(0, &d, [&d] { d.OnQuit(); });
    };
    dlg.DoModal();
    dlg.DestroyWindow();

    EXPECT_TRUE(calendarShown);
    EXPECT_NE(std::find(events.begin(), events.end(), "connect:10.0.0.1|0||secret"), events.end());
    EXPECT_EQ(dlg.m_bReadOnlyMedia, 1);
    EXPECT_EQ(dlg.m_LocalSetup.Location[0], '\0');
    EXPECT_FALSE(std::filesystem::exists(Location())) << "no log, no Upgrade folder";
    EXPECT_EQ(std::count_if(events.begin(), events.end(),
                            [](const std::string& e) { return e.rfind("log:", 0) == 0; }),
              0);
    // The Connect button does nothing on read-only media.
    dlg.OnConnect();
    EXPECT_EQ(std::count_if(events.begin(), events.end(),
                            [](const std::string& e) { return e.rfind("connect:", 0) == 0; }),
              1);
    EXPECT_EQ(std::count(events.begin(), events.end(), "connect-dialog"), 0);

    // Settings confirmed on read-only media change this run only.
    dlg.m_LocalSetup.SaveFormat = 2;
    dlg.ApplyLocalSetup();
    EXPECT_EQ(dlg.m_nSaveFormat, 2);
    RegKey key;
    std::uint32_t v = 0;
    EXPECT_FALSE(key.Open(std::string(CLocalSettings::kRegistryRoot) + "SaveFormat") &&
                 key.QueryDword("SaveFormat", v))
        << "nothing is saved on read-only media";
}

TEST_F(ClientDlgTest, EnterEscAndAltF4DoNotEndTheWindow)
{
    TestClientDlg dlg(nullptr, FakeDeps(events, dir, false));
    bool keysSent = false;
    dlg.onMessage = [&keysSent](TestClientDlg& d, UINT msg, LPARAM) {
        if (msg != WM_OPEN_LOCAL_SEARCH)
            return;
        for (const auto& [key, mods] :
             {std::pair{Qt::Key_Return, Qt::NoModifier}, std::pair{Qt::Key_Escape, Qt::NoModifier},
              std::pair{Qt::Key_F4, Qt::AltModifier}}) {
            QKeyEvent press(QEvent::KeyPress, key, mods);
            QCoreApplication::sendEvent(&d, &press);
        }
        PostMessage(d.Handle(), WM_COMMAND, 2, 0);
        PostMessage(d.Handle(), WM_CLOSE, 0, 0);
        keysSent = true;
        // Quit after the posted messages above have been handled.
        QTimer::singleShot(0, &d, [&d] { QTimer::singleShot(0, &d, [&d] { d.OnQuit(); }); });
    };
    const int result = dlg.DoModal();
    dlg.DestroyWindow();
    EXPECT_TRUE(keysSent);
    EXPECT_EQ(result, 1) << "only Quit ends the window";
}

TEST_F(ClientDlgTest, LocalSetupOkKeepsTheGridAndSwitchesItsDrawingPath)
{
    TestClientDlg dlg(nullptr, FakeDeps(events, dir, false));
    ASSERT_TRUE(dlg.Create());
    CVideoGridDlg* grid = dlg.m_pVideoWnd.get();
    grid->setObjectName(QStringLiteral("first grid"));

    std::strcpy(dlg.m_LocalSetup.CameraName[0], "Gate");
    dlg.ApplyLocalSetup();
    EXPECT_EQ(dlg.m_pVideoWnd->objectName(), QStringLiteral("first grid")) << "names alone keep the grid";
    EXPECT_EQ(dlg.m_strCameraName[0], "Gate");

    // Other threads hold the grid: a new drawing path keeps it.
    dlg.m_LocalSetup.DrawMode = 1;
    dlg.ApplyLocalSetup();
    ASSERT_EQ(dlg.m_pVideoWnd.get(), grid);
    EXPECT_EQ(dlg.m_pVideoWnd->objectName(), QStringLiteral("first grid"));
    EXPECT_EQ(dlg.m_pVideoWnd->geometry(), QRect(53, 72, 815, 548));
    EXPECT_EQ(dlg.m_pVideoWnd->DrawPathSelected(), CVideoGridDlg::DrawGdi);
    EXPECT_EQ(dlg.m_nActiveDrawMode, 0) << "the first grid's draw mode is remembered";

    // Saved: a fresh read of the settings sees the change.
    CLocalSettings fresh;
    fresh.LoadClientFile("", 1033, 0);
    fresh.LoadLocalSetup();
    EXPECT_EQ(fresh.m_nDrawMode, 1);
    EXPECT_EQ(fresh.m_strCameraName[0], "Gate");
    EXPECT_EQ(std::count(events.begin(), events.end(), "log:8/1"), 2);

    // Cancel gives back the working values.
    dlg.m_LocalSetup.SaveFormat = 2;
    dlg.ResetLocalSetup();
    EXPECT_EQ(dlg.m_LocalSetup.SaveFormat, 0);
    dlg.DestroyWindow();
}

TEST(ClientDlgSkin, CornerRegionTakesOnlyKeyPixelsInTheCorners)
{
    QImage image(928, 698, QImage::Format_RGB32);
    image.fill(QColor(40, 40, 40));
    const QColor key = fromColorRef(CClientDlg::kCornerKey);
    for (QPoint p : {QPoint(0, 0), QPoint(53, 50), QPoint(927, 697), QPoint(869, 642), QPoint(1, 0)})
        image.setPixelColor(p, key);
    // Inside the central bands: never holes.
    for (QPoint p : {QPoint(54, 10), QPoint(868, 10), QPoint(10, 51), QPoint(10, 641), QPoint(400, 300)})
        image.setPixelColor(p, key);
    const QRegion r = CClientDlg::CornerKeyRegion(image);
    for (QPoint p : {QPoint(0, 0), QPoint(53, 50), QPoint(927, 697), QPoint(869, 642), QPoint(1, 0)})
        EXPECT_TRUE(r.contains(p)) << p.x() << "," << p.y();
    for (QPoint p :
         {QPoint(54, 10), QPoint(868, 10), QPoint(10, 51), QPoint(10, 641), QPoint(400, 300), QPoint(2, 0)})
        EXPECT_FALSE(r.contains(p)) << p.x() << "," << p.y();
}

TEST_F(ClientDlgTest, RendersTheFramePiecesAndCutsTheCorners)
{
    ASSERT_TRUE(std::filesystem::exists(BundleFile())) << BundleFile();
    TestClientDlg dlg(nullptr, FakeDeps(events, dir, false, true));
    ASSERT_TRUE(dlg.Create());
    ASSERT_TRUE(dlg.m_hResDll) << "the bundle loads";
    const QImage shot = dlg.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QString out = QStringLiteral(K5_BINARY_DIR) + QStringLiteral("/testtmp/app");
    QDir().mkpath(out);
    EXPECT_TRUE(shot.save(out + QStringLiteral("/main-window.png")));

    const ResourceLibrary& res = *dlg.m_hResDll;
    const QRect grid(53, 72, 815, 548);
    const QRect clock = dlg.m_pClockWnd ? dlg.m_pClockWnd->geometry() : QRect();
    const QRect logo = dlg.m_bmpLogo.isNull() ? QRect() : dlg.m_rcLogo;
    const QRgb keyRgb = fromColorRef(CClientDlg::kCornerKey).rgb() & 0xFFFFFF;
    for (int k = 0; k < 9; ++k) {
        const QImage piece = res.LoadBitmap(IDB_MAIN_FRAME_FIRST + k).convertToFormat(QImage::Format_RGB32);
        ASSERT_FALSE(piece.isNull()) << "bitmap " << IDB_MAIN_FRAME_FIRST + k;
        const QRect rect = dlg.m_rcFrame[k];
        int compared = 0, equal = 0;
        for (int y = 0; y < rect.height() && y < piece.height(); y += 3) {
            for (int x = 0; x < rect.width() && x < piece.width(); x += 3) {
                const QPoint at = rect.topLeft() + QPoint(x, y);
                // Controls are children drawn over the skin.
                if (grid.contains(at) || clock.contains(at) || logo.contains(at) || dlg.childAt(at))
                    continue;
                const QRgb want = piece.pixel(x, y) & 0xFFFFFF;
                if (want == keyRgb)
                    continue;
                ++compared;
                equal += (shot.pixel(at) & 0xFFFFFF) == want;
            }
        }
        EXPECT_GT(compared, 0) << "piece " << k;
        EXPECT_EQ(equal, compared) << "piece " << k << " drawn at its rectangle";
    }
    // The video grid at its place, framed by its border colour.
    ASSERT_NE(dlg.m_pVideoWnd, nullptr);
    EXPECT_EQ(dlg.m_pVideoWnd->geometry(), grid);
    EXPECT_EQ(shot.pixel(53, 72) & 0xFFFFFF, 0x969696u);

    // The skin's corners carry the cut key: the window is cut once.
    EXPECT_EQ(dlg.m_bRegionPending, 0);
    EXPECT_FALSE(dlg.mask().contains(QPoint(0, 0)));
    EXPECT_TRUE(dlg.mask().contains(QPoint(464, 349)));

    // Every shown button draws whole frames of its strip.
    dlg.show();
    QApplication::processEvents();
    looks::StripIndex strips(res);
    std::set<int> seen;
    looks::ExpectWholeFrames(dlg, strips, seen, "main window");
    EXPECT_GT(seen.size(), 5u) << "the main window's strip buttons were reached";
    dlg.DestroyWindow();
}

TEST_F(ClientDlgTest, SkinWithoutKeyPixelsStaysRectangular)
{
    TestClientDlg dlg(nullptr, FakeDeps(events, dir, false));
    ASSERT_TRUE(dlg.Create());
    QImage plain(928, 698, QImage::Format_RGB32);
    plain.fill(Qt::darkGray);
    dlg.CutWindowRegion(plain);
    EXPECT_EQ(dlg.m_bRegionPending, 1) << "scanned again at the next paint";
    EXPECT_TRUE(dlg.mask().isEmpty());
    dlg.DestroyWindow();
}

TEST(ClientAppTest, UnsupportedOsIsRefused)
{
    for (int os : {3, 4, 6, 7}) {
        CClientApp app("a b c d");
        app.m_osVersion = [os] { return os; };
        QString shown;
        bool ran = false;
        app.m_messageBox = [&shown](const QString& text) { shown = text; };
        app.m_runMainWindow = [&ran](const std::string&) { ran = true; };
        EXPECT_FALSE(app.InitInstance());
        EXPECT_EQ(shown, QStringLiteral("Unsupported OS version !")) << os;
        EXPECT_FALSE(ran) << os;
    }
    for (int os : {0, 1, 2}) {
        CClientApp app("a b c d");
        app.m_osVersion = [os] { return os; };
        std::string ranWith;
        app.m_messageBox = [](const QString&) { ADD_FAILURE() << "no message box"; };
        app.m_runMainWindow = [&ranWith](const std::string& line) { ranWith = line; };
        EXPECT_FALSE(app.InitInstance());
        EXPECT_EQ(ranWith, "a b c d") << os;
    }
    EXPECT_EQ(CClientApp::GetOSVersion(), 0);
}

TEST(ClientAppTest, X11ChosenOnlyWhenNoPlatformIsSetAndADisplayExists)
{
    {
        ScopedEnv platform("QT_QPA_PLATFORM", nullptr);
        ScopedEnv display("DISPLAY", ":0");
        CClientApp::SelectQtPlatform();
        EXPECT_EQ(qgetenv("QT_QPA_PLATFORM"), QByteArray("xcb"));
    }
    {
        ScopedEnv platform("QT_QPA_PLATFORM", "offscreen");
        ScopedEnv display("DISPLAY", ":0");
        CClientApp::SelectQtPlatform();
        EXPECT_EQ(qgetenv("QT_QPA_PLATFORM"), QByteArray("offscreen"));
    }
    {
        ScopedEnv platform("QT_QPA_PLATFORM", nullptr);
        ScopedEnv display("DISPLAY", nullptr);
        CClientApp::SelectQtPlatform();
        EXPECT_TRUE(qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"));
    }
}

TEST_F(ClientDlgTest, AFailedSettingsSaveIsReportedAndNotLogged)
{
    TestClientDlg dlg(nullptr, FakeDeps(events, dir, false, true));
    ASSERT_TRUE(dlg.Create());
    // A file stands where the store's folder should be: the save fails.
    WriteFileBytes(dir.File("blocked"), "a file");
    RegKey::SetStoreFileForTesting(dir.File("blocked") + "/KOLA5500.conf");
    dlg.m_LocalSetup.SaveFormat = 1;
    dlg.ApplyLocalSetup();
    EXPECT_EQ(dlg.m_nSaveFormat, 1) << "the settings hold for this run";
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(std::count(events.begin(), events.end(), "log:8/1"), 0);
    ASSERT_EQ(dlg.boxes.size(), 1u);
    EXPECT_EQ(dlg.boxes[0].text[0], "The settings could not be saved.");
    EXPECT_NE(std::find(dlg.messages.begin(), dlg.messages.end(),
                        std::make_pair(WM_NOTIFY_EVENT,
                                       MakeNotifyParam(NOTIFY_WRITE_FAILED, WRITE_FAILED_SETTINGS))),
              dlg.messages.end());
    dlg.DestroyWindow();
}

// The end of a download, as the connection reports it from its thread: how
// it ended, under which name and how many sets were kept, and the frames
// left out; for a file error also what failed where, the folder whole; for
// one the program's end stopped, how far its sets reach.
TEST_F(ClientDlgTest, EveryDownloadEndIsNoticedWithWhatItKept)
{
    TestClientDlg dlg(nullptr, FakeDeps(events, dir, false, true));
    ASSERT_TRUE(dlg.Create());
    // The main window's side of a connection (made here: none is open).
    CClientNetHost connectionSide(dlg);
    CClientNetHost* host = &connectionSide;
    struct Case
    {
        DownloadSummary summary;
        std::vector<QString> lines; // empty: no box
    };
    const auto summary = [](TransferEnd end, const char* asked, const char* made, std::size_t sets,
                            std::uint64_t dropped, int failure = -1, std::uint64_t written = 120) {
        DownloadSummary s;
        s.end = end;
        s.askedName = asked;
        s.setName = made;
        s.sets = sets;
        s.framesWritten = sets > 0 ? written : 0;
        s.framesDropped = dropped;
        s.failed = failure >= 0;
        s.failure = failure;
        return s;
    };
    // 2008-01-01 15:03:12, the time its last whole frame reaches.
    const auto reached = [](DownloadSummary s) {
        s.reach = 1199145600u + 15 * 3600 + 3 * 60 + 12;
        return s;
    };
    const std::string folder = dlg.m_strLocation + "/Download/";
    const QString where = QString::fromStdString(folder);
    using E = TransferEnd;
    const Case cases[] = {
        {summary(E::Completed, "park", "park", 1, 0), {"Download complete: park"}},
        {summary(E::Completed, "park", "park-2", 3, 0), {"Download complete: park-2"}},
        {summary(E::Completed, "a/b", "ab", 1, 0), {"Download complete: ab"}},
        {summary(E::Completed, "", "5f000000", 1, 3),
         {"Download complete: 5f000000", "Damaged frames left out: 3"}},
        {summary(E::Completed, "park", "", 0, 0), {"Nothing was written."}},
        // Every cut says how far its sets reach.
        {reached(summary(E::Stopped, "park", "park", 2, 0)),
         {"Download stopped (Stop).", "Kept as park, up to 15:03:12, sets: 2"}},
        {reached(summary(E::Disconnected, "yard", "yard", 1, 0)),
         {"Download stopped (Disconnect).", "Kept as yard, up to 15:03:12, sets: 1"}},
        {reached(summary(E::ConnectionLost, "", "5f000000", 4, 7)),
         {"Connection ended: download cut.", "Kept as 5f000000, up to 15:03:12, sets: 4",
          "Damaged frames left out: 7"}},
        {summary(E::RightWithdrawn, "park", "", 0, 0),
         {"Download stopped: not allowed.", "Nothing was written."}},
        {reached(summary(E::Refused, "park", "park", 1, 0)),
         {"Download stopped by recorder.", "Kept as park, up to 15:03:12, sets: 1"}},
        // A file error: the cause first, then how far the sets reach (no
        // frame whole: none said).
        {reached(summary(E::Failed, "big", "big", 1, 0, 0)),
         {"Download cut: the disk is full: " + where, "Kept as big, up to 15:03:12, sets: 1"}},
        {summary(E::Failed, "park", "", 0, 0, 1),
         {"Download cut: cannot create a file in " + where, "Nothing was written."}},
        {summary(E::Failed, "", "5f000000", 1, 4, 2),
         {"Download cut: could not write in " + where, "Kept as 5f000000, sets: 1"}},
        {reached(summary(E::Quit, "park", "park", 1, 0)),
         {"Download stopped (Quit).", "Kept as park, up to 15:03:12, sets: 1"}},
        {reached(summary(E::Shutdown, "park", "park", 2, 0)),
         {"Download stopped: the system ended the client.", "Kept as park, up to 15:03:12, sets: 2"}},
        // A set made but never given a picture (the stream never came, or
        // all of it was another download's tail) keeps nothing: said by name.
        {summary(E::Completed, "next", "next", 1, 0, -1, 0), {"Nothing of next was written."}},
        {summary(E::Stopped, "next", "next", 1, 0, -1, 0),
         {"Download stopped (Stop).", "Nothing of next was written."}},
        {summary(E::NotServed, "next", "next", 0, 0, -1, 0),
         {"Download stopped: the recorder sent nothing of it.", "Nothing of next was written."}},
        {summary(E::ConnectionLost, "", "5f000000", 1, 2, -1, 0),
         {"Connection ended: download cut.", "Nothing of 5f000000 was written.",
          "Damaged frames left out: 2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.summary.askedName + " -> " + c.summary.setName + " " +
                     std::to_string(static_cast<int>(c.summary.end)));
        dlg.boxes.clear();
        std::thread([host, &c] { host->WriterReports()->DownloadClosed(c.summary); }).join();
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        if (c.lines.empty()) {
            EXPECT_TRUE(dlg.boxes.empty());
            continue;
        }
        ASSERT_EQ(dlg.boxes.size(), 1u);
        ASSERT_EQ(dlg.boxes[0].lineCount, static_cast<int>(c.lines.size()));
        for (std::size_t i = 0; i < c.lines.size(); ++i)
            EXPECT_EQ(dlg.boxes[0].text[i], c.lines[i]);
        // The folder is shown whole, broken onto rows, never cut in its middle.
        EXPECT_EQ(dlg.boxes[0].wrap[0], c.summary.end == E::Failed);
    }
    // Once Quit has ended the window, a notice still on its way shows no box
    // over the finishing downloads.
    dlg.boxes.clear();
    dlg.StopNotices();
    std::thread([host, &cases] { host->WriterReports()->DownloadClosed(cases[5].summary); }).join();
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_TRUE(dlg.boxes.empty());
    dlg.DestroyWindow();
}

TEST_F(ClientDlgTest, BookmarkBarIsReplacedSteppedLitAndEndedOnTheGuiThread)
{
    TestClientDlg dlg(nullptr, FakeDeps(events, dir, false, true));
    ASSERT_TRUE(dlg.Create());
    auto pump = [] {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    };
    dlg.m_arrOpacity[5] = 180;
    PostMessage(dlg.Handle(), WM_SHOW_BOOKMARK_BAR, 1, 0);
    pump();
    CBookmarkDlg* bar = dlg.m_pBookmarkDlg;
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->Mode(), 1);
    EXPECT_EQ(bar->size(), QSize(162, 54));
    EXPECT_EQ(bar->m_nOpacity, 180);
    // The start position goes through the snapping: the video area ends at
    // y 620 of the client area, so the bar would sit on its bottom edge,
    // over the bottom row's captions; it goes up off them.
    const QPoint origin = dlg.mapToGlobal(QPoint(0, 0));
    const QPoint start = origin + QPoint(295, 620 - 54);
    const auto offCaptions = [&dlg](const CBookmarkDlg& b) {
        const QPoint grid = dlg.m_pVideoWnd->mapToGlobal(QPoint(0, 0));
        for (const QRect& zone : dlg.m_pVideoWnd->OverlayZones(false))
            if (zone.translated(grid).intersects(b.geometry()))
                return false;
        return true;
    };
    EXPECT_EQ(bar->pos().x(), start.x());
    EXPECT_LT(bar->pos().y(), start.y());
    EXPECT_GT(bar->pos().y(), start.y() - 137) << "in the same row of cells";
    EXPECT_TRUE(offCaptions(*bar));
    EXPECT_TRUE(bar->m_btn[0].isVisible());
    EXPECT_FALSE(bar->m_btn[2].isVisible());
    // Probes of the render: the middle piece, the key-coloured last column.
    const QImage one = bar->grab().toImage();
    bar->grab().save(RenderDir() + "/bookmark_mode1.png");
    EXPECT_NE(one.pixelColor(100, 2), fromColorRef(kColorKey));
    EXPECT_EQ(one.pixelColor(161, 30), fromColorRef(kColorKey));

    // Keys do nothing.
    QTest::keyClick(bar, Qt::Key_Escape);
    QTest::keyClick(bar, Qt::Key_Return);
    QTest::keyClick(bar, Qt::Key_F4, Qt::AltModifier);
    pump();
    ASSERT_EQ(dlg.m_pBookmarkDlg, bar);
    EXPECT_FALSE(bar->IsDestroyed());

    // Moved, then replaced: the new bar opens at the start position again.
    bar->MoveBar(origin + QPoint(20, 300));
    EXPECT_EQ(bar->pos(), origin + QPoint(53, 300)) << "not left of the video area";
    PostMessage(dlg.Handle(), WM_SHOW_BOOKMARK_BAR, 0, 0);
    pump();
    ASSERT_NE(dlg.m_pBookmarkDlg, nullptr);
    EXPECT_EQ(dlg.m_pBookmarkDlg->Mode(), 0);
    EXPECT_EQ(dlg.m_pBookmarkDlg->size(), QSize(55, 54));
    EXPECT_EQ(dlg.m_pBookmarkDlg->pos().x(), origin.x() + 384);
    EXPECT_LT(dlg.m_pBookmarkDlg->pos().y(), origin.y() + 620 - 54);
    EXPECT_TRUE(offCaptions(*dlg.m_pBookmarkDlg));
    EXPECT_TRUE(dlg.m_pBookmarkDlg->m_btn[2].isVisible());
    const QImage zero = dlg.m_pBookmarkDlg->grab().toImage();
    dlg.m_pBookmarkDlg->grab().save(RenderDir() + "/bookmark_mode0.png");
    EXPECT_NE(zero.pixelColor(7, 2), fromColorRef(kColorKey));
    EXPECT_NE(zero.pixelColor(27, 27), zero.pixelColor(7, 2)) << "the 1013 button sits on the bar";

    // Step back without a local player does nothing.
    PostMessage(dlg.Handle(), WM_SHOW_BOOKMARK_BAR, 1, 0);
    pump();
    bar = dlg.m_pBookmarkDlg;
    QTest::mouseClick(&bar->m_btn[0], Qt::LeftButton, Qt::NoModifier, QPoint(30, 15));
    pump();
    EXPECT_EQ(bar->m_btn[0].m_nState, 0);

    // With one: command 10, and the player lights 1011 from its side.
    dlg.m_pLocalPlayer = std::make_unique<CLocalPlayer>(&dlg);
    QTest::mouseClick(&bar->m_btn[0], Qt::LeftButton, Qt::NoModifier, QPoint(30, 15));
    pump();
    EXPECT_EQ(dlg.m_pLocalPlayer->m_nPlayState.load(), 10);
    EXPECT_EQ(bar->m_btn[0].m_nState, 1);
    EXPECT_EQ(bar->m_btn[1].m_nState, 0);
    // A request from another thread reaches the bar on the GUI thread.
    std::thread([&dlg] { dlg.m_pLocalPlayer->SetPlayCommand(11); }).join();
    pump();
    EXPECT_EQ(bar->m_btn[0].m_nState, 0);
    EXPECT_EQ(bar->m_btn[1].m_nState, 1);
    std::thread([&dlg] { dlg.m_pLocalPlayer->SetPlayCommand(4); }).join();
    pump();
    EXPECT_EQ(bar->m_btn[1].m_nState, 0);

    // The player's end ends the bar; a later request for it is dropped.
    dlg.CloseLocalPlayer();
    pump();
    EXPECT_EQ(dlg.m_pBookmarkDlg, nullptr);
    dlg.SetBookmarkButtons(1, 1);
    dlg.EndBookmarkBar();
    pump();
    EXPECT_EQ(dlg.m_pBookmarkDlg, nullptr);

    // The player's start shows and enables the playback buttons (not the
    // recorder's record button), whatever an earlier playback's end left, and
    // shows the bar after its pause; its close hides them again.
    const auto playButtons = [&dlg](bool on) {
        for (int id = IDC_PLAY_FIRST; id <= IDC_PLAY_LAST; ++id) {
            if (id != IDC_RECORD && dlg.Button(id)) {
                EXPECT_EQ(dlg.Button(id)->isHidden(), !on) << "button " << id;
                if (on) {
                    EXPECT_TRUE(dlg.Button(id)->m_bEnabled) << "button " << id;
                }
            }
        }
    };
    for (int id = IDC_PLAY_FIRST; id <= IDC_PLAY_LAST; ++id) {
        if (dlg.Button(id)) {
            dlg.Button(id)->Enable(false);
            dlg.Button(id)->Show(false);
        }
    }
    dlg.m_pLocalPlayer = std::make_unique<CLocalPlayer>(&dlg);
    ASSERT_TRUE(dlg.m_pLocalPlayer->Start());
    playButtons(true);
    if (dlg.Button(IDC_RECORD)) {
        EXPECT_FALSE(dlg.Button(IDC_RECORD)->m_bEnabled);
    }
    for (int i = 0; i < 10000 && !dlg.m_pBookmarkDlg; ++i) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_NE(dlg.m_pBookmarkDlg, nullptr);
    EXPECT_EQ(dlg.m_pBookmarkDlg->Mode(), 1);
    dlg.CloseLocalPlayer();
    pump();
    EXPECT_EQ(dlg.m_pBookmarkDlg, nullptr);
    playButtons(false);
    if (dlg.Button(IDC_RECORD)) {
        EXPECT_FALSE(dlg.Button(IDC_RECORD)->m_bEnabled) << "the record button is left alone";
    }
    dlg.DestroyWindow();
}

TEST_F(ClientDlgTest, TheLocalSetupButtonRunsTheWindowOverTheEditCopy)
{
    TestClientDlg dlg(nullptr, FakeDeps(events, dir, false, true));
    ASSERT_TRUE(dlg.Create());
    dlg.m_arrOpacity[4] = 200;
    int opened = 0;
    auto openAndPress = [&](std::function<void(CLocalSetupDlg&)> act) {
        QTimer::singleShot(0, &dlg, [&dlg, &opened, act] {
            CLocalSetupDlg* w = dlg.m_pLocalSetupDlg;
            ASSERT_NE(w, nullptr);
            ++opened;
            act(*w);
        });
        dlg.OnButton(IDC_LOCAL_SETUP);
        EXPECT_EQ(dlg.m_pLocalSetupDlg, nullptr);
    };
    // Opacity row 4 to its lowest, then OK: in force, saved, on the next window.
    openAndPress([](CLocalSetupDlg& w) {
        EXPECT_EQ(w.m_nOpacity, 200);
        w.ShowOpacityPage();
        QTest::mouseClick(&w.m_pOpacityPage->m_slider[4], Qt::LeftButton, Qt::NoModifier, QPoint(0, 4));
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        QTest::mouseClick(&w.m_btnOk, Qt::LeftButton, Qt::NoModifier, QPoint(40, 10));
    });
    EXPECT_EQ(dlg.m_arrOpacity[4], 100);
    EXPECT_EQ(std::count(events.begin(), events.end(), "log:8/1"), 1);
    // Cancel forgets the edits: the copy is refilled from what is in force.
    openAndPress([](CLocalSetupDlg& w) {
        EXPECT_EQ(w.m_nOpacity, 100) << "the new opacity shows on the next window";
        w.m_pRecord->SaveFormat = 2;
        QTest::mouseClick(&w.m_btnClose, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    });
    EXPECT_EQ(opened, 2);
    EXPECT_EQ(dlg.m_LocalSetup.SaveFormat, 0);
    EXPECT_EQ(dlg.m_nSaveFormat, 0);
    dlg.DestroyWindow();
}

// A shown line is `full`, whole: broken onto rows only where a row may end.
bool ShowsWhole(const QString& shown, const QString& full)
{
    return QString(shown).remove(QLatin1Char('\n')) == QString(full).remove(QLatin1Char('\n'));
}

// A settings store found damaged at start: the damaged bytes are kept at once
// (beside an older copy), the store is written anew with the values that
// read and the defaults of the rest, and the shown main window says so,
// naming every setting that went back to its default, the data folder now
// used (under a long home folder) and where the damaged file is, all whole.
// The next start says nothing and keeps what was read.
TEST_F(ClientDlgTest, ADamagedSettingsFileIsToldOnceRepairedAndKeptAside)
{
    const std::string store = RegKey::StoreFile();
    // A data folder gone back to its default lies in the home folder.
    const std::string home =
        dir.File("home/" + std::string(60, 'h') + "/the-operator-of-the-night-shift/with a blank");
    ScopedEnv homeEnv("HOME", home.c_str());
    {
        CLocalSettings saved;
        saved.LoadClientFile("", 1033, std::time_t(1215000000));
        saved.m_strLocation = Location();
        saved.m_nDrawMode = 1;
        saved.m_nWatermark = 1;
        saved.m_strCameraName[3] = "Gate";
        ASSERT_TRUE(saved.SaveLocalSetup());
    }
    const std::string clean = ReadFileBytes(store);
    const std::size_t location = clean.find("LocalSetup\\Location");
    const std::size_t first = clean.find("LocalSetup\\AudioBuf");
    ASSERT_NE(location, std::string::npos);
    ASSERT_NE(first, std::string::npos);
    struct Case
    {
        const char* name;
        std::string text;
        const char* reset; // the second line, before the data folder's row
        bool keepsLocation;
        int drawMode; // after both starts
        const char* camera4;
    };
    const std::string date = "Software\\Varo\\KOLA5500\\LocalSetup\\DateFormat\\DateFormat=";
    std::string outOfRange = clean;
    outOfRange.replace(outOfRange.find(date) + date.size(), 14, "dword:00000007");
    const Case cases[] = {
        // Cut inside the data folder's line: the folder and all after it.
        {"cut", clean.substr(0, location + 12),
         "Back to default: Data folder, Picture format, Watermark check, Alarm to front, Opacity", false, 1,
         "Gate"},
        // Cut at the first value: every setting.
        {"all lost", clean.substr(0, first + 5),
         "Back to default: Data folder, Display mode, Date format, Picture format, Hour system, Watermark "
         "check, Alarm to front, Opacity, Audio buffer, Camera name, Deinterlace",
         false, 0, ""},
        {"garbage line", "\x01\x02garbage\n" + clean, "No setting was lost.", true, 1, "Gate"},
        {"out of range", outOfRange, "Back to default: Date format", true, 1, "Gate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir.File("data"));
        for (const char* bak : {".bak", ".bak.2", ".bak.3"})
            std::filesystem::remove(store + bak);
        WriteFileBytes(store + ".bak", "an older copy");
        WriteFileBytes(store, c.text);

        std::string location;
        {
            TestClientDlg dlg(nullptr, FakeDeps(events, dir, false, true));
            dlg.showBoxes = true;
            std::vector<ShownBox> shown;
            AnswerBox(dlg, kNotifyBoxOk, &shown);
            ASSERT_TRUE(dlg.Create());
            ASSERT_TRUE(PumpUntil([&] { return !shown.empty() && !dlg.m_pMessageDlg; }));
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0].over, &dlg);
            EXPECT_TRUE(dlg.isVisible());
            ASSERT_EQ(shown[0].lines.size(), 3u);
            EXPECT_TRUE(shown[0].fits);
            EXPECT_EQ(shown[0].lines[0], "The damaged settings file was repaired.");
            const QString reset =
                QString::fromLatin1(c.reset) +
                (c.keepsLocation ? QString()
                                 : QString::fromStdString("\nData folder now: " + home + "/H264K5"));
            EXPECT_TRUE(ShowsWhole(shown[0].lines[1], reset)) << shown[0].lines[1].toStdString();
            EXPECT_TRUE(ShowsWhole(shown[0].lines[2], QString::fromStdString("Kept as " + store + ".bak.2")))
                << shown[0].lines[2].toStdString();
            EXPECT_EQ(ReadFileBytes(store + ".bak"), "an older copy");
            EXPECT_EQ(ReadFileBytes(store + ".bak.2"), c.text);
            EXPECT_NE(ReadFileBytes(store), c.text) << "the store is written anew";
            EXPECT_EQ(dlg.m_strLocation == Location(), c.keepsLocation);
            location = dlg.m_strLocation;
            dlg.DestroyWindow();
        }
        // The next start: nothing to tell, nothing kept again, what was read kept.
        TestClientDlg next(nullptr, FakeDeps(events, dir, false, true));
        ASSERT_TRUE(next.Create());
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
        EXPECT_TRUE(next.boxes.empty());
        EXPECT_FALSE(std::filesystem::exists(store + ".bak.3"));
        EXPECT_EQ(next.m_strLocation, location);
        EXPECT_EQ(next.m_nDrawMode, c.drawMode);
        EXPECT_EQ(next.m_strCameraName[3], c.camera4);
        EXPECT_EQ(next.m_nDateFormat, 0);
        next.DestroyWindow();
    }
}

// A home folder of 400 characters (the default data folder under it) and a
// stored data folder of 2000: each is used whole at start, kept whole by an
// OK of the local setup window and stored whole; no folder is made anywhere
// but on the whole path, and nothing is called damaged.
TEST_F(ClientDlgTest, LongDataFolderPathsAreUsedWhole)
{
    // A path of `length` characters in folders of at most 200.
    const auto longPath = [&](const std::string& root, std::size_t length) {
        std::string p = root;
        while (p.size() + 1 < length) {
            const std::size_t folder = std::min<std::size_t>(200, length - p.size() - 1);
            p += '/';
            p.append(folder, 'x');
        }
        return p;
    };
    struct Case
    {
        const char* name;
        std::string root; // all the case makes lies under it
        std::string stored;
        std::string expected;
    };
    const std::string home = longPath(dir.File("home"), 400);
    const std::string data = longPath(dir.File("data2000"), 2000);
    ASSERT_EQ(home.size(), 400u);
    ASSERT_EQ(data.size(), 2000u);
    const Case cases[] = {
        {"the default under a long home", dir.File("home"), "", home + "/H264K5"},
        {"a stored folder of 2000 characters", dir.File("data2000"), data, data},
    };
    const std::string store = RegKey::StoreFile();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv homeEnv("HOME", home.c_str());
        WriteFileBytes(store, "");
        if (!c.stored.empty()) {
            RegKey key;
            ASSERT_TRUE(key.Create(std::string(CLocalSettings::kRegistryRoot) + "Location"));
            ASSERT_TRUE(key.SetString("Location", c.stored));
        }
        {
            TestClientDlg dlg(nullptr, FakeDeps(events, dir, false, true));
            ASSERT_TRUE(dlg.Create());
            for (int i = 0; i < 20; ++i)
                QCoreApplication::processEvents();
            EXPECT_TRUE(dlg.boxes.empty()) << "nothing is damaged";
            EXPECT_FALSE(std::filesystem::exists(store + ".bak"));
            EXPECT_EQ(dlg.m_strLocation, c.expected);
            EXPECT_TRUE(std::filesystem::is_directory(c.expected + "/Upgrade"));
            // The window shows the folder whole and its OK keeps it.
            QString shownFolder, drawn, tip;
            int room = 0;
            QTimer::singleShot(0, &dlg, [&] {
                CLocalSetupDlg* window = dlg.m_pLocalSetupDlg;
                ASSERT_NE(window, nullptr);
                ASSERT_NE(window->m_pGlobalPage, nullptr);
                const CSkinLabel& row = window->m_pGlobalPage->m_lblValue[kGlobalFolderItem];
                shownFolder = row.GetWindowText();
                drawn = row.ShownText();
                tip = row.toolTip();
                room = QFontMetrics(row.m_font).horizontalAdvance(drawn) <= row.width() ? 1 : 0;
                QTest::mouseClick(&window->m_btnOk, Qt::LeftButton, Qt::NoModifier, QPoint(40, 10));
            });
            dlg.OnButton(IDC_LOCAL_SETUP);
            EXPECT_EQ(shownFolder.toStdString(), c.expected);
            // The row draws the folder's start and its end within its width
            // (the middle gives way), and its tooltip holds it whole.
            const QString expected = QString::fromStdString(c.expected);
            EXPECT_EQ(room, 1) << drawn.toStdString();
            EXPECT_TRUE(drawn.startsWith(expected.left(8))) << drawn.toStdString();
            EXPECT_TRUE(drawn.endsWith(expected.right(8))) << drawn.toStdString();
            EXPECT_LT(drawn.size(), expected.size());
            EXPECT_EQ(tip, expected);
            EXPECT_EQ(dlg.m_strLocation, c.expected);
            EXPECT_TRUE(dlg.boxes.empty());
            dlg.DestroyWindow();
        }
        // Stored whole: the next start reads it whole, undamaged.
        CLocalSettings next;
        next.LoadClientFile("", 1033, std::time_t(1215000000));
        next.LoadLocalSetup();
        EXPECT_EQ(next.m_strLocation, c.expected);
        EXPECT_EQ(next.InvalidSettings(), 0u);
        EXPECT_EQ(next.ResetSettings() & CLocalSettings::kResetLocation, 0u);
        // Every folder made lies on the whole path or under it.
        for (const auto& e : std::filesystem::recursive_directory_iterator(c.root)) {
            const std::string p = e.path().string();
            EXPECT_TRUE(c.expected.compare(0, p.size(), p) == 0 ||
                        p.compare(0, c.expected.size() + 1, c.expected + "/") == 0)
                << p;
        }
    }
}

// OK with a data folder that cannot be written: the question is asked over
// the local setup window; Cancel goes back to choose again, OK keeps it.
TEST_F(ClientDlgTest, AnUnwritableDataFolderIsToldAtOk)
{
    TestClientDlg dlg(nullptr, FakeDeps(events, dir, false, true));
    ASSERT_TRUE(dlg.Create());
    // Under a file: no folder can be made there, not even by root.
    WriteFileBytes(dir.File("blocked"), "a file");
    const std::string unwritable = dir.File("blocked") + "/data";
    std::vector<ShownBox> shown;
    CLocalSetupDlg* window = nullptr;
    bool stayed = false;
    QTimer::singleShot(0, &dlg, [&] {
        ASSERT_NE(dlg.m_pLocalSetupDlg, nullptr);
        dlg.m_pLocalSetupDlg->ShowOpacityPage();
        window = PressOkWithFolder(dlg, unwritable, kNotifyBoxCancel, &shown);
        // The folder is tried aside: the window answers meanwhile.
        EXPECT_TRUE(window->CheckingFolder());
        ASSERT_TRUE(PumpUntil([&] { return !shown.empty() && !window->CheckingFolder(); }));
        stayed = dlg.m_pLocalSetupDlg == window && window->isVisible() && window->m_pGlobalPage;
        AnswerBox(dlg, kNotifyBoxOk, &shown);
        QTest::mouseClick(&window->m_btnOk, Qt::LeftButton, Qt::NoModifier, QPoint(40, 10));
    });
    dlg.OnButton(IDC_LOCAL_SETUP);
    EXPECT_TRUE(stayed) << "Cancel goes back to the Global page";
    EXPECT_EQ(dlg.m_pLocalSetupDlg, nullptr);
    ASSERT_EQ(shown.size(), 2u);
    for (const ShownBox& box : shown) {
        EXPECT_EQ(box.over, window);
        ASSERT_EQ(box.lines.size(), 3u);
        EXPECT_TRUE(box.fits);
        EXPECT_EQ(box.lines[0], "This folder cannot be written:");
        EXPECT_TRUE(ShowsWhole(box.lines[1], QString::fromStdString(unwritable)))
            << box.lines[1].toStdString();
        EXPECT_TRUE(ShowsWhole(box.lines[2],
                               "Stills, downloads, the connection log and the address book will "
                               "not be saved there.\nOK keeps it, Cancel chooses another."))
            << box.lines[2].toStdString();
    }
    EXPECT_EQ(dlg.m_strLocation, unwritable) << "kept, as the operator chose";
    // A writable folder passes without a word, its Log and Upgrade made.
    shown.clear();
    QTimer::singleShot(0, &dlg, [&] {
        std::strcpy(dlg.m_pLocalSetupDlg->m_pRecord->Location, Location().c_str());
        QTest::mouseClick(&dlg.m_pLocalSetupDlg->m_btnOk, Qt::LeftButton, Qt::NoModifier, QPoint(40, 10));
    });
    dlg.OnButton(IDC_LOCAL_SETUP);
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(dlg.m_strLocation, Location());
    EXPECT_TRUE(std::filesystem::is_directory(Location() + "/Log"));
    EXPECT_TRUE(std::filesystem::is_directory(Location() + "/Upgrade"));
    dlg.DestroyWindow();
}

// A data folder that does not answer (here its try is held behind work of
// the test's on the same folder) holds neither the local setup window nor
// the main window: past the folders' bound the box says it does not answer
// and asks as for a folder that cannot be written; its late answer changes
// nothing.
TEST_F(ClientDlgTest, ADataFolderThatDoesNotAnswerIsAskedAboutAtOk)
{
    TestClientDlg dlg(nullptr, FakeDeps(events, dir, false, true));
    ASSERT_TRUE(dlg.Create());
    const std::string stalled = dir.File("stalled");
    std::promise<void> answer;
    std::shared_future<void> answered = answer.get_future().share();
    StartFolderJob<bool>(
        nullptr, stalled,
        [answered] {
            answered.wait();
            return true;
        },
        nullptr);
    SetFolderAnswerBoundForTesting(std::chrono::milliseconds(20));
    std::vector<ShownBox> shown;
    CLocalSetupDlg* window = nullptr;
    bool stayed = false;
    QTimer::singleShot(0, &dlg, [&] {
        window = PressOkWithFolder(dlg, stalled, kNotifyBoxCancel, &shown);
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->CheckingFolder());
        EXPECT_FALSE(window->m_btnOk.m_bEnabled);
        ASSERT_TRUE(PumpUntil([&] { return !shown.empty(); }));
        EXPECT_FALSE(window->CheckingFolder());
        stayed = dlg.m_pLocalSetupDlg == window && window->m_pGlobalPage;
        // The folder answers late: nothing more is asked, the window stays.
        answer.set_value();
        ASSERT_TRUE(PumpUntil([] { return FolderJobsRunning() == 0; }));
        QCoreApplication::processEvents();
        EXPECT_EQ(shown.size(), 1u);
        EXPECT_EQ(dlg.m_pLocalSetupDlg, window);
        QTest::mouseClick(&window->m_btnCancel, Qt::LeftButton, Qt::NoModifier, QPoint(40, 10));
    });
    dlg.OnButton(IDC_LOCAL_SETUP);
    SetFolderAnswerBoundForTesting(std::chrono::milliseconds(5000));
    EXPECT_TRUE(stayed);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].lines[0], "This folder does not answer:");
    EXPECT_NE(dlg.m_strLocation, stalled);
    dlg.DestroyWindow();
}

// A window ended (as a dropped session ends its windows) while the box over
// it still runs its own loop: the box goes with it and nothing is deleted
// twice; the main window lives and runs the next window as before.
TEST_F(ClientDlgTest, TheLocalSetupWindowEndedUnderItsOpenBoxIsDeletedOnce)
{
    TestClientDlg dlg(nullptr, FakeDeps(events, dir, false, true));
    ASSERT_TRUE(dlg.Create());
    WriteFileBytes(dir.File("blocked"), "a file");
    const std::string unwritable = dir.File("blocked") + "/data";
    QPointer<CLocalSetupDlg> window;
    QPointer<CSkinMessageDlg> box;
    int tries = 200000;
    std::function<void()> endUnderBox = [&] {
        if (!dlg.m_pMessageDlg || !dlg.m_pMessageDlg->isVisible()) {
            if (--tries > 0)
                QTimer::singleShot(0, &dlg, endUnderBox);
            else
                ADD_FAILURE() << "no box was shown";
            return;
        }
        box = dlg.m_pMessageDlg;
        EXPECT_EQ(box->parentWidget(), window.data());
        EndWindow(window);
    };
    QTimer::singleShot(0, &dlg, [&] {
        window = dlg.m_pLocalSetupDlg;
        ASSERT_NE(window, nullptr);
        std::strcpy(window->m_pRecord->Location, unwritable.c_str());
        endUnderBox();
        QTest::mouseClick(&window->m_btnOk, Qt::LeftButton, Qt::NoModifier, QPoint(40, 10));
    });
    dlg.OnButton(IDC_LOCAL_SETUP);
    EXPECT_TRUE(PumpUntil([&] { return !window && !box; }));
    EXPECT_EQ(dlg.m_pLocalSetupDlg, nullptr);
    EXPECT_EQ(dlg.m_pMessageDlg, nullptr);
    EXPECT_NE(dlg.m_strLocation, unwritable) << "nothing taken from a window that never said OK";
    // The next window opens and closes as ever.
    bool reopened = false;
    QTimer::singleShot(0, &dlg, [&] {
        CLocalSetupDlg* next = dlg.m_pLocalSetupDlg;
        ASSERT_NE(next, nullptr);
        reopened = next->isVisible();
        QTest::mouseClick(&next->m_btnClose, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    });
    dlg.OnButton(IDC_LOCAL_SETUP);
    EXPECT_TRUE(reopened);
    EXPECT_EQ(dlg.m_pLocalSetupDlg, nullptr);
    dlg.DestroyWindow();
}

// Runs `act` once `ready` holds, checking again each time the event loop
// comes round (the open box's own loop included).
void WhenReady(QObject* context, std::function<bool()> ready, std::function<void()> act, int tries = 200000)
{
    QTimer::singleShot(0, context, [context, ready, act, tries] {
        if (ready())
            act();
        else if (tries > 0)
            WhenReady(context, ready, act, tries - 1);
        else
            ADD_FAILURE() << "never ready";
    });
}

// A notice that comes while a question of the local setup is open shows over
// it; once the notice has gone, the main window still knows the question's
// box is open, until that one goes too.
TEST_F(ClientDlgTest, ANoticeOverALocalSetupBoxLeavesThatBoxKnownOpen)
{
    TestClientDlg dlg(nullptr, FakeDeps(events, dir, false, true));
    ASSERT_TRUE(dlg.Create());
    dlg.showBoxes = true;
    WriteFileBytes(dir.File("blocked"), "a file");
    QPointer<CSkinMessageDlg> outer;
    QPointer<CSkinMessageDlg> inner;
    bool openDuring = false;
    bool openAfter = false;
    bool slotBack = false;
    const auto click = [](CSkinTextButton& button) {
        QTest::mouseClick(&button, Qt::LeftButton, Qt::NoModifier, QPoint(40, 10));
    };
    QTimer::singleShot(0, &dlg, [&] {
        CLocalSetupDlg* window = dlg.m_pLocalSetupDlg;
        ASSERT_NE(window, nullptr);
        std::strcpy(window->m_pRecord->Location, (dir.File("blocked") + "/data").c_str());
        WhenReady(
            &dlg, [&] { return dlg.m_pMessageDlg && dlg.m_pMessageDlg->isVisible(); },
            [&] {
                outer = dlg.m_pMessageDlg;
                PostMessage(dlg.Handle(), WM_NOTIFY_EVENT, 0, MakeNotifyParam(NOTIFY_VERSION, 0));
                WhenReady(
                    &dlg, [&] { return dlg.m_pMessageDlg != outer && dlg.m_pMessageDlg->isVisible(); },
                    [&] {
                        inner = dlg.m_pMessageDlg;
                        openDuring = dlg.ModalDialogOpen();
                        click(inner->m_btnOk);
                        WhenReady(
                            &dlg, [&] { return !inner; },
                            [&] {
                                openAfter = dlg.ModalDialogOpen();
                                slotBack = dlg.m_pMessageDlg == outer;
                                // OK keeps the folder and closes the window.
                                click(outer->m_btnOk);
                            });
                    });
            });
        click(window->m_btnOk);
    });
    dlg.OnButton(IDC_LOCAL_SETUP);
    EXPECT_TRUE(PumpUntil([&] { return !outer && !inner; }));
    EXPECT_TRUE(openDuring);
    EXPECT_TRUE(openAfter) << "the question's box is still open";
    EXPECT_TRUE(slotBack);
    EXPECT_EQ(dlg.m_pMessageDlg, nullptr);
    EXPECT_FALSE(dlg.ModalDialogOpen());
    ASSERT_EQ(dlg.boxes.size(), 1u);
    EXPECT_EQ(dlg.boxes[0].text[0], "Version information");
    dlg.DestroyWindow();
}

// The one report of a Save: how many of its pictures were not written and
// why, where, and which cameras' were; the one-picture text only for one.
TEST_F(ClientDlgTest, ASaveWithPicturesNotWrittenSaysHowManyAndWhich)
{
    TestClientDlg dlg(nullptr, FakeDeps(events, dir, false, true));
    ASSERT_TRUE(dlg.Create());
    dlg.showBoxes = true;
    const std::string folder = Location() + "/Saved/";
    struct Case
    {
        std::vector<bool> written; // per channel from 0: a picture that can be written
        std::vector<QString> lines;
    };
    const QString where = QString::fromStdString("Could not write in " + folder);
    const Case cases[] = {
        {{true, false, true, false, true, true},
         {"2 of 6 pictures were not saved.", where, "Saved: cameras 1, 3, 5, 6"}},
        {{false, false}, {"2 of 2 pictures were not saved.", where, "None of them was saved."}},
        {{false}, {"The picture was not saved.", where}},
        {{true, true}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines.empty() ? QString("all written").toStdString() : c.lines[0].toStdString());
        std::vector<CSaveImageThread::Job> jobs;
        for (std::size_t ch = 0; ch < c.written.size(); ++ch) {
            CSaveImageThread::Job job;
            job.channel = static_cast<int>(ch);
            job.width = 352;
            job.height = 288;
            job.pictureFormat = PictureBuffer::kFormatYuv420;
            // A picture short of its size cannot be drawn, and so not written.
            job.picture.assign(c.written[ch] ? 352 * 288 * 3 / 2 : 100, 0x80);
            job.saveFormat = kStillFormatBmp;
            job.name = "door";
            job.folder = folder;
            jobs.push_back(std::move(job));
        }
        std::vector<ShownBox> shown;
        if (!c.lines.empty())
            AnswerBox(dlg, kNotifyBoxOk, &shown);
        dlg.StartSaveWorkers(std::move(jobs), folder);
        ASSERT_TRUE(PumpUntil([&] { return dlg.ReapSaveWorkers() == 0; }));
        if (c.lines.empty()) {
            for (int i = 0; i < 5; ++i)
                QCoreApplication::processEvents();
            EXPECT_EQ(dlg.m_pMessageDlg, nullptr);
            continue;
        }
        ASSERT_TRUE(PumpUntil([&] { return !shown.empty() && !dlg.m_pMessageDlg; }));
        EXPECT_EQ(shown[0].over, &dlg);
        ASSERT_EQ(shown[0].lines.size(), c.lines.size());
        for (std::size_t i = 0; i < c.lines.size(); ++i)
            EXPECT_TRUE(ShowsFitted(shown[0].lines[i], c.lines[i])) << shown[0].lines[i].toStdString();
    }
    dlg.DestroyWindow();
}

// The backup pages ask the main window's drive through a probe they run
// aside, never through DiskSpace on the GUI thread.
TEST_F(ClientDlgTest, TheSearchWindowAsksTheDriveThroughAProbe)
{
    TestClientDlg dlg(nullptr, FakeDeps(events, dir, false, true));
    ASSERT_TRUE(dlg.Create());
    CClientSearchMain main(dlg);
    const std::function<std::int64_t()> probe = main.DiskSpaceProbe();
    ASSERT_TRUE(probe);
    const std::int64_t aside = std::async(std::launch::async, probe).get();
    EXPECT_GT(aside, 0);
    // Other programs write meanwhile: the same drive within a gigabyte.
    EXPECT_NEAR(static_cast<double>(aside), static_cast<double>(main.DiskSpace()), 1000.0);
    dlg.DestroyWindow();
}

// The free space a backup is held against is that of the drive its sets go
// to: with a small drive mounted on the Download folder, that drive is asked
// (at once and aside), not the data folder's.
TEST_F(ClientDlgTest, TheBackupAsksTheDriveOfTheDownloadFolder)
{
    ClientDeps deps = FakeDeps(events, dir, false, true);
    const std::string download = Location() + "/Download";
    deps.probeDisk = [download](const std::string& path, DiskFacts& out) {
        const bool onDownload = path == download || path.rfind(download + "/", 0) == 0;
        out.cdrom = false;
        out.freeBytes = (onDownload ? 64ull : 500000ull) * kDiskSpaceUnit;
        out.totalBytes = 2 * out.freeBytes;
        return true;
    };
    TestClientDlg dlg(nullptr, std::move(deps));
    ASSERT_TRUE(dlg.Create());
    CClientSearchMain main(dlg);
    ASSERT_EQ(main.DownloadFolder(), download);
    EXPECT_EQ(main.DiskSpace(), 64);
    const std::function<std::int64_t()> probe = main.DiskSpaceProbe();
    ASSERT_TRUE(probe);
    EXPECT_EQ(std::async(std::launch::async, probe).get(), 64);
    dlg.DestroyWindow();
}

// A Save while a picture of the previous Save still waits for a folder that
// stalls: the new Save starts at once (the earlier worker of the channel is
// not waited for), both pictures are written once the folder answers, and
// one report counts both Saves' pictures.
TEST_F(ClientDlgTest, ASaveWhileAnEarlierPictureWaitsForTheFolderDoesNotWait)
{
    TestClientDlg dlg(nullptr, FakeDeps(events, dir, false, true));
    ASSERT_TRUE(dlg.Create());
    dlg.showBoxes = true;
    const std::string folder = Location() + "/Saved/";
    auto gate = std::make_shared<SaveGate>();
    SetSaveWorkerHookForTesting([gate](int channel) {
        if (channel == 2)
            gate->Hold(true); // only the first picture of the channel is held
    });
    auto save = [&](const std::string& name, bool writable) { SaveOne(dlg, 2, name, folder, writable); };
    std::vector<ShownBox> shown;
    AnswerBox(dlg, kNotifyBoxOk, &shown);
    save("first", true);
    ASSERT_TRUE(PumpUntil([&] { return gate->Held() == 1; }));
    save("second", false); // returns at once: the first worker is not joined
    ASSERT_TRUE(PumpUntil([&] { return dlg.ReapSaveWorkers() == 1; })) << "the held picture runs on";
    EXPECT_EQ(dlg.m_stillReport.asked, 2);
    gate->Release();
    ASSERT_TRUE(PumpUntil([&] { return dlg.ReapSaveWorkers() == 0; }));
    SetSaveWorkerHookForTesting(nullptr);
    EXPECT_TRUE(std::filesystem::exists(folder + "first_03.bmp"));
    // One report for both: the held picture written, the other not.
    ASSERT_TRUE(PumpUntil([&] { return !shown.empty() && !dlg.m_pMessageDlg; }));
    ASSERT_GE(shown[0].lines.size(), 1u);
    EXPECT_TRUE(ShowsFitted(shown[0].lines[0], "1 of 2 pictures were not saved."))
        << shown[0].lines[0].toStdString();
    dlg.DestroyWindow();
}

// Downloads that end while the program's end waits for the disk (the
// window's notices are stopped by then), and one the end itself stopped:
// each is told before the program ends, in a box while the operator waits,
// on the standard error when nobody does (a signal's end); each once, and
// the counts of those a failure cut and of those the end stopped are
// returned for the exit status.
TEST_F(ClientDlgTest, DownloadEndsThatComeDuringTheProgramsEndAreTold)
{
    TestClientDlg dlg(nullptr, FakeDeps(events, dir, false, true));
    ASSERT_TRUE(dlg.Create());
    dlg.showBoxes = true;
    dlg.StopNotices();
    DownloadSummary failed;
    failed.setName = "park";
    failed.framesWritten = 300;
    failed.failed = true;
    failed.failure = 0;
    failed.end = TransferEnd::Failed;
    failed.sets = 2;
    failed.reach = 1199145600u + 15 * 3600 + 3 * 60 + 12; // 2008-01-01 15:03:12
    DownloadSummary quit = failed;
    quit.failed = false;
    quit.failure = -1;
    quit.end = TransferEnd::Quit;
    struct Case
    {
        bool boxes;
        const char* name;
    };
    for (const Case c :
         {Case{true, "the operator waits: a box"}, Case{false, "a signal's end: the standard error"}}) {
        SCOPED_TRACE(c.name);
        const std::size_t endedBefore = dlg.DownloadEnds()->EndedByTheProgramsEnd() + 1;
        dlg.DownloadEnds()->DownloadClosed(quit);
        dlg.DownloadEnds()->DownloadClosed(failed);
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        ASSERT_EQ(dlg.m_pMessageDlg, nullptr) << "the stopped notices told it";
        std::vector<ShownBox> shown;
        // Every box as it shows: its lines, then OK.
        QTimer answer;
        QPointer<CSkinMessageDlg> last;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            CSkinMessageDlg* box = dlg.m_pMessageDlg;
            if (!box || !box->isVisible() || box == last)
                return;
            last = box;
            ShownBox lines;
            for (const CSkinLabel& line : box->m_lblLine)
                if (line.isVisible())
                    lines.lines.push_back(line.GetWindowText());
            shown.push_back(lines);
            QTest::mouseClick(&box->m_btnOk, Qt::LeftButton, Qt::NoModifier, QPoint(40, 10));
        });
        if (c.boxes)
            answer.start(5);
        testing::internal::CaptureStderr();
        EXPECT_EQ(dlg.TellDownloadEnds(c.boxes), 1);
        const std::string printed = testing::internal::GetCapturedStderr();
        if (c.boxes) {
            ASSERT_EQ(shown.size(), 2u);
            // Quit's stop: how far the sets reach.
            ASSERT_GE(shown[0].lines.size(), 2u);
            EXPECT_EQ(shown[0].lines[0], "Download stopped (Quit).");
            EXPECT_EQ(shown[0].lines[1], "Kept as park, up to 15:03:12, sets: 2");
            // The cause first, then what the sets hold and how far they reach.
            ASSERT_GE(shown[1].lines.size(), 2u);
            EXPECT_TRUE(shown[1].lines[0].startsWith("Download cut: the disk is full: "))
                << shown[1].lines[0].toStdString();
            EXPECT_EQ(shown[1].lines[1], "Kept as park, up to 15:03:12, sets: 2");
            EXPECT_EQ(printed.find("clientk5:"), std::string::npos) << printed;
        } else {
            EXPECT_TRUE(shown.empty());
            EXPECT_EQ(printed.rfind(
                          "clientk5: Download stopped (Quit). Kept as park, up to 15:03:12, sets: 2\n", 0),
                      0u)
                << printed;
            EXPECT_NE(printed.find("\nclientk5: Download cut: the disk is full: "), std::string::npos)
                << printed;
            EXPECT_NE(printed.find(" Kept as park, up to 15:03:12, sets: 2\n"), std::string::npos) << printed;
            EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 2) << printed;
        }
        EXPECT_EQ(dlg.TellDownloadEnds(c.boxes), 0) << "told once";
        // Quit's own stop counts for the exit status.
        EXPECT_EQ(dlg.DownloadEnds()->EndedByTheProgramsEnd(), endedBefore);
    }
    dlg.DestroyWindow();
}

// What the settings store keeps for the next start, or "-" when it holds
// no such value.
std::string KeptValue()
{
    std::string bytes(1 << 20, '\0');
    std::size_t size = bytes.size();
    if (!RegKey::ReadValue(UntoldStore::kKey, UntoldStore::kValue, bytes.data(), size))
        return "-";
    bytes.resize(size);
    return bytes;
}

// Of it, the ends told only on the standard error, one a line, or "-".
std::string KeptUntoldEnds()
{
    const std::string value = KeptValue();
    if (value == "-")
        return value;
    std::string ends;
    for (const std::string& end : ParseUntoldAtStart(value).ends)
        ends += (ends.empty() ? "" : "\n") + end;
    return ends;
}

// A download end told only on the standard error (a signal's end: no box)
// is lost to an operator whose desktop session ended, so it is kept in the
// settings store too, after what other runs kept; a window that never
// showed (the run ended first) leaves it kept. The next shown window tells
// every kept end in one box, once, and they are then no longer kept; an end
// kept meanwhile by another copy of the client stays for the run after.
// Nothing is kept on read-only media.
TEST_F(ClientDlgTest, DownloadEndsToldOnlyOnTheStandardErrorAreToldByTheNextWindowOnce)
{
    // A window whose notices are stopped, as at the program's end.
    auto endingWindow = [this](bool readOnly) {
        auto dlg = std::make_unique<TestClientDlg>(nullptr, FakeDeps(events, dir, readOnly, true));
        EXPECT_TRUE(dlg->Create());
        dlg->StopNotices();
        return dlg;
    };
    // A download of `set` whose disk failed during the wait, told with no
    // box: the line printed, without its "clientk5: ".
    auto tellOnStderr = [](TestClientDlg& dlg, const std::string& set) {
        DownloadSummary failed;
        failed.setName = set;
        failed.framesWritten = 300;
        failed.failed = true;
        failed.failure = 0;
        failed.end = TransferEnd::Failed;
        failed.sets = 1;
        dlg.DownloadEnds()->DownloadClosed(failed);
        testing::internal::CaptureStderr();
        EXPECT_EQ(dlg.TellDownloadEnds(false), 1);
        std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_EQ(printed.rfind("clientk5: ", 0), 0u) << printed;
        printed = printed.substr(std::min<std::size_t>(10, printed.size()));
        if (!printed.empty() && printed.back() == '\n')
            printed.pop_back();
        return printed;
    };
    auto endOfRun = [&](const std::string& set, bool readOnly) {
        const auto dlg = endingWindow(readOnly);
        const std::string printed = tellOnStderr(*dlg, set);
        dlg->DestroyWindow();
        return printed;
    };
    endOfRun("readonly", true);
    EXPECT_EQ(KeptUntoldEnds(), "-") << "read-only media keep nothing";

    const std::string first = endOfRun("park", false);
    EXPECT_EQ(first.rfind("Download cut: the disk is full:", 0), 0u) << first;
    EXPECT_EQ(KeptUntoldEnds(), first);
    const std::string second = endOfRun("gate", false);
    EXPECT_EQ(KeptUntoldEnds(), first + "\n" + second) << "appended to what the earlier run kept";
    {
        // Ended before its window showed anything: still kept.
        TestClientDlg dlg(nullptr, FakeDeps(events, dir, false, true));
        ASSERT_TRUE(dlg.Create());
        dlg.DestroyWindow();
        EXPECT_TRUE(dlg.boxes.empty());
    }
    EXPECT_EQ(KeptUntoldEnds(), first + "\n" + second);

    std::string third;
    {
        // Another copy of the client, which keeps its own end while the box is up.
        const auto other = endingWindow(false);
        TestClientDlg dlg(nullptr, FakeDeps(events, dir, false, true));
        dlg.showBoxes = true;
        std::vector<ShownBox> shown;
        AnswerBox(dlg, kNotifyBoxOk, &shown);
        ASSERT_TRUE(dlg.Create());
        dlg.beforeBox = [&] { third = tellOnStderr(*other, "third"); };
        ASSERT_TRUE(PumpUntil([&] { return !shown.empty() && !dlg.m_pMessageDlg; }));
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].over, &dlg);
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_TRUE(shown[0].fits);
        ASSERT_EQ(shown[0].lines.size(), 2u);
        EXPECT_TRUE(ShowsWhole(shown[0].lines[0],
                               "When the client last ended, it told these only on its standard error:"))
            << shown[0].lines[0].toStdString();
        EXPECT_TRUE(ShowsWhole(shown[0].lines[1], QString::fromStdString(first + second)))
            << shown[0].lines[1].toStdString();
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
        EXPECT_EQ(shown.size(), 1u) << "told once";
        dlg.DestroyWindow();
        other->DestroyWindow();
    }
    EXPECT_EQ(KeptUntoldEnds(), third) << "what was told is no longer kept; what came meanwhile is";
    EXPECT_EQ(third.rfind("Download cut:", 0), 0u) << third;

    {
        TestClientDlg dlg(nullptr, FakeDeps(events, dir, false, true));
        dlg.showBoxes = true;
        std::vector<ShownBox> shown;
        AnswerBox(dlg, kNotifyBoxOk, &shown);
        ASSERT_TRUE(dlg.Create());
        ASSERT_TRUE(PumpUntil([&] { return !shown.empty() && !dlg.m_pMessageDlg; }));
        ASSERT_EQ(shown[0].lines.size(), 2u);
        EXPECT_TRUE(ShowsWhole(shown[0].lines[1], QString::fromStdString(third)));
        dlg.DestroyWindow();
    }
    EXPECT_EQ(KeptUntoldEnds(), "");
    TestClientDlg next(nullptr, FakeDeps(events, dir, false, true));
    ASSERT_TRUE(next.Create());
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_TRUE(next.boxes.empty()) << "nothing left to tell";
    next.DestroyWindow();
}

// Kept ends and a damaged settings store at one start: both are told, the
// ends once the settings box has returned, and are then no longer kept.
TEST_F(ClientDlgTest, KeptDownloadEndsAreToldAfterTheDamagedSettingsBox)
{
    {
        RegKey key;
        ASSERT_TRUE(key.Create("Software\\Varo\\KOLA5500\\DownloadEnds"));
        ASSERT_TRUE(key.SetString("Untold", "Download complete: park"));
    }
    const std::string store = RegKey::StoreFile();
    WriteFileBytes(store, "\x01\x02garbage\n" + ReadFileBytes(store));
    TestClientDlg dlg(nullptr, FakeDeps(events, dir, false, true));
    dlg.showBoxes = true;
    std::vector<ShownBox> shown;
    // Each box is answered once it shows; the second comes while the first is up.
    dlg.beforeBox = [&] { AnswerBox(dlg, kNotifyBoxOk, &shown); };
    ASSERT_TRUE(dlg.Create());
    ASSERT_TRUE(PumpUntil([&] { return shown.size() == 2 && !dlg.m_pMessageDlg; }));
    EXPECT_EQ(shown[0].lines[0], "The damaged settings file was repaired.");
    ASSERT_EQ(shown[1].lines.size(), 2u);
    EXPECT_EQ(shown[1].lines[1], "Download complete: park");
    EXPECT_EQ(KeptUntoldEnds(), "");
    dlg.DestroyWindow();
}

// A settings file of an earlier version keeps its ends and lost log records
// in stores of their own: the first start moves them into the one store,
// once (the old values are left empty), tells them, and keeps nothing
// twice. Read-only media move nothing.
TEST_F(ClientDlgTest, WhatAnEarlierVersionKeptIsMovedIntoTheOneStoreAndToldOnce)
{
    const std::string oldEnds = "Software\\Varo\\KOLA5500\\DownloadEnds";
    const std::string oldLost = "Software\\Varo\\KOLA5500\\ConnectLog";
    {
        RegKey key;
        ASSERT_TRUE(key.Create(oldEnds));
        ASSERT_TRUE(key.SetString("Untold", "The download was stopped. Could not write in /x/\nsecond"));
        key.Close();
        ASSERT_TRUE(key.Create(oldLost));
        ASSERT_TRUE(key.SetDword("LostRecords", 4));
    }
    // Kept already by a newer run: stays, and comes first.
    UntoldStore::Keep({"newer"}, 1);
    {
        TestClientDlg dlg(nullptr, FakeDeps(events, dir, true, true));
        ASSERT_TRUE(dlg.Create());
        EXPECT_EQ(dlg.EarlierLostConnectLogRecords(), 0);
        dlg.DestroyWindow();
        EXPECT_EQ(KeptUntoldEnds(), "newer") << "read-only media move nothing";
    }
    TestClientDlg dlg(nullptr, FakeDeps(events, dir, false, true));
    dlg.showBoxes = true;
    std::vector<ShownBox> shown;
    AnswerBox(dlg, kNotifyBoxOk, &shown);
    ASSERT_TRUE(dlg.Create());
    EXPECT_EQ(dlg.EarlierLostConnectLogRecords(), 5);
    std::string value(64, '\0');
    std::size_t size = value.size();
    ASSERT_TRUE(RegKey::ReadValue(oldEnds, "Untold", value.data(), size));
    EXPECT_EQ(size, 0u) << "moved once";
    std::uint32_t lost = 1;
    RegKey key;
    ASSERT_TRUE(key.Open(oldLost));
    ASSERT_TRUE(key.QueryDword("LostRecords", lost));
    EXPECT_EQ(lost, 0u);
    ASSERT_TRUE(PumpUntil([&] { return !shown.empty() && !dlg.m_pMessageDlg; }));
    ASSERT_EQ(shown[0].lines.size(), 2u);
    EXPECT_TRUE(ShowsWhole(shown[0].lines[1], "newerThe download was stopped. Could not write in /x/second"))
        << shown[0].lines[1].toStdString();
    EXPECT_EQ(KeptUntoldEnds(), "") << "told, then no longer kept";
    dlg.EarlierLostConnectLogRecordsTold();
    EXPECT_EQ(ParseUntoldAtStart(KeptValue()).lostLogRecords, 0);
    dlg.DestroyWindow();
}

// A still picture or an address book write that failed after its window
// went is told at the program's end on the standard error and kept with
// the download ends: the next window tells it once.
TEST_F(ClientDlgTest, EndsOfWorkAsideToldAtTheProgramsEndAreToldByTheNextWindow)
{
    CAsideWork::Instance().KeepEnd("still:/p/CH1.jpg", "clientk5: a still picture was not saved: /p/CH1.jpg");
    CAsideWork::Instance().KeepEnd("book:/p/book", "clientk5: the address book was not saved: /p/book");
    {
        TestClientDlg dlg(nullptr, FakeDeps(events, dir, false, true));
        ASSERT_TRUE(dlg.Create());
        dlg.DestroyWindow();
        // The window's own folder jobs are done: only the two ends are told.
        CAsideWork::Instance().WaitAll(AsideKind::Folder, std::chrono::minutes(1));
        std::vector<std::string> told;
        testing::internal::CaptureStderr();
        CClientApp::FinishWorkAside(std::chrono::milliseconds(0), &told);
        const std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_EQ(printed, "clientk5: a still picture was not saved: /p/CH1.jpg\n"
                           "clientk5: the address book was not saved: /p/book\n");
        dlg.KeepUntoldEnds(told);
    }
    EXPECT_EQ(KeptUntoldEnds(), "a still picture was not saved: /p/CH1.jpg\n"
                                "the address book was not saved: /p/book");
    TestClientDlg dlg(nullptr, FakeDeps(events, dir, false, true));
    dlg.showBoxes = true;
    std::vector<ShownBox> shown;
    AnswerBox(dlg, kNotifyBoxOk, &shown);
    ASSERT_TRUE(dlg.Create());
    ASSERT_TRUE(PumpUntil([&] { return !shown.empty() && !dlg.m_pMessageDlg; }));
    ASSERT_EQ(shown[0].lines.size(), 2u);
    EXPECT_TRUE(ShowsWhole(shown[0].lines[1], "a still picture was not saved: /p/CH1.jpg"
                                              "the address book was not saved: /p/book"))
        << shown[0].lines[1].toStdString();
    EXPECT_EQ(KeptUntoldEnds(), "");
    dlg.DestroyWindow();
}

// The kept ends are read from the settings file, which anything may have
// written: control characters and bytes that are no text are not shown as
// such, a long line is cut, only the newest ends are kept, and a value too
// large to be ours, or of another type, reads as none (the next end kept
// replaces it).
TEST_F(ClientDlgTest, KeptDownloadEndsReadSafelyFromADamagedStore)
{
    std::string many;
    for (int i = 1; i <= 25; ++i)
        many += "end " + std::to_string(i) + "\n";
    std::vector<std::string> newest;
    for (int i = 6; i <= 25; ++i)
        newest.push_back("end " + std::to_string(i));
    const std::string longLine(5000, 'x');
    struct Case
    {
        const char* name;
        std::string stored;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"two", "one\ntwo", {"one", "two"}},
        {"blank lines and ends", "\n\r\n  one \r\n\n", {"one"}},
        {"control characters", std::string("a\x1b[31mred\x07\tb\0c", 14), {"a [31mred b c"}},
        {"no text", "\xff\xfe ok", {"\xef\xbf\xbd\xef\xbf\xbd ok"}},
        {"too many", many, newest},
        {"too long", longLine, {std::string(297, 'x') + "..."}},
        {"nothing", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UntoldDownloadEndLines(c.stored), c.lines);
    }

    // The one store's value: an end a line ("E"), the log's lost records
    // ("L"), bounded as the ends above.
    std::string manyTagged;
    for (int i = 1; i <= 25; ++i)
        manyTagged += "E\tend " + std::to_string(i) + "\n";
    struct StoreCase
    {
        const char* name;
        std::string stored;
        std::vector<std::string> ends;
        int lost;
    };
    const StoreCase storeCases[] = {
        {"ends and a count", "E\tone\nL\t3\r\nE\ttwo", {"one", "two"}, 3},
        {"untagged lines and other kinds", "one\nX\tx\nE two\nEE\tz\n", {}, 0},
        {"control characters", std::string("E\t\x1b[31mred\x07\tb\0c\n", 15), {"[31mred b c"}, 0},
        {"too many", manyTagged, newest, 0},
        {"too long", "E\t" + longLine, {std::string(297, 'x') + "..."}, 0},
        {"counts add up to the largest int", "L\t2147483647\nL\t5\n", {}, std::numeric_limits<int>::max()},
        {"no counts", "L\t-3\nL\t12a\nL\t\nL\t99999999999\nL\t4 4\n", {}, 0},
        {"nothing", "", {}, 0},
    };
    for (const StoreCase& c : storeCases) {
        SCOPED_TRACE(c.name);
        const UntoldAtStart read = ParseUntoldAtStart(c.stored);
        EXPECT_EQ(read.ends, c.ends);
        EXPECT_EQ(read.lostLogRecords, c.lost);
        EXPECT_EQ(ParseUntoldAtStart(FormatUntoldAtStart(read)), read) << "read back as written";
    }

    // In the window: the box fits what it shows; values not ours show nothing.
    struct Stored
    {
        const char* name;
        std::function<void(RegKey&)> write;
        bool shown;
    };
    const Stored stored[] = {
        {"damaged",
         [&](RegKey& k) { k.SetString("Untold", std::string("\x1b]0;x\x07\n") + longLine + "\n" + many); },
         true},
        {"oversized", [](RegKey& k) { k.SetString("Untold", std::string(200000, 'y')); }, false},
        {"a number", [](RegKey& k) { k.SetDword("Untold", 7); }, false},
    };
    for (const Stored& c : stored) {
        SCOPED_TRACE(c.name);
        {
            // The older version's value alone: the end the case before kept is told.
            RegKey key;
            ASSERT_TRUE(key.Create(UntoldStore::kKey));
            ASSERT_TRUE(key.SetString(UntoldStore::kValue, std::string()));
            key.Close();
            ASSERT_TRUE(key.Create("Software\\Varo\\KOLA5500\\DownloadEnds"));
            c.write(key);
        }
        TestClientDlg dlg(nullptr, FakeDeps(events, dir, false, true));
        dlg.showBoxes = true;
        std::vector<ShownBox> shown;
        if (c.shown)
            AnswerBox(dlg, kNotifyBoxOk, &shown);
        ASSERT_TRUE(dlg.Create());
        if (c.shown) {
            ASSERT_TRUE(PumpUntil([&] { return !shown.empty() && !dlg.m_pMessageDlg; }));
            ASSERT_EQ(shown[0].lines.size(), 2u);
            EXPECT_TRUE(shown[0].fits);
            EXPECT_TRUE(shown[0].lines[1].startsWith("end 6")) << shown[0].lines[1].toStdString();
            std::string told;
            for (const std::string& end : newest)
                told += end;
            EXPECT_TRUE(ShowsWhole(shown[0].lines[1], QString::fromStdString(told)))
                << shown[0].lines[1].toStdString();
            EXPECT_EQ(KeptUntoldEnds(), "");
        } else {
            for (int i = 0; i < 20; ++i)
                QCoreApplication::processEvents();
            EXPECT_TRUE(dlg.boxes.empty());
        }
        DownloadSummary failed;
        failed.setName = "after";
        failed.failed = true;
        failed.failure = 2;
        failed.end = TransferEnd::Failed;
        dlg.StopNotices();
        dlg.DownloadEnds()->DownloadClosed(failed);
        testing::internal::CaptureStderr();
        EXPECT_EQ(dlg.TellDownloadEnds(false), 1);
        const std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_EQ(KeptUntoldEnds() + "\n", printed.substr(10)) << "only the new end is kept";
        dlg.DestroyWindow();
    }
}

// A Save into a folder that stopped answering (the test holds the picture's
// write): past the bound of work aside the window says that the folder does
// not answer, once, and Save stays pressable; a second Save of the camera is
// told again, not queued behind the first (no second thread, no second copy
// of the picture). Once the folder answers, one report counts both Saves.
TEST_F(ClientDlgTest, ASaveOnAFolderThatDoesNotAnswerIsToldAndNotQueuedAgain)
{
    TestClientDlg dlg(nullptr, FakeDeps(events, dir, false, true));
    ASSERT_TRUE(dlg.Create());
    dlg.showBoxes = true;
    SetFolderAnswerBoundForTesting(std::chrono::milliseconds(50));
    const std::string folder = Location() + "/Saved/";
    auto gate = std::make_shared<SaveGate>();
    SetSaveWorkerHookForTesting([gate](int) { gate->Hold(false); });
    CSkinButton* save = dlg.Button(IDC_SAVE);
    ASSERT_NE(save, nullptr);
    save->Enable(false); // as a Save press leaves it while its pictures are written
    const auto saveShown = [&] { return save->m_bEnabled; };
    const auto told = [&](std::vector<ShownBox>& shown, std::size_t count) {
        return PumpUntil([&] {
            dlg.ReapSaveWorkers(); // as the Save's poll timer does
            return shown.size() == count && !dlg.m_pMessageDlg;
        });
    };
    const auto isNoAnswer = [&](const ShownBox& box) {
        return box.lines.size() == 3u && ShowsFitted(box.lines[0], "This folder does not answer:") &&
               ShowsFitted(box.lines[2],
                           "Pictures taken are written once it answers; Save takes none meanwhile.");
    };
    std::vector<ShownBox> shown;
    AnswerBox(dlg, kNotifyBoxOk, &shown);
    SaveOne(dlg, 2, "first", folder, true);
    ASSERT_TRUE(told(shown, 1));
    EXPECT_TRUE(isNoAnswer(shown[0])) << (shown[0].lines.empty() ? "" : shown[0].lines[0].toStdString());
    EXPECT_TRUE(saveShown()) << "a press would go unanswered";
    const std::shared_ptr<CSaveImageThread> first = dlg.m_arrSaveThread[2];
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(CSaveImageDrain::Instance().Running(), 1u);
    // Told once while the picture waits.
    for (int i = 0; i < 20; ++i) {
        dlg.ReapSaveWorkers();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(dlg.m_pMessageDlg, nullptr);

    AnswerBox(dlg, kNotifyBoxOk, &shown);
    SaveOne(dlg, 2, "second", folder, true);
    EXPECT_EQ(dlg.m_arrSaveThread[2], first);
    EXPECT_TRUE(dlg.m_earlierSaveThreads.empty());
    EXPECT_EQ(CSaveImageDrain::Instance().Running(), 1u) << "a second thread and copy for the camera";
    ASSERT_TRUE(told(shown, 2));
    EXPECT_TRUE(isNoAnswer(shown[1]));

    // The folder answers: the first picture is written, the second never taken.
    AnswerBox(dlg, kNotifyBoxOk, &shown);
    EXPECT_EQ(gate->Held(), 1);
    gate->Release();
    ASSERT_TRUE(PumpUntil([&] { return dlg.ReapSaveWorkers() == 0; }));
    ASSERT_TRUE(PumpUntil([&] { return shown.size() == 3 && !dlg.m_pMessageDlg; }));
    SetSaveWorkerHookForTesting(nullptr);
    SetFolderAnswerBoundForTesting(std::chrono::milliseconds(5000));
    ASSERT_EQ(shown[2].lines.size(), 3u);
    EXPECT_TRUE(ShowsFitted(shown[2].lines[0], "1 of 2 pictures were not saved."))
        << shown[2].lines[0].toStdString();
    EXPECT_TRUE(
        ShowsFitted(shown[2].lines[1], QString::fromStdString("The folder does not answer: " + folder)))
        << shown[2].lines[1].toStdString();
    EXPECT_TRUE(ShowsFitted(shown[2].lines[2], "Saved: cameras 3"));
    EXPECT_TRUE(std::filesystem::exists(folder + "first_03.bmp"));
    EXPECT_FALSE(std::filesystem::exists(folder + "second_03.bmp"));
    EXPECT_EQ(CSaveImageDrain::Instance().WaitAll(std::chrono::seconds(60)), 0u);
    dlg.DestroyWindow();
}

// The main window goes while a picture waits for a folder that stalls (a USB
// stick or a share that stopped answering): its end does not wait for the
// worker, whether DestroyWindow ran first (the program's end) or only the
// destructor. The picture is written whole once the folder answers, and the
// program's bounded wait tells a picture not finished by then.
TEST_F(ClientDlgTest, AWindowThatGoesWhileAPictureWaitsForTheFolderDoesNotWait)
{
    const std::string folder = Location() + "/Saved/";
    struct Gate
    {
        std::mutex lock;
        std::condition_variable open;
        bool held = false;
        bool released = false;
        bool passed = false;
    };
    for (const bool destroyFirst : {true, false}) {
        SCOPED_TRACE(destroyFirst ? "DestroyWindow, then the destructor" : "the destructor alone");
        auto gate = std::make_shared<Gate>();
        SetSaveWorkerHookForTesting([gate](int) {
            std::unique_lock<std::mutex> hold(gate->lock);
            gate->held = true;
            gate->open.notify_all();
            gate->open.wait_for(hold, std::chrono::seconds(60), [&] { return gate->released; });
            gate->passed = true;
        });
        const std::string name = destroyFirst ? "gone" : "dropped";
        {
            TestClientDlg dlg(nullptr, FakeDeps(events, dir, false, true));
            ASSERT_TRUE(dlg.Create());
            SaveOne(dlg, 4, name, folder, true);
            {
                std::unique_lock<std::mutex> hold(gate->lock);
                ASSERT_TRUE(gate->open.wait_for(hold, std::chrono::seconds(60), [&] { return gate->held; }));
            }
            if (destroyFirst)
                dlg.DestroyWindow();
        }
        {
            std::lock_guard<std::mutex> hold(gate->lock);
            EXPECT_FALSE(gate->passed) << "the window's end waited for the worker";
        }
        EXPECT_EQ(CSaveImageDrain::Instance().Running(), 1u);
        // The program's end while the folder still stalls: told, not waited for.
        testing::internal::CaptureStderr();
        EXPECT_EQ(CClientDlg::FinishSavedPictures(std::chrono::milliseconds(0)), 1);
        EXPECT_NE(testing::internal::GetCapturedStderr().find(
                      "clientk5: 1 still picture(s) not finished: the data folder did not take them"),
                  std::string::npos);

        {
            std::lock_guard<std::mutex> hold(gate->lock);
            gate->released = true;
            gate->open.notify_all();
        }
        testing::internal::CaptureStderr();
        EXPECT_EQ(CClientDlg::FinishSavedPictures(std::chrono::seconds(60)), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        SetSaveWorkerHookForTesting(nullptr);
        // Whole: the size the bitmap's header names, no temporary left.
        const std::string bytes = ReadFileBytes(folder + name + "_05.bmp");
        ASSERT_GE(bytes.size(), 54u);
        EXPECT_EQ(bytes.substr(0, 2), "BM");
        const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
        EXPECT_EQ(std::uint32_t(b[2]) | std::uint32_t(b[3]) << 8 | std::uint32_t(b[4]) << 16 |
                      std::uint32_t(b[5]) << 24,
                  bytes.size());
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            EXPECT_NE(entry.path().filename().string().rfind(".still-", 0), 0u) << "a temporary left behind";
    }
}

// Connection log records a run could not write are kept in the settings
// store (the data folder is what did not take them), added to what earlier
// runs kept; a run that loses none keeps nothing. The next window's Log page
// tells them once as a line of their own, and they are then no longer kept.
TEST_F(ClientDlgTest, RecordsTheLogLostAreToldOnTheNextRunsLogPage)
{
    auto kept = []() -> std::int64_t {
        const std::string value = KeptValue();
        return value == "-" ? -1 : ParseUntoldAtStart(value).lostLogRecords;
    };
    auto run = [this] {
        TestClientDlg dlg(nullptr, FakeDeps(events, dir, false, true));
        EXPECT_TRUE(dlg.Create());
        dlg.DestroyWindow();
        testing::internal::CaptureStderr();
        const int lost = dlg.FinishConnectLog();
        testing::internal::GetCapturedStderr();
        return lost;
    };
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(kept(), -1) << "nothing lost, nothing kept";

    // The log's folder is a file: every record of the runs is lost.
    std::filesystem::remove_all(Location() + "/Log");
    WriteFileBytes(Location() + "/Log", "x");
    int lostInAll = 0;
    for (int i = 0; i < 2; ++i) {
        const int lost = run();
        EXPECT_GT(lost, 0);
        lostInAll += lost;
        EXPECT_EQ(kept(), lostInAll);
    }
    std::filesystem::remove(Location() + "/Log");

    TestClientDlg dlg(nullptr, FakeDeps(events, dir, false, true));
    ASSERT_TRUE(dlg.Create());
    EXPECT_EQ(kept(), lostInAll) << "kept until the Log page has shown it";
    CLocalSearchDlg search(&dlg, 255);
    search.Create();
    search.ShowLogMenu();
    auto* page = dynamic_cast<CLocalLogPage*>(search.Page(LocalSlot::Log));
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return page->isVisible() && !search.Reading(); }));
    EXPECT_EQ(page->EarlierLostLine(),
              QString::fromStdString(search.PageText(IDS_LOCAL_LOG_LOST_EARLIER)).arg(lostInAll));
    EXPECT_TRUE(page->EarlierLostLine().startsWith(QString::number(lostInAll) + " "));
    EXPECT_TRUE(page->LostLine().isEmpty()) << "this run lost nothing";
    EXPECT_EQ(kept(), 0) << "told once";
    search.DestroyWindow();
    dlg.DestroyWindow();
    EXPECT_EQ(dlg.FinishConnectLog(), 0);
    EXPECT_EQ(kept(), 0);

    TestClientDlg next(nullptr, FakeDeps(events, dir, false, true));
    ASSERT_TRUE(next.Create());
    EXPECT_EQ(next.EarlierLostConnectLogRecords(), 0);
    next.DestroyWindow();
}

} // namespace

// The Load command's picture is read aside: a file whose folder stopped
// answering (here a FIFO nobody writes) opens no viewer and holds nothing;
// once it answers, the viewer opens with its picture at its size.
TEST_F(ClientDlgTest, TheLoadedPictureIsReadAside)
{
    TestClientDlg dlg(nullptr, FakeDeps(events, dir, false, true));
    ASSERT_TRUE(dlg.Create());
    std::filesystem::create_directories(Location() + "/Saved");
    const std::string file = Location() + "/Saved/held.bmp";
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);

    dlg.ShowSavedPicture(file);
    QCoreApplication::processEvents();
    EXPECT_EQ(dlg.m_pImageViewDlg, nullptr) << "nothing shows before the file is read";

    QSize seen;
    QTimer probe;
    probe.setInterval(5);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        CImageViewDlg* viewer = dlg.m_pImageViewDlg;
        if (viewer && viewer->IsModalRunning() && viewer->isVisible()) {
            seen = viewer->size();
            viewer->EndDialog(2);
        }
    });
    probe.start();
    QImage picture(40, 30, QImage::Format_RGB888);
    picture.fill(Qt::yellow);
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(picture.save(&buffer, "BMP"));
    }
    QFile writer(QString::fromStdString(file));
    ASSERT_TRUE(writer.open(QIODevice::WriteOnly)); // meets the read aside
    writer.write(bytes);
    writer.close();
    ASSERT_TRUE(PumpUntil([&] { return seen.isValid() && dlg.m_pImageViewDlg == nullptr; }));
    EXPECT_EQ(seen, QSize(40, 30));
}
