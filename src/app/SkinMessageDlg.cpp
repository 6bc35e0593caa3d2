#include "app/SkinMessageDlg.h"

#include "platform/ModalRun.h"

#include "app/ResIds2.h"
#include "platform/ResourceLibrary.h"
#include "platform/Skin.h"
#include "ui/UiMessages.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <algorithm>
#include <memory>

namespace {

constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;
constexpr int kLineHeight = 20;
constexpr int kLineTop[3] = {22, 45, 68};
// Between the plates of two lines, and from the last line to the buttons.
constexpr int kLineGap = kLineTop[1] - kLineTop[0] - kLineHeight;
constexpr int kButtonTop = 103;
constexpr int kLinesToButtons = kButtonTop - (kLineTop[2] + kLineHeight);
constexpr int kButtonsToBottom = CSkinMessageDlg::kHeight - kButtonTop;
// The room a wrapped line's label leaves on each side inside the box.
constexpr int kSideRoom = (CSkinMessageDlg::kWidth - kNotifyFitWidth) / 2;
// The background's corners, kept as drawn when the box grows.
constexpr int kCorner = 12;
// The least room between a line's plate and the box's edge: a line that
// would need more of the box than that makes the box wider.
constexpr int kTextMargin = 12;

// A row as it shows: its blanks at the end take no room.
QString WithoutEndBlanks(const QString& row)
{
    qsizetype end = row.size();
    while (end > 0 && row[end - 1] == QLatin1Char(' '))
        --end;
    return row.left(end);
}

// The box's background at `size`: corners as drawn, edges and middle
// stretched (pixel for pixel: the key colour stays exact for the shape).
QImage GrowBackground(const QImage& back, const QSize& size)
{
    if (back.isNull() || back.size() == size)
        return back;
    const QImage src = back.convertToFormat(QImage::Format_ARGB32);
    QImage grown(size, QImage::Format_ARGB32);
    grown.fill(Qt::transparent);
    QPainter p(&grown);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    const int cx = std::min({kCorner, src.width() / 2, size.width() / 2});
    const int cy = std::min({kCorner, src.height() / 2, size.height() / 2});
    const int from[2][4] = {{0, cx, src.width() - cx, src.width()}, {0, cy, src.height() - cy, src.height()}};
    const int to[2][4] = {{0, cx, size.width() - cx, size.width()},
                          {0, cy, size.height() - cy, size.height()}};
    for (int col = 0; col < 3; ++col) {
        for (int row = 0; row < 3; ++row) {
            const QRect target(QPoint(to[0][col], to[1][row]),
                               QPoint(to[0][col + 1] - 1, to[1][row + 1] - 1));
            const QRect source(QPoint(from[0][col], from[1][row]),
                               QPoint(from[0][col + 1] - 1, from[1][row + 1] - 1));
            if (target.isValid() && source.isValid())
                p.drawImage(target, src, source);
        }
    }
    return grown;
}

} // namespace

CSkinMessageDlg::CSkinMessageDlg(QWidget* pParent, BYTE nOpacity)
    : Dialog(pParent, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), m_nOpacity(nOpacity),
      m_pParent(pParent)
{
    SetAsks(true);
    m_btnOk.setParent(this);
    m_btnCancel.setParent(this);
    m_btnOk.SetDlgCtrlID(kIdOk);
    m_btnCancel.SetDlgCtrlID(kIdCancel);
    for (int i = 0; i < 3; ++i) {
        m_lblLine[i].setParent(this);
        m_lblLine[i].SetDlgCtrlID(790 + i);
        // The lines take no mouse: a press anywhere on the body drags the box.
        m_lblLine[i].SetNotify(false);
        m_lblLine[i].hide();
    }
    // Enter and Esc end the box (WM_COMMAND OK / Cancel).
    SetSkinKeyRules(false);
    SetDragFromBackground(true);
}

CSkinMessageDlg::~CSkinMessageDlg() = default;

void CSkinMessageDlg::SetContent(const MessageBoxContent& content)
{
    m_nLineCount = content.lineCount < 1 ? 1 : content.lineCount > 3 ? 3 : content.lineCount;
    for (int i = 0; i < 3; ++i) {
        m_szLine[i] = content.text[static_cast<std::size_t>(i)];
        m_nWidth[i] = content.width[static_cast<std::size_t>(i)];
        m_bWrap[i] = content.wrap[static_cast<std::size_t>(i)];
    }
    m_nButtonMode = content.buttonMode;
}

QRect CSkinMessageDlg::LineRect(int count, int index, int width)
{
    // A line wider than the box is cut to the box rather than pushed off its left edge.
    if (width > kWidth)
        width = kWidth;
    if (width < 0)
        width = 0;
    // One line sits in the middle row, two in the upper rows.
    const int row = count == 1 ? 1 : index;
    return QRect((kWidth + 1 - width) / 2, kLineTop[row], width, kLineHeight);
}

