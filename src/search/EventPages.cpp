/*
 * Holds the remote search dialog's event pages. The range page takes start and end dates and times
 * plus event kinds, then sends an event time request. The list page serves searching with Play and
 * backing up with Calculate and Backup. The range page keeps its values in a CSearchDateTimeModel
 * and writes them into eight cells after every pick; the kind boxes set bits in m_byKindMask. The
 * list page builds entries from the host's day records, hands them to a CEventListPanel and acts
 * as that panel's IEventListHost. On the backup list, each CBackupFlow call gets a lambda that
 * turns the chosen entry into a BackupRange.
 */
#include "search/EventPages.h"

#include "net/NetClient.h"
#include "platform/ResourceLibrary.h"
#include "platform/Trace.h"
#include "search/RemoteSearchDlg.h"
#include "search/ResIds.h"
#include "search/ResIdsEvent.h"
#include "search/SearchPages.h"
#include "ui/SkinDraw.h"
#include "ui/UiMessages.h"

#include <QMouseEvent>
#include <QPainter>
#include <cstring>
#include <ctime>
#include <memory>

namespace {

constexpr COLORREF kNextText[4] = {0xFFFFFF, 0xF1EB62, 0xF1EB62, 0xBEB9B3};

QString PageText(const CRemoteSearchDlg& host, int id)
{
    return QString::fromStdString(host.Main().LoadResString(id));
}

void Caption(CSkinLabel& label, QWidget* parent, int id, const QString& text, const QRect& rect)
{
    label.setParent(parent);
    label.SetDlgCtrlID(id);
    label.SetNotify(false);
    label.SetStyle(0x785A5A, 0x785A5A, 0, 0, true, 9, "Arial Bold");
    label.SetText(text);
    label.setGeometry(rect);
    label.show();
}

void Cell(CSkinLabel& label, QWidget* parent, int id, const QRect& rect, bool notify = true)
{
    label.setParent(parent);
    label.SetDlgCtrlID(id);
    label.SetNotify(notify);
    label.SetBitmap(0, kBmpCellBody);
    label.SetStyle(0xE6D200, 0x783C3C, 0, 1, true, 9, "Arial Bold");
    label.setGeometry(rect);
    label.show();
}

} // namespace

// ===========================================================================
// The event time range page

CEventTimeRangePage::CEventTimeRangePage(CRemoteSearchDlg& host)
    : CSearchPage(host, SearchSlot::EventTimeRange), m_model(DateTimeVariant{}, 2000, 0, 0)
{
    // The member initialiser only gives a placeholder model; it is replaced here with today's
    // local date.
    const std::time_t now = host.Main().Now();
    std::tm tm{};
    localtime_r(&now, &tm);
    // Today from midnight up to the end of the recorder's calendar.
    m_model = CSearchDateTimeModel(DateTimeVariant{}, tm.tm_year + 1900, tm.tm_mon, tm.tm_mday - 1);
    m_model.SetWithEnd(true);
}

