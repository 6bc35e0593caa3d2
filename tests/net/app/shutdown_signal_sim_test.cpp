// The system ends the client during a download (a service stop, the
// machine's shutdown, a log-out): SIGTERM reaches a client process of its own
// while the recorder simulator streams a backup into its Download folder. The
// client runs Quit's shutdown without its question and exits; every set it
// made is whole (trailers written), the download it stopped is told, and its
// settings and log are kept.
//
// The client process is this test program run again as a child: the real
// main window with the program's own services, run by the same function the
// program's main uses, and started on a download once it is logged in.
#include "../../WidgetInput.h"
#include "../BackupSetReader.h"
#include "../BackupTestFiles.h"
#include "MainWindowSim.h"
#include "RecorderSim.h"
#include "SimTransfer.h"
#include "app/ClientApp.h"
#include "app/ClientDlg.h"
#include "app/FinishDownloads.h"
#include "app/MainLayout.h"
#include "app/NotifyTable.h"
#include "app/SkinMessageDlg.h"
#include "app/UntoldStore.h"
#include "local/LocalFolderScan.h"
#include "net/AddressBookStore.h"
#include "net/ConnectLog.h"
#include "net/NetClient.h"
#include "platform/AsideWork.h"
#include "platform/RegKey.h"
#include "video/SaveImageThread.h"

#include <QApplication>
#include <QCoreApplication>
#include <QProcess>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kChildMarker = "K5_SHUTDOWN_SIGNAL_CHILD";
constexpr const char* kHeldDiskMarker = "K5_SHUTDOWN_HELD_DISK";
// The held disk fails (full) on a line from the parent.
constexpr const char* kFailingMarker = "K5_SHUTDOWN_FAILING";
// On a line from the parent the operator quits, says yes to stopping the
// download and then presses Quit now.
constexpr const char* kQuitNowMarker = "K5_SHUTDOWN_QUIT_NOW";
// Instead of a download, once logged in: work handed aside that the
// program's end finds unfinished or failed ("still", "folder", "book"), or
// none ("none"); on a line from the parent the operator quits.
constexpr const char* kAsideMarker = "K5_SHUTDOWN_ASIDE";
// The held disk takes this much of the download before it stops answering.
constexpr std::uint64_t kHeldFrom = 1u << 20;
// The child's shutdown bounds, and its part in a recorder that takes nothing:
// on a line from the parent it sends until a send waits for the recorder.
constexpr const char* kFrozenMarker = "K5_SHUTDOWN_FROZEN";
constexpr CShutdownSignals::Bounds kFrozenBounds{
    std::chrono::milliseconds(1000), std::chrono::milliseconds(5000), std::chrono::milliseconds(2500)};
// A request the recorder does not know (it takes it and answers nothing).
constexpr std::uint16_t kFillerRequest = 500;
// 2008-01-01 00:00:00, where the simulator's recordings start.
constexpr std::uint32_t kStart = 1199145600u;
// A set is closed and the next begun every 2 MB.
constexpr std::uint64_t kSplitBytes = 2u << 20;

