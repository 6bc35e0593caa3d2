/*
 * Carries download writers' reports to the main window. Transfer messages are posted straight to
 * the window's handle. Each ended download is queued under m_lock in the order it closed, and the
 * GUI thread takes one per notice. Take pops the oldest; TakeCutBySessionEnd removes the oldest
 * end cut by the session's end and leaves the rest in their order.
 */
#include "app/DownloadEnds.h"

#include "app/NotifyTable.h"
#include "platform/Messages.h"

#include <algorithm>

void CDownloadEnds::PostTransfer(UINT msg, WPARAM wParam, std::uint32_t serial)
{
    PostMessage(m_hMain, msg, wParam, static_cast<LPARAM>(serial));
}

void CDownloadEnds::DownloadClosed(const DownloadSummary& summary)
{
    // Counted whether or not the end is ever taken, so the count includes ends not yet told.
    if (summary.end == TransferEnd::Quit || summary.end == TransferEnd::Shutdown)
        ++m_nEndedByEnd;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_ends.push_back(summary);
    }
    // Queued before the post, so the notice finds its summary when it arrives.
    PostMessage(m_hMain, WM_NOTIFY_EVENT, m_hMain.Id(), MakeNotifyParam(NOTIFY_DOWNLOAD_CLOSED, 0));
}

bool CDownloadEnds::Take(DownloadSummary& summary)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_ends.empty())
        return false;
    summary = std::move(m_ends.front());
    m_ends.pop_front();
    return true;
}

bool CDownloadEnds::TakeCutBySessionEnd(DownloadSummary& summary)
{
    std::lock_guard<std::mutex> lock(m_lock);
    const auto it = std::find_if(m_ends.begin(), m_ends.end(),
                                 [](const DownloadSummary& end) { return CutBySessionEnd(end.end); });
    if (it == m_ends.end())
        return false;
    summary = std::move(*it);
    m_ends.erase(it);
    return true;
}

std::size_t CDownloadEnds::Untold() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_ends.size();
}
