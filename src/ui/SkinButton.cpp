/*
 * Draws skinned buttons from a strip of frames chosen by an integer state, and turns mouse and
 * space-bar presses into notifications to the parent. CSkinButton holds the shared flow: mouse
 * events call the virtual OnLeftDown and OnLeftUp, hover and leave call OnHoverMove and
 * OnHoverLeave, and cursor changes ask CursorNow, so each subclass changes only those pieces and
 * its painting. A click needs a press and then a release: the press sets the pushed flag, and the
 * release (mouse or space bar) becomes BN_CLICKED only while that flag is still set. m_nState is
 * public, so owners can write it directly as well as through SetState and Enable.
 */
#include "ui/SkinButton.h"

#include "platform/ResourceLibrary.h"
#include "platform/Skin.h"
#include "ui/SkinDraw.h"
#include "ui/UiMessages.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <algorithm>
#include <iterator>

CSkinButton::CSkinButton(QWidget* parent) : CSkinCtrl(parent)
{
    // Tracking delivers moves with no button held, so the hover states follow the pointer.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(m_hCursorNormal);
}

void SetupCaptionButton(CSkinTextButton& button, UINT bitmap, const QString& text,
                        const COLORREF (&colours)[4])
{
    // The strip is loaded first because it resizes the button; the owner places it afterwards.
    button.SetBitmap(bitmap);
    button.SetFont(9, 0, 700, "Arial Bold");
    std::copy(std::begin(colours), std::end(colours), button.m_crText);
    button.SetText(0, text, true);
}

bool CSkinButton::SetBitmap(UINT nID)
{
    m_bmpStrip = ResourceLibrary::Current().LoadBitmap(static_cast<int>(nID));
    // A failed load leaves the size as it was; the repaint still runs, because the old strip has
    // already been replaced.
    if (m_bmpStrip.isNull()) {
        update();
        return false;
    }
    resize(m_bmpStrip.size());
    update();
    return true;
}

void CSkinButton::SetState(int nState)
{
    if (!m_bEnabled)
        return;
    m_nState = nState;
    update();
}

void CSkinButton::Enable(bool bEnable)
{
    // Unlike SetState, this writes the state whatever m_bEnabled holds, so enabling returns state
    // 3 to 0. m_bDisabledCursor must be set before CursorNow is asked below.
    m_nState = bEnable ? 0 : 3;
    m_bDisabledCursor = !bEnable;
    m_bEnabled = bEnable;
    setCursor(CursorNow());
    update();
    setEnabled(bEnable);
}

void CSkinButton::Show(bool bShow)
{
    setVisible(bShow);
}

void CSkinButton::SetToolTipText(const QString* text)
{
    setToolTip(text ? *text : QString());
}

void CSkinButton::DrawFrame(QPainter& p, int frame) const
{
    DrawBitmap(p, m_bmpStrip, 0, 0, width(), height(), false, frame);
}

void CSkinButton::OnHoverMove()
{
    if (!m_bEnabled)
        return;
    // Hover lifts only the normal states, 0 to 2 in the first set and 4 to 6 in the toggle's
    // second; selected (1) and disabled (3) stay.
    if (m_nState == 0)
        m_nState = 2;
    else if (m_nState == 4)
        m_nState = 6;
    update();
}

void CSkinButton::OnHoverLeave()
{
    // Only hover states are undone, so a button disabled while hovered keeps state 3.
    if (m_nState == 2)
        m_nState = 0;
    else if (m_nState == 6)
        m_nState = 4;
    update();
}

Qt::CursorShape CSkinButton::CursorNow() const
{
    return m_bDisabledCursor ? m_hCursorDisabled : m_hCursorNormal;
}

bool CSkinButton::OnLeftDown(const QPoint&)
{
    // A disabled button answers false, so the press is not tracked and no click can follow. The
    // parent gets the control's id with 0 for down and 1 for up.
    if (!m_bEnabled)
        return false;
    // Sent, not posted: the PTZ panel starts moving before the press is over.
    SendToParent(WM_BUTTON_UPDOWN, Handle().Id(), 0);
    return true;
}

bool CSkinButton::OnLeftUp(const QPoint&)
{
    if (!m_bEnabled)
        return false;
    // Sent before the click check, so the parent sees the release even when the pointer has left
    // the button.
    SendToParent(WM_BUTTON_UPDOWN, Handle().Id(), 1);
    return true;
}

void CSkinButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // FrameOf sends any state outside 0-7, e.g. -1 or 9, to frame 0.
    DrawFrame(p, FrameOf(m_nState));
}

void CSkinButton::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        e->ignore();
        return;
    }
    e->accept();
    // OnLeftDown may send to the parent synchronously, and the parent could delete this button;
    // the guard then reads null and no member is touched.
    QPointer<CSkinButton> self(this);
    if (!OnLeftDown(e->position().toPoint()) || !self)
        return;
    m_bPushed = true;
    m_bMouseDown = true;
    // Taking focus on the press lets focusOutEvent drop the press later.
    setFocus(Qt::MouseFocusReason);
}

void CSkinButton::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        e->ignore();
        return;
    }
    e->accept();
    // Cleared whatever OnLeftUp answers, so focusOutEvent never keeps a press whose mouse button
    // is already up.
    m_bMouseDown = false;
    QPointer<CSkinButton> self(this);
    if (!OnLeftUp(e->position().toPoint()) || !self)
        return;
    // Pressing here, dragging out and letting go clears the press without a click.
    const bool click = m_bPushed && rect().contains(e->position().toPoint());
    m_bPushed = false;
    if (click)
        Click();
}

void CSkinButton::mouseMoveEvent(QMouseEvent* e)
{
    e->accept();
    // While the button is held, moves can arrive from outside the rectangle; the cursor is set
    // only inside it.
    if (rect().contains(e->position().toPoint()))
        setCursor(CursorNow());
    OnHoverMove();
}

void CSkinButton::leaveEvent(QEvent*)
{
    OnHoverLeave();
}

void CSkinButton::keyPressEvent(QKeyEvent* e)
{
    // The space bar presses a focused button as the mouse does, without the
    // mouse's press and release messages.
    if (e->key() == Qt::Key_Space && !e->isAutoRepeat() && e->modifiers() == Qt::NoModifier) {
        // Only an unmodified first press counts; auto-repeats leave the single press set.
        m_bPushed = true;
        e->accept();
        return;
    }
    CSkinCtrl::keyPressEvent(e);
}

void CSkinButton::keyReleaseEvent(QKeyEvent* e)
{
    // Clicks only if the press was seen here; after a focus loss cleared m_bPushed, the release
    // does nothing.
    if (e->key() == Qt::Key_Space && !e->isAutoRepeat()) {
        e->accept();
        if (m_bPushed) {
            m_bPushed = false;
            Click();
        }
        return;
    }
    CSkinCtrl::keyReleaseEvent(e);
}

void CSkinButton::focusOutEvent(QFocusEvent* e)
{
    // A press of the mouse still held survives its window losing the
    // keyboard for a moment (a window shown or closed elsewhere takes it, and
    // without a window manager gives it back): the release still comes here,
    // and the operator's click must not be lost. The space bar's press ends
    // with the keyboard.
    const bool held = m_bMouseDown && e->reason() == Qt::ActiveWindowFocusReason;
    // Example: focus moving to another widget by Tab drops both flags, so a later mouse release
    // gives no click.
    if (!held) {
        m_bPushed = false;
        m_bMouseDown = false;
    }
    CSkinCtrl::focusOutEvent(e);
}

void CSkinButton::Click()
{
    NotifyParent(BN_CLICKED);
}

// ---------------------------------------------------------------------------

CSkinTextButton::CSkinTextButton(QWidget* parent) : CSkinButton(parent)
{
    // Text buttons always show the arrow: their CursorNow returns m_hCursorDisabled whether
    // enabled or not.
    m_hCursorDisabled = Qt::ArrowCursor;
    setCursor(CursorNow());
}

void CSkinTextButton::SetFont(int nPointSize, int /*nWidth: the face's own width is kept*/, int nWeight,
                              const char* face)
{
    m_font = MakeSkinFont(face ? face : "", nPointSize, nWeight);
    m_font.setStyleStrategy(QFont::PreferAntialias);
    m_nFontHeight = -FontPixelHeight(nPointSize);
    m_bFontSet = true;
    update();
}

void CSkinTextButton::SetText(int nLeft, const QString& text, bool bCenter)
{
    m_strText = text;
    m_nTextLeft = nLeft;
    m_bCenter = bCenter;
    update();
}

void CSkinTextButton::OnHoverMove()
{
    if (!m_bEnabled)
        return;
    // No second set here: only 0 and 2 swap, so state 4 shows no hover.
    if (m_nState == 0) {
        m_nState = 2;
        update();
    }
}

