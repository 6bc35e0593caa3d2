#include "local/LocalLogPages.h"

#include "local/LocalLogPrint.h"
#include "local/LocalSearchDlg.h"
#include "local/ResIds.h"
#include "platform/ResourceLibrary.h"
#include "platform/Skin.h"
#include "platform/System.h"
#include "search/ResIds.h"
#include "ui/SkinDraw.h"
#include "ui/UiMessages.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStringList>
#include <algorithm>
#include <array>
#include <cstdio>

namespace {

constexpr int IDB_LOCAL_LOG_BACKGROUND = 1751;
constexpr int IDS_LOCAL_LOG_PRINT = 5604;
constexpr int IDS_LOCAL_LOG_TITLE = 5527;
constexpr int IDS_LOCAL_VERSION = 5410;
constexpr COLORREF kPrintText[4] = {0xFFFFFF, 0xF1EB62, 0xF1EB62, 0xBEB9B3};
// Beside each column's widest text, so that two columns' texts never touch.
constexpr int kColumnAir = 4;

// The columns take the room their texts need, in sight without scrolling
// sideways (a connection's address was cut at the list's right edge). The
// number and the time whole; then the address (at most as wide as the
// widest dotted address: a longer host name is shortened in its middle),
// the kind and the user of the connections' rows, in that order, each whole
// as long as those after it keep a few characters' room; a text longer than
// its cell is shortened in its middle. A row without a user and an address
// runs its kind on over those empty cells. Room left over goes to the
// address, the last column.
std::array<int, 5> LogColumnWidths(const std::vector<LocalLogRow>& rows, const QFontMetrics& metrics,
                                   int room, int dateFormat)
{
    const auto advance = [&metrics](const std::string& text) {
        return metrics.horizontalAdvance(QString::fromLatin1(text.c_str()));
    };
    std::array<int, 5> need{};
    need[0] = advance("0000");
    need[1] = advance(FormatLogTime(0, dateFormat));
    const int dotted = advance("255.255.255.255");
    for (const LocalLogRow& row : rows) {
        need[0] = std::max(need[0], advance(row.cells[0]));
        need[1] = std::max(need[1], advance(row.cells[1]));
        if (row.cells[3].empty() && row.cells[4].empty())
            continue;
        need[2] = std::max(need[2], advance(row.cells[2]));
        need[3] = std::max(need[3], advance(row.cells[3]));
        need[4] = std::max(need[4], std::min(advance(row.cells[4]), dotted));
    }
    for (int& w : need)
        w += kColumnAir;
    std::array<int, 5> widths = need;
    const int least = 3 * metrics.averageCharWidth() + kColumnAir;
    int left = room - need[0] - need[1];
    constexpr std::size_t kGiveWay[] = {4, 2, 3}; // address, kind, user
    for (std::size_t i = 0; i < std::size(kGiveWay); ++i) {
        const int kept = least * static_cast<int>(std::size(kGiveWay) - 1 - i);
        int& w = widths[kGiveWay[i]];
        w = std::max(least, std::min(need[kGiveWay[i]], left - kept));
        left -= w;
    }
    widths[4] += std::max(left, 0);
    return widths;
}

} // namespace

// ===========================================================================
// Connection log

CLocalLogPage::CLocalLogPage(CLocalSearchDlg& host)
    : CSearchPage(host, static_cast<int>(LocalSlot::Log)), m_lstLog(this), m_pSearchDlg(host)
{
    m_lstLog.SetDlgCtrlID(914);
    m_lstLog.setGeometry(2, 2, 399, 389);
}

void CLocalLogPage::OnInitPage()
{
    m_bmpBackground = ResourceLibrary::Current().LoadBitmap(IDB_LOCAL_LOG_BACKGROUND);
    m_lstLog.SetStyle(5, 0x783C3C, true, 9, "Arial Bold");
    ParseConnectLog();
    m_btnPrint.setParent(this);
    m_btnPrint.SetDlgCtrlID(480);
    SetupCaptionButton(m_btnPrint, kBmpRowButton,
                       QString::fromStdString(PageHost().PageText(IDS_LOCAL_LOG_PRINT)), kPrintText);
    m_btnPrint.setGeometry(2, 396, 97, 22);
    m_btnPrint.show();
    FillLogList();
    // While the log is read the page shows the window's line in the list's
    // place; the operator may leave meanwhile.
    m_lstLog.setVisible(!m_pSearchDlg.ReadingLog());
}

void CLocalLogPage::OnLogLoaded()
{
    ParseConnectLog();
    FillLogList();
    m_lstLog.show();
    update();
}

QString CLocalLogPage::LostLine() const
{
    const ILocalHost* main = m_pSearchDlg.Main();
    return CountLine(IDS_LOCAL_LOG_LOST, main ? main->LostConnectLogRecords() : 0);
}

QString CLocalLogPage::EarlierLostLine() const
{
    const ILocalHost* main = m_pSearchDlg.Main();
    return CountLine(IDS_LOCAL_LOG_LOST_EARLIER, main ? main->EarlierLostConnectLogRecords() : 0);
}

QString CLocalLogPage::CountLine(int id, int count) const
{
    if (count <= 0)
        return QString();
    return QString::fromStdString(PageHost().PageText(id)).arg(count);
}

void CLocalLogPage::showEvent(QShowEvent* e)
{
    CSearchPage::showEvent(e);
    // The earlier run's gap is told once: shown now, it is no longer kept
    // for the next run (this run's page goes on showing it).
    ILocalHost* main = m_pSearchDlg.Main();
    if (main && main->EarlierLostConnectLogRecords() > 0)
        main->EarlierLostConnectLogRecordsTold();
}

