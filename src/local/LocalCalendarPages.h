// The local search window's calendar and day timeline: the search window's
// own pages fed from the index files of the download folder instead of a
// recorder's answers.
#pragma once

#include "local/LocalCalendar.h"
#include "local/LocalSearchDlg.h"
#include "search/SearchPages.h"

#include <memory>

class CLocalCalendarPage : public CSearchCalendarPage, public ILocalTruthPage
{
    Q_OBJECT
public:
    explicit CLocalCalendarPage(CLocalSearchDlg& host);
    // The day a timeline opens from lists what the sets' ends say.
    void TakeFolderTruth(const LocalFolderTruth& truth) override;

    // The map of the year shown (or last tried).
    const LocalYearMap& YearMap() const { return m_YearMap; }

protected:
    // The first time: starts the folder's read and shows the calendar with
    // every month off until it is done.
    bool ChooseYear(int pcYear) override;
    void ReportNoData() override;
    void OpenDay(int day0) override;
    void OnCommand(int id, int code) override;
    void paintEvent(QPaintEvent* e) override;

private:
    // The day marks of `year` from the folder's sets as read.
    bool ScanYear(int year, std::array<std::uint8_t, 372>& days);
    void OnRead(LocalScanResult scan);

    CLocalSearchDlg& m_host;
    LocalYearMap m_YearMap;
    LocalScanResult m_scan;
    bool m_bScanned = false;
    bool m_bReading = false;
    int m_nPcYear = 0;
};

class CLocalTimelinePage : public CSearchTimelinePage, public ILocalTruthPage
{
    Q_OBJECT
public:
    // The page takes the day's list over.
    CLocalTimelinePage(CLocalSearchDlg& host, int year, int month, int day,
                       std::unique_ptr<LocalDayInterval> list);
    // The day's bars end where the sets' frames do.
    void TakeFolderTruth(const LocalFolderTruth& truth) override;

    void OnPlay() override;
    void OnPrev() override;
    std::vector<TimelineBar> Bars() const override;
    const LocalDayInterval* Intervals() const { return m_pIntervals.get(); }

protected:
    bool RestoredTime(std::int64_t& time) const override;
    bool PlayEnabled() const override;

private:
    CLocalSearchDlg& m_host;
    std::unique_ptr<LocalDayInterval> m_pIntervals;
};
