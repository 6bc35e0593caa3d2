#include "platform/Wnd.h"

#include "platform/DeskStack.h"
#include "platform/QueuedCall.h"
#include "platform/WndRegistry.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QThread>
#include <QTimerEvent>
#include <QWindow>
#include <algorithm>
#include <climits>

namespace {

constexpr WPARAM kIdOk = 1;
constexpr WPARAM kIdCancel = 2;

bool IsEnter(const QKeyEvent* e)
{
    return e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
}

bool IsAltF4(const QKeyEvent* e)
{
    return e->key() == Qt::Key_F4 && (e->modifiers() & Qt::AltModifier);
}

Qt::WindowFlags DialogFlags(QWidget* parent, Qt::WindowFlags flags)
{
    // A frameless dialog given a parent is meant as a window of its own; Qt
    // would otherwise embed it in the parent as a child widget.
    if (parent && (flags & Qt::WindowType_Mask) == Qt::Widget && flags.testFlag(Qt::FramelessWindowHint))
        flags |= Qt::Dialog;
    return flags;
}

} // namespace

Wnd::Wnd(QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags)
{
    m_handle = WndHandle(k5detail::RegisterWnd(this));
}

Wnd::~Wnd()
{
    // First of all: from here on no thread can queue a message for us.
    k5detail::UnregisterWnd(m_handle.Id());
}

LRESULT Wnd::WindowProc(UINT, WPARAM, LPARAM)
{
    return 0;
}

void Wnd::SetTimer(UINT id, UINT milliseconds)
{
    if (QThread::currentThread() != thread()) {
        PostQueuedCall(this, [this, id, milliseconds] { SetTimer(id, milliseconds); });
        return;
    }
    if (m_destroyed)
        return;
    auto it = m_timers.find(id);
    if (it != m_timers.end()) {
        killTimer(it->second);
        m_timers.erase(it);
    }
    // A zero interval would fire on every pass of the event loop.
    const int qtId = startTimer(static_cast<int>(std::clamp<UINT>(milliseconds, 1, INT32_MAX)));
    if (qtId != 0)
        m_timers[id] = qtId;
}

void Wnd::KillTimer(UINT id)
{
    if (QThread::currentThread() != thread()) {
        PostQueuedCall(this, [this, id] { KillTimer(id); });
        return;
    }
    auto it = m_timers.find(id);
    if (it == m_timers.end())
        return;
    killTimer(it->second);
    m_timers.erase(it);
}

bool Wnd::HasTimer(UINT id) const
{
    return m_timers.count(id) != 0;
}

void Wnd::OnTimer(UINT) {}

bool Wnd::DestroyWindow()
{
    if (m_destroyed)
        return false;
    m_destroyed = true;
    k5detail::UnregisterWnd(m_handle.Id());
    for (const auto& [id, qtId] : m_timers)
        killTimer(qtId);
    m_timers.clear();
    // A modal run of a destroyed dialog could never end otherwise.
    if (auto* dialog = qobject_cast<Dialog*>(this); dialog && dialog->m_loop && !dialog->m_ended)
        dialog->EndDialog(-1);
    hide();
    // Queued with this object as context: nothing runs if the owner deletes the
    // window first, and PostNcDestroy may delete the window itself.
    QMetaObject::invokeMethod(
        this, [this] { PostNcDestroy(); }, Qt::QueuedConnection);
    return true;
}

void Wnd::PostNcDestroy() {}

std::vector<QRect> Wnd::PartsShown() const
{
    return {frameGeometry()};
}

int Wnd::PartsShownChangedEvent()
{
    static const int type = QEvent::registerEventType();
    return type;
}

void Wnd::PartsShownChanged()
{
    QEvent changed(static_cast<QEvent::Type>(PartsShownChangedEvent()));
    QCoreApplication::sendEvent(this, &changed);
}

std::vector<QRect> Wnd::ChildrenAndLines(const std::vector<QRect>& lines) const
{
    std::vector<QRect> parts;
    for (QObject* o : children()) {
        const auto* c = qobject_cast<const QWidget*>(o);
        if (c && !c->isWindow() && c->isVisible() && !c->size().isEmpty())
            parts.emplace_back(c->mapToGlobal(QPoint(0, 0)), c->size());
    }
    for (const QRect& line : lines)
        parts.push_back(line.translated(mapToGlobal(QPoint(0, 0))));
    return parts;
}

QRect CentredLine(const QRect& area, const QFont& font)
{
    const int height = QFontMetrics(font).height();
    return QRect(area.left(), area.top() + (area.height() - height) / 2, area.width(), height);
}

