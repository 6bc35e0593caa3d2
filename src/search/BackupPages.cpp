// Registration of the event and backup pages, and the backup flow of the
// backup date-time page.
#include "search/BackupFlow.h"
#include "search/BackupTimeline.h"
#include "search/EventPages.h"
#include "search/RemoteSearchDlg.h"
#include "search/SearchPages.h"

namespace {

// Start and end come from rows 0 and 1 of the page's model; eventKind and channelMask stay 0,
// since the flow adds the window's cameras itself (CBackupFlow::Present).
BackupRange DateTimeRange(CSearchDateTimePage& page)
{
    BackupRange r;
    r.start = static_cast<std::uint32_t>(page.Model().RowSeconds(0));
    r.end = static_cast<std::uint32_t>(page.Model().RowSeconds(1));
    return r;
}

// Re-points owner, kind and the three controls at this page on every call, while the size members
// held in m_backup carry over between calls.
BackupPageState& DateTimeState(CSearchDateTimePage& page)
{
    BackupPageState& s = page.m_backup;
    s.owner = &page;
    s.kind = &kBackupDateTimeTraits;
    s.calculate = &page.m_btnCalculate;
    s.backup = &page.m_btnPlay;
    s.size = &page.m_lblSize;
    return s;
}

} // namespace

void AttachDefaultBackupDateTimeFlow()
{
    BackupDateTimeFlow flow;
    // The range is passed as a lambda, not a value, so the flow reads it only once the window's
    // pop-ups have closed and applied their times.
    flow.calculate = [](CSearchDateTimePage& page) {
        CBackupFlow::Calculate(page.Host(), kBackupDateTimeTraits, DateTimeState(page),
                               [&page] { return DateTimeRange(page); });
    };
    flow.start = [](CSearchDateTimePage& page) {
        CBackupFlow::Start(page.Host(), kBackupDateTimeTraits, DateTimeState(page),
                           [&page] { return DateTimeRange(page); });
    };
    flow.size = [](CSearchDateTimePage& page, std::uint32_t kb) {
        CBackupFlow::SizeAnswer(page.Host(), DateTimeState(page), kb,
                                [&page] { return DateTimeRange(page); });
    };
    // Showing the page lets Resume ask again for work that an earlier date-time page left with the
    // drive unanswered.
    flow.shown = [](CSearchDateTimePage& page) {
        CBackupFlow::Resume(page.Host(), DateTimeState(page), [&page] { return DateTimeRange(page); });
    };
    AttachBackupDateTimeFlow(std::move(flow));
}

void RegisterBackupPages()
{
    // The date-time flow is attached before any page factory is registered.
    AttachDefaultBackupDateTimeFlow();
    RegisterSearchPage(SearchSlot::EventTimeRange,
                       [](CRemoteSearchDlg& h, const SearchPageArgs&) { return new CEventTimeRangePage(h); });
    // One page class serves both event slots: false here, true for BackupEvent.
    RegisterSearchPage(SearchSlot::SearchEvent, [](CRemoteSearchDlg& h, const SearchPageArgs&) {
        return new CSearchEventPage(h, false);
    });
    RegisterSearchPage(SearchSlot::BackupTimeline, [](CRemoteSearchDlg& h, const SearchPageArgs& a) {
        return new CBackupTimelinePage(h, a.values[0], a.values[1], a.values[2]);
    });
    RegisterSearchPage(SearchSlot::BackupEvent, [](CRemoteSearchDlg& h, const SearchPageArgs&) {
        return new CSearchEventPage(h, true);
    });
}
