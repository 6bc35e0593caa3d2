/*
 * Builds and runs the pages that fill the local setup window's page area: Global, the slider-rows
 * pages for Opacity and Audio buffer, Camera Name and Deinterlace. Each constructor parents its
 * controls to the page and gives them control ids. OnInitDialog then styles and places the
 * controls from the host's record and moves the page into kPageRect. WindowProc matches control
 * notifications by those ids and passes them to handlers. The handlers write the record through
 * the model functions and redraw only the rows those functions report. The Global page also drives
 * the host's list pop-up and folder chooser.
 */
#include "app/LocalSetupPages.h"

#include "app/ResIdsLocalSetup.h"
#include "ui/ResIds.h"
#include "ui/SkinDraw.h"
#include "ui/UiMessages.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <algorithm>
#include <cstring>

namespace {

// The data folder as the page shows it and as the browser starts from.
QString FolderText(const CLocalSetupDlg& dlg)
{
    // EditedFolder gives local 8-bit bytes; decodeName turns them back into text, the reverse of
    // the encodeName used by StoreChosenFolder.
    return QFile::decodeName(QByteArray::fromStdString(dlg.EditedFolder()));
}

constexpr COLORREF kNameText = 0x785A5A;
constexpr COLORREF kValueText = 0x783C3C;
constexpr COLORREF kValueHover = 0xE6D200;
// The light page backgrounds behind the row names (#c3c8d0), and the Global
// page's row stripes (#b2b8c1).
constexpr COLORREF kPageFace = 0xD0C8C3;
constexpr COLORREF kStripeFace = 0xC1B8B2;
constexpr COLORREF kOkText[4] = {0xFFFFFF, 0xF1EB62, 0xF1EB62, 0xBEB9B3};
constexpr int kIdAllCheck = 480;
constexpr int kIdClearAll = 481;
// Per-row control ids are these bases plus the row index, so WindowProc gets a row back by
// subtraction: the slider of row 4 is 514.
constexpr int kIdCheckFirst = 490;
constexpr int kIdSliderFirst = 510;
constexpr int kIdNameFirst = 530;
constexpr int kIdOnFirst = 550;
constexpr int kIdOffFirst = 570;
constexpr int kIdLabelFirst = 790;
// The vertical distance between rows on every page.
constexpr int kRowPitch = 23;

// Styles a row-name label. face fills behind its text so the label blends with the page's light
// face or, when the Global page passes it, with its stripes.
void NameLabel(CSkinLabel& l, const QString& text, const QRect& r, COLORREF face = kPageFace)
{
    l.SetStyle(kNameText, kNameText, 0, 0, true, 9, "Arial Bold");
    l.SetBkColor(face);
    l.SetText(text);
    l.setGeometry(r);
    l.show();
}

// Styles a clickable value field over the IDB_VALUE_BODY bitmap, with a hover colour apart from
// its text colour.
void ValueLabel(CSkinLabel& l, const QRect& r)
{
    l.SetBitmap(0, IDB_VALUE_BODY);
    l.SetStyle(kValueHover, kValueText, 0, 1, true, 9, "Arial Bold");
    l.setGeometry(r);
    l.show();
}

void RowCheckBox(CSkinCheckBox& c, int row)
{
    c.SetBitmaps(IDB_CHECK_NORMAL, IDB_CHECK_DOWN, IDB_CHECK_NORMAL, IDB_CHECK_NORMAL, IDB_CHECK_NORMAL,
                 IDB_CHECK_MASK, 0, 0, 0);
    c.setGeometry(6, 7 + kRowPitch * row, 15, 15);
    // Every visit starts with all rows unchecked, because the page is built anew each time.
    c.SetCheck(0);
    c.show();
}

void AllCheckButtons(CSkinTextButton& all, CSkinTextButton& clear)
{
    for (auto [b, text, x] :
         {std::tuple<CSkinTextButton*, int, int>{&all, IDS_ALL_CHECK, 2}, {&clear, IDS_CLEAR_ALL, 103}}) {
        b->SetBitmap(IDB_ALL_CHECK_BUTTON);
        b->SetFont(9, 0, 700, "Arial Bold");
        for (int i = 0; i < 4; ++i)
            b->m_crText[i] = kOkText[i];
        b->SetText(0, LoadResString(text), true);
        // Both buttons share the line at y 396: All Check at x 2 and Clear All at x 103, each 97
        // by 22.
        b->setGeometry(x, 396, 97, 22);
        b->show();
    }
}

QString ChannelText(int row)
{
    // Numbers are padded to two digits: row 0 gives the prefix and "01", row 15 the prefix and
    // "16".
    return QStringLiteral("%1%2")
        .arg(LoadResString(IDS_CHANNEL_PREFIX))
        .arg(row + 1, 2, 10, QLatin1Char('0'));
}

bool IsClick(UINT msg, WPARAM wParam, LPARAM lParam)
{
    // Only button clicks that come from a control count; a WM_COMMAND with zero lParam is left to
    // the base class.
    return msg == WM_COMMAND && CommandCode(wParam) == BN_CLICKED && lParam != 0;
}

} // namespace

