/*
 * Qt dialog that shows the address book as a list in which row i always stands for record i of
 * m_book. The book is read off the dialog by StartBookRead, or taken from a write still pending,
 * and the table is written back once through WriteConnectInfoFile, which m_bWritten guards, on
 * Close, DestroyWindow or destruction. Reads, imports, exports and the save on close go through
 * BeginWait and EndWait: these disable the controls and show a wait line in paintEvent that
 * changes to a late line after FolderAnswerBound. OK hands back the chosen record through Result
 * with an empty password, and the dialog itself is the IImportPrompt that Import asks about
 * duplicates.
 */
#include "net/AddressBookDlg.h"

#include "net/AddressBookStore.h"
#include "net/ResIds.h"
#include "platform/FolderJob.h"
#include "platform/ResourceLibrary.h"
#include "platform/Skin.h"
#include "ui/PromptDlg.h"
#include "ui/SkinDraw.h"
#include "ui/UiMessages.h"

#include <QHeaderView>
#include <QPainter>
#include <QPointer>
#include <QSignalBlocker>
#include <QTimer>
#include <algorithm>
#include <filesystem>

namespace {

// Control IDs of OK and Cancel, dispatched by WindowProc on BN_CLICKED.
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;

constexpr COLORREF kListText = RGB(60, 60, 120);

void SetupButton(CSkinTextButton& button, int textId, int x, int y)
{
    SetupDialogTextButton(button, IDB_DIALOG_BUTTON, textId, x, y);
}

// The same ASCII-only lowering that the import comparison applies, so the address shown for a
// duplicate reads as it was compared.
std::string Lower(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

} // namespace

// The book path is fixed at construction from the host's data location.
CAddressBookDlg::CAddressBookDlg(QWidget* parent, IConnectDlgHost& host, BYTE alpha)
    : Dialog(parent), m_host(host), m_nAlpha(alpha), m_strPath(AddressBookPath(host.DataLocation())),
      m_list(this), m_btnOK(this), m_btnCancel(this), m_btnDelete(this), m_btnEdit(this), m_btnSave(this),
      m_btnImport(this), m_btnExport(this), m_editDescription(this)
{
    m_list.SetDlgCtrlID(IDC_LIST);
    m_btnOK.SetDlgCtrlID(kIdOk);
    m_btnCancel.SetDlgCtrlID(kIdCancel);
    m_btnDelete.SetDlgCtrlID(IDC_DELETE);
    m_btnEdit.SetDlgCtrlID(IDC_EDIT);
    m_btnSave.SetDlgCtrlID(IDC_SAVE);
    m_btnImport.SetDlgCtrlID(IDC_IMPORT);
    m_btnExport.SetDlgCtrlID(IDC_EXPORT);
    m_editDescription.SetDlgCtrlID(IDC_DESCRIPTION);
    SetSkinKeyRules(false);
    SetDragFromBackground(true);
    // Both signals go to CheckSelection, which acts only when the focused row is also selected.
    connect(&m_list, &QTreeWidget::itemSelectionChanged, this, [this] { CheckSelection(); });
    connect(&m_list, &QTreeWidget::currentItemChanged, this, [this] { CheckSelection(); });
}

CAddressBookDlg::~CAddressBookDlg()
{
    // After an earlier write from Close or DestroyWindow, m_bWritten makes this call do nothing.
    WriteConnectInfoFile();
}

bool CAddressBookDlg::OnInitDialog()
{
    m_bmpBack = ResourceLibrary::Current().LoadBitmap(IDB_BOOK_BACK);
    setFixedSize(kWidth, kHeight);
    CenterOverOwner(*this);

    m_list.setGeometry(10, 12, 414, 370);
    m_list.setSelectionMode(QAbstractItemView::SingleSelection);
    m_list.setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list.setHeaderHidden(true);
    m_list.setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    SetupButton(m_btnOK, IDS_DIALOG_OK, 228, 424);
    SetupButton(m_btnCancel, IDS_DIALOG_CANCEL, 327, 424);
    SetupButton(m_btnDelete, IDS_BOOK_DELETE, 13, 391);
    SetupButton(m_btnEdit, IDS_BOOK_EDIT, 113, 391);
    SetupButton(m_btnSave, IDS_BOOK_SAVE, 113, 391);
    SetupButton(m_btnImport, IDS_BOOK_IMPORT, 13, 424);
    SetupButton(m_btnExport, IDS_BOOK_EXPORT, 113, 424);
    m_btnSave.Show(false);
    m_editDescription.setGeometry(219, 393, 196, 22);
    m_editDescription.SetTextColor(kListText);
    // 259 characters, the bytes a description field can hold, so SetDescription's cut does not
    // shorten what was typed.
    m_editDescription.setMaxLength(static_cast<int>(kBookDescriptionField - 1));
    m_editDescription.SetWindowText(QString());
    m_editDescription.setEnabled(false);
    // No row is chosen yet, so OK, Delete and Edit start disabled.
    EnableRowButtons(false);

    SetTransparent(this, m_nAlpha, m_bmpBack);
    // The load starts last because TakeBook fills the list and its columns, which must already be
    // set up.
    LoadConnectInfo();
    return true;
}

void CAddressBookDlg::LoadConnectInfo()
{
    // A write still under way holds the book as it will be: the file is
    // older, and writing it back would undo that write.
    std::vector<AddressBookRecord> pending;
    // The pending records are taken as a clean read with no damage report, and nothing is waited
    // for.
    if (PendingBookRecords(m_strPath, pending)) {
        BookRead read;
        read.records = std::move(pending);
        read.report.records = static_cast<int>(read.records.size());
        TakeBook(read);
        return;
    }
    BeginWait(IDS_BOOK_READING, IDS_BOOK_READ_NO_ANSWER);
    StartBookRead(this, m_strPath, [this](const BookRead& read) {
        // A read that finishes after Close began is dropped, so it cannot replace the table being
        // saved.
        if (m_bClosing)
            return;
        EndWait();
        TakeBook(read);
    });
}

void CAddressBookDlg::TakeBook(const BookRead& read)
{
    // SetRecords keeps at most 2000 records.
    m_book.SetRecords(read.records);
    m_loadReport = read.report;
    // m_bLoaded allows writing, importing and exporting from now on.
    m_bLoaded = true;
    FillList();
    // ShowLines runs a modal box during which the dialog may be destroyed; self lets the second
    // message be skipped in that case.
    QPointer<CAddressBookDlg> self(this);
    // A write left by an earlier dialog that failed after it had gone.
    if (TakeUnreportedBookFailure(m_strPath))
        ShowLines({ResourceLibrary::Current().LoadResString(IDS_BOOK_NOT_SAVED)}, BookMessage::OkOnly);
    // CannotRead is reported as well, and WriteConnectInfoFile then declines to write, so an
    // unreadable file is not replaced by an empty table.
    if (self && (m_loadReport.Damaged() || m_loadReport.error == BookError::CannotRead))
        ShowLines({ResourceLibrary::Current().LoadResString(IDS_BOOK_DAMAGED),
                   ResourceLibrary::Current().LoadResString(IDS_BOOK_DAMAGED_KEPT)},
                  BookMessage::OkOnly);
}

void CAddressBookDlg::BeginWait(int line, int lateLine)
{
    m_nWaitLine = line;
    m_nLateLine = lateLine;
    m_bWaitLate = false;
    // Each BeginWait and EndWait raises the serial, so a timer left from an earlier wait sees a
    // different serial and does nothing.
    const int serial = ++m_nWaitSerial;
    // The edit is dropped: a description typed but not saved is lost.
    AbandonEdit();
    m_editDescription.hide();
    m_list.setEnabled(false);
    // Cancel stays enabled so that the operator can leave during a wait.
    for (CSkinTextButton* b : {&m_btnOK, &m_btnDelete, &m_btnEdit, &m_btnSave, &m_btnImport, &m_btnExport})
        b->Enable(false);
    // Once FolderAnswerBound has passed, the same wait shows its late line instead.
    QTimer::singleShot(FolderAnswerBound(), this, [this, serial] {
        if (serial != m_nWaitSerial || m_nWaitLine == 0)
            return;
        m_bWaitLate = true;
        update();
    });
    update();
}

void CAddressBookDlg::EndWait()
{
    m_nWaitLine = 0;
    m_bWaitLate = false;
    // Raising the serial makes the pending timer of this wait return without effect.
    ++m_nWaitSerial;
    m_editDescription.show();
    m_list.setEnabled(true);
    m_btnImport.Enable(true);
    m_btnExport.Enable(true);
    // Save shows only while a description is edited, and the wait ended any
    // edit: it is ready for the next one.
    m_btnSave.Enable(true);
    // The row buttons come back only when the chosen row still exists.
    EnableRowButtons(m_nSelected >= 0 && m_nSelected < m_book.Count());
    update();
}

int CAddressBookDlg::DescriptionColumn() const
{
    // With SavePassword, an ID column is inserted at 2 and the description moves to column 3.
    return m_host.SavePassword() ? 3 : 2;
}

void CAddressBookDlg::FillList()
{
    // Signals are blocked so that clearing and refilling the list does not call CheckSelection.
    const QSignalBlocker block(&m_list);
    m_list.DeleteAllItems();
    const bool withId = m_host.SavePassword();
    // Columns are created on the first fill only. Without the ID they are address 220, port 50 and
    // description 250 wide.
    if (m_list.columnCount() == 0) {
        const std::vector<int> widths =
            withId ? std::vector<int>{220, 50, 70, 250} : std::vector<int>{220, 50, 250};
        for (std::size_t i = 0; i < widths.size(); ++i)
            m_list.InsertColumn(static_cast<int>(i), QString(), widths[i]);
        m_list.SetStyle(static_cast<int>(widths.size()), kListText, true, 9, "Arial Bold");
    }
    // Every record gets its row, an empty address too, so that row i always
    // stands for record i.
    for (int i = 0; i < m_book.Count(); ++i) {
        const AddressBookRecord& r = m_book.At(i);
        const int row = m_list.InsertItem(i, FromBytes(r.address));
        m_list.SetItemText(row, 1, QString::number(r.port));
        if (withId)
            m_list.SetItemText(row, 2, FromBytes(r.id));
        m_list.SetItemText(row, DescriptionColumn(), FromBytes(r.description));
    }
}

// The first call sets m_bWritten even when it then declines, so no later call writes.
bool CAddressBookDlg::WriteConnectInfoFile(std::function<void(bool)> done)
{
    if (m_bWritten)
        return false;
    m_bWritten = true;
    // Not loaded, or the read failed: nothing is written, and false lets Close end at once.
    if (!m_bLoaded || m_loadReport.error == BookError::CannotRead)
        return false;
    QObject* hearer = done ? this : nullptr;
    // The current table goes to StartBookWrite; done is passed only when the caller gave one.
    StartBookWrite(hearer, m_strPath, m_book.Records(), std::move(done));
    return true;
}

bool CAddressBookDlg::DestroyWindow()
{
    // Ended from outside (the program's end): the write goes on without us.
    WriteConnectInfoFile();
    return Dialog::DestroyWindow();
}

void CAddressBookDlg::Close(int result)
{
    // A second close while the save is running ends with the result of the first close.
    if (m_bSaving) {
        // The operator leaves while the folder is written: the close asked
        // for first stands (a server chosen with OK is still taken).
        End(m_nCloseResult);
        return;
    }
    // What a read would bring is no longer wanted; an export goes on.
    m_bClosing = true;
    m_nCloseResult = result;
    // False means there is nothing to write (already written, or not loaded), so the dialog ends
    // at once.
    if (!WriteConnectInfoFile([this](bool written) { OnBookWritten(written); })) {
        End(result);
        return;
    }
    // OnBookWritten acts only while this flag is set.
    m_bSaving = true;
    BeginWait(IDS_BOOK_SAVING, IDS_BOOK_NO_ANSWER);
}

void CAddressBookDlg::OnBookWritten(bool written)
{
    // The dialog may already have ended through the second-close path in Close.
    if (!m_bSaving)
        return;
    m_bSaving = false;
    // The wait line is cleared directly, without EndWait, because the dialog ends next and its
    // controls need not come back.
    m_nWaitLine = 0;
    update();
    if (!written) {
        QPointer<CAddressBookDlg> self(this);
        ShowLines({ResourceLibrary::Current().LoadResString(IDS_BOOK_NOT_SAVED)}, BookMessage::OkOnly);
        // The dialog was destroyed while the message box was up.
        if (!self)
            return;
    }
    End(m_nCloseResult);
}

void CAddressBookDlg::End(int result)
{
    m_nEndedWith = result;
    EndDialog(result);
}

QString CAddressBookDlg::WaitLine() const
{
    if (m_nWaitLine == 0)
        return QString();
    // After FolderAnswerBound the late text replaces the normal one.
    return ResourceLibrary::Current().LoadResString(m_bWaitLate ? m_nLateLine : m_nWaitLine);
}

LRESULT CAddressBookDlg::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    // Closing the window goes through OnCancel, so it also passes through Close and its write.
    if (msg == WM_CLOSE) {
        OnCancel();
        return 0;
    }
    // Only button clicks are dispatched here; every other message goes to the base class.
    if (msg == WM_COMMAND && CommandCode(wParam) == BN_CLICKED) {
        switch (CommandId(wParam)) {
        case kIdOk:
            OnOK();
            return 0;
        case kIdCancel:
            OnCancel();
            return 0;
        case IDC_DELETE:
            OnDelete();
            return 0;
        case IDC_EDIT:
            OnEdit();
            return 0;
        case IDC_SAVE:
            OnSave();
            return 0;
        case IDC_IMPORT:
            OnImport();
            return 0;
        case IDC_EXPORT:
            OnExport();
            return 0;
        default:
            break;
        }
    }
    return Dialog::WindowProc(msg, wParam, lParam);
}

