// Where the transfer bar stands and what it stands over. The bar belongs to
// the window of the program the operator looks at (the main window, the
// full-screen grid, or the window run over them) and stands right over that
// one alone: never under it, never over another program's window, and
// never over what the operator must see or use there.
#include "app/TransferBar.h"
#include "platform/ThreadSanitizer.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <utility>

namespace {

// A window that asks the operator something stands over the bar: what it
// asks is read whole, and it is answered first.
bool AsksOperator(const QWidget* w)
{
    const auto* d = qobject_cast<const Dialog*>(w);
    return d && d->Asks();
}

} // namespace

QWidget* CTransferBarDlg::Owner() const
{
    QWidget* main = parentWidget() ? parentWidget()->window() : nullptr;
    if (!main)
        return nullptr;
    std::vector<QWidget*> chain{main};
    if (QWidget* grid = m_pMainDlg ? m_pMainDlg->TransferGridView() : nullptr;
        grid && grid->isWindow() && grid != main && grid->isVisible())
        chain.push_back(grid);
    // Each window run over one of these (one run over the whole program
    // belongs to none), the last run topmost.
    const auto inChain = [&chain](const QWindow* w) {
        return std::any_of(chain.begin(), chain.end(),
                           [w](const QWidget* c) { return w && c->windowHandle() == w; });
    };
    for (bool found = true; found;) {
        found = false;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            const QWindow* handle = w->windowHandle();
            if (w == this || !handle || !w->isVisible() || AsksOperator(w) ||
                handle->modality() == Qt::NonModal || inChain(handle) ||
                (handle->transientParent() && !inChain(handle->transientParent())))
                continue;
            chain.push_back(w);
            found = true;
        }
    }
    return chain.back();
}

std::vector<QRect> CTransferBarDlg::ControlsOfWindowsOver() const
{
    std::vector<QRect> zones;
    QWidget* main = parentWidget() ? parentWidget()->window() : nullptr;
    const QWidget* grid = m_pMainDlg ? m_pMainDlg->TransferGridView() : nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible() || w == main || w == grid || AsksOperator(w) || qobject_cast<CTransferBarDlg*>(w))
            continue;
        // What the window says it shows; a window of another kind (a file
        // dialog) all of it.
        if (const auto* wnd = qobject_cast<const Wnd*>(w)) {
            const std::vector<QRect> parts = wnd->PartsShown();
            zones.insert(zones.end(), parts.begin(), parts.end());
        } else {
            zones.push_back(w->frameGeometry());
        }
    }
    return zones;
}

QRect CTransferBarDlg::ClientArea() const
{
    if (QWidget* grid = m_pMainDlg ? m_pMainDlg->TransferGridView() : nullptr;
        grid && grid->isWindow() && grid->isVisible())
        return grid->frameGeometry();
    QWidget* main = parentWidget() ? parentWidget()->window() : nullptr;
    return main ? main->frameGeometry() : QRect();
}

namespace {

// Every program's windows as the server stacks them, the program's own marked.
std::vector<deskstack::StackedWindow> Stacking()
{
    const QList<QWindow*> all = QGuiApplication::allWindows();
    return deskstack::ReadStacking(std::vector<QWindow*>(all.begin(), all.end()));
}

BarRect AsBarRect(const QRect& r)
{
    return BarRect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

} // namespace

void CTransferBarDlg::Place()
{
    BarRect grid;
    if (!m_pMainDlg || !m_pMainDlg->TransferGridRect(&grid))
        return;
    TransferBarZones zones = m_pMainDlg->TransferKeepClear(this);
    for (const QRect& r : ControlsOfWindowsOver())
        zones.must.push_back(r);
    // The client's window, and the screen that shows most of it.
    const QRect gridRect(QPoint(grid.left, grid.top), QPoint(grid.right - 1, grid.bottom - 1));
    QRect client = ClientArea();
    if (client.isEmpty())
        client = gridRect;
    QRect area;
    long shown = -1;
    for (QScreen* s : QGuiApplication::screens()) {
        const QRect both = s->availableGeometry().intersected(client);
        const long size = both.isEmpty() ? 0 : static_cast<long>(both.width()) * both.height();
        if (size > shown) {
            shown = size;
            area = s->availableGeometry();
        }
    }
    if (area.isEmpty())
        area = client.united(gridRect);
    const QPoint at =
        PlaceTransferBar(m_wanted, QSize(kWidth, kHeight), grid, AsBarRect(client), AsBarRect(area), zones);
    if (at != pos())
        move(at);
}

QPoint CTransferBarDlg::MoveBar(QPoint proposed)
{
    BarRect grid;
    if (!m_pMainDlg || !m_pMainDlg->TransferGridRect(&grid)) {
        move(proposed);
        return proposed;
    }
    const QSize size(kWidth, kHeight);
    m_wanted = TransferBarWanted(SnapTransferBar(proposed, size, grid), size, grid);
    // The next download's bar stands where the operator put this one.
    m_pMainDlg->TransferBarPlaced(m_wanted);
    Place();
    return pos();
}

void CTransferBarDlg::FollowSoon(bool place, bool restack)
{
    m_bPlaceDue = m_bPlaceDue || place;
    m_bRestackDue = m_bRestackDue || restack;
    if (m_bFollowDue)
        return;
    m_bFollowDue = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_bFollowDue = false;
            const bool placeDue = std::exchange(m_bPlaceDue, false);
            const bool restackDue = std::exchange(m_bRestackDue, false);
            Follow(placeDue, restackDue);
        },
        Qt::QueuedConnection);
}