// ---------------------------------------------------------------------------
// Global

CLocalGlobalPage::CLocalGlobalPage(CLocalSetupDlg* host) : CLocalPage(host)
{
    for (int i = 0; i < kGlobalItems; ++i) {
        m_lblName[i].setParent(this);
        // Name labels send no clicks. Value labels keep notifying and carry the item's valueId,
        // which WindowProc matches to find the item.
        m_lblName[i].SetNotify(false);
        m_lblName[i].SetDlgCtrlID(GlobalItemOf(i).nameId);
        m_lblValue[i].setParent(this);
        m_lblValue[i].SetDlgCtrlID(GlobalItemOf(i).valueId);
    }
}

bool CLocalGlobalPage::OnInitDialog()
{
    CLocalPage::OnInitDialog();
    m_bmpBack = LoadSkinBitmap(IDB_LSETUP_GLOBAL_BACK);
    m_bmpStripe = LoadSkinBitmap(IDB_LSETUP_ROW_STRIPE);
    static constexpr int kNameText[kGlobalItems] = {
        IDS_NAME_DRAWMODE,   IDS_NAME_DATEFORMAT, IDS_NAME_SAVEFORMAT, IDS_NAME_LOCATION,
        IDS_NAME_HOURSYSTEM, IDS_NAME_WATERMARK,  IDS_NAME_MAXALARM};
    // Rows top to bottom: draw mode, date, save format, hour system,
    // watermark, alarm, data folder.
    static constexpr int kRowOf[kGlobalItems] = {0, 1, 2, 6, 3, 4, 5};
    // With no host, the page acts as on writable media with idle video.
    const bool readOnly = Host()->SetupHost() && Host()->SetupHost()->ReadOnlyMedia();
    for (int i = 0; i < kGlobalItems; ++i) {
        // The folder, item 3, goes to row 6 below the others, so its y is 8 + 23*6 = 146.
        const int y = 8 + kRowPitch * kRowOf[i];
        NameLabel(m_lblName[i], LoadResString(kNameText[i]), QRect(10, y + 1, 135, 14), kStripeFace);
        if (i == kGlobalFolderItem) {
            // On read-only media the folder is a plain label that ignores clicks.
            if (readOnly) {
                // Styled as a name and with notify off, so no STN_CLICKED from it reaches
                // OnValueClicked.
                NameLabel(m_lblValue[i], QString(), QRect(160, y, 230, 14), kStripeFace);
                m_lblValue[i].SetNotify(false);
            } else {
                ValueLabel(m_lblValue[i], QRect(160, y, 230, 14));
            }
            // A long folder shows its start and its end, the whole as tooltip.
            m_lblValue[i].SetElideMiddle(true);
            m_lblValue[i].SetText(FolderText(*Host()));
        } else {
            ValueLabel(m_lblValue[i], QRect(198, y, 150, 14));
            // ShowChoice leaves the label empty for a byte outside the list, and OnValueClicked
            // ignores empty labels, so such a row opens no pop-up.
            ShowChoice(i);
        }
    }
    // The grid is made for one drawing path; a new one is made only after OK,
    // and not under running video.
    if (Host()->SetupHost() && Host()->SetupHost()->VideoViewMode() != 0)
        m_lblValue[0].setEnabled(false);
    // Each page ends OnInitDialog by moving itself into the frame's page area.
    setGeometry(CLocalSetupDlg::kPageRect);
    return true;
}

void CLocalGlobalPage::ShowChoice(int item)
{
    const int index = GlobalChoiceIndex(Record(), item);
    const std::vector<QString> choices = GlobalChoices(item);
    m_lblValue[item].SetText(index >= 0 && index < static_cast<int>(choices.size())
                                 ? choices[static_cast<std::size_t>(index)]
                                 : QString());
}

