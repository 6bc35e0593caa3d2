#include "ui/SkinListCtrl.h"

#include "platform/Skin.h"
#include "ui/SkinColors.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QPainter>
#include <QStyle>
#include <QStyledItemDelegate>
#include <algorithm>
#include <utility>
#include <vector>

namespace {

// Rows as tall as a report list's: the font and a little air.
class RowDelegate : public QStyledItemDelegate
{
public:
    RowDelegate(const CSkinListCtrl* list)
        : QStyledItemDelegate(const_cast<CSkinListCtrl*>(list)), m_list(list)
    {
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        s.setHeight(QFontMetrics(m_list->m_font).height() * m_list->RowLines() + 5);
        return s;
    }

private:
    const CSkinListCtrl* m_list;
};

} // namespace

CSkinListCtrl::CSkinListCtrl(QWidget* parent)
    : QTreeWidget(parent), CDlgItem(this), m_crText(SkinColor::WindowText()),
      m_hBkBrush(fromColorRef(SkinColor::ButtonFace()))
{
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    // Columns keep the widths they are given, as a report list's do.
    header()->setStretchLastSection(false);
    setFrameShape(QFrame::NoFrame);
    setItemDelegate(new RowDelegate(this));
    setColumnCount(0);
    SetStyle(0, m_crText, true, 9, "Arial Bold");
    QPalette pal = palette();
    pal.setColor(QPalette::Base, fromColorRef(SkinColor::Window()));
    setPalette(pal);
}

void CSkinListCtrl::SetStyle(int nColumns, COLORREF crText, bool, int, const char*)
{
    m_nColumns = nColumns;
    m_crText = crText;
    m_font = MakeSkinFont("Arial Bold", 9, 700);
    m_font.setPixelSize(12);
    m_font.setStyleStrategy(QFont::PreferAntialias);
    setFont(m_font);
    doItemsLayout();
    viewport()->repaint();
}

int CSkinListCtrl::InsertColumn(int nCol, const QString& heading, int nWidth)
{
    const int count = columnCount();
    if (nCol < 0 || nCol > count)
        nCol = count;
    QStringList labels;
    for (int i = 0; i < count; ++i)
        labels << (headerItem() ? headerItem()->text(i) : QString());
    labels.insert(nCol, heading);
    std::vector<int> widths;
    for (int i = 0; i < count; ++i)
        widths.push_back(columnWidth(i));
    widths.insert(widths.begin() + nCol, nWidth);
    setColumnCount(count + 1);
    setHeaderLabels(labels);
    for (int i = 0; i <= count; ++i)
        setColumnWidth(i, widths[static_cast<std::size_t>(i)]);
    return nCol;
}

int CSkinListCtrl::InsertItem(int nItem, const QString& text)
{
    const int count = topLevelItemCount();
    if (nItem < 0 || nItem > count)
        nItem = count;
    auto* item = new QTreeWidgetItem();
    item->setText(0, text);
    insertTopLevelItem(nItem, item);
    return nItem;
}

namespace {

// Where an item keeps the end of a column's text that is never shortened.
constexpr int kKeptEndRole = Qt::UserRole + 1;

} // namespace

bool CSkinListCtrl::SetItemText(int nItem, int nSubItem, const QString& text)
{
    return SetItemTextKeepingEnd(nItem, nSubItem, text, QString());
}

bool CSkinListCtrl::SetItemTextKeepingEnd(int nItem, int nSubItem, const QString& text, const QString& end)
{
    QTreeWidgetItem* item = topLevelItem(nItem);
    if (!item || nSubItem < 0 || nSubItem >= columnCount())
        return false;
    item->setText(nSubItem, text);
    item->setData(nSubItem, kKeptEndRole, text.endsWith(end) ? end : QString());
    if (m_nRowLines < 2 && nSubItem == m_nEndBelowColumn && EndGoesBelow(*item, nSubItem)) {
        m_nRowLines = 2;
        doItemsLayout();
    }
    // The rows beside it may read differently now.
    if (nSubItem == m_nTellApartColumn)
        viewport()->update();
    return true;
}

namespace {

// `text` shortened in its middle to `room`, but never within its first
// `keep` characters (while they fit): those read the name, its end tells it
// from its likes.
QString ElideKeepingStart(const QFontMetrics& metrics, const QString& text, int room, int keep)
{
    if (metrics.horizontalAdvance(text) <= room)
        return text;
    const QString middle = metrics.elidedText(text, Qt::ElideMiddle, room);
    const QString start = text.left(keep);
    if (middle.startsWith(start))
        return middle;
    const int rest = room - metrics.horizontalAdvance(start);
    const QString ellipsis(QChar(0x2026));
    if (rest < metrics.horizontalAdvance(ellipsis))
        return metrics.elidedText(text, Qt::ElideRight, room);
    // Its end after the start, as much of it as is left room for.
    return start + metrics.elidedText(text.mid(keep), Qt::ElideLeft, rest);
}

// `text` with only the characters `shown` marks, each run of left-out ones
// standing as one ellipsis.
QString Runs(const QString& text, const std::vector<bool>& shown)
{
    QString out;
    bool gap = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (shown[static_cast<std::size_t>(i)]) {
            out += text[i];
            gap = false;
        } else if (!gap) {
            out += QChar(0x2026);
            gap = true;
        }
    }
    return out;
}

