// Work that outlives the window that started it: a download's writer that
// finishes what it holds, a still picture being written, a read or write of
// a data folder. The data folder may be a USB stick or a share that stops
// answering, so nothing on the GUI thread waits for such work; it is handed
// to this one service instead. Here it is adopted (and given back, its
// thread joined, once it has ended, never before), bounded (work that runs past Bound() is late:
// its folder does not answer, and whoever shows it says so after that same
// bound), its end kept until told when nobody was left to tell it, and
// waited for once, at the program's end, within a bound the caller chooses.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// One piece of work the service holds.
class IAsideTask
{
public:
    virtual ~IAsideTask() = default;
    // Its last step is done (any thread); once true it stays true. The
    // task's own thread then calls CAsideWork::NoteEnded.
    virtual bool Ended() const = 0;
    // Once Ended: gives back its thread (a join that does not wait). Called
    // once, on whichever thread reaps it, never under the service's lock.
    virtual void Release() {}
    // Bytes it still holds for the disk.
    virtual std::uint64_t BytesLeft() const { return 0; }
    // Someone waits for its end: work that writes, or a read whose result is
    // still wanted (any thread). A read nobody waits for any more is no
    // unfinished work at the program's end.
    virtual bool Awaited() const { return true; }
};

enum class AsideKind
{
    Download, // a download's writer finishing its sets
    Still,    // a still picture being written
    Folder,   // a read or write of a data folder (a folder job)
};

class CAsideWork
{
public:
    using Clock = std::chrono::steady_clock;

    static CAsideWork& Instance();

    // Takes `task`, named `name` (a folder job's key or lane); its lateness
    // counts from `since`, when it began. Tasks that have ended are reaped
    // first. Any thread but a task's own.
    void Adopt(AsideKind kind, std::string name, std::shared_ptr<IAsideTask> task,
               Clock::time_point since = Clock::now());
    // Runs `body` on a thread of its own, adopted as `kind` and `name`;
    // `awaited` (any thread; null: always) says whether anyone still waits
    // for it (IAsideTask::Awaited).
    void Start(AsideKind kind, std::string name, std::function<void()> body,
               std::function<bool()> awaited = nullptr);
    // A task's thread, as its last act once its end is set: wakes the waits.
    void NoteEnded();
    // Releases the tasks that have ended.
    void Reap();

    // Tasks of `kind` not ended (those whose name begins with `prefix`).
    std::size_t Running(AsideKind kind, const std::string& prefix = std::string());
    // Of them, those that began more than Bound() ago.
    std::size_t Late(AsideKind kind);
    // What the tasks of `kind` not ended still hold for the disk.
    std::uint64_t BytesLeft(AsideKind kind);
    // Calls `look` for each task of `kind` not ended, in the order adopted,
    // under the service's lock: it only reads what the task holds now.
    void Visit(AsideKind kind, const std::function<void(const IAsideTask&)>& look);
    // Waits until every task of `kind` has ended (with `awaitedOnly`, every
    // one someone waits for), at most `limit`; how many of those have not.
    // Only where no window is left to answer (the program's end, tests).
    std::size_t WaitAll(AsideKind kind, std::chrono::milliseconds limit, bool awaitedOnly = false);

    // An end nobody was there to hear (a window gone meanwhile), kept under
    // `key` until a later window takes it, or the program's end tells it:
    // `line` is what is told then.
    void KeepEnd(const std::string& key, std::string line);
    // True once for an end kept under `key`, which is then told.
    bool TakeEnd(const std::string& key);
    // Every end still kept, in the order kept; they are then told.
    std::vector<std::string> TakeEnds();

    // How long work may run before it is late: its folder does not answer.
    // The work goes on after it; its result is still taken when it comes.
    static std::chrono::milliseconds Bound();
    // Tests make the bound short so that a held folder is told at once.
    static void SetBoundForTesting(std::chrono::milliseconds bound);

private:
    CAsideWork() = default;
    ~CAsideWork() = delete;

    struct Held
    {
        AsideKind kind;
        std::string name;
        std::shared_ptr<IAsideTask> task;
        Clock::time_point since;
    };
    struct Kept
    {
        std::string key;
        std::string line;
    };

    // Tasks of `kind` not ended (only those someone waits for).
    std::size_t NotEndedLocked(AsideKind kind, bool awaitedOnly) const;

    std::mutex m_lock;
    std::condition_variable m_ended;
    std::vector<Held> m_tasks;
    std::vector<Kept> m_kept;
};