bool CTransferBarDlg::ClientShown(const std::vector<deskstack::StackedWindow>& stacking) const
{
    std::vector<QWidget*> own;
    if (QWidget* main = parentWidget() ? parentWidget()->window() : nullptr)
        own.push_back(main);
    if (QWidget* grid = m_pMainDlg ? m_pMainDlg->TransferGridView() : nullptr; grid && grid->isWindow())
        own.push_back(grid);
    bool any = false;
    for (QWidget* w : own) {
        if (!w->isVisible() || !w->windowHandle())
            continue;
        const std::uint32_t top = deskstack::TopLevelOf(w->windowHandle());
        if (top == 0)
            continue;
        any = true;
        for (const deskstack::StackedWindow& s : stacking)
            if (s.id == top && s.viewable)
                return true;
    }
    // A bar of no window of the client's it could follow stays as it is.
    return !any;
}

void CTransferBarDlg::StandOverOwner(QWidget* owner)
{
    QWindow* own = windowHandle();
    QWindow* target = owner ? owner->windowHandle() : nullptr;
    if (!own || !target)
        return;
    // The program's own word: a window run modally lets its transients take
    // clicks, so the Stop is not dead under the window run last (a box
    // too, which the bar stands under on the screen).
    QWindow* modal = QGuiApplication::modalWindow();
    QWindow* through = modal && modal != own && modal->isVisible() ? modal : target;
    if (own->transientParent() != through)
        own->setTransientParent(through);
    // The window system's, which Qt writes only as a window is shown.
    if (m_owner != target) {
        deskstack::SetTransientFor(own, target);
        m_owner = target;
    }
}

void CTransferBarDlg::Follow(bool place, bool restack)
{
    if (!isVisible() && !m_bAway)
        return;
    std::vector<deskstack::StackedWindow> stacking;
    if (restack && deskstack::OnX11()) {
        stacking = Stacking();
        // Off the screen with the client, whatever took it away (a window
        // manager minimises or hides each window on its own, and one that
        // stands over a window it does not minimise stays), and back with
        // it: shown again, it follows from the start.
        if (!ClientShown(stacking)) {
            if (isVisible()) {
                m_bAway = true;
                hide();
            }
            return;
        }
        if (m_bAway) {
            m_bAway = false;
            // A manager may have told Qt it was minimised with the client.
            setWindowState(windowState() & ~Qt::WindowMinimized);
            show();
            return;
        }
    }
    if (m_bAway)
        return;
    QWidget* owner = Owner();
    StandOverOwner(owner);
    if (place)
        Place();
    if (!restack || !owner || stacking.empty())
        return;
    // Right over its owner on the server, or raised where the window
    // manager then keeps it there; nowhere over another program's window
    // (where it stands now).
    if (place)
        stacking = Stacking();
    switch (DecideBarRestack(stacking, deskstack::TopLevelOf(windowHandle()),
                             deskstack::TopLevelOf(owner->windowHandle()), deskstack::WindowManagerRuns())) {
    case BarRestack::RightAboveOwner:
        deskstack::StackRightAbove(windowHandle(), owner->windowHandle());
        break;
    case BarRestack::Raise:
        raise();
        break;
    case BarRestack::None:
        break;
    }
}

bool CTransferBarDlg::eventFilter(QObject* watched, QEvent* e)
{
    // The filter watches the whole program, so it also sees the calls and
    // messages other threads post, before they are handled: the poster's
    // writes to the event happen before this read, as for their handlers.
    TsanAcquire(e);
    switch (e->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::ParentChange:
    case QEvent::WindowBlocked:
    case QEvent::WindowUnblocked: {
        if (watched == this || !watched->isWidgetType())
            break;
        const auto* w = static_cast<const QWidget*>(watched);
        if (w->isWindow()) {
            // A window of the program shown, hidden or moved: what the bar
            // stands over may change too.
            FollowSoon();
            break;
        }
        // What a shown window shows, a page or a list that comes after the
        // window (the recorder's answer), or the grid moved within its
        // window: where the bar may stand changes. A bar's own parts are
        // its own business.
        const QWidget* top = w->window();
        if (top->isVisible() && !qobject_cast<const CTransferBarDlg*>(top))
            FollowSoon(/*place=*/true, /*restack=*/false);
        break;
    }
    default:
        // A line a window paints came or went (its controls stay).
        if (e->type() == Wnd::PartsShownChangedEvent() && watched != this)
            FollowSoon(/*place=*/true, /*restack=*/false);
        break;
    }
    return CSnappingBarDlg::eventFilter(watched, e);
}

bool CTransferBarDlg::event(QEvent* e)
{
    // A window run modally from now on blocks the bar: it stands over that
    // one at once, so that its Stop takes the next click.
    if (e->type() == QEvent::WindowBlocked && isVisible())
        StandOverOwner(Owner());
    // Shown again, its window says what Qt last knew of its owner.
    if (e->type() == QEvent::Show) {
        m_owner = nullptr;
        FollowSoon();
    }
    return CSnappingBarDlg::event(e);
}
