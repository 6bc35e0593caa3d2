/*
 * Draws a three-slice progress track from the back strip: a left cap, a stretched middle and a
 * right cap. Frames of the bar strip are laid over it as far as the position reaches, with an
 * optional centred percentage. SetRange resets the position and text, and SetPos clamps into the
 * range. Cap width is the back bitmap's width split into m_nFrames pieces (3 when unset), so caps
 * and text room are zero until SetBackBitmap loads one.
 */
#include "ui/SkinProgress.h"

#include "platform/ResourceLibrary.h"
#include "platform/Skin.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cmath>

CSkinProgress::CSkinProgress(QWidget* parent) : CSkinCtrl(parent) {}

void CSkinProgress::SetRange(int nLower, int nUpper, bool bRedraw)
{
    m_nLower = nLower;
    m_nUpper = nUpper;
    // A new range always restarts at 0 and "0 %", even if 0 lies outside it.
    m_nPos = 0;
    m_fPercent = 0.0f;
    m_strText = QStringLiteral("0 %");
    if (bRedraw)
        update();
}

QString CSkinProgress::PercentText(int lower, int upper, int pos, float* percent)
{
    // A range with equal ends has nothing to measure: it reads 0 %, rather
    // than dividing by zero.
    const double value =
        upper != lower ? (static_cast<double>(pos) - lower) * 100.0 / (static_cast<double>(upper) - lower)
                       : 0.0;
    if (percent)
        *percent = static_cast<float>(value);
    // The value is formatted with one decimal, so a range of 0..200 at position 50 reads "25.0 %".
    // The float cast makes the text match the stored percent.
    return QString::asprintf("%.1f ", static_cast<double>(static_cast<float>(value))) + QStringLiteral("%");
}

int CSkinProgress::FillRight(int lower, int upper, int pos, int clientWidth, int frameWidth)
{
    // The span is two steps wider than the range, so the fill stays short of the right cap before
    // the end. For example, range 0..100 at position 50 with a 200-pixel width and 10-pixel caps
    // gives span 102 and room 190. The fill then reaches 10 + trunc(50/102·190) = 103.
    const double span = static_cast<double>(upper) - lower + 2;
    const int room = clientWidth - frameWidth;
    int g = frameWidth;
    if (span > 0)
        g += static_cast<int>(std::trunc((static_cast<double>(pos) - lower) / span * room));
    return std::min(g, room);
}

void CSkinProgress::SetPos(int nPos)
{
    // Out-of-range positions clamp, so SetPos(150) on 0..100 stores 100.
    if (nPos > m_nUpper)
        nPos = m_nUpper;
    if (nPos < m_nLower)
        nPos = m_nLower;
    m_nPos = nPos;
    // The text is recomputed only while shown, so switching text on later shows the last computed
    // value.
    if (m_bShowText)
        m_strText = PercentText(m_nLower, m_nUpper, m_nPos, &m_fPercent);
    update();
}

void CSkinProgress::SetStateText(const QString& text)
{
    // Setting the same state again triggers no repaint.
    if (text == m_strState)
        return;
    m_strState = text;
    update();
}

void CSkinProgress::SetTextStyle(bool bShowText, COLORREF crText)
{
    m_bShowText = bShowText ? 1 : 0;
    m_crText = crText;
    update();
}

bool CSkinProgress::SetBackBitmap(UINT nID)
{
    m_bmpBack = ResourceLibrary::Current().LoadBitmap(static_cast<int>(nID));
    // The size is cached for the cap width in painting and in TextRoom.
    m_bmBack = m_bmpBack.size();
    update();
    return !m_bmpBack.isNull();
}

bool CSkinProgress::SetBarBitmap(UINT nID)
{
    m_bmpBar = ResourceLibrary::Current().LoadBitmap(static_cast<int>(nID));
    update();
    return !m_bmpBar.isNull();
}

void CSkinProgress::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const int W = width();
    const int frames = m_nFrames > 0 ? m_nFrames : 3;
    const int fw = m_bmBack.width() / frames;
    const int h = m_bmBack.height();

    // Frame i of a strip: the piece of width (strip width / 3) at i x that.
    auto piece = [frames](const QImage& strip, int i) {
        const int pw = strip.width() / frames;
        return QRect(pw * i, 0, pw, strip.height());
    };
    auto copyFrame = [&](const QImage& strip, int i, const QRect& dst) {
        if (strip.isNull() || dst.width() <= 0)
            return;
        // The source is taken unscaled at dst.width()·i in the strip.
        p.drawImage(dst.topLeft(), strip, QRect(dst.width() * i, 0, dst.width(), dst.height()));
    };
    auto stretchFrame = [&](const QImage& strip, int i, const QRect& dst) {
        if (strip.isNull() || dst.width() <= 0)
            return;
        p.drawImage(dst, strip, piece(strip, i));
    };

    copyFrame(m_bmpBack, 0, QRect(0, 0, fw, h));
    stretchFrame(m_bmpBack, 1, QRect(fw, 0, W - 2 * fw, h));
    copyFrame(m_bmpBack, 2, QRect(W - fw, 0, fw, h));

    // The bar's left cap shows once the position passes the lower end.
    if (m_nPos > m_nLower)
        copyFrame(m_bmpBar, 0, QRect(0, 0, fw, h));
    // The stretched middle shows only strictly between lower+1 and upper. At the upper end, the
    // full middle and right cap replace it.
    if (m_nLower + 1 < m_nPos && m_nPos < m_nUpper) {
        const int g = FillRight(m_nLower, m_nUpper, m_nPos, W, fw);
        stretchFrame(m_bmpBar, 1, QRect(fw, 0, g - fw, h));
    }
    if (m_nPos == m_nUpper && m_nUpper > m_nLower) {
        stretchFrame(m_bmpBar, 1, QRect(fw, 0, W - 2 * fw, h));
        copyFrame(m_bmpBar, 2, QRect(W - fw, 0, fw, h));
    }

    if (m_bShowText) {
        p.setPen(fromColorRef(m_crText));
        p.setFont(TextFont());
        p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, ShownText());
    }
}

namespace {

// Between the text and each cap of the track.
constexpr int kTextMargin = 2;
// The smallest the text is drawn to fit (a font given in points, or in pixels).
constexpr qreal kSmallestPoint = 5.0;
constexpr int kSmallestPixels = 7;

} // namespace

int CSkinProgress::TextRoom() const
{
    const int frames = m_nFrames > 0 ? m_nFrames : 3;
    const int cap = m_bmBack.width() / frames;
    // For example, a 200-pixel control with 10-pixel caps leaves 200 − 2·12 = 176 pixels.
    return std::max(width() - 2 * (cap + kTextMargin), 0);
}

QFont CSkinProgress::TextFont() const
{
    QFont f = font();
    const QString text = ShownText();
    const int room = TextRoom();
    while (QFontMetrics(f).horizontalAdvance(text) > room) {
        // A font sized in pixels has no point size (pointSizeF is -1), so it shrinks by one pixel
        // at a time down to 7. A font sized in points shrinks by 0.5 down to 5.
        if (f.pointSizeF() > kSmallestPoint)
            f.setPointSizeF(f.pointSizeF() - 0.5);
        else if (f.pixelSize() > kSmallestPixels)
            f.setPixelSize(f.pixelSize() - 1);
        else
            break; // clipped at the control's edges at worst
    }
    return f;
}