std::vector<std::uint8_t> ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A folder that never answers: the worker that asks it waits for good (the
// process ends without it).
void NeverAnswers()
{
    static std::mutex lock;
    static std::condition_variable never;
    std::unique_lock<std::mutex> hold(lock);
    never.wait(hold, [] { return false; });
}

// Work the window hands aside, as the operator leaves it: a still picture
// whose Saved folder stalls, an address book write whose folder stalls, or
// one that fails (its folder is a file) with its dialog gone.
void StartWorkAside(CClientDlg& dlg, const std::string& kind)
{
    const std::string folder = dlg.DataLocation() + "/Saved/";
    if (kind == "still") {
        SetSaveWorkerHookForTesting([](int) { NeverAnswers(); });
        CSaveImageThread::Job job;
        job.channel = 2;
        job.width = 352;
        job.height = 288;
        job.pictureFormat = PictureBuffer::kFormatYuv420;
        job.picture.assign(352 * 288 * 3 / 2, 0x80);
        job.saveFormat = kStillFormatBmp;
        job.name = "held";
        job.folder = folder;
        std::vector<CSaveImageThread::Job> jobs;
        jobs.push_back(std::move(job));
        dlg.StartSaveWorkers(std::move(jobs), folder);
    } else if (kind == "folder") {
        CAsideWork::Instance().Start(AsideKind::Folder, "book", [] { NeverAnswers(); });
    } else if (kind == "book") {
        const std::string notAFolder = dlg.DataLocation() + "/blocked";
        fs::create_directories(dlg.DataLocation());
        std::ofstream(notAFolder) << "a file";
        AddressBookRecord record{};
        StartBookWrite(nullptr, notAFolder + "/ConnectInfoEx.log", {record}, nullptr);
    }
}

// The child: the client as the program runs it, its settings and data
// folder under the HOME and XDG_CONFIG_HOME the parent gave it.
void RunClient()
{
    const QByteArray port = qgetenv("K5_SHUTDOWN_PORT");
    ClientDeps deps = ClientDeps::Defaults();
    // The machine's own screen saver, sound card and mixer are left alone.
    deps.inhibitScreenSaver = [] { return std::shared_ptr<void>(); };
    deps.hasSoundDevice = [] { return false; };
    deps.createMixer = [] { return CreateInProcessMixer(40000, false); };
    deps.isReadOnlyMedia = [] { return false; };
    CClientDlg dlg(nullptr, deps);
    dlg.SetCommandLine("127.0.0.1 " + port.toStdString() + " admin pw");
    // Once logged in with the backup right: ten minutes of two cameras into
    // the Download folder, as the backup pages start it.
    bool started = false;
    std::shared_ptr<CMemoryBackupFileSystem> heldDisk;
    const std::string aside = qEnvironmentVariable(kAsideMarker).toStdString();
    QTimer starter;
    QObject::connect(&starter, &QTimer::timeout, [&] {
        const std::shared_ptr<CNetClient> net = dlg.m_pNetClient;
        if (started || !net || !net->m_bLogin || !net->HasRight(RIGHT_BACKUP))
            return;
        started = true;
        if (!aside.empty()) {
            StartWorkAside(dlg, aside);
            std::printf("aside ready\n");
            std::fflush(stdout);
            return;
        }
        const k5sim::Bytes body = k5sim::SimTransfer::RangeBody(0x3, kStart, kStart + 600);
        std::array<std::uint8_t, 24> range{};
        std::copy(body.begin(), body.end(), range.begin());
        BackupSetOptions options;
        options.folder = dlg.DataLocation() + "/Download";
        options.name = "term";
        options.splitSize = kSplitBytes;
        if (qEnvironmentVariableIsSet(kHeldDiskMarker)) {
            // A share that stops answering once it has taken the first
            // frames: no write ever comes back after that.
            auto held = std::make_shared<CMemoryBackupFileSystem>();
            held->HoldWritesFrom(kHeldFrom);
            options.fileSystem = held;
            heldDisk = held;
        }
        const bool ok = net->StartBackup(20000, std::move(options), range);
        std::printf("download %s\n", ok ? "started" : "refused");
        std::fflush(stdout);
    });
    starter.start(20);
    // Told to by the parent (once the recorder takes nothing), the client
    // sends requests until one waits for room that never comes: the goodbye
    // then finds the socket full and its send lock held.
    const bool frozen = qEnvironmentVariableIsSet(kFrozenMarker);
    const bool failing = qEnvironmentVariableIsSet(kFailingMarker);
    const bool quitNow = qEnvironmentVariableIsSet(kQuitNowMarker);
    std::atomic<long long> sendingSince{0};
    std::thread filler;
    // The operator's answers: yes to the question, Quit now in the box that
    // counts down (the one with no OK).
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<CSkinMessageDlg*>(w);
            if (!box || !box->isVisible())
                continue;
            ClickWidget(box->m_btnOk.isVisible() ? static_cast<QWidget*>(&box->m_btnOk) : &box->m_btnCancel);
            return;
        }
    });
    QSocketNotifier told(0, QSocketNotifier::Read);
    told.setEnabled(frozen || failing || quitNow || !aside.empty());
    QObject::connect(&told, &QSocketNotifier::activated, [&] {
        told.setEnabled(false);
        if (quitNow || !aside.empty()) {
            answer.start(20);
            dlg.OnButton(IDC_QUIT);
            return;
        }
        if (failing) {
            // The stick fills while the shutdown waits for it.
            if (heldDisk) {
                heldDisk->FailAt(".vid", 0);
                heldDisk->HoldWrites(false);
            }
            return;
        }
        const std::shared_ptr<CNetClient> net = dlg.m_pNetClient;
        if (!net)
            return;
        filler = std::thread([net, &sendingSince] {
            const std::vector<std::uint8_t> junk(60000, 0x5a);
            for (;;) {
                sendingSince = std::chrono::steady_clock::now().time_since_epoch().count();
                if (!net->Send(kFillerRequest, junk.data(), junk.size()))
                    break;
            }
            sendingSince = 0;
        });
    });
    QTimer blocked;
    QObject::connect(&blocked, &QTimer::timeout, [&] {
        const long long since = sendingSince.load();
        if (since != 0 && std::chrono::steady_clock::now().time_since_epoch().count() - since >
                              std::chrono::nanoseconds(300ms).count()) {
            blocked.stop();
            std::printf("send blocked\n");
            std::fflush(stdout);
        }
    });
    if (frozen)
        blocked.start(20);
    const int status = CClientApp::RunMainWindow(dlg, frozen ? kFrozenBounds : CShutdownSignals::Bounds());
    if (filler.joinable())
        filler.join();
    std::printf("client ended\n");
    std::fflush(stdout);
    // The status the program's main would return.
    if (status != 0)
        std::_Exit(status);
}

