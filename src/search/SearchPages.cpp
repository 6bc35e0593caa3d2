/*
 * Implements the calendar, day timeline, camera selection and date-time pages, plus small helpers
 * that build their skinned captions, cells and buttons. Each page builds its controls in
 * OnInitPage and maps control ids back to actions in OnCommand. It opens list or time pop-ups
 * through its page host and takes their results back in OnListPicked or OnTimePicked. Pages keep
 * their data in model objects and redraw from them. Camera choices live in the remote window's
 * m_nChannelMask, which the timeline bars and the Play hand-overs read. The backup date-time
 * behaviour comes from one static BackupDateTimeFlow, and RegisterBuiltinSearchPages installs all
 * the factories once.
 */
#include "search/SearchPages.h"
#include "search/InfoPages.h"
#include "search/LogPages.h"
#include "search/LogViewers.h"

#include "net/NetClient.h"
#include "net/NetMessages.h"
#include "net/TimeUtil.h"
#include "platform/ResourceLibrary.h"
#include "platform/Skin.h"
#include "search/RemoteSearchDlg.h"
#include "search/ResIds.h"
#include "search/ResIdsEvent.h"
#include "ui/SkinDraw.h"
#include "ui/UiMessages.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <cstdio>
#include <memory>

namespace {

// One colour for each of the four state indexes of the row buttons, passed to SetupCaptionButton
// for Play, Prev, Check all and the backup buttons.
constexpr COLORREF kPlayText[4] = {0xFFFFFF, 0xF1EB62, 0xF1EB62, 0xBEB9B3};

QString Text(const ISearchPageHost& host, int id)
{
    return QString::fromStdString(host.PageText(id));
}

// Builds a non-notifying bold 9-point caption that uses the same colour for both colour slots.
// Callers pass their own colour only where one caption differs, as the first weekday and the tick
// captions do.
void Caption(CSkinLabel& label, QWidget* parent, int id, const QString& text, const QRect& rect,
             COLORREF colour = 0x785A5A)
{
    label.setParent(parent);
    label.SetDlgCtrlID(id);
    label.SetNotify(false);
    label.SetStyle(colour, colour, 0, 0, true, 9, "Arial Bold");
    // Written on the page itself: the captions' colours are meant for the
    // page's light face, not for a box of their own.
    label.m_hBkBrush = QBrush();
    label.SetText(text);
    label.setGeometry(rect);
    label.show();
}

// A clickable value cell: it notifies its parent, which the pages read as STN_CLICKED with the
// cell's id. It is drawn on the shared cell bitmap.
void Cell(CSkinLabel& label, QWidget* parent, int id, const QRect& rect)
{
    label.setParent(parent);
    label.SetDlgCtrlID(id);
    label.SetNotify(true);
    label.SetBitmap(0, kBmpCellBody);
    label.SetStyle(0xE6D200, 0x783C3C, 0, 1, true, 9, "Arial Bold");
    label.setGeometry(rect);
    label.show();
}

void TextButton(CSkinTextButton& button, QWidget* parent, int id, const QString& text, const QRect& rect)
{
    button.setParent(parent);
    button.SetDlgCtrlID(id);
    SetupCaptionButton(button, kBmpRowButton, text, kPlayText);
    button.setGeometry(rect);
    button.show();
}

// Reads the year from the host's clock rather than the system's, so a host can decide what "now"
// is. tm_year counts years since 1900, hence the addition.
int PcYear(const ISearchPageHost& host)
{
    const std::time_t now = host.PageNow();
    std::tm tm{};
    localtime_r(&now, &tm);
    return tm.tm_year + 1900;
}

// The one flow for the whole program. Every backup date-time page reads this function-local
// static, and AttachBackupDateTimeFlow replaces it as a whole.
BackupDateTimeFlow& BackupFlow()
{
    static BackupDateTimeFlow flow;
    return flow;
}

} // namespace

// Gives the widget's screen rectangle as left, top, right, bottom. Right is left plus width and
// bottom is top plus height, so a 70 x 14 cell at global (300, 200) gives (300, 200, 370, 214).
PickerRect ScreenRect(const QWidget& w)
{
    const QPoint tl = w.mapToGlobal(QPoint(0, 0));
    return PickerRect{tl.x(), tl.y(), tl.x() + w.width(), tl.y() + w.height()};
}

// Turns a date cell's list spec into a list pop-up for the page. The item id tells OnListPicked
// which cell the choice belongs to.
void OpenDateCellList(CSearchPage& page, ISearchPageHost& host, int itemId, const CSkinLabel& cell,
                      const CSearchDateTimeModel::ListSpec& list)
{
    // The request is zero-filled first, so the item slots past Count and any field not set below
    // start as zero.
    auto request = std::make_unique<ListPickerRequest>();
    std::memset(request.get(), 0, sizeof *request);
    request->Count = static_cast<int>(list.items.size());
    for (int i = 0; i < request->Count; ++i)
        SetListPickerItem(*request, i, list.items[static_cast<std::size_t>(i)].c_str());
    request->AnchorRect = ScreenRect(cell);
    // The click point the label recorded lets the host place the pop-up against where the user
    // clicked.
    request->ClickX = cell.m_ptClick.x();
    request->ClickY = cell.m_ptClick.y();
    request->Width = list.width;
    host.OpenListPicker(&page, itemId, *request, 0, list.fourPerRow);
}

void AttachBackupDateTimeFlow(BackupDateTimeFlow flow)
{
    BackupFlow() = std::move(flow);
}

// ===========================================================================
// Calendar

CSearchCalendarPage::CSearchCalendarPage(CRemoteSearchDlg& host, bool backup)
    : CSearchPage(host, backup ? SearchSlot::BackupCalendar : SearchSlot::SearchCalendar), m_bBackup(backup)
{
}

CSearchCalendarPage::CSearchCalendarPage(ISearchPageHost& host, int slot)
    : CSearchPage(host, slot), m_bBackup(false)
{
}

