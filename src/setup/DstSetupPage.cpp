/*
 * Runs the daylight-saving setup page and its confirm box. BuildPage fills the text tables, seeds
 * the page clock and asks the recorder for its time, then shows the rule stored in the image. List
 * and slider picks write straight into the image through Image(), and each rule change recomputes
 * the bytes of the other rule form so that both forms stay consistent. The recorder's answer
 * (WM_DVR_TIME_ACK) replaces the PC-seeded clock, which then advances by steady-clock time. On
 * teardown a changed user rule (mode 1), while that clock lies in the overlap InDstOverlap
 * reports, sets DstConfirm from the box or from the process-wide test seam.
 */
#include "setup/DstSetupPage.h"

#include "net/NetMessages.h"
#include "net/TimeUtil.h"
#include "platform/ModalRun.h"
#include "platform/Trace.h"
#include "setup/DateRules.h"
#include "setup/RemoteSetupDlg.h"
#include "setup/SetupControls.h"
#include "setup/SetupPageIds.h"
#include "ui/SkinDraw.h"
#include "ui/UiMessages.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <ctime>

namespace {

// A table entry is kept in 29 characters.
constexpr int kEntryChars = 29;

// A function-local static shared by every page: an empty member falls back to the real clock, and
// each of the three members is checked separately.
CDstSetupPage::PcClock& Clock()
{
    static CDstSetupPage::PcClock clock;
    return clock;
}
// Process-wide: a seam set once stays in force for every later page until it is replaced.
std::function<bool()>& ConfirmSeam()
{
    static std::function<bool()> seam;
    return seam;
}

std::int64_t UtcNow()
{
    return Clock().utcNow ? Clock().utcNow() : static_cast<std::int64_t>(std::time(nullptr));
}
// The PC's standard zone offset, as every time conversion of the program uses it.
int StandardZoneOffset()
{
    // An injected offset takes precedence; otherwise the program's ClientZoneOffset, in seconds.
    if (Clock().zoneOffset)
        return Clock().zoneOffset();
    return static_cast<int>(ClientZoneOffset().Seconds());
}
// The PC's date and time now, counted as the recorder counts its own: its
// wall clock read as UTC, daylight saving included while in force.
std::int64_t PcWallNow()
{
    const std::int64_t utc = UtcNow();
    // With an injected offset there is no daylight term: that offset alone is added to UTC.
    if (Clock().zoneOffset)
        return utc + Clock().zoneOffset();
    const std::time_t now = static_cast<std::time_t>(utc);
    std::tm tm{};
    // tm_gmtoff is the offset in force now, daylight saving included (UTC+1 in summer time adds
    // 7200). If localtime_r fails, only the standard offset is added.
    if (localtime_r(&now, &tm) == nullptr)
        return utc + StandardZoneOffset();
    return utc + tm.tm_gmtoff;
}
std::chrono::steady_clock::time_point SteadyNow()
{
    return Clock().steadyNow ? Clock().steadyNow() : std::chrono::steady_clock::now();
}

// Builds a table of the resource strings first..last inclusive, each cut to kEntryChars, so table
// index 0 holds string `first`.
TextTable Range(int first, int last)
{
    std::vector<QString> texts;
    for (int id = first; id <= last; ++id)
        texts.push_back(LoadResString(id).left(kEntryChars));
    return TextTable::FromTexts(std::move(texts));
}

struct Place
{
    // A label's left edge, top and width; the height is always 14 in ShowRuleLabels.
    int x, y, w;
};
// Value labels 796-798 and 800-802 in the two forms.
constexpr Place kWeekdayPlaces[6] = {{100, 54, 95},  {200, 54, 95},  {300, 54, 95},
                                     {100, 100, 90}, {200, 100, 90}, {300, 100, 90}};
// In the day form the weekday labels (items 3 and 7) are hidden, so the month and day labels move
// to 150 and 270.
constexpr Place kDayPlaces[6] = {{150, 54, 100},  {270, 54, 100},  {300, 54, 95},
                                 {150, 100, 100}, {270, 100, 100}, {300, 100, 90}};
// Entry k of both place tables belongs to label kRuleItems[k]: 1-3 are the start's month, week or
// day, and weekday; 5-7 are the same for the end.
constexpr int kRuleItems[6] = {1, 2, 3, 5, 6, 7};

} // namespace

