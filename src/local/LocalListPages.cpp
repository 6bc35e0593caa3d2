#include "local/LocalListPages.h"

#include "local/LocalSearchDlg.h"
#include "local/ResIds.h"
#include "platform/ResourceLibrary.h"
#include "platform/Skin.h"
#include "search/EventList.h"
#include "search/ResIdsEvent.h"
#include "ui/SkinDraw.h"
#include "ui/UiMessages.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QLocale>
#include <QPainter>
#include <QScrollBar>
#include <optional>
#include <unordered_map>

#include <algorithm>

namespace {

constexpr int kIdPlay = 482, kIdList = 914;
constexpr int kBmpTextButton = 2258;
constexpr COLORREF kButtonText[4] = {0xFFFFFF, 0xF1EB62, 0xF1EB62, 0xBEB9B3};
constexpr BYTE kPageEventList = 1, kPageFileList = 4;
// Between a time and the next column's text.
constexpr int kTimeColumnAir = 10;
// The first characters of a set's name a row always shows (while its column
// holds them): enough to read which download it is.
constexpr int kNameCharsRead = 10;
// The states a file list row may tell after a set's name.
constexpr int kSetStates[] = {IDS_LOCAL_SET_FILES_MISSING, IDS_LOCAL_SET_WRITING, IDS_LOCAL_SET_CUT,
                              IDS_LOCAL_SET_INDEX_DAMAGED};

const LastLocalSearch* Remembered(CLocalSearchDlg& dlg, BYTE page)
{
    ILocalHost* main = dlg.Main();
    const LastLocalSearch* last = main ? main->LastSearch() : nullptr;
    return last && last->bValid == 1 && last->nPage == page ? last : nullptr;
}

bool RemoteBusy(const CLocalSearchDlg& dlg)
{
    return dlg.Main() && dlg.Main()->RemotePlayback().Busy();
}

// Play of either list. `chosen`: the selected row's event or set was found;
// `start`/`end` what the window is asked to play; `row` the list row that
// reopens the list.
void PlayFromList(CLocalSearchDlg& dlg, bool chosen, int start, int end, BYTE page, BYTE mode, int row,
                  const std::string& set = std::string())
{
    ILocalHost* main = dlg.Main();
    if (!main)
        return;
    switch (DecideLocalListPlay(main->RemotePlayback().Runs(), chosen, main->RunningPlaylist(), start)) {
    case LocalListPlay::Ignored:
        return;
    case LocalListPlay::PlayAndClose:
        main->CloseLocalPlayer();
        // Both lists play from the chosen time on, as far as the folder goes.
        // The mode is set here rather than left to an earlier page.
        dlg.PostPlayAndClose(0, start, end, set);
        break;
    case LocalListPlay::CloseOnly:
        PostMessage(dlg.Handle(), WM_CLOSE, 0, 0);
        break;
    }
    main->ClearLastLocalSearch();
    if (LastLocalSearch* last = main->LastSearch()) {
        last->bValid = 1;
        last->nPage = page;
        last->nMode = mode;
        last->nSelectedRow = row;
        last->strFolder = dlg.DownloadFolder();
    }
}

CEventEntries LocalEventEntries(const LocalEventList& events)
{
    CEventEntries entries;
    for (const LocalEvent& e : events.entries)
        entries.Add(0, static_cast<std::uint8_t>(e.kind), e.start, e.end);
    return entries;
}

} // namespace

// ===========================================================================
// The event list

CLocalEventPage::CLocalEventPage(CLocalSearchDlg& host)
    : CSearchPage(host, static_cast<int>(LocalSlot::Event)), m_dlg(host), m_panel(*this, this)
{
}

bool CLocalEventPage::TakeEvents(LocalScanResult scan)
{
    m_dlg.ReportSkipped(scan);
    m_events = BuildLocalEvents(SortByFirstTime(std::move(scan.sets)));
    return m_events.Count(kEventAlarm) + m_events.Count(kEventMotion) + m_events.Count(kEventAudio) > 0;
}

void CLocalEventPage::OnInitPage()
{
    // Until the read is done the page shows nothing but the window's line.
    m_dlg.StartRead(this, LocalScan::Event, [this](LocalScanResult scan) { OnRead(std::move(scan)); });
}

