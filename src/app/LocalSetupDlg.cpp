/*
 * The local setup window: a skinned frame with Set, OK, Cancel and Close buttons that holds a menu
 * page and at most one content page or list pop-up at a time, all editing the one LocalSetupRecord
 * the frame was given. Menu clicks call the frame's Show*Page methods, which destroy every other
 * content page before creating or reshowing the chosen one. OK first tries the edited data folder
 * aside, bounded by a timer, then lets the host accept or refuse it before the modal run ends.
 * MakeLocalSetupWindow wraps the frame for the main window's modal run and publishes it in a slot
 * while it runs.
 */
#include "app/LocalSetupDlg.h"

#include "app/LocalSetupPages.h"
#include "app/MainCommands.h"
#include "app/ResIdsLocalSetup.h"
#include "platform/FolderJob.h"
#include "platform/ModalRun.h"
#include "platform/Paths.h"
#include "platform/ResourceLibrary.h"
#include "platform/Skin.h"
#include "ui/SkinDraw.h"
#include "ui/UiMessages.h"

#include <QDir>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <cstring>

namespace {

// Caption colours of OK, Cancel and the pages' all-check buttons.
constexpr COLORREF kOkText[4] = {0xFFFFFF, 0xF1EB62, 0xF1EB62, 0xBEB9B3};
constexpr COLORREF kMenuText[4] = {0xFBF1D8, 0xF1EB62, 0xF1EB62, 0xFBF1D8};
// Index i names button kFirstButton + i, so this order must match the ids OnMenuButton switches
// on.
constexpr int kMenuTexts[CLocalSetupMenuPage::kButtons] = {IDS_LSETUP_MENU_GLOBAL, IDS_LSETUP_MENU_OPACITY,
                                                           IDS_LSETUP_MENU_AUDIOBUF, IDS_LSETUP_MENU_CAMNAME,
                                                           IDS_LSETUP_MENU_DEINTERLACE};
// Command ids, not indexes: subtract kFirstButton to reach the button in m_btnMenu.
constexpr int kMenuAudioBuffer = 452;
constexpr int kMenuCameraName = 453;
constexpr int kMenuDeinterlace = 454;

// Gives a skinned button its bitmap, a bold 9-point Arial caption, its four caption colours and
// its resource text, either centred or starting `left` pixels in.
void SetupTextButton(CSkinTextButton& b, int bitmap, int textId, int left, bool centre,
                     const COLORREF (&colours)[4])
{
    b.SetBitmap(static_cast<UINT>(bitmap));
    b.SetFont(9, 0, 700, "Arial Bold");
    for (int i = 0; i < 4; ++i)
        b.m_crText[i] = colours[i];
    b.SetText(left, LoadResString(textId), centre);
}

} // namespace

FolderChooser DefaultFolderChooser()
{
    // An empty answer means the folder dialog was left without a choice; `*chosen` is then left as
    // it was and false tells the caller to keep its old path.
    return [](QWidget* parent, const QString& title, const QString& start, QString* chosen) {
        const QString dir = AskFileName(parent, FileAsk::Folder, title, start);
        if (dir.isEmpty())
            return false;
        *chosen = dir;
        return true;
    };
}

// ---------------------------------------------------------------------------
// Page base

CLocalPage::CLocalPage(CLocalSetupDlg* host) : Dialog(host, Qt::Widget), m_pHost(host) {}

// Every page reaches the frame's record by reference, not a copy, so one page's edit is seen by
// the others at once and by the caller after the window ends.
LocalSetupRecord& CLocalPage::Record() const
{
    return *m_pHost->m_pRecord;
}

// The frame's slot for this page is cleared before the window goes, so later Show*Page,
// ShowOnlyPage or destructor calls never reach a page being torn down.
bool CLocalPage::DestroyWindow()
{
    if (m_pHost)
        m_pHost->ForgetChild(this);
    return Dialog::DestroyWindow();
}

void CLocalPage::PostNcDestroy()
{
    // Deferred delete: the object stays alive for any of its own handlers still running on the
    // stack.
    deleteLater();
}

void CLocalPage::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    DrawBitmap(p, m_bmpBack, 0, 0, width(), height(), true, 0);
}

// ---------------------------------------------------------------------------
// Frame