bool CSearchCalendarPage::ChooseYear(int pcYear)
{
    // Fills the calendar model from the remote window's year records for the given year.
    // OnInitPage treats false as no data and tells the main window.
    return m_model.Init(Host().YearRecords(), pcYear);
}

void CSearchCalendarPage::ReportNoData()
{
    Host().Main().Notify(NetNotify::NO_DATA, 0, Host().Handle());
}

void CSearchCalendarPage::OpenDay(int day0)
{
    // The model keeps month 0-11 and the day buttons count 0-30, but the request takes both
    // 1-based. Month index 2 and day index 4 are sent as 3 and 5.
    Host().SendDayRequest(m_bBackup, m_model.Year(), m_model.Month() + 1, day0 + 1);
}

void CSearchCalendarPage::OnInitPage()
{
    ISearchPageHost& host = PageHost();
    // Builds every control once: captions, the year cell, twelve month buttons and thirty-one day
    // buttons. It then sets the model to the PC's year and draws it, reporting no data when the
    // model declines that year.
    m_bmpBackground = ResourceLibrary::Current().LoadBitmap(IDB_CALENDAR_BACKGROUND);
    Caption(m_lblCaption[0], this, 790, Text(host, IDS_CAL_YEAR), QRect(15, 9, 70, 14));
    Caption(m_lblCaption[1], this, 791, Text(host, IDS_CAL_MONTH), QRect(15, 32, 70, 14));
    // Seven weekday captions, 57 pixels apart from x 14. Column 0 gets a colour of its own and the
    // other six share the default.
    for (int c = 0; c < 7; ++c)
        Caption(m_lblCaption[2 + c], this, 792 + c, Text(host, IDS_WEEKDAY_FIRST + c),
                QRect(14 + 57 * c, 89, 57, 14), c == 0 ? 0x0000FF : 0x785A5A);
    Cell(m_lblYear, this, 799, QRect(140, 8, 70, 14));
    // Month buttons take ids 890-901, which OnCommand maps back to 0-11. Month m sits in column m
    // % 6, on row y 28 for 0-5 and y 51 for 6-11. Month 7 therefore lands at x 94 + 51 = 145, y
    // 51.
    for (int m = 0; m < 12; ++m) {
        CCalendarButton& b = m_btnMonth[m];
        b.setParent(this);
        b.SetDlgCtrlID(890 + m);
        b.SetBitmap(IDB_CALENDAR_MONTH);
        b.SetFont(9, 700, "Arial Bold");
        const COLORREF colours[4] = {0x783C3C, 0xEFAE00, 0xEFAE00, 0xCDBCBC};
        std::copy(std::begin(colours), std::end(colours), b.m_crText);
        b.SetCaption(Text(host, IDS_MONTH_FIRST + m));
        b.setGeometry(94 + 51 * (m % 6), m < 6 ? 28 : 51, 49, 19);
        b.show();
    }
    // Day buttons take ids 840-870 and stay hidden here, because their place depends on the month
    // shown and only Refresh sets it.
    for (int d = 0; d < 31; ++d) {
        CCalendarButton& b = m_btnDay[d];
        b.setParent(this);
        b.SetDlgCtrlID(840 + d);
        b.SetBitmap(IDB_CALENDAR_DAY);
        const COLORREF colours[4] = {0x783C3C, 0xFFFFFF, 0x0000FF, 0xCDBCBC};
        std::copy(std::begin(colours), std::end(colours), b.m_crText);
        b.SetCaption(QString::number(d + 1));
        b.hide();
    }
    if (!ChooseYear(PcYear(host)))
        ReportNoData();
    Refresh();
}

void CSearchCalendarPage::Refresh()
{
    // The year label shows kCalendarFirstYear plus the model's year index, so index 0 shows
    // kCalendarFirstYear itself.
    m_lblYear.SetText(QString::number(kCalendarFirstYear + m_model.YearIndex()));
    for (int m = 0; m < 12; ++m) {
        CCalendarButton& b = m_btnMonth[m];
        const int state = m_model.MonthStates()[m];
        b.m_bHasData = m_model.MonthHasData(m) ? 1 : 0;
        // A month whose state is kCalDisabled cannot be clicked. Its state is still passed on, so
        // the button draws it.
        b.Enable(state != kCalDisabled);
        b.SetState(state);
    }
    // All day buttons are hidden first, so any day missing from the model's cell list stays
    // hidden. Only the returned cells are placed and shown.
    for (CCalendarButton& b : m_btnDay)
        b.hide();
    for (const CalendarDayCell& cell : m_model.DayCells()) {
        CCalendarButton& b = m_btnDay[cell.day];
        b.setGeometry(cell.x, cell.y, cell.width, cell.height);
        b.m_bHasData = cell.hasData ? 1 : 0;
        b.SetState(cell.state);
        b.show();
    }
}

void CSearchCalendarPage::OnCommand(int id, int code)
{
    // 799 is the year cell, 890-901 the months and 840-870 the days. Other ids and codes are
    // ignored.
    if (id == 799 && code == STN_CLICKED)
        OnYearClicked();
    else if (id >= 890 && id <= 901 && code == BN_CLICKED)
        OnMonthClicked(id - 890);
    else if (id >= 840 && id <= 870 && code == BN_CLICKED)
        OnDayClicked(id - 840);
}

void CSearchCalendarPage::OnYearClicked()
{
    // The year list does not open while the host has a request outstanding, so the year cannot
    // change under a pending answer.
    if (PageHost().RequestPending())
        return;
    auto request = std::make_unique<ListPickerRequest>();
    std::memset(request.get(), 0, sizeof *request);
    const std::vector<std::string> names = BuildYearNames();
    request->Count = static_cast<int>(names.size());
    for (int i = 0; i < request->Count; ++i)
        SetListPickerItem(*request, i, names[static_cast<std::size_t>(i)].c_str());
    request->AnchorRect = ScreenRect(m_lblYear);
    request->ClickX = m_lblYear.m_ptClick.x();
    request->ClickY = m_lblYear.m_ptClick.y();
    // Item id 0 marks the year list for OnListPicked. The list is 210 wide and lays out four names
    // per row.
    request->Width = 210;
    PageHost().OpenListPicker(this, 0, *request, 0, true);
}