void CAddressBookDlg::EnableRowButtons(bool enable)
{
    m_btnOK.Enable(enable);
    m_btnDelete.Enable(enable);
    m_btnEdit.Enable(enable);
}

void CAddressBookDlg::AbandonEdit()
{
    m_editDescription.SetWindowText(QString());
    m_editDescription.setEnabled(false);
    m_btnEdit.Show(true);
    m_btnSave.Show(false);
}

void CAddressBookDlg::CheckSelection()
{
    // The focused row counts only when it is also selected.
    const int row = m_list.GetFocusedItem();
    const QTreeWidgetItem* item = row >= 0 ? m_list.topLevelItem(row) : nullptr;
    if (item && item->isSelected())
        OnItemChangedList(row);
}

void CAddressBookDlg::OnItemChangedList(int row)
{
    // Choosing the row already chosen keeps an edit that is under way.
    if (row < 0 || row >= m_book.Count())
        return;
    if (row != m_nSelected)
        AbandonEdit();
    m_nSelected = row;
    EnableRowButtons(true);
}

void CAddressBookDlg::OnDelete()
{
    if (m_nSelected < 0 || m_nSelected >= m_book.Count())
        return;
    AbandonEdit();
    const int row = m_nSelected;
    // The record and the list row are removed at the same index, so row i still stands for record
    // i.
    m_book.Delete(row);
    {
        // The list must not pick a row of its own meanwhile.
        const QSignalBlocker block(&m_list);
        delete m_list.takeTopLevelItem(row);
        m_list.clearSelection();
    }
    if (m_book.Count() > 0) {
        // The same index stays chosen, or the last row if the last one was deleted: with 5
        // records, deleting row 4 leaves 4 and chooses row 3.
        m_nSelected = std::min(row, m_book.Count() - 1);
        // The row chosen now is the one drawn chosen.
        const QSignalBlocker block(&m_list);
        m_list.SelectRow(m_nSelected);
        EnableRowButtons(true);
    } else {
        m_nSelected = -1;
        EnableRowButtons(false);
    }
}