void CLocalEventPage::OnRead(LocalScanResult scan)
{
    const bool found = TakeEvents(std::move(scan));
    if (!found && m_dlg.Main())
        m_dlg.Main()->PostNotifyEvent(ILocalHost::kNotifyNoLocalData, 0);
    CEventEntries entries = LocalEventEntries(m_events);
    EventListStyle style;
    style.background = IDB_EVENT_LIST_BACKGROUND;
    style.prev = false;
    style.cameraColumn = false; // the files' events carry no cameras
    style.newestFirst = true;
    style.pendingGuards = false;
    // A fill still forgets the row: after a tab of another kind Play would
    // otherwise play an event of that kind that no row shows selected.
    style.fillResets = true;
    m_panel.Init(style, std::move(entries));
    m_panel.show();
    const LastLocalSearch* last = Remembered(m_dlg, kPageEventList);
    m_panel.ShowKind(FirstLocalEventKind(m_events, last != nullptr, last ? last->nMode : 0));
    if (last)
        m_panel.RestoreRow(last->nSelectedRow);
    m_bFilled = true;
    ShowCutNotice();
}

void CLocalEventPage::ShowCutNotice()
{
    const QString notice = CutNotice();
    m_lblCut.setVisible(false);
    if (notice.isEmpty())
        return;
    m_lblCut.setParent(this);
    m_lblCut.setGeometry(4, 396, 296, 22);
    m_lblCut.setFont(MakeSkinFont("Arial Bold", 9, 700));
    m_lblCut.setStyleSheet("color: #00D7D7; background: transparent;");
    m_lblCut.setText(notice);
    m_lblCut.show();
    m_lblCut.raise();
}

void CLocalEventPage::TakeFolderTruth(const LocalFolderTruth& truth)
{
    // Before the page's own read is shown, that read's look brings it here.
    if (!m_bFilled)
        return;
    LocalEventList now = BuildLocalEvents(SortByFirstTime(truth.event.sets));
    const auto same = [](const LocalEvent& a, const LocalEvent& b) {
        return a.kind == b.kind && a.start == b.start && a.end == b.end && a.set == b.set;
    };
    if (now.found == m_events.found && std::equal(now.entries.begin(), now.entries.end(),
                                                  m_events.entries.begin(), m_events.entries.end(), same))
        return;
    // The selected event, by its set and start: its end may have moved.
    std::optional<LocalEvent> kept;
    if (const LocalEvent* selected = m_events.Find(m_panel.CurKind(), m_panel.Selected()))
        kept = *selected;
    m_events = std::move(now);
    m_panel.TakeEntries(LocalEventEntries(m_events));
    if (kept) {
        for (const LocalEvent& e : m_events.entries) {
            if (e.kind == kept->kind && e.start == kept->start && e.set == kept->set) {
                m_panel.SelectRow(m_panel.RowOfIndex(e.indexInKind));
                break;
            }
        }
    }
    ShowCutNotice();
}

QString CLocalEventPage::CutNotice() const
{
    if (m_events.found <= m_events.entries.size())
        return QString();
    const QLocale locale(QLocale::English);
    return QString::fromStdString(m_dlg.PageText(IDS_LOCAL_EVENTS_CUT))
        .arg(locale.toString(static_cast<qulonglong>(m_events.entries.size())),
             locale.toString(static_cast<qulonglong>(m_events.found)));
}

int CLocalEventPage::DateFormat() const
{
    return m_dlg.PageDateFormat();
}

QString CLocalEventPage::Text(int id) const
{
    return QString::fromStdString(m_dlg.PageText(id));
}

bool CLocalEventPage::PlayAllowed() const
{
    return !RemoteBusy(m_dlg);
}

void CLocalEventPage::OnEventPlay(const EventEntry* entry)
{
    const int kind = m_panel.CurKind();
    const int row = NewestFirstIndex(m_panel.Entries().KindCount(kind), m_panel.Selected());
    // The event's own set: another download of the same time is never
    // played in its place.
    const LocalEvent* event = entry ? m_events.Find(entry->kind, entry->index) : nullptr;
    PlayFromList(m_dlg, entry != nullptr, entry ? entry->start : 0, entry ? entry->end : 0, kPageEventList,
                 static_cast<BYTE>(kind), row, event ? event->set : std::string());
}

void CLocalEventPage::OnEventBackgroundPress()
{
    m_dlg.ClosePickers();
}

// ===========================================================================
// The file list

CLocalFileListPage::CLocalFileListPage(CLocalSearchDlg& host)
    : CSearchPage(host, static_cast<int>(LocalSlot::FileList)), m_dlg(host)
{
}

bool CLocalFileListPage::TakeFiles(LocalScanResult scan)
{
    m_dlg.ReportSkipped(scan);
    m_fileSets = SortByFirstTime(std::move(scan.sets));
    return !m_fileSets.empty();
}

void CLocalFileListPage::OnInitPage()
{
    // Until the read is done the page shows nothing but the window's line.
    m_dlg.StartRead(this, LocalScan::FileList, [this](LocalScanResult scan) { OnRead(std::move(scan)); });
}