CLocalSetupDlg::CLocalSetupDlg(QWidget* pMainWnd, ILocalSetupHost* pHost, LocalSetupRecord* pRecord,
                               BYTE nOpacity)
    : Dialog(pMainWnd), m_pRecord(pRecord), m_nOpacity(nOpacity), m_pSetupHost(pHost),
      m_chooseFolder(DefaultFolderChooser())
{
    // The four frame buttons are members; their control ids are what WindowProc's switch
    // recognises on a click.
    for (auto [button, id] : {std::pair<CSkinButton*, int>{&m_btnSet, kIdSet},
                              {&m_btnOk, kIdOk},
                              {&m_btnCancel, kIdCancel},
                              {&m_btnClose, kIdClose}}) {
        button->setParent(this);
        button->SetDlgCtrlID(id);
    }
    // Enter, Esc and Alt+F4 do nothing here (the skin's key rules); the
    // background drags the window.
    SetSkinKeyRules(true);
    SetDragFromBackground(true);
}

// Only pages not yet destroyed still hold a pointer here, since each destroyed page cleared its
// slot through ForgetChild; this keeps a page from being deleted twice.
CLocalSetupDlg::~CLocalSetupDlg()
{
    // Children die with the frame; none may reach back into it meanwhile.
    for (QWidget* w : {static_cast<QWidget*>(m_pMenuPage), static_cast<QWidget*>(m_pGlobalPage),
                       static_cast<QWidget*>(m_pOpacityPage), static_cast<QWidget*>(m_pAudioBufferPage),
                       static_cast<QWidget*>(m_pDeinterlacePage), static_cast<QWidget*>(m_pCameraNamePage),
                       static_cast<QWidget*>(m_pListPicker)}) {
        if (w)
            delete w;
    }
}

bool CLocalSetupDlg::OnInitDialog()
{
    Dialog::OnInitDialog();
    m_bmpBack = LoadSkinBitmap(IDB_LSETUP_BACK);
    m_btnSet.SetBitmap(IDB_LSETUP_SET);
    m_btnSet.setGeometry(22, 1, 71, 65);
    SetupTextButton(m_btnOk, IDB_LSETUP_OK, IDS_LSETUP_OK, 0, true, kOkText);
    m_btnOk.setGeometry(400, 516, 97, 22);
    SetupTextButton(m_btnCancel, IDB_LSETUP_OK, IDS_LSETUP_CANCEL, 0, true, kOkText);
    m_btnCancel.setGeometry(501, 516, 97, 22);
    m_btnClose.SetBitmap(IDB_LSETUP_CLOSE);
    m_btnClose.setGeometry(580, 12, 26, 26);

    // Fixed to the skin's size and centred on the owner's top-level frame; without an owner the
    // window keeps its placed position.
    setFixedSize(kWidth, kHeight);
    if (QWidget* owner = parentWidget()) {
        const QRect o = owner->window()->frameGeometry();
        move(o.center() - QPoint(kWidth / 2, kHeight / 2));
    }
    // Opening the menu makes it select its first button, so a content page is already shown when
    // the window appears.
    OnSet();
    // The transparency shape comes from the background scaled to the window; a missing bitmap
    // passes an empty image.
    SetTransparent(this, m_nOpacity, m_bmpBack.isNull() ? QImage() : m_bmpBack.scaled(kWidth, kHeight));
    return true;
}

void CLocalSetupDlg::OnSet()
{
    // The menu is made once and only reshown: ShowOnlyPage never lists it, so it lives as long as
    // the frame.
    m_btnSet.SetState(1);
    if (!m_pMenuPage) {
        m_pMenuPage = new CLocalSetupMenuPage(this);
        m_pMenuPage->Create();
    }
    m_pMenuPage->show();
}

// Each slot is tested on its own, so whichever one holds `child` is nulled and the rest are left
// as they are.
void CLocalSetupDlg::ForgetChild(QWidget* child)
{
    if (child == m_pMenuPage)
        m_pMenuPage = nullptr;
    if (child == m_pGlobalPage)
        m_pGlobalPage = nullptr;
    if (child == m_pOpacityPage)
        m_pOpacityPage = nullptr;
    if (child == m_pAudioBufferPage)
        m_pAudioBufferPage = nullptr;
    if (child == m_pDeinterlacePage)
        m_pDeinterlacePage = nullptr;
    if (child == m_pCameraNamePage)
        m_pCameraNamePage = nullptr;
    if (child == m_pListPicker)
        m_pListPicker = nullptr;
}

void CLocalSetupDlg::ShowOnlyPage(QWidget* keep)
{
    // A copy of the slots: each DestroyWindow nulls its slot through ForgetChild while the loop
    // still walks this array. Passing nullptr closes every content page and the pop-up.
    QWidget* pages[] = {m_pGlobalPage,      m_pOpacityPage,    m_pAudioBufferPage,
                        m_pDeinterlacePage, m_pCameraNamePage, m_pListPicker};
    for (QWidget* w : pages) {
        if (w && w != keep)
            static_cast<Wnd*>(w)->DestroyWindow();
    }
}