void CEventTimeRangePage::OnInitPage()
{
    CRemoteSearchDlg& host = Host();
    m_model.SetDateFormat(host.Main().DateFormat());
    m_bmpBackground = ResourceLibrary::Current().LoadBitmap(IDB_EVENT_RANGE_BACKGROUND);
    const int captions[7] = {IDS_DT_START, IDS_DT_DATE, IDS_DT_TIME,    IDS_DT_END,
                             IDS_DT_DATE,  IDS_DT_TIME, IDS_EVENT_KINDS};
    const int ys[7] = {9, 32, 55, 80, 103, 126, 173};
    // The six row captions get ids 790 to 795, and the kinds caption gets 804.
    for (int i = 0; i < 7; ++i)
        Caption(m_lblCaption[i], this, i < 6 ? 790 + i : 804, PageText(host, captions[i]),
                QRect(15, ys[i], 70, 14));
    // Cells 0-2 and 4-6 hold the date parts of start and end, at ids 796-798 and 800-802. Cells 3
    // and 7 are the wide time cells, 799 and 803. ShowTexts depends on this row * 4 + part layout.
    for (int p = 0; p < 3; ++p) {
        Cell(m_lblCell[p], this, 796 + p, QRect(140 + 75 * p, 30, 70, 14));
        Cell(m_lblCell[4 + p], this, 800 + p, QRect(140 + 75 * p, 103, 70, 14));
    }
    Cell(m_lblCell[3], this, 799, QRect(180, 53, 190, 14));
    Cell(m_lblCell[7], this, 803, QRect(180, 126, 190, 14));
    const int kindTexts[3] = {IDS_EVENT_ALARM, IDS_EVENT_MOTION, IDS_EVENT_AUDIO};
    for (int k = 0; k < 3; ++k) {
        auto* box = new CSkinCheckBox(this);
        box->SetDlgCtrlID(490 + k);
        box->SetBitmaps(kBmpCheckOff, kBmpCheckOn, kBmpCheckOff, kBmpCheckOff, kBmpCheckOff, kBmpCheckMask, 0,
                        0, 0);
        box->setGeometry(124, 171 + 23 * k, 15, 15);
        // Box 490 + k starts from bit k of m_byKindMask.
        box->SetCheck((m_byKindMask >> k) & 1);
        m_chkKind[k] = box;
        Cell(m_lblKind[k], this, 805 + k, QRect(180, 172 + 23 * k, 190, 14), false);
        m_lblKind[k].SetText(PageText(host, kindTexts[k]));
        // The audio row stays hidden; its bit keeps its value.
        box->setVisible(k < 2);
        m_lblKind[k].setVisible(k < 2);
    }
    m_btnNext.setParent(this);
    m_btnNext.SetDlgCtrlID(482);
    SetupCaptionButton(m_btnNext, kBmpRowButton, PageText(host, IDS_EVENT_NEXT), kNextText);
    m_btnNext.setGeometry(304, 396, 97, 22);
    m_btnNext.show();
    ShowTexts();
}

CSkinLabel* CEventTimeRangePage::CellOf(int itemId)
{
    // Only item ids 0 to 7 map to cells; any other id gives null, which OnDateCellClicked refuses.
    return itemId >= 0 && itemId < 8 ? &m_lblCell[itemId] : nullptr;
}

void CEventTimeRangePage::ShowTexts()
{
    for (int row = 0; row < 2; ++row)
        for (int p = 0; p < 3; ++p)
            m_lblCell[row * 4 + p].SetText(QString::fromStdString(m_model.DateCellText(row, p)));
    m_lblCell[3].SetText(QString::fromStdString(m_model.TimeCellText(0)));
    m_lblCell[7].SetText(QString::fromStdString(m_model.TimeCellText(1)));
}

void CEventTimeRangePage::OnCommand(int id, int code)
{
    if (code != BN_CLICKED)
        return;
    // Date cell ids become item ids 0-2 and 4-6, and the time cells become 3 and 7, matching
    // CellOf.
    if (id >= 796 && id <= 798)
        OnDateCellClicked(id - 796);
    else if (id >= 800 && id <= 802)
        OnDateCellClicked(4 + id - 800);
    else if (id == 799)
        OnTimeCellClicked(3);
    else if (id == 803)
        OnTimeCellClicked(7);
    else if (id >= 490 && id <= 492)
        OnKindToggled(id);
    else if (id == 482)
        RequestEventTime();
}

void CEventTimeRangePage::OnDateCellClicked(int itemId)
{
    CSkinLabel* cell = CellOf(itemId);
    // A cell with no text opens no list.
    if (Host().RequestPending() || !cell || cell->GetWindowText().isEmpty())
        return;
    OpenDateCellList(*this, Host(), itemId, *cell, m_model.ListFor(itemId));
}

void CEventTimeRangePage::OnTimeCellClicked(int itemId)
{
    if (Host().RequestPending())
        return;
    // Any id other than 3 is treated as the end time, cell 7.
    CSkinLabel& cell = m_lblCell[itemId == 3 ? 3 : 7];
    const Usertime& u = itemId == 3 ? m_model.Start() : m_model.End();
    SliderPickerRequest r{};
    r.Count = 3;
    r.Value1 = u.hour;
    r.Value2 = u.minute;
    r.Value3 = u.second;
    r.AnchorRect = ScreenRect(cell);
    r.ClickX = cell.m_ptClick.x();
    r.ClickY = cell.m_ptClick.y();
    r.Width = 358;
    Host().OpenTimePicker(this, itemId, r);
}

