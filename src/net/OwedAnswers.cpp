#include "net/OwedAnswers.h"

#include "net/Wire.h"

#include <algorithm>

namespace {

struct CountedMessage
{
    std::uint16_t id;
    COwedAnswers::Kind kind;
};

// The requests whose answers are counted.
constexpr CountedMessage kRequests[] = {
    {PLAY_ON_REQ, COwedAnswers::Play},          {DB_INFO_REQ, COwedAnswers::SetupImage},
    {PLAY_INFO_MONTH_REQ, COwedAnswers::Month}, {TRANS_INFO_MONTH_REQ, COwedAnswers::Month},
    {PLAY_INFO_DAY_REQ, COwedAnswers::Day},     {TRANS_INFO_DAY_REQ, COwedAnswers::Day},
    {EVENT_INFO_REQ, COwedAnswers::Event},      {EVENT_TIME_REQ, COwedAnswers::Event},
    {LOG_INFO_REQ, COwedAnswers::Log},          {TRANS_ON_REQ, COwedAnswers::Size},
    {STATUS_INFO_REQ, COwedAnswers::Status},
};

// Their answers and refusals.
constexpr CountedMessage kReplies[] = {
    {PLAY_ON_ACK, COwedAnswers::Play},           {PLAY_ON_NACK, COwedAnswers::Play},
    {DB_INFO_ACK, COwedAnswers::SetupImage},     {DB48_INFO_NACK, COwedAnswers::SetupImage},
    {PLAY_INFO_MONTH_ACK, COwedAnswers::Month},  {PLAY_INFO_MONTH_NACK, COwedAnswers::Month},
    {TRANS_INFO_MONTH_ACK, COwedAnswers::Month}, {TRANS_INFO_MONTH_NACK, COwedAnswers::Month},
    {PLAY_INFO_DAY_ACK, COwedAnswers::Day},      {PLAY_INFO_DAY_NACK, COwedAnswers::Day},
    {TRANS_INFO_DAY_ACK, COwedAnswers::Day},     {TRANS_INFO_DAY_NACK, COwedAnswers::Day},
    {EVENT_INFO_ACK, COwedAnswers::Event},       {EVENT_INFO_NACK, COwedAnswers::Event},
    {LOG_INFO_ACK, COwedAnswers::Log},           {LOG_INFO_NACK, COwedAnswers::Log},
    {TRANS_ON_ACK, COwedAnswers::Size},          {TRANS_ON_NACK, COwedAnswers::Size},
    {STATUS_INFO_ACK, COwedAnswers::Status},     {STATUS_INFO_NACK, COwedAnswers::Status},
};

template <std::size_t N>
bool Find(const CountedMessage (&table)[N], std::uint16_t msgId, COwedAnswers::Kind& kind)
{
    for (const CountedMessage& m : table) {
        if (m.id == msgId) {
            kind = m.kind;
            return true;
        }
    }
    return false;
}

} // namespace

bool COwedAnswers::KindOfRequest(std::uint16_t msgId, Kind& kind)
{
    return Find(kRequests, msgId, kind);
}

bool COwedAnswers::KindOfReply(std::uint16_t msgId, Kind& kind)
{
    return Find(kReplies, msgId, kind);
}

void COwedAnswers::Owe(Kind kind, Clock::time_point now)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_awaited[kind] = true;
    m_since[kind] = now;
}

void COwedAnswers::Withdraw(Kind kind)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_awaited[kind] = false;
}

bool COwedAnswers::Paid(Kind kind)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // The requests given up were asked before the one awaited: their answers
    // come first.
    if (m_late[kind] > 0) {
        --m_late[kind];
        return false;
    }
    m_awaited[kind] = false;
    return true;
}

bool COwedAnswers::GiveUp(Kind kind)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_awaited[kind])
        return false;
    m_awaited[kind] = false;
    ++m_late[kind];
    return true;
}

bool COwedAnswers::Awaited(Kind kind) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_awaited[kind];
}

bool COwedAnswers::Outstanding(Kind kind) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_awaited[kind] || m_late[kind] > 0;
}

std::vector<COwedAnswers::Kind> COwedAnswers::GiveUpOverdue(Clock::time_point now,
                                                            std::chrono::milliseconds bound)
{
    std::vector<Kind> overdue;
    std::lock_guard<std::mutex> lock(m_lock);
    for (std::size_t i = 0; i < kSessionKinds; ++i) {
        if (m_awaited[i] && now - m_since[i] >= bound) {
            m_awaited[i] = false;
            ++m_late[i];
            overdue.push_back(static_cast<Kind>(i));
        }
    }
    return overdue;
}

COwedAnswers::Clock::time_point COwedAnswers::NextDue(std::chrono::milliseconds bound) const
{
    Clock::time_point next = Clock::time_point::max();
    std::lock_guard<std::mutex> lock(m_lock);
    for (std::size_t i = 0; i < kSessionKinds; ++i) {
        if (m_awaited[i])
            next = std::min(next, m_since[i] + bound);
    }
    return next;
}

void COwedAnswers::Clear()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_awaited.fill(false);
    m_late.fill(0);
}