void CLocalLogPage::ParseConnectLog()
{
    CLocalSearchDlg& host = m_pSearchDlg;
    // The table of the previous parse goes even when nothing new was loaded,
    // so the count never outlives its records.
    host.m_arrLogRecord.clear();
    host.m_nLogRecordCount = 0;
    if (host.m_nLogLength > 0) {
        host.m_arrLogRecord = ::ParseConnectLog(host.LogBuffer());
        host.m_nLogRecordCount = static_cast<int>(host.m_arrLogRecord.size());
    }
    host.ClearLogBuffer();
}

void CLocalLogPage::FillLogList()
{
    // Filled again when a new read of the log comes to an open page.
    m_lstLog.DeleteAllItems();
    const ISearchPageHost& host = PageHost();
    m_rows = BuildLocalLogRows(m_pSearchDlg.m_arrLogRecord, host.PageDateFormat(), [&host](int id) {
        std::string text = " ";
        return text += host.PageText(id);
    });
    const std::array<int, 5> widths =
        LogColumnWidths(m_rows, QFontMetrics(m_lstLog.m_font), m_lstLog.RowRoom(), host.PageDateFormat());
    if (m_lstLog.columnCount() <= 1) {
        CLocalSearchDlg::InitLogListColumns(m_lstLog, 5, widths[0], widths[1], widths[2], widths[3],
                                            widths[4]);
        for (int c = 2; c < 5; ++c)
            m_lstLog.SetElideMiddle(c);
        m_lstLog.SetSpillIntoEmpty(true);
    } else {
        for (int c = 0; c < 5; ++c)
            m_lstLog.setColumnWidth(c, widths[static_cast<std::size_t>(c)]);
    }
    for (const LocalLogRow& row : m_rows)
        for (int c = 0; c < 5; ++c)
            CLocalSearchDlg::AddLogListItem(m_lstLog, c, row.cells[static_cast<std::size_t>(c)]);
}

CLogPrint::Result CLocalLogPage::PrintLog()
{
    const CLogPrint::Result result =
        m_print.PrintLog(MakeConnectLogPrintJob(m_rows, PageHost().PageText(IDS_LOCAL_LOG_TITLE)));
    // A Print that made nothing says so: silence reads as a printout on its way.
    if (const int sub = CLogPrint::FailedSub(result); sub >= 0)
        if (ILocalHost* main = m_pSearchDlg.Main())
            main->PostNotifyEvent(CLogPrint::kNotifyPrintFailed, sub);
    return result;
}

void CLocalLogPage::OnCommand(int id, int code)
{
    if (id == 480 && code == BN_CLICKED)
        PrintLog();
}

void CLocalLogPage::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    DrawBitmap(p, m_bmpBackground, 0, 0, 403, 417, true, 0);
    const QString reading = m_pSearchDlg.LogReadLine();
    QStringList lost;
    for (const QString& line : {LostLine(), EarlierLostLine()})
        if (!line.isEmpty())
            lost.append(line);
    if (reading.isEmpty() && lost.isEmpty())
        return;
    p.setPen(fromColorRef(0xD7D700));
    if (!reading.isEmpty()) {
        p.setFont(MakeSkinFont("Arial Bold", 11, 700));
        p.drawText(QRect(2, 110, 399, 200), Qt::AlignCenter | Qt::TextWordWrap, reading);
    }
    if (!lost.isEmpty()) {
        // Beside Print: a gap in the log is told wherever it is read. Two
        // lines take a smaller font, so that both show whole.
        const QRect area(104, 392, 297, 25);
        const QString text = lost.join(QLatin1Char('\n'));
        const int flags = Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap;
        for (const double points : {8.0, 7.0, 6.5, 6.0}) {
            p.setFont(MakeSkinFont("Arial Bold", points, 700));
            if (area.contains(p.fontMetrics().boundingRect(area, flags, text)))
                break;
        }
        p.drawText(area, flags, text);
    }
}

// ===========================================================================
// Information

CLocalInfoPage::CLocalInfoPage(CLocalSearchDlg& host)
    : CSearchPage(host, static_cast<int>(LocalSlot::Info)), m_lstInfo(this), m_pSearchDlg(host)
{
    m_lstInfo.SetDlgCtrlID(915);
    m_lstInfo.setGeometry(2, 2, 399, 413);
}

void CLocalInfoPage::OnInitPage()
{
    m_bmpBackground = ResourceLibrary::Current().LoadBitmap(IDB_LOCAL_LOG_BACKGROUND);
    m_lstInfo.SetStyle(5, 0x783C3C, true, 9, "Arial Bold");
    FillInfoList();
    m_lstInfo.show();
}

void CLocalInfoPage::FillInfoList()
{
    CLocalSearchDlg::InitInfoListColumns(m_lstInfo, 2, 130, 160, 0, 0, 0);
    const std::array<std::uint16_t, 4> v = ProgramVersion();
    char version[48];
    std::snprintf(version, sizeof version, " %d.%d.%d.%d", v[0], v[1], v[2], v[3]);
    CLocalSearchDlg::AddInfoListItem(m_lstInfo, 0, PageHost().PageText(IDS_LOCAL_VERSION));
    CLocalSearchDlg::AddInfoListItem(m_lstInfo, 1, version);
}

void CLocalInfoPage::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    DrawBitmap(p, m_bmpBackground, 0, 0, 403, 417, true, 0);
}

void RegisterLocalLogPages()
{
    RegisterLocalPage(LocalSlot::Log,
                      [](CLocalSearchDlg& host, LocalPageArgs&) { return new CLocalLogPage(host); });
    RegisterLocalPage(LocalSlot::Info,
                      [](CLocalSearchDlg& host, LocalPageArgs&) { return new CLocalInfoPage(host); });
}
