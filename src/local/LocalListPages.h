// The local search window's lists over the download folder: the events of
// the downloaded sets' index entries (the event list of the remote window
// over files, newest first, no Prev) and the downloaded sets themselves (the
// file list). Play asks the window for a local play and closes it; the row
// played is remembered so that the Search tab reopens the list on it.
#pragma once

#include "local/LocalFolderScan.h"
#include "local/LocalLists.h"
#include "local/LocalSearchDlg.h"
#include "search/EventListPanel.h"
#include "search/SearchPage.h"
#include "ui/SkinButton.h"
#include "ui/SkinListCtrl.h"

#include <QImage>
#include <QLabel>
#include <vector>

class CLocalSearchDlg;

class CLocalEventPage : public CSearchPage, public IEventListHost, public ILocalTruthPage
{
    Q_OBJECT
public:
    explicit CLocalEventPage(CLocalSearchDlg& host);
    // Starts the folder's read; the list is built when it is done.
    void OnInitPage() override;
    // Events past where a set's footage ends go, and those it cuts end
    // there; the selected event stays selected while it is listed.
    void TakeFolderTruth(const LocalFolderTruth& truth) override;

    // Takes the events of kinds 1, 2 and 4 from the folder's sets; true when
    // one was found.
    bool TakeEvents(LocalScanResult scan);
    // Play 482 with the selected entry.
    void OnPlay() { OnEventPlay(m_panel.SelectedEntry()); }

    // IEventListHost
    int DateFormat() const override;
    QString Text(int id) const override;
    bool PlayAllowed() const override;
    void OnEventPlay(const EventEntry* entry) override;
    void OnEventBackgroundPress() override;

    CEventListPanel& Panel() { return m_panel; }
    const LocalEventList& Events() const { return m_events; }
    // The line beside Play that says the list holds only the newest events;
    // empty when it holds all.
    QString CutNotice() const;
    const QLabel& CutLabel() const { return m_lblCut; }

private:
    void OnRead(LocalScanResult scan);
    void ShowCutNotice();

    CLocalSearchDlg& m_dlg;
    bool m_bFilled = false;
    LocalEventList m_events;
    CEventListPanel m_panel;
    QLabel m_lblCut;
};

class CLocalFileListPage : public CSearchPage, public ILocalTruthPage
{
    Q_OBJECT
public:
    explicit CLocalFileListPage(CLocalSearchDlg& host);
    // Every row says what its set's ends say, in view or not.
    void TakeFolderTruth(const LocalFolderTruth& truth) override;
    // Starts the folder's read; the list is built when it is done.
    void OnInitPage() override;

    // Takes the folder's sets in the order of their first times; true when
    // one was found.
    bool TakeFiles(LocalScanResult scan);
    // Play 482 with the selected set.
    void OnPlay();

    // The selected set's index in first-time order, -1 when none is.
    int Selected() const { return m_nSelected; }
    const std::vector<LocalSetRef>& FileSets() const { return m_fileSets; }
    // The list row of a set's index and back (the newest set is row 0).
    int RowOfIndex(int index) const { return NewestFirstIndex(static_cast<int>(m_fileSets.size()), index); }
    // Selects and focuses a row as the user does (the selection rules run).
    void SelectRow(int row);

    CSkinListCtrl m_list;
    CSkinTextButton m_btnPlay;

protected:
    void OnCommand(int id, int code) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void OnRead(LocalScanResult scan);
    void FillFileList();
    // A row's texts from its set: name with its mark, first and last time.
    void SetRowTexts(int row, const LocalSetRef& set);
    void OnSelectionChanged();
    // The rows in view whose sets' ends the scan did not look at are looked
    // at aside, one look at a time, and their rows corrected.
    void LookAtShownRows();
    void OnEndsLooked(const std::vector<LocalSetRef>& rows);
    // The rows of `sets` (by their .idx) as these say.
    void UpdateRows(const std::vector<LocalSetRef>& sets);

    CLocalSearchDlg& m_dlg;
    std::vector<LocalSetRef> m_fileSets;
    int m_nSelected = -1;
    bool m_bFilling = false;
    bool m_bLooking = false;   // a look at shown rows runs
    bool m_bLookAgain = false; // the rows in view changed meanwhile
    QImage m_bmpBackground;
};
