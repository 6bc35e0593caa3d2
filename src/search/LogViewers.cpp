/*
 * Builds the three pages of the remote search dialog that show one recorder log entry in depth.
 * The first is a text list of what a setup change altered. The second is a motion-region grid with
 * before and after states. The third is a weekly schedule grid with before and after states. Each
 * page is built from three argument values (origin, index into the host's `m_arrLogRecord`, and
 * sub-kind) and looks its entry up again through `Record()`. It returns through `OnPrev`, or, for
 * the region page, back to the detail page. The region page also runs a 100 ms timer that must be
 * stopped before the page goes away. `RegisterLogViewers` hands the host a factory for each page.
 */
#include "search/LogViewers.h"

#include "net/NetClient.h"
#include "platform/ResourceLibrary.h"
#include "search/RemoteSearchDlg.h"
#include "search/ResIds.h"
#include "ui/SkinDraw.h"
#include "ui/UiMessages.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>

namespace {

constexpr COLORREF kButtonText[4] = {0xFFFFFF, 0xF1EB62, 0xF1EB62, 0xBEB9B3};
constexpr int IDB_LOG_BACKGROUND = 1751;
constexpr int IDB_LOG_REGION_BACKGROUND = 1661;
constexpr int IDB_LOG_SCHEDULE_BACKGROUND = 1671;
constexpr int IDS_LOG_REGION = 5685;
constexpr int IDS_LOG_BEFORE = 5937;
constexpr int IDS_LOG_AFTER = 5936;

// Puts a caption button in the bottom row of the page, at y 396 and 97 by 22 pixels. Callers pick
// x from 2, 103, 205 and 304, so neighbouring buttons are about 101 pixels apart. The text is
// taken as Latin-1.
void TextButton(CSkinTextButton& button, QWidget* parent, int id, const std::string& text, int x)
{
    button.setParent(parent);
    button.SetDlgCtrlID(id);
    SetupCaptionButton(button, kBmpRowButton,
                       QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())), kButtonText);
    button.setGeometry(x, 396, 97, 22);
    button.show();
}

} // namespace

// The argument order is fixed: `values[0]` is where the page was opened from, `values[1]` the
// record index and `values[2]` the sub-kind. None is checked here.
CLogViewerPage::CLogViewerPage(CRemoteSearchDlg& host, SearchSlot slot, const SearchPageArgs& args)
    : CSearchPage(host, slot), m_nOrigin(args.values[0]), m_nRecord(args.values[1]),
      m_nSubKind(args.values[2])
{
}

// Returns null when the stored index is outside the host's current table, for example after the
// table was reloaded shorter. Every caller must test for that.
const RemoteLogRecord* CLogViewerPage::Record() const
{
    const std::vector<RemoteLogRecord>& table = Host().m_arrLogRecord;
    if (m_nRecord < 0 || m_nRecord >= static_cast<int>(table.size()))
        return nullptr;
    return &table[static_cast<std::size_t>(m_nRecord)];
}

// Does nothing while the host still waits for an answer. It stores the entry's `number`, not its
// index, so the list can find the same entry again after a rebuild. Origin 1 and 2 return to their
// own list pages; any other origin asks the recorder for the log again.
void CLogViewerPage::OnPrev()
{
    CRemoteSearchDlg& host = Host();
    if (host.RequestPending())
        return;
    if (const RemoteLogRecord* r = Record())
        host.m_nLogSelected = static_cast<int>(r->number);
    switch (m_nOrigin) {
    case 1:
        host.ShowLogPage(SearchSlot::LogOperation, 3);
        break;
    case 2:
        host.ShowLogPage(SearchSlot::LogArchive, 6);
        break;
    default:
        host.RequestLogInfo();
        break;
    }
}

void CLogViewerPage::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The background bitmap covers the whole 403 by 417 page.
    DrawBitmap(p, m_bmpBackground, 0, 0, 403, 417, true, 0);
}

// ===========================================================================

CLogDetailPage::CLogDetailPage(CRemoteSearchDlg& host, const SearchPageArgs& args)
    : CLogViewerPage(host, SearchSlot::LogDetail, args), m_lstLog(this)
{
    m_lstLog.SetDlgCtrlID(914);
    // The list fills the page above the button row, which starts at y 396.
    m_lstLog.setGeometry(2, 2, 399, 389);
}

// The region button is made hidden here. `DecodeSetupChange` shows it only when the decoded detail
// asks for it.
void CLogDetailPage::OnInitPage()
{
    const ISearchMainWindow& main = Host().Main();
    m_bmpBackground = ResourceLibrary::Current().LoadBitmap(IDB_LOG_BACKGROUND);
    m_lstLog.SetStyle(5, 0x783C3C, true, 9, "Arial Bold");
    TextButton(m_btnRegion, this, 480, main.LoadResString(IDS_LOG_REGION), 205);
    m_btnRegion.hide();
    TextButton(m_btnPrev, this, 482, main.LoadResString(IDS_SEARCH_PREV), 304);
    DecodeSetupChange();
}