void CLocalGlobalPage::paintEvent(QPaintEvent* e)
{
    CLocalPage::paintEvent(e);
    QPainter p(this);
    // Seven stripes end at y = 24, 47 and so on up to 162, one behind each Global row. Each is 19
    // high and runs from x 2 to 402.
    for (int y = 24; y <= 162; y += kRowPitch)
        DrawBitmap(p, m_bmpStripe, 2, y - 19, 402, y, true, 0);
}

void CLocalGlobalPage::mousePressEvent(QMouseEvent* e)
{
    // A left click on the page, outside any control, closes an open list pop-up.
    if (e->button() == Qt::LeftButton)
        Host()->ClosePicker();
    CLocalPage::mousePressEvent(e);
}

void CLocalGlobalPage::OnValueClicked(int item)
{
    if (item == kGlobalFolderItem) {
        OnFolderClicked();
        return;
    }
    // Out-of-range items and empty labels open nothing.
    if (item < 0 || item >= kGlobalItems || m_lblValue[item].GetWindowText().isEmpty())
        return;
    const GlobalItem& it = GlobalItemOf(item);
    const std::vector<QString> choices = GlobalChoices(item);
    // 26 KB, built on the stack and copied by the pop-up.
    ListPickerRequest request;
    // Zeroed first, so the unused item slots and fields hold zeros.
    std::memset(&request, 0, sizeof request);
    request.Count = it.choiceCount;
    for (int i = 0; i < it.choiceCount && i < static_cast<int>(choices.size()); ++i)
        SetListPickerItem(request, i, choices[static_cast<std::size_t>(i)].toLatin1().constData());
    CSkinLabel& label = m_lblValue[item];
    const QPoint topLeft = label.mapToGlobal(QPoint(0, 0));
    // The anchor is the label in screen coordinates as left, top, right, bottom. The click point
    // is inside the label, so LayoutLocalList centres the pop-up under the click.
    request.AnchorRect = {topLeft.x(), topLeft.y(), topLeft.x() + label.width(),
                          topLeft.y() + label.height()};
    request.ClickX = label.m_ptClick.x();
    request.ClickY = label.m_ptClick.y();
    request.Width = it.popupWidth;
    // Mode 0 is one column. The pick comes back through the host to this page's OnListPicked with
    // the same item.
    Host()->OpenListPicker(this, item, &request, 0);
}

void CLocalGlobalPage::OnFolderClicked()
{
    ILocalSetupHost* host = Host()->SetupHost();
    if (host && host->ReadOnlyMedia())
        return;
    // Any open pop-up is closed before the browser runs.
    Host()->ClosePicker();
    const QString current = FolderText(*Host());
    // The browser starts from the shown folder if it still exists, otherwise from the home folder.
    const QString start = !current.isEmpty() && QDir(current).exists() ? current : QDir::homePath();
    QString chosen;
    // A copy: the window that holds the chooser may end while its dialog runs.
    const FolderChooser choose = Host()->FolderChooserFn();
    QPointer<CLocalGlobalPage> self(this);
    // A missing chooser, a cancel, or the page being destroyed while the browser ran (self is then
    // null) all end here without touching the record.
    if (!choose || !choose(this, LoadResString(IDS_FOLDER_TITLE), start, &chosen) || !self)
        return;
    // An Empty result changes neither the record nor the label.
    const FolderResult result = StoreChosenFolder(chosen, Record());
    if (result == FolderResult::TooLong) {
        // The folder as chosen, whole: a cut one would name another.
        if (host)
            host->ShowNotice(Host(), LoadResString(IDS_FOLDER_TOO_LONG) + QLatin1Char(' ') +
                                         LoadResString(IDS_FOLDER_TOO_LONG_2),
                             chosen);
        return;
    }
    if (result == FolderResult::Stored)
        m_lblValue[kGlobalFolderItem].SetText(FolderText(*Host()));
}

void CLocalGlobalPage::OnListPicked(int nItemId, int nIndex)
{
    // Index -1, the folder item, or an index outside the list writes nothing and leaves the label
    // as it is.
    if (!WriteGlobalPick(Record(), nItemId, nIndex))
        return;
    m_lblValue[nItemId].hide();
    ShowChoice(nItemId);
    m_lblValue[nItemId].show();
}

LRESULT CLocalGlobalPage::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    // STN_CLICKED can come only from value labels: name labels and a read-only folder label have
    // notify off.
    if (msg == WM_COMMAND && CommandCode(wParam) == STN_CLICKED && lParam != 0) {
        for (int i = 0; i < kGlobalItems; ++i) {
            if (CommandId(wParam) == GlobalItemOf(i).valueId) {
                OnValueClicked(i);
                return 0;
            }
        }
    }
    return CLocalPage::WindowProc(msg, wParam, lParam);
}