void CLocalFileListPage::OnRead(LocalScanResult scan)
{
    const bool found = TakeFiles(std::move(scan));
    if (!found && m_dlg.Main())
        m_dlg.Main()->PostNotifyEvent(ILocalHost::kNotifyNoLocalData, 0);
    m_bmpBackground = ResourceLibrary::Current().LoadBitmap(IDB_EVENT_LIST_BACKGROUND);
    m_list.setParent(this);
    m_list.SetDlgCtrlID(kIdList);
    m_list.setGeometry(2, 2, 399, 390);
    m_list.SetStyle(3, 0x783C3C, true, 9, "Arial Bold");
    m_list.setSelectionMode(QAbstractItemView::SingleSelection);
    m_list.setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list.SetShowSelAlways(true);
    m_list.header()->hide();
    m_list.show();
    connect(&m_list, &QTreeWidget::itemSelectionChanged, this, [this] { OnSelectionChanged(); });
    connect(&m_list, &QTreeWidget::currentItemChanged, this, [this] { OnSelectionChanged(); });
    m_btnPlay.setParent(this);
    m_btnPlay.SetDlgCtrlID(kIdPlay);
    SetupCaptionButton(m_btnPlay, kBmpTextButton, QString::fromStdString(m_dlg.PageText(IDS_EVENT_PLAY)),
                       kButtonText);
    m_btnPlay.setGeometry(304, 396, 97, 22);
    m_btnPlay.show();
    FillFileList();
    if (const LastLocalSearch* last = Remembered(m_dlg, kPageFileList)) {
        if (QTreeWidgetItem* item = m_list.topLevelItem(last->nSelectedRow)) {
            SelectRow(last->nSelectedRow);
            m_list.scrollToItem(item, QAbstractItemView::PositionAtTop);
        }
    }
    connect(m_list.verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { LookAtShownRows(); });
    LookAtShownRows();
}

void CLocalFileListPage::LookAtShownRows()
{
    if (m_bLooking) {
        m_bLookAgain = true;
        return;
    }
    const int rows = m_list.topLevelItemCount();
    const int viewHeight = m_list.viewport()->height();
    QTreeWidgetItem* first = m_list.itemAt(0, 0);
    int row = first ? m_list.indexOfTopLevelItem(first) : 0;
    std::vector<LocalSetRef> unchecked;
    for (; row >= 0 && row < rows; ++row) {
        QTreeWidgetItem* item = m_list.topLevelItem(row);
        if (m_list.visualItemRect(item).top() >= viewHeight)
            break;
        const int index = NewestFirstIndex(static_cast<int>(m_fileSets.size()), row);
        const LocalSetRef& set = m_fileSets[static_cast<std::size_t>(index)];
        if (!set.endsChecked)
            unchecked.push_back(set);
    }
    if (unchecked.empty())
        return;
    m_bLooking = true;
    m_bLookAgain = false;
    m_dlg.StartEndsLook(this, std::move(unchecked),
                        [this](std::vector<LocalSetRef> now) { OnEndsLooked(now); });
}

void CLocalFileListPage::OnEndsLooked(const std::vector<LocalSetRef>& rows)
{
    m_bLooking = false;
    UpdateRows(rows);
    if (m_bLookAgain)
        LookAtShownRows();
}

void CLocalFileListPage::TakeFolderTruth(const LocalFolderTruth& truth)
{
    UpdateRows(truth.fileList.sets);
}

void CLocalFileListPage::UpdateRows(const std::vector<LocalSetRef>& rows)
{
    // By .idx: the whole folder's sets may come at once.
    std::unordered_map<std::string, int> indexOf;
    const int count = static_cast<int>(m_fileSets.size());
    for (int index = 0; index < count; ++index)
        indexOf.emplace(m_fileSets[static_cast<std::size_t>(index)].idxPath, index);
    for (const LocalSetRef& now : rows) {
        const auto it = indexOf.find(now.idxPath);
        if (it == indexOf.end())
            continue;
        LocalSetRef& set = m_fileSets[static_cast<std::size_t>(it->second)];
        const bool shownAlike = set.cut == now.cut && set.indexDamaged == now.indexDamaged &&
                                set.firstTime == now.firstTime && set.lastTime == now.lastTime &&
                                set.writing == now.writing && set.filesMissing == now.filesMissing;
        set = now;
        if (!shownAlike)
            SetRowTexts(NewestFirstIndex(count, it->second), set);
    }
}