// --- Confirm box --------------------------------------------------------------

CDstConfirmDlg::CDstConfirmDlg(QWidget* owner, int alpha)
    : Dialog(owner, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), m_pOwner(owner),
      m_nAlpha(alpha)
{
    // It asks whether the clock changes: nothing stands over what it says.
    SetAsks(true);
    // Ids 1 and 2 on the buttons are what WindowProc matches to end the box.
    m_lblMessage.setParent(this);
    m_lblMessage.SetDlgCtrlID(790);
    m_btnOk.setParent(this);
    m_btnOk.SetDlgCtrlID(1);
    m_btnCancel.setParent(this);
    m_btnCancel.SetDlgCtrlID(2);
}

bool CDstConfirmDlg::OnInitDialog()
{
    Dialog::OnInitDialog();
    m_bmpBack = LoadSkinBitmap(1640);
    setFixedSize(308, 136);
    setWindowOpacity(m_nAlpha / 255.0);
    const QString text = LoadResString(5503);
    m_lblMessage.SetNotify(false);
    m_lblMessage.SetBitmap(0, 1642);
    m_lblMessage.SetLabelStyle(0xFFFFFF, 0xFFFFFF, 0, 0, true, 9, "Arial Bold");
    m_lblMessage.SetText(text);
    // The label is 1.2 times the text's width, centred in 309 pixels. A 150-pixel text gives a
    // width of 180 and x = (309 - 180) / 2 = 64.
    const int width = static_cast<int>(m_lblMessage.fontMetrics().horizontalAdvance(text) * 1.2);
    m_lblMessage.setGeometry((309 - width) / 2, 45, width, 20);
    // Presses on the message reach the box, which is dragged from there.
    m_lblMessage.setAttribute(Qt::WA_TransparentForMouseEvents);
    m_lblMessage.show();
    // Both buttons get the same bitmap, font and four text colours; OK sits at x 50 and Cancel at
    // x 158.
    const COLORREF colours[4] = {0xFFFFFF, 0xFFFFFF, 0xFFFF00, 0xA6A6A6};
    int x = 50;
    for (CSkinTextButton* b : {&m_btnOk, &m_btnCancel}) {
        b->SetBitmap(2009);
        b->SetFont(9, 0, 700, "Arial Bold");
        std::copy(std::begin(colours), std::end(colours), b->m_crText);
        b->setGeometry(x, 103, 100, 27);
        b->show();
        x = 158;
    }
    m_btnOk.SetText(0, LoadResString(5541), true);
    m_btnCancel.SetText(0, LoadResString(5542), true);
    // Centred over the owner: a top-level owner's frame centre, or a child's centre mapped to the
    // screen. 154,68 is half of the box's 308×136.
    if (m_pOwner != nullptr) {
        const QRect o = m_pOwner->frameGeometry();
        const QPoint centre =
            m_pOwner->isWindow() ? o.center() : m_pOwner->mapToGlobal(m_pOwner->rect().center());
        move(centre - QPoint(154, 68));
    }
    return true;
}

LRESULT CDstConfirmDlg::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    // A button's click names the button in lParam, which the dialog's own
    // OK and Cancel (Enter, Esc) do not: each ends the question with its id.
    if (msg == WM_COMMAND && CommandCode(wParam) == BN_CLICKED &&
        (CommandId(wParam) == 1 || CommandId(wParam) == 2)) {
        // Only a running modal loop is ended; outside one the click is still swallowed.
        if (IsModalRunning())
            EndDialog(CommandId(wParam));
        return 0;
    }
    return Dialog::WindowProc(msg, wParam, lParam);
}

void CDstConfirmDlg::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (!m_bmpBack.isNull())
        p.drawImage(rect(), m_bmpBack);
}

