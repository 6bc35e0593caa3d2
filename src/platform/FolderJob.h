// A read or write of a data folder that the GUI thread starts and never waits
// for: the work runs on a thread of its own, held by the service of work
// aside (CAsideWork), and its result comes back to the GUI thread by a
// queued call. The data folder may be a USB stick or a share
// that stops answering: the thread holds only the job's own state, never a
// window, so it may outlive every window (and the application object) and end
// on its own.
//
// Jobs started with the same key while one of them runs join it: they get
// the same result, and a folder that stopped answering keeps one thread, not
// one per click.
//
// Work that can stop early looks at what it shares with the jobs waiting on
// it (FolderWork): it may stop once they are all abandoned, and starts over
// when a job joins it again meanwhile.
#pragma once

#include <QObject>
#include <QPointer>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>

// What the work of one key shares with every job waiting on it.
struct FolderWork
{
    std::atomic<int> progress{0};       // steps done so far, for the jobs to show
    std::atomic<bool> abandoned{false}; // every job waiting was abandoned: stop early
};

class FolderJob
{
public:
    // Drops the result: the done call never runs. GUI thread.
    void Abandon();
    // The result has been handed over (or dropped). GUI thread.
    bool Finished() const { return m_finished; }
    // The steps its work has done so far. GUI thread.
    int Progress() const { return m_work ? m_work->progress.load() : 0; }

    // Internal: what the worker hands over.
    void Deliver(const std::shared_ptr<const void>& result);
    // Internal: set before the work may see the job; `pick` runs on the worker.
    std::shared_ptr<FolderWork> m_work;
    std::function<std::shared_ptr<const void>(const std::shared_ptr<const void>&)> m_pick;

private:
    template <typename S, typename R>
    friend std::shared_ptr<FolderJob>
    StartSharedFolderJob(QObject*, const std::string&, std::function<std::shared_ptr<const S>(FolderWork&)>,
                         std::function<void(R)>, std::function<R(const S&)>);
    template <typename R>
    friend std::shared_ptr<FolderJob> StartFolderLaneJob(QObject*, const std::string&, std::function<R()>,
                                                         std::function<void(R)>);
    template <typename R>
    friend std::shared_ptr<FolderJob> StartLatestFolderJob(QObject*, const std::string&, std::function<R()>,
                                                           std::function<void(R)>);
    // A job whose result, of type R, goes to `done`.
    template <typename R> static std::shared_ptr<FolderJob> Make(QObject* owner, std::function<void(R)> done);

    std::atomic<bool> m_abandoned{false};
    bool m_finished = false;
    // GUI thread only.
    bool m_owned = false;
    QPointer<QObject> m_owner;
    std::function<void(const std::shared_ptr<const void>&)> m_done;
};

namespace folderjob_detail {
// Runs `work` on a thread unless a job with `key` (not empty) already runs;
// either way `job` gets the result the running work gives.
void Run(const std::shared_ptr<FolderJob>& job, const std::string& key,
         std::function<std::shared_ptr<const void>(FolderWork&)> work);
// Runs `work` once every job started earlier on `lane` has run; with
// `latestOnly`, the jobs still waiting on the lane are dropped first.
void RunInLane(const std::shared_ptr<FolderJob>& job, const std::string& lane,
               std::function<std::shared_ptr<const void>()> work, bool latestOnly = false);
} // namespace folderjob_detail

template <typename R> std::shared_ptr<FolderJob> FolderJob::Make(QObject* owner, std::function<void(R)> done)
{
    auto job = std::make_shared<FolderJob>();
    job->m_owned = owner != nullptr;
    job->m_owner = owner;
    job->m_done = [done = std::move(done)](const std::shared_ptr<const void>& result) {
        if (done && result)
            done(*static_cast<const R*>(result.get()));
    };
    return job;
}