// The parent's side: a home for the child, the recorder it connects to, and
// the child run as the test of `name`, reading its output as it comes.
class ShutdownSignal : public ::testing::Test
{
protected:
    // True in the child, which has run the client instead.
    bool RunChildPart(bool heldDisk, bool frozen = false, bool failing = false, bool quitNow = false,
                      const std::string& aside = std::string())
    {
        if (!qEnvironmentVariableIsSet(kChildMarker) ||
            qEnvironmentVariable(kAsideMarker).toStdString() != aside ||
            heldDisk != qEnvironmentVariableIsSet(kHeldDiskMarker) ||
            frozen != qEnvironmentVariableIsSet(kFrozenMarker) ||
            failing != qEnvironmentVariableIsSet(kFailingMarker) ||
            quitNow != qEnvironmentVariableIsSet(kQuitNowMarker))
            return false;
        RunClient();
        return true;
    }
    void StartChild(bool heldDisk, bool frozen = false, bool failing = false, bool quitNow = false,
                    const std::string& aside = std::string())
    {
        ASSERT_TRUE(home.isValid());
        root = home.path().toStdString();
        data = root / "data";
        store = root / "config" / "Varo" / "KOLA5500.conf";
        fs::create_directories(store.parent_path());
        // The settings the client finds at start: its data folder.
        RegKey::SetStoreFileForTesting(store.string());
        {
            RegKey key;
            ASSERT_TRUE(key.Create(std::string(CLocalSettings::kRegistryRoot) + "Location"));
            key.SetString("Location", data.string());
        }
        RegKey::SetStoreFileForTesting(std::string());

        sim.OnHello(
            [](k5sim::RecorderSim& s) { s.Send(k5sim::id::RIGHT_CHANGE, mainsim::RightsFor("admin")); });
        // The recorder pauses after this many frames: the download is under
        // way, some sets closed and one open, when the signal comes.
        transfer.Config().holdAfter = kHeld;
        transfer.Config().keepFrames = false;
        ASSERT_TRUE(sim.Start());

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QString::fromLatin1(kChildMarker), QStringLiteral("1"));
        if (heldDisk)
            env.insert(QString::fromLatin1(kHeldDiskMarker), QStringLiteral("1"));
        if (frozen)
            env.insert(QString::fromLatin1(kFrozenMarker), QStringLiteral("1"));
        if (failing)
            env.insert(QString::fromLatin1(kFailingMarker), QStringLiteral("1"));
        if (quitNow)
            env.insert(QString::fromLatin1(kQuitNowMarker), QStringLiteral("1"));
        if (!aside.empty())
            env.insert(QString::fromLatin1(kAsideMarker), QString::fromStdString(aside));
        env.insert(QStringLiteral("K5_SHUTDOWN_PORT"), QString::number(sim.Port()));
        // The child runs this one test whole, whatever shard this run is.
        env.remove(QStringLiteral("GTEST_TOTAL_SHARDS"));
        env.remove(QStringLiteral("GTEST_SHARD_INDEX"));
        child.setProcessEnvironment(env);
        child.setWorkingDirectory(home.path());
        child.setProcessChannelMode(QProcess::MergedChannels);
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=") + QString::fromLatin1(test->test_suite_name()) +
                     QLatin1Char('.') + QString::fromLatin1(test->name())});
        ASSERT_TRUE(child.waitForStarted(10000));
    }
    const std::string& Output()
    {
        childOutput += QString::fromLocal8Bit(child.readAll()).toStdString();
        return childOutput;
    }
    // The line that tells a download left cut, as the child printed it
    // (without "clientk5: "), or empty: its cause, then its name, its sets
    // and how far they reach (within the ten minutes asked for).
    std::string CutLine(const std::string& cause)
    {
        const std::string& log = Output();
        const std::string head = "clientk5: " + cause + " Kept as term, up to 00:0";
        const std::size_t at = log.find(head);
        if (at == std::string::npos)
            return std::string();
        const std::size_t end = log.find('\n', at);
        const std::string line =
            log.substr(at + 10, end == std::string::npos ? std::string::npos : end - at - 10);
        // "mm:ss, sets: N": the time its last whole frame reaches.
        const std::string rest = line.substr(head.size() - 10);
        if (rest.size() < 13 || !std::isdigit(static_cast<unsigned char>(rest[0])) || rest[1] != ':' ||
            rest.compare(4, 8, ", sets: ") != 0)
            return std::string();
        return line;
    }
    // The ends the child kept in its settings for the next start.
    UntoldAtStart Kept()
    {
        RegKey::SetStoreFileForTesting(store.string());
        const UntoldAtStart kept = UntoldStore::Read();
        RegKey::SetStoreFileForTesting(std::string());
        return kept;
    }
    // The next start's main window over the child's settings: it tells what
    // was kept, once it shows.
    std::string ToldAtNextStart()
    {
        RegKey::SetStoreFileForTesting(store.string());
        const std::string told = mainsim::ToldByANewMainWindow();
        RegKey::SetStoreFileForTesting(std::string());
        return told;
    }
    // Waits on the child (its output read as it comes) until `done`.
    bool WaitFor(const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + 120s * mainsim::kDeadlineStretch;
        while (!done()) {
            if (child.state() == QProcess::NotRunning || std::chrono::steady_clock::now() > deadline)
                return false;
            child.waitForReadyRead(50);
            Output();
        }
        return true;
    }
    void TearDown() override
    {
        if (child.state() != QProcess::NotRunning) {
            child.kill();
            child.waitForFinished(10000);
        }
        transfer.Release();
    }

    static constexpr std::size_t kHeld = 1800;
    QTemporaryDir home{mainsim::ScratchRoot() + QStringLiteral("/shutdown-XXXXXX")};
    fs::path root, data, store;
    k5sim::RecorderSim sim;
    k5sim::SimTransfer transfer{sim};
    QProcess child;
    std::string childOutput;
};

