/*
 * Shows the local search window's calendar and day timeline from the download folder's scan. The
 * calendar page asks the host for one folder read, and until it finishes, m_bReading blocks clicks
 * and paints the read line. OnRead stores the result, sets m_bScanned and runs ChooseYear again,
 * so the model's month and day marks come from m_YearMap. Opening a day moves that day's interval
 * list to a new timeline page, which owns it and rebuilds it when the folder truth changes.
 * Playing records the day as the last local search, then either plays and closes or just closes.
 */
#include "local/LocalCalendarPages.h"

#include "local/LocalLists.h"
#include "local/LocalTimeline.h"
#include "net/TimeUtil.h"

#include <QPainter>

// ===========================================================================
// Calendar

CLocalCalendarPage::CLocalCalendarPage(CLocalSearchDlg& host)
    : CSearchCalendarPage(host, static_cast<int>(LocalSlot::Calendar)), m_host(host)
{
}

// Flattens the 12 by 31 flags with 31 slots a month, whatever the month's length, so March 5 (m=2,
// d=4) lands at 2*31+4 = 66. It fails before the scan or when MarkYearDays leaves the map's year
// at 0.
bool CLocalCalendarPage::ScanYear(int year, std::array<std::uint8_t, 372>& days)
{
    // One read serves every year the page tries or is asked for.
    if (!m_bScanned)
        return false;
    MarkYearDays(m_scan.sets, year, m_YearMap);
    if (m_YearMap.year == 0)
        return false;
    for (std::size_t m = 0; m < 12; ++m)
        for (std::size_t d = 0; d < 31; ++d)
            days[m * 31 + d] = m_YearMap.day_flags[m][d];
    return true;
}

bool CLocalCalendarPage::ChooseYear(int pcYear)
{
    if (!m_bScanned) {
        // Nothing to choose from yet: the months stay off and no notice is
        // given until the read is done.
        m_nPcYear = pcYear;
        // A scanner that always fails leaves every month unchoosable while the read runs.
        m_model.Init([](int, std::array<std::uint8_t, 372>&) { return false; }, pcYear, 0x3F);
        // Repeated calls during a read start only one read.
        if (!m_bReading) {
            m_bReading = true;
            m_host.StartRead(this, LocalScan::Calendar,
                             [this](LocalScanResult scan) { OnRead(std::move(scan)); });
        }
        return true;
    }
    // Kinds 6 and 7 make a month choosable but mark no day.
    return m_model.Init(
        [this](int year, std::array<std::uint8_t, 372>& days) { return ScanYear(year, days); }, pcYear, 0x3F);
}

void CLocalCalendarPage::OnRead(LocalScanResult scan)
{
    // The flags must change before ChooseYear below, or it would take the unscanned branch and
    // start a second read.
    m_bReading = false;
    m_scan = std::move(scan);
    m_bScanned = true;
    m_host.ReportSkipped(m_scan);
    // A false result means no year could be marked from the scan.
    if (!ChooseYear(m_nPcYear))
        ReportNoData();
    Refresh();
    update();
}

void CLocalCalendarPage::TakeFolderTruth(const LocalFolderTruth& truth)
{
    // Before its own read is done the page shows nothing to correct.
    if (!m_bScanned)
        return;
    m_scan = truth.calendar;
    // A map year of 0 means no year was ever marked, so there is nothing to redo.
    if (m_YearMap.year != 0)
        MarkYearDays(m_scan.sets, m_YearMap.year, m_YearMap);
    update();
}

void CLocalCalendarPage::OnCommand(int id, int code)
{
    // Clicks made while the folder is read choose nothing later.
    if (m_bReading)
        return;
    CSearchCalendarPage::OnCommand(id, code);
}

void CLocalCalendarPage::paintEvent(QPaintEvent* e)
{
    CSearchCalendarPage::paintEvent(e);
    if (m_bReading) {
        QPainter p(this);
        // The read line is drawn over the calendar's body after the base page paints.
        m_host.PaintReadLine(p, QRect(0, 110, width(), 200));
    }
}

void CLocalCalendarPage::ReportNoData()
{
    // A page closed while its scan ran has nothing to report.
    if (IsDestroyed())
        return;
    if (ILocalHost* main = m_host.Main())
        main->PostNotifyEvent(ILocalHost::kNotifyNoLocalData, 0);
}

