/*
 * Collects a server's address, port, ID, password and description and, on OK, records the entry in
 * the address book while, when needed, looking the address up, ending the dialog only when both
 * jobs are done. BeginOkWait sets the pending flags and disables the fields. Each job's callback
 * clears its flag and calls OkStepDone, which calls FinishOk once nothing is pending. m_bReady
 * stays 0 until OnInitDialog ends and while PutFields runs, so change handlers ignore text the
 * code writes. RunConnectDialog hands the result to its target while the dialog still exists.
 */
#include "net/ConnectDlg.h"

#include "net/AddressBookDlg.h"
#include "net/AddressBookStore.h"
#include "net/ResIds.h"
#include "net/Wire.h"
#include "platform/FolderJob.h"
#include "platform/ModalRun.h"
#include "platform/ResourceLibrary.h"
#include "platform/Skin.h"
#include "ui/PromptDlg.h"
#include "ui/SkinDraw.h"
#include "ui/UiMessages.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <ctime>

namespace {

// Command ids of OK and Cancel, also the end results that RunAddressBook and RunConnectDialog
// compare against.
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;

// Text buttons of both dialogs: white, white, cyan on hover, grey disabled.
constexpr COLORREF kButtonText[4] = {RGB(255, 255, 255), RGB(255, 255, 255), RGB(0, 255, 255),
                                     RGB(156, 156, 156)};
constexpr COLORREF kEditText = RGB(60, 60, 120);

// String ids of the five field labels, in the order paintEvent draws them top to bottom, matching
// the label bitmaps IDB_CONNECT_LABEL_FIRST + i.
constexpr int kLabelIds[5] = {IDS_CONNECT_ADDRESS, IDS_CONNECT_PORT, IDS_CONNECT_ID, IDS_CONNECT_PASSWORD,
                              IDS_CONNECT_DESCRIPTION};

// Every edit is 16 pixels high; only position, width and length limit differ.
void SetupEdit(CSkinEdit& edit, int x, int y, int width, int maxLength)
{
    edit.setGeometry(x, y, width, 16);
    edit.SetTextColor(kEditText);
    edit.setMaxLength(maxLength);
}

} // namespace

