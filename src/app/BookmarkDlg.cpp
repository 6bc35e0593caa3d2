/*
 * Builds and drives the bookmark bar, a skinned floating bar whose step buttons forward commands
 * to the host window. The constructor creates five buttons with ids 1011 to 1015. OnInitDialog
 * then takes the layout for the current mode, so SetMode must come before it, and loads the
 * backgrounds, sizes and places the bar and sets up its buttons. Positioning goes through
 * MoveBar's snapping and KeepOverlaysClear's moves away from the grid's overlays. WindowProc
 * routes clicks, button states and closing, and PostNcDestroy tells the host the bar has ended.
 */
#include "app/BookmarkDlg.h"

#include "app/ResIdsLocalSetup.h"
#include "platform/Skin.h"
#include "ui/SkinDraw.h"
#include "ui/UiMessages.h"

#include <QMouseEvent>
#include <QPainter>

CBookmarkDlg::CBookmarkDlg(IBookmarkHost* pMainDlg, QWidget* pMainWnd, BYTE nOpacity)
    : CSnappingBarDlg(pMainWnd), m_nOpacity(nOpacity),
      m_layout(BookmarkLayoutOf(0)), m_pMainDlg(pMainDlg)
{
    for (int i = 0; i < 5; ++i) {
        m_btn[static_cast<std::size_t>(i)].setParent(this);
        m_btn[static_cast<std::size_t>(i)].SetDlgCtrlID(kFirstButton + i);
    }
    // Enter and Esc do nothing, Alt+F4 is swallowed.
    SetSkinKeyRules(true);
    // Showing the bar leaves the keyboard focus with the window that has it.
    setAttribute(Qt::WA_ShowWithoutActivating);
}

CBookmarkDlg::~CBookmarkDlg() = default;

bool CBookmarkDlg::OnInitDialog()
{
    Dialog::OnInitDialog();
    m_layout = BookmarkLayoutOf(m_nMode);
    for (int i = 0; i < 4; ++i)
        m_bmpBack[static_cast<std::size_t>(i)] = LoadSkinBitmap(IDB_BOOKMARK_BACK_FIRST + i);
    setFixedSize(m_layout.width, kHeight);
    // Without a host, the layout's start is taken from the screen origin.
    const QPoint origin = m_pMainDlg ? m_pMainDlg->BookmarkClientOrigin() : QPoint();
    // Going through MoveBar applies the snapping to the first placement as well.
    MoveBar(origin + m_layout.start);
    // Runs after the move, so it checks the final snapped position against the overlays.
    KeepOverlaysClear();
    for (int i = 0; i < 5; ++i) {
        CSkinButton& b = m_btn[static_cast<std::size_t>(i)];
        b.SetBitmap(static_cast<UINT>(IDB_BOOKMARK_BUTTON_FIRST + i));
        b.setGeometry(m_layout.buttons[static_cast<std::size_t>(i)]);
        b.Show(m_layout.shown[static_cast<std::size_t>(i)]);
    }
    SetTransparent(this, m_nOpacity, Compose());
    return true;
}

QImage CBookmarkDlg::Compose() const
{
    QImage image(m_layout.width, kHeight, QImage::Format_RGB32);
    // Areas that no back piece paints keep the colour-key fill.
    image.fill(fromColorRef(kColorKey));
    QPainter p(&image);
    // Each back piece is drawn at its layout rectangle; only the middle one (i == 1) gets the true
    // flag.
    for (int i = 0; i < 3; ++i) {
        const QRect& r = m_layout.back[static_cast<std::size_t>(i)];
        DrawBitmap(p, m_bmpBack[static_cast<std::size_t>(i)], r.left(), r.top(), r.left() + r.width(),
                   r.top() + r.height(), i == 1, 0);
    }
    return image;
}

void CBookmarkDlg::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The image is composed again on every paint rather than kept.
    p.drawImage(0, 0, Compose());
}

QPoint CBookmarkDlg::MoveBar(QPoint proposed)
{
    BarRect area;
    // The transfer bar's magnetic edges: snap within 20 pixels, never left of
    // or above the video area, pushed back inside at the right and bottom.
    if (m_pMainDlg && m_pMainDlg->BookmarkVideoArea(&area))
        proposed = SnapTransferBar(proposed, QSize(m_layout.width, kHeight), area);
    // Without a host or a video area, proposed passes through unsnapped; the return lets a drag
    // follow where the bar actually went.
    move(proposed);
    return proposed;
}

void CBookmarkDlg::KeepOverlaysClear()
{
    BarRect area;
    if (!m_pMainDlg || !m_pMainDlg->BookmarkVideoArea(&area))
        return;
    const QSize size(m_layout.width, kHeight);
    // Tries first to clear captions and warnings together, then captions alone; when neither has a
    // clear place, the bar stays where it is.
    for (const bool warnings : {true, false}) {
        if (const std::optional<QPoint> at =
                PlaceClearOf(pos(), size, area, m_pMainDlg->BookmarkKeepClear(warnings))) {
            // Moves only on a real change of position.
            if (*at != pos())
                move(*at);
            return;
        }
    }
}

void CBookmarkDlg::OnStepBack()
{
    // Steps act only in mode 1; back sends 10, forward 11.
    if (m_nMode == 1 && m_pMainDlg)
        m_pMainDlg->BookmarkStep(10);
}

void CBookmarkDlg::OnStepForward()
{
    if (m_nMode == 1 && m_pMainDlg)
        m_pMainDlg->BookmarkStep(11);
}

LRESULT CBookmarkDlg::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_COMMAND:
        // A non-zero lParam marks a notification from a child control, not from a menu or
        // accelerator.
        if (CommandCode(wParam) == BN_CLICKED && lParam != 0) {
            if (CommandId(wParam) == kStepBack)
                OnStepBack();
            else if (CommandId(wParam) == kStepForward)
                OnStepForward();
            // 1013-1015 do nothing.
        }
        // Every command is consumed here, so none reaches the base dialog.
        return 0;
    case WM_BOOKMARK_BUTTONS:
        // Only the two step buttons take states this way; the other three keep theirs.
        m_btn[0].SetState(static_cast<int>(wParam));
        m_btn[1].SetState(static_cast<int>(lParam));
        return 0;
    case WM_CLOSE:
        DestroyWindow();
        return 0;
    default:
        return Dialog::WindowProc(msg, wParam, lParam);
    }
}

void CBookmarkDlg::PostNcDestroy()
{
    // Passes this bar so that the host can tell which of its bars has ended.
    if (m_pMainDlg)
        m_pMainDlg->BookmarkBarGone(this);
}