bool Wnd::event(QEvent* e)
{
    // Whatever posted the event (PostMessage and PostQueuedCall mark each)
    // happened before this: RunQueuedCall marks the acquire for any event.
    if (RunQueuedCall(e))
        return true;
    if (e->type() == k5detail::MessageEventType()) {
        auto* m = static_cast<k5detail::MessageEvent*>(e);
        // Messages still queued when the window was destroyed are dropped.
        if (!m_destroyed)
            WindowProc(m->m_msg, m->m_wParam, m->m_lParam);
        return true;
    }
    return QWidget::event(e);
}

void Wnd::timerEvent(QTimerEvent* e)
{
    for (const auto& [id, qtId] : m_timers) {
        if (qtId == e->timerId()) {
            OnTimer(id);
            return;
        }
    }
    QWidget::timerEvent(e);
}

void Wnd::keyPressEvent(QKeyEvent* e)
{
    const bool enter = IsEnter(e);
    const bool esc = e->key() == Qt::Key_Escape;
    const bool altF4 = IsAltF4(e);
    // The rules belong to windows: a child (a control, an embedded page) lets
    // the keys travel on to the window that holds it.
    if ((!enter && !esc && !altF4) || !isWindow()) {
        QWidget::keyPressEvent(e);
        return;
    }
    e->accept();
    if (m_skinKeyRules)
        return; // swallowed
    if (altF4)
        WindowProc(WM_CLOSE, 0, 0);
    else
        WindowProc(WM_COMMAND, enter ? kIdOk : kIdCancel, 0);
}

void Wnd::mousePressEvent(QMouseEvent* e)
{
    if (m_dragFromBackground && isWindow() && e->button() == Qt::LeftButton &&
        childAt(e->position().toPoint()) == nullptr) {
        e->accept();
        // The window manager moves the window where it can; elsewhere (and on
        // the offscreen platform) we move it ourselves.
        if (windowHandle() && windowHandle()->startSystemMove())
            return;
        m_dragging = true;
        m_dragOffset = e->globalPosition().toPoint() - pos();
        return;
    }
    QWidget::mousePressEvent(e);
}

void Wnd::mouseMoveEvent(QMouseEvent* e)
{
    if (m_dragging) {
        if (!(e->buttons() & Qt::LeftButton)) {
            m_dragging = false;
        } else {
            move(e->globalPosition().toPoint() - m_dragOffset);
            e->accept();
            return;
        }
    }
    QWidget::mouseMoveEvent(e);
}

void Wnd::mouseReleaseEvent(QMouseEvent* e)
{
    if (m_dragging && e->button() == Qt::LeftButton) {
        m_dragging = false;
        e->accept();
        return;
    }
    QWidget::mouseReleaseEvent(e);
}

void Wnd::closeEvent(QCloseEvent* e)
{
    if (!e->spontaneous()) {
        QWidget::closeEvent(e);
        return;
    }
    // The window manager's close (its button, Alt+F4) never closes the window
    // behind the client's back.
    e->ignore();
    if (!m_skinKeyRules)
        WindowProc(WM_CLOSE, 0, 0);
}

// ---------------------------------------------------------------------------

Dialog::Dialog(QWidget* parent, Qt::WindowFlags flags) : Wnd(parent, DialogFlags(parent, flags)) {}

Dialog::~Dialog()
{
    if (m_loop)
        m_loop->exit();
}

LRESULT Dialog::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_CLOSE)
        return WindowProc(WM_COMMAND, kIdCancel, 0);
    if (msg == WM_COMMAND && (wParam == kIdOk || wParam == kIdCancel) && lParam == 0) {
        if (m_loop)
            EndDialog(static_cast<int>(wParam));
        return 0;
    }
    return Wnd::WindowProc(msg, wParam, lParam);
}

bool Dialog::OnInitDialog()
{
    return true;
}

void Dialog::InitOnce()
{
    if (m_initDone)
        return;
    m_initDone = true;
    OnInitDialog();
}

