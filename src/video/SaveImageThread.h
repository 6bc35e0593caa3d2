// The save worker of one still picture: made by the grid's snapshot with its
// own copy of the channel's picture and everything else it needs (size,
// format, caption, name, the Saved folder, the time of saving), so it never
// reads the grid or the main window, which may be rebuilt or closed while it
// works. It names the file, creates the folder, writes the still and marks
// itself done; the main window's poll timer reaps it. Destroying a worker
// waits for its thread, so a window that goes while its workers still write
// hands them to CSaveImageDrain instead.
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
    // Waits for the thread (at once when it is done).
    void DestroyWindow();

private:
    void SaveLoop();

    Job m_job;
    std::string m_strPath;
    std::atomic<int> m_nResult{kStillOk};
    std::atomic<bool> m_bDone{false};
    std::thread m_thread;
};

// The one owner of save workers whose window has gone while they still
// write (a USB stick or a share that stopped answering): nothing on the GUI
// thread waits for the disk, and joining a worker waits for it. Each picture
// finishes on its worker's thread, and the drain's own thread joins the
// worker once it is done. Only the program's last step, once every window is
// gone, waits for them, within a bound the caller chooses.
class CSaveImageDrain
{
public:
    static CSaveImageDrain& Instance();

    // Takes a worker, done or still writing.
    void Adopt(std::unique_ptr<CSaveImageThread> worker);
    // A worker's thread, as its last act: wakes the reaping and the waits.
    void NoteEnded();
    // Pictures taken and not yet done.
    std::size_t Running();
    // Waits until every picture taken is done, at most `limit`; how many are
    // not. Only where no window is left to answer (the program's end, tests).
    std::size_t WaitAll(std::chrono::milliseconds limit);

    // What the program's end gives pictures still being written.
    static constexpr std::chrono::milliseconds kFinishBound{3000};

private:
    CSaveImageDrain() = default;
    ~CSaveImageDrain() = delete;
    void ReapLoop();
    std::size_t NotDoneLocked() const;

    std::mutex m_lock;
    std::condition_variable m_ended;
    std::vector<std::unique_ptr<CSaveImageThread>> m_workers;
    std::thread m_reaper; // started with the first worker taken
};