// `text` shortened to `room` so that it reads differently from each text of
// `others` whose shortened line would read as its own: where the two first
// differ is kept in sight with a little of what follows it, beside its first
// `keep` characters and as much of its end as there is room for.
QString ElideTellingApart(const QFontMetrics& metrics, const QString& text, int room, int keep,
                          const std::vector<std::pair<QString, int>>& others)
{
    const QString plain = ElideKeepingStart(metrics, text, room, keep);
    std::vector<qsizetype> differ;
    for (const auto& [other, otherRoom] : others) {
        if (other == text || ElideKeepingStart(metrics, other, otherRoom, keep) != plain)
            continue;
        qsizetype at = 0;
        while (at < text.size() && at < other.size() && text[at] == other[at])
            ++at;
        differ.push_back(std::min(at, text.size() - 1));
    }
    if (differ.empty() || text.isEmpty())
        return plain;
    const std::size_t n = static_cast<std::size_t>(text.size());
    std::vector<bool> shown(n, false);
    for (std::size_t i = 0; i < std::min<std::size_t>(n, static_cast<std::size_t>(keep)); ++i)
        shown[i] = true;
    for (qsizetype at : differ)
        shown[static_cast<std::size_t>(at)] = true;
    // What else is shown, most telling first: a little after each place the
    // texts part and a character before it, then the end, then more after
    // those places; a run stops growing where the room ends.
    const auto add = [&](qsizetype i) {
        if (i < 0 || i >= text.size())
            return false;
        if (shown[static_cast<std::size_t>(i)])
            return true;
        shown[static_cast<std::size_t>(i)] = true;
        if (metrics.horizontalAdvance(Runs(text, shown)) <= room)
            return true;
        shown[static_cast<std::size_t>(i)] = false;
        return false;
    };
    for (qsizetype at : differ)
        if (add(at + 1))
            add(at + 2);
    for (qsizetype at : differ)
        add(at - 1);
    for (qsizetype i = text.size() - 1; i >= 0 && add(i); --i) {
    }
    for (qsizetype at : differ)
        for (qsizetype i = at + 3; add(i); ++i) {
        }
    return Runs(text, shown);
}

} // namespace

bool CSkinListCtrl::EndGoesBelow(const QTreeWidgetItem& item, int column) const
{
    // A text that does not fit whole gives its kept end a line of its own:
    // the rest then has the whole width to tell its row from the others,
    // however short the end (a row that kept "(cut short)" beside it showed
    // too little of a name to tell one set of a camera group from the next).
    if (column != m_nEndBelowColumn)
        return false;
    const QString end = item.data(column, kKeptEndRole).toString();
    if (end.isEmpty())
        return false;
    return QFontMetrics(m_font).horizontalAdvance(item.text(column)) > columnWidth(column);
}

void CSkinListCtrl::SetKeptEndBelow(int column, int headChars)
{
    m_nEndBelowColumn = column;
    m_nHeadChars = std::max(headChars, 0);
    if (m_nRowLines != 1) {
        m_nRowLines = 1;
        doItemsLayout();
    }
}

QString CSkinListCtrl::GetItemText(int nItem, int nSubItem) const
{
    const QTreeWidgetItem* item = topLevelItem(nItem);
    return item ? item->text(nSubItem) : QString();
}

bool CSkinListCtrl::DeleteAllItems()
{
    clear();
    return true;
}

int CSkinListCtrl::GetFocusedItem() const
{
    const QModelIndex cur = currentIndex();
    return cur.isValid() ? cur.row() : -1;
}

bool CSkinListCtrl::DrawsSelected(int row) const
{
    const QTreeWidgetItem* item = topLevelItem(row);
    if (!item)
        return false;
    const bool selected = item->isSelected();
    const bool focused = GetFocusedItem() == row;
    const bool listFocus = hasFocus();
    const bool highlighted = selected && (listFocus || m_bShowSelAlways);
    // A focused list shows only its focused row selected; an unfocused one
    // shows the highlighted rows and the focused row.
    if (listFocus)
        return focused;
    return highlighted || focused;
}

