// The recorder's silence, judged on the connection itself: time in which our
// side could take the recorder's bytes and none arrived. Whatever our own
// disk does (a download's writer holding the receive thread back) neither
// hides a recorder that stopped sending nor counts against one that waits
// for us: while the window we advertise is shut, the recorder cannot send,
// and that time is ours.
#pragma once

#include "platform/TcpSocket.h"

#include <chrono>
#include <cstdint>

class CPeerSilence
{
public:
    using Clock = std::chrono::steady_clock;

    explicit CPeerSilence(std::chrono::milliseconds limit, Clock::time_point now = Clock::now())
        : m_limit(limit), m_since(now)
    {
    }

    // Held back, the window read is the one we last advertised, and the
    // recorder may have filled it since: the system tells it what is left
    // (nothing, when our buffer is full) with its delayed acknowledgement, at
    // most 200 ms after the last bytes came, and only then does the window
    // read here shut. Until then a window that looks open proves nothing.
    static constexpr std::chrono::milliseconds kWindowNewsDelay{250};

    // A look at the connection; `held` while the receive thread is held back
    // and reads nothing. Without what the system has seen of it (a socket
    // that cannot tell), `heard` stands in: a handled message counts as the
    // recorder's, and time held back (`heard` while held) is not counted
    // either.
    void Look(Clock::time_point now, const TcpSocket::Arrivals* arrivals, bool heard, bool held = false)
    {
        if (arrivals == nullptr) {
            if (heard)
                m_since = now;
            return;
        }
        if (!m_bSeen || arrivals->received != m_nReceived) {
            m_bSeen = true;
            m_nReceived = arrivals->received;
            m_since = now;
            m_lastArrival = now;
        } else if (!arrivals->windowKnown ? heard
                                          : arrivals->windowShut || (held && now - m_lastArrival < kWindowNewsDelay)) {
            m_since = now;
        }
    }
    bool Silent(Clock::time_point now) const { return now - m_since >= m_limit; }
    // How long a wait may last before the limit is reached.
    std::chrono::milliseconds Left(Clock::time_point now) const
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_since + m_limit - now);
        return left.count() > 0 ? left : std::chrono::milliseconds(0);
    }

private:
    const std::chrono::milliseconds m_limit;
    Clock::time_point m_since;
    Clock::time_point m_lastArrival;
    bool m_bSeen = false;
    std::uint64_t m_nReceived = 0;
};