// ---------------------------------------------------------------------------
// Opacity and Audio buffer

CLocalSliderRowsPage::CLocalSliderRowsPage(CLocalSetupDlg* host, const SliderRowsDesc& desc)
    : CLocalPage(host), m_desc(desc)
{
    // Only the descriptor's rows are parented and given ids: 9 rows for Opacity and 3 for Audio
    // buffer, where the value label of row 2 gets id 795.
    for (int r = 0; r < m_desc.rows; ++r) {
        m_chkRow[r].setParent(this);
        m_chkRow[r].SetDlgCtrlID(kIdCheckFirst + r);
        m_lblName[r].setParent(this);
        m_lblName[r].SetNotify(false);
        m_lblName[r].SetDlgCtrlID(kIdLabelFirst + r);
        m_slider[r].setParent(this);
        m_slider[r].SetDlgCtrlID(kIdSliderFirst + r);
        m_lblValue[r].setParent(this);
        m_lblValue[r].SetNotify(false);
        m_lblValue[r].SetDlgCtrlID(m_desc.valueIdBase + r);
    }
    // Unused slots of the nine-row arrays are hidden and get no parent or id.
    for (int r = m_desc.rows; r < 9; ++r) {
        m_chkRow[r].hide();
        m_lblName[r].hide();
        m_slider[r].hide();
        m_lblValue[r].hide();
    }
    m_btnAllCheck.setParent(this);
    m_btnAllCheck.SetDlgCtrlID(kIdAllCheck);
    m_btnClearAll.setParent(this);
    m_btnClearAll.SetDlgCtrlID(kIdClearAll);
}

bool CLocalSliderRowsPage::OnInitDialog()
{
    CLocalPage::OnInitDialog();
    m_bmpBack = LoadSkinBitmap(m_desc.background);
    // Row r's byte lies fieldOffset + r into the record, the same place MoveSliderRow writes.
    const BYTE* field = reinterpret_cast<const BYTE*>(&Record()) + m_desc.fieldOffset;
    for (int r = 0; r < m_desc.rows; ++r) {
        RowCheckBox(m_chkRow[r], r);
        NameLabel(m_lblName[r], LoadResString(m_desc.nameText[static_cast<std::size_t>(r)]),
                  QRect(28, 9 + kRowPitch * r, m_desc.nameWidth, 14));
        CSkinSlider& s = m_slider[r];
        s.SetChannelBitmaps(IDB_SETUP_SLIDER_SHORT_CHANNEL, IDB_SETUP_SLIDER_SHORT_ACTIVE, false, 0, 0, 0);
        s.EnableFocusRect(true, false);
        s.SetMargin(0, 0, 0, 0);
        s.SetRange(m_desc.min, m_desc.max, false);
        s.setGeometry(m_desc.sliderX, 10 + kRowPitch * r, 150, 9);
        // The slider clamps; the record keeps what it holds until the row moves.
        s.SetPos(field[r]);
        s.show();
        ValueLabel(m_lblValue[r], QRect(m_desc.valueX, 8 + kRowPitch * r, 50, 14));
        // The label shows the slider's clamped position, not the raw byte: an Opacity byte of 50
        // shows 100 while the record still holds 50.
        m_lblValue[r].SetText(QString::number(s.GetPos()));
    }
    AllCheckButtons(m_btnAllCheck, m_btnClearAll);
    setGeometry(CLocalSetupDlg::kPageRect);
    return true;
}

std::vector<bool> CLocalSliderRowsPage::Checked()
{
    std::vector<bool> checked;
    // One entry per shown row, so the length equals desc.rows as MoveSliderRow requires; any other
    // length would write nothing.
    for (int r = 0; r < m_desc.rows; ++r)
        checked.push_back(m_chkRow[r].GetCheck() != 0);
    return checked;
}

void CLocalSliderRowsPage::CheckAll(bool check)
{
    for (int r = 0; r < m_desc.rows; ++r)
        m_chkRow[r].SetCheck(check ? 1 : 0);
}

