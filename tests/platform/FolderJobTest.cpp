// Folder jobs whose work shares its state with the jobs that wait on it: it
// stops once they are all abandoned, starts over when joined again, and
// gives each job its own view of the one result.
#include "platform/FolderJob.h"
#include "TestSupport.h"
#include "platform/AsideWork.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace {

using k5test::Pump;
using k5test::PumpUntil;

const std::string kPrefix = "folderjob-test:";
const std::string kKey = kPrefix + "held";
constexpr auto kBound = std::chrono::seconds(10);

// A folder that answers a step at a time, when the test asks: before each
// step the work looks whether anyone still waits, so what it sees is fixed by
// the test's own order of calls, not by the threads' pace.
class HeldFolder
{
public:
    // The work of one key; it keeps the folder while it runs.
    static std::function<std::shared_ptr<const int>(FolderWork&)>
    Work(const std::shared_ptr<HeldFolder>& self)
    {
        return [self](FolderWork& work) { return self->Run(work); };
    }
    // One step of the work; false when the work stopped at it instead.
    bool Step()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        const int want = ++m_asked;
        m_changed.notify_all();
        EXPECT_TRUE(m_changed.wait_for(lock, kBound, [&] { return m_looked >= want; }))
            << "the work never stepped";
        return m_stoppedAt != want;
    }
    // The work gives its result at its next look.
    void Release()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_released = true;
        m_changed.notify_all();
    }
    // A work that stopped holds its null until this.
    void HoldStops(bool hold)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_holdStops = hold;
        m_changed.notify_all();
    }
    bool WaitForRuns(int runs)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, kBound, [&] { return m_runs >= runs; });
    }
    // How often the work began, and its progress when it last began.
    std::pair<int, int> Runs()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return {m_runs, m_progressAtStart};
    }

private:
    std::shared_ptr<const int> Run(FolderWork& work)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        ++m_runs;
        m_progressAtStart = work.progress.load();
        m_changed.notify_all();
        for (;;) {
            m_changed.wait(lock, [&] { return m_released || m_asked > m_looked; });
            if (m_asked == m_looked)
                return std::make_shared<const int>(7);
            ++m_looked;
            ++work.progress;
            if (work.abandoned.load()) {
                m_stoppedAt = m_looked;
                m_changed.notify_all();
                m_changed.wait(lock, [&] { return !m_holdStops; });
                return nullptr;
            }
            m_changed.notify_all();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_asked = 0, m_looked = 0, m_runs = 0, m_stoppedAt = 0, m_progressAtStart = -1;
    bool m_released = false, m_holdStops = false;
};

class SharedFolderJobs : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // No worker may outlive the test holding its folder.
        folder->HoldStops(false);
        folder->Release();
        EXPECT_TRUE(PumpUntil([] { return FolderJobsRunning(kPrefix) == 0; }, 10000));
    }
    // A job of the held folder that sees the shared number as `pick` makes it.
    template <typename R>
    std::shared_ptr<FolderJob> Start(QObject* owner, std::optional<R>& got, std::function<R(const int&)> pick)
    {
        return StartSharedFolderJob<int, R>(
            owner, kKey, HeldFolder::Work(folder), [&got](R result) { got = std::move(result); },
            std::move(pick));
    }
    std::shared_ptr<HeldFolder> folder = std::make_shared<HeldFolder>();
    QObject owner;
    // What the jobs got; kept past the test body, where a late delivery may
    // still run.
    std::optional<int> gotA, gotB, gotC;
    std::optional<std::string> text;
    std::atomic<int> picksOnTheGuiThread{0};
};

std::function<int(const int&)> Same()
{
    return [](const int& n) { return n; };
}