void CDstConfirmDlg::mousePressEvent(QMouseEvent* e)
{
    // A drag starts only from a left press inside the message label, whose presses pass through to
    // the box. The offset is stored on every press but used only while m_dragging is set.
    m_dragging = e->button() == Qt::LeftButton && m_lblMessage.geometry().contains(e->position().toPoint());
    m_dragFrom = e->globalPosition().toPoint() - pos();
}

void CDstConfirmDlg::mouseMoveEvent(QMouseEvent* e)
{
    // Keeps the pointer at the same offset from the box's corner that it had at the press.
    if (m_dragging && (e->buttons() & Qt::LeftButton))
        move(e->globalPosition().toPoint() - m_dragFrom);
}

// --- Page ---------------------------------------------------------------------

void CDstSetupPage::SetPcClockForTesting(PcClock clock)
{
    // Affects every page from now on, including ones already open.
    Clock() = std::move(clock);
}

void CDstSetupPage::SetConfirmForTesting(std::function<bool()> confirm)
{
    ConfirmSeam() = std::move(confirm);
}

CDstSetupPage::CDstSetupPage() : CSetupPage(SetupPage::kDstSetup, 1688)
{
    // Captions take ids 790-794 and values kFirstValueId+i, so OnCommand maps a control id
    // straight to an item. All stay hidden until BuildPage and ShowMode place them.
    for (int i = 0; i < 5; ++i) {
        m_lblCaption[i].setParent(this);
        m_lblCaption[i].SetDlgCtrlID(790 + i);
        m_lblCaption[i].hide();
    }
    for (int i = 0; i < 10; ++i) {
        m_lblValue[i].setParent(this);
        m_lblValue[i].SetDlgCtrlID(kFirstValueId + i);
        m_lblValue[i].hide();
    }
    m_btnWeekdayForm.setParent(this);
    m_btnWeekdayForm.SetDlgCtrlID(kWeekdayFormId);
    m_btnWeekdayForm.hide();
    m_btnDayForm.setParent(this);
    m_btnDayForm.SetDlgCtrlID(kDayFormId);
    m_btnDayForm.hide();
    SetPickerClosePolicy(PickerClosePolicy::SurfacePress);
}

std::int64_t CDstSetupPage::ClockNow() const
{
    // Adds the steady-clock seconds since m_clock was set, never a negative amount. Recorder time
    // T received 90 s ago reads T+90. A change of the PC clock does not shift it.
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(SteadyNow() - m_clockAt).count();
    return m_clock + std::max<std::int64_t>(elapsed, 0);
}

void CDstSetupPage::BuildPage()
{
    // Text tables.
    std::vector<QString> modes{LoadResString(5340).left(kEntryChars)};
    // Entry 0 has its own string and entries 1-29 come from a run, so a stored mode value indexes
    // the table directly.
    for (int id = 5250; id <= 5278; ++id)
        modes.push_back(LoadResString(id).left(kEntryChars));
    m_modes = TextTable::FromTexts(std::move(modes));
    m_months = Range(5290, 5301);
    m_weeks = Range(5305, 5309);
    m_weekdays = Range(5313, 5319);
    // Day table entries "1".."31": index = day - 1, the same form in which Recompute stores field
    // byte 3.
    std::vector<QString> days;
    for (int d = 1; d <= 31; ++d)
        days.push_back(QString::number(d));
    m_days = TextTable::FromTexts(std::move(days));

    // Called before ShowMode so that m_nYear is set before Recompute and the day lists use it.
    RequestRecorderTime();

    const int captions[5] = {5491, 5492, 5420, 5421, 5493};
    const int captionY[5] = {9, 32, 55, 101, 147};
    for (int i = 0; i < 5; ++i)
        SetupCtl::TitleLabel(m_lblCaption[i], LoadResString(captions[i]), 10, captionY[i], 70);
    SetupCtl::ValueCell(m_lblValue[kMode], QString(), 180, 8, 158);
    // The rule labels start at their weekday-form places; ShowRuleLabels moves them for the form
    // in force.
    for (int k = 0; k < 6; ++k) {
        const Place& pl = kWeekdayPlaces[k];
        SetupCtl::ValueCell(m_lblValue[kRuleItems[k]], QString(), pl.x, pl.y, pl.w);
    }
    SetupCtl::ValueCell(m_lblValue[kStartTime], TimeText(kStartTime), 188, 77, 120);
    SetupCtl::ValueCell(m_lblValue[kEndTime], TimeText(kEndTime), 188, 123, 120);
    SetupCtl::ValueCell(m_lblValue[kOffset], TimeText(kOffset), 188, 146, 120);
    const COLORREF colours[4] = {0xFFFFFF, 0xF1EB62, 0xF1EB62, 0xBEB9B3};
    int x = 120;
    for (auto [b, caption] : {std::pair{&m_btnWeekdayForm, 5498}, std::pair{&m_btnDayForm, 5422}}) {
        b->SetBitmap(2137);
        b->SetFont(9, 0, 700, "Arial Bold");
        std::copy(std::begin(colours), std::end(colours), b->m_crText);
        b->SetText(0, LoadResString(caption), true);
        b->setGeometry(x, 29, 100, 17);
        b->hide();
        x = 240;
    }
    // Only picks set the flag. ShowMode's writes of the form and the derived bytes do not count as
    // a change.
    m_bChanged = false;
    ShowMode(static_cast<int>(Image().Get(SetupDb::DstMode)));
    ClosePickers();
}

