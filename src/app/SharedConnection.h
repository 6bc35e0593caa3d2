// The connection as threads other than its own read it: the decode workers
// of a local playback go on across a session's end, after the session's own
// workers have been joined.
#pragma once

#include <mutex>
#include <utility>

class CNetClient;

// The GUI thread sets it with the connection and clears it before the
// connection is freed; once Set has returned, no reader still holds the
// connection set before.
class CSharedConnection
{
public:
    void Set(const CNetClient* net)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_net = net;
    }
    // `read` gets the connection (null without one) and must not keep it.
    template <typename F> auto Read(F&& read) const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return std::forward<F>(read)(m_net);
    }

private:
    mutable std::mutex m_lock;
    const CNetClient* m_net = nullptr;
};
