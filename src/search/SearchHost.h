// What the remote search window needs of the main window, as one narrow
// interface that a test fakes.
#pragma once

#include "net/NetHost.h"
#include "platform/Messages.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

class CMotionGridStatic;
class CNetClient;
class QWidget;

// The main window's side of a Backup pressed and named while it waits for
// the download drive to answer. Each member stays safe to call for as long
// as the program runs (GUI thread); an empty one does nothing.
struct BackupWaitShow
{
    // The transfer bar shows "NAME: waiting for the drive"; its Stop calls `stop`.
    std::function<void(const std::string& name, std::function<void()> stop)> wait;
    // The wait is over: its download started (its own bar follows), or it
    // was dropped.
    std::function<void()> over;
    // A Backup dropped before its download started, told as a download that
    // ended with nothing written.
    std::function<void(const DownloadSummary& end)> dropped;
};

class ISearchMainWindow
{
public:
    virtual ~ISearchMainWindow() = default;

    // The widget the window is modal over (centred on its screen).
    virtual QWidget* MainWidget() = 0;
    virtual WndHandle MainHandle() const = 0;
    // The connection, or null.
    virtual std::shared_ptr<CNetClient> NetClient() const = 0;

    // 0 year-month-day, 1 month-day-year, 2 day-month-year.
    virtual int DateFormat() const = 0;
    // Entry `index` of the main window's opacity table.
    virtual std::uint8_t Opacity(int index) const = 0;
    // Texts of the resource library (titles, and list texts with a blank).
    virtual std::string LoadResString(int id) const = 0;
    virtual std::string LoadResStringSpaced(int id) const
    {
        std::string text = " ";
        return text += LoadResString(id);
    }
    // Free space of the download folder's drive, in units of 1,024,000 bytes.
    virtual std::int64_t DiskSpace() const = 0;
    // The same as work to run aside when asking the drive may take long (a
    // share that stops answering): it reads nothing of the window. Null when
    // DiskSpace() answers at once without touching a disk.
    virtual std::function<std::int64_t()> DiskSpaceProbe() const { return nullptr; }
    // The folder downloads are written to (the data folder's "Download").
    virtual std::string DownloadFolder() const { return std::string(); }
    virtual bool LocalPlayerRunning() const = 0;
    // 0 idle, 1 live, 2 remote playback, 3 local playback.
    virtual int ViewMode() const = 0;
    // WM_NOTIFY_EVENT with code and sub-code; `owner` the window the box belongs to.
    virtual void Notify(int code, int sub, WndHandle owner) = 0;
    // The same for work that may end after the search window and this object
    // are gone (a Backup carried on while the drive is asked): the function
    // stays safe to call for as long as the program runs. Null: none.
    virtual std::function<void(int code, int sub)> LastingNotify() const { return nullptr; }
    // Where a Backup waiting for the drive shows and is told (see above).
    virtual BackupWaitShow BackupWait() const { return BackupWaitShow(); }
    // The playback strip of the main window (250, 630)-(677, 644) is redrawn.
    virtual void InvalidatePlaybackStrip() = 0;
    // The archive log's password prompt (modal). `opened` is called with the
    // prompt's handle as it opens, so that a rights change can close it.
    // False when it was cancelled or closed.
    virtual bool PromptArchivePassword(std::string& typed, const std::function<void(WndHandle)>& opened) = 0;
    // "Now" for the calendars and date pages.
    virtual std::time_t Now() const { return std::time(nullptr); }
    // Puts the channel's current picture under a motion grid (under the
    // decoder's lock) when the channel is on screen; 0 when it is not.
    virtual int GrabStillForMotionGrid(CMotionGridStatic* grid, int channel)
    {
        (void)grid, (void)channel;
        return 0;
    }
};