void CLogDetailPage::DecodeSetupChange()
{
    // The columns are set up again on every call, so the list is rebuilt from empty. Without a
    // record it stays empty but keeps its columns.
    CRemoteSearchDlg::InitLogListColumns(m_lstLog, 5, 50, 150, 200, 70, 336);
    const RemoteLogRecord* r = Record();
    if (!r)
        return;
    const ISearchMainWindow& main = Host().Main();
    LogDetailContext ctx;
    // Without a client the context keeps its default values, and the decoder gets no product or
    // flag data.
    if (const std::shared_ptr<CNetClient> client = Host().Client()) {
        ctx.connected = true;
        ctx.subProductMajor = client->Hello().sub_product_num_major;
        ctx.helloFlag2Bit0 = client->m_bHelloFlag2Bit0.load();
        ctx.subProduct6 = client->m_bSubProduct6.load();
    }
    ctx.dateFormat = main.DateFormat();
    // Both lambdas hold `main` by reference. They are only used during the decode call below.
    ctx.spaced = [&main](int id) { return main.LoadResStringSpaced(id); };
    ctx.plain = [&main](int id) { return main.LoadResString(id); };
    const LogDetail detail = ::DecodeSetupChange(*r, m_nSubKind, ctx);
    // A change's value that is wider than the page from its column on goes on
    // over the rows below, broken between words.
    const QFontMetrics fm(m_lstLog.m_font);
    // This is the width left for column 2. It takes the list width, minus both frame edges, the
    // scroll bar, columns 0 and 1, and 2 spare pixels. For example, a 399-pixel list with a
    // 1-pixel frame, a 16-pixel scroll bar and first columns of 50 and 150 leaves 399 - 2 - 16 -
    // 50 - 150 - 2 = 179.
    const int room = m_lstLog.width() - 2 * m_lstLog.frameWidth() -
                     m_lstLog.style()->pixelMetric(QStyle::PM_ScrollBarExtent) - m_lstLog.columnWidth(0) -
                     m_lstLog.columnWidth(1) - 2;
    for (const LogDetailRow& row : detail.rows) {
        // Only rows whose columns 0, 3 and 4 are all empty count as a change value and get broken.
        // Every other row keeps column 2 whole.
        const bool change = row[0].empty() && row[3].empty() && row[4].empty();
        const std::vector<std::string> value =
            change ? BreakToWidth(row[2], room,
                                  [&fm](const std::string& t) {
                                      return fm.horizontalAdvance(
                                          QString::fromLatin1(t.data(), static_cast<qsizetype>(t.size())));
                                  })
                   : std::vector<std::string>{row[2]};
        for (int c = 0; c < 5; ++c) {
            // Column 2 takes the first piece. Column 0 is always added, as in the continuation
            // rows below, while other empty cells are skipped.
            const std::string& text = c == 2 ? value.front() : row[static_cast<std::size_t>(c)];
            if (c == 0 || !text.empty())
                CRemoteSearchDlg::AddLogListItem(m_lstLog, c, text);
        }
        // Each further piece goes on its own row, with an empty column 0 and the piece in column
        // 2. A value broken into three pieces takes one full row plus two continuation rows.
        for (std::size_t k = 1; k < value.size(); ++k) {
            CRemoteSearchDlg::AddLogListItem(m_lstLog, 0, std::string());
            CRemoteSearchDlg::AddLogListItem(m_lstLog, 2, value[k]);
        }
    }
    // This runs after every rebuild, so the button follows the current record.
    m_btnRegion.setVisible(detail.region);
}

void CLogDetailPage::OnRegion()
{
    // It passes the same three values on, so the region page can come back to this very entry.
    Host().ShowPage(SearchSlot::LogRegion, SearchPageArgs{{m_nOrigin, m_nRecord, m_nSubKind}});
}

void CLogDetailPage::OnCommand(int id, int code)
{
    // Only button clicks are handled. Any other notification is ignored.
    if (code != BN_CLICKED)
        return;
    if (id == 480)
        OnRegion();
    else if (id == 482)
        OnPrev();
}

// ===========================================================================

CLogRegionPage::CLogRegionPage(CRemoteSearchDlg& host, const SearchPageArgs& args)
    : CLogViewerPage(host, SearchSlot::LogRegion, args), m_grid(this),
      m_oldCells(CMotionGridModel::kChannels * CMotionGridModel::kRows * CMotionGridModel::kCols, 0),
      m_newCells(m_oldCells.size(), 0)
{
}