void CAddressBookDlg::OnEdit()
{
    if (m_nSelected < 0 || m_nSelected >= m_book.Count())
        return;
    // The edit box is filled from the description stored in the record.
    m_editDescription.SetWindowText(FromBytes(m_book.At(m_nSelected).description));
    m_editDescription.setEnabled(true);
    m_editDescription.setFocus();
    m_btnEdit.Show(false);
    m_btnSave.Show(true);
}

void CAddressBookDlg::OnSave()
{
    if (m_nSelected < 0 || m_nSelected >= m_book.Count())
        return;
    // SetDescription cuts to 259 bytes, and the list is refreshed from the stored value, so it
    // shows exactly what will be saved.
    m_book.SetDescription(m_nSelected, ToBytes(m_editDescription.GetWindowText()));
    m_editDescription.setEnabled(false);
    m_btnEdit.Show(true);
    m_btnSave.Show(false);
    m_list.SetItemText(m_nSelected, DescriptionColumn(), FromBytes(m_book.At(m_nSelected).description));
    m_list.setFocus();
}

BookChoice CAddressBookDlg::Result() const
{
    // The password is always empty, because OnOK clears it and the book never holds one.
    return BookChoice{m_strAddress, m_strPort, m_strID, m_strPassword, m_strDescription};
}