int CSkinMessageDlg::LineBitmap(int count, int index)
{
    const int row = count == 1 ? 1 : index;
    return IDB_MSGBOX_LINE_TOP + row;
}

bool CSkinMessageDlg::OnInitDialog()
{
    Dialog::OnInitDialog();
    Arrange();
    CentreOnParent();
    SetTransparent(this, m_nOpacity, m_bmpBack);
    update();
    return true;
}

void CSkinMessageDlg::ChangeContent(const MessageBoxContent& content)
{
    // Where the operator reads it: its middle stays where it was.
    const QPoint middle = geometry().center();
    SetContent(content);
    Arrange();
    move(middle - QPoint(width() / 2, height() / 2));
    SetTransparent(this, m_nOpacity, m_bmpBack);
    update();
}

void CSkinMessageDlg::Arrange()
{
    const ResourceLibrary& res = ResourceLibrary::Current();

    for (int i = 0; i < m_nLineCount; ++i)
        m_lblLine[i].SetLabelStyle(0xFFFFFF, 0xFFFFFF, 0, 0, true, 9, "Arial Bold");
    // Wrapped lines make the box taller; a box taller than the screen is
    // made wider instead, so that its rows get fewer.
    const QRect area = ScreenArea();
    int width = kWidth;
    {
        const QFontMetrics metrics(m_lblLine[0].m_font);
        for (int i = 0; i < m_nLineCount; ++i)
            if (!m_bWrap[i])
                width = std::max(width, metrics.horizontalAdvance(m_szLine[i]) + 2 * kTextMargin);
        if (area.isValid())
            width = std::min(width, area.width());
    }
    int height = LayOut(width);
    while (area.isValid() && height > area.height() && width < area.width()) {
        width = std::min(area.width(), width + kWidth / 2);
        height = LayOut(width);
    }
    // Past that (a path longer than any the client makes) the buttons at
    // least stay on the screen.
    if (area.isValid())
        height = std::min(height, area.height());
    m_rcWindow = QRect(0, 0, width, height);
    m_bmpBack = GrowBackground(res.LoadBitmap(IDB_MSGBOX_BACK), m_rcWindow.size());
    for (int i = 0; i < m_nLineCount; ++i) {
        CSkinLabel& label = m_lblLine[i];
        label.SetText(m_szShown[i]);
        label.SetMultiLine(m_nRows[i] > 1);
        label.SetBitmap(0, static_cast<UINT>(LineBitmap(m_nLineCount, i)));
        label.setGeometry(m_rcLine[i]);
        label.show();
        m_pLine[i] = &label;
    }
    for (int i = m_nLineCount; i < 3; ++i) {
        m_lblLine[i].hide();
        m_pLine[i] = nullptr;
    }

    const QString captions[2] = {res.LoadResString(IDS_NOTIFY_OK), res.LoadResString(IDS_NOTIFY_CANCEL)};
    CSkinTextButton* buttons[2] = {&m_btnOk, &m_btnCancel};
    for (int b = 0; b < 2; ++b) {
        SetupCaptionButton(*buttons[b], IDB_MSGBOX_BUTTON, captions[b], kPromptButtonText);
        buttons[b]->resize(100, 27);
    }
    // Below the lines, centred as in a box of the first size.
    const QPoint shift((width - kWidth) / 2, height - kHeight);
    switch (m_nButtonMode) {
    case NOTIFY_BUTTONS_OK:
        m_btnOk.move(QPoint(111, kButtonTop) + shift);
        m_btnOk.Show(true);
        m_btnCancel.Show(false);
        break;
    case NOTIFY_BUTTONS_CANCEL:
        m_btnCancel.move(QPoint(111, kButtonTop) + shift);
        m_btnCancel.Show(true);
        m_btnOk.Show(false);
        break;
    default:
        m_btnOk.move(QPoint(50, kButtonTop) + shift);
        m_btnCancel.move(QPoint(158, kButtonTop) + shift);
        m_btnOk.Show(true);
        m_btnCancel.Show(true);
        break;
    }

    setFixedSize(width, height);
}

