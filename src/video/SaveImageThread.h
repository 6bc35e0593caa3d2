// The save worker of one still picture: made by the grid's snapshot with its
// own copy of the channel's picture and everything else it needs (size,
// format, caption, name, the Saved folder, the time of saving), so it never
// reads the grid or the main window, which may be rebuilt or closed while it
// works. It is made on the GUI thread, which draws its caption with the one
// caption font: the worker's thread loads no font. It names the file, creates the folder, writes the still and marks
// itself done; the main window's poll timer reads its result. Every worker
// is held from its start by the service of work aside (CSaveImageDrain,
// over CAsideWork), which joins its thread once it is done: a window that
// goes while its workers still write hands them over and waits for none.
#pragma once

#include "video/ImageWriter.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The still's file name with its extension: "<name>_<channel 1-16>" with a
// usable typed name (cleaned by Paths::CleanFileName), else the local time of
// saving and the channel ("YYYYMMDDhhmmss_00NN"); the name is cut at a
// character boundary so the whole file name fits 255 bytes. The file written
// may carry a further suffix: an existing picture is never replaced.
std::string StillFileName(const std::string& typed, int channel, int saveFormat, const std::tm& local);

// Tests stand in for a folder that stalls: the hook runs on each worker's
// thread before it touches the folder (null: none).
void SetSaveWorkerHookForTesting(std::function<void(int channel)> hook);

class CSaveImageThread
{
public:
    struct Job
    {
        int channel = 0; // 0-15
        int width = 0;
        int height = 0;
        int pictureFormat = 0; // PictureBuffer::kFormatYuv420 or kFormatBgr24
        std::vector<std::uint8_t> picture;
        std::string timeText; // the caption
        int saveFormat = kStillFormatJpeg;
        std::string name;    // as typed, possibly empty
        std::string folder;  // the Saved folder, ending with '/'
        std::time_t now = 0; // the time of saving (names without a typed name)
    };

    // On the GUI thread.
    explicit CSaveImageThread(Job job);
    ~CSaveImageThread();
    CSaveImageThread(const CSaveImageThread&) = delete;
    CSaveImageThread& operator=(const CSaveImageThread&) = delete;

    bool IsDone() const { return m_bDone.load(std::memory_order_acquire); }
    // After IsDone: kStillOk or why the still was not written.
    StillError Result() const { return static_cast<StillError>(m_nResult.load(std::memory_order_acquire)); }
    // After IsDone: the file written (with the suffix that kept it from
    // replacing an earlier picture), or the one attempted.
    const std::string& Path() const { return m_strPath; }
    int Channel() const { return m_job.channel; }
    // When the worker began (its lateness counts from then).
    std::chrono::steady_clock::time_point Began() const { return m_began; }
    // Waits for the thread (at once when it is done). Any thread, once.
    void DestroyWindow();
    // The window that asked for the picture has gone: a failure is kept to
    // be told at the program's end.
    void HandOver() { m_bHandedOver.store(true, std::memory_order_release); }
    bool HandedOver() const { return m_bHandedOver.load(std::memory_order_acquire); }

private:
    void SaveLoop();

    Job m_job;
    StillCaption m_caption;
    const std::chrono::steady_clock::time_point m_began = std::chrono::steady_clock::now();
    std::atomic<bool> m_bHandedOver{false};
    std::mutex m_joinLock;
    std::string m_strPath;
    std::atomic<int> m_nResult{kStillOk};
    std::atomic<bool> m_bDone{false};
    std::thread m_thread;
};

// The save workers as the service of work aside holds them (as stills):
// each picture is adopted when its worker starts, so that it has the bound
// of all work aside (past it the window says the folder does not answer),
// and its thread is joined there once it is done. Only the program's last
// step, once every window is gone, waits for them, within a bound the
// caller chooses; a picture whose window had gone and that was not written
// is then told.
class CSaveImageDrain
{
public:
    static CSaveImageDrain& Instance();

    // Starts a worker for `job`, held by the service; the caller may keep
    // the worker to read its result. On the GUI thread.
    std::shared_ptr<CSaveImageThread> Start(CSaveImageThread::Job job);
    // Takes a worker, done or still writing, whose window has gone.
    void Adopt(const std::shared_ptr<CSaveImageThread>& worker);
    // A worker's thread, as its last act: wakes the waits.
    void NoteEnded();
    // Pictures taken and not yet done.
    std::size_t Running();
    // Of them, those that began longer ago than the bound of work aside.
    std::size_t Late();
    // Waits until every picture taken is done, at most `limit`; how many are
    // not. Only where no window is left to answer (the program's end, tests).
    std::size_t WaitAll(std::chrono::milliseconds limit);

    // What the program's end gives pictures still being written.
    static constexpr std::chrono::milliseconds kFinishBound{3000};

private:
    CSaveImageDrain() = default;
    ~CSaveImageDrain() = delete;
};
