// The report list of the address book and the log and event lists: the
// platform's list view (columns of item texts) whose rows the control draws
// itself, in one bold font, with its own text colour and selection look.
#pragma once

#include "platform/Types.h"
#include "ui/DlgItem.h"

#include <QBrush>
#include <QFont>
#include <QStringList>
#include <QTreeWidget>

#include <cstdint>

class CSkinListCtrl : public QTreeWidget, public CDlgItem
{
    Q_OBJECT
public:
    explicit CSkinListCtrl(QWidget* parent = nullptr);

    // Makes row the current and selected one; false when there is no such row.
    bool SelectRow(int row);

    // Owners call it with 3, 4 or 5 columns, 0x783C3C, TRUE, 9, "Arial Bold";
    // the font stays "Arial Bold", 12 pixels, weight 700 whatever they say.
    void SetStyle(int nColumns, COLORREF crText, bool bBold, int nSize, const char* face);
    void SetTextColor(COLORREF cr) { m_crText = cr; }
    void SetBkColor(COLORREF cr)
    {
        m_hBkBrush = QBrush(QColor::fromRgb(cr & 0xFF, (cr >> 8) & 0xFF, (cr >> 16) & 0xFF));
    }
    // LVS_SHOWSELALWAYS: selected rows stay highlighted without the focus.
    void SetShowSelAlways(bool on)
    {
        m_bShowSelAlways = on;
        viewport()->update();
    }

    // The list view operations the owners fill it with.
    int InsertColumn(int nCol, const QString& heading, int nWidth);
    int InsertItem(int nItem, const QString& text);
    bool SetItemText(int nItem, int nSubItem, const QString& text);
    // The same for a text that ends in `end`, a part that is never shortened
    // (the state after a set's name): where the text is wider than its cell,
    // only what comes before `end` gives way in its middle.
    bool SetItemTextKeepingEnd(int nItem, int nSubItem, const QString& text, const QString& end);
    QString GetItemText(int nItem, int nSubItem) const;
    int GetItemCount() const { return topLevelItemCount(); }
    bool DeleteAllItems();
    // The focused row (-1 when none).
    int GetFocusedItem() const;

    // How row `row` is drawn: selected (active-caption fill, highlight text)
    // or normal (window fill, m_crText).
    bool DrawsSelected(int row) const;

    // A text wider than its cell in `column` is drawn shortened in its
    // middle (its start and its end stay in sight) instead of cut at the
    // cell's edge. The item's text stays whole. Any number of columns.
    void SetElideMiddle(int column);
    // In `column`, a text whose kept end would leave its start fewer than
    // `headChars` characters on one line shows that end on a second line of
    // its own under the rest; the start gives way only after its first
    // `headChars` characters. Rows are two lines tall once one row needs it.
    // Set it before the column's texts; it starts the list's rows over at one
    // line.
    void SetKeptEndBelow(int column, int headChars);
    int RowLines() const { return m_nRowLines; }
    // In `column`, a shortened text that would read as the row above or
    // below it reads (rows of downloads whose names differ only in their
    // middle) keeps where it differs from that row in sight.
    void SetTellRowsApart(int column);
    // A text whose row has nothing after it may run on over the empty cells
    // after its own (to the last column's end) instead of being cut or
    // shortened at its own cell's edge.
    void SetSpillIntoEmpty(bool spill);
    // The room a cell's text is drawn in (its column's width, or more where
    // it spills) and the text as drawn there.
    int TextRoom(int row, int column) const;
    // The lines of a cell as drawn (two where its kept end goes below).
    QStringList DrawnLines(int row, int column) const;
    // Those lines joined by a line feed.
    QString DrawnText(int row, int column) const;
    // The width of the list's rows where no column may lie past the list's
    // right edge: beside a vertical scroll bar, shown or not.
    int RowRoom() const;

    COLORREF m_crText;
    QBrush m_hBkBrush;
    QFont m_font;
    int m_nColumns = 0;
    bool m_bShowSelAlways = false;
    std::uint32_t m_elideMiddle = 0; // bit c: column c
    bool m_bSpillIntoEmpty = false;
    int m_nEndBelowColumn = -1;
    int m_nHeadChars = 0;
    int m_nRowLines = 1;
    int m_nTellApartColumn = -1;

private:
    // The cell's kept end goes on a line of its own.
    bool EndGoesBelow(const QTreeWidgetItem& item, int column) const;
    // A cell's text split for drawing: the part that may give way and its
    // room, the kept end beside it, or the kept end on a line below.
    struct CellHead
    {
        QString head;
        int room = 0;
        QString end;
        QString below;
    };
    CellHead HeadOf(int row, int column) const;

protected:
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                 const QModelIndex& index) const override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
};