void CAddressBookDlg::OnOK()
{
    // Enter without a chosen row would hand back an empty server.
    if (m_nSelected < 0 || m_nSelected >= m_book.Count())
        return;
    // Enter while a description is edited: the typed description is kept,
    // not lost without a word.
    if (m_editDescription.isEnabled())
        OnSave();
    const AddressBookRecord& r = m_book.At(m_nSelected);
    m_strAddress = r.address;
    // The port is handed back as decimal text.
    m_strPort = std::to_string(r.port);
    m_strID = r.id;
    m_strPassword.clear();
    m_strDescription = r.description;
    // Close may start the write before the dialog ends.
    Close(kIdOk);
}

void CAddressBookDlg::OnCancel()
{
    Close(kIdCancel);
}

void CAddressBookDlg::ShowLines(std::initializer_list<QString> lines, int buttons, int* answer)
{
    // The result is stored only when the caller asked for it.
    const int result = m_host.RunMessageBox(this, MakeBookMessage(font(), lines, buttons));
    if (answer)
        *answer = result;
}

bool CAddressBookDlg::AskOverwriteAll()
{
    // Any answer other than kBookMessageOk counts as false.
    int answer = kBookMessageCancel;
    ShowLines({ResourceLibrary::Current().LoadResString(IDS_BOOK_OVERWRITE_ALL)}, BookMessage::OkCancel,
              &answer);
    return answer == kBookMessageOk;
}