void CEventTimeRangePage::OnKindToggled(int id)
{
    const int k = id - 490;
    if (k < 0 || k > 2 || !m_chkKind[k])
        return;
    // Box 491 gives k 1 and bit 2. Ticking sets only that bit and unticking clears only that bit.
    const std::uint8_t bit = static_cast<std::uint8_t>(1u << k);
    if (m_chkKind[k]->GetCheck())
        m_byKindMask |= bit;
    else
        m_byKindMask &= static_cast<std::uint8_t>(~bit);
}

void CEventTimeRangePage::OnListPicked(int itemId, int index)
{
    // The shared date rules: the day clamped to its month, then start before end, else reverted.
    m_model.OnListPicked(itemId, index);
    ShowTexts();
}

void CEventTimeRangePage::OnTimePicked(int itemId, int hour, int minute, int second)
{
    // Any picker id other than 3 goes to the model as 7, so only the two time items are ever
    // changed.
    m_model.OnTimePicked(itemId == 3 ? 3 : 7, hour, minute, second);
    ShowTexts();
}

bool CEventTimeRangePage::RequestEventTime()
{
    Host().ClosePickers();
    // Both rows are turned into seconds and narrowed to 32 bits for the request. The result
    // reports whether the host sent it.
    const auto start = static_cast<std::uint32_t>(m_model.RowSeconds(0));
    const auto end = static_cast<std::uint32_t>(m_model.RowSeconds(1));
    TRACE("Send...EVENT_TIME_REQ...%d...%u %u\n", m_byKindMask, start, end);
    return Host().SendEventTimeRequest(m_byKindMask, start, end);
}

void CEventTimeRangePage::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    DrawBitmap(p, m_bmpBackground, 0, 0, 403, 417, true, 0);
}

void CEventTimeRangePage::mouseMoveEvent(QMouseEvent* e)
{
    // Any mouse move over the page closes open pickers.
    Host().ClosePickers();
    Wnd::mouseMoveEvent(e);
}

// ===========================================================================
// The event lists

CSearchEventPage::CSearchEventPage(CRemoteSearchDlg& host, bool backup)
    : CSearchPage(host, backup ? SearchSlot::BackupEvent : SearchSlot::SearchEvent), m_bBackup(backup),
      m_panel(*this, this)
{
}

void CSearchEventPage::OnInitPage()
{
    CRemoteSearchDlg& host = Host();
    const std::shared_ptr<CNetClient> client = host.Client();
    // When the client is flagged m_bProductVer11, Play later sends an end time of 0.
    m_bNoEndTime = client && client->m_bProductVer11;
    CEventEntries entries;
    BuildEventEntries(host.DayRecords(), entries);
    EventListStyle style;
    style.background = m_bBackup ? IDB_EVENT_BACKUP_LIST_BACKGROUND : IDB_EVENT_LIST_BACKGROUND;
    style.backup = m_bBackup;
    style.prev = host.EventRangesKnown();
    style.prevX = m_bBackup ? 205 : 2;
    // With selection clearing off for backup, SizeAnswer still finds the chosen entry after the
    // list loses its selection.
    style.selectionClears = !m_bBackup;
    m_panel.Init(style, std::move(entries));
    m_panel.show();
    // The backup list's Backup button is the panel's 482 button, and the flow drives it through
    // these pointers.
    if (m_bBackup) {
        m_backup.owner = this;
        m_backup.kind = &kBackupEventTraits;
        m_backup.calculate = &m_panel.m_btnCalculate;
        m_backup.backup = &m_panel.m_btnPlay;
        m_backup.size = &m_panel.m_lblSize;
        m_panel.ShowKind(m_panel.Entries().FirstKindWithEntries());
        return;
    }
    // Without a connection no tab is chosen; a Play of this list comes back to its tab.
    if (!client)
        return;
    const PlayHandOver handOver = host.HandOver();
    // A hand-over from an earlier play reopens its kind's tab; otherwise the first kind with
    // entries is shown.
    m_panel.ShowKind(handOver.active ? EventKindOfHandOver(handOver.eventKind)
                                     : m_panel.Entries().FirstKindWithEntries());
}

int CSearchEventPage::DateFormat() const
{
    return Host().Main().DateFormat();
}

QString CSearchEventPage::Text(int id) const
{
    return PageText(Host(), id);
}

bool CSearchEventPage::RequestPending() const
{
    return Host().RequestPending();
}

bool CSearchEventPage::PlayAllowed() const
{
    return !Host().Main().LocalPlayerRunning();
}