// The timer is stopped before the cells go, so no tick can grab a still into a grid being emptied.
CLogRegionPage::~CLogRegionPage()
{
    KillTimer(kTimer);
    m_grid.RemoveAllCells();
}

void CLogRegionPage::OnInitPage()
{
    const ISearchMainWindow& main = Host().Main();
    m_bmpBackground = ResourceLibrary::Current().LoadBitmap(IDB_LOG_REGION_BACKGROUND);
    TextButton(m_btnOld, this, 480, main.LoadResString(IDS_LOG_BEFORE), 2);
    TextButton(m_btnNew, this, 481, main.LoadResString(IDS_LOG_AFTER), 103);
    TextButton(m_btnPrev, this, 482, main.LoadResString(IDS_SEARCH_PREV), 304);
    // The picture is repainted whole on every tick: no erase in between.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The grid and the "after" table must be ready before the timer starts, because every tick
    // grabs a still into the grid.
    SetupGrid();
    OnNewRegion();
    SetTimer(kTimer, 100);
}

void CLogRegionPage::SetupGrid()
{
    m_grid.setGeometry(21, 72, 363, 288);
    m_grid.LoadBitmaps();
    m_grid.m_bReadOnly = 1;
    m_grid.show();
    if (const RemoteLogRecord* r = Record()) {
        // The second argument selects the before and after parts of the record. Each part is
        // copied into the front of its zero-filled buffer, and the rest stays zero.
        const auto before = UnpackRegion(*r, 93);
        const auto after = UnpackRegion(*r, 124);
        std::copy(before.begin(), before.end(), m_oldCells.begin());
        std::copy(after.begin(), after.end(), m_newCells.begin());
    }
}

// The still is grabbed for the entry's channel, or channel 0 when the record is gone.
void CLogRegionPage::GrabStill()
{
    m_grid.m_bShowStill = 0;
    const RemoteLogRecord* r = Record();
    Host().Main().GrabStillForMotionGrid(&m_grid, r ? RegionChannel(*r) : 0);
}

void CLogRegionPage::ShowTable(bool showNew)
{
    m_bShowNew = showNew;
    // Cells are added only on the first call. Later calls reuse them: 8 rows of 10 squares, each
    // 36 pixels, giving 360 by 288 pixels.
    if (m_grid.CellCount() == 0) {
        for (int row = 0; row < 8; ++row) {
            for (int col = 0; col < 10; ++col)
                m_grid.AddCell(col * 36, row * 36, col * 36 + 36, row * 36 + 36);
        }
    }
    RefreshCells();
    // The pressed button marks the table on show, so exactly one of the two is down.
    m_btnOld.SetState(showNew ? 0 : 1);
    m_btnNew.SetState(showNew ? 1 : 0);
}

void CLogRegionPage::RefreshCells()
{
    GrabStill();
    m_grid.m_nChannel = 0;
    // The grid keeps a pointer into the chosen buffer. The buffers are sized once in the
    // constructor and never resized, so the pointer stays valid for the page's life.
    std::vector<BYTE>& table = m_bShowNew ? m_newCells : m_oldCells;
    m_grid.m_pCells = table.data();
    for (int row = 0; row < 8; ++row) {
        for (int col = 0; col < 10; ++col) {
            const GridRect cell{col * 36, row * 36, col * 36 + 36, row * 36 + 36};
            // Each table row takes 11 entries, of which the first 10 are shown. A value of 1
            // selects the cell; any other value clears it. For example, row 2, column 3 reads
            // entry 25.
            if (table[static_cast<std::size_t>(row * 11 + col)] == 1)
                m_grid.SelectCell(cell);
            else
                m_grid.DeselectCell(cell);
        }
    }
    m_grid.update();
}

void CLogRegionPage::OnOldRegion()
{
    ShowTable(false);
}

void CLogRegionPage::OnNewRegion()
{
    ShowTable(true);
}

// Each tick refreshes the still and repaints. Every timer id is still passed to the base class.
void CLogRegionPage::OnTimer(UINT id)
{
    if (id == kTimer) {
        GrabStill();
        update();
    }
    CLogViewerPage::OnTimer(id);
}

LRESULT CLogRegionPage::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    // The timer is also stopped when the window is closed.
    if (msg == WM_CLOSE)
        KillTimer(kTimer);
    return CLogViewerPage::WindowProc(msg, wParam, lParam);
}

void CLogRegionPage::OnCommand(int id, int code)
{
    if (code != BN_CLICKED)
        return;
    if (id == 480) {
        OnOldRegion();
    } else if (id == 481) {
        OnNewRegion();
    } else if (id == 482) {
        // The timer is stopped before the page is swapped, so no tick reaches this page
        // afterwards.
        KillTimer(kTimer);
        // Back to the details of the same entry.
        Host().ShowPage(SearchSlot::LogDetail, SearchPageArgs{{m_nOrigin, m_nRecord, m_nSubKind}});
    }
}