void CSearchCalendarPage::OnListPicked(int itemId, int index)
{
    // Only the year list uses item id 0 on this page. The page redraws only when the model accepts
    // the index.
    if (itemId == 0 && m_model.OnYearPicked(index))
        Refresh();
}

void CSearchCalendarPage::OnMonthClicked(int month0)
{
    // Clicks during a pending request, and months the model refuses, leave the page as it is.
    if (PageHost().RequestPending() || !m_model.OnMonthClicked(month0))
        return;
    Refresh();
}

void CSearchCalendarPage::OnDayClicked(int day0)
{
    // Pop-ups close even when the click then turns out to do nothing. Days without data, and
    // clicks while a request waits, are ignored.
    PageHost().ClosePickers();
    if (PageHost().RequestPending() || !m_model.DayHasData(day0))
        return;
    // The model records the day before the request goes out, so CalendarDay reports that day once
    // the answer comes back.
    m_model.PickDay(day0);
    OpenDay(day0);
}

// Unlike the base, this always returns true, with the model's current year, month 0-11 and day.
bool CSearchCalendarPage::CalendarDay(int& year, int& month, int& day) const
{
    year = m_model.Year();
    month = m_model.Month();
    day = m_model.Day();
    return true;
}

void CSearchCalendarPage::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    DrawBitmap(p, m_bmpBackground, 0, 0, 403, 417, true, 0);
}

// ===========================================================================
// Day timeline

CSearchTimelinePage::CSearchTimelinePage(CRemoteSearchDlg& host, int year, int month, int day)
    : CSearchTimelinePage(host, SearchSlot::SearchTimeline, year, month, day)
{
}

CSearchTimelinePage::CSearchTimelinePage(CRemoteSearchDlg& host, SearchSlot slot, int year, int month, int day)
    : CSearchPage(host, slot), m_day{year, month, day}
{
    setFocusPolicy(Qt::StrongFocus);
}

CSearchTimelinePage::CSearchTimelinePage(ISearchPageHost& host, int slot, int year, int month, int day)
    : CSearchPage(host, slot), m_day{year, month, day}
{
    setFocusPolicy(Qt::StrongFocus);
}

// Only an active hand-over on a live connection yields a time. Its start is cast to a signed
// 32-bit value, so a start above 2^31-1 comes back negative. OnInitPage turns a negative start
// into 0.
bool CSearchTimelinePage::RestoredTime(std::int64_t& time) const
{
    // Back from a playback: the picked time of that playback.
    if (const std::shared_ptr<CNetClient> client = Host().Client()) {
        const PlayHandOver h = client->SearchKeep().HandOver();
        if (h.active) {
            time = static_cast<std::int32_t>(h.startTime);
            return true;
        }
    }
    return false;
}

bool CSearchTimelinePage::PlayEnabled() const
{
    // Play is offered only while the main window runs no local playback.
    return !Host().Main().LocalPlayerRunning();
}

void CSearchTimelinePage::OnTimelineClick(int x)
{
    m_view.Click(x);
    ShowPicked();
}

void CSearchTimelinePage::OnInitPage()
{
    ISearchPageHost& host = PageHost();
    const ResourceLibrary& res = ResourceLibrary::Current();
    m_bmpBackground = res.LoadBitmap(IDB_TIMELINE_BACKGROUND);
    m_bmpGrid = res.LoadBitmap(IDB_TIMELINE_GRID);
    // Six bar bitmaps, one for each bar kind 0-5, indexed by TimelineBar::kind in paintEvent.
    for (int k = 0; k < 6; ++k)
        m_bmpBars[static_cast<std::size_t>(k)] = res.LoadBitmap(IDB_TIMELINE_BAR_FIRST + k);
    TextButton(m_btnPlay, this, 482, Text(host, IDS_SEARCH_PLAY), QRect(304, 396, 97, 22));
    TextButton(m_btnPrev, this, 483, Text(host, IDS_SEARCH_PREV), QRect(2, 396, 97, 22));
    Caption(m_lblCaption[0], this, 790, Text(host, IDS_DT_DATE), QRect(15, 9, 70, 14));
    Caption(m_lblCaption[1], this, 791, Text(host, IDS_DT_TIME), QRect(15, 32, 70, 14));
    Caption(m_lblCaption[2], this, 792, Text(host, IDS_TIMELINE_CAMERA), QRect(32, 55, 70, 14));
    const QString prefix = Text(host, kStrCameraPrefix);
    // Sixteen camera rows: the prefix plus a two-digit number 01-16, 18 pixels apart from y 75.
    for (int r = 0; r < 16; ++r)
        Caption(m_lblRows[r], this, 793 + r, prefix + QString::asprintf("%02d", r + 1),
                QRect(32, 75 + 18 * r, 70, 14));
    Cell(m_lblDate, this, 815, QRect(150, 8, 210, 14));
    Cell(m_lblTime, this, 816, QRect(150, 31, 210, 14));
    // Four tick captions start empty, and ShowTicks fills them from the view's time labels.
    for (int k = 0; k < 4; ++k)
        Caption(m_lblTicks[k], this, 820 + k, QString(), QRect(109 + 72 * k, 54, 55, 14), 0x848484);
    // The legend: kinds 0, 1, 2, 3 and 5 in five places (kind 4 is not shown).
    static constexpr int kLegendTips[6] = {IDS_LEGEND_0, 5130, 5131, IDS_LEGEND_3, 5132, IDS_LEGEND_5};
    for (int k = 0; k < 6; ++k) {
        CSkinLabel& swatch = m_lblSwatch[k];
        swatch.setParent(this);
        swatch.SetDlgCtrlID(809 + k);
        swatch.SetBitmap(0, static_cast<UINT>(IDB_TIMELINE_SWATCH_FIRST + k));
        // Kind 5 takes the place kind 4 would have had: 11 + 69 * 4 = 287 for the swatch and 69 *
        // 4 = 276 for the label. Kind 4 is built but hidden, so no gap shows.
        swatch.setGeometry(k == 5 ? 287 : 11 + 69 * k, 363, 36, 8);
        swatch.setToolTip(Text(host, kLegendTips[k]));
        CSkinLabel& legend = m_lblLegend[k];
        legend.setParent(this);
        legend.SetDlgCtrlID(824 + k);
        legend.SetNotify(false);
        legend.SetBitmap(0, static_cast<UINT>(IDB_TIMELINE_LEGEND_FIRST + k));
        legend.setGeometry(k == 5 ? 276 : 69 * k, 375, 57, 12);
        swatch.setVisible(k != 4);
        legend.setVisible(k != 4);
    }
    // Month and day are stored 0-based and printed 1-based. Format 0 prints year first and format
    // 1 month first; any other value prints day first.
    char date[48];
    const int fmt = host.PageDateFormat();
    if (fmt == 0)
        std::snprintf(date, sizeof date, "%04d - %02d - %02d", m_day.year, m_day.month + 1, m_day.day + 1);
    else if (fmt == 1)
        std::snprintf(date, sizeof date, "%02d - %02d - %04d", m_day.month + 1, m_day.day + 1, m_day.year);
    else
        std::snprintf(date, sizeof date, "%02d - %02d - %04d", m_day.day + 1, m_day.month + 1, m_day.year);
    m_lblDate.SetText(QString::fromLatin1(date));
    std::int64_t start = 0;
    // A restored start becomes seconds since midnight for the view. For example, 13:05:10 gives 13
    // * 3600 + 5 * 60 + 10 = 47110.
    if (RestoredTime(start)) {
        Usertime u{};
        if (GetTime_tToUsertime(start < 0 ? 0 : start, u))
            m_view.SetPicked(u.hour * 3600 + u.minute * 60 + u.second);
    }
    // Time and ticks are shown before the first paint. The Play button's state is decided only
    // here, once.
    ShowPicked();
    ShowTicks();
    m_btnPlay.Enable(PlayEnabled());
}

