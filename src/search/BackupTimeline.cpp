/*
 * Keeps a start and an end marker on one day's timeline and turns clicks, arrow keys and picked
 * times into marker moves. Every move passes through CBackupMarkers::Set, so the start never
 * passes the end. The page builds the Calculate and Backup buttons, the marker check boxes and the
 * time labels, then hands the buttons and the size label to a BackupPageState that CBackupFlow
 * drives. Each accepted move goes through MarkerChanged, which refreshes both time labels, resets
 * the flow's size and repaints the timeline strip. While the host has a request pending, marker
 * moves and left clicks on the timeline are refused.
 */
#include "search/BackupTimeline.h"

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
#include <algorithm>

// ---------------------------------------------------------------------------
// The markers

bool CBackupMarkers::Set(int marker, int seconds)
{
    // Seconds run from 0 to kDaySeconds inclusive, so the end may sit at 24:00:00. Anything
    // outside that range is refused and the marker keeps its value.
    if (seconds < 0 || seconds > kDaySeconds)
        return false;
    // The start may not pass the end, and the end may not fall before the start. Equal values are
    // accepted, so a range of zero seconds is possible.
    if (marker == 0 ? seconds > m_nEnd : seconds < m_nStart)
        return false;
    (marker == 0 ? m_nStart : m_nEnd) = seconds;
    return true;
}

// Returns true only when the active marker really moved, so the caller repaints and resets the
// size only then.
bool CBackupMarkers::Click(const CTimelineView& view, int x, bool pending)
{
    if (pending)
        return false;
    // Clicks outside the strip are pulled to its edges; a click at pixel 450 acts as one at
    // kLastPixel, 400.
    x = std::clamp(x, kTimelineLeft, kLastPixel);
    const int xs = view.X(m_nStart), xe = view.X(m_nEnd);
    // A start click right of the end's pixel, or an end click left of the start's pixel, is
    // ignored rather than pushing the other marker along.
    if (m_nActive == 0 ? x > xe : x < xs)
        return false;
    // Clicks compare pixels; the time is then kept in order too, so an end
    // click on the start's own pixel never puts the end before the start.
    int t = std::clamp(view.T(x), 0, kDaySeconds);
    t = m_nActive == 0 ? std::min(t, m_nEnd) : std::max(t, m_nStart);
    // Landing on the marker's own time is no change, and returning false here keeps MarkerChanged
    // from discarding a size already known.
    if (t == (m_nActive == 0 ? m_nStart : m_nEnd))
        return false;
    return Set(m_nActive, t);
}

// A step that would cross the other marker or leave 0..kDaySeconds is refused whole by Set; the
// marker does not stop at the limit. For example, at 216 seconds per pixel, Right moves a start at
// 3600 to 3816.
bool CBackupMarkers::Step(int secPerPixel, bool later, bool pending)
{
    if (pending)
        return false;
    const int now = m_nActive == 0 ? m_nStart : m_nEnd;
    return Set(m_nActive, later ? now + secPerPixel : now - secPerPixel);
}

bool CBackupMarkers::Pick(int seconds, bool pending)
{
    // Picking the time already held is not a change; any other time still has to pass Set's
    // limits.
    if (pending || seconds == (m_nActive == 0 ? m_nStart : m_nEnd))
        return false;
    return Set(m_nActive, seconds);
}

// ---------------------------------------------------------------------------
// The page

namespace {

constexpr COLORREF kButtonText[4] = {0xFFFFFF, 0xF1EB62, 0xF1EB62, 0xBEB9B3};

void PlaceButton(CSkinTextButton& b, QWidget* parent, int id, const QString& text, const QRect& rect)
{
    b.setParent(parent);
    b.SetDlgCtrlID(id);
    SetupCaptionButton(b, kBmpRowButton, text, kButtonText);
    b.setGeometry(rect);
    b.show();
}

// Every label is set to notify, so its id can reach OnCommand. The clickable flag only changes
// SetStyle's first colour and fourth argument.
void PlaceLabel(CSkinLabel& label, QWidget* parent, int id, const QRect& rect, bool clickable)
{
    label.setParent(parent);
    label.SetDlgCtrlID(id);
    label.SetNotify(true);
    label.SetBitmap(0, kBmpCellBody);
    label.SetStyle(clickable ? 0xE6D200 : 0x783C3C, 0x783C3C, 0, clickable ? 1 : 0, true, 9, "Arial Bold");
    label.setGeometry(rect);
    label.show();
}

} // namespace