TEST_F(ShutdownSignal, TermDuringADownloadLeavesEverySetWhole)
{
    if (RunChildPart(false))
        return;
    ASSERT_NO_FATAL_FAILURE(StartChild(false));
    const auto output = [&] { return Output(); };
    const auto waitFor = [&](const std::function<bool()>& done) { return WaitFor(done); };
    ASSERT_TRUE(waitFor([&] { return transfer.FramesSent() >= kHeld; })) << output();
    // Every frame the recorder sent has reached the writer's files.
    const fs::path download = data / "Download";
    const auto written = [&] {
        std::uint64_t bytes = 0;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(download, ec)) {
            if (entry.path().extension() == ".vid")
                bytes += entry.file_size(ec);
        }
        return bytes;
    };
    waitFor([&] { return written() >= transfer.BytesSent() - transfer.BytesSent() / 8; });
    ASSERT_GE(written(), 3 * kSplitBytes / 2) << "the download has not made a second set";

    ASSERT_EQ(::kill(static_cast<pid_t>(child.processId()), SIGTERM), 0);
    const bool finished = child.waitForFinished(60000 * mainsim::kDeadlineStretch);
    const std::string log = output();
    if (!finished)
        child.kill();
    ASSERT_TRUE(finished) << log;
    // Ended by itself, not by the signal: Quit's way, to its end. The
    // download it stopped is told by its name and how far its sets reach,
    // on the standard error and at the next start, and the status says
    // that the end stopped it.
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << log;
    EXPECT_EQ(child.exitCode(), kExitDownloadStopped) << log;
    const std::string stopped = CutLine("Download stopped: the system ended the client.");
    EXPECT_NE(stopped, "") << log;
    const UntoldAtStart kept = Kept();
    ASSERT_EQ(kept.ends.size(), 1u);
    EXPECT_EQ(kept.ends[0], stopped);
    EXPECT_NE(ToldAtNextStart().find(stopped), std::string::npos);
    EXPECT_NE(log.find("download started"), std::string::npos) << log;
    EXPECT_NE(log.find("client ended"), std::string::npos) << log;
    // The shutdown told the recorder: the transfer stopped, then goodbye.
    EXPECT_EQ(sim.Count(k5sim::id::TRANS_OFF_REQ), 1u);
    EXPECT_EQ(sim.Count(k5sim::id::BYE48), 1u);

    // Every set reads whole, by the local search's scan and by a reader of
    // the file layout: headers, trailers and every cross-reference.
    const LocalScanResult scan = ScanDownloadFolder(download.string(), LocalScan::FileList);
    EXPECT_EQ(scan.skipped, 0) << scan.firstSkipped << ": " << LocalSetFaultName(scan.firstFault);
    ASSERT_GE(scan.sets.size(), 2u);
    std::size_t frames = 0;
    for (const LocalSetRef& ref : scan.sets) {
        SCOPED_TRACE(ref.name);
        CLocalFileSet set;
        ASSERT_EQ(set.OpenFiles(ref.idxPath), LocalSetFault::None);
        EXPECT_EQ(set.Validate(LocalFamilyFile::Vid), LocalSetFault::None);
        const fs::path idx = ref.idxPath;
        backup_reader::Set read;
        std::string error;
        EXPECT_TRUE(backup_reader::ReadSet(ReadFile(idx), ReadFile(fs::path(idx).replace_extension(".vih")),
                                           ReadFile(fs::path(idx).replace_extension(".vid")), read, error))
            << error;
        frames += read.frames.size();
    }
    // What arrived before the signal was kept, not only the closed sets.
    EXPECT_GT(frames, kHeld / 2);

    // The settings are as they were, and the log tells the program's exit.
    RegKey::SetStoreFileForTesting(store.string());
    char location[512] = {};
    std::size_t size = sizeof location;
    EXPECT_TRUE(RegKey::ReadValue(std::string(CLocalSettings::kRegistryRoot) + "Location", "Location",
                                  location, size));
    RegKey::SetStoreFileForTesting(std::string());
    EXPECT_EQ(std::string(location, size), data.string());
    std::string bytes;
    ASSERT_TRUE(LoadConnectLogFile((data / "Log" / CConnectLog::kFileName).string(), bytes));
    const std::vector<ConnectLogRecord> records = ParseConnectLog(bytes);
    EXPECT_TRUE(std::any_of(records.begin(), records.end(), [](const ConnectLogRecord& r) {
        return r.type == 1 && r.subtype == 2;
    })) << "no program-exit record";
}