std::vector<TimelineBar> CSearchTimelinePage::Bars() const
{
    // Bars are computed afresh on every call from the day records, this page's day and the shared
    // channel mask. A mask change therefore shows on the next paint.
    return m_view.Bars(Host().DayRecords(), m_day, Host().m_nChannelMask);
}

void CSearchTimelinePage::ShowPicked()
{
    m_lblTime.SetText(QString::fromStdString(FormatTimeOfDay(m_view.Picked())));
    // A repaint follows because the view's cursor line moves with the picked time.
    update();
}

void CSearchTimelinePage::ShowTicks()
{
    const std::array<std::string, 4> ticks = m_view.TimeLabels();
    for (int k = 0; k < 4; ++k)
        m_lblTicks[k].SetText(QString::fromStdString(ticks[static_cast<std::size_t>(k)]));
}

// 482 is Play and 483 Prev. The time cell 816 opens the time pop-up, and the date cell 815 only
// closes pop-ups.
void CSearchTimelinePage::OnCommand(int id, int code)
{
    if (id == 482 && code == BN_CLICKED)
        OnPlay();
    else if (id == 483 && code == BN_CLICKED)
        OnPrev();
    else if (id == 816 && code == STN_CLICKED)
        OnTimeLabelClick();
    else if (id == 815 && code == STN_CLICKED)
        PageHost().ClosePickers();
}

void CSearchTimelinePage::OnTimeLabelClick()
{
    // The picked seconds are split into hour, minute and second; 47110 gives 13, 5 and 10. Item id
    // 1 marks the time pop-up, and OnTimePicked does not look at the id.
    SliderPickerRequest r{};
    r.Count = 3;
    const int t = m_view.Picked();
    r.Value1 = t / 3600;
    r.Value2 = (t % 3600) / 60;
    r.Value3 = t % 60;
    r.AnchorRect = ScreenRect(m_lblTime);
    r.ClickX = m_lblTime.m_ptClick.x();
    r.ClickY = m_lblTime.m_ptClick.y();
    r.Width = 358;
    PageHost().OpenTimePicker(this, 1, r);
}

void CSearchTimelinePage::OnTimePicked(int, int hour, int minute, int second)
{
    m_view.SetPicked(hour * 3600 + minute * 60 + second);
    ShowPicked();
}

void CSearchTimelinePage::OnPlay()
{
    // An open time pop-up hands its time over first.
    Host().ClosePickers();
    const int t = m_view.Picked();
    // The page's stored year, month and day go into the Usertime unchanged, with the picked
    // seconds split into hour, minute and second. The start is narrowed to 32 bits, and the
    // hand-over is sent with view 2, no event kinds and no end.
    const Usertime u{m_day.year, m_day.month, m_day.day, t / 3600, (t % 3600) / 60, t % 60};
    PlayHandOver block;
    block.active = 1;
    block.view = 2;
    block.startTime = static_cast<std::uint32_t>(UsertimeToTime_t(u));
    block.channelMask = Host().m_nChannelMask;
    Host().PlayAndHandOver(block, 0, 0, true);
}

void CSearchTimelinePage::OnPrev()
{
    // When a calendar page still exists, it is shown again, the pending request is cleared and
    // this page destroys itself. The return follows at once, so nothing touches the page
    // afterwards. Without one, the host opens a new calendar page.
    CRemoteSearchDlg& host = Host();
    host.ClosePickers();
    if (CSearchPage* calendar = host.Page(SearchSlot::SearchCalendar)) {
        calendar->show();
        host.ClearPending();
        DestroyWindow();
        return;
    }
    host.ShowPage(SearchSlot::SearchCalendar);
}

