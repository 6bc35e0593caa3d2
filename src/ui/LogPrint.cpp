/*
 * Prints a table of rows page by page through an abstract surface. PrintLog takes a printer from a
 * process-wide factory, or the system default, and wraps it in CQtPrintSurface. Each page then
 * draws the title box, up to kPrintRowsPerPage rows pulled from the job's rowCells callback, and a
 * footer, with m_nPrintRow carrying the next row across pages. CQtPrintSurface scales the
 * painter's window to twips, begins its painter on the first page and asks the printer for each
 * further page.
 */
#include "ui/LogPrint.h"

#include "platform/Skin.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPen>
#include <QPrinter>
#include <QPrinterInfo>
#include <QStringList>
#include <QTextLayout>
#include <algorithm>
#include <mutex>

namespace {

// Guards g_factory; PrintLog copies the factory under the lock, so the factory itself runs without
// holding it.
std::mutex g_factoryLock;
PrinterFactory g_factory;

// Example: the default title box {3200, -900, 8200, -1400} becomes x 3200, y 900, 5000 wide and
// 500 high; normalized() swaps edges given in the wrong order.
QRect ToWindow(const TwipsRect& r)
{
    // The painter's window is twips with y downwards: flip the sign here
    // rather than in the transform, which would mirror the text.
    return QRect(r.left, -r.top, r.right - r.left, r.top - r.bottom).normalized();
}

// Between a text and its box's lines, in twips.
constexpr int kTextAir = 40;

// A text as it fits its box: one line in the box's face where it is narrow
// enough, else in a face small enough for two lines of the box's height,
// broken between words (or anywhere, in a word as long as an address), the
// second line shortened at its end where the text is longer still.
struct FittedText
{
    QFont font;
    QStringList lines;
};

// Example: a row cell 400 twips high gives a room 360 high; with a 200 face whose line spacing is
// 1.15 times its size, the small face is 360 / 2.3 = 156, never above the given size.
FittedText FitText(const QString& text, const QFont& font, const QSizeF& room, const QPaintDevice* device)
{
    const QFontMetricsF metrics(font, device);
    if (metrics.horizontalAdvance(text) <= room.width())
        return {font, {text}};
    const int size = std::max(1, font.pixelSize());
    const qreal spacing = metrics.lineSpacing() / size;
    QFont small = font;
    small.setPixelSize(std::clamp(static_cast<int>(room.height() / (2 * spacing)), 1, size));
    const QFontMetricsF smallMetrics(small, device);
    if (smallMetrics.horizontalAdvance(text) <= room.width())
        return {small, {text}};
    QTextLayout layout(text, small, device);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    // Only the first line is laid out, to find where it breaks; the rest goes on the second line
    // and is elided to the room's width.
    layout.beginLayout();
    QTextLine first = layout.createLine();
    first.setLineWidth(room.width());
    const int firstEnd = first.textStart() + first.textLength();
    layout.endLayout();
    const QString one = text.left(firstEnd).trimmed();
    const QString two = smallMetrics.elidedText(text.mid(firstEnd).trimmed(), Qt::ElideRight, room.width());
    return {small, {one, two}};
}

} // namespace

void CLogPrint::SetPrinterFactory(PrinterFactory factory)
{
    std::lock_guard<std::mutex> lock(g_factoryLock);
    g_factory = std::move(factory);
}

std::unique_ptr<QPrinter> CLogPrint::DefaultPrinter()
{
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (info.isNull())
        return nullptr;
    return std::make_unique<QPrinter>(info, QPrinter::HighResolution);
}

CLogPrint::Result CLogPrint::PrintLog(const LogPrintJob& job)
{
    PrinterFactory factory;
    {
        std::lock_guard<std::mutex> lock(g_factoryLock);
        factory = g_factory;
    }
    std::unique_ptr<QPrinter> printer = factory ? factory() : DefaultPrinter();
    if (!printer)
        return Result::NoPrinter;
    CQtPrintSurface surface(*printer);
    return PrintLog(surface, job);
}

CLogPrint::Result CLogPrint::PrintLog(IPrintSurface& surface, const LogPrintJob& job)
{
    if (!surface.StartDoc(job.docName))
        return Result::NoPrinter;
    m_job = &job;
    // Rounded up: 33 rows make 1 page and 34 make 2. No rows, or a negative count, make 0 pages;
    // the loop is then skipped and the document ends as Printed with no page started.
    m_nPageCount = (std::max(job.rowCount, 0) + kPrintRowsPerPage - 1) / kPrintRowsPerPage;
    m_nPrintRow = 0;
    bool ok = true;
    bool ended = false;
    for (int page = 1; page <= m_nPageCount && ok && !ended; ++page) {
        ok = surface.StartPage();
        if (!ok)
            break;
        // The last page is reached either when the rows run out or at the page count; EndPage is
        // told another follows only when neither holds.
        ended = PrintPage(surface, page) || page == m_nPageCount;
        ok = surface.EndPage(!ended);
    }
    m_job = nullptr;
    if (ok) {
        surface.EndDoc();
        return Result::Printed;
    }
    surface.AbortDoc();
    return Result::Aborted;
}

bool CLogPrint::PrintPage(IPrintSurface& surface, int page)
{
    PrintHeader(surface);
    PrintRows(surface);
    PrintFooter(surface, page);
    return m_nPrintRow >= m_job->rowCount;
}

void CLogPrint::PrintHeader(IPrintSurface& surface)
{
    surface.SelectFont(m_job->face, 400, 700);
    surface.Rectangle(m_job->titleBox);
    surface.DrawText(m_job->title, m_job->titleBox);
}

