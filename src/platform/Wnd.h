// Window and dialog bases in the shape the client's windows are written in:
// a message procedure fed by posted messages, timers by id, OnInitDialog,
// modal runs that keep dispatching posted messages, and self-deleting
// modeless windows.
#pragma once

#include "platform/Messages.h"

#include <QPointer>
#include <QRect>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QEventLoop;
class QFont;
class QWindow;

// The box a line of `font` takes when drawn centred (vertically) in `area`.
QRect CentredLine(const QRect& area, const QFont& font);

class Wnd : public QWidget
{
    Q_OBJECT
public:
    explicit Wnd(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    ~Wnd() override;

    WndHandle Handle() const { return m_handle; }

    // Posted and sent messages land here. The default ignores them.
    virtual LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam);

    // Timers by id; a repeated SetTimer with the same id restarts it. Callable
    // from any thread (the request is carried to the GUI thread).
    void SetTimer(UINT id, UINT milliseconds);
    void KillTimer(UINT id);
    bool HasTimer(UINT id) const; // GUI thread
    virtual void OnTimer(UINT id);

    // Hides the window and schedules PostNcDestroy on the event loop. A
    // self-deleting modeless window deletes itself in PostNcDestroy.
    virtual bool DestroyWindow();
    virtual void PostNcDestroy();
    bool IsDestroyed() const { return m_destroyed; }

    // Enter and Esc never close the window, Alt+F4 is swallowed and a close
    // the user asks for through the window manager is ignored. With the rules
    // off the window keeps the platform's dialog keys instead: Enter reaches
    // WindowProc as WM_COMMAND 1 (OK), Esc as WM_COMMAND 2 (Cancel), and Alt+F4
    // or the window manager's close as WM_CLOSE.
    void SetSkinKeyRules(bool on) { m_skinKeyRules = on; }
    // A press on the window's own background (not on a child) drags it.
    void SetDragFromBackground(bool on) { m_dragFromBackground = on; }

    // Where the window shows the operator something to read or use, on the
    // screen: what floats over the program's windows keeps clear of it. All
    // of the window and its frame, unless the window says otherwise.
    virtual std::vector<QRect> PartsShown() const;
    // What PartsShown says has changed without a control shown, hidden or
    // moved (a line the window paints came, went or grew): whatever keeps
    // clear of it looks again. It sees this event, sent to the window.
    void PartsShownChanged();
    static int PartsShownChangedEvent();

protected:
    // Its child controls, each whole (a page with all it holds), and the
    // lines it paints itself in `lines` (its own coordinates), on the screen.
    std::vector<QRect> ChildrenAndLines(const std::vector<QRect>& lines) const;

    bool event(QEvent* e) override;
    void timerEvent(QTimerEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    WndHandle m_handle;
    std::map<UINT, int> m_timers; // id -> QObject timer id
    bool m_destroyed = false;
    bool m_skinKeyRules = true;
    bool m_dragFromBackground = false;
    bool m_dragging = false;
    QPoint m_dragOffset;
};

// With a parent and no window type in the flags, a frameless dialog is still
// its own top-level window (Qt::Dialog); pass Qt::Widget alone for a child.
class Dialog : public Wnd
{
    Q_OBJECT
public:
    explicit Dialog(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::FramelessWindowHint);
    ~Dialog() override;

    // The default ends a modal run on WM_COMMAND 1 (OK) or 2 (Cancel) with
    // that id, and treats WM_CLOSE as Cancel; everything else is ignored.
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

    // Runs once, before the dialog is first shown. The return value is kept
    // for symmetry with the callers; it does not change what happens.
    virtual bool OnInitDialog();

    // Shows the dialog and runs a nested event loop (posted messages and
    // timers keep being dispatched) until EndDialog; returns its result.
    // -1 when the dialog is already running or destroyed, or dies while it runs.
    // While the client is minimised the dialog waits, hidden, and shows with
    // the client's restore: alone on the desktop it would be all a window
    // manager's restore brings back (it activates the window run modally in
    // place of the main window).
    int DoModal();
    // Ends the modal run with `result`; the dialog hides at once, also when a
    // loop run inside its own keeps the run from returning yet.
    void EndDialog(int result);
    bool IsModalRunning() const { return m_loop != nullptr; }

protected:
    // Takes the keyboard back from a window it blocks.
    virtual void TakeKeyboard();
    bool eventFilter(QObject* watched, QEvent* e) override;

public:
    // Modeless: OnInitDialog then show.
    bool Create();

    // A window that asks the operator something (a box, a prompt, a
    // confirmation): what floats over the program's windows stays under it,
    // so that what it asks is read whole. Run modally, it belongs to the
    // window the operator works in as it opens (whichever window it names
    // as its parent) and stands over that one.
    void SetAsks(bool asks) { m_bAsks = asks; }
    bool Asks() const { return m_bAsks; }
    // The window this one stands over: for one that asks, the window the
    // operator worked in as it opened (or, once that has gone, the nearest
    // shown one of its parent's); for any other, its parent's window.
    QWidget* Owner() const;
    // It runs modally but waits, hidden, for the client's restore.
    bool WaitsForOwner() const { return m_bWaitsForOwner; }

    // The window the operator works in: the newest window the program runs
    // modally and shows, else the nearest shown window among `given`'s and
    // its parents' (else `given`'s own window).
    static QWidget* WindowWorkedIn(QWidget* given);
    // Whether a window that asks runs modally now (shown, or waiting for
    // its owner).
    static bool AnyAsks();
    // Runs `open` once no window that asks runs modally (at once when none
    // does), from the event loop, and only while `context` exists: a window
    // that opens by itself waits for the answer to an open box, which it
    // would otherwise take away (the box's run could end only after its own).
    static void WhenNoneAsks(QObject* context, std::function<void()> open);

private:
    friend class Wnd;
    void InitOnce();
    // The keyboard went to `focus` while this one runs modally.
    void KeepKeyboard(QWindow* focus);
    // Shows the window over its owner now, or once the owner is on the
    // screen again.
    void ShowOverOwner();
    // Stands over `owner` from now on (the window system is told too when
    // the window is shown already).
    void TakeOwner(QWidget* owner);
    // Watches `owner` as the window it stands over: whether it goes, and
    // when it is on the screen again.
    void WatchOwner(QWidget* owner);
    // Its owner went: the nearest shown window of its parent's takes over.
    void OwnerGone();
    bool m_bAsks = false;
    bool m_bWaitsForOwner = false;
    QPointer<QWidget> m_owner; // the window it stands over while it runs modally
    bool m_initDone = false;
    bool m_ended = false;
    int m_result = 0;
    QEventLoop* m_loop = nullptr;
};