// Latin-1 maps each byte to the character with the same code, so a byte string passes through an
// edit and back through ToBytes unchanged.
QString FromBytes(const std::string& bytes)
{
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::string ToBytes(const QString& text)
{
    const QByteArray bytes = text.toLatin1();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// Lines beyond the box's text slots are dropped and lineCount counts only those kept: four lines
// into three slots give lineCount 3.
BookMessage MakeBookMessage(const QFont& font, std::initializer_list<QString> lines, int buttons)
{
    BookMessage box;
    box.lineCount = static_cast<int>(std::min<std::size_t>(lines.size(), box.text.size()));
    std::size_t i = 0;
    for (const QString& line : lines) {
        if (i >= box.text.size())
            break;
        box.text[i] = line;
        box.width[i] = BookMessageWidth(font, line);
        ++i;
    }
    box.buttons = buttons;
    return box;
}

void SetupDialogTextButton(CSkinTextButton& button, int bitmap, int textId, int x, int y)
{
    SetupCaptionButton(button, static_cast<UINT>(bitmap), ResourceLibrary::Current().LoadResString(textId),
                       kButtonText);
    button.setGeometry(x, y, 100, 27);
}

// The font's advance widened by a fifth and cut to an int by the cast: 100 pixels of text give
// 120.
int BookMessageWidth(const QFont& font, const QString& text)
{
    return static_cast<int>(QFontMetrics(font).horizontalAdvance(text) * 1.2);
}

// Seconds since 1970 from the C library clock, cut to 32 bits.
std::uint32_t IConnectDlgHost::Now() const
{
    return static_cast<std::uint32_t>(std::time(nullptr));
}

std::string IConnectDlgHost::AskOpenFile(QWidget* over, const std::string& folder)
{
    return ToBytes(AskFileName(over, FileAsk::Open, QString(), FromBytes(folder), QStringLiteral("(*.log)")));
}

std::string IConnectDlgHost::AskSaveFile(QWidget* over, const std::string& folder)
{
    return ToBytes(AskFileName(over, FileAsk::Save, QString(), FromBytes(folder), QStringLiteral("(*.log)")));
}

CConnectDlg::CConnectDlg(QWidget* parent, IConnectDlgHost& host, BYTE alpha, HostResolver resolve)
    : Dialog(parent), m_host(host), m_nAlpha(alpha), m_resolve(std::move(resolve)), m_editAddress(this),
      m_editPort(this), m_editID(this), m_editPassword(this), m_editDescription(this), m_btnAddressBook(this),
      m_btnDefault(this), m_btnModify(this), m_btnOK(this), m_btnCancel(this)
{
    // The ids let WindowProc route EN_CHANGE and BN_CLICKED notifications to the handlers by
    // control.
    m_editAddress.SetDlgCtrlID(IDC_ADDRESS);
    m_editPort.SetDlgCtrlID(IDC_PORT);
    m_editID.SetDlgCtrlID(IDC_ID);
    m_editPassword.SetDlgCtrlID(IDC_PASSWORD);
    m_editDescription.SetDlgCtrlID(IDC_DESCRIPTION);
    m_btnAddressBook.SetDlgCtrlID(IDC_ADDRESS_BOOK);
    m_btnDefault.SetDlgCtrlID(IDC_DEFAULT);
    m_btnModify.SetDlgCtrlID(IDC_MODIFY);
    m_btnOK.SetDlgCtrlID(kIdOk);
    m_btnCancel.SetDlgCtrlID(kIdCancel);
    SetSkinKeyRules(false);
    SetDragFromBackground(true);
}

bool CConnectDlg::OnInitDialog()
{
    const ResourceLibrary& res = ResourceLibrary::Current();
    m_bmpBack = res.LoadBitmap(IDB_CONNECT_BACK);
    for (int i = 0; i < 5; ++i) {
        // The label bitmaps have consecutive resource ids, one per label.
        m_bmpLabel[static_cast<std::size_t>(i)] = res.LoadBitmap(IDB_CONNECT_LABEL_FIRST + i);
        m_strLabel[static_cast<std::size_t>(i)] = res.LoadResString(kLabelIds[i]);
    }
    SetupEdit(m_editAddress, 130, 23, 152, kAddressEditLimit);
    SetupEdit(m_editPort, 130, 46, 107, kPortEditLimit);
    SetupEdit(m_editID, 130, 69, 210, kIdEditLimit);
    SetupEdit(m_editPassword, 130, 92, 210, kPasswordEditLimit);
    m_editPassword.setEchoMode(QLineEdit::Password);
    SetupEdit(m_editDescription, 130, 115, 210, kDescriptionEditLimit);
    m_btnAddressBook.SetBitmap(IDB_CONNECT_BOOK_BUTTON);
    m_btnAddressBook.setGeometry(327, 20, 17, 23);
    // Default and Modify share one place; ShowPortMode shows only one of them at a time.
    SetupDialogTextButton(m_btnDefault, IDB_CONNECT_PORT_BUTTON, IDS_CONNECT_DEFAULT_PORT, 246, 41);
    SetupDialogTextButton(m_btnModify, IDB_CONNECT_PORT_BUTTON, IDS_CONNECT_CHOOSE_PORT, 246, 41);
    SetupDialogTextButton(m_btnOK, IDB_DIALOG_BUTTON, IDS_DIALOG_OK, 138, 148);
    SetupDialogTextButton(m_btnCancel, IDB_DIALOG_BUTTON, IDS_DIALOG_CANCEL, 244, 148);

    setFixedSize(kWidth, kHeight);
    CenterOverOwner(*this);

    LoadServerIP();
    // A session of this run that the registry does not know (one started
    // from the command line) is the server the operator last used.
    IConnectDlgHost::LastServer last;
    if (m_host.LastSessionServer(last) && !last.address.empty()) {
        m_strAddress = last.address;
        m_nPort = last.port;
        m_bDefaultPort = last.port == kDefaultServerPort ? 1 : 0;
        m_strID = last.id;
        m_strDescription = last.description;
    }
    m_editAddress.SetWindowText(FromBytes(m_strAddress));
    // Without saved passwords, ID and password start blank in the edits, whatever the members
    // hold.
    if (m_host.SavePassword()) {
        m_editID.SetWindowText(FromBytes(m_strID));
        m_editPassword.SetWindowText(FromBytes(m_strPassword));
    } else {
        m_editID.SetWindowText(QString());
        m_editPassword.SetWindowText(QString());
    }
    m_editDescription.SetWindowText(FromBytes(m_strDescription));
    // In default mode the port edit is left empty; otherwise it shows the port number, e.g.
    // "8000".
    if (!m_bDefaultPort)
        m_strPort = std::to_string(m_nPort);
    else
        m_strPort.clear();
    m_editPort.SetWindowText(FromBytes(m_strPort));
    ShowPortMode();
    SetTransparent(this, m_nAlpha, m_bmpBack);
    // Set last, so that OnChangeAddress ignores every text written above and the description just
    // filled in survives.
    m_bReady = 1;
    return true;
}

void CConnectDlg::ShowPortMode()
{
    // Exactly one of Modify and Default is visible, and the port can be typed only when it is not
    // the default.
    m_btnModify.Show(m_bDefaultPort != 0);
    m_btnDefault.Show(m_bDefaultPort == 0);
    m_editPort.setEnabled(m_bDefaultPort == 0);
}

void CConnectDlg::TakeFields()
{
    m_strAddress = ToBytes(m_editAddress.GetWindowText());
    m_strPort = ToBytes(m_editPort.GetWindowText());
    m_strID = ToBytes(m_editID.GetWindowText());
    m_strPassword = ToBytes(m_editPassword.GetWindowText());
    m_strDescription = ToBytes(m_editDescription.GetWindowText());
}

void CConnectDlg::PutFields()
{
    // Putting the values back is no edit of the operator's.
    const BYTE ready = m_bReady;
    m_bReady = 0;
    m_editAddress.SetWindowText(FromBytes(m_strAddress));
    m_editPort.SetWindowText(FromBytes(m_strPort));
    m_editID.SetWindowText(FromBytes(m_strID));
    m_editPassword.SetWindowText(FromBytes(m_strPassword));
    m_editDescription.SetWindowText(FromBytes(m_strDescription));
    // Restored rather than set to 1, so a PutFields before OnInitDialog finishes leaves the change
    // handlers off.
    m_bReady = ready;
}

LRESULT CConnectDlg::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_CLOSE) {
        OnCancel();
        return 0;
    }
    if (msg == WM_COMMAND) {
        const int id = CommandId(wParam);
        const WORD code = CommandCode(wParam);
        // Change notices from the other edits are consumed here and never reach the base dialog.
        if (code == EN_CHANGE) {
            if (id == IDC_ADDRESS)
                OnChangeAddress();
            else if (id == IDC_PORT)
                OnChangePort();
            return 0;
        }
        if (code == BN_CLICKED) {
            switch (id) {
            case kIdOk:
                OnOK();
                return 0;
            case kIdCancel:
                OnCancel();
                return 0;
            case IDC_ADDRESS_BOOK:
                OnAddressBook();
                return 0;
            case IDC_DEFAULT:
                OnDefault();
                return 0;
            case IDC_MODIFY:
                OnModify();
                return 0;
            default:
                break;
            }
        }
    }
    return Dialog::WindowProc(msg, wParam, lParam);
}