void CSkinTextButton::OnHoverLeave()
{
    if (m_nState == 2) {
        m_nState = 0;
        update();
    }
}

Qt::CursorShape CSkinTextButton::CursorNow() const
{
    return m_hCursorDisabled;
}

bool CSkinTextButton::OnLeftDown(const QPoint& pos)
{
    // Overridden so that no WM_BUTTON_UPDOWN is sent; the press only records where it landed, and
    // the click still follows.
    m_ptClick = pos;
    return true;
}

bool CSkinTextButton::OnLeftUp(const QPoint&)
{
    return true;
}

void CSkinTextButton::paintEvent(QPaintEvent*)
{
    // Only four colours exist, so any state outside 0-3 uses 0 for both frame and colour, e.g.
    // state 6 draws frame 0 in m_crText[0].
    const int look = m_nState >= 0 && m_nState <= 3 ? m_nState : 0;
    QPainter p(this);
    DrawFrame(p, look);
    p.setFont(m_bFontSet ? m_font : font());
    p.setPen(fromColorRef(m_crText[look]));
    QRect text = rect();
    // With centring on, the text is centred in what remains right of m_nTextLeft.
    text.setLeft(text.left() + m_nTextLeft);
    const Qt::Alignment align = Qt::AlignVCenter | (m_bCenter ? Qt::AlignHCenter : Qt::AlignLeft);
    p.drawText(text, static_cast<int>(align) | Qt::TextSingleLine, m_strText);
}

// ---------------------------------------------------------------------------

CCalendarButton::CCalendarButton(QWidget* parent) : CSkinButton(parent)
{
    m_hCursorDisabled = Qt::ArrowCursor;
    setCursor(CursorNow());
}

void CCalendarButton::SetFont(int nPointSize, int nWeight, const char* face)
{
    m_font = MakeSkinFont(face ? face : "", nPointSize, nWeight);
    m_nFontHeight = -FontPixelHeight(nPointSize);
    m_bFontSet = true;
    update();
}

void CCalendarButton::SetCaption(const QString& text)
{
    m_strCaption = text;
    update();
}

void CCalendarButton::OnHoverMove()
{
    // Only days that hold recordings answer the mouse.
    if (m_bHasData == 1 && m_nState == 1) {
        m_nState = 2;
        update();
    }
}

void CCalendarButton::OnHoverLeave()
{
    if (m_nState == 2) {
        m_nState = 1;
        update();
    }
}

Qt::CursorShape CCalendarButton::CursorNow() const
{
    // Enabled cells with no recordings show the arrow too; only cells with data get the hand.
    if (m_bDisabledCursor)
        return m_hCursorDisabled;
    return m_bHasData == 1 ? m_hCursorNormal : Qt::ArrowCursor;
}

bool CCalendarButton::OnLeftDown(const QPoint&)
{
    return true;
}

bool CCalendarButton::OnLeftUp(const QPoint&)
{
    return true;
}

void CCalendarButton::paintEvent(QPaintEvent*)
{
    int frame = 0;
    int colour = 0;
    // Hover (2) keeps state 1's frame and changes only the text colour; states outside 1-3 draw
    // frame 0 in colour 0.
    switch (m_nState) {
    case 1:
        frame = 1;
        colour = 1;
        break;
    case 2:
        frame = 1;
        colour = 2;
        break;
    case 3:
        frame = 3;
        colour = 3;
        break;
    default:
        break;
    }
    QPainter p(this);
    DrawFrame(p, frame);
    if (m_bHasData == 1) {
        // In COLORREF order 0x00BBGGRR these are red, green and blue, matching the slots of
        // m_bMark.
        static const COLORREF kMarks[3] = {0x0000FF, 0x00FF00, 0xFF0000};
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        for (int i = 0; i < 3; ++i) {
            if (m_bMark[i] != 1)
                continue;
            p.setBrush(fromColorRef(kMarks[i]));
            // Dots are 6 pixels across, 10 apart: i = 2 puts the blue one at x 28, all at y 18.
            p.drawEllipse(QRectF(8 + 10 * i, 18, 6, 6));
        }
        p.restore();
    }
    p.setFont(m_bFontSet ? m_font : font());
    p.setPen(fromColorRef(m_crText[colour]));
    // The caption is drawn last, over the frame and the dots.
    p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, m_strCaption);
}