// The work goes on while any job waits, stops at its next step once the last
// one is abandoned, and a work that stopped gives nobody anything.
TEST_F(SharedFolderJobs, TheLastAbandonedJobStopsTheWork)
{
    auto a = Start<int>(&owner, gotA, Same());
    auto b = Start<int>(&owner, gotB, Same());
    ASSERT_TRUE(folder->WaitForRuns(1));
    EXPECT_EQ(FolderJobsRunning(kPrefix), 1) << "the second job joined the first";
    EXPECT_TRUE(folder->Step());
    EXPECT_EQ(a->Progress(), 1);
    EXPECT_EQ(b->Progress(), 1);
    a->Abandon();
    EXPECT_EQ(CAsideWork::Instance().WaitAll(AsideKind::Folder, std::chrono::milliseconds(0), true), 1u)
        << "a job still waits for it";
    EXPECT_TRUE(folder->Step()) << "a job still waits";
    b->Abandon();
    // A read nobody waits for is no unfinished work at the program's end,
    // though it runs on until its next step.
    EXPECT_EQ(FolderJobsRunning(kPrefix), 1);
    EXPECT_EQ(CAsideWork::Instance().WaitAll(AsideKind::Folder, std::chrono::milliseconds(0), true), 0u);
    EXPECT_FALSE(folder->Step()) << "nobody waits";
    EXPECT_TRUE(PumpUntil([] { return FolderJobsRunning(kPrefix) == 0; }, 10000));
    Pump();
    EXPECT_EQ(folder->Runs().first, 1) << "nobody joined: no second run";
    EXPECT_FALSE(gotA);
    EXPECT_FALSE(gotB);
}

// Abandoned on the way, then joined before it ended: the work starts over
// (its progress from nought) for the job that waits now.
TEST_F(SharedFolderJobs, AWorkJoinedAfterItsAbandonStartsOver)
{
    folder->HoldStops(true);
    auto a = Start<int>(&owner, gotA, Same());
    ASSERT_TRUE(folder->WaitForRuns(1));
    EXPECT_TRUE(folder->Step());
    EXPECT_TRUE(folder->Step());
    a->Abandon();
    EXPECT_FALSE(folder->Step());
    EXPECT_EQ(a->Progress(), 3);
    auto b = Start<int>(&owner, gotB, Same());
    EXPECT_EQ(FolderJobsRunning(kPrefix), 1) << "joined the stopping work";
    folder->HoldStops(false);
    ASSERT_TRUE(folder->WaitForRuns(2));
    EXPECT_EQ(folder->Runs().second, 0) << "the progress starts over too";
    folder->Release();
    EXPECT_TRUE(PumpUntil([&] { return gotB.has_value(); }, 10000));
    EXPECT_EQ(gotB, 7);
    EXPECT_TRUE(PumpUntil([] { return FolderJobsRunning(kPrefix) == 0; }, 10000));
    Pump();
    EXPECT_FALSE(gotA);
    EXPECT_EQ(folder->Runs().first, 2);
}

// Each joined job gets its own view of the one result, made on the worker;
// a job whose owner is gone gets nothing, the others are not held up by it.
TEST_F(SharedFolderJobs, EachJobPicksItsOwnResultAndAGoneOwnerDropsIt)
{
    auto onWorker = [this] {
        if (QThread::currentThread() == QCoreApplication::instance()->thread())
            ++picksOnTheGuiThread;
    };
    auto a = Start<int>(&owner, gotA, [onWorker](const int& n) {
        onWorker();
        return n * 10;
    });
    auto b = Start<std::string>(&owner, text, [onWorker](const int& n) {
        onWorker();
        return "n=" + std::to_string(n);
    });
    auto* doomed = new QObject;
    auto c = Start<int>(doomed, gotC, Same());
    ASSERT_TRUE(folder->WaitForRuns(1));
    delete doomed;
    folder->Release();
    EXPECT_TRUE(PumpUntil([] { return FolderJobsRunning(kPrefix) == 0; }, 10000));
    EXPECT_TRUE(PumpUntil([&] { return a->Finished() && b->Finished() && c->Finished(); }, 10000));
    EXPECT_EQ(gotA, 70);
    EXPECT_EQ(text, "n=7");
    EXPECT_FALSE(gotC) << "its owner was gone";
    EXPECT_EQ(picksOnTheGuiThread.load(), 0);
    EXPECT_EQ(folder->Runs().first, 1);
}

} // namespace
