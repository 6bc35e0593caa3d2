/*
 * Implements the content page base that every search page derives from. Both constructors make the
 * page a child of the host's page parent at one fixed rectangle with mouse tracking on. WM_CLOSE
 * goes to DestroyWindow, and WM_COMMAND goes to the virtual OnCommand. A destroyed page first
 * tells its host through PageGone. It then schedules its own deletion, which waits while
 * HoldDeletion counts are outstanding. Mouse presses, and moves without the left button, close the
 * host's pop-ups. A process-wide map, guarded by a mutex, ties each slot to its page factory.
 */
#include "search/SearchPage.h"

#include "search/RemoteSearchDlg.h"
#include "ui/UiMessages.h"

#include <QMouseEvent>
#include <map>
#include <mutex>

// Delegates to the generic constructor and then records the remote window, so Host() works only
// for pages built through this constructor.
CSearchPage::CSearchPage(CRemoteSearchDlg& host, SearchSlot slot)
    : CSearchPage(static_cast<ISearchPageHost&>(host), static_cast<int>(slot))
{
    m_pRemote = &host;
}

CSearchPage::CSearchPage(ISearchPageHost& host, int slot)
    : Wnd(host.PageParent(), Qt::Widget), m_host(host), m_slot(slot)
{
    setGeometry(197, 83, 403, 417);
    setMouseTracking(true);
}

CRemoteSearchDlg& CSearchPage::Host() const
{
    // A remote-only page built on another window is a programming error.
    Q_ASSERT(m_pRemote);
    return *m_pRemote;
}

CSearchPage::~CSearchPage() = default;

LRESULT CSearchPage::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_CLOSE) {
        DestroyWindow();
        return 0;
    }
    if (msg == WM_COMMAND) {
        OnCommand(CommandId(wParam), CommandCode(wParam));
        return 0;
    }
    return Wnd::WindowProc(msg, wParam, lParam);
}

bool CSearchPage::DestroyWindow()
{
    // PageGone runs only while the window is not yet destroyed, so the host's slot is emptied
    // before the base tears the window down.
    if (!IsDestroyed())
        m_host.PageGone(this);
    return Wnd::DestroyWindow();
}

void CSearchPage::PostNcDestroy()
{
    // While holds are outstanding only the pending flag is set; ReleaseDeletion acts on it when
    // the count drops to zero.
    if (m_nDeletionHolds > 0)
        m_bDeletionPending = true;
    else
        deleteLater();
}

void CSearchPage::ReleaseDeletion()
{
    // Queued from the holding call, the deletion runs once that call is back
    // in the event loop it came from.
    if (--m_nDeletionHolds == 0 && m_bDeletionPending)
        deleteLater();
}

void CSearchPage::mousePressEvent(QMouseEvent* e)
{
    m_host.ClosePickers();
    Wnd::mousePressEvent(e);
}

void CSearchPage::mouseMoveEvent(QMouseEvent* e)
{
    // Moves with the left button held leave the pop-ups open; any other move closes them.
    if (!(e->buttons() & Qt::LeftButton))
        m_host.ClosePickers();
    Wnd::mouseMoveEvent(e);
}

namespace {

std::mutex& RegistryLock()
{
    static std::mutex lock;
    return lock;
}

std::map<SearchSlot, SearchPageFactory>& Registry()
{
    static std::map<SearchSlot, SearchPageFactory> registry;
    return registry;
}

} // namespace

void RegisterSearchPage(SearchSlot slot, SearchPageFactory factory)
{
    std::lock_guard<std::mutex> lock(RegistryLock());
    Registry()[slot] = std::move(factory);
}

const SearchPageFactory* SearchPageFactoryOf(SearchSlot slot)
{
    std::lock_guard<std::mutex> lock(RegistryLock());
    auto it = Registry().find(slot);
    // A slot registered with an empty function counts as absent, so callers get null both for an
    // unknown slot and for an empty factory. The pointer refers to the entry in the static map,
    // not to a copy.
    return it == Registry().end() || !it->second ? nullptr : &it->second;
}