// The disk holds the download's writer for good (a share that stopped
// answering) when SIGTERM comes: the client runs the shutdown, then waits
// for the disk within its bound, and a second SIGTERM ends it at once.
TEST_F(ShutdownSignal, ASecondTermEndsTheWaitForAHeldDiskAtOnce)
{
    if (RunChildPart(true))
        return;
    ASSERT_NO_FATAL_FAILURE(StartChild(true));
    ASSERT_TRUE(WaitFor([&] { return transfer.FramesSent() >= kHeld; })) << Output();
    ASSERT_EQ(::kill(static_cast<pid_t>(child.processId()), SIGTERM), 0);
    // The shutdown has told the recorder goodbye and waits for the disk.
    ASSERT_TRUE(WaitFor([&] { return sim.Count(k5sim::id::BYE48) >= 1; })) << Output();
    EXPECT_EQ(child.state(), QProcess::Running) << "the writer still holds frames";
    const auto signalled = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(static_cast<pid_t>(child.processId()), SIGTERM), 0);
    // Far less than the bound: the second signal is not waited out.
    const auto bound = CShutdownSignals::Bounds().whole;
    ASSERT_TRUE(child.waitForFinished(static_cast<int>((bound / 2).count()))) << Output();
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, bound);
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << Output();
    EXPECT_EQ(child.exitCode(), kExitSetsLeftCut) << "the last set is left cut: " << Output();
    EXPECT_NE(Output().find("download started"), std::string::npos) << Output();
    EXPECT_EQ(Output().find("client ended"), std::string::npos) << "the process ended at once";
    EXPECT_EQ(sim.Count(k5sim::id::TRANS_OFF_REQ), 1u);
    // The download left cut is told, its cause first.
    EXPECT_NE(CutLine("Download cut: the system's shutdown ended the client before the disk took it."), "")
        << Output();
}