bool CAddressBookDlg::AskOverwriteOne(const AddressBookRecord& imported)
{
    int answer = kBookMessageCancel;
    // The box names the lowercased address and the port before the question.
    ShowLines({FromBytes(Lower(imported.address)), QString::number(imported.port),
               ResourceLibrary::Current().LoadResString(IDS_BOOK_OVERWRITE_ONE)},
              BookMessage::OkCancel, &answer);
    return answer == kBookMessageOk;
}

void CAddressBookDlg::OnImport()
{
    // Importing is refused before the book is loaded and during any wait.
    if (!m_bLoaded || m_nWaitLine != 0)
        return;
    // The file dialog runs its own loop: the window may end during it.
    QPointer<CAddressBookDlg> self(this);
    const std::string file = m_host.AskOpenFile(this, AddressBookFolder(m_host.DataLocation()));
    // Checked again after the file dialog, because a wait may have begun while it ran.
    if (file.empty() || !self || m_nWaitLine != 0)
        return;
    BeginWait(IDS_BOOK_IMPORTING, IDS_BOOK_IMPORT_NO_ANSWER);
    // Imports from one folder are read one at a time, the newest asked next:
    // a folder that does not answer holds one thread, however often the book
    // is opened again to import from it.
    StartLatestFolderJob<ImportSource>(
        this, "import:" + std::filesystem::path(file).parent_path().string(),
        [file] { return ReadImportSource(file); },
        [this](const ImportSource& source) {
            // An import read that finishes after Close began is dropped.
            if (m_bClosing)
                return;
            EndWait();
            OnImportRead(source);
        });
}

