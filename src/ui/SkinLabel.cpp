/*
 * Draws a bold caption over a skin bitmap, switching to the hover colour (and, in hover-bitmap
 * mode 1, to a body-plus-end-piece background) while the mouse is over it. The setters only store
 * font, colours, images and text, and paintEvent reads them all on each repaint. ShownText
 * shortens the text from the current width at paint time. Hover and clicks arrive only with notify
 * on, because otherwise the label lets the mouse through.
 */
#include "ui/SkinLabel.h"

#include "platform/ResourceLibrary.h"
#include "platform/Skin.h"
#include "ui/SkinColors.h"
#include "ui/UiMessages.h"

#include <QMouseEvent>
#include <QPainter>

CSkinLabel::CSkinLabel(QWidget* parent, bool notify)
    : CSkinCtrl(parent), m_crHover(SkinColor::WindowText()), m_crText(SkinColor::WindowText()),
      m_hBkBrush(fromColorRef(SkinColor::ButtonFace()))
{
    // Builds a 12-pixel font before any style call, so a label whose owner never calls SetStyle
    // still paints with a usable font.
    RebuildFont(12);
    SetNotify(notify);
}

void CSkinLabel::SetNotify(bool notify)
{
    setAttribute(Qt::WA_TransparentForMouseEvents, !notify);
    setMouseTracking(notify);
}

void CSkinLabel::RebuildFont(int pixelHeight)
{
    m_font = MakeSkinFont("Arial Bold", 9, 700);
    // Qt needs a pixel size of at least 1, so a zero or negative height becomes 1.
    m_font.setPixelSize(std::max(1, pixelHeight));
    m_font.setStyleStrategy(QFont::PreferAntialias);
    // Stored negated, so 12 pixels gives -12, the header's default.
    m_nFontHeight = -pixelHeight;
}

void CSkinLabel::SetStyle(COLORREF crHover, COLORREF crText, int, BYTE bHoverBitmaps, bool, int nPointSize,
                          const char*)
{
    // Every rebuild goes back to "Arial Bold" at 700: the face and weight
    // arguments never reach the font.
    RebuildFont(FontPixelHeight(nPointSize));
    m_crHover = crHover;
    m_crText = crText;
    repaint();
    m_bHoverBitmaps = bHoverBitmaps;
}

void CSkinLabel::SetFontSize(int nPointSize)
{
    RebuildFont(FontPixelHeight(nPointSize));
    update();
}

void CSkinLabel::SetTextColors(COLORREF crHover, COLORREF crText)
{
    m_crHover = crHover;
    m_crText = crText;
}

void CSkinLabel::SetBkColor(COLORREF cr)
{
    m_hBkBrush = QBrush(fromColorRef(cr));
}

bool CSkinLabel::SetBitmap(int nIndex, UINT nID)
{
    QImage bmp = ResourceLibrary::Current().LoadBitmap(static_cast<int>(nID));
    // Any index other than 0, such as 2, replaces the end piece.
    if (nIndex == 0)
        m_bmpBody = bmp;
    else
        m_bmpEnd = bmp;
    // The piece is replaced even when loading fails, so a failed load clears it.
    if (bmp.isNull())
        return false;
    // The label takes the size of whichever piece loaded last.
    resize(bmp.size());
    update();
    return true;
}

void CSkinLabel::SetText(const QString& text)
{
    SetWindowText(text);
    if (m_bElideMiddle)
        setToolTip(text);
}

void CSkinLabel::SetElideMiddle(bool elide)
{
    m_bElideMiddle = elide;
    // Re-applies the current text so the tooltip is set when elision turns on.
    SetText(GetWindowText());
    update();
}

QString CSkinLabel::ShownText() const
{
    // Multi-line text is never shortened.
    if (!m_bElideMiddle || m_bMultiLine)
        return m_strWindowText;
    // Clear of the end piece a hovered value label draws at its right.
    const int room = width() - (m_bHoverBitmaps == 1 ? kEndWidth : 0);
    // For example, a 100-pixel label in hover-bitmap mode 1 leaves 91 pixels for the text.
    return QFontMetrics(m_font).elidedText(m_strWindowText, Qt::ElideMiddle, room);
}

void CSkinLabel::SetMultiLine(bool multiLine)
{
    m_bMultiLine = multiLine;
    update();
}

void CSkinLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect r = rect();
    if (m_bHoverBitmaps == 1 && m_bHover) {
        // A label 9 pixels wide or narrower gets no body, only the end piece.
        if (!m_bmpBody.isNull() && r.width() > kEndWidth)
            p.drawImage(QRect(r.left(), r.top(), r.width() - kEndWidth, r.height()), m_bmpBody);
        if (!m_bmpEnd.isNull())
            p.drawImage(QPoint(r.right() + 1 - kEndWidth, r.top()), m_bmpEnd,
                        QRect(0, 0, kEndWidth, r.height()));
    } else if (!m_bmpBody.isNull()) {
        p.drawImage(r, m_bmpBody);
    } else {
        // Without a body the label shows its background brush.
        p.fillRect(r, m_hBkBrush);
    }
    p.setFont(m_font);
    p.setPen(fromColorRef(m_bHover == 1 ? m_crHover : m_crText));
    // A value that cannot be changed now shows dimmed, so a click that does
    // nothing does not come as a surprise.
    if (!isEnabled())
        p.setOpacity(SkinColor::kDisabledTextOpacity);
    // Without multi-line, TextSingleLine draws a line feed as a blank.
    p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter | (m_bMultiLine ? 0 : Qt::TextSingleLine), ShownText());
}

void CSkinLabel::mousePressEvent(QMouseEvent* e)
{
    // Other buttons are ignored, so they pass on to the parent.
    if (e->button() != Qt::LeftButton) {
        e->ignore();
        return;
    }
    e->accept();
    // Stored before notifying, so the parent's handler can already read the click point.
    m_ptClick = e->position().toPoint();
    NotifyParent(STN_CLICKED);
}

void CSkinLabel::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        e->ignore();
        return;
    }
    e->accept();
    m_ptClick = e->position().toPoint();
    NotifyParent(STN_DBLCLK);
}

void CSkinLabel::mouseMoveEvent(QMouseEvent* e)
{
    e->accept();
    // Repaints only on the change from not hovered to hovered.
    if (!m_bHover) {
        m_bHover = 1;
        update();
    }
}

void CSkinLabel::leaveEvent(QEvent*)
{
    m_bHover = 0;
    update();
}
