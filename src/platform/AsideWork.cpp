#include "platform/AsideWork.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

std::atomic<long long> g_boundMs{5000};

// A task that is a thread of its own running `body`. The thread touches the
// task last when it sets its end, so the task may go as soon as it has ended;
// the thread itself is not joined (it has only to return from NoteEnded), so
// that no thread is ever asked to join itself and none is left unjoined when
// the program ends.
class ThreadTask : public IAsideTask
{
public:
    explicit ThreadTask(std::function<bool()> awaited) : m_awaited(std::move(awaited)) {}
    void Begin(std::function<void()> body)
    {
        std::thread([this, body = std::move(body)] {
            body();
            m_ended.store(true, std::memory_order_release);
            CAsideWork::Instance().NoteEnded();
        }).detach();
    }
    bool Ended() const override { return m_ended.load(std::memory_order_acquire); }
    bool Awaited() const override { return !m_awaited || m_awaited(); }

private:
    const std::function<bool()> m_awaited;
    std::atomic<bool> m_ended{false};
};

} // namespace

CAsideWork& CAsideWork::Instance()
{
    // Never destroyed: a task still at work when the process ends (Quit at
    // once, or exit() from anywhere) reports its end here while the statics
    // go; the process then ends without it.
    static CAsideWork* service = new CAsideWork;
    return *service;
}

void CAsideWork::Adopt(AsideKind kind, std::string name, std::shared_ptr<IAsideTask> task,
                       Clock::time_point since)
{
    Reap();
    if (!task)
        return;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_tasks.push_back(Held{kind, std::move(name), std::move(task), since});
    }
    m_ended.notify_all();
}

void CAsideWork::Start(AsideKind kind, std::string name, std::function<void()> body,
                       std::function<bool()> awaited)
{
    auto task = std::make_shared<ThreadTask>(std::move(awaited));
    // Held before it runs: its end is then always seen here.
    Adopt(kind, std::move(name), task);
    task->Begin(std::move(body));
}

void CAsideWork::NoteEnded()
{
    {
        // The task's end is already set; taking the lock once orders this
        // wake after any waiter's look, so that none misses it.
        std::lock_guard<std::mutex> hold(m_lock);
    }
    m_ended.notify_all();
}

void CAsideWork::Reap()
{
    std::vector<Held> ended;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        const auto done = std::stable_partition(m_tasks.begin(), m_tasks.end(),
                                                [](const Held& h) { return !h.task->Ended(); });
        std::move(done, m_tasks.end(), std::back_inserter(ended));
        m_tasks.erase(done, m_tasks.end());
    }
    // Outside the lock: an ended task's thread may still be returning from
    // its last call into NoteEnded, and a release may keep an end here.
    for (Held& h : ended)
        h.task->Release();
}

std::size_t CAsideWork::NotEndedLocked(AsideKind kind, bool awaitedOnly) const
{
    return static_cast<std::size_t>(std::count_if(m_tasks.begin(), m_tasks.end(), [=](const Held& h) {
        return h.kind == kind && !h.task->Ended() && (!awaitedOnly || h.task->Awaited());
    }));
}

std::size_t CAsideWork::Running(AsideKind kind, const std::string& prefix)
{
    Reap();
    std::lock_guard<std::mutex> hold(m_lock);
    return static_cast<std::size_t>(std::count_if(m_tasks.begin(), m_tasks.end(), [&](const Held& h) {
        return h.kind == kind && !h.task->Ended() && h.name.compare(0, prefix.size(), prefix) == 0;
    }));
}

std::size_t CAsideWork::Late(AsideKind kind)
{
    const Clock::time_point before = Clock::now() - Bound();
    std::lock_guard<std::mutex> hold(m_lock);
    return static_cast<std::size_t>(std::count_if(m_tasks.begin(), m_tasks.end(), [&](const Held& h) {
        return h.kind == kind && !h.task->Ended() && h.since <= before;
    }));
}

std::uint64_t CAsideWork::BytesLeft(AsideKind kind)
{
    std::lock_guard<std::mutex> hold(m_lock);
    std::uint64_t left = 0;
    for (const Held& h : m_tasks) {
        if (h.kind == kind && !h.task->Ended())
            left += h.task->BytesLeft();
    }
    return left;
}

void CAsideWork::Visit(AsideKind kind, const std::function<void(const IAsideTask&)>& look)
{
    std::lock_guard<std::mutex> hold(m_lock);
    for (const Held& h : m_tasks) {
        if (h.kind == kind && !h.task->Ended())
            look(*h.task);
    }
}

std::size_t CAsideWork::WaitAll(AsideKind kind, std::chrono::milliseconds limit, bool awaitedOnly)
{
    std::size_t left = 0;
    {
        std::unique_lock<std::mutex> hold(m_lock);
        m_ended.wait_for(hold, limit,
                         [this, kind, awaitedOnly] { return NotEndedLocked(kind, awaitedOnly) == 0; });
        left = NotEndedLocked(kind, awaitedOnly);
    }
    Reap();
    return left;
}

void CAsideWork::KeepEnd(const std::string& key, std::string line)
{
    std::lock_guard<std::mutex> hold(m_lock);
    // One end per key: the newest says what is so now.
    m_kept.erase(std::remove_if(m_kept.begin(), m_kept.end(), [&key](const Kept& k) { return k.key == key; }),
                 m_kept.end());
    m_kept.push_back(Kept{key, std::move(line)});
}

bool CAsideWork::TakeEnd(const std::string& key)
{
    std::lock_guard<std::mutex> hold(m_lock);
    const auto it =
        std::find_if(m_kept.begin(), m_kept.end(), [&key](const Kept& k) { return k.key == key; });
    if (it == m_kept.end())
        return false;
    m_kept.erase(it);
    return true;
}

std::vector<std::string> CAsideWork::TakeEnds()
{
    std::lock_guard<std::mutex> hold(m_lock);
    std::vector<std::string> lines;
    for (Kept& k : m_kept)
        lines.push_back(std::move(k.line));
    m_kept.clear();
    return lines;
}

std::chrono::milliseconds CAsideWork::Bound()
{
    return std::chrono::milliseconds(g_boundMs.load());
}

void CAsideWork::SetBoundForTesting(std::chrono::milliseconds bound)
{
    g_boundMs = bound.count();
}