CBackupTimelinePage::CBackupTimelinePage(CRemoteSearchDlg& host, int year, int month, int day)
    : CSearchTimelinePage(host, SearchSlot::BackupTimeline, year, month, day)
{
}

void CBackupTimelinePage::OnInitPage()
{
    // The base page runs first, so the controls used below but not built here already exist before
    // they are moved and restyled.
    CSearchTimelinePage::OnInitPage();
    CRemoteSearchDlg& host = Host();
    auto text = [&](int id) { return QString::fromStdString(host.Main().LoadResString(id)); };
    m_bmpBackground = ResourceLibrary::Current().LoadBitmap(IDB_BACKUP_TIMELINE_BACKGROUND);
    // The base's Play button is hidden under id 481, which leaves 482 free for Backup.
    m_btnPlay.SetDlgCtrlID(481);
    m_btnPlay.hide();
    // Prev moves to the middle slot, between Calculate on the left and Backup on the right.
    m_btnPrev.setGeometry(205, 396, 97, 22);
    PlaceButton(m_btnCalculate, this, 480, text(IDS_EVENT_CALCULATE), QRect(2, 396, 97, 22));
    PlaceButton(m_btnBackup, this, 482, text(IDS_BACKUP_BUTTON), QRect(304, 396, 97, 22));
    m_btnBackup.Enable(false);
    // The two rows above the timeline are the range's start and end.
    const int captions[2] = {IDS_DT_START, IDS_DT_END};
    // Boxes 490 and 491 come back through OnCommand as markers 0 and 1. The start box begins
    // ticked, matching the markers' initial active index of 0.
    for (int i = 0; i < 2; ++i) {
        m_lblCaption[i].SetText(text(captions[i]));
        auto* box = new CSkinCheckBox(this);
        box->SetDlgCtrlID(490 + i);
        box->SetBitmaps(kBmpCheckOff, kBmpCheckOn, kBmpCheckOff, kBmpCheckOff, kBmpCheckOff, kBmpCheckMask, 0,
                        0, 0);
        box->setGeometry(105, 7 + 23 * i, 15, 15);
        box->SetCheck(i == 0 ? 1 : 0);
        box->show();
        m_chkMarker[i] = box;
    }
    m_lblDate.setGeometry(130, 8, 120, 14);
    m_lblDate.SetStyle(0x783C3C, 0x783C3C, 0, 0, true, 9, "Arial Bold");
    m_lblTime.setGeometry(260, 8, 130, 14);
    PlaceLabel(m_lblDateEnd, this, 817, QRect(130, 31, 120, 14), false);
    // The end row shows the start's date, because both markers lie on the one day.
    m_lblDateEnd.SetText(m_lblDate.GetWindowText());
    PlaceLabel(m_lblTimeEnd, this, 818, QRect(260, 31, 130, 14), true);
    PlaceLabel(m_lblSize, this, 819, QRect(103, 400, 97, 14), false);
    // The flow reaches the page's buttons and size label only through these pointers, so they are
    // filled in before Resume below is called.
    m_backup.owner = this;
    m_backup.kind = &kBackupTimelineTraits;
    m_backup.calculate = &m_btnCalculate;
    m_backup.backup = &m_btnBackup;
    m_backup.size = &m_lblSize;
    m_lblTime.SetText(QString::fromStdString(FormatTimeOfDay(m_markers.Start())));
    m_lblTimeEnd.SetText(QString::fromStdString(FormatTimeOfDay(m_markers.End())));
    // Resume gets the range through the lambda, so the seconds are turned into times only when the
    // flow asks for them.
    CBackupFlow::Resume(host, m_backup, [this] { return Range(); });
}