int CSkinMessageDlg::LayOut(int width)
{
    const QFontMetrics metrics(m_lblLine[0].m_font);
    const auto measure = [&metrics](const QString& text) { return metrics.horizontalAdvance(text); };
    // Lines of one row each sit in the rows of a box of the first size.
    bool oneRowEach = true;
    int labelWidth[3] = {0, 0, 0};
    for (int i = 0; i < m_nLineCount; ++i) {
        if (!m_bWrap[i]) {
            m_szShown[i] = m_szLine[i];
            m_nRows[i] = 1;
            // The plate as wide as asked, inside the box's margins, and never
            // narrower than its text.
            const int text = measure(m_szLine[i]);
            labelWidth[i] = std::max(std::min(m_nWidth[i], width - 2 * kTextMargin), std::min(text, width));
            continue;
        }
        const QStringList rows =
            WrapNotifyText(m_szLine[i], width - 2 * kSideRoom - kNotifyFitMargin, measure);
        int widest = 0;
        for (const QString& row : rows)
            widest = std::max(widest, measure(WithoutEndBlanks(row)));
        m_szShown[i] = rows.join(QLatin1Char('\n'));
        m_nRows[i] = static_cast<int>(rows.size());
        labelWidth[i] = widest + kNotifyFitMargin;
        oneRowEach = oneRowEach && m_nRows[i] == 1;
    }
    if (oneRowEach) {
        for (int i = 0; i < m_nLineCount; ++i) {
            const int w = std::clamp(labelWidth[i], 0, width);
            const int row = m_nLineCount == 1 ? 1 : i;
            m_rcLine[i] = QRect((width + 1 - w) / 2, kLineTop[row], w, kLineHeight);
        }
        return kHeight;
    }
    // From the top row down, each line as tall as its rows.
    int top = kLineTop[0];
    for (int i = 0; i < m_nLineCount; ++i) {
        const int w = std::clamp(labelWidth[i], 0, width);
        const int h = kLineHeight + (m_nRows[i] - 1) * metrics.lineSpacing();
        m_rcLine[i] = QRect((width + 1 - w) / 2, top, w, h);
        top += h + kLineGap;
    }
    const int linesBottom = top - kLineGap;
    return std::max(kHeight, linesBottom + kLinesToButtons + kButtonsToBottom);
}

QRect CSkinMessageDlg::ScreenArea() const
{
    const QWidget* owner = Owner();
    QScreen* screen = owner ? owner->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

void CSkinMessageDlg::CentreOnParent()
{
    // The nearest shown window among the one it stands over and their
    // owners (a dialog that is not shown yet has no place of its own), else
    // the screen.
    QWidget* owner = Owner();
    while (owner && !owner->isVisible())
        owner = owner->parentWidget() ? owner->parentWidget()->window() : nullptr;
    const QRect screen = ScreenArea();
    QRect area;
    if (owner)
        area = owner->frameGeometry();
    else
        area = screen;
    QPoint at = area.center() - QPoint(width() / 2, height() / 2);
    // A grown box stays on the screen, its top left corner first.
    if (screen.isValid()) {
        at.setX(std::max(screen.left(), std::min(at.x(), screen.right() + 1 - width())));
        at.setY(std::max(screen.top(), std::min(at.y(), screen.bottom() + 1 - height())));
    }
    move(at);
}

LRESULT CSkinMessageDlg::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_COMMAND && CommandCode(wParam) == BN_CLICKED &&
        (CommandId(wParam) == kIdOk || CommandId(wParam) == kIdCancel)) {
        int id = CommandId(wParam);
        // Enter on a box without OK answers as its only button does: it must
        // not confirm what the box offers no OK for.
        if (lParam == 0 && id == kIdOk && m_nButtonMode == NOTIFY_BUTTONS_CANCEL)
            id = kIdCancel;
        if (IsModalRunning())
            EndDialog(id);
        return 0;
    }
    return Dialog::WindowProc(msg, wParam, lParam);
}

void CSkinMessageDlg::paintEvent(QPaintEvent*)
{
    if (m_bmpBack.isNull())
        return;
    QPainter p(this);
    // Unstretched: the background's top-left part the size of the window.
    p.drawImage(QPoint(0, 0), m_bmpBack, m_rcWindow);
}

int RunSkinMessageBox(QWidget* parent, BYTE opacity, const MessageBoxContent& content,
                      QPointer<CSkinMessageDlg>* slot, std::atomic<WndHandle>* handle)
{
    // The parent owns the box: a disconnect during the run may end the parent
    // and the box with it.
    auto* box = new CSkinMessageDlg(parent, opacity);
    box->SetContent(content);
    // A box may open over another one that uses the same slot (a notice
    // over a question of the local setup): the slot then goes back to it.
    QPointer<CSkinMessageDlg> outer;
    if (slot) {
        outer = *slot;
        *slot = box;
    }
    WndHandle outerHandle;
    if (handle)
        outerHandle = handle->exchange(box->Handle());
    const int result = RunModal(box);
    if (handle)
        *handle = outerHandle; // a post to a box that went meanwhile is dropped
    if (slot)
        *slot = outer;
    return result == kNotifyBoxOk ? kNotifyBoxOk : kNotifyBoxCancel;
}