// The recorder's program stops whole (it takes nothing more: the client's
// socket fills and a send waits for room, holding the send lock) while the
// disk holds the download's writer for good, when SIGTERM comes: the stop
// request and goodbye that cannot go out, the wait for the disk and the log
// all end within the shutdown's bound, counted from the signal.
TEST_F(ShutdownSignal, ATermEndsWithinItsBoundWhenTheRecorderTakesNothing)
{
    if (RunChildPart(true, true))
        return;
    ASSERT_NO_FATAL_FAILURE(StartChild(true, true));
    ASSERT_TRUE(WaitFor([&] { return transfer.FramesSent() >= kHeld; })) << Output();
    sim.Freeze();
    child.write("fill\n");
    ASSERT_TRUE(WaitFor([&] { return Output().find("send blocked") != std::string::npos; })) << Output();
    const auto signalled = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(static_cast<pid_t>(child.processId()), SIGTERM), 0);
    const auto limit = kFrozenBounds.whole + 20s * mainsim::kDeadlineStretch;
    ASSERT_TRUE(child.waitForFinished(static_cast<int>(limit.count()))) << Output();
    const auto took = std::chrono::steady_clock::now() - signalled;
    // The process's end is the bound at the latest (a moment for the
    // parent to see it): not the send's own limit and the disk's bound after it.
    EXPECT_LT(took, kFrozenBounds.whole + 1500ms) << Output();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << Output();
    EXPECT_EQ(child.exitCode(), kExitSetsLeftCut) << "the last set is left cut: " << Output();
    EXPECT_EQ(Output().find("client ended"), std::string::npos) << "the held disk's last set stays cut";
    // The bound cut the download: one line says so, with its name, its sets
    // and how far they reach; it is kept, and the next start tells it.
    const std::string cut =
        CutLine("Download cut: the system's shutdown ended the client before the disk took it.");
    ASSERT_NE(cut, "") << Output();
    EXPECT_EQ(Kept().ends, std::vector<std::string>{cut});
    EXPECT_EQ(ToldAtNextStart(), cut);
    EXPECT_TRUE(Kept().ends.empty()) << "told once";
}

// The operator quits during a download, says yes to stopping it, and then
// will not wait for a disk that stopped answering (Quit now): the process
// ends at once with the status that says a set was left cut, and the cut
// download is told in one line on the standard error, kept, and told by the
// next start's window.
TEST_F(ShutdownSignal, QuitNowTellsTheDownloadItLeavesCut)
{
    if (RunChildPart(true, false, false, true))
        return;
    ASSERT_NO_FATAL_FAILURE(StartChild(true, false, false, true));
    ASSERT_TRUE(WaitFor([&] { return transfer.FramesSent() >= kHeld; })) << Output();
    child.write("quit\n");
    ASSERT_TRUE(child.waitForFinished(static_cast<int>((CShutdownSignals::Bounds().whole / 2).count())))
        << Output();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << Output();
    EXPECT_EQ(child.exitCode(), kExitSetsLeftCut) << Output();
    EXPECT_EQ(Output().find("client ended"), std::string::npos) << "the process ended at once";
    EXPECT_EQ(sim.Count(k5sim::id::TRANS_OFF_REQ), 1u);
    const std::string cut = CutLine("Download cut: Quit now ended the client before the disk took it.");
    ASSERT_NE(cut, "") << Output();
    EXPECT_EQ(Output().find("Download cut:"), Output().rfind("Download cut:")) << "told once: " << Output();
    EXPECT_EQ(Kept().ends, std::vector<std::string>{cut});
    EXPECT_EQ(ToldAtNextStart(), cut);
    EXPECT_TRUE(Kept().ends.empty()) << "told once";
}