BackupRange CBackupTimelinePage::Range() const
{
    // A marker's seconds are split into hour, minute and second on the page's day; 45296 becomes
    // 12:34:56. The result is then converted by UsertimeToTime_t and narrowed to 32 bits.
    auto at = [&](int s) {
        // 24:00:00 carries into the next day's midnight.
        const Usertime u{m_day.year, m_day.month, m_day.day, s / 3600, (s % 3600) / 60, s % 60};
        return static_cast<std::uint32_t>(UsertimeToTime_t(u));
    };
    BackupRange r;
    r.start = at(m_markers.Start());
    r.end = at(m_markers.End());
    return r;
}

void CBackupTimelinePage::MarkerChanged()
{
    m_lblTime.SetText(QString::fromStdString(FormatTimeOfDay(m_markers.Start())));
    m_lblTimeEnd.SetText(QString::fromStdString(FormatTimeOfDay(m_markers.End())));
    // Any marker move makes an earlier size answer stale, so the flow's size is reset.
    CBackupFlow::ResetSize(m_backup);
    // Only the timeline rectangle is repainted, since nothing else on the page depends on the
    // markers.
    update(QRect(QPoint(kTimelineLeft, kTimelineTop), QPoint(kTimelineRight, kTimelineBottom)));
}

void CBackupTimelinePage::OnTimelineClick(int x)
{
    // The host's pending flag is passed in so that the markers themselves refuse a move while a
    // size request waits.
    if (m_markers.Click(m_view, x, Host().RequestPending()))
        MarkerChanged();
}

// The item id is ignored: a picked time always goes to the active marker, and OnMarkerLabel makes
// the label's marker active before opening the picker.
void CBackupTimelinePage::OnTimePicked(int, int hour, int minute, int second)
{
    if (m_markers.Pick(hour * 3600 + minute * 60 + second, Host().RequestPending()))
        MarkerChanged();
}

void CBackupTimelinePage::OnMarkerSelector(int marker)
{
    // SetActive turns any value other than 0 into 1, and only the active marker's box is left
    // ticked. A box that was never created is skipped.
    m_markers.SetActive(marker);
    for (int i = 0; i < 2; ++i)
        if (m_chkMarker[i])
            m_chkMarker[i]->SetCheck(i == marker ? 1 : 0);
}

void CBackupTimelinePage::OnMarkerLabel(int marker)
{
    OnMarkerSelector(marker);
    CSkinLabel& label = marker == 0 ? m_lblTime : m_lblTimeEnd;
    const int t = marker == 0 ? m_markers.Start() : m_markers.End();
    // The picker opens on the marker's current time split into three sliders; 45296 seconds opens
    // as 12, 34 and 56. It is anchored on the label's screen rectangle and the point clicked.
    SliderPickerRequest r{};
    r.Count = 3;
    r.Value1 = t / 3600;
    r.Value2 = (t % 3600) / 60;
    r.Value3 = t % 60;
    r.AnchorRect = ScreenRect(label);
    r.ClickX = label.m_ptClick.x();
    r.ClickY = label.m_ptClick.y();
    r.Width = 358;
    Host().OpenTimePicker(this, marker == 0 ? 1 : 3, r);
}

void CBackupTimelinePage::CalculateBackupSize()
{
    CBackupFlow::Calculate(Host(), kBackupTimelineTraits, m_backup, [this] { return Range(); });
}

void CBackupTimelinePage::StartBackup()
{
    CBackupFlow::Start(Host(), kBackupTimelineTraits, m_backup, [this] { return Range(); });
}

void CBackupTimelinePage::OnBackupSizeAnswer(std::uint32_t kb)
{
    // The answer is matched against the current range. The pending guard on every marker move
    // keeps that range equal to the one that was asked.
    CBackupFlow::SizeAnswer(Host(), m_backup, kb, [this] { return Range(); });
}

