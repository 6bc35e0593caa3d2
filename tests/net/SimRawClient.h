// A plain loopback client of the recorder simulator: sends messages, reads
// whole ones and tells how the connection ended, as the tests of the
// simulator's own behaviour need it.
#pragma once

#include "RecorderSim.h"
#include "net/Wire.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <vector>

class RawClient
{
public:
    explicit RawClient(std::uint16_t port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_ok = ::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~RawClient() { Close(); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;
    bool Ok() const { return m_ok; }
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
    // The next message; nullopt when the connection ended (see End) or
    // nothing came for 10 s.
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
    // The id of the next message.
    std::optional<std::uint16_t> Next()
    {
        const auto m = Read();
        if (!m)
            return std::nullopt;
        return m->header.cmd();
    }
    // Reads until `id` arrives; the ids before it go to `before`.
    bool ReadUntil(std::uint16_t id, std::vector<std::uint16_t>* before = nullptr)
    {
        for (;;) {
            const auto next = Next();
            if (!next)
                return false;
            if (*next == id)
                return true;
            if (before)
                before->push_back(*next);
        }
    }

    // How the connection ended (None while it has not).
    enum class End
    {
        None,
        Closed,
        Reset,
        TimedOut
    };
    // Reads and drops what still comes until the end.
    End WaitEnd()
    {
        while (m_end == End::None) {
            std::uint8_t b[4096];
            if (!ReadExact(b, sizeof b, true))
                break;
        }
        return m_end;
    }

private:
    // Exactly n bytes, or with `any` whatever comes first.
    bool ReadExact(std::uint8_t* p, std::size_t n, bool any = false)
    {
        while (n > 0) {
            pollfd pfd{m_fd, POLLIN, 0};
            if (::poll(&pfd, 1, 10000) <= 0) {
                m_end = End::TimedOut;
                return false;
            }
            const ssize_t r = ::recv(m_fd, p, n, 0);
            if (r == 0) {
                m_end = End::Closed;
                return false;
            }
            if (r < 0) {
                m_end = errno == ECONNRESET ? End::Reset : End::TimedOut;
                return false;
            }
            if (any)
                return true;
            p += r;
            n -= std::size_t(r);
        }
        return true;
    }

    int m_fd = -1;
    bool m_ok = false;
    End m_end = End::None;
};