void CSearchTimelinePage::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    DrawBitmap(p, m_bmpBackground, 0, 0, 403, 417, false, 0);
    // The grid is drawn only from GridFrom rightwards, using the part of the bitmap offset by
    // kTimelineLeft. A GridFrom equal to kTimelineLeft draws the whole bitmap.
    const int from = m_view.GridFrom();
    if (from < kTimelineRight && !m_bmpGrid.isNull())
        p.drawImage(QPoint(from, kTimelineTop), m_bmpGrid,
                    QRect(from - kTimelineLeft, 0, m_bmpGrid.width(), m_bmpGrid.height()));
    for (const TimelineBar& bar : Bars())
        DrawBitmap(p, m_bmpBars[static_cast<std::size_t>(bar.kind)], bar.x1, bar.Top(), bar.x2, bar.Bottom(),
                   true, 0);
    // The cursor line and the drag rectangle are XORed onto the picture, so they show over any bar
    // colour. A negative cursor x draws no line.
    p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    const int x = m_view.CursorX();
    if (x >= 0) {
        p.setPen(QPen(fromColorRef(0xFFFF00), 1));
        p.drawLine(x, kTimelineTop, x, kTimelineBottom);
    }
    // A drag rectangle exists only while m_nDragRectLeft is not negative. min and max let the drag
    // run in either direction.
    if (m_nDragRectLeft >= 0) {
        p.setPen(QPen(fromColorRef(0x0000FF), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRect(QPoint(std::min(m_nDragRectLeft, m_nDragRectRight), kTimelineTop),
                         QPoint(std::max(m_nDragRectLeft, m_nDragRectRight), kTimelineBottom)));
    }
}

void CSearchTimelinePage::mousePressEvent(QMouseEvent* e)
{
    PageHost().ClosePickers();
    const QPoint pos = e->position().toPoint();
    // A left press inside the timeline starts a drag at the clamped x and grabs the mouse, so the
    // release arrives even outside the page. A left press elsewhere cancels any drag start, and
    // other buttons leave it alone.
    if (e->button() == Qt::LeftButton && CTimelineView::InTimeline(pos.x(), pos.y())) {
        m_nDragStart = CTimelineView::ClampX(pos.x());
        grabMouse();
    } else if (e->button() == Qt::LeftButton) {
        m_nDragStart = -1;
    }
    // The page takes focus on every press, so the arrow keys reach keyPressEvent.
    setFocus();
}

void CSearchTimelinePage::mouseReleaseEvent(QMouseEvent* e)
{
    const QPoint pos = e->position().toPoint();
    // A right release zooms out and drops any drag rectangle. The page redraws only when the zoom
    // actually changed.
    if (e->button() == Qt::RightButton) {
        if (m_view.ZoomOut()) {
            m_nDragRectLeft = m_nDragRectRight = -1;
            ShowTicks();
            update();
        }
        return;
    }
    // A left release counts only when a drag was started inside the timeline.
    if (e->button() != Qt::LeftButton || m_nDragStart == -1)
        return;
    releaseMouse();
    const int x = CTimelineView::ClampX(pos.x());
    // A release at the press x is a click that picks a time. A release elsewhere zooms to the span
    // only when a move drew a rectangle; otherwise the drag simply ends.
    if (x == m_nDragStart) {
        m_nDragRectLeft = m_nDragRectRight = -1;
        OnTimelineClick(x);
    } else if (m_nDragRectLeft >= 0) {
        m_view.DragZoom(m_nDragStart, x);
        m_nDragRectLeft = m_nDragRectRight = -1;
        ShowTicks();
        update();
    }
    m_nDragStart = -1;
}

void CSearchTimelinePage::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint pos = e->position().toPoint();
    // While the window waits for the recorder its busy cursor shows here too.
    if (CTimelineView::InTimeline(pos.x(), pos.y()) && !PageHost().RequestPending())
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
    // Without a drag in progress a move only closes pop-ups. During a drag it stretches the
    // rectangle from the start to the clamped pointer x.
    if (m_nDragStart == -1 || !(e->buttons() & Qt::LeftButton)) {
        PageHost().ClosePickers();
        return;
    }
    m_nDragRectLeft = m_nDragStart;
    m_nDragRectRight = CTimelineView::ClampX(pos.x());
    update();
}

void CSearchTimelinePage::wheelEvent(QWheelEvent* e)
{
    // Only a wheel step the view accepts drops the drag rectangle, refreshes the ticks and
    // redraws.
    if (m_view.Wheel(e->angleDelta().y())) {
        m_nDragRectLeft = m_nDragRectRight = -1;
        ShowTicks();
        update();
    }
}

void CSearchTimelinePage::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Left || e->key() == Qt::Key_Right) {
        // Left and right step the picked time back or forward by the view's step. Other keys go to
        // the base handling.
        m_view.StepPicked(e->key() == Qt::Key_Right);
        ShowPicked();
        return;
    }
    CSearchPage::keyPressEvent(e);
}

// ===========================================================================
// Camera selection

CSearchChannelPage::CSearchChannelPage(CRemoteSearchDlg& host, bool backup)
    : CSearchPage(host, backup ? SearchSlot::BackupChannel : SearchSlot::SearchChannel)
{
    // Without a connection, the row count is asked with a false flag and 16 channels. The
    // resulting rows decide which of the 16 lines are shown.
    const std::shared_ptr<CNetClient> client = host.Client();
    m_rows = ChannelRows(CameraRowCount(client != nullptr, client ? client->ChannelCount() : 16));
}