void CLocalFileListPage::FillFileList()
{
    m_bFilling = true;
    m_list.clear();
    m_list.setColumnCount(0);
    // The end column tells where a cut set ends: the two time columns take
    // the room their texts need, and the name the rest of the list's width,
    // shortened in its middle where it is longer, so that every column is in
    // sight without scrolling and a name keeps its start and its mark.
    const int time =
        QFontMetrics(m_list.m_font)
            .horizontalAdvance(QString::fromStdString(FormatEventTime(0, m_dlg.PageDateFormat()))) +
        kTimeColumnAir;
    // A state after a name is never cut: the name column has room for the
    // widest of them after a letter of a name.
    int state = 0;
    for (int mark : kSetStates)
        state = std::max(state, QFontMetrics(m_list.m_font)
                                    .horizontalAdvance(QStringLiteral("M%1 ").arg(QChar(0x2026)) +
                                                       QString::fromStdString(m_dlg.PageText(mark))));
    const int widths[3] = {std::max({m_list.RowRoom() - 2 * time, time, state}), time, time};
    for (int c = 0; c < 3; ++c)
        m_list.InsertColumn(c, QString(), widths[c]);
    m_list.SetElideMiddle(0);
    // A name too long to stand whole beside its state gives the state a line
    // of its own under it, and keeps where it differs from the rows beside
    // it in sight: one set of a camera group is not taken for another of the
    // same day.
    m_list.SetKeptEndBelow(0, kNameCharsRead);
    m_list.SetTellRowsApart(0);
    m_nSelected = -1;
    m_btnPlay.Enable(false);
    for (auto it = m_fileSets.rbegin(); it != m_fileSets.rend(); ++it)
        SetRowTexts(m_list.InsertItem(m_list.GetItemCount(), QString()), *it);
    m_list.setCurrentItem(nullptr);
    m_bFilling = false;
}

void CLocalFileListPage::SetRowTexts(int row, const LocalSetRef& set)
{
    // What the operator would otherwise learn only at Play, after the name;
    // where the row is too narrow, the name gives way, never the state.
    const int mark = set.filesMissing   ? IDS_LOCAL_SET_FILES_MISSING
                     : set.writing      ? IDS_LOCAL_SET_WRITING
                     : set.cut          ? IDS_LOCAL_SET_CUT
                     : set.indexDamaged ? IDS_LOCAL_SET_INDEX_DAMAGED
                                        : 0;
    const QString state = mark != 0 ? " " + QString::fromStdString(m_dlg.PageText(mark)) : QString();
    const int format = m_dlg.PageDateFormat();
    const QString name = QString::fromLocal8Bit(set.name.c_str());
    m_list.SetItemTextKeepingEnd(row, 0, name + state, state);
    // The whole name, however the row shortens it, where the pointer rests.
    if (QTreeWidgetItem* item = m_list.topLevelItem(row))
        item->setToolTip(0, name + state);
    m_list.SetItemText(
        row, 1, QString::fromStdString(FormatEventTime(static_cast<std::int32_t>(set.firstTime), format)));
    m_list.SetItemText(
        row, 2, QString::fromStdString(FormatEventTime(static_cast<std::int32_t>(set.lastTime), format)));
}

void CLocalFileListPage::SelectRow(int row)
{
    if (m_list.SelectRow(row))
        OnSelectionChanged();
}

void CLocalFileListPage::OnSelectionChanged()
{
    if (m_bFilling)
        return;
    QTreeWidgetItem* current = m_list.currentItem();
    if (!current || !current->isSelected()) {
        m_nSelected = -1;
        m_btnPlay.Enable(false);
        return;
    }
    m_nSelected = NewestFirstIndex(static_cast<int>(m_fileSets.size()), m_list.indexOfTopLevelItem(current));
    m_btnPlay.Enable(!RemoteBusy(m_dlg));
}

void CLocalFileListPage::OnPlay()
{
    const int count = static_cast<int>(m_fileSets.size());
    const LocalSetRef* set = m_nSelected >= 0 && m_nSelected < count
                                 ? &m_fileSets[static_cast<std::size_t>(m_nSelected)]
                                 : nullptr;
    // The row's own set: another download of the same time (another
    // recorder's) is never played in its place.
    PlayFromList(m_dlg, set != nullptr, set ? static_cast<std::int32_t>(set->firstTime) : 0, 0, kPageFileList,
                 0, NewestFirstIndex(count, m_nSelected), set ? set->name : std::string());
}

void CLocalFileListPage::OnCommand(int id, int code)
{
    if (id == kIdPlay && code == BN_CLICKED)
        OnPlay();
}

void CLocalFileListPage::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    DrawBitmap(p, m_bmpBackground, 0, 0, 403, 417, true, 0);
}

// ===========================================================================

void RegisterLocalListPages()
{
    RegisterLocalPage(LocalSlot::Event, [](CLocalSearchDlg& host, LocalPageArgs&) -> CSearchPage* {
        return new CLocalEventPage(host);
    });
    RegisterLocalPage(LocalSlot::FileList, [](CLocalSearchDlg& host, LocalPageArgs&) -> CSearchPage* {
        return new CLocalFileListPage(host);
    });
}
