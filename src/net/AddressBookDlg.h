// The address book dialog: the servers of the book newest first, one list
// row per record (row i is record i, also for a record without an address).
// The operator picks one (OK), deletes one, edits a description, imports
// another book or exports this one. Whenever the dialog closes, OK or Cancel,
// the book is written back, newest first.
//
// Every read and write of a file runs aside (the book's as it opens and
// closes, an imported file's, an exported one): meanwhile the dialog says
// what it waits for in the description box's place, and past the folders'
// bound that the folder does not answer. The operator may leave at any time
// (Cancel, or the window's close); a write goes on without the dialog, a
// read is dropped. A book that was never read is never written back.
#pragma once

#include "net/AddressBook.h"
#include "net/AddressBookStore.h"
#include "net/ConnectDlg.h"
#include "platform/Wnd.h"
#include "ui/SkinButton.h"
#include "ui/SkinEdit.h"
#include "ui/SkinListCtrl.h"

#include <QImage>

#include <functional>
#include <memory>

class CAddressBookDlg : public Dialog, private IImportPrompt
{
    Q_OBJECT
public:
    static constexpr int kWidth = 433;
    static constexpr int kHeight = 457;

    static constexpr int IDC_LIST = 914;
    static constexpr int IDC_DELETE = 480;
    static constexpr int IDC_EDIT = 481;
    static constexpr int IDC_SAVE = 482;
    static constexpr int IDC_IMPORT = 483;
    static constexpr int IDC_EXPORT = 484;
    static constexpr int IDC_DESCRIPTION = 530;

    CAddressBookDlg(QWidget* parent, IConnectDlgHost& host, BYTE alpha);
    ~CAddressBookDlg() override;

    bool OnInitDialog() override;
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    // Writes the book back (once) and closes.
    bool DestroyWindow() override;

    void LoadConnectInfo();
    void SortByLastUse() { m_book.SortByLastUse(); }
    void FillList();
    // Starts rewriting the book file from the table (once). A book file that
    // exists but could not be read is left alone, so that nothing in it is
    // lost. `done` hears how it went (null: a failure is told by the next
    // dialog). False when nothing is written.
    bool WriteConnectInfoFile(std::function<void(bool)> done = nullptr);
    // The book is being written at the close.
    bool Saving() const { return m_bSaving; }
    // The book's records are in the list (read, or taken from a write still
    // under way).
    bool Loaded() const { return m_bLoaded; }
    // The result the dialog ended with; -1 while it runs.
    int EndedWith() const { return m_nEndedWith; }
    // What the dialog waits for (empty when nothing); past the folders'
    // bound, that the folder does not answer.
    QString WaitLine() const;

    void OnOK();
    void OnCancel();
    void OnDelete();
    void OnEdit();
    void OnSave();
    void OnImport();
    void OnExport();
    // A row became selected and focused.
    void OnItemChangedList(int row);

    // The chosen server after OK (empty before).
    BookChoice Result() const;

    IConnectDlgHost& m_host;
    BYTE m_nAlpha;
    std::string m_strPath; // the book file
    CAddressBook m_book;
    BookReadReport m_loadReport;
    int m_nSelected = -1;

    // Results of OK.
    std::string m_strAddress;
    std::string m_strPort;
    std::string m_strID;
    std::string m_strPassword;
    std::string m_strDescription;

    CSkinListCtrl m_list;
    CSkinTextButton m_btnOK;
    CSkinTextButton m_btnCancel;
    CSkinTextButton m_btnDelete;
    CSkinTextButton m_btnEdit;
    CSkinTextButton m_btnSave;
    CSkinTextButton m_btnImport;
    CSkinTextButton m_btnExport;
    CColorEdit m_editDescription;
    QImage m_bmpBack;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    bool AskOverwriteAll() override;
    bool AskOverwriteOne(const AddressBookRecord& imported) override;
    void AbandonEdit();
    void EnableRowButtons(bool enable);
    void CheckSelection();
    int DescriptionColumn() const;
    void ShowLines(std::initializer_list<QString> lines, int buttons, int* answer = nullptr);
    void Close(int result);

    void OnBookWritten(bool written);
    void End(int result);
    void TakeBook(const BookRead& read);
    void OnImportRead(const ImportSource& source);
    void OnExported(bool written);
    // The dialog waits for a file: everything but Cancel is off, and the
    // line stands in the description box's place.
    void BeginWait(int line, int lateLine);
    void EndWait();

    bool m_bLoaded = false;
    bool m_bWritten = false;
    bool m_bSaving = false;
    int m_nCloseResult = 0;
    int m_nEndedWith = -1;
    int m_nWaitLine = 0;
    int m_nLateLine = 0;
    bool m_bWaitLate = false;
    int m_nWaitSerial = 0;
    // Closed (OK or Cancel): what a read or an export brings back is no
    // longer wanted.
    bool m_bClosing = false;
};