void CConnectDlg::OnChangeAddress()
{
    // Before init ends, and during PutFields, writes to the edits clear nothing.
    if (!m_bReady)
        return;
    OnAddressOrPortChanged();
    // Any edit of address or port (a port edit goes the same way) empties the description field.
    m_editDescription.SetWindowText(QString());
}

void CConnectDlg::OnChangePort()
{
    OnChangeAddress();
}

void CConnectDlg::OnDefault()
{
    m_btnModify.Show(true);
    m_btnDefault.Show(false);
    // The port text and member are set before OnChangePort, which clears the description;
    // TakeFields then copies every edit back into the members.
    UseDefaultPort();
    m_editPort.SetWindowText(FromBytes(m_strPort));
    m_editPort.setEnabled(false);
    // The port changed even when its text did not.
    OnChangePort();
    TakeFields();
}

void CConnectDlg::OnModify()
{
    m_btnDefault.Show(true);
    m_btnModify.Show(false);
    ChoosePort();
    // The port edit starts empty and focused for the operator to type a port.
    m_editPort.SetWindowText(QString());
    m_editPort.setEnabled(true);
    m_editPort.setFocus();
    OnChangePort();
    TakeFields();
}

void CConnectDlg::OnOK()
{
    // While OK waits, a second OK does nothing unless the record has passed its time bound; it
    // then stops waiting for the record, and the dialog ends if no look-up is pending.
    if (m_bOkWaiting) {
        // Past the bound the operator may go on without the book.
        if (m_bRecordLate && m_bRecordPending) {
            m_bRecordPending = false;
            OkStepDone();
        }
        return;
    }
    TakeFields();
    // A port TakePort rejects is cleared and focused, and the dialog stays open.
    if (!TakePort()) {
        m_editPort.SetWindowText(QString());
        m_editPort.setFocus();
        return;
    }
    // No recorder to look for: said in words, not left to the connection's
    // failure ("Cannot assign requested address!").
    if (QString::fromLatin1(m_strAddress.c_str()).trimmed().isEmpty()) {
        // The QPointer turns null if the dialog is deleted while the nested message box runs.
        QPointer<CConnectDlg> self(this);
        m_host.RunMessageBox(
            this, MakeBookMessage(font(), {ResourceLibrary::Current().LoadResString(IDS_CONNECT_NO_ADDRESS)},
                                  BookMessage::OkOnly));
        if (!self)
            return; // ended while the box ran
        m_editAddress.setFocus();
        return;
    }
    LimitTexts();
    SaveServerIP();
    // CannotOpen stands until the record's callback reports. BeginOkWait runs before either job
    // starts, so both pending flags are set before any callback can clear them.
    m_lastRecord = RecordResult::CannotOpen;
    BeginOkWait();
    StartBookRecord(this, AddressBookPath(m_host.DataLocation()), BookRecord(), m_host.Now(),
                    [this](RecordResult result) {
                        m_lastRecord = result;
                        m_bRecordPending = false;
                        OkStepDone();
                    });
    // The look-up runs only when NeedsLookUp asks for it; its answer replaces m_strAddress before
    // OkStepDone.
    if (NeedsLookUp(m_strAddress, m_resolve)) {
        m_bLookUpPending = true;
        StartFolderJob<std::string>(
            this, std::string(),
            [address = m_strAddress, resolve = m_resolve] { return LookedUp(address, resolve); },
            [this](std::string address) {
                m_strAddress = std::move(address);
                m_bLookUpPending = false;
                OkStepDone();
            });
    }
    update();
}

