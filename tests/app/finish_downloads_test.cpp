// The program's last step while download writers still write what they
// hold: the box that counts down and its quit-at-once button, and the
// bounded wait of a shutdown a signal asked for, which a second signal ends
// at once.
#include "app/FinishDownloads.h"
#include "app/ShutdownSignals.h"

#include "../WidgetInput.h"
#include "../net/BackupFrames.h"
#include "../net/BackupTestFiles.h"
#include "SkinBundle.h"
#include "app/SkinMessageDlg.h"
#include "net/BackupWriter.h"
#include "net/DownloadDrain.h"

#include <QApplication>
#include <QProcess>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// The gate a writer waits at; the test keeps it, since the drain frees the
// writer once it has ended.
struct Gate
{
    std::atomic<bool> open{false};
    void Open()
    {
        open = true;
        CDownloadDrain::Instance().NoteEnded();
    }
};

// A writer that holds `left` bytes until the test opens its gate.
class GatedWriter : public IFinishingWriter
{
public:
    GatedWriter(std::uint64_t left, std::shared_ptr<Gate> gate) : m_left(left), m_gate(std::move(gate)) {}
    void Stop() override {}
    bool Finished() const override { return m_gate->open.load(); }
    std::uint64_t BytesLeft() const override { return Finished() ? 0 : m_left; }

private:
    const std::uint64_t m_left;
    const std::shared_ptr<Gate> m_gate;
};

// A real download writer on a memory disk, finishing in the drain.
class DiskWriter : public IFinishingWriter, public IBackupWriterHost
{
public:
    explicit DiskWriter(std::shared_ptr<CMemoryBackupFileSystem> disk)
        : m_writer(*this, 1, Options(std::move(disk)))
    {
    }
    void Stop() override { m_writer.Stop(); }
    bool Finished() const override { return m_writer.Finished(); }
    std::uint64_t BytesLeft() const override { return m_writer.Queue()->FrameBytes(); }
    CBackupWriter& Writer() { return m_writer; }

    void PostTransfer(UINT, WPARAM) override {}
    void NotifyWriteFailed(int) override {}
    void OnWriterFailed() override {}
    void OnWriterDone() override { CDownloadDrain::Instance().NoteEnded(); }

private:
    static BackupSetOptions Options(std::shared_ptr<CMemoryBackupFileSystem> disk)
    {
        BackupSetOptions o;
        o.folder = "/data/Download";
        o.name = "park";
        o.fileSystem = std::move(disk);
        return o;
    }
    CBackupWriter m_writer;
};

class FinishDownloadsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        UseBundle();
        CDownloadDrain::Instance().Adopt(std::make_unique<GatedWriter>(5u << 20, gate));
    }
    void TearDown() override
    {
        gate->Open();
        CDownloadDrain::Instance().WaitAll(1min);
    }
    // The box the step shows, once it shows.
    static CSkinMessageDlg* ShownBox()
    {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<CSkinMessageDlg*>(w); box && box->isVisible())
                return box;
        }
        return nullptr;
    }
    // Runs `act` on the shown box from the step's own event loop.
    static void OnBox(const std::function<void(CSkinMessageDlg&)>& act)
    {
        auto* poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, poll, [poll, act] {
            if (CSkinMessageDlg* box = ShownBox()) {
                poll->stop();
                poll->deleteLater();
                act(*box);
            }
        });
        poll->start(5);
    }

    const std::shared_ptr<Gate> gate = std::make_shared<Gate>();
};

TEST_F(FinishDownloadsTest, TheBoxCountsDownAndQuitNowLeavesAtOnce)
{
    QString line, button;
    OnBox([&](CSkinMessageDlg& box) {
        line = box.m_lblLine[0].GetWindowText();
        button = box.m_btnCancel.m_strText;
        EXPECT_FALSE(box.m_btnOk.isVisible());
        ClickWidget(&box.m_btnCancel);
    });
    const FinishEnd end = FinishDownloads(
        nullptr, [] { return false; }, 1h, [] { return false; });
    EXPECT_EQ(end, FinishEnd::QuitNow);
    EXPECT_EQ(line, QStringLiteral("Finishing the download: 5.0 MB left"));
    EXPECT_EQ(button, QStringLiteral("Quit now"));
    EXPECT_EQ(CDownloadDrain::Instance().Running(), 1u) << "the writer is left as it is";
}

// With two downloads finishing the box says so and what both still hold.
TEST_F(FinishDownloadsTest, TheBoxSaysHowManyDownloadsAreLeft)
{
    const auto other = std::make_shared<Gate>();
    CDownloadDrain::Instance().Adopt(std::make_unique<GatedWriter>(3u << 20, other));
    QString line;
    OnBox([&](CSkinMessageDlg& box) {
        line = box.m_lblLine[0].GetWindowText();
        ClickWidget(&box.m_btnCancel);
    });
    EXPECT_EQ(FinishDownloads(
                  nullptr, [] { return false; }, 1h, [] { return false; }),
              FinishEnd::QuitNow);
    EXPECT_EQ(line, QStringLiteral("Finishing 2 downloads: 8.0 MB left"));
    other->Open();
}

