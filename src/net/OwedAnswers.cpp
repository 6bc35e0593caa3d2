#include "net/OwedAnswers.h"

#include <algorithm>

void COwedAnswers::Owe(Kind kind, Clock::time_point now)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_owed[kind] = true;
    m_late[kind] = false;
    m_since[kind] = now;
}

bool COwedAnswers::Paid(Kind kind)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_owed[kind]) {
        m_owed[kind] = false;
        return true;
    }
    return !m_late[kind];
}

std::vector<COwedAnswers::Kind> COwedAnswers::GiveUpOverdue(Clock::time_point now,
                                                            std::chrono::milliseconds bound)
{
    std::vector<Kind> overdue;
    std::lock_guard<std::mutex> lock(m_lock);
    for (std::size_t i = 0; i < kKinds; ++i) {
        if (m_owed[i] && now - m_since[i] >= bound) {
            m_owed[i] = false;
            m_late[i] = true;
            overdue.push_back(static_cast<Kind>(i));
        }
    }
    return overdue;
}

COwedAnswers::Clock::time_point COwedAnswers::NextDue(std::chrono::milliseconds bound) const
{
    Clock::time_point next = Clock::time_point::max();
    std::lock_guard<std::mutex> lock(m_lock);
    for (std::size_t i = 0; i < kKinds; ++i) {
        if (m_owed[i])
            next = std::min(next, m_since[i] + bound);
    }
    return next;
}

void COwedAnswers::Clear()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_owed.fill(false);
    m_late.fill(false);
}