void CConnectDlg::BeginOkWait()
{
    m_bOkWaiting = true;
    m_bRecordPending = true;
    m_bRecordLate = false;
    // Every control but Cancel is disabled while OK waits.
    for (QWidget* w : std::initializer_list<QWidget*>{&m_editAddress, &m_editPort, &m_editID, &m_editPassword,
                                                      &m_editDescription})
        w->setEnabled(false);
    for (CSkinButton* b :
         std::initializer_list<CSkinButton*>{&m_btnAddressBook, &m_btnDefault, &m_btnModify, &m_btnOK})
        b->Enable(false);
    // If the record is still pending after FolderAnswerBound, OK is enabled again and the wait
    // line changes to say the book has not answered; a finished or cancelled wait makes the timer
    // do nothing.
    QTimer::singleShot(FolderAnswerBound(), this, [this] {
        if (!m_bOkWaiting || !m_bRecordPending)
            return;
        m_bRecordLate = true;
        m_btnOK.Enable(true);
        update();
    });
}

void CConnectDlg::OkStepDone()
{
    if (!m_bOkWaiting)
        return;
    // Until both jobs are done, a finished step only repaints the wait line.
    if (m_bRecordPending || m_bLookUpPending) {
        update();
        return;
    }
    FinishOk();
}