void CLocalSliderRowsPage::OnSliderMoved(int sliderId)
{
    const int row = sliderId - kIdSliderFirst;
    if (row < 0 || row >= m_desc.rows)
        return;
    // Dragging an Audio slider to 0 yields 2. The moved row is among move.rows, so its own slider
    // is pushed back to 2 as well.
    const SliderMove move = MoveSliderRow(m_desc, Checked(), row, m_slider[row].GetPos(), Record());
    const QString text = QString::number(move.value);
    for (int r : move.rows) {
        // Sliders already at the value are left as they are.
        if (m_slider[r].GetPos() != move.value)
            m_slider[r].SetPos(move.value);
        m_lblValue[r].SetText(text);
    }
}

LRESULT CLocalSliderRowsPage::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_SLIDER_MOVED) {
        // wParam carries the moved slider's control id.
        OnSliderMoved(static_cast<int>(wParam));
        return 0;
    }
    if (IsClick(msg, wParam, lParam) &&
        (CommandId(wParam) == kIdAllCheck || CommandId(wParam) == kIdClearAll)) {
        CheckAll(CommandId(wParam) == kIdAllCheck);
        return 0;
    }
    return CLocalPage::WindowProc(msg, wParam, lParam);
}

// ---------------------------------------------------------------------------
// Camera Name

CLocalCameraNamePage::CLocalCameraNamePage(CLocalSetupDlg* host) : CLocalPage(host)
{
    for (int r = 0; r < kRows; ++r) {
        m_editName[r].setParent(this);
        m_editName[r].SetDlgCtrlID(kIdNameFirst + r);
        m_lblChannel[r].setParent(this);
        m_lblChannel[r].SetNotify(false);
        m_lblChannel[r].SetDlgCtrlID(kIdLabelFirst + r);
    }
    m_lblHint.setParent(this);
    m_lblHint.SetNotify(false);
    // The hint stays hidden until the first refused character; once shown, it stays for the rest
    // of the page's life.
    m_lblHint.hide();
}

bool CLocalCameraNamePage::OnInitDialog()
{
    CLocalPage::OnInitDialog();
    m_bmpBack = LoadSkinBitmap(IDB_LSETUP_CAMNAME_BACK);
    for (int r = 0; r < kRows; ++r) {
        CColorEdit& e = m_editName[r];
        e.setGeometry(87, 6 + kRowPitch * r, 278, 17);
        e.SetTextColor(kValueText);
        e.SetLimitText(kTypingLimit);
        // Raises the change notification: every shown name is written back
        // once, unchanged, as the page opens.
        e.setText(CameraNameText(Record(), r));
        e.show();
        NameLabel(m_lblChannel[r], ChannelText(r), QRect(9, 9 + kRowPitch * r, 50, 14));
    }
    setGeometry(CLocalSetupDlg::kPageRect);
    return true;
}

void CLocalCameraNamePage::OnNameChanged(int row)
{
    // m_bReverting stops the change notification raised by the setText below from coming back in
    // here.
    if (row < 0 || row >= kRows || m_bReverting)
        return;
    const QString typed = m_editName[row].text();
    // The usual case: every character fits and the name is stored as typed.
    if (StoreCameraName(Record(), row, typed))
        return;
    // A character with no single byte in the captions' encoding is refused
    // as it is typed or pasted, visibly: the box keeps the characters it can
    // hold, the hint says why the others went, and the PC beeps.
    const QString kept = CameraNameKept(typed);
    // kept holds only accepted characters, so this store succeeds.
    StoreCameraName(Record(), row, kept);
    m_bReverting = true;
    // The cursor moves back by the number of removed characters: "ab€c" with the cursor after €
    // (position 3) becomes "abc" with the cursor at 2.
    const int cursor = m_editName[row].cursorPosition() - static_cast<int>(typed.size() - kept.size());
    m_editName[row].setText(kept);
    // Clamped into 0 to the kept length, since the subtraction can leave that range.
    m_editName[row].setCursorPosition(std::clamp<int>(cursor, 0, static_cast<int>(kept.size())));
    m_bReverting = false;
    // The hint sits just below the last name row.
    NameLabel(m_lblHint, LoadResString(IDS_CAMNAME_LATIN1_ONLY),
              QRect(87, 6 + kRowPitch * kRows + 4, 300, 14));
    QApplication::beep();
}

LRESULT CLocalCameraNamePage::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_COMMAND && CommandCode(wParam) == EN_CHANGE) {
        // Every EN_CHANGE is taken here; an id outside the name range gives a row that
        // OnNameChanged refuses.
        OnNameChanged(CommandId(wParam) - kIdNameFirst);
        return 0;
    }
    return CLocalPage::WindowProc(msg, wParam, lParam);
}

// ---------------------------------------------------------------------------
// Deinterlace