namespace {

// The window `w` belongs to (its parent and transient-parent chain).
QWindow* Owner(const QWindow* w)
{
    QWindow* p = w->parent();
    return p ? p : w->transientParent();
}

// Whether the shown modal window `modal` keeps input from `w`, as the
// platform blocks it: an application-modal window every window but those
// over it; a window-modal one the windows of its own owner chain and every
// window that shares an owner with it (a sibling over the same owner).
bool Blocks(const QWindow* modal, const QWindow* w)
{
    if (!modal || !w || w == modal)
        return false;
    for (const QWindow* over = w; over; over = Owner(over)) {
        if (over == modal)
            return false; // a window over the modal one
    }
    if (modal->modality() == Qt::ApplicationModal)
        return true;
    if (modal->modality() != Qt::WindowModal)
        return false;
    for (const QWindow* mine = Owner(modal); mine; mine = Owner(mine)) {
        for (const QWindow* theirs = w; theirs; theirs = Owner(theirs)) {
            if (theirs == mine)
                return true;
        }
    }
    return false;
}

// Windows that ask, run modally now (shown, or waiting for the client's
// restore), and the windows that wait to open until none does. GUI thread
// only.
int g_nAsking = 0;
std::vector<std::pair<QPointer<QObject>, std::function<void()>>> g_waitingToOpen;

// Counts one window that asks for as long as its run lasts, whatever ends
// the run (the window may be deleted inside it).
class AskingRun
{
public:
    explicit AskingRun(bool asks) : m_asks(asks)
    {
        if (m_asks)
            ++g_nAsking;
    }
    ~AskingRun()
    {
        if (!m_asks || --g_nAsking > 0)
            return;
        // Each from the event loop, after what the last answer does: that
        // may open another box, which the window then waits for too.
        std::vector<std::pair<QPointer<QObject>, std::function<void()>>> waiting;
        waiting.swap(g_waitingToOpen);
        for (auto& [context, open] : waiting) {
            if (!context)
                continue;
            QMetaObject::invokeMethod(
                context.data(),
                [context = context, open = std::move(open)] { Dialog::WhenNoneAsks(context, open); },
                Qt::QueuedConnection);
        }
    }
    AskingRun(const AskingRun&) = delete;
    AskingRun& operator=(const AskingRun&) = delete;

private:
    bool m_asks;
};

// The client is minimised under `w`, which the program shows: the window
// manager has minimised it or a window it belongs to (the server's word,
// which Qt learns a little later), or Qt says so while the screen does not
// show it. Where no window manager runs, a window asked to minimise stays on
// the screen, and nothing waits.
bool Minimised(const QWidget* w)
{
    if (!w || !w->isVisible() || !w->windowHandle())
        return false;
    const bool offTheScreen = !w->windowHandle()->isExposed();
    for (; w; w = w->parentWidget() ? w->parentWidget()->window() : nullptr)
        if ((offTheScreen && w->isMinimized()) || deskstack::Iconic(w->windowHandle()))
            return true;
    return false;
}

// The nearest shown window among `w`'s and its parents', leaving out `but`.
QWidget* NearestShown(QWidget* w, const QWidget* but)
{
    for (w = w ? w->window() : nullptr; w; w = w->parentWidget() ? w->parentWidget()->window() : nullptr)
        if (w != but && w->isVisible())
            return w;
    return nullptr;
}

} // namespace

QWidget* Dialog::WindowWorkedIn(QWidget* given)
{
    if (QWindow* modal = QGuiApplication::modalWindow(); modal && modal->isVisible()) {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->windowHandle() == modal && w->isVisible())
                return w;
    }
    if (QWidget* shown = NearestShown(given, nullptr))
        return shown;
    return given ? given->window() : nullptr;
}

bool Dialog::AnyAsks()
{
    return g_nAsking > 0;
}

void Dialog::WhenNoneAsks(QObject* context, std::function<void()> open)
{
    if (!context || !open)
        return;
    if (g_nAsking == 0) {
        open();
        return;
    }
    g_waitingToOpen.emplace_back(context, std::move(open));
}

QWidget* Dialog::Owner() const
{
    if (m_owner)
        return m_owner;
    return parentWidget() ? parentWidget()->window() : nullptr;
}

void Dialog::WatchOwner(QWidget* owner)
{
    if (m_owner)
        m_owner->removeEventFilter(this);
    if (m_owner && m_owner->windowHandle())
        m_owner->windowHandle()->removeEventFilter(this);
    m_owner = owner;
    // Whether it goes, and when it is on the screen again.
    if (owner) {
        owner->installEventFilter(this);
        if (QWindow* over = owner->windowHandle())
            over->installEventFilter(this);
    }
}

void Dialog::TakeOwner(QWidget* owner)
{
    WatchOwner(owner);
    // The window system learns it with the window's first show; a window
    // shown already is told here.
    QWindow* over = owner ? owner->windowHandle() : nullptr;
    winId();
    if (QWindow* own = windowHandle(); own && own->transientParent() != over) {
        own->setTransientParent(over);
        if (isVisible())
            deskstack::SetTransientFor(own, over);
    }
}

