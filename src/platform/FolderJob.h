// A read or write of a data folder that the GUI thread starts and never waits
// for: the work runs on a thread of its own, and its result comes back to the
// GUI thread by a queued call. The data folder may be a USB stick or a share
// that stops answering: the thread holds only the job's own state, never a
// window, so it may outlive every window (and the application object) and end
// on its own.
//
// Jobs started with the same key while one of them runs join it: they get
// the same result, and a folder that stopped answering keeps one thread, not
// one per click.
#pragma once

#include <QObject>
#include <QPointer>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>

class FolderJob
{
public:
    // Drops the result: the done call never runs. GUI thread.
    void Abandon();
    // The result has been handed over (or dropped). GUI thread.
    bool Finished() const { return m_finished; }

    // Internal: what the worker hands over.
    void Deliver(const std::shared_ptr<const void>& result);

private:
    template <typename R>
    friend std::shared_ptr<FolderJob> StartFolderJob(QObject*, const std::string&, std::function<R()>,
                                                     std::function<void(R)>);
    template <typename R>
    friend std::shared_ptr<FolderJob> StartFolderLaneJob(QObject*, const std::string&, std::function<R()>,
                                                         std::function<void(R)>);
    template <typename R> static std::shared_ptr<FolderJob> Make(QObject* owner, std::function<void(R)> done);
    std::atomic<bool> m_abandoned{false};
    bool m_finished = false;
    // GUI thread only.
    bool m_owned = false;
    QPointer<QObject> m_owner;
    std::function<void(const std::shared_ptr<const void>&)> m_done;
};

namespace folderjob_detail {
using Work = std::function<std::shared_ptr<const void>()>;
// Runs `work` on a thread unless a job with `key` (not empty) already runs;
// either way `job` gets the result the running work gives.
void Run(const std::shared_ptr<FolderJob>& job, const std::string& key, Work work);
// Runs `work` once every job started earlier on `lane` has run.
void RunInLane(const std::shared_ptr<FolderJob>& job, const std::string& lane, Work work);

template <typename R> Work Erase(std::function<R()> work)
{
    return [work = std::move(work)]() -> std::shared_ptr<const void> {
        return std::make_shared<const R>(work());
    };
}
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

// Starts `work` aside. `done` gets its result on the GUI thread unless the job
// was abandoned first or `owner` (when not null) is gone by then. GUI thread.
template <typename R>
std::shared_ptr<FolderJob> StartFolderJob(QObject* owner, const std::string& key, std::function<R()> work,
                                          std::function<void(R)> done)
{
    std::shared_ptr<FolderJob> job = FolderJob::Make<R>(owner, std::move(done));
    folderjob_detail::Run(job, key, folderjob_detail::Erase<R>(std::move(work)));
    return job;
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
    folderjob_detail::RunInLane(job, lane, folderjob_detail::Erase<R>(std::move(work)));
    return job;
}

// Workers of folder jobs still running, abandoned or not (a test waits for
// none before it takes what they use away).
int FolderJobsRunning();

// How long a job may run before the window says its folder does not answer.
// The work goes on after it; its result is still taken when it comes.
std::chrono::milliseconds FolderAnswerBound();
// Tests make the bound short so that a held folder is told at once.
void SetFolderAnswerBoundForTesting(std::chrono::milliseconds bound);