// The disk fails (the stick fills) while the shutdown a signal asked for
// waits for it: the download's end is not lost with the stopped notices. It
// is told where the program's output goes, and the exit status says that a
// set was left cut.
TEST_F(ShutdownSignal, ADiskThatFailsDuringTheWaitIsToldAndTheStatusIsNotZero)
{
    if (RunChildPart(true, false, true))
        return;
    ASSERT_NO_FATAL_FAILURE(StartChild(true, false, true));
    ASSERT_TRUE(WaitFor([&] { return transfer.FramesSent() >= kHeld; })) << Output();
    ASSERT_EQ(::kill(static_cast<pid_t>(child.processId()), SIGTERM), 0);
    // The shutdown has told the recorder goodbye and waits for the disk.
    ASSERT_TRUE(WaitFor([&] { return sim.Count(k5sim::id::BYE48) >= 1; })) << Output();
    EXPECT_EQ(child.state(), QProcess::Running) << "the writer still holds frames";
    child.write("fail\n");
    ASSERT_TRUE(child.waitForFinished(static_cast<int>((CShutdownSignals::Bounds().whole / 2).count())))
        << Output();
    const std::string log = Output();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << log;
    EXPECT_EQ(child.exitCode(), kExitSetsLeftCut) << log;
    // The cause first, then what the sets hold and how far they reach.
    EXPECT_NE(log.find("clientk5: Download cut: the disk is full: " + data.string()), std::string::npos)
        << log;
    EXPECT_NE(log.find("client ended"), std::string::npos) << "the shutdown ran to its end: " << log;
    // Nobody may have read that line (the desktop session ended): it is kept
    // for the next run's window, in the settings store.
    const std::vector<std::string> kept = Kept().ends;
    ASSERT_EQ(kept.size(), 1u) << log;
    EXPECT_EQ(kept[0].rfind("Download cut: the disk is full:", 0), 0u) << kept[0];
    EXPECT_NE(kept[0].find(" Kept as term, up to 00:0"), std::string::npos) << kept[0];
    EXPECT_NE(log.find("clientk5: " + kept[0] + "\n"), std::string::npos) << kept[0] << "\n" << log;
}

// Still pictures and address book writes the program's end leaves
// unfinished, or that failed with their window gone, are told where the
// program's output goes and kept for the next start, and the exit status
// says that not all was written, whether the system or the operator ended
// the client. Each row is a client process of its own.
struct AsideRow
{
    const char* aside;
    bool quit;        // the operator's Quit, else SIGTERM
    const char* line; // told and kept, from its start; none for "none"
    int status;
};

class ShutdownAside : public ShutdownSignal, public ::testing::WithParamInterface<AsideRow>
{
};

TEST_P(ShutdownAside, WorkLeftUnfinishedIsToldKeptAndInTheStatus)
{
    const AsideRow& row = GetParam();
    if (RunChildPart(false, false, false, false, row.aside))
        return;
    ASSERT_NO_FATAL_FAILURE(StartChild(false, false, false, false, row.aside));
    ASSERT_TRUE(WaitFor([&] { return Output().find("aside ready") != std::string::npos; })) << Output();
    if (row.quit)
        child.write("quit\n");
    else
        ASSERT_EQ(::kill(static_cast<pid_t>(child.processId()), SIGTERM), 0);
    ASSERT_TRUE(child.waitForFinished(static_cast<int>((CShutdownSignals::Bounds().whole / 2).count())))
        << Output();
    const std::string log = Output();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << log;
    EXPECT_EQ(child.exitCode(), row.status) << log;
    EXPECT_NE(log.find("client ended"), std::string::npos) << "the shutdown ran to its end: " << log;
    const std::vector<std::string> kept = Kept().ends;
    if (!row.line) {
        EXPECT_TRUE(kept.empty());
        return;
    }
    ASSERT_EQ(kept.size(), 1u) << log;
    EXPECT_EQ(kept[0].rfind(row.line, 0), 0u) << kept[0];
    EXPECT_NE(log.find("clientk5: " + kept[0] + "\n"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ShutdownAside,
    ::testing::Values(
        AsideRow{"still", false, "1 still picture(s) not finished: the data folder did not take them",
                 kExitWorkLeftUnfinished},
        AsideRow{"still", true, "1 still picture(s) not finished: the data folder did not take them",
                 kExitWorkLeftUnfinished},
        AsideRow{"folder", true, "1 data folder job(s) not finished: the data folder did not answer",
                 kExitWorkLeftUnfinished},
        AsideRow{"book", false, "the address book was not saved: ", kExitWorkLeftUnfinished},
        AsideRow{"book", true, "the address book was not saved: ", kExitWorkLeftUnfinished},
        AsideRow{"none", true, nullptr, 0}));

} // namespace