// ===========================================================================

CLogSchedulePage::CLogSchedulePage(CRemoteSearchDlg& host, const SearchPageArgs& args)
    : CLogViewerPage(host, SearchSlot::LogSchedule, args), m_grid(this)
{
    // The grid stays hidden until `SetupGrid` runs, which happens only when a client is connected.
    m_grid.hide();
}

void CLogSchedulePage::OnInitPage()
{
    const ISearchMainWindow& main = Host().Main();
    m_bmpBackground = ResourceLibrary::Current().LoadBitmap(IDB_LOG_SCHEDULE_BACKGROUND);
    for (int j = 0; j < 7; ++j) {
        CSkinLabel& label = m_lblDays[j];
        // The first weekday label gets its own colour and the other six share one.
        const COLORREF colour = j == 0 ? 0x0000FF : 0x785A5A;
        label.setParent(this);
        label.SetDlgCtrlID(790 + j);
        label.SetNotify(false);
        label.SetStyle(colour, colour, 0, 0, true, 9, "Arial Bold");
        const std::string text = main.LoadResString(IDS_WEEKDAY_FIRST + j);
        label.SetText(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
        // The labels sit 50 pixels apart, matching the grid columns that start at x 53. Each
        // 46-pixel label begins 3 pixels inside its day column.
        label.setGeometry(56 + 50 * j, 14, 46, 14);
        label.show();
    }
    TextButton(m_btnOld, this, 480, main.LoadResString(IDS_LOG_BEFORE), 2);
    TextButton(m_btnNew, this, 481, main.LoadResString(IDS_LOG_AFTER), 103);
    TextButton(m_btnPrev, this, 482, main.LoadResString(IDS_SEARCH_PREV), 304);
    if (const RemoteLogRecord* r = Record()) {
        // The second argument selects the before and after parts of the record.
        m_oldCells = UnpackSchedule(*r, 88);
        m_newCells = UnpackSchedule(*r, 120);
    }
    if (const std::shared_ptr<CNetClient> client = Host().Client())
        SetupGrid(client->Hello().sub_product_num_major);
    OnNewSchedule();
}

void CLogSchedulePage::SetupGrid(int mode)
{
    m_grid.setGeometry(53, 30, 350, 360);
    m_grid.LoadBitmaps(ResourceLibrary::Current(), mode);
    m_grid.m_nMode = mode;
    // The grid reads `m_gridCells`, a copy of the "after" table. `ShowTable` changes cells through
    // `SetCell` and does not move this pointer.
    m_gridCells = m_newCells;
    m_grid.m_pCells = m_gridCells.data();
    m_grid.m_bReadOnly = 1;
    // Adds 168 cells: 7 day columns of 50 pixels by 24 hour rows of 15 pixels, filling the 350 by
    // 360 grid.
    for (int hour = 0; hour < 24; ++hour) {
        for (int day = 0; day < 7; ++day)
            m_grid.AddCell(day * 50, hour * 15, day * 50 + 50, hour * 15 + 15);
    }
    m_grid.show();
    m_bGrid = true;
}

void CLogSchedulePage::ShowTable(bool showNew)
{
    const auto& table = showNew ? m_newCells : m_oldCells;
    for (int hour = 0; hour < 24; ++hour) {
        for (int day = 0; day < 7; ++day) {
            m_grid.SetCell(GridRect{day * 50, hour * 15, day * 50 + 50, hour * 15 + 15},
                           table[static_cast<std::size_t>(day * 24 + hour)]);
        }
    }
    m_bShowNew = showNew;
    m_btnOld.SetState(showNew ? 0 : 1);
    m_btnNew.SetState(showNew ? 1 : 0);
    update();
}

void CLogSchedulePage::OnOldSchedule()
{
    ShowTable(false);
}

void CLogSchedulePage::OnNewSchedule()
{
    ShowTable(true);
}

void CLogSchedulePage::OnCommand(int id, int code)
{
    if (code != BN_CLICKED)
        return;
    if (id == 480)
        OnOldSchedule();
    else if (id == 481)
        OnNewSchedule();
    else if (id == 482)
        OnPrev();
}

void RegisterLogViewers()
{
    // Each slot gets a factory that builds a new page from the host and the three argument values.
    RegisterSearchPage(SearchSlot::LogDetail,
                       [](CRemoteSearchDlg& h, const SearchPageArgs& a) { return new CLogDetailPage(h, a); });
    RegisterSearchPage(SearchSlot::LogRegion,
                       [](CRemoteSearchDlg& h, const SearchPageArgs& a) { return new CLogRegionPage(h, a); });
    RegisterSearchPage(SearchSlot::LogSchedule, [](CRemoteSearchDlg& h, const SearchPageArgs& a) {
        return new CLogSchedulePage(h, a);
    });
}
