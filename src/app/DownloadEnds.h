// The main window's side of its download writers' reports: the bar's
// messages go to the window by its handle, and each download that ends is
// kept, in the order they ended, until its notice takes it. Two downloads
// that end while a box is open are two notices, each with its own name,
// cause and sets.
//
// Writers hold this object, shared: it outlives the window and its host
// (a post to a closed window is dropped, and a kept end is then never read).
#pragma once

#include "net/NetHost.h"

#include <atomic>
#include <deque>
#include <mutex>

class CDownloadEnds : public DownloadReports
{
public:
    explicit CDownloadEnds(WndHandle mainWindow) : m_hMain(mainWindow) {}

    // Any thread.
    void PostTransfer(UINT msg, WPARAM wParam, std::uint32_t serial) override;
    // Keeps the end and posts its notice (NOTIFY_DOWNLOAD_CLOSED) to the
    // main window (one the program's end made is told at that end).
    void DownloadClosed(const DownloadSummary& summary) override;

    // The oldest end not yet told; false when none is left. Each notice
    // takes one.
    bool Take(DownloadSummary& summary);
    // The oldest end not yet told that the session's end cut (the
    // operator's Disconnect, the connection's end); the others stay in
    // their order. False when there is none.
    bool TakeCutBySessionEnd(DownloadSummary& summary);
    std::size_t Untold() const;
    // The downloads the program's end stopped, and Backups it dropped (Quit,
    // the system's signal), told or not yet.
    std::size_t EndedByTheProgramsEnd() const { return m_nEndedByEnd.load(); }

private:
    const WndHandle m_hMain;
    mutable std::mutex m_lock;
    std::deque<DownloadSummary> m_ends;
    std::atomic<std::size_t> m_nEndedByEnd{0};
};