void CLocalCalendarPage::OpenDay(int day0)
{
    const int year = m_model.Year(), month = m_model.Month();
    // The intervals come from the map of the year last marked, not from the model's year.
    std::unique_ptr<LocalDayInterval> list = TakeDayIntervals(m_YearMap, month, day0);
    // The timeline's opening closes this page.
    m_host.ShowTimelinePage(year, month, day0, std::move(list));
}

// ===========================================================================
// Day timeline

CLocalTimelinePage::CLocalTimelinePage(CLocalSearchDlg& host, int year, int month, int day,
                                       std::unique_ptr<LocalDayInterval> list)
    : CSearchTimelinePage(host, static_cast<int>(LocalSlot::Timeline), year, month, day), m_host(host),
      m_pIntervals(std::move(list))
{
}

void CLocalTimelinePage::TakeFolderTruth(const LocalFolderTruth& truth)
{
    const TimelineDay& day = Day();
    LocalYearMap map;
    // A fresh map for the shown day's year only, which replaces the page's list.
    MarkYearDays(truth.calendar.sets, day.year, map);
    m_pIntervals = TakeDayIntervals(map, day.month, day.day);
    update();
}

bool CLocalTimelinePage::RestoredTime(std::int64_t& time) const
{
    ILocalHost* main = m_host.Main();
    const LastLocalSearch* last = main ? main->LastSearch() : nullptr;
    // Only a bValid of exactly 1 counts as a stored search.
    if (!last || last->bValid != 1)
        return false;
    time = last->nTime;
    return true;
}

bool CLocalTimelinePage::PlayEnabled() const
{
    const ILocalHost* main = m_host.Main();
    // Without a main window, play stays enabled.
    return !main || !main->RemotePlayback().Busy();
}

std::vector<TimelineBar> CLocalTimelinePage::Bars() const
{
    return LocalTimelineBars(m_view, m_pIntervals.get(), m_day);
}

void CLocalTimelinePage::OnPlay()
{
    // An open time pop-up hands its time over first.
    m_host.ClosePickers();
    ILocalHost* main = m_host.Main();
    if (main && main->RemotePlayback().Runs())
        return;
    const int s = m_view.Picked();
    // The picked seconds of the day split into hours, minutes and seconds: s = 3725 gives 1:02:05.
    const Usertime u{m_day.year, m_day.month, m_day.day, s / 3600, (s % 3600) / 60, s % 60};
    const int t = static_cast<int>(UsertimeToTime_t(u));
    bool play = true;
    if (main) {
        const Playlist* running = main->RunningPlaylist();
        // A running playlist decides through LocalPlayStartsNew, and the old player closes only
        // when a new playback starts.
        if (running && !running->empty()) {
            // A running playback whose list holds nothing after t goes on.
            play = LocalPlayStartsNew(true, running, t);
            if (play)
                main->CloseLocalPlayer();
        }
        // The last search is cleared and refilled with page 2, the time, the folder and a copy of
        // each interval, so the page keeps its own list.
        main->ClearLastLocalSearch();
        if (LastLocalSearch* last = main->LastSearch()) {
            last->bValid = 1;
            last->nPage = 2;
            last->nTime = t;
            last->strFolder = m_host.DownloadFolder();
            for (const LocalDayInterval* n = m_pIntervals.get(); n; n = n->next.get()) {
                auto copy = std::make_unique<LocalDayInterval>();
                copy->channel_mask = n->channel_mask;
                copy->kind = n->kind;
                copy->start_time = n->start_time;
                copy->end_time = n->end_time;
                last->Append(std::move(copy));
            }
        }
    }
    // Either plays and closes the window, or only closes it and leaves the running playback on.
    if (play)
        m_host.PostPlayAndClose(0, t, 0);
    else
        PostMessage(m_host.Handle(), WM_CLOSE, 0, 0);
}

void CLocalTimelinePage::OnPrev()
{
    m_host.ClosePickers();
    m_host.ShowCalendarPage();
}

void RegisterLocalCalendarPages()
{
    // Each slot's factory builds its page, and the timeline takes over the list moved out of args.
    RegisterLocalPage(LocalSlot::Calendar, [](CLocalSearchDlg& host, LocalPageArgs&) -> CSearchPage* {
        return new CLocalCalendarPage(host);
    });
    RegisterLocalPage(LocalSlot::Timeline, [](CLocalSearchDlg& host, LocalPageArgs& args) -> CSearchPage* {
        return new CLocalTimelinePage(host, args.year, args.month, args.day, std::move(args.list));
    });
}