CLocalDeinterlacePage::CLocalDeinterlacePage(CLocalSetupDlg* host) : CLocalPage(host)
{
    for (int r = 0; r < kRows; ++r) {
        m_chkRow[r].setParent(this);
        m_chkRow[r].SetDlgCtrlID(kIdCheckFirst + r);
        m_lblChannel[r].setParent(this);
        m_lblChannel[r].SetNotify(false);
        m_lblChannel[r].SetDlgCtrlID(kIdLabelFirst + r);
        m_btnOn[r].setParent(this);
        m_btnOn[r].SetDlgCtrlID(kIdOnFirst + r);
        m_btnOff[r].setParent(this);
        m_btnOff[r].SetDlgCtrlID(kIdOffFirst + r);
    }
    m_btnAllCheck.setParent(this);
    m_btnAllCheck.SetDlgCtrlID(kIdAllCheck);
    m_btnClearAll.setParent(this);
    m_btnClearAll.SetDlgCtrlID(kIdClearAll);
}

bool CLocalDeinterlacePage::OnInitDialog()
{
    CLocalPage::OnInitDialog();
    m_bmpBack = LoadSkinBitmap(IDB_LSETUP_DEINTERLACE_BACK);
    // Checked, Set and the All Check handling all read m_nRowCount, which is set to kRows here
    // when the page opens.
    m_nRowCount = kRows;
    for (int r = 0; r < m_nRowCount; ++r) {
        RowCheckBox(m_chkRow[r], r);
        NameLabel(m_lblChannel[r], ChannelText(r), QRect(28, 9 + kRowPitch * r, 60, 14));
        for (auto [b, bitmap, text, x] :
             {std::tuple<CSkinTextButton*, int, int, int>{&m_btnOn[r], IDB_ON_BUTTON, IDS_ON, 135},
              {&m_btnOff[r], IDB_OFF_BUTTON, IDS_OFF, 236}}) {
            b->SetBitmap(static_cast<UINT>(bitmap));
            b->SetFont(9, 0, 700, "Arial Bold");
            std::copy(std::begin(kChoiceButtonText), std::end(kChoiceButtonText), b->m_crText);
            b->SetText(38, LoadResString(text), false);
            b->setGeometry(x, 6 + kRowPitch * r, 100, 17);
            b->show();
        }
        // The buttons show the stored byte; a row's check box plays no part.
        ShowRow(r);
    }
    AllCheckButtons(m_btnAllCheck, m_btnClearAll);
    setGeometry(CLocalSetupDlg::kPageRect);
    return true;
}

void CLocalDeinterlacePage::ShowRow(int row)
{
    // Any byte but 0 is off; it stays as stored until the row is clicked.
    const bool on = Record().Deinterlace[row] == 0;
    m_btnOn[row].SetState(on ? 1 : 0);
    m_btnOff[row].SetState(on ? 0 : 1);
}

std::vector<bool> CLocalDeinterlacePage::Checked()
{
    std::vector<bool> checked;
    for (int r = 0; r < m_nRowCount; ++r)
        checked.push_back(m_chkRow[r].GetCheck() != 0);
    return checked;
}

void CLocalDeinterlacePage::Set(int row, bool on)
{
    if (row < 0 || row >= m_nRowCount)
        return;
    // Redraws every row the change reached: the clicked row and, when it is checked, the other
    // checked rows.
    for (int r : SetDeinterlaceRows(Checked(), row, on, Record()))
        ShowRow(r);
}

void CLocalDeinterlacePage::OnOn(int row)
{
    Set(row, true);
}

void CLocalDeinterlacePage::OnOff(int row)
{
    Set(row, false);
}

LRESULT CLocalDeinterlacePage::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (IsClick(msg, wParam, lParam)) {
        const int id = CommandId(wParam);
        // On and Off buttons are matched by id range, with the row being the id minus the range's
        // base.
        if (id >= kIdOnFirst && id < kIdOnFirst + kRows) {
            OnOn(id - kIdOnFirst);
            return 0;
        }
        if (id >= kIdOffFirst && id < kIdOffFirst + kRows) {
            OnOff(id - kIdOffFirst);
            return 0;
        }
        if (id == kIdAllCheck || id == kIdClearAll) {
            // All Check and Clear All change only the check boxes, never the record.
            for (int r = 0; r < m_nRowCount; ++r)
                m_chkRow[r].SetCheck(id == kIdAllCheck ? 1 : 0);
            return 0;
        }
    }
    return CLocalPage::WindowProc(msg, wParam, lParam);
}
