// The one owner of download writers that take no more frames: a download
// ended by the operator (Stop, Disconnect, Quit), by the recorder or by the
// connection's end hands its writer here, where it writes what it still
// holds and closes its sets on its own thread. Nothing that runs on the GUI
// thread waits for one of them: the slowest disk (a USB stick, a share that
// stalls) sets how long they take, and the window shows what is left
// meanwhile. Only the program's last step, once every window is gone, waits
// for them, and then within a bound the caller chooses. The writers are held
// by the one service of work aside (CAsideWork), as downloads.
#pragma once

#include "net/NetHost.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

// A writer told to finish: it ends by itself.
class IFinishingWriter : public NetWorker
{
public:
    // Its thread has closed the sets and told how the download ended.
    virtual bool Finished() const = 0;
    // Frame bytes still queued for the disk.
    virtual std::uint64_t BytesLeft() const = 0;
    // While it writes (any thread): the download as it stands, should the
    // program end now and leave its last set cut (its name, the sets made,
    // how far they reach); false when it has nothing to tell.
    virtual bool Unfinished(DownloadSummary& summary) const
    {
        (void)summary;
        return false;
    }
};

class CDownloadDrain
{
public:
    static CDownloadDrain& Instance();

    // Takes a writer whose queue is closed. Writers that have ended are
    // joined first (a join of an ended thread does not wait).
    void Adopt(std::unique_ptr<IFinishingWriter> writer);
    // A writer's thread, as its last act: wakes the waits.
    void NoteEnded();
    // Joins the writers that have ended.
    void Reap();
    // Writers still writing, and the frame bytes they still hold.
    std::size_t Running();
    std::uint64_t BytesLeft();
    // Waits until every writer has ended, at most `limit`; true when all
    // have. Only where no window is left to answer (the program's end,
    // tests).
    bool WaitAll(std::chrono::milliseconds limit);
    // The downloads still writing, as they stand now: those the program's
    // end leaves cut when it does not wait for them.
    std::vector<DownloadSummary> Unfinished();

private:
    CDownloadDrain() = default;
    ~CDownloadDrain() = delete;
};
