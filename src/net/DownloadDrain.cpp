#include "net/DownloadDrain.h"

CDownloadDrain& CDownloadDrain::Instance()
{
    // Never destroyed: a writer still writing when the process ends (the
    // operator's quit at once, or exit() from anywhere) reports its end here
    // while the statics go; the process then ends without it.
    static CDownloadDrain* drain = new CDownloadDrain;
    return *drain;
}

void CDownloadDrain::Adopt(std::unique_ptr<IFinishingWriter> writer)
{
    Reap();
    if (!writer)
        return;
    std::lock_guard<std::mutex> lock(m_lock);
    m_writers.push_back(std::move(writer));
}

void CDownloadDrain::NoteEnded()
{
    {
        // The writer's end is already set; taking the lock once orders this
        // wake after any waiter's look, so that none misses it.
        std::lock_guard<std::mutex> lock(m_lock);
    }
    m_ended.notify_all();
}

void CDownloadDrain::Reap()
{
    std::vector<std::unique_ptr<IFinishingWriter>> ended;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (auto it = m_writers.begin(); it != m_writers.end();) {
            if ((*it)->Finished()) {
                ended.push_back(std::move(*it));
                it = m_writers.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Outside the lock: an ended writer's thread may still be returning from
    // its last call into NoteEnded.
    for (auto& w : ended)
        w->Stop();
}

std::size_t CDownloadDrain::Running()
{
    Reap();
    std::lock_guard<std::mutex> lock(m_lock);
    return m_writers.size();
}

std::uint64_t CDownloadDrain::BytesLeft()
{
    std::lock_guard<std::mutex> lock(m_lock);
    std::uint64_t left = 0;
    for (const auto& w : m_writers) {
        if (!w->Finished())
            left += w->BytesLeft();
    }
    return left;
}

bool CDownloadDrain::WaitAll(std::chrono::milliseconds limit)
{
    bool all = false;
    {
        std::unique_lock<std::mutex> lock(m_lock);
        all = m_ended.wait_for(lock, limit, [this] {
            for (const auto& w : m_writers) {
                if (!w->Finished())
                    return false;
            }
            return true;
        });
    }
    Reap();
    return all;
}