// StartFolderJob for work that shares a FolderWork with its jobs. Null from
// `work` means it stopped for `abandoned`: nobody gets it, unless a job joined
// since, and then the work runs again. `pick` (none: R is S) makes each job's
// own result of the shared one, on the worker. GUI thread.
template <typename S, typename R>
std::shared_ptr<FolderJob> StartSharedFolderJob(QObject* owner, const std::string& key,
                                                std::function<std::shared_ptr<const S>(FolderWork&)> work,
                                                std::function<void(R)> done, std::function<R(const S&)> pick)
{
    std::shared_ptr<FolderJob> job = FolderJob::Make<R>(owner, std::move(done));
    if (pick)
        job->m_pick = [pick = std::move(pick)](const std::shared_ptr<const void>& shared) {
            return std::shared_ptr<const void>(
                std::make_shared<const R>(pick(*static_cast<const S*>(shared.get()))));
        };
    folderjob_detail::Run(
        job, key,
        [work = std::move(work)](FolderWork& shared) -> std::shared_ptr<const void> { return work(shared); });
    return job;
}

// Starts `work` aside. `done` gets its result on the GUI thread unless the job
// was abandoned first or `owner` (when not null) is gone by then. GUI thread.
template <typename R>
std::shared_ptr<FolderJob> StartFolderJob(QObject* owner, const std::string& key, std::function<R()> work,
                                          std::function<void(R)> done)
{
    return StartSharedFolderJob<R, R>(
        owner, key, [work = std::move(work)](FolderWork&) { return std::make_shared<const R>(work()); },
        std::move(done), nullptr);
}

// The same for work that must follow what was started before it on one file:
// the jobs of a lane run one at a time, in the order they were started, on
// one thread (a file that stopped answering holds one thread, and the jobs
// behind it wait their turn). An abandoned job's work still runs in its
// turn: a write asked for is written. GUI thread.
template <typename R>
std::shared_ptr<FolderJob> StartFolderLaneJob(QObject* owner, const std::string& lane,
                                              std::function<R()> work, std::function<void(R)> done)
{
    std::shared_ptr<FolderJob> job = FolderJob::Make<R>(owner, std::move(done));
    folderjob_detail::RunInLane(job, lane, [work = std::move(work)]() -> std::shared_ptr<const void> {
        return std::make_shared<const R>(work());
    });
    return job;
}

// The same for reads where only the newest asked matters (the preview of
// the file under the cursor): the lane's one job at a time, and a job
// started while others wait replaces them; those are never run nor heard.
// Arrowing through the files of a share that stopped answering holds one
// thread, and the file chosen last is read once the one at work returns.
// A lane is used this way or the other, never both. GUI thread.
template <typename R>
std::shared_ptr<FolderJob> StartLatestFolderJob(QObject* owner, const std::string& lane,
                                                std::function<R()> work, std::function<void(R)> done)
{
    std::shared_ptr<FolderJob> job = FolderJob::Make<R>(owner, std::move(done));
    folderjob_detail::RunInLane(
        job, lane,
        [work = std::move(work)]() -> std::shared_ptr<const void> {
            return std::make_shared<const R>(work());
        },
        true);
    return job;
}

// Workers of folder jobs still running, abandoned or not (a test waits for
// none before it takes what they use away).
int FolderJobsRunning();
// Those of them whose key begins with `keyPrefix`.
int FolderJobsRunning(const std::string& keyPrefix);

// How long a job may run before the window says its folder does not answer
// (the bound of all work aside, CAsideWork::Bound). The work goes on after
// it; its result is still taken when it comes.
std::chrono::milliseconds FolderAnswerBound();
// Hands over now the results of jobs that have ended, as the event loop
// would: the program's end, where no loop runs any more, so that a write
// that failed meanwhile is still heard (an address book write keeps its
// failure to be told). GUI thread.
void TakeEndedFolderJobResults();
// Tests make the bound short so that a held folder is told at once.
void SetFolderAnswerBoundForTesting(std::chrono::milliseconds bound);