void CSkinListCtrl::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const
{
    if (!index.isValid())
        return;
    const int row = index.row();
    const QTreeWidgetItem* item = topLevelItem(row);
    if (!item)
        return;
    const bool sel = DrawsSelected(row);
    const QRect rowRect(0, option.rect.top(), std::max(viewport()->width(), header()->length()),
                        option.rect.height());
    painter->save();
    painter->fillRect(rowRect, fromColorRef(sel ? SkinColor::Highlight() : SkinColor::Window()));
    painter->setFont(m_font);
    painter->setPen(fromColorRef(sel ? SkinColor::HighlightText() : m_crText));
    const int columns = std::min(m_nColumns, columnCount());
    for (int i = 0; i < columns; ++i) {
        const int x = header()->sectionViewportPosition(i);
        const QRect cell(x, option.rect.top(), TextRoom(row, i), option.rect.height());
        // A text stays inside its own room.
        painter->setClipRect(cell);
        const QStringList lines = DrawnLines(row, i);
        if (lines.size() < 2) {
            painter->drawText(cell, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, lines.value(0));
            continue;
        }
        // The start above, its kept end under it.
        const int half = cell.height() / 2;
        painter->drawText(QRect(cell.left(), cell.top() + 2, cell.width(), half - 2),
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, lines[0]);
        painter->drawText(QRect(cell.left(), cell.top() + half, cell.width(), cell.height() - half - 3),
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, lines[1]);
    }
    painter->restore();
}

int CSkinListCtrl::TextRoom(int row, int column) const
{
    const QTreeWidgetItem* item = topLevelItem(row);
    const int columns = std::min(m_nColumns, columnCount());
    if (!item || column < 0 || column >= columns)
        return 0;
    if (!m_bSpillIntoEmpty)
        return columnWidth(column);
    for (int next = column + 1; next < columns; ++next)
        if (!item->text(next).isEmpty())
            return columnWidth(column);
    const int last = columns - 1;
    return header()->sectionPosition(last) + columnWidth(last) - header()->sectionPosition(column);
}

QString CSkinListCtrl::DrawnText(int row, int column) const
{
    return DrawnLines(row, column).join(QLatin1Char('\n'));
}

CSkinListCtrl::CellHead CSkinListCtrl::HeadOf(int row, int column) const
{
    CellHead cell;
    const QTreeWidgetItem* item = topLevelItem(row);
    if (!item)
        return cell;
    const QString text = item->text(column);
    const QString end = item->data(column, kKeptEndRole).toString();
    const QFontMetrics metrics(m_font);
    const int room = TextRoom(row, column);
    cell.head = text;
    cell.room = room;
    if (end.isEmpty() || metrics.horizontalAdvance(text) <= room)
        return cell;
    // Only the part before the kept end gives way: a middle cut across the
    // two could leave a state that reads as its opposite.
    cell.head = text.left(text.size() - end.size());
    if (m_nRowLines >= 2 && EndGoesBelow(*item, column)) {
        cell.below = end.trimmed();
    } else {
        cell.end = end;
        cell.room = std::max(room - metrics.horizontalAdvance(end), 0);
    }
    return cell;
}

QStringList CSkinListCtrl::DrawnLines(int row, int column) const
{
    const QTreeWidgetItem* item = topLevelItem(row);
    if (!item)
        return {QString()};
    if (column < 0 || column >= 32 || !((m_elideMiddle >> column) & 1))
        return {item->text(column)};
    const QFontMetrics metrics(m_font);
    const int keep = column == m_nEndBelowColumn ? m_nHeadChars : 0;
    const CellHead cell = HeadOf(row, column);
    QString line;
    if (column == m_nTellApartColumn) {
        // The rows beside it, shortened alike, must not read the same.
        std::vector<std::pair<QString, int>> others;
        for (int next : {row - 1, row + 1}) {
            if (next >= 0 && next < topLevelItemCount()) {
                const CellHead beside = HeadOf(next, column);
                others.emplace_back(beside.head, beside.room);
            }
        }
        line = ElideTellingApart(metrics, cell.head, cell.room, keep, others);
    } else {
        line = ElideKeepingStart(metrics, cell.head, cell.room, keep);
    }
    if (!cell.below.isEmpty())
        return {line, cell.below};
    return {line + cell.end};
}

void CSkinListCtrl::SetTellRowsApart(int column)
{
    m_nTellApartColumn = column;
    viewport()->update();
}

void CSkinListCtrl::SetSpillIntoEmpty(bool spill)
{
    m_bSpillIntoEmpty = spill;
    viewport()->update();
}

void CSkinListCtrl::SetElideMiddle(int column)
{
    if (column >= 0 && column < 32)
        m_elideMiddle |= 1u << column;
    viewport()->update();
}

int CSkinListCtrl::RowRoom() const
{
    return width() - 2 * frameWidth() - style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
}

void CSkinListCtrl::focusInEvent(QFocusEvent* e)
{
    // Taking the focus makes no row the focused one: a focused row is drawn
    // selected, and a row nobody chose must not look chosen. Qt's view would
    // make its first row current here.
    const bool hadCurrent = currentIndex().isValid();
    QTreeWidget::focusInEvent(e);
    if (!hadCurrent && currentIndex().isValid() && selectionModel())
        selectionModel()->clearCurrentIndex();
    viewport()->update();
}

void CSkinListCtrl::focusOutEvent(QFocusEvent* e)
{
    QTreeWidget::focusOutEvent(e);
    viewport()->update();
}

bool CSkinListCtrl::SelectRow(int row)
{
    QTreeWidgetItem* item = topLevelItem(row);
    if (!item)
        return false;
    setCurrentItem(item);
    item->setSelected(true);
    return true;
}