void CConnectDlg::FinishOk()
{
    m_bOkWaiting = false;
    update();
    // A full book is reported, yet the dialog still ends with OK.
    if (m_lastRecord == RecordResult::Full) {
        QPointer<CConnectDlg> self(this);
        m_host.RunMessageBox(this, MakeBookMessage(font(),
                                                   {QStringLiteral("Connection lists are Full..."),
                                                    QStringLiteral("Your data goes unrecorded.")},
                                                   BookMessage::OkOnly));
        if (!self)
            return; // ended while the box ran
    }
    // Writes the members, including any looked-up address, back into the edits before ending.
    PutFields();
    End(kIdOk);
}

QString CConnectDlg::WaitLine() const
{
    if (!m_bOkWaiting)
        return QString();
    const ResourceLibrary& res = ResourceLibrary::Current();
    // A pending record is reported before a pending look-up.
    if (m_bRecordPending)
        return res.LoadResString(m_bRecordLate ? IDS_CONNECT_RECORD_NO_ANSWER : IDS_CONNECT_RECORDING);
    return m_bLookUpPending ? res.LoadResString(IDS_CONNECT_LOOKING_UP) : QString();
}

void CConnectDlg::End(int result)
{
    // Clearing the wait flag makes OkStepDone return early for any callback that arrives after the
    // end.
    m_bOkWaiting = false;
    m_nEndedWith = result;
    EndDialog(result);
}

void CConnectDlg::OnCancel()
{
    // A record asked for by OK goes on; a look-up's answer is dropped.
    End(kIdCancel);
}

int CConnectDlg::RunAddressBook(BookChoice& choice)
{
    BookChoice chosen;
    // The book is parented to this dialog's parent, with alpha 255; its choice reaches `choice`
    // only on OK.
    const int result =
        RunModal<CAddressBookDlg>(new CAddressBookDlg(parentWidget(), m_host, 255),
                                  [&chosen](CAddressBookDlg& book, int) { chosen = book.Result(); });
    if (result == kIdOk)
        choice = chosen;
    return result;
}

void CConnectDlg::OnAddressBook()
{
    // The connect dialog is hidden while the book runs and shown again either way.
    hide();
    BookChoice choice;
    if (RunAddressBook(choice) == kIdOk) {
        // A chosen entry fills the members and edits; ShowPortMode follows, as the entry may
        // switch the port mode, and TakeFields then reads the edits back into the members.
        TakeFromBook(choice, m_host.SavePassword());
        PutFields();
        ShowPortMode();
        TakeFields();
    }
    show();
}

void CConnectDlg::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    DrawBitmap(p, m_bmpBack, 0, 0, kWidth, kHeight, false, 0);
    p.setFont(BuildBoldLogFont(9));
    p.setPen(Qt::white);
    for (int i = 0; i < 5; ++i) {
        // The rows are 23 pixels apart from a bottom edge of 39: row 0's label covers y 24 to 39
        // beside the address edit at 23, and row 1's covers 47 to 62 beside the port edit at 46.
        const int y = 39 + 23 * i;
        DrawBitmap(p, m_bmpLabel[static_cast<std::size_t>(i)], 14, y - 15, 120, y, false, 0);
        p.drawText(QRect(QPoint(14, y - 15), QPoint(119, y - 1)), Qt::AlignCenter | Qt::TextSingleLine,
                   m_strLabel[static_cast<std::size_t>(i)]);
    }
    const QString line = WaitLine();
    if (!line.isEmpty()) {
        // Between the description and the buttons.
        p.setFont(MakeSkinFont("Arial Bold", 8, 700));
        p.drawText(QRect(14, 132, kWidth - 28, 15), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                   line);
    }
}

bool RunConnectDialog(QWidget* parent, IConnectDlgHost& host, IConnectTarget& target, BYTE alpha,
                      HostResolver resolve)
{
    // The hand-over happens while the dialog still exists: the main window
    // may end during the run, and the dialog with it.
    bool handed = false;
    const int result = RunModal<CConnectDlg>(new CConnectDlg(parent, host, alpha, std::move(resolve)),
                                             [&](CConnectDlg& dlg, int run) {
                                                 if (run == kIdOk)
                                                     handed = dlg.HandOver(target);
                                             });
    return result == kIdOk && handed;
}