template <typename Page, typename... Args> void CLocalSetupDlg::OpenPage(Page*& slot, Args&&... args)
{
    // Others go first, so at most one content page exists. A page already in its slot is reused
    // with its state, and the extra arguments only reach a newly made page.
    ShowOnlyPage(slot);
    if (!slot) {
        slot = new Page(this, std::forward<Args>(args)...);
        slot->Create();
    }
    slot->show();
}

void CLocalSetupDlg::ShowGlobalPage()
{
    OpenPage(m_pGlobalPage);
}

void CLocalSetupDlg::ShowOpacityPage()
{
    OpenPage(m_pOpacityPage, kOpacityRows);
}

void CLocalSetupDlg::ShowAudioBufferPage()
{
    OpenPage(m_pAudioBufferPage, kAudioBufferRows);
}

void CLocalSetupDlg::ShowDeinterlacePage()
{
    OpenPage(m_pDeinterlacePage);
}

void CLocalSetupDlg::ShowCameraNamePage()
{
    OpenPage(m_pCameraNamePage);
}

void CLocalSetupDlg::OpenListPicker(QWidget* pOwnerPage, int nItemId, const ListPickerRequest* pRequest,
                                    int nColumnsMode)
{
    // One pop-up at a time: any previous one is destroyed before the new one takes the slot.
    ClosePicker();
    m_pListPicker = new CLocalListPickerPopup(pOwnerPage, nItemId, pRequest, nColumnsMode, this);
    m_pListPicker->Create(this);
}

void CLocalSetupDlg::OnPickerGone(Wnd* pPopup)
{
    // A late notice from a pop-up already replaced leaves the current one's slot alone.
    if (pPopup == m_pListPicker)
        m_pListPicker = nullptr;
}

void CLocalSetupDlg::ClosePicker()
{
    if (m_pListPicker)
        m_pListPicker->DestroyWindow();
}

void CLocalSetupDlg::OnListPicked(QWidget* pOwnerPage, int nItemId, int nIndex)
{
    // An index of -1, a missing owner, or an owner that is not the live global page drops the
    // pick; a destroyed global page has a null slot, so its picks never arrive.
    if (nIndex == -1 || !pOwnerPage || pOwnerPage != m_pGlobalPage)
        return;
    m_pGlobalPage->OnListPicked(nItemId, nIndex);
}

std::string CLocalSetupDlg::EditedFolder() const
{
    // strnlen is bounded by the field size less one, so a field without a terminator still reads
    // at most 259 characters. An empty field on writable media falls back to the host's data
    // folder in force, the folder the record could not hold.
    std::string folder(m_pRecord->Location, ::strnlen(m_pRecord->Location, sizeof m_pRecord->Location - 1));
    if (folder.empty() && m_pSetupHost && !m_pSetupHost->ReadOnlyMedia())
        folder = m_pSetupHost->DataFolder();
    return folder;
}

LRESULT CLocalSetupDlg::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    // Only clicks from a control carry a nonzero lParam. Cancel and Close zero m_nFolderCheck, so
    // a folder answer still pending finds its check number gone and does nothing.
    if (msg == WM_COMMAND && CommandCode(wParam) == BN_CLICKED && lParam != 0) {
        switch (CommandId(wParam)) {
        case kIdSet:
            OnSet();
            return 0;
        case kIdOk:
            OnOk();
            return 0;
        case kIdCancel:
        case kIdClose:
            m_nFolderCheck = 0;
            ShowOnlyPage(nullptr);
            EndDialog(kModalCancel);
            return 0;
        default:
            break;
        }
    }
    // Enter, Esc and the window manager's close never end the window.
    if (msg == WM_CLOSE || (msg == WM_COMMAND && lParam == 0))
        return 0;
    return Dialog::WindowProc(msg, wParam, lParam);
}

void CLocalSetupDlg::OnOk()
{
    if (m_nFolderCheck != 0)
        return; // the folder is being tried
    ClosePicker();
    const std::string folder = EditedFolder();
    if (!m_pSetupHost || m_pSetupHost->ReadOnlyMedia()) {
        FinishOk(folder, FolderTry::Writable);
        return;
    }
    // Trying the folder makes and writes in it: a share that stopped
    // answering would hold the window. It is tried aside; past the folders'
    // bound the operator is asked about it as for one that cannot be written.
    const int check = ++m_nLastFolderCheck;
    m_nFolderCheck = check;
    m_btnOk.Enable(false);
    update();
    const auto answer = [this, check, folder](FolderTry found) {
        if (m_nFolderCheck != check)
            return;
        m_nFolderCheck = 0;
        m_btnOk.Enable(true);
        update();
        FinishOk(folder, found);
    };
    StartFolderJob<bool>(
        this, folder, [folder] { return Paths::CanWriteDataFolder(folder); },
        [answer](bool writable) { answer(writable ? FolderTry::Writable : FolderTry::Unwritable); });
    QTimer::singleShot(FolderAnswerBound(), this, [answer] { answer(FolderTry::NoAnswer); });
}