void CSearchChannelPage::OnInitPage()
{
    CRemoteSearchDlg& host = Host();
    m_bmpBackground = ResourceLibrary::Current().LoadBitmap(IDB_CHANNEL_BACKGROUND);
    const QString prefix = Text(host, kStrCameraPrefix);
    for (int i = 0; i < 16; ++i) {
        // Each of the 16 rows gets a check box (ids 490+), a caption (790+) and On and Off buttons
        // (550+ and 570+). The check boxes are Qt children of the page. Rows the model hides are
        // built but not shown.
        m_chkRow[i] = new CSkinCheckBox(this);
        m_chkRow[i]->SetDlgCtrlID(490 + i);
        m_chkRow[i]->SetBitmaps(kBmpCheckOff, kBmpCheckOn, kBmpCheckOff, kBmpCheckOff, kBmpCheckOff,
                                kBmpCheckMask, 0, 0, 0);
        m_chkRow[i]->setGeometry(6, 7 + 23 * i, 15, 15);
        Caption(m_lblRow[i], this, 790 + i, prefix + QString::asprintf("%02d", i + 1),
                QRect(28, 9 + 23 * i, 60, 14));
        for (int k = 0; k < 2; ++k) {
            CSkinTextButton& b = k == 0 ? m_btnOn[i] : m_btnOff[i];
            b.setParent(this);
            b.SetDlgCtrlID((k == 0 ? 550 : 570) + i);
            b.SetBitmap(k == 0 ? IDB_CHANNEL_ON : IDB_CHANNEL_OFF);
            b.SetFont(9, 0, 700, "Arial Bold");
            std::copy(std::begin(kChoiceButtonText), std::end(kChoiceButtonText), b.m_crText);
            b.SetText(38, Text(host, k == 0 ? IDS_CHANNEL_ON : IDS_CHANNEL_OFF), false);
            b.setGeometry(k == 0 ? 135 : 236, 6 + 23 * i, 100, 17);
        }
        const bool shown = m_rows.IsShown(i);
        m_chkRow[i]->setVisible(shown);
        m_lblRow[i].setVisible(shown);
        m_btnOn[i].setVisible(shown);
        m_btnOff[i].setVisible(shown);
    }
    TextButton(m_btnCheckAll, this, 480, Text(host, kStrCheckAll), QRect(2, 396, 97, 22));
    TextButton(m_btnClearAll, this, 481, Text(host, kStrClearAll), QRect(103, 396, 97, 22));
    ShowStates();
}

void CSearchChannelPage::ShowStates()
{
    for (int i = 0; i < 16; ++i) {
        // Row i mirrors bit i of the remote window's channel mask: On shows state 1 when the bit
        // is set, and Off shows the opposite.
        const bool on = (Host().m_nChannelMask >> i) & 1u;
        m_btnOn[i].SetState(on ? 1 : 0);
        m_btnOff[i].SetState(on ? 0 : 1);
    }
}

void CSearchChannelPage::OnOnOff(int row, bool on)
{
    // The ticks are copied into the row model first, so ApplyCameraOnOff sees them along with the
    // clicked row and value. Its result replaces the shared mask that the timeline and Play read.
    for (int i = 0; i < 16; ++i)
        m_rows.SetChecked(i, m_chkRow[i] && m_chkRow[i]->GetCheck() != 0);
    Host().m_nChannelMask = ApplyCameraOnOff(Host().m_nChannelMask, m_rows, row, on);
    ShowStates();
}

void CSearchChannelPage::OnCommand(int id, int code)
{
    if (code != BN_CLICKED)
        return;
    // Check all and Clear all only tick or untick the first Count() rows. The mask itself changes
    // only when an On or Off button is pressed.
    if (id == 480 || id == 481) {
        for (int i = 0; i < m_rows.Count(); ++i)
            m_chkRow[i]->SetCheck(id == 480 ? 1 : 0);
    } else if (id >= 550 && id < 566) {
        OnOnOff(id - 550, true);
    } else if (id >= 570 && id < 586) {
        OnOnOff(id - 570, false);
    }
}

void CSearchChannelPage::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    DrawBitmap(p, m_bmpBackground, 0, 0, 403, 417, true, 0);
}

// ===========================================================================
// Date and time

CSearchDateTimePage::CSearchDateTimePage(CRemoteSearchDlg& host, bool backup)
    : CSearchPage(host, backup ? SearchSlot::BackupDateTime : SearchSlot::SearchDateTime), m_bBackup(backup),
      m_model(DateTimeVariant{backup}, 2000, 0, 0)
{
    // The model is rebuilt from the main window's clock. tm_mon is already 0-11 while tm_mday is
    // 1-31, so the 1st of the month becomes day 0.
    const std::time_t now = host.Main().Now();
    std::tm tm{};
    localtime_r(&now, &tm);
    m_model = CSearchDateTimeModel(DateTimeVariant{backup}, tm.tm_year + 1900, tm.tm_mon, tm.tm_mday - 1);
}

CSearchDateTimePage::CSearchDateTimePage(ISearchPageHost& host, int slot)
    : CSearchPage(host, slot), m_bBackup(false), m_model(DateTimeVariant{false}, 2000, 0, 0)
{
    // Same as the remote constructor, but it uses the host's PageNow and never the backup variant.
    const std::time_t now = host.PageNow();
    std::tm tm{};
    localtime_r(&now, &tm);
    m_model = CSearchDateTimeModel(DateTimeVariant{false}, tm.tm_year + 1900, tm.tm_mon, tm.tm_mday - 1);
}

bool CSearchDateTimePage::WithEndRow() const
{
    const std::shared_ptr<CNetClient> client = Host().Client();
    // A start and an end row appear only for a connected client with m_bProductVer11 set. Without
    // a connection there is one row.
    return client && client->m_bProductVer11;
}

bool CSearchDateTimePage::PlayEnabled() const
{
    return !Host().Main().LocalPlayerRunning();
}