void CDstSetupPage::RequestRecorderTime()
{
    // Seeding from the PC's wall time gives ClockNow a value if the recorder never answers.
    // m_nYear comes from this PC date only; the recorder's answer does not change it.
    const std::int64_t local = PcWallNow();
    m_clock = local;
    m_clockAt = SteadyNow();
    WallTime now;
    if (BreakDownWall(local, now))
        m_nYear = now.year;
    // With no setup window there is nobody to send through, so the PC-seeded clock stays.
    if (!m_pSetupDlg)
        return;
    // The recorder expects this header as its own clients send it: words 1
    // and 2 are not zero, unlike the headers of every other request.
    static const std::uint8_t kRequest[16] = {0x00, 0x00, 0x3F, 0x00, 0x00, 0x3F, 0x00, 0x00,
                                              0x00, 0x3F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    TRACE("Send...DVR_TIME_REQ...\n");
    // The answer comes back as WM_DVR_TIME_ACK, handled in WindowProc.
    m_pSetupDlg->Link().SendRaw(kRequest, sizeof kRequest);
}

void CDstSetupPage::OnDvrTimeAck(std::uint32_t seconds)
{
    // Zero carries no time: the PC-seeded clock is kept.
    if (seconds == 0)
        return;
    // Replaces the clock with the recorder's time, bounded by ClampRecorderTime against the
    // standard offset, and restarts the elapsed count.
    m_clock = ClampRecorderTime(seconds, StandardZoneOffset());
    m_clockAt = SteadyNow();
}

LRESULT CDstSetupPage::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    // The recorder's seconds arrive in wParam.
    if (msg == WM_DVR_TIME_ACK) {
        OnDvrTimeAck(static_cast<std::uint32_t>(wParam));
        return 0;
    }
    return CSetupPage::WindowProc(msg, wParam, lParam);
}

// Start and end times are bytes 4 (hours) and 5 (minutes) of their rule fields; the offset has two
// fields of its own. Hours 2 and minutes 30 give "02 : 30".
QString CDstSetupPage::TimeText(int item) const
{
    using namespace SetupDb;
    const ImageRef image = Image();
    int h = 0;
    int m = 0;
    if (item == kStartTime) {
        h = static_cast<int>(image.Get(DstStart, 4));
        m = static_cast<int>(image.Get(DstStart, 5));
    } else if (item == kEndTime) {
        h = static_cast<int>(image.Get(DstEnd, 4));
        m = static_cast<int>(image.Get(DstEnd, 5));
    } else {
        h = static_cast<int>(image.Get(DstOffsetHours));
        m = static_cast<int>(image.Get(DstOffsetMinutes));
    }
    return QString::asprintf("%02d : %02d", h, m);
}