void CLocalSetupDlg::FinishOk(const std::string& folder, FolderTry found)
{
    // AcceptDataFolder runs its own loop; the guarded pointer turns null if the frame is deleted
    // meanwhile, and no member may be touched after that.
    QPointer<CLocalSetupDlg> alive(this);
    const bool accepted = !m_pSetupHost || m_pSetupHost->AcceptDataFolder(this, folder, found);
    // The question ran its own loop: the window may have gone with the main window.
    if (!alive)
        return;
    if (!accepted) {
        // Back on the page that holds the folder.
        ShowGlobalPage();
        return;
    }
    ShowOnlyPage(nullptr);
    EndDialog(kModalOk);
}

namespace {

// Left of OK and Cancel: the data folder chosen is being tried.
const QRect kFolderCheckLine(197, 516, 198, 22);

} // namespace

void CLocalSetupDlg::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    DrawBitmap(p, m_bmpBack, 0, 0, kWidth, kHeight, true, 0);
    // The status line shows only while a try is pending; OnOk and `answer` both call update() so
    // it appears and disappears at once.
    if (m_nFolderCheck == 0)
        return;
    p.setPen(Qt::white);
    p.setFont(MakeSkinFont("Arial Bold", 8, 700));
    p.drawText(kFolderCheckLine, Qt::AlignVCenter | Qt::AlignRight | Qt::TextSingleLine,
               ResourceLibrary::Current().LoadResString(IDS_CHECKING_DATA_FOLDER));
}

std::vector<QRect> CLocalSetupDlg::PartsShown() const
{
    // The status line is drawn on the frame outside any child, so its rectangle is listed beside
    // the children.
    return ChildrenAndLines({kFolderCheckLine});
}

void CLocalSetupDlg::mousePressEvent(QMouseEvent* e)
{
    // A press on the frame's own surface drops the pop-up and drags the window.
    if (e->button() == Qt::LeftButton && childAt(e->position().toPoint()) == nullptr)
        ClosePicker();
    Dialog::mousePressEvent(e);
}

// ---------------------------------------------------------------------------
// Menu

CLocalSetupMenuPage::CLocalSetupMenuPage(CLocalSetupDlg* host) : CLocalPage(host)
{
    for (int i = 0; i < kButtons; ++i) {
        m_btnMenu[i].setParent(this);
        // The ids run from kFirstButton, so OnMenuButton can index m_btnMenu with id -
        // kFirstButton.
        m_btnMenu[i].SetDlgCtrlID(kFirstButton + i);
    }
}

bool CLocalSetupMenuPage::OnInitDialog()
{
    CLocalPage::OnInitDialog();
    m_bmpBack = LoadSkinBitmap(IDB_LSETUP_MENU_BACK);
    for (int i = 0; i < kButtons; ++i) {
        SetupTextButton(m_btnMenu[i], IDB_LSETUP_MENU_BUTTON, kMenuTexts[i], 34, false, kMenuText);
        m_btnMenu[i].setGeometry(2, 1 + 40 * i, 170, 35);
    }
    setGeometry(14, 74, 174, 430);
    // The audio players take their buffers when they start: while video runs
    // the setting cannot be changed (for the life of this menu).
    if (Host()->SetupHost() && Host()->SetupHost()->VideoViewMode() != 0)
        m_btnMenu[kMenuAudioBuffer - kFirstButton].Enable(false);
    m_btnMenu[kMenuCameraName - kFirstButton].Show(true);
    m_btnMenu[kMenuDeinterlace - kFirstButton].Show(false);
    OnMenuButton(kFirstButton);
    return true;
}

