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

void CTransferBarDlg::Place()
{
    BarRect grid;
    if (!m_pMainDlg || !m_pMainDlg->TransferGridRect(&grid))
        return;
    TransferBarZones zones = m_pMainDlg->TransferKeepClear(this);
    for (const QRect& r : ControlsOfWindowsOver())
        zones.must.push_back(r);
    // Past the grid's area, the screen that shows it.
    const QPoint middle((grid.left + grid.right) / 2, (grid.top + grid.bottom) / 2);
    QScreen* shows = QGuiApplication::screenAt(middle);
    if (!shows)
        shows = QGuiApplication::primaryScreen();
    const QRect area = shows ? shows->availableGeometry() : QRect();
    const BarRect screen{area.left(), area.top(), area.left() + area.width(), area.top() + area.height()};
    const QPoint at = PlaceTransferBar(m_wanted, QSize(kWidth, kHeight), grid, screen, zones);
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
    Place();
    return pos();
}

void CTransferBarDlg::FollowSoon()
{
    if (m_bFollowDue)
        return;
    m_bFollowDue = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_bFollowDue = false;
            Follow();
        },
        Qt::QueuedConnection);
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

void CTransferBarDlg::Follow()
{
    if (!isVisible())
        return;
    QWidget* owner = Owner();
    StandOverOwner(owner);
    Place();
    if (!owner || !deskstack::OnX11())
        return;
    // Right over its owner on the server, or raised where the window
    // manager then keeps it there; nowhere over another program's window.
    const QList<QWindow*> all = QGuiApplication::allWindows();
    const std::vector<deskstack::StackedWindow> stacking =
        deskstack::ReadStacking(std::vector<QWindow*>(all.begin(), all.end()));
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
    case QEvent::WindowUnblocked:
        // A window of the program shown, hidden or moved, or the grid moved
        // within its window.
        if (watched != this && watched->isWidgetType() &&
            (static_cast<QWidget*>(watched)->isWindow() ||
             (m_pMainDlg && watched == m_pMainDlg->TransferGridView())))
            FollowSoon();
        break;
    default:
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