void Dialog::OwnerGone()
{
    if (!m_bAsks || !m_loop || m_ended || (m_owner && m_owner->isVisible()))
        return;
    TakeOwner(NearestShown(parentWidget(), this));
    if (m_bWaitsForOwner)
        ShowOverOwner();
}

void Dialog::ShowOverOwner()
{
    if (m_ended || IsDestroyed())
        return;
    // The client is minimised: a window shown now would stand alone on the
    // desktop, and a window manager restoring the client would bring back
    // only that window (the one run modally, which it activates in place of
    // the main window). It comes with the client instead.
    if (Minimised(m_owner)) {
        m_bWaitsForOwner = true;
        return;
    }
    m_bWaitsForOwner = false;
    QPointer<Dialog> self(this);
    show();
    raise();
    activateWindow();
    if (self && m_loop)
        KeepKeyboard(QGuiApplication::focusWindow());
}

bool Dialog::eventFilter(QObject* watched, QEvent* e)
{
    if (m_owner && m_loop) {
        if (m_bAsks && watched == m_owner.data() && e->type() == QEvent::Hide) {
            // Looked at once the hide is done: a minimised window is hidden
            // only for a while, a closed one for good.
            QMetaObject::invokeMethod(
                this, [this] { OwnerGone(); }, Qt::QueuedConnection);
        } else if (m_bWaitsForOwner && watched == m_owner->windowHandle() && e->type() == QEvent::Expose) {
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (m_bWaitsForOwner && m_loop)
                        ShowOverOwner();
                },
                Qt::QueuedConnection);
        }
    }
    return Wnd::eventFilter(watched, e);
}

int Dialog::DoModal()
{
    if (m_loop || IsDestroyed())
        return -1;
    QPointer<Dialog> self(this);
    m_ended = false;
    // One that asks stands over the window the operator works in, the one
    // run last, whichever window it names: its answer must come before that
    // one's, and a window of the same owner opened after it would block it.
    if (m_bAsks)
        m_owner = WindowWorkedIn(parentWidget());
    InitOnce();
    if (!self)
        return -1;
    if (!m_ended && !IsDestroyed()) {
        setWindowModality(parentWidget() || m_owner ? Qt::WindowModal : Qt::ApplicationModal);
        if (m_bAsks)
            TakeOwner(m_owner);
        else
            WatchOwner(parentWidget() ? parentWidget()->window() : nullptr);
        const AskingRun asking(m_bAsks);
        // Whatever order the window system activates windows in (the
        // window it was opened from may take the keyboard after it asked
        // for it; a box that closes over it gives the keyboard back to the
        // window under the pointer, or to its own owner), the keyboard of a
        // window this one blocks is this one's while it is the newest
        // window run modally: typed there, it would go nowhere, or to the
        // window behind.
        const QMetaObject::Connection keyboard =
            connect(qApp, &QGuiApplication::focusWindowChanged, this, &Dialog::KeepKeyboard);
        QEventLoop loop;
        m_loop = &loop;
        ShowOverOwner();
        if (!self)
            return -1;
        if (!m_ended && !IsDestroyed())
            loop.exec(QEventLoop::DialogExec);
        if (!self)
            return -1;
        m_loop = nullptr;
        m_bWaitsForOwner = false;
        disconnect(keyboard);
    }
    // Without a window manager the keyboard of a window that goes goes to
    // whatever lies under the pointer (a bar floating there, another
    // program); it goes back to the window this one was opened over, as a
    // window manager gives it.
    const bool hadKeyboard = windowHandle() && QGuiApplication::focusWindow() == windowHandle();
    hide();
    setWindowModality(Qt::NonModal);
    if (QWidget* over = Owner();
        hadKeyboard && over && over->isVisible() && deskstack::OnX11() && !deskstack::WindowManagerRuns())
        over->activateWindow();
    return m_result;
}

void Dialog::KeepKeyboard(QWindow* focus)
{
    QWindow* self = windowHandle();
    if (!self || !isVisible() || !focus || focus == self || QGuiApplication::modalWindow() != self ||
        !Blocks(self, focus))
        return;
    TakeKeyboard();
}

void Dialog::TakeKeyboard()
{
    if (QWindow* self = windowHandle())
        self->requestActivate();
}

void Dialog::EndDialog(int result)
{
    m_result = result;
    m_ended = true;
    if (m_loop) {
        // The run returns only once every loop started inside it has
        // returned (a box over it): until then an ended window must not
        // look as if it still took answers.
        hide();
        m_loop->exit(0);
    }
}

bool Dialog::Create()
{
    if (IsDestroyed())
        return false;
    QPointer<Dialog> self(this);
    InitOnce();
    if (!self || IsDestroyed())
        return false;
    show();
    return true;
}
