// The floating progress bar of a backup transfer: percent and a Stop button.
// The main window opens it on WM_TRANSFER_START, moves it on
// WM_TRANSFER_PROGRESS and deletes it on WM_TRANSFER_END; the connection
// keeps it in its transfer-bar slot. Dragged by its body, it snaps to the
// edges of the video grid and stays within the grid's area.
#pragma once

#include "app/BarGeometry.h"
#include "app/SnappingBar.h"
#include "net/BackupWriter.h"
#include "net/NetMessages.h"
#include "platform/DeskStack.h"
#include "platform/Wnd.h"
#include "ui/SkinButton.h"
#include "ui/SkinProgress.h"

#include <QBasicTimer>
#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QRect>
#include <QWindow>

#include <functional>
#include <memory>
#include <vector>

// WM_TRANSFER_START, _PROGRESS and _END come with the connection's messages.

// What the bar needs of the main window.
class ITransferBarHost
{
public:
    virtual ~ITransferBarHost() = default;
    // The video grid's view rectangle in screen coordinates (right and bottom
    // exclusive); false when there is no grid.
    virtual bool TransferGridRect(BarRect* rect) = 0;
    // Stop pressed: when connected, ask the recorder to stop the transfer
    // (TRANS_OFF_REQ); WM_TRANSFER_END follows.
    virtual void TransferStop() = 0;
    // The video grid's widget (null: none): inside the main window, or a
    // window of its own in full screen.
    virtual QWidget* TransferGridView() { return nullptr; }
    // What the bar keeps clear of on the grid (screen coordinates): the
    // lines across its middle, the full screen's split bar, the other
    // transfer bars, and where room allows the cells' captions. The windows
    // over the grid the bar finds itself.
    virtual TransferBarZones TransferKeepClear(const QWidget* bar)
    {
        (void)bar;
        return {};
    }
    // Where the operator last put a bar in the grid's area (fractions of
    // the room there, as TransferBarWanted says): the next download's bar
    // stands there too.
    virtual QPointF TransferBarPlace() { return QPointF(0.5, 0.5); }
    virtual void TransferBarPlaced(QPointF wanted) { (void)wanted; }
};

class CTransferBarDlg : public CSnappingBarDlg
{
    Q_OBJECT
public:
    static constexpr int kWidth = 354;
    static constexpr int kHeight = 40;
    static constexpr int kIdProgress = 422;
    static constexpr int kIdStop = 913;
    static constexpr int kAlpha = 200;

    CTransferBarDlg(ITransferBarHost* pMainDlg, QWidget* pParent);
    ~CTransferBarDlg() override;

    // WM_TRANSFER_START: create the window, show it, range 0 ... totalKB,
    // position 0. `queue`, the download writer's, tells the bar when the
    // disk is behind.
    void Start(unsigned totalKB, std::shared_ptr<CBackupQueue> queue = nullptr);
    // WM_TRANSFER_PROGRESS: what the writer has written.
    void SetProgress(unsigned writtenKB);
    // A Backup pressed and named waits for the download drive: the bar shows
    // "NAME: waiting for the drive" at 0 %, and its Stop calls `stop`
    // (which drops it) instead of stopping a transfer. The download's own
    // bar takes its place once it starts.
    void Wait(const QString& name, std::function<void()> stop);
    bool WaitsForDrive() const { return m_bWaitsForDrive; }
    void OnStop();
    // Looks at the writer's queue: while the disk holds the stream back the
    // bar says so beside the percent; once the download has ended and the
    // writer still writes what it holds, with what is left, and then that it
    // closes the last set
    // (which waits for the disk to make it durable); Stop does nothing more
    // once the writer takes no frames. Once the writer has named the
    // download, the line begins with its name: a bar that outlives its
    // session (or stands beside the next download's) says whose it is.
    void ShowWriterState();
    // The text for `bytes` still to write.
    static QString WaitingText(std::uint64_t bytes);
    // What the bar shows of `writtenKB` against the size the download was
    // started with: the percent of it, never 100 % (the size is the
    // recorder's estimate, and the stream may run past it); past that size
    // (a size of 0 KB too), how much was written and that it is more than
    // the size announced. The fill stops short of the end likewise.
    static QString ProgressText(unsigned totalKB, unsigned writtenKB);
    static int FillPos(unsigned totalKB, unsigned writtenKB);
    // The download's name, as the line shows it: as asked, then as the
    // writer made its first set (empty until then for a name by the time).
    const QString& DownloadName() const { return m_strName; }
    // The writer takes no more frames: the bar shows a download that ends.
    bool Draining() const { return m_queue && m_queue->Closed(); }

    // Moves the bar to `proposed` (screen coordinates) after snapping it to
    // the grid, or to the nearest place from there that covers nothing it
    // keeps clear of; returns where it went. The grid's area remembers the
    // place as the operator put it.
    QPoint MoveBar(QPoint proposed) override;
    // Where the bar stands and what it stands over, looked at again once the
    // event that may have changed them has been handled (all the events of
    // one pass of the event loop looked at once): `place`, where it stands
    // in the grid; `restack`, what it stands over on the server, and
    // whether the client is on the screen at all.
    void FollowSoon(bool place = true, bool restack = true);
    // The bar is off the screen while the client is (minimised, on another
    // workspace, the desktop shown), and back with it.
    bool Away() const { return m_bAway; }
    // The program's window the bar stands over: the main window, the
    // full-screen grid, or the topmost window run modally over them other
    // than one that asks the operator something (which stands over the bar).
    QWidget* Owner() const;
    // What the operator must see or use of the windows over the grid (other
    // than the main window, the grid and the windows that ask), screen
    // coordinates.
    std::vector<QRect> ControlsOfWindowsOver() const;

    bool OnInitDialog() override;
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

    CSkinButton m_btnStop;
    CSkinProgress m_progress;
    ITransferBarHost* m_pMainDlg;
    QImage m_bmpBack;
    QRect m_rcWindow{0, 0, kWidth, kHeight};
    std::shared_ptr<CBackupQueue> m_queue;
    unsigned m_nTotalKB = 0; // the size the download was started with
    QBasicTimer m_watch;
    QString m_strName;
    QString m_strState;                  // what the writer's state adds to the line, or empty
    bool m_bStreamWaits = false;         // the running stream waits for the disk
    bool m_bWaitsForDrive = false;       // the bar shows a Backup waiting for the drive
    std::function<void()> m_stopWaiting; // what its Stop does, until pressed

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void timerEvent(QTimerEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    // Stands over its owner and nowhere else, where it keeps clear of what
    // the operator must see (TransferBarStand.cpp).
    void Follow(bool place, bool restack);
    void Place();
    void StandOverOwner(QWidget* owner);
    // The client's own window on the screen (the main window, or the
    // full-screen grid), screen coordinates.
    QRect ClientArea() const;
    // Whether the server shows the client's own window (main or
    // full-screen grid) in `stacking`: mapped, in its frame where a window
    // manager framed it.
    bool ClientShown(const std::vector<deskstack::StackedWindow>& stacking) const;
    bool m_bFollowDue = false;
    bool m_bPlaceDue = false;
    bool m_bRestackDue = false;
    bool m_bAway = false;       // hidden while the client is off the screen
    QPointF m_wanted{0.5, 0.5}; // where in the grid's area, as the operator put it
    QPointer<QWindow> m_owner;  // what the window system was last told it stands over
    std::unique_ptr<deskstack::CStackingWatch> m_stackingWatch;
    // The line: the state (or the percent) under the download's name.
    void ShowLine();
};