void CSearchDateTimePage::OnInitPage()
{
    ISearchPageHost& host = PageHost();
    m_model.SetWithEnd(WithEndRow());
    m_model.SetDateFormat(host.PageDateFormat());
    const ResourceLibrary& res = ResourceLibrary::Current();
    m_bmpBackground = res.LoadBitmap(
        m_bBackup ? IDB_BACKUP_DATETIME : (m_model.WithEnd() ? IDB_DATETIME_TWO_ROWS : IDB_DATETIME_ONE_ROW));
    // All 14 labels get their parent and id and start hidden. The layout below turns the ones it
    // uses into captions or cells, so the one-row layout leaves labels 6-13 hidden.
    for (int i = 0; i < 14; ++i) {
        m_lblCell[i].setParent(this);
        m_lblCell[i].SetDlgCtrlID(790 + i);
        m_lblCell[i].hide();
    }
    if (m_model.WithEnd()) {
        // Two-row layout: captions 0-5, date cells 6-8 and 10-12 (ids 796-798 and 800-802), and
        // time cells 9 and 13 (ids 799 and 803).
        const int captions[6] = {IDS_DT_START, IDS_DT_DATE, IDS_DT_TIME,
                                 IDS_DT_END,   IDS_DT_DATE, IDS_DT_TIME};
        const int ys[6] = {9, 32, 55, 80, 103, 126};
        for (int i = 0; i < 6; ++i)
            Caption(m_lblCell[i], this, 790 + i, Text(host, captions[i]), QRect(15, ys[i], 70, 14));
        for (int p = 0; p < 3; ++p) {
            Cell(m_lblCell[6 + p], this, 796 + p, QRect(140 + 75 * p, 30, 70, 14));
            Cell(m_lblCell[10 + p], this, 800 + p, QRect(140 + 75 * p, 103, 70, 14));
        }
        Cell(m_lblCell[9], this, 799, QRect(180, 53, 190, 14));
        Cell(m_lblCell[13], this, 803, QRect(180, 126, 190, 14));
    } else {
        // One-row layout: captions 0-1, date cells 2-4 (ids 792-794) and time cell 5 (id 795).
        Caption(m_lblCell[0], this, 790, Text(host, IDS_DT_DATE), QRect(15, 9, 70, 14));
        Caption(m_lblCell[1], this, 791, Text(host, IDS_DT_TIME), QRect(15, 32, 70, 14));
        for (int p = 0; p < 3; ++p)
            Cell(m_lblCell[2 + p], this, 792 + p, QRect(140 + 75 * p, 8, 70, 14));
        Cell(m_lblCell[5], this, 795, QRect(180, 31, 190, 14));
    }
    // The backup button starts disabled, and AfterPick disables it again whenever the range
    // changes. Nothing on this page enables it; that is left to the attached flow.
    if (m_bBackup) {
        TextButton(m_btnCalculate, this, 480, Text(host, IDS_EVENT_CALCULATE), QRect(2, 396, 97, 22));
        TextButton(m_btnPlay, this, 482, Text(host, IDS_BACKUP_BUTTON), QRect(304, 396, 97, 22));
        m_btnPlay.Enable(false);
        Cell(m_lblSize, this, 804, QRect(103, 400, 97, 14));
    } else {
        TextButton(m_btnPlay, this, 482, Text(host, IDS_SEARCH_PLAY), QRect(304, 396, 97, 22));
        m_btnPlay.Enable(PlayEnabled());
    }
    ShowTexts();
    // The flow's shown callback runs last, once controls and texts exist, and only on the backup
    // variant.
    const BackupDateTimeFlow& flow = BackupFlow();
    if (m_bBackup && flow.shown)
        flow.shown(*this);
}

CSkinLabel* CSearchDateTimePage::CellOf(int itemId)
{
    // One row uses item ids 0-2 for its date cells. Two rows use 0-2 for the start and 4-6 for the
    // end, leaving 3 and 7 for the time cells. Item 5, for example, maps to label 10 + 5 - 4 = 11.
    if (!m_model.WithEnd())
        return itemId >= 0 && itemId < 3 ? &m_lblCell[2 + itemId] : nullptr;
    if (itemId >= 0 && itemId < 3)
        return &m_lblCell[6 + itemId];
    if (itemId >= 4 && itemId < 7)
        return &m_lblCell[10 + itemId - 4];
    return nullptr;
}

void CSearchDateTimePage::ShowTexts()
{
    // row * 4 + p walks item ids 0-2 and, when there is an end row, 4-6, matching CellOf.
    for (int row = 0; row < (m_model.WithEnd() ? 2 : 1); ++row)
        for (int p = 0; p < 3; ++p)
            if (CSkinLabel* cell = CellOf(row * 4 + p))
                cell->SetText(QString::fromStdString(m_model.DateCellText(row, p)));
    if (m_model.WithEnd()) {
        m_lblCell[9].SetText(QString::fromStdString(m_model.TimeCellText(0)));
        m_lblCell[13].SetText(QString::fromStdString(m_model.TimeCellText(1)));
    } else {
        m_lblCell[5].SetText(QString::fromStdString(m_model.TimeCellText(0)));
    }
}

bool CSearchDateTimePage::CellsWait() const
{
    // The one-row search page's cells react even while a request waits.
    return PageHost().RequestPending() && (m_bBackup || m_model.WithEnd());
}

void CSearchDateTimePage::OnCommand(int id, int code)
{
    // The search variant only plays, on 482. The backup variant hands Calculate (480) and Backup
    // (482) to the attached flow, and does nothing when that callback is empty.
    if (code == BN_CLICKED && (id == 480 || id == 482)) {
        if (!m_bBackup) {
            if (id == 482)
                OnPlay();
            return;
        }
        PageHost().ClosePickers();
        const BackupDateTimeFlow& flow = BackupFlow();
        if (id == 480 && flow.calculate)
            flow.calculate(*this);
        else if (id == 482 && flow.start)
            flow.start(*this);
        return;
    }
    if (code != STN_CLICKED)
        return;
    // In the two-row layout, 804 is the size cell: clicking it only closes pop-ups, and only while
    // no request waits.
    if (m_model.WithEnd()) {
        if (id >= 796 && id <= 798)
            OnDateCellClicked(id - 796);
        else if (id >= 800 && id <= 802)
            OnDateCellClicked(4 + id - 800);
        else if (id == 799)
            OnTimeCellClicked(3);
        else if (id == 803)
            OnTimeCellClicked(7);
        else if (id == 804 && !PageHost().RequestPending())
            PageHost().ClosePickers();
    } else {
        if (id >= 792 && id <= 794)
            OnDateCellClicked(id - 792);
        else if (id == 795)
            OnTimeCellClicked(0);
    }
}

