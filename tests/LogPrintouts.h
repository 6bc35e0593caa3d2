// Log printouts in tests: printed to a PDF file as a printer would print
// them, and read back. A printout's cells: every word printed on the rows
// lies inside one cell of the table, and the words inside a cell read as
// that cell's text (whole, or its start up to an ellipsis where the cell
// cannot hold it all). The table's geometry is the printout's own (columns
// in twips from the printable area's top-left corner, rows of
// kPrintRowHeight from kPrintFirstRowTop); where that corner lies on the
// page is read from the printer the tests print to.
#pragma once

#include "PdfTools.h"
#include "ui/LogPrint.h"

#include <QPageLayout>
#include <QPrinter>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace printouts {

// The printer the tests print to: a PDF file at `path`.
inline std::unique_ptr<QPrinter> PdfPrinter(const QString& path)
{
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(path);
    return printer;
}

// While it lives, every log printout goes to the PDF file at `path`.
class PrintsToPdf
{
public:
    explicit PrintsToPdf(const QString& path)
    {
        CLogPrint::SetPrinterFactory([path] { return PdfPrinter(path); });
    }
    ~PrintsToPdf() { CLogPrint::SetPrinterFactory({}); }
    PrintsToPdf(const PrintsToPdf&) = delete;
    PrintsToPdf& operator=(const PrintsToPdf&) = delete;
};

// The printable area's top-left corner on the page, in points, of the PDF
// printer the tests print to.
inline QPointF PrintableOrigin()
{
    return PdfPrinter(QString())->pageLayout().paintRect(QPageLayout::Point).topLeft();
}

// Cell `column` of the row in slot `slot` of a page, in points on the page.
inline QRectF CellBox(const std::vector<int>& columns, int slot, int column)
{
    const QPointF origin = PrintableOrigin();
    const int top = kPrintFirstRowTop - slot * kPrintRowHeight;
    return QRectF(
        origin.x() + columns[static_cast<std::size_t>(column)] / 20.0, origin.y() - top / 20.0,
        (columns[static_cast<std::size_t>(column) + 1] - columns[static_cast<std::size_t>(column)]) / 20.0,
        kPrintRowHeight / 20.0);
}

// The words of page `page` of the printout at `path` that lie on its first
// `rowCount` rows, cell by cell (each cell's words line by line, each from the
// left), and what lies outside its cell (empty when nothing does).
struct PrintedRows
{
    std::string outside;
    std::vector<std::vector<std::vector<pdftools::Word>>> words;
    // The words of a cell joined, as pdftools::Squeezed reads a text.
    QString Text(std::size_t slot, std::size_t column) const
    {
        QString text;
        for (const pdftools::Word& w : words[slot][column])
            text += w.text;
        return text;
    }
};

inline PrintedRows ReadRows(const QString& path, int page, const std::vector<int>& columns,
                            std::size_t rowCount)
{
    PrintedRows read;
    read.words.assign(rowCount, std::vector<std::vector<pdftools::Word>>(columns.size() - 1));
    const std::vector<pdftools::Word> words = pdftools::Words(path, page);
    if (words.empty() || rowCount == 0) {
        read.outside = "no words on page " + std::to_string(page);
        return read;
    }
    const QRectF first = CellBox(columns, 0, 0);
    const double top = first.top();
    const double bottom = CellBox(columns, static_cast<int>(rowCount) - 1, 0).bottom();
    // A hair for the rounding of the boxes pdftotext reports.
    constexpr double kHair = 0.5;
    for (const pdftools::Word& w : words) {
        const QPointF mid = w.box.center();
        if (mid.y() < top || mid.y() > bottom)
            continue; // the title or the footer
        bool placed = false;
        for (std::size_t slot = 0; slot < rowCount && !placed; ++slot) {
            for (std::size_t c = 0; c + 1 < columns.size() && !placed; ++c) {
                const QRectF cell = CellBox(columns, static_cast<int>(slot), static_cast<int>(c));
                if (!cell.contains(mid))
                    continue;
                if (!cell.adjusted(-kHair, -kHair, kHair, kHair).contains(w.box) && read.outside.empty())
                    read.outside = "\"" + w.text.toStdString() + "\" of row " + std::to_string(slot) +
                                   " runs out of cell " + std::to_string(c);
                read.words[slot][c].push_back(w);
                placed = true;
            }
        }
        if (!placed && read.outside.empty())
            read.outside = "\"" + w.text.toStdString() + "\" lies in no cell";
    }
    for (auto& row : read.words) {
        for (auto& cell : row) {
            std::sort(cell.begin(), cell.end(), [](const pdftools::Word& a, const pdftools::Word& b) {
                if (std::abs(a.box.center().y() - b.box.center().y()) > a.box.height() / 2)
                    return a.box.center().y() < b.box.center().y();
                return a.box.left() < b.box.left();
            });
        }
    }
    return read;
}

// Page `page` of the printout at `path` holds `rows` (the cells of its
// rowCount, top to bottom) each in its own cell.
inline ::testing::AssertionResult CellsHoldTheirTexts(const QString& path, int page,
                                                      const std::vector<int>& columns,
                                                      const std::vector<std::vector<std::string>>& rows)
{
    const PrintedRows read = ReadRows(path, page, columns, rows.size());
    if (!read.outside.empty())
        return ::testing::AssertionFailure() << read.outside;
    for (std::size_t slot = 0; slot < rows.size(); ++slot) {
        for (std::size_t c = 0; c + 1 < columns.size() && c < rows[slot].size(); ++c) {
            const QString want = pdftools::Squeezed(QString::fromLatin1(rows[slot][c].c_str()));
            const QString got = read.Text(slot, c);
            const QChar ellipsis(0x2026);
            const bool whole = got == want;
            const bool started = got.endsWith(ellipsis) && got.size() > 1 && want.startsWith(got.chopped(1));
            if (!whole && !started) {
                ::testing::AssertionResult failure = ::testing::AssertionFailure();
                failure << "row " << slot << " cell " << c << " reads \"" << got.toStdString() << "\" for \""
                        << want.toStdString() << "\":";
                for (const pdftools::Word& w : read.words[slot][c])
                    failure << " \"" << w.text.toStdString() << "\" at (" << w.box.left() << ", "
                            << w.box.top() << ")";
                return failure;
            }
        }
    }
    return ::testing::AssertionSuccess();
}

} // namespace printouts