// Every frame is written and the last set's close waits for the disk to
// make it durable: the box says that the set is being closed, never
// "0.0 MB left", and ends once the close is done.
TEST_F(FinishDownloadsTest, TheLastSetsCloseIsAStepOfItsOwn)
{
    gate->Open();
    ASSERT_TRUE(CDownloadDrain::Instance().WaitAll(1min));
    auto disk = std::make_shared<CMemoryBackupFileSystem>();
    auto writer = std::make_unique<DiskWriter>(disk);
    DiskWriter* w = writer.get();
    for (std::uint32_t time : {100u, 101u}) {
        BackupFrameSpec s;
        s.time = time;
        ASSERT_TRUE(w->Writer().Queue()->Push(BackupItem{false, MakeBackupFrame(s), nullptr, 0, 0}));
    }
    disk->HoldSyncs(true);
    w->Writer().Finish();
    CDownloadDrain::Instance().Adopt(std::move(writer));
    // The close's syncs come after every frame: the writer holds none.
    const auto bound = std::chrono::steady_clock::now() + 1min;
    while (disk->SyncsWaiting() == 0 && std::chrono::steady_clock::now() < bound)
        std::this_thread::yield();
    ASSERT_GT(disk->SyncsWaiting(), 0);
    EXPECT_EQ(CDownloadDrain::Instance().BytesLeft(), 0u);
    QString line;
    OnBox([&](CSkinMessageDlg& box) {
        line = box.m_lblLine[0].GetWindowText();
        disk->HoldSyncs(false);
    });
    EXPECT_EQ(FinishDownloads(
                  nullptr, [] { return false; }, 1h, [] { return false; }),
              FinishEnd::Written);
    EXPECT_EQ(line, QStringLiteral("Closing the file set..."));
    EXPECT_EQ(CDownloadDrain::Instance().Running(), 0u);
}

TEST_F(FinishDownloadsTest, TheBoxClosesOnceTheWritersHaveWrittenAll)
{
    OnBox([&](CSkinMessageDlg&) { gate->Open(); });
    EXPECT_EQ(FinishDownloads(
                  nullptr, [] { return false; }, 1h, [] { return false; }),
              FinishEnd::Written);
    EXPECT_EQ(CDownloadDrain::Instance().Running(), 0u);
}

TEST_F(FinishDownloadsTest, ASignalsShutdownWaitsWithinItsBoundAndASecondSignalEndsItAtOnce)
{
    const auto yes = [] { return true; };
    // No box: a second signal ends the wait at once, however long its bound.
    EXPECT_EQ(FinishDownloads(nullptr, yes, 1h, yes), FinishEnd::QuitNow);
    EXPECT_EQ(ShownBox(), nullptr);
    // The bound passes with the disk still holding the writer.
    EXPECT_EQ(FinishDownloads(nullptr, yes, 50ms, [] { return false; }), FinishEnd::QuitNow);
    // A writer that ends within the bound ends the wait.
    gate->Open();
    EXPECT_EQ(FinishDownloads(nullptr, yes, 1h, [] { return false; }), FinishEnd::Written);
    EXPECT_LT(CShutdownSignals::Bounds().whole, 90s) << "a service manager's usual stop time-out";
}

// The process's end at the signal's bound, while another thread holds a
// standard stream's lock for good (a print to a pipe nobody reads): it ends
// at once all the same, with one line on the standard error and a status
// that says the work was left unfinished. Run as a child of this program.
TEST(ShutdownHardEnd, EndsAtOnceWithALineWhileAStreamIsHeld)
{
    static constexpr char kChild[] = "K5_HARD_END_CHILD";
    if (qEnvironmentVariableIsSet(kChild)) {
        std::atomic<bool> held{false};
        std::thread([&held] {
            flockfile(stdout);
            held = true;
            for (;;)
                ::pause();
        }).detach();
        while (!held.load())
            std::this_thread::yield();
        CShutdownSignals::HardEnd();
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChild), QStringLiteral("1"));
    env.remove(QStringLiteral("GTEST_TOTAL_SHARDS"));
    env.remove(QStringLiteral("GTEST_SHARD_INDEX"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=ShutdownHardEnd.EndsAtOnceWithALineWhileAStreamIsHeld")});
    ASSERT_TRUE(child.waitForStarted(60000));
    const bool ended = child.waitForFinished(60000);
    if (!ended)
        child.kill();
    ASSERT_TRUE(ended) << "the end waited for the held stream";
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), kExitSetsLeftCut);
    const QString err = QString::fromLocal8Bit(child.readAllStandardError());
    EXPECT_TRUE(err.contains(QStringLiteral("clientk5: ended at the shutdown's bound: what was still being "
                                            "written (a download's last set, pictures, log records) is left "
                                            "unfinished\n")))
        << err.toStdString();
}

} // namespace