void CSearchDateTimePage::OnDateCellClicked(int itemId)
{
    CSkinLabel* cell = CellOf(itemId);
    // A cell with no text, or any cell while CellsWait holds, opens no list.
    if (CellsWait() || !cell || cell->GetWindowText().isEmpty())
        return;
    OpenDateCellList(*this, PageHost(), itemId, *cell, m_model.ListFor(itemId));
}

void CSearchDateTimePage::OnTimeCellClicked(int itemId)
{
    if (CellsWait())
        return;
    // Item 3 is the start time cell and 7 the end. The one-row page uses its single time cell and
    // the start time for any id.
    CSkinLabel& cell = m_model.WithEnd() ? m_lblCell[itemId == 3 ? 9 : 13] : m_lblCell[5];
    const Usertime& u = m_model.WithEnd() && itemId == 7 ? m_model.End() : m_model.Start();
    // The pop-up opens on the row's current hour, minute and second.
    SliderPickerRequest r{};
    r.Count = 3;
    r.Value1 = u.hour;
    r.Value2 = u.minute;
    r.Value3 = u.second;
    r.AnchorRect = ScreenRect(cell);
    r.ClickX = cell.m_ptClick.x();
    r.ClickY = cell.m_ptClick.y();
    r.Width = 358;
    PageHost().OpenTimePicker(this, itemId, r);
}

void CSearchDateTimePage::AfterPick()
{
    ShowTexts();
    // Any change to the range clears the shown size, enables Calculate again and disables Backup.
    // Backup therefore stays off until the flow handles a new calculation.
    if (m_bBackup) {
        m_lblSize.SetText(QString());
        m_btnCalculate.Enable(true);
        m_btnPlay.Enable(false);
    }
}

void CSearchDateTimePage::OnListPicked(int itemId, int index)
{
    m_model.OnListPicked(itemId, index);
    AfterPick();
}

void CSearchDateTimePage::OnTimePicked(int itemId, int hour, int minute, int second)
{
    m_model.OnTimePicked(itemId, hour, minute, second);
    AfterPick();
}

void CSearchDateTimePage::OnBackupSizeAnswer(std::uint32_t kb)
{
    const BackupDateTimeFlow& flow = BackupFlow();
    // The size is forwarded only on the backup variant with a size callback attached, and kb is
    // passed on unchanged.
    if (m_bBackup && flow.size)
        flow.size(*this, kb);
}

void CSearchDateTimePage::OnPlay()
{
    Host().ClosePickers();
    PlayHandOver block;
    block.active = 1;
    block.view = 0;
    // The start is row 0's seconds. With an end row, row 1's seconds become the end; otherwise the
    // end is 0. Every event kind is asked for, with view 0.
    block.startTime = static_cast<std::uint32_t>(m_model.RowSeconds(0));
    block.channelMask = Host().m_nChannelMask;
    const std::uint32_t end = m_model.WithEnd() ? static_cast<std::uint32_t>(m_model.RowSeconds(1)) : 0;
    Host().PlayAndHandOver(block, kAllEventKinds, end, false);
}

void CSearchDateTimePage::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    DrawBitmap(p, m_bmpBackground, 0, 0, 403, 417, true, 0);
}

void CSearchDateTimePage::mouseMoveEvent(QMouseEvent* e)
{
    // Every move over this page closes pop-ups, even with the left button held, which the base
    // leaves open.
    PageHost().ClosePickers();
    Wnd::mouseMoveEvent(e);
}

// ===========================================================================

void RegisterBuiltinSearchPages()
{
    // The static initialiser runs the registrations once, even when several threads call at the
    // same moment, and later calls return at once. Only the timeline factory reads the args, as
    // year, month and day in values 0-2. The groups registered afterwards replace any slot they
    // also register, because the last registration wins.
    static const bool once = [] {
        RegisterSearchPage(SearchSlot::SearchCalendar, [](CRemoteSearchDlg& h, const SearchPageArgs&) {
            return new CSearchCalendarPage(h, false);
        });
        RegisterSearchPage(SearchSlot::BackupCalendar, [](CRemoteSearchDlg& h, const SearchPageArgs&) {
            return new CSearchCalendarPage(h, true);
        });
        RegisterSearchPage(SearchSlot::SearchTimeline, [](CRemoteSearchDlg& h, const SearchPageArgs& a) {
            return new CSearchTimelinePage(h, a.values[0], a.values[1], a.values[2]);
        });
        RegisterSearchPage(SearchSlot::SearchChannel, [](CRemoteSearchDlg& h, const SearchPageArgs&) {
            return new CSearchChannelPage(h, false);
        });
        RegisterSearchPage(SearchSlot::BackupChannel, [](CRemoteSearchDlg& h, const SearchPageArgs&) {
            return new CSearchChannelPage(h, true);
        });
        RegisterSearchPage(SearchSlot::SearchDateTime, [](CRemoteSearchDlg& h, const SearchPageArgs&) {
            return new CSearchDateTimePage(h, false);
        });
        RegisterSearchPage(SearchSlot::BackupDateTime, [](CRemoteSearchDlg& h, const SearchPageArgs&) {
            return new CSearchDateTimePage(h, true);
        });
        RegisterInfoPages();
        RegisterBackupPages();
        RegisterLogPages();
        RegisterLogViewers();
        return true;
    }();
    (void)once;
}