void CLocalSetupMenuPage::OnMenuButton(int id)
{
    // Ids outside the menu's range, which can come from any click this page is sent, are ignored.
    if (id < kFirstButton || id >= kFirstButton + kButtons)
        return;
    // Checked again here as well as by disabling the button, since the call can come straight from
    // code, not only from a click.
    if (id == kMenuAudioBuffer && Host()->SetupHost() && Host()->SetupHost()->VideoViewMode() != 0)
        return;
    for (CSkinTextButton& b : m_btnMenu)
        b.SetState(0);
    m_btnMenu[id - kFirstButton].SetState(1);
    switch (id) {
    case 450:
        Host()->ShowGlobalPage();
        break;
    case 451:
        Host()->ShowOpacityPage();
        break;
    case kMenuAudioBuffer:
        Host()->ShowAudioBufferPage();
        break;
    case kMenuCameraName:
        Host()->ShowCameraNamePage();
        break;
    // Every remaining id in range, kMenuDeinterlace included, opens the deinterlace page.
    default:
        Host()->ShowDeinterlacePage();
        break;
    }
}

LRESULT CLocalSetupMenuPage::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    // No lParam test here: OnMenuButton's range check drops ids that are not menu buttons.
    if (msg == WM_COMMAND && CommandCode(wParam) == BN_CLICKED) {
        OnMenuButton(CommandId(wParam));
        return 0;
    }
    return CLocalPage::WindowProc(msg, wParam, lParam);
}

// ---------------------------------------------------------------------------
// List pop-up

CLocalListPickerPopup::CLocalListPickerPopup(QWidget* pOwnerPage, int nItemId,
                                             const ListPickerRequest* pRequest, int nColumnsMode,
                                             QWidget* pParent)
    : CListPickerPopup(pOwnerPage, nItemId, pRequest, nColumnsMode, pParent)
{
}

LocalListLayout CLocalListPickerPopup::Layout() const
{
    // No layout is cached; it is recomputed on each call from the shown count, the width and the
    // columns mode.
    return LayoutLocalList(ShownCount(), PopupWidth(), QRect(), QPoint(), ColumnsMode());
}

int CLocalListPickerPopup::Rows() const
{
    // Integer division: a partial row at the bottom is not counted.
    return Layout().contentHeight / kLocalListRowHeight;
}

PickerStrip CLocalListPickerPopup::StripRect(int i) const
{
    const LocalListLayout l = Layout();
    PickerStrip strip;
    // An index out of range gives a default-built strip.
    if (i < 0 || i >= l.count)
        return strip;
    for (int k = 0; k < 3; ++k) {
        const QRect& r = l.rowParts[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)];
        // Right and bottom are left + width and top + height, one past QRect::right() and
        // bottom(); only the middle piece, k == 1, carries the true flag.
        strip[static_cast<std::size_t>(k)] =
            PickerPiece{r.left(), r.top(), r.left() + r.width(), r.top() + r.height(), k == 1};
    }
    return strip;
}

QRect CLocalListPickerPopup::CellRect(int i) const
{
    const LocalListLayout l = Layout();
    return i >= 0 && i < l.count ? l.cells[static_cast<std::size_t>(i)] : QRect();
}

// ---------------------------------------------------------------------------
// The modal run for the main window

namespace {

class CLocalSetupWindow : public IMainModalWindow
{
public:
    CLocalSetupWindow(CLocalSetupDlg* dlg, CLocalSetupDlg** slot) : m_dlg(dlg), m_slot(slot) {}
    // m_dlg is a guarded pointer: it reads null once the main window has deleted the frame, and
    // deleting null does nothing.
    ~CLocalSetupWindow() override
    {
        // The main window owns it as its parent and may have ended it first.
        // Deleted now, not later: it calls its host until it is gone.
        if (m_dlg && !m_dlg->IsDestroyed())
            m_dlg->DestroyWindow();
        delete m_dlg.data();
    }
    int Run() override
    {
        // -1 when the frame was gone before the run began.
        if (!m_dlg)
            return -1;
        if (m_slot)
            *m_slot = m_dlg.data();
        const int result = m_dlg->DoModal();
        // Cleared even when the window went during its run: the slot would
        // point at nothing.
        if (m_slot)
            *m_slot = nullptr;
        return result;
    }
    WndHandle Handle() const override { return m_dlg ? m_dlg->Handle() : WndHandle(); }

private:
    QPointer<CLocalSetupDlg> m_dlg;
    CLocalSetupDlg** m_slot;
};

} // namespace

std::unique_ptr<IMainModalWindow> MakeLocalSetupWindow(QWidget* pMainWnd, ILocalSetupHost* pHost,
                                                       LocalSetupRecord* pRecord, BYTE nOpacity,
                                                       CLocalSetupDlg** runningSlot)
{
    // The frame is parented to the main window but deleted by this wrapper; runningSlot may be
    // null, and then nothing is published.
    return std::make_unique<CLocalSetupWindow>(new CLocalSetupDlg(pMainWnd, pHost, pRecord, nOpacity),
                                               runningSlot);
}