void CDstSetupPage::HideRule()
{
    m_btnWeekdayForm.hide();
    m_btnDayForm.hide();
    // Index 0, the mode label, stays shown.
    for (int i = 1; i < 10; ++i)
        m_lblValue[i].hide();
}

void CDstSetupPage::ShowMode(int mode)
{
    // A mode outside the table is shown as its number.
    m_lblValue[kMode].SetText(m_modes.At(mode, QString::number(mode)));
    // Only mode 1 shows a rule. DstRuleForm 0 picks the weekday form; any other value picks the
    // day form.
    if (mode == 1) {
        if (Image().Get(SetupDb::DstRuleForm) == 0)
            ShowWeekdayForm();
        else
            ShowDayForm();
    } else {
        HideRule();
    }
}

void CDstSetupPage::ShowRuleLabels(bool weekdayForm)
{
    const Place* places = weekdayForm ? kWeekdayPlaces : kDayPlaces;
    for (int k = 0; k < 6; ++k) {
        const Place& pl = places[k];
        m_lblValue[kRuleItems[k]].setGeometry(pl.x, pl.y, pl.w, 14);
    }
    // All nine rule labels are shown first, then the weekday labels are hidden again in the day
    // form. Button state 1 marks the form in force.
    for (int i = 1; i < 10; ++i)
        m_lblValue[i].show();
    m_lblValue[kStartWeekday].setVisible(weekdayForm);
    m_lblValue[kEndWeekday].setVisible(weekdayForm);
    m_btnWeekdayForm.show();
    m_btnDayForm.show();
    m_btnWeekdayForm.SetState(weekdayForm ? 1 : 0);
    m_btnDayForm.SetState(weekdayForm ? 0 : 1);
}

void CDstSetupPage::RefreshRuleTexts()
{
    using namespace SetupDb;
    const ImageRef image = Image();
    // Field bytes: 0 month, 1 week, 2 weekday, 3 day index. Labels 1-3 show the start (base 0) and
    // labels 5-7 the end (base 4). In the day form the hidden weekday label is not refreshed.
    for (bool start : {true, false}) {
        const Field& f = start ? DstStart : DstEnd;
        const int base = start ? 0 : 4;
        const auto b = [&](int i) { return static_cast<int>(image.Get(f, i)); };
        m_lblValue[1 + base].SetText(m_months.At(b(0), QString::number(b(0))));
        if (m_bWeekdayForm) {
            m_lblValue[2 + base].SetText(m_weeks.At(b(1), QString::number(b(1))));
            m_lblValue[3 + base].SetText(m_weekdays.At(b(2), QString::number(b(2))));
        } else {
            m_lblValue[2 + base].SetText(m_days.At(b(3), QString::number(b(3))));
        }
    }
}

// Derives the other form's bytes for m_nYear. The weekday form turns week and weekday into a
// 1-based day and stores it minus one in byte 3. The day form turns byte 3 into week and weekday.
void CDstSetupPage::Recompute(bool start)
{
    using namespace SetupDb;
    ImageRef image = Image();
    const Field& f = start ? DstStart : DstEnd;
    const int month = static_cast<int>(image.Get(f, 0));
    if (m_bWeekdayForm) {
        const int day = NthWeekdayDay(m_nYear, month, static_cast<int>(image.Get(f, 1)),
                                      static_cast<int>(image.Get(f, 2)));
        image.Set(f, 3, static_cast<std::uint32_t>(day - 1));
    } else {
        const WeekAndWeekday w = DayToWeekAndWeekday(m_nYear, month, static_cast<int>(image.Get(f, 3)));
        image.Set(f, 1, static_cast<std::uint32_t>(w.week));
        image.Set(f, 2, static_cast<std::uint32_t>(w.weekday));
    }
}