void CBackupTimelinePage::OnBackupPrev()
{
    CRemoteSearchDlg& host = Host();
    // Pickers close even when the step back is then refused.
    host.ClosePickers();
    if (host.RequestPending())
        return;
    // When the calendar page still exists, it is shown again, the pending state is cleared and
    // this page destroys itself. Otherwise the host opens the calendar page through ShowPage.
    if (CSearchPage* calendar = host.Page(SearchSlot::BackupCalendar)) {
        calendar->show();
        host.ClearPending();
        DestroyWindow();
        return;
    }
    host.ShowPage(SearchSlot::BackupCalendar);
}

void CBackupTimelinePage::OnCommand(int id, int code)
{
    // Only button clicks act. Ids 816 and 818 open the start and end time pickers; 815, 817 and
    // 819 only close the pickers.
    if (code != BN_CLICKED)
        return;
    switch (id) {
    case 480:
        CalculateBackupSize();
        break;
    case 482:
        StartBackup();
        break;
    case 483:
        OnBackupPrev();
        break;
    case 490:
    case 491:
        OnMarkerSelector(id - 490);
        break;
    case 816:
    case 818:
        OnMarkerLabel(id == 816 ? 0 : 1);
        break;
    case 815:
    case 817:
    case 819:
        Host().ClosePickers();
        break;
    default:
        break;
    }
}

void CBackupTimelinePage::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Drawing order matters: background, then the grid only between the markers, then the bars,
    // and last the marker lines.
    DrawBitmap(p, m_bmpBackground, 0, 0, 403, 417, false, 0);
    const int xs = StartX(), xe = EndX();
    // The grid is clipped to the span between the markers and to the strip, up to kLastPixel
    // inclusive. Image column 0 lies at screen pixel kTimelineLeft, hence the source offset below.
    const int from = std::max(xs, kTimelineLeft), to = std::min(xe, CBackupMarkers::kLastPixel + 1);
    if (from < to && !m_bmpGrid.isNull())
        p.drawImage(QPoint(from, kTimelineTop), m_bmpGrid,
                    QRect(from - kTimelineLeft, 0, to - from, m_bmpGrid.height()));
    for (const TimelineBar& bar : Bars())
        DrawBitmap(p, m_bmpBars[static_cast<std::size_t>(bar.kind)], bar.x1, bar.Top(), bar.x2, bar.Bottom(),
                   true, 0);
    // XOR drawing keeps the marker and drag lines visible over any colour beneath them.
    p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    const int right = CBackupMarkers::kLastPixel + 1;
    // A marker line is drawn only when it falls within the strip, whose right bound here is one
    // past kLastPixel.
    if (xs >= kTimelineLeft && xs <= right) {
        p.setPen(QPen(fromColorRef(0xFFFF00), 1));
        p.drawLine(xs, kTimelineTop, xs, kTimelineBottom);
    }
    if (xe >= kTimelineLeft && xe <= right) {
        p.setPen(QPen(fromColorRef(0x00FFFF), 1));
        p.drawLine(xe, kTimelineTop, xe, kTimelineBottom);
    }
    // A negative left edge means no drag rectangle. Taking the min and max of the two edges lets a
    // leftward drag draw too.
    if (m_nDragRectLeft >= 0) {
        p.setPen(QPen(fromColorRef(0x0000FF), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRect(QPoint(std::min(m_nDragRectLeft, m_nDragRectRight), kTimelineTop),
                         QPoint(std::max(m_nDragRectLeft, m_nDragRectRight), kTimelineBottom)));
    }
}

void CBackupTimelinePage::mousePressEvent(QMouseEvent* e)
{
    // While the size is asked the timeline takes no clicks (nor drags).
    if (e->button() == Qt::LeftButton && Host().RequestPending())
        return;
    CSearchTimelinePage::mousePressEvent(e);
}

void CBackupTimelinePage::keyPressEvent(QKeyEvent* e)
{
    // Left and Right never reach the base page, even when the step is refused.
    if (e->key() == Qt::Key_Left || e->key() == Qt::Key_Right) {
        if (m_markers.Step(m_view.SecPerPixel(), e->key() == Qt::Key_Right, Host().RequestPending()))
            MarkerChanged();
        return;
    }
    CSearchTimelinePage::keyPressEvent(e);
}
