// A local playback clock the test moves: the play thread's waits last until
// the test has moved the time past them (or a command wakes them), so that
// a test sees play at each step of its own time, 1x as surely as 16x, on a
// loaded machine as on an idle one.
#pragma once

#include "local/LocalPlayCore.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

class SteppedPlayClock : public ILocalPlayClock
{
public:
    std::int64_t NowMs() override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_now;
    }
    void WaitFor(int ms) override
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_deadline = m_now + (ms > 0 ? ms : 0);
        m_waiting = true;
        m_cv.notify_all();
        m_cv.wait(lock, [this] { return m_now >= m_deadline || m_woken; });
        m_waiting = false;
        m_woken = false;
    }
    void Wake() override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_woken = true;
        m_cv.notify_all();
    }

    // Moves the time on by `ms`.
    void Advance(std::int64_t ms)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_now += ms;
        m_cv.notify_all();
    }
    // Until the play thread waits for a time still to come: everything due
    // up to now has been done. The bound only turns a hang into a failure.
    bool Settled(std::chrono::milliseconds bound = std::chrono::seconds(30))
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_cv.wait_for(lock, bound, [this] { return m_waiting && !m_woken && m_now < m_deadline; });
    }
    // The time the play thread waits for (valid once Settled).
    std::int64_t Deadline()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_deadline;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_cv;
    std::int64_t m_now = 1000000;
    std::int64_t m_deadline = 0;
    bool m_waiting = false;
    bool m_woken = false;
};
