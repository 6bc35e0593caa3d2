/*
 * Draws a skinned clock readout over the main window. On each timer tick it formats the time as
 * digits, turns the digits into cells, and repaints only when the cells change. The main clock
 * shows picture time in UTC while pictures are shown, and the PC's local time otherwise. The
 * playback clock shows m_nTime in UTC. paintEvent copies each cell's frame out of one of five
 * bitmap strips. With a null host, 24-hour time and year-month-day dates are used, and the widget
 * has no parent and is never shown.
 */
#include "app/ClockWnd.h"

#include "app/ResIds2.h"
#include "platform/ResourceLibrary.h"

#include <QPaintEvent>
#include <QPainter>

// Any nonzero mode becomes 1, the playback clock; 0 is the main clock, and the area is chosen from
// that result.
CClockWnd::CClockWnd(IClockHost* pMainDlg, BYTE nMode)
    : Wnd(pMainDlg ? pMainDlg->ClockSurface() : nullptr, Qt::Widget), m_pMainDlg(pMainDlg),
      m_nMode(nMode == 0 ? 0 : 1), m_rcArea(ClockArea(m_nMode))
{
    const ResourceLibrary& res = ResourceLibrary::Current();
    m_bmpMainTime = res.LoadBitmap(IDB_CLOCK_MAIN_TIME);
    m_bmpMainDate = res.LoadBitmap(IDB_CLOCK_MAIN_DATE);
    m_bmpPlayTime = res.LoadBitmap(IDB_CLOCK_PLAY_TIME);
    m_bmpPlayDate = res.LoadBitmap(IDB_CLOCK_PLAY_DATE);
    m_bmpPlayMark = res.LoadBitmap(IDB_CLOCK_PLAY_MARK);

    // A readout painted over the main window's skin: no background of its own,
    // and clicks fall through to the window below.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAutoFillBackground(false);
    setGeometry(m_rcArea);
    // Ticking before show gives the first paint its cells.
    Tick(std::time(nullptr));
    if (parentWidget())
        show();
    SetTimer(kTimerId, kIntervalMs);
}

CClockWnd::~CClockWnd() = default;

bool CClockWnd::DestroyWindow()
{
    // The timer goes first so no tick reaches a window being destroyed.
    KillTimer(kTimerId);
    return Wnd::DestroyWindow();
}

void CClockWnd::OnTimer(UINT id)
{
    if (id == kTimerId)
        Tick(std::time(nullptr));
}

bool CClockWnd::ShowsPictureTime() const
{
    return m_pMainDlg && m_pMainDlg->ClockViewMode() > 0;
}

ClockDigits CClockWnd::FormatMainTime(std::time_t now)
{
    // While pictures are shown the clock follows their time, otherwise the PC's.
    const ClockFields f = ShowsPictureTime() ? ClockFieldsUtc(m_nTime.load()) : ClockFieldsLocal(now);
    const int hourSystem = m_pMainDlg ? m_pMainDlg->ClockHourSystem() : kHour24;
    return SetClockDigits(ClockTimeText(f), ClockDateText(f), hourSystem);
}

ClockDigits CClockWnd::FormatPlaybackTime()
{
    std::int32_t t = m_nTime.load();
    // A negative playback time is clamped to 0 and stored back, so later ticks start from the same
    // value.
    if (t < 0) {
        t = 0;
        m_nTime.store(0);
    }
    const ClockFields f = ClockFieldsUtc(t);
    const int hourSystem = m_pMainDlg ? m_pMainDlg->ClockHourSystem() : kHour24;
    return SetClockDigits(ClockTimeText(f), ClockDateText(f), hourSystem);
}

void CClockWnd::Tick(std::time_t now)
{
    const int dateFormat = m_pMainDlg ? m_pMainDlg->ClockDateFormat() : kDateYmd;
    m_digits = m_nMode == 0 ? FormatMainTime(now) : FormatPlaybackTime();
    std::vector<ClockCell> cells;
    if (m_nMode != 0)
        cells = PlaybackClockCells(m_digits, dateFormat);
    else if (!ShowsPictureTime() || m_nTime.load() > 0)
        cells = MainClockCells(m_digits, dateFormat);
    // Otherwise the pictures' time is not known yet (a session that has
    // shown none): no time rather than 1970's first second.
    if (cells == m_cells)
        return;
    // Only a changed set of cells asks for a repaint, so an unchanged second costs nothing.
    m_cells = std::move(cells);
    update();
}

const QImage& CClockWnd::Strip(int bitmapId) const
{
    switch (bitmapId) {
    case IDB_CLOCK_MAIN_TIME:
        return m_bmpMainTime;
    case IDB_CLOCK_MAIN_DATE:
        return m_bmpMainDate;
    case IDB_CLOCK_PLAY_TIME:
        return m_bmpPlayTime;
    case IDB_CLOCK_PLAY_DATE:
        return m_bmpPlayDate;
    default:
        // Every id not matched above falls to the mark strip.
        return m_bmpPlayMark;
    }
}

void CClockWnd::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    for (const ClockCell& cell : m_cells) {
        const QImage& strip = Strip(cell.bitmapId);
        // A strip that failed to load leaves its cell undrawn.
        if (strip.isNull())
            continue;
        // Frame n of a strip of equal cells, copied 1:1.
        const QRect target = cell.rect.translated(-m_rcArea.topLeft());
        // Frame n starts n cell widths in: a 12-pixel cell showing frame 7 reads from x = 84.
        const QRect source(cell.rect.width() * cell.frame, 0, cell.rect.width(), cell.rect.height());
        p.drawImage(target, strip, source);
    }
}