void CDstSetupPage::ShowWeekdayForm()
{
    ClosePickers();
    // Storing the form in the image makes ShowMode reopen this form next time. Closing the pickers
    // first keeps a list built for the other form from reporting into this one.
    Image().Set(SetupDb::DstRuleForm, 0);
    m_bWeekdayForm = true;
    ShowRuleLabels(true);
    Recompute(true);
    Recompute(false);
    RefreshRuleTexts();
}

void CDstSetupPage::ShowDayForm()
{
    ClosePickers();
    Image().Set(SetupDb::DstRuleForm, 1);
    m_bWeekdayForm = false;
    ShowRuleLabels(false);
    RefreshRuleTexts();
    Recompute(true);
    Recompute(false);
}

bool CDstSetupPage::OnCommand(int id, WORD code)
{
    if (code == BN_CLICKED && id == kWeekdayFormId) {
        ShowWeekdayForm();
        return true;
    }
    if (code == BN_CLICKED && id == kDayFormId) {
        ShowDayForm();
        return true;
    }
    // Value labels 795-804 become items 0-9.
    if (code == STN_CLICKED && id >= kFirstValueId && id < kFirstValueId + 10) {
        OpenItem(id - kFirstValueId);
        return true;
    }
    return false;
}

void CDstSetupPage::OpenItem(int item)
{
    using namespace SetupDb;
    // Out-of-range items are ignored.
    if (item < 0 || item > 9)
        return;
    CSkinLabel& cell = m_lblValue[item];
    // Hidden or empty labels open nothing, so the week and weekday items do nothing in the day
    // form.
    if (cell.isHidden() || cell.GetWindowText().isEmpty())
        return;
    const ImageRef image = Image();
    switch (item) {
    case kMode: {
        std::vector<QString> names;
        // The list stops at the first empty name, so empty table entries are never offered.
        for (const QString& n : m_modes.Texts()) {
            if (n.isEmpty())
                break;
            names.push_back(n);
        }
        OpenListFromCell(cell, item, names, 700, 1);
        return;
    }
    case kStartMonth:
    case kEndMonth:
        OpenListFromCell(cell, item, m_months.Texts(), 80);
        return;
    case kStartWeekOrDay:
    case kEndWeekOrDay:
        if (m_bWeekdayForm) {
            OpenListFromCell(cell, item, m_weeks.Texts(), 110);
        } else {
            const int month = static_cast<int>(image.Get(item == kStartWeekOrDay ? DstStart : DstEnd, 0));
            // The day list holds only as many entries as DaysInRuleMonth gives for the stored
            // month and m_nYear. m_days has 31 entries, so that count must not exceed 31.
            std::vector<QString> days(m_days.Texts().begin(),
                                      m_days.Texts().begin() + DaysInRuleMonth(month, m_nYear));
            OpenListFromCell(cell, item, days, 163, 1);
        }
        return;
    case kStartWeekday:
    case kEndWeekday:
        OpenListFromCell(cell, item, m_weekdays.Texts(), 150);
        return;
    default: {
        // The default case covers items 4, 8 and 9, the times. Stored values are capped at 23 and
        // 59 before the slider opens.
        const int h = static_cast<int>(item == kStartTime ? image.Get(DstStart, 4)
                                       : item == kEndTime ? image.Get(DstEnd, 4)
                                                          : image.Get(DstOffsetHours));
        const int m = static_cast<int>(item == kStartTime ? image.Get(DstStart, 5)
                                       : item == kEndTime ? image.Get(DstEnd, 5)
                                                          : image.Get(DstOffsetMinutes));
        OpenTimeSlider(cell, cell.m_ptClick, item, 2, std::min(h, 23), std::min(m, 59), 0, 358);
        return;
    }
    }
}

