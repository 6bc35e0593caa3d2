#include "platform/FolderJob.h"

#include "platform/AsideWork.h"
#include "platform/QueuedCall.h"

#include <QCoreApplication>
#include <QEvent>

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

namespace {

// Takes the results to the GUI thread. Made there by the first job and never
// destroyed: a worker on a share that stopped answering may post to it after
// the application object has gone (the post is then dropped by Qt).
class ResultReceiver : public QObject
{
public:
    bool event(QEvent* e) override { return RunQueuedCall(e) || QObject::event(e); }
};

QObject* Receiver()
{
    static QObject* receiver = new ResultReceiver;
    return receiver;
}

struct SharedWork : FolderWork
{
    // Under the lock.
    std::vector<std::shared_ptr<FolderJob>> jobs;
    bool rejoined = false; // a job joined after every one before it was abandoned
};

// The work of each key while it runs. Its thread is the service's.
struct RunningWork
{
    std::mutex lock;
    std::map<std::string, std::shared_ptr<SharedWork>> byKey;
};

RunningWork& TheRunningWork()
{
    static RunningWork* running = new RunningWork;
    return *running;
}

struct LaneWork
{
    std::shared_ptr<FolderJob> job;
    std::function<std::shared_ptr<const void>()> work;
};

struct Lanes
{
    std::mutex lock;
    // A lane is here while its thread runs; the thread ends with its queue.
    std::map<std::string, std::deque<LaneWork>> waiting;
};

Lanes& TheLanes()
{
    static Lanes* lanes = new Lanes;
    return *lanes;
}

} // namespace

void TakeEndedFolderJobResults()
{
    QCoreApplication::sendPostedEvents(Receiver(), QueuedCallEvent::EventType());
}

void FolderJob::Abandon()
{
    m_abandoned = true;
    m_finished = true;
    m_done = nullptr;
    if (!m_work)
        return;
    RunningWork& running = TheRunningWork();
    std::lock_guard<std::mutex> hold(running.lock);
    auto& jobs = static_cast<SharedWork&>(*m_work).jobs;
    jobs.erase(
        std::remove_if(jobs.begin(), jobs.end(), [this](const auto& job) { return job.get() == this; }),
        jobs.end());
    if (jobs.empty())
        m_work->abandoned = true;
}

void FolderJob::Deliver(const std::shared_ptr<const void>& result)
{
    // Taken out whatever happens: what it holds goes with this call.
    auto done = std::move(m_done);
    m_done = nullptr;
    m_finished = true;
    if (m_abandoned.load() || !done || (m_owned && !m_owner))
        return;
    done(result);
}

namespace folderjob_detail {

void Run(const std::shared_ptr<FolderJob>& job, const std::string& key,
         std::function<std::shared_ptr<const void>(FolderWork&)> work)
{
    QObject* receiver = Receiver();
    auto shared = std::make_shared<SharedWork>();
    RunningWork& running = TheRunningWork();
    {
        std::lock_guard<std::mutex> hold(running.lock);
        if (!key.empty()) {
            std::shared_ptr<SharedWork>& slot = running.byKey[key];
            if (slot) {
                slot->jobs.push_back(job);
                job->m_work = slot;
                if (slot->abandoned.exchange(false))
                    slot->rejoined = true;
                return;
            }
            slot = shared;
        }
        shared->jobs.push_back(job);
        job->m_work = shared;
    }
    // A read whose every job was abandoned is waited for by nobody: the
    // program's end does not count it as unfinished.
    auto awaited = [shared] { return !shared->abandoned.load(); };
    CAsideWork::Instance().Start(
        AsideKind::Folder, key,
        [receiver, shared, key, work = std::move(work)] {
            RunningWork& running = TheRunningWork();
            std::shared_ptr<const void> result;
            std::vector<std::shared_ptr<FolderJob>> jobs;
            for (;;) {
                result = work(*shared);
                std::lock_guard<std::mutex> hold(running.lock);
                // Stopped for jobs that were all abandoned, and joined since: it
                // starts over for the jobs that wait now.
                const bool again = !result && shared->rejoined && !shared->abandoned;
                shared->rejoined = false;
                if (!again) {
                    if (!key.empty())
                        running.byKey.erase(key);
                    jobs = std::move(shared->jobs);
                    break;
                }
                shared->progress = 0;
            }
            for (const std::shared_ptr<FolderJob>& job : jobs) {
                const std::shared_ptr<const void> own = result && job->m_pick ? job->m_pick(result) : result;
                PostQueuedCall(receiver, [job, own] { job->Deliver(own); });
            }
        },
        std::move(awaited));
}

void RunInLane(const std::shared_ptr<FolderJob>& job, const std::string& lane,
               std::function<std::shared_ptr<const void>()> work, bool latestOnly)
{
    QObject* receiver = Receiver();
    Lanes& lanes = TheLanes();
    {
        std::lock_guard<std::mutex> hold(lanes.lock);
        auto running = lanes.waiting.find(lane);
        if (running != lanes.waiting.end()) {
            std::deque<LaneWork>& queue = running->second;
            if (latestOnly && queue.size() > 1) {
                // The newest asked replaces those that wait: they are never
                // run nor heard (the one at work goes on).
                for (auto it = queue.begin() + 1; it != queue.end(); ++it) {
                    const std::shared_ptr<FolderJob> dropped = std::move(it->job);
                    PostQueuedCall(receiver, [dropped] { dropped->Deliver(nullptr); });
                }
                queue.erase(queue.begin() + 1, queue.end());
            }
            queue.push_back(LaneWork{job, std::move(work)});
            return;
        }
        lanes.waiting[lane].push_back(LaneWork{job, std::move(work)});
    }
    CAsideWork::Instance().Start(AsideKind::Folder, lane, [receiver, lane] {
        Lanes& lanes = TheLanes();
        for (;;) {
            LaneWork next;
            {
                std::lock_guard<std::mutex> hold(lanes.lock);
                std::deque<LaneWork>& queue = lanes.waiting[lane];
                next = std::move(queue.front());
            }
            const std::shared_ptr<const void> result = next.work();
            const std::shared_ptr<FolderJob> job = std::move(next.job);
            PostQueuedCall(receiver, [job, result] { job->Deliver(result); });
            std::lock_guard<std::mutex> hold(lanes.lock);
            std::deque<LaneWork>& queue = lanes.waiting[lane];
            queue.pop_front();
            if (queue.empty()) {
                lanes.waiting.erase(lane);
                break;
            }
        }
    });
}

} // namespace folderjob_detail

int FolderJobsRunning()
{
    return static_cast<int>(CAsideWork::Instance().Running(AsideKind::Folder));
}

int FolderJobsRunning(const std::string& keyPrefix)
{
    return static_cast<int>(CAsideWork::Instance().Running(AsideKind::Folder, keyPrefix));
}

std::chrono::milliseconds FolderAnswerBound()
{
    return CAsideWork::Bound();
}

void SetFolderAnswerBoundForTesting(std::chrono::milliseconds bound)
{
    CAsideWork::SetBoundForTesting(bound);
}
