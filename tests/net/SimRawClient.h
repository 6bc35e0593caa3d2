// A plain loopback client of the recorder simulator: sends messages and reads
// whole ones, as the tests of the simulator's own behaviour need it.
#pragma once

#include "RecorderSim.h"
#include "net/Wire.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>

// A blocking loopback client that reads whole messages.
class RawClient
{
public:
    explicit RawClient(std::uint16_t port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_ok = ::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~RawClient() { Close(); }
    bool Ok() const { return m_ok; }
    // The recorder closed the connection (a read found its end).
    bool Ended() const { return m_ended; }
    void Close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    void Send(std::uint16_t id, const k5sim::Bytes& payload = {}, std::uint8_t sub = 0)
    {
        const k5sim::Bytes m = k5sim::EncodeMessage(id, payload, 0, sub);
        ASSERT_EQ(::send(m_fd, m.data(), m.size(), MSG_NOSIGNAL), ssize_t(m.size()));
    }

    struct Msg
    {
        WireHeader header;
        k5sim::Bytes payload;
    };
    // The next message, or nullopt after 5 s without one.
    std::optional<Msg> Read()
    {
        std::uint8_t head[16];
        if (!ReadExact(head, 16))
            return std::nullopt;
        Msg m;
        m.header = DecodeHeader(head);
        m.payload.resize(m.header.length());
        if (!ReadExact(m.payload.data(), m.payload.size()))
            return std::nullopt;
        return m;
    }

private:
    bool ReadExact(std::uint8_t* p, std::size_t n)
    {
        while (n > 0) {
            pollfd pfd{m_fd, POLLIN, 0};
            if (::poll(&pfd, 1, 5000) <= 0)
                return false;
            const ssize_t r = ::recv(m_fd, p, n, 0);
            if (r <= 0) {
                m_ended = true;
                return false;
            }
            p += r;
            n -= std::size_t(r);
        }
        return true;
    }

    int m_fd = -1;
    bool m_ok = false;
    bool m_ended = false;
};