void CDstSetupPage::OnListPicked(int nItemId, int nIndex)
{
    using namespace SetupDb;
    // A negative index is a pick that was cancelled: nothing is written.
    if (nIndex < 0)
        return;
    ImageRef image = Image();
    m_bChanged = true;
    if (nItemId == kMode) {
        if (!m_modes.Has(nIndex))
            return;
        image.Set(DstMode, static_cast<std::uint32_t>(nIndex));
        ShowMode(nIndex);
        return;
    }
    // Items 1-3 are the start and 5-7 the end. Item 0 was handled above; items 4, 8 and 9 give
    // `which` values of 0, 4 and 5 and fall to the default case.
    const bool start = nItemId < kStartTime;
    const Field& f = start ? DstStart : DstEnd;
    const int which = start ? nItemId : nItemId - 4; // 1 month, 2 week or day, 3 weekday
    switch (which) {
    case 1: {
        if (!m_months.Has(nIndex))
            return;
        image.Set(f, 0, static_cast<std::uint32_t>(nIndex));
        // A shorter month pulls a day index past its end back to the month's last day: index 30 in
        // a 30-day month becomes 29.
        const int length = DaysInRuleMonth(nIndex, m_nYear);
        if (!m_bWeekdayForm && static_cast<int>(image.Get(f, 3)) > length - 1)
            image.Set(f, 3, static_cast<std::uint32_t>(length - 1));
        break;
    }
    case 2:
        if (m_bWeekdayForm) {
            if (!m_weeks.Has(nIndex))
                return;
            image.Set(f, 1, static_cast<std::uint32_t>(nIndex));
        } else {
            // A day past the month's end is refused, and the image keeps its old day.
            if (nIndex >= DaysInRuleMonth(static_cast<int>(image.Get(f, 0)), m_nYear))
                return;
            image.Set(f, 3, static_cast<std::uint32_t>(nIndex));
        }
        break;
    case 3:
        // Weekday picks count only in the weekday form.
        if (!m_bWeekdayForm || !m_weekdays.Has(nIndex))
            return;
        image.Set(f, 2, static_cast<std::uint32_t>(nIndex));
        break;
    default:
        return;
    }
    // Re-derives the other form's bytes of the field just changed, then refreshes the labels from
    // the image.
    Recompute(start);
    RefreshRuleTexts();
}

void CDstSetupPage::OnSliderPicked(int nItemId, int nValue1, int nValue2, int)
{
    using namespace SetupDb;
    // Picks are clamped to 0-23 hours and 0-59 minutes; the third slider value is ignored.
    const auto h = static_cast<std::uint32_t>(std::clamp(nValue1, 0, 23));
    const auto m = static_cast<std::uint32_t>(std::clamp(nValue2, 0, 59));
    ImageRef image = Image();
    switch (nItemId) {
    case kStartTime:
        image.Set(DstStart, 4, h);
        image.Set(DstStart, 5, m);
        break;
    case kEndTime:
        image.Set(DstEnd, 4, h);
        image.Set(DstEnd, 5, m);
        break;
    case kOffset:
        image.Set(DstOffsetHours, h);
        image.Set(DstOffsetMinutes, m);
        break;
    default:
        return;
    }
    // Set only after a time item was written; unknown ids return earlier.
    m_bChanged = true;
    // The item id is also the label's index, so the label shows the value just stored.
    m_lblValue[nItemId].SetText(TimeText(nItemId));
}

void CDstSetupPage::OnTeardown()
{
    ImageRef image = Image();
    // Asks only in mode 1, after a pick, and while the page clock lies in the overlap InDstOverlap
    // finds for the image's rule. In any other case DstConfirm is left as it is.
    if (image.Get(SetupDb::DstMode) != 1 || !m_bChanged || !InDstOverlap(ClockNow(), image))
        return;
    bool ok = false;
    if (ConfirmSeam()) {
        ok = ConfirmSeam()();
    } else {
        // The QPointer turns null if the page is destroyed while RunModal runs its loop.
        QPointer<CDstSetupPage> self(this);
        // OK ends the box with id 1 through WindowProc; any other end counts as no.
        ok = RunModal(new CDstConfirmDlg(m_pSetupDlg, 255)) == 1;
        // The setup window, and this page with it, may have ended meanwhile.
        if (!self)
            return;
    }
    // Written into the image: 1 for OK, 0 otherwise.
    image.Set(SetupDb::DstConfirm, ok ? 1u : 0u);
}