void CSearchEventPage::OnEventPlay(const EventEntry* entry)
{
    CRemoteSearchDlg& host = Host();
    const std::shared_ptr<CNetClient> client = host.Client();
    // Without a logged-in connection, Play only closes the dialog.
    if (!client || !client->m_bLogin) {
        host.CloseAfter(0);
        return;
    }
    // Play with no row refreshes the playback strip and closes the dialog.
    if (!entry) {
        host.Main().InvalidatePlaybackStrip();
        host.CloseAfter(0);
        return;
    }
    PlayHandOver block;
    block.active = 1;
    block.fromLog = 0;
    block.view = 1;
    block.eventKind = static_cast<std::uint8_t>(HandOverKindOfEvent(entry->kind));
    block.startTime = static_cast<std::uint32_t>(entry->start);
    block.channelMask = host.m_nChannelMask;
    // The kind filter is a single bit shifted by the kind's low three bits; kinds 1, 2 and 4 give
    // 2, 4 and 16.
    const auto kinds = static_cast<std::uint8_t>(1u << (entry->kind & 7));
    host.PlayAndHandOver(block, kinds, m_bNoEndTime ? 0 : static_cast<std::uint32_t>(entry->end), true);
}

void CSearchEventPage::OnEventPrev()
{
    CRemoteSearchDlg& host = Host();
    if (host.RequestPending())
        return;
    // The list page goes with the others; the range page opens with its defaults.
    host.ShowPage(SearchSlot::EventTimeRange);
}

namespace {

// An entry's recording as a backup range; no entry, no range.
BackupRange EventRange(const EventEntry* entry)
{
    // A null entry leaves the range at BackupRange's defaults.
    BackupRange r;
    if (entry) {
        r.start = static_cast<std::uint32_t>(entry->start);
        r.end = static_cast<std::uint32_t>(entry->end);
        r.eventKind = entry->kind;
    }
    return r;
}

} // namespace

void CSearchEventPage::OnEventCalculate(const EventEntry* entry)
{
    // Calculate with no row does nothing, while Backup with no row closes the dialog.
    if (!m_bBackup || !entry)
        return;
    // The lambda captures the entry pointer and reads the entry only when the flow calls it.
    CBackupFlow::Calculate(Host(), kBackupEventTraits, m_backup, [entry] { return EventRange(entry); });
}

void CSearchEventPage::OnEventBackup(const EventEntry* entry)
{
    if (!m_bBackup)
        return;
    if (!entry) {
        Host().CloseAfter(0);
        return;
    }
    CBackupFlow::Start(Host(), kBackupEventTraits, m_backup, [entry] { return EventRange(entry); });
}

void CSearchEventPage::OnEventChosen(const EventEntry* entry)
{
    // The entry an earlier list left with the drive unanswered, chosen again.
    if (m_bBackup && entry)
        CBackupFlow::Resume(Host(), m_backup, [entry] { return EventRange(entry); });
}

void CSearchEventPage::OnBackupSizeAnswer(std::uint32_t kb)
{
    // The range is rebuilt from the entry selected when the answer arrives. The pending guard and
    // selectionClears being off keep that the entry that was asked.
    if (m_bBackup)
        CBackupFlow::SizeAnswer(Host(), m_backup, kb, [this] { return EventRange(m_panel.SelectedEntry()); });
}

// Returns a copy of the selected entry, or nothing when no row is chosen.
std::optional<EventEntry> CSearchEventPage::PickedEntry() const
{
    const EventEntry* entry = m_panel.SelectedEntry();
    return entry ? std::optional<EventEntry>(*entry) : std::nullopt;
}

void CSearchEventPage::KeepPick(const EventEntry& picked)
{
    // The entry is found again by kind, times and cameras; the first match with a non-negative
    // index gets its tab and row selected. No match leaves the list as it is.
    for (const EventEntry& e : m_panel.Entries().All()) {
        if (e.kind == picked.kind && e.start == picked.start && e.end == picked.end &&
            e.channelMask == picked.channelMask && e.index >= 0) {
            m_panel.ShowKind(e.kind);
            m_panel.SelectRow(m_panel.RowOfIndex(e.index));
            return;
        }
    }
}

void CSearchEventPage::OnEventBackgroundPress()
{
    Host().ClosePickers();
}