void CLogPrint::PrintRows(IPrintSurface& surface)
{
    surface.SelectFont(m_job->face, 200, 400);
    const std::vector<int>& cols = m_job->columns;
    // With fewer than two boundaries there are no cells and no row is consumed, so each page still
    // gets its header and footer and m_nPrintRow stays put.
    if (cols.size() < 2)
        return;
    const std::size_t cellCount = cols.size() - 1;
    int top = kPrintFirstRowTop;
    std::vector<std::string> cells;
    for (int slot = 0; slot < kPrintRowsPerPage && m_nPrintRow < m_job->rowCount; ++slot) {
        // Cells are reset to empty for every row, so a callback that fills fewer leaves blanks,
        // and any extra cells it adds are cut off below.
        cells.assign(cellCount, std::string());
        const bool printed = m_job->rowCells && m_job->rowCells(m_nPrintRow, cells);
        ++m_nPrintRow;
        // A left-out row still uses a slot but does not move top, so the next printed row closes
        // the gap and the page ends up holding fewer rows.
        if (!printed)
            continue;
        cells.resize(cellCount);
        for (std::size_t c = 0; c < cellCount; ++c) {
            const TwipsRect cell{cols[c], top, cols[c + 1], top - kPrintRowHeight};
            surface.Rectangle(cell);
            if (!cells[c].empty())
                surface.DrawText(cells[c], cell);
        }
        top -= kPrintRowHeight;
    }
}

void CLogPrint::PrintFooter(IPrintSurface& surface, int page)
{
    surface.SelectFont(m_job->face, 200, 400);
    surface.DrawText("- " + std::to_string(page) + " / " + std::to_string(m_nPageCount) + " -",
                     kPrintFooterBox);
}

// ---------------------------------------------------------------------------

struct CQtPrintSurface::Impl
{
    explicit Impl(QPrinter& p) : printer(p) {}
    QPrinter& printer;
    QPainter painter;
    bool failed = false;
};

CQtPrintSurface::CQtPrintSurface(QPrinter& printer) : m_impl(std::make_unique<Impl>(printer)) {}

CQtPrintSurface::~CQtPrintSurface()
{
    if (m_impl->painter.isActive())
        m_impl->painter.end();
}

bool CQtPrintSurface::StartDoc(const std::string& docName)
{
    m_impl->printer.setDocName(QString::fromLatin1(docName.data(), static_cast<qsizetype>(docName.size())));
    return true;
}

bool CQtPrintSurface::StartPage()
{
    QPainter& p = m_impl->painter;
    // Only the first call begins the painter, which opens the first page; later pages are opened
    // by newPage in EndPage while the painter stays active.
    if (p.isActive())
        return true; // the page was begun by the previous page's end
    if (!p.begin(&m_impl->printer))
        return false;
    const QRect device = p.viewport();
    const int resX = std::max(1, m_impl->printer.logicalDpiX());
    const int resY = std::max(1, m_impl->printer.logicalDpiY());
    // The window spans the device in twips: at 1200 dpi a 9600-pixel-wide page is 9600 * 1440 /
    // 1200 = 11520 twips, and the 64-bit product cannot overflow.
    p.setWindow(0, 0, static_cast<int>(device.width() * 1440LL / resX),
                static_cast<int>(device.height() * 1440LL / resY));
    QPen pen(Qt::black, 5, Qt::SolidLine);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    return true;
}

bool CQtPrintSurface::EndPage(bool another)
{
    if (!another)
        return true;
    return m_impl->printer.newPage();
}

void CQtPrintSurface::EndDoc()
{
    if (m_impl->painter.isActive())
        m_impl->painter.end();
}

void CQtPrintSurface::AbortDoc()
{
    m_impl->printer.abort();
    if (m_impl->painter.isActive())
        m_impl->painter.end();
}

void CQtPrintSurface::SelectFont(const std::string& face, int height, int weight)
{
    QFont font = MakeSkinFont(face, 10, weight);
    // Heights are in window units, which are twips, so this replaces the size passed to
    // MakeSkinFont.
    font.setPixelSize(std::max(1, height));
    if (m_impl->painter.isActive())
        m_impl->painter.setFont(font);
}

void CQtPrintSurface::Rectangle(const TwipsRect& r)
{
    if (m_impl->painter.isActive())
        m_impl->painter.drawRect(ToWindow(r));
}

void CQtPrintSurface::DrawText(const std::string& text, const TwipsRect& r)
{
    QPainter& p = m_impl->painter;
    if (!p.isActive())
        return;
    const QString s = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
    // Each text stays in its box: a long cell of a row is neither printed
    // over its neighbours nor past the table's edge.
    const QRect box = ToWindow(r);
    // Example: a 750 x 400 cell gives air min(40, 93, 50) = 40, so the text room is 670 x 360,
    // with 40 off each side and 20 off the top and the bottom.
    const int air = std::min({kTextAir, box.width() / 8, box.height() / 8});
    const QRectF room = QRectF(box).adjusted(air, air / 2, -air, -air / 2);
    const FittedText fitted = FitText(s, p.font(), room.size(), &m_impl->printer);
    // save and restore keep the clip and the fitted face from leaking into later calls, which go
    // on with the face SelectFont set.
    p.save();
    p.setClipRect(box);
    p.setFont(fitted.font);
    const qreal lineHeight = room.height() / static_cast<qreal>(fitted.lines.size());
    for (qsizetype i = 0; i < fitted.lines.size(); ++i)
        p.drawText(
            QRectF(room.left(), room.top() + lineHeight * static_cast<qreal>(i), room.width(), lineHeight),
            Qt::AlignCenter | Qt::TextSingleLine, fitted.lines[i]);
    p.restore();
}