void CAddressBookDlg::OnImportRead(const ImportSource& source)
{
    // The boxes run their own loops: the window may end during any of them.
    QPointer<CAddressBookDlg> self(this);
    // The dialog is the prompt here, and its message boxes may end the dialog.
    const ImportReport report = m_book.Import(source, *this);
    // With format None nothing changed, so the list and the chosen row are left as they are.
    if (!self || report.format == ImportFormat::None)
        return;
    // The rows now stand for other records: nothing stays chosen.
    AbandonEdit();
    m_nSelected = -1;
    EnableRowButtons(false);
    FillList();
    if (report.leftOut > 0) {
        const ResourceLibrary& res = ResourceLibrary::Current();
        // Two lines, for example "3 …" for the servers left out and "2000 …" for the limit.
        ShowLines(
            {QStringLiteral("%1 %2").arg(report.leftOut).arg(res.LoadResString(IDS_BOOK_LEFT_OUT)),
             QStringLiteral("%1 %2").arg(kAddressBookMaxRecords).arg(res.LoadResString(IDS_BOOK_LIMIT))},
            BookMessage::OkOnly);
    }
    // self is checked again because the previous box may have ended the dialog.
    if (report.error == BookError::Truncated && self) {
        ShowLines({ResourceLibrary::Current().LoadResString(IDS_BOOK_DAMAGED),
                   ResourceLibrary::Current().LoadResString(IDS_BOOK_DAMAGED_KEPT)},
                  BookMessage::OkOnly);
    }
}

void CAddressBookDlg::OnExport()
{
    if (!m_bLoaded || m_nWaitLine != 0)
        return;
    QPointer<CAddressBookDlg> self(this);
    const std::string file = m_host.AskSaveFile(this, AddressBookFolder(m_host.DataLocation()));
    if (file.empty() || !self || m_nWaitLine != 0)
        return;
    BeginWait(IDS_BOOK_EXPORTING, IDS_BOOK_EXPORT_NO_ANSWER);
    // Two exports to one file are written in the order they were asked.
    StartFolderLaneJob<bool>(
        this, file,
        [file, records = m_book.Records()] {
            CAddressBook book;
            book.SetRecords(records);
            return book.Export(file);
        },
        [this](bool written) {
            // The export result is ignored once the dialog is closing.
            if (m_bClosing)
                return;
            EndWait();
            OnExported(written);
        });
}

void CAddressBookDlg::OnExported(bool written)
{
    // Nothing is written to a file that cannot be created; the operator who
    // chose it is told so rather than left to find the file missing.
    if (!written)
        ShowLines({ResourceLibrary::Current().LoadResString(IDS_BOOK_NOT_EXPORTED)}, BookMessage::OkOnly);
}

void CAddressBookDlg::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The background is always drawn; the text is drawn only during a wait.
    DrawBitmap(p, m_bmpBack, 0, 0, kWidth, kHeight, false, 0);
    const QString line = WaitLine();
    if (line.isEmpty())
        return;
    // In the description box's place, hidden while the dialog waits.
    p.setPen(Qt::white);
    p.setFont(MakeSkinFont("Arial Bold", 8, 700));
    // The rectangle covers the area of the hidden description box at 219,393.
    p.drawText(QRect(219, 386, 205, 34), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap, line);
}
