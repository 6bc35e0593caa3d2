// The connect dialog and the address book as windows: set-up from the
// registry, the port buttons, a server taken from the book, the full-book
// message, and the book's list, deletion and import. They need a widget
// application (QApplication).
#include "../WidgetInput.h"
#include "addressbook_testdir.h"
#include "net/AddressBookDlg.h"
#include "net/AddressBookStore.h"
#include "net/ConnectDlg.h"
#include "net/ResIds.h"
#include "platform/FolderJob.h"
#include "platform/RegKey.h"
#include "platform/ResourceLibrary.h"
#include "platform/Skin.h"
#include "ui/SkinColors.h"
#include "ui/UiMessages.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <deque>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class FakeDlgHost : public IConnectDlgHost
{
public:
    std::string location;
    bool savePassword = true;
    std::vector<BookMessage> boxes;
    std::deque<int> answers; // kBookMessageOk when empty
    std::string openFile;
    std::string saveFile;

    bool SavePassword() const override { return savePassword; }
    std::string DataLocation() const override { return location; }
    int RunMessageBox(QWidget*, const BookMessage& message) override
    {
        boxes.push_back(message);
        if (answers.empty())
            return kBookMessageOk;
        const int a = answers.front();
        answers.pop_front();
        return a;
    }
    std::uint32_t Now() const override { return 777; }
    std::string AskOpenFile(QWidget*, const std::string&) override { return openFile; }
    std::string AskSaveFile(QWidget*, const std::string&) override { return saveFile; }
    std::optional<LastServer> last;
    bool LastSessionServer(LastServer& server) const override
    {
        if (last)
            server = *last;
        return last.has_value();
    }
};

// A connect dialog whose address book answers at once.
class TestConnectDlg : public CConnectDlg
{
public:
    using CConnectDlg::CConnectDlg;
    BookChoice choice;
    int RunAddressBook(BookChoice& out) override
    {
        out = choice;
        return 1;
    }
};

class FakeTarget : public IConnectTarget
{
public:
    int port = 0;
    std::string address;
    bool StartConnection(const std::string& a, int p, const std::string&, const std::string&,
                         const std::string&) override
    {
        address = a;
        port = p;
        return true;
    }
};

AddressBookRecord Rec(const std::string& address, std::uint32_t port, std::uint32_t lastUse,
                      const std::string& description = std::string())
{
    AddressBookRecord r;
    r.address = address;
    r.port = port;
    r.description = description;
    r.lastUse = lastUse;
    return r;
}

class ConnectDlgWidgetTest : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            GTEST_SKIP() << "the dialogs need QApplication in this test program's main";
        RegKey::SetStoreFileForTesting(dir.File("registry.conf"));
        host.location = dir.Path();
        // The built strings, so that a line the dialogs show is its text.
        static ResourceLibrary strings;
        if (!strings.IsLoaded()) {
            ASSERT_TRUE(strings.Load(ResourceLibrary::DefaultFile())) << ResourceLibrary::DefaultFile();
        }
        ResourceLibrary::SetCurrent(&strings);
    }
    void TearDown() override
    {
        RegKey::SetStoreFileForTesting(std::string());
        ResourceLibrary::SetCurrent(nullptr);
    }

    // Makes the book's file a FIFO nobody writes, so that reading it stalls
    // as on a share that stopped answering, and makes the folders' bound
    // short; empty when that fails.
    std::string StallTheBook()
    {
        if (!PumpUntil([] { return BookJobsRunning() == 0; }))
            return std::string();
        const std::string path = AddressBookPath(dir.Path());
        std::filesystem::create_directories(AddressBookFolder(dir.Path()));
        if (::mkfifo(path.c_str(), 0600) != 0)
            return std::string();
        SetFolderAnswerBoundForTesting(std::chrono::milliseconds(20));
        return path;
    }
    // Creates the book and waits until its file has been read.
    static bool Open(CAddressBookDlg& book)
    {
        return book.Create() && PumpUntil([&] { return book.Loaded(); });
    }
    void SelectRow(CAddressBookDlg& book, int row)
    {
        book.m_list.setCurrentItem(book.m_list.topLevelItem(row));
        book.m_list.topLevelItem(row)->setSelected(true);
    }

    BookTestDir dir;
    FakeDlgHost host;
};

} // namespace

TEST_F(ConnectDlgWidgetTest, SetUpShowsTheRememberedServer)
{
    {
        RegKey key;
        ASSERT_TRUE(key.Create(kServerIpKey));
        key.SetString("IP", "cam.example");
        key.SetString("ID", "viewer");
        key.SetString("Description", "Dock");
    }
    for (const bool save : {true, false}) {
        SCOPED_TRACE(save);
        host.savePassword = save;
        CConnectDlg dlg(nullptr, host, 200);
        ASSERT_TRUE(dlg.Create());
        EXPECT_EQ(dlg.m_editAddress.GetWindowText(), "cam.example");
        EXPECT_EQ(dlg.m_editID.GetWindowText(), save ? "viewer" : "");
        EXPECT_EQ(dlg.m_editDescription.GetWindowText(), "Dock");
        // No port stored: the default port, its field empty and off.
        EXPECT_EQ(dlg.m_bDefaultPort, 1);
        EXPECT_TRUE(dlg.m_btnModify.isVisibleTo(&dlg));
        EXPECT_FALSE(dlg.m_btnDefault.isVisibleTo(&dlg));
        EXPECT_FALSE(dlg.m_editPort.isEnabled());
        EXPECT_EQ(dlg.m_editPort.GetWindowText(), "");
        EXPECT_EQ(dlg.m_editPassword.echoMode(), QLineEdit::Password);
    }
}

// After a session started from the command line (the registry knows
// nothing of it), the dialog offers that server; an OK on an empty address
// is refused in words and the dialog stays for the address.
TEST_F(ConnectDlgWidgetTest, TheLastSessionsServerIsOfferedAndAnEmptyAddressRefused)
{
    {
        RegKey key;
        ASSERT_TRUE(key.Create(kServerIpKey));
        key.SetString("IP", "older.example");
    }
    struct Case
    {
        const char* what;
        int port;
        int defaultPort;
        const char* portText;
    };
    for (const Case& c : {Case{"its own port", 8123, 0, "8123"}, Case{"the default port", 2000, 1, ""}}) {
        SCOPED_TRACE(c.what);
        host.last = IConnectDlgHost::LastServer{"127.0.0.1", c.port, "admin", ""};
        CConnectDlg dlg(nullptr, host, 255, [](const std::string&, std::string&) { return false; });
        ASSERT_TRUE(dlg.Create());
        EXPECT_EQ(dlg.m_editAddress.GetWindowText(), "127.0.0.1");
        EXPECT_EQ(dlg.m_editPort.GetWindowText(), c.portText);
        EXPECT_EQ(dlg.m_bDefaultPort, c.defaultPort);
        EXPECT_EQ(dlg.m_editID.GetWindowText(), "admin");
    }

    host.last.reset();
    for (const char* typed : {"", "   "}) {
        SCOPED_TRACE(std::string("address \"") + typed + "\"");
        {
            RegKey key;
            ASSERT_TRUE(key.Create(kServerIpKey));
            key.SetString("IP", "older.example");
        }
        host.boxes.clear();
        CConnectDlg dlg(nullptr, host, 255, [](const std::string&, std::string&) { return false; });
        ASSERT_TRUE(dlg.Create());
        dlg.m_editAddress.SetWindowText(typed);
        ASSERT_TRUE(PressControl(dlg.m_btnOK));
        ASSERT_EQ(host.boxes.size(), 1u);
        EXPECT_EQ(host.boxes[0].text[0], "Type the recorder's address first.");
        EXPECT_EQ(host.boxes[0].buttons, BookMessage::OkOnly);
        QApplication::processEvents();
        EXPECT_EQ(dlg.EndedWith(), -1) << "the dialog stays for the address";
        EXPECT_TRUE(dlg.m_editAddress.isEnabled());
        EXPECT_TRUE(dlg.m_btnOK.isEnabled());
        // Nothing was stored: the remembered server is still the older one.
        CConnectDlg again(nullptr, host, 255);
        ASSERT_TRUE(again.Create());
        EXPECT_EQ(again.m_editAddress.GetWindowText(), "older.example");
        // A typed address then goes ahead.
        dlg.m_editAddress.SetWindowText("127.0.0.1");
        ASSERT_TRUE(PressControl(dlg.m_btnOK));
        ASSERT_TRUE(PumpUntil([&] { return dlg.EndedWith() == 1; }));
    }
}

TEST_F(ConnectDlgWidgetTest, PortButtonsAndABadPort)
{
    CConnectDlg dlg(nullptr, host, 255, [](const std::string&, std::string&) { return false; });
    ASSERT_TRUE(dlg.Create());
    dlg.m_editAddress.SetWindowText("10.0.0.5");
    dlg.m_editDescription.SetWindowText("Hall");
    ASSERT_TRUE(PressControl(dlg.m_btnModify));
    EXPECT_TRUE(dlg.m_editPort.isEnabled());
    EXPECT_EQ(dlg.m_editDescription.GetWindowText(), ""); // the port changed
    dlg.m_editPort.SetWindowText("70000");
    ASSERT_TRUE(PressControl(dlg.m_btnOK));
    // Refused: the field is emptied and nothing is stored.
    EXPECT_EQ(dlg.m_editPort.GetWindowText(), "");
    std::uint32_t stored = 0;
    RegKey key;
    EXPECT_FALSE(key.Open(kServerIpKey) && key.QueryDword("Port", stored));

    ASSERT_TRUE(PressControl(dlg.m_btnDefault));
    EXPECT_EQ(dlg.m_editPort.GetWindowText(), "2000");
    EXPECT_FALSE(dlg.m_editPort.isEnabled());
    ASSERT_TRUE(PressControl(dlg.m_btnOK));
    ASSERT_TRUE(PumpUntil([&] { return dlg.EndedWith() == 1; }));
    EXPECT_EQ(dlg.m_nPort, 2000);
    EXPECT_EQ(dlg.m_lastRecord, RecordResult::Added);
}

TEST_F(ConnectDlgWidgetTest, AServerTakenFromTheBookKeepsItsPort)
{
    TestConnectDlg dlg(nullptr, host, 255, [](const std::string&, std::string&) { return false; });
    ASSERT_TRUE(dlg.Create());
    dlg.m_editPassword.SetWindowText("typed");
    dlg.choice = BookChoice{"cam.example", "8123", "viewer", "", "Warehouse"};
    ASSERT_TRUE(PressControl(dlg.m_btnAddressBook));
    EXPECT_EQ(dlg.m_editAddress.GetWindowText(), "cam.example");
    EXPECT_EQ(dlg.m_editPort.GetWindowText(), "8123");
    EXPECT_TRUE(dlg.m_editPort.isEnabled());
    EXPECT_EQ(dlg.m_editPassword.GetWindowText(), "");
    EXPECT_EQ(dlg.m_editDescription.GetWindowText(), "Warehouse");
    ASSERT_TRUE(PressControl(dlg.m_btnOK));
    ASSERT_TRUE(PumpUntil([&] { return dlg.EndedWith() == 1; }));
    FakeTarget target;
    ASSERT_TRUE(dlg.HandOver(target));
    EXPECT_EQ(target.port, 8123);
    EXPECT_EQ(target.address, "cam.example");
}

TEST_F(ConnectDlgWidgetTest, AFullBookSaysSoAndTheConnectionGoesAhead)
{
    std::vector<AddressBookRecord> full;
    for (int i = 0; i < 2000; ++i)
        full.push_back(Rec(std::string("h") += std::to_string(i), 2000, 1));
    WriteAllBytes(AddressBookPath(dir.Path()), EncodeBook(full));
    CConnectDlg dlg(nullptr, host, 255, [](const std::string&, std::string&) { return false; });
    ASSERT_TRUE(dlg.Create());
    dlg.m_editAddress.SetWindowText("new.example");
    ASSERT_TRUE(PressControl(dlg.m_btnOK));
    ASSERT_TRUE(PumpUntil([&] { return dlg.EndedWith() == 1; }));
    EXPECT_EQ(dlg.m_lastRecord, RecordResult::Full);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].lineCount, 2);
    EXPECT_EQ(host.boxes[0].text[0], "Connection lists are Full...");
    EXPECT_EQ(host.boxes[0].text[1], "Your data goes unrecorded.");
    EXPECT_EQ(host.boxes[0].buttons, BookMessage::OkOnly);
    EXPECT_GT(host.boxes[0].width[0], 0);
    // The registry is written all the same.
    RegKey key;
    std::uint32_t port = 0;
    ASSERT_TRUE(key.Open(kServerIpKey));
    EXPECT_TRUE(key.QueryDword("Port", port));
}

TEST_F(ConnectDlgWidgetTest, BookRowsStandForRecordsAndDeletionsAreKept)
{
    const std::string path = AddressBookPath(dir.Path());
    WriteAllBytes(path, EncodeBook({Rec("a.example", 2000, 30, "A"), Rec("", 2001, 20, "no address"),
                                    Rec("c.example", 2002, 10, "C")}));
    host.savePassword = false;
    {
        CAddressBookDlg book(nullptr, host, 255);
        ASSERT_TRUE(Open(book));
        ASSERT_EQ(book.m_list.GetItemCount(), 3);
        EXPECT_EQ(book.m_list.columnCount(), 3);
        EXPECT_EQ(book.m_list.GetItemText(1, 0), "");
        EXPECT_EQ(book.m_list.GetItemText(1, 2), "no address");
        EXPECT_FALSE(book.m_btnOK.m_bEnabled);

        SelectRow(book, 2);
        EXPECT_EQ(book.m_nSelected, 2);
        EXPECT_TRUE(book.m_btnDelete.m_bEnabled);
        ASSERT_TRUE(PressControl(book.m_btnDelete));
        // The last row went: the new last row is chosen.
        EXPECT_EQ(book.m_nSelected, 1);
        EXPECT_EQ(book.m_list.GetItemCount(), 2);

        // The book was read aside before its rows came: Save answers all the
        // same once Edit shows it, under its own caption.
        ASSERT_TRUE(PressControl(book.m_btnEdit));
        EXPECT_TRUE(book.m_editDescription.isEnabled());
        EXPECT_EQ(book.m_btnSave.m_strText, "Save");
        book.m_editDescription.selectAll();
        TypeKeys(&book.m_editDescription, "Gate");
        ASSERT_TRUE(PressControl(book.m_btnSave));
        EXPECT_FALSE(book.m_btnSave.isVisible());
        EXPECT_TRUE(book.m_btnEdit.isVisible());
        EXPECT_EQ(book.m_list.GetItemText(1, 2), "Gate");

        ASSERT_TRUE(PressControl(book.m_btnOK));
        EXPECT_EQ(book.Result().address, "");
        EXPECT_EQ(book.Result().port, "2001");
        EXPECT_EQ(book.Result().description, "Gate");
        EXPECT_EQ(book.Result().password, "");
        ASSERT_TRUE(PumpUntil([&] { return book.EndedWith() == 1; }));
    }
    ASSERT_TRUE(PumpUntil([] { return BookJobsRunning() == 0; }));
    CAddressBook after;
    after.LoadConnectInfo(path);
    ASSERT_EQ(after.Count(), 2);
    EXPECT_EQ(after.At(1).description, "Gate");

    {
        // Cancel keeps deletions too.
        CAddressBookDlg book(nullptr, host, 255);
        ASSERT_TRUE(Open(book));
        SelectRow(book, 0);
        ASSERT_TRUE(PressControl(book.m_btnDelete));
        ASSERT_TRUE(PressControl(book.m_btnCancel));
        ASSERT_TRUE(PumpUntil([&] { return book.EndedWith() == 2; }));
    }
    ASSERT_TRUE(PumpUntil([] { return BookJobsRunning() == 0; }));
    after.LoadConnectInfo(path);
    ASSERT_EQ(after.Count(), 1);
    EXPECT_EQ(after.At(0).port, 2001u);

    {
        // Enter in the description being edited: the book closes with OK and
        // keeps what was typed.
        CAddressBookDlg book(nullptr, host, 255);
        ASSERT_TRUE(Open(book));
        SelectRow(book, 0);
        ASSERT_TRUE(PressControl(book.m_btnEdit));
        book.m_editDescription.selectAll();
        TypeKeys(&book.m_editDescription, "Yard");
        PressKey(&book.m_editDescription, Qt::Key_Return);
        ASSERT_TRUE(PumpUntil([&] { return book.EndedWith() == 1; }));
        EXPECT_EQ(book.Result().description, "Yard");
    }
    ASSERT_TRUE(PumpUntil([] { return BookJobsRunning() == 0; }));
    after.LoadConnectInfo(path);
    ASSERT_EQ(after.Count(), 1);
    EXPECT_EQ(after.At(0).description, "Yard");
}

// The rows drawn highlighted on the shown book are the chosen one or none:
// nothing chosen at opening, with the list holding the focus, and after a
// deletion the row that is chosen then.
TEST_F(ConnectDlgWidgetTest, TheBookHighlightsOnlyTheChosenRow)
{
    WriteAllBytes(
        AddressBookPath(dir.Path()),
        EncodeBook({Rec("a.example", 2000, 30), Rec("b.example", 2001, 20), Rec("c.example", 2002, 10)}));
    CAddressBookDlg book(nullptr, host, 255);
    ASSERT_TRUE(Open(book));
    book.show();
    book.activateWindow();
    book.m_list.setFocus();
    QApplication::processEvents();
    const QColor highlight = fromColorRef(SkinColor::Highlight());
    const auto highlighted = [&] {
        const QImage seen = book.m_list.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        std::vector<int> rows;
        for (int r = 0; r < book.m_list.GetItemCount(); ++r) {
            const QRect rect = book.m_list.visualItemRect(book.m_list.topLevelItem(r));
            if (QColor(seen.pixel(rect.left() + 3, rect.center().y())) == highlight)
                rows.push_back(r);
        }
        return rows;
    };
    EXPECT_EQ(highlighted(), std::vector<int>{});
    EXPECT_FALSE(book.m_btnOK.m_bEnabled);
    EXPECT_FALSE(book.m_btnDelete.m_bEnabled);

    const QRect second = book.m_list.visualItemRect(book.m_list.topLevelItem(1));
    ClickWidget(book.m_list.viewport(), second.center());
    QApplication::processEvents();
    EXPECT_EQ(book.m_nSelected, 1);
    EXPECT_TRUE(book.m_btnDelete.m_bEnabled);
    EXPECT_EQ(highlighted(), std::vector<int>{1});

    ASSERT_TRUE(PressControl(book.m_btnDelete));
    QApplication::processEvents();
    ASSERT_EQ(book.m_nSelected, 1);
    EXPECT_TRUE(book.m_btnOK.m_bEnabled);
    EXPECT_EQ(highlighted(), std::vector<int>{1}) << "the row chosen after the deletion";
    book.m_list.setFocus();
    QApplication::processEvents();
    EXPECT_EQ(highlighted(), std::vector<int>{1});
    ASSERT_TRUE(PressControl(book.m_btnCancel));
}

TEST_F(ConnectDlgWidgetTest, ImportTellsHowManyServersWereLeftOut)
{
    std::vector<AddressBookRecord> mine;
    for (int i = 0; i < 1999; ++i)
        mine.push_back(Rec(std::string("m") += std::to_string(i), 2000, 1));
    WriteAllBytes(AddressBookPath(dir.Path()), EncodeBook(mine));
    WriteAllBytes(dir.File("other.log"), EncodeBook({Rec("x", 1, 5), Rec("y", 1, 6), Rec("z", 1, 7)}));
    host.openFile = dir.File("other.log");
    CAddressBookDlg book(nullptr, host, 255);
    ASSERT_TRUE(Open(book));
    ASSERT_TRUE(PressControl(book.m_btnImport));
    ASSERT_TRUE(PumpUntil([&] { return !host.boxes.empty(); }));
    EXPECT_EQ(book.m_list.GetItemCount(), 2000);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_TRUE(host.boxes[0].text[0].startsWith("2 ")) << host.boxes[0].text[0].toStdString();
    EXPECT_TRUE(host.boxes[0].text[1].startsWith("2000 ")) << host.boxes[0].text[1].toStdString();
}

TEST_F(ConnectDlgWidgetTest, ADamagedBookIsReportedWhenItOpens)
{
    auto bytes = EncodeBook({Rec("a", 1, 1)});
    bytes.resize(bytes.size() + 9);
    WriteAllBytes(AddressBookPath(dir.Path()), bytes);
    CAddressBookDlg book(nullptr, host, 255);
    ASSERT_TRUE(Open(book));
    EXPECT_EQ(book.m_list.GetItemCount(), 1);
    EXPECT_EQ(host.boxes.size(), 1u);
}

namespace {

// Everything a reader of a FIFO gets until the writer closes it.
std::string ReadFifo(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    std::string bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return bytes;
}

std::vector<std::string> Addresses(const std::vector<AddressBookRecord>& records)
{
    std::vector<std::string> out;
    for (const AddressBookRecord& r : records)
        out.push_back(r.address);
    return out;
}

} // namespace

// The book's new file is a FIFO nobody reads: its write stalls as on a share
// that stopped answering. Closing the book returns at once and says it saves,
// then that the folder does not answer; the operator leaves. A book opened
// meanwhile starts from the book being written, and a server recorded
// meanwhile joins it: once the folder answers, the file holds both.
TEST_F(ConnectDlgWidgetTest, ClosingTheBookOnAStalledFolderDoesNotBlock)
{
    // Books closed by earlier tests are written first.
    ASSERT_TRUE(PumpUntil([] { return BookJobsRunning() == 0; }));
    const std::string path = AddressBookPath(dir.Path());
    WriteAllBytes(path, EncodeBook({Rec("a.example", 2000, 30), Rec("b.example", 2001, 20),
                                    Rec("c.example", 2002, 10)}));
    ASSERT_EQ(::mkfifo((path + ".new").c_str(), 0600), 0);
    SetFolderAnswerBoundForTesting(std::chrono::milliseconds(20));
    const ResourceLibrary& res = ResourceLibrary::Current();
    {
        CAddressBookDlg book(nullptr, host, 255);
        ASSERT_TRUE(Open(book));
        SelectRow(book, 0);
        ASSERT_TRUE(PressControl(book.m_btnDelete));
        ASSERT_TRUE(PressControl(book.m_btnOK)); // OK with b.example chosen
        EXPECT_EQ(book.EndedWith(), -1) << "the book waits for its file, the window answers";
        EXPECT_TRUE(book.Saving());
        EXPECT_FALSE(book.m_btnDelete.m_bEnabled);
        EXPECT_TRUE(book.m_btnCancel.m_bEnabled);
        EXPECT_EQ(book.WaitLine(), res.LoadResString(IDS_BOOK_SAVING));
        ASSERT_TRUE(PumpUntil([&] { return book.WaitLine() == res.LoadResString(IDS_BOOK_NO_ANSWER); }));
        ASSERT_TRUE(PressControl(book.m_btnCancel)); // leaves; the choice made with OK stands
        EXPECT_EQ(book.EndedWith(), 1);
        EXPECT_EQ(book.Result().address, "b.example");
    }
    EXPECT_EQ(BookJobsRunning(), 1);
    {
        CAddressBookDlg again(nullptr, host, 255);
        ASSERT_TRUE(Open(again));
        ASSERT_EQ(again.m_list.GetItemCount(), 2) << "the book being written, not the older file";
        EXPECT_EQ(again.m_list.GetItemText(0, 0), "b.example");
        EXPECT_TRUE(host.boxes.empty());
        ASSERT_TRUE(PressControl(again.m_btnCancel));
        ASSERT_TRUE(again.Saving()) << "written after the first";
        ASSERT_TRUE(PressControl(again.m_btnCancel));
    }
    {
        QObject asker;
        std::optional<RecordResult> recorded;
        StartBookRecord(&asker, path, Rec("d.example", 2003, 0), 900, [&](RecordResult r) { recorded = r; });
        ASSERT_TRUE(PumpUntil([&] { return recorded.has_value(); })) << "told from the book being written";
        EXPECT_EQ(*recorded, RecordResult::Added);
    }

    // The folder answers. Whichever of the three writes it held (the first
    // to take the book's file), the book ends as the newest: the held one
    // leaves its FIFO in the book's place, a later one a file over it, and
    // an older one never follows a newer.
    auto first = std::async(std::launch::async, [&] { return ReadFifo(path + ".new"); });
    ASSERT_EQ(first.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    const std::string held = first.get();
    ASSERT_TRUE(PumpUntil([] { return BookJobsRunning() == 0; }));
    struct stat st
    {
    };
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    CAddressBook after;
    if (S_ISREG(st.st_mode)) {
        after.LoadConnectInfo(path);
    } else {
        std::istringstream heldBytes(held);
        after.LoadConnectInfoFrom(heldBytes);
    }
    EXPECT_EQ(Addresses(after.Records()), (std::vector<std::string>{"d.example", "b.example", "c.example"}));
    EXPECT_FALSE(TakeUnreportedBookFailure(path));
    SetFolderAnswerBoundForTesting(std::chrono::milliseconds(5000));
}

// A book that cannot be written is told: by its own dialog when it is still
// there to hear it, else by the next dialog, once.
TEST_F(ConnectDlgWidgetTest, ABookThatCannotBeWrittenIsTold)
{
    // The Log folder's place is taken by a file: nothing can be written there.
    WriteAllBytes(dir.File("Log"), EncodeBook({}));
    const QString notSaved = ResourceLibrary::Current().LoadResString(IDS_BOOK_NOT_SAVED);
    {
        CAddressBookDlg book(nullptr, host, 255);
        ASSERT_TRUE(Open(book));
        ASSERT_TRUE(PressControl(book.m_btnCancel));
        ASSERT_TRUE(PumpUntil([&] { return book.EndedWith() == 2; }));
        ASSERT_EQ(host.boxes.size(), 1u);
        EXPECT_EQ(host.boxes[0].text[0], notSaved);
    }
    host.boxes.clear();
    {
        // Ended from outside: nobody hears the write.
        auto* book = new CAddressBookDlg(nullptr, host, 255);
        ASSERT_TRUE(Open(*book));
        book->DestroyWindow();
        ASSERT_TRUE(PumpUntil([] { return BookJobsRunning() == 0; }));
    }
    EXPECT_TRUE(host.boxes.empty());
    for (const std::size_t told : {1u, 0u}) {
        CAddressBookDlg book(nullptr, host, 255);
        ASSERT_TRUE(Open(book));
        ASSERT_EQ(host.boxes.size(), told) << "told by the next dialog, once";
        if (told) {
            EXPECT_EQ(host.boxes[0].text[0], notSaved);
        }
        host.boxes.clear();
        ASSERT_TRUE(PressControl(book.m_btnCancel));
        ASSERT_TRUE(PumpUntil([&] { return book.EndedWith() == 2; }));
        host.boxes.clear();
    }
}

namespace {

// Writes `bytes` to a FIFO once a reader has it open, then closes it: the
// reader's stalled read ends. `beforeClose` runs while the reader still waits.
void FeedFifo(const std::string& path, const std::vector<std::uint8_t>& bytes,
              const std::function<void()>& beforeClose = nullptr)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (beforeClose)
        beforeClose();
}

bool OnlyCancelAnswers(CAddressBookDlg& book)
{
    for (const CSkinTextButton* b :
         {&book.m_btnOK, &book.m_btnDelete, &book.m_btnEdit, &book.m_btnImport, &book.m_btnExport}) {
        if (b->m_bEnabled)
            return false;
    }
    return book.m_btnCancel.m_bEnabled && !book.m_list.isEnabled();
}

} // namespace

// The book's file is a FIFO nobody writes: its read stalls as on a share
// that stopped answering. The dialog opens at once, says it reads and then
// that the folder does not answer, and Cancel leaves it without writing a
// book it never read. Opened again, it fills once the folder answers.
TEST_F(ConnectDlgWidgetTest, TheBookOpensOnAStalledFolderAndMayBeLeft)
{
    const std::string path = StallTheBook();
    ASSERT_FALSE(path.empty());
    const ResourceLibrary& res = ResourceLibrary::Current();
    ASSERT_FALSE(res.LoadResString(IDS_BOOK_READING).isEmpty());
    {
        CAddressBookDlg book(nullptr, host, 255);
        ASSERT_TRUE(book.Create());
        EXPECT_FALSE(book.Loaded());
        EXPECT_EQ(book.m_list.GetItemCount(), 0);
        EXPECT_TRUE(OnlyCancelAnswers(book));
        EXPECT_EQ(book.WaitLine(), res.LoadResString(IDS_BOOK_READING));
        ASSERT_TRUE(PumpUntil([&] { return book.WaitLine() == res.LoadResString(IDS_BOOK_READ_NO_ANSWER); }));
        ASSERT_TRUE(PressControl(book.m_btnCancel));
        EXPECT_EQ(book.EndedWith(), 2) << "leaving never waits for the read";
        EXPECT_FALSE(book.Saving());
    }
    {
        CAddressBookDlg book(nullptr, host, 255);
        ASSERT_TRUE(book.Create());
        EXPECT_FALSE(book.Loaded()) << "read after the first read, which still waits";
        // Both reads get the book: the held one from the FIFO, the next one
        // from the file put in the FIFO's place before the first read ends.
        const std::vector<std::uint8_t> bytes =
            EncodeBook({Rec("a.example", 2000, 30), Rec("b.example", 2001, 40)});
        auto feed = std::async(std::launch::async, [&] {
            FeedFifo(path, bytes, [&] {
                WriteAllBytes(path + ".file", bytes);
                std::filesystem::rename(path + ".file", path);
            });
        });
        ASSERT_TRUE(PumpUntil([&] { return book.Loaded(); }));
        feed.wait();
        EXPECT_EQ(book.m_list.GetItemCount(), 2);
        EXPECT_EQ(book.m_list.GetItemText(0, 0), "b.example") << "newest first";
        EXPECT_TRUE(book.WaitLine().isEmpty());
        EXPECT_TRUE(book.m_btnImport.m_bEnabled);
        EXPECT_TRUE(book.m_editDescription.isVisibleTo(&book));
        EXPECT_TRUE(host.boxes.empty());
        ASSERT_TRUE(PressControl(book.m_btnCancel));
        ASSERT_TRUE(PumpUntil([&] { return book.EndedWith() == 2; }));
    }
    ASSERT_TRUE(PumpUntil([] { return BookJobsRunning() == 0; }));
    CAddressBook after;
    after.LoadConnectInfo(path);
    EXPECT_EQ(Addresses(after.Records()), (std::vector<std::string>{"b.example", "a.example"}))
        << "the book read late is written back whole";
    SetFolderAnswerBoundForTesting(std::chrono::milliseconds(5000));
}

// Import reads its file aside and export writes its file aside, each with
// its line and its bound; an export that cannot be written is told.
TEST_F(ConnectDlgWidgetTest, ImportAndExportWaitForTheirFilesAside)
{
    ASSERT_TRUE(PumpUntil([] { return BookJobsRunning() == 0; }));
    WriteAllBytes(AddressBookPath(dir.Path()), EncodeBook({Rec("mine.example", 2000, 10)}));
    SetFolderAnswerBoundForTesting(std::chrono::milliseconds(20));
    const ResourceLibrary& res = ResourceLibrary::Current();
    CAddressBookDlg book(nullptr, host, 255);
    ASSERT_TRUE(Open(book));

    host.openFile = dir.File("other.log");
    ASSERT_EQ(::mkfifo(host.openFile.c_str(), 0600), 0);
    ASSERT_TRUE(PressControl(book.m_btnImport));
    EXPECT_TRUE(OnlyCancelAnswers(book));
    EXPECT_EQ(book.WaitLine(), res.LoadResString(IDS_BOOK_IMPORTING));
    ASSERT_TRUE(PumpUntil([&] { return book.WaitLine() == res.LoadResString(IDS_BOOK_IMPORT_NO_ANSWER); }));
    auto feed = std::async(std::launch::async,
                           [&] { FeedFifo(host.openFile, EncodeBook({Rec("theirs.example", 2000, 20)})); });
    ASSERT_TRUE(PumpUntil([&] { return book.m_list.GetItemCount() == 2; }));
    feed.wait();
    EXPECT_EQ(book.m_list.GetItemText(0, 0), "theirs.example");
    EXPECT_TRUE(book.WaitLine().isEmpty());
    EXPECT_TRUE(book.m_btnExport.m_bEnabled);

    host.saveFile = dir.File("exported.log");
    ASSERT_EQ(::mkfifo((host.saveFile + ".new").c_str(), 0600), 0);
    ASSERT_TRUE(PressControl(book.m_btnExport));
    EXPECT_TRUE(OnlyCancelAnswers(book));
    EXPECT_EQ(book.WaitLine(), res.LoadResString(IDS_BOOK_EXPORTING));
    ASSERT_TRUE(PumpUntil([&] { return book.WaitLine() == res.LoadResString(IDS_BOOK_EXPORT_NO_ANSWER); }));
    auto exported = std::async(std::launch::async, [&] { return ReadFifo(host.saveFile + ".new"); });
    ASSERT_TRUE(PumpUntil([&] { return book.WaitLine().isEmpty(); }));
    const std::string bytes = exported.get();
    std::istringstream exportedBook(bytes);
    CAddressBook read;
    read.LoadConnectInfoFrom(exportedBook);
    EXPECT_EQ(Addresses(read.Records()), (std::vector<std::string>{"theirs.example", "mine.example"}));
    EXPECT_TRUE(host.boxes.empty());

    // Below a file, no folder can be made: nothing is written, and that is told.
    host.saveFile = dir.File("exported.log/below.log");
    ASSERT_TRUE(PressControl(book.m_btnExport));
    ASSERT_TRUE(PumpUntil([&] { return !host.boxes.empty(); }));
    EXPECT_EQ(host.boxes[0].text[0], res.LoadResString(IDS_BOOK_NOT_EXPORTED));
    EXPECT_TRUE(book.m_btnExport.m_bEnabled);
    host.boxes.clear();
    ASSERT_TRUE(PressControl(book.m_btnCancel));
    ASSERT_TRUE(PumpUntil([&] { return book.EndedWith() == 2; }));
    ASSERT_TRUE(PumpUntil([] { return BookJobsRunning() == 0; }));
    SetFolderAnswerBoundForTesting(std::chrono::milliseconds(5000));
}

// OK records the server aside. Here the book's lane is held by a stalled
// read of a dialog already left: OK says it records, then that the folder
// does not answer, and OK then connects without the book. The record is
// made once the folder answers.
TEST_F(ConnectDlgWidgetTest, OkRecordsTheServerAsideAndMayConnectWithoutIt)
{
    const std::string path = StallTheBook();
    ASSERT_FALSE(path.empty());
    const ResourceLibrary& res = ResourceLibrary::Current();
    {
        CAddressBookDlg holder(nullptr, host, 255);
        ASSERT_TRUE(holder.Create());
        ASSERT_TRUE(PressControl(holder.m_btnCancel));
    }
    CConnectDlg dlg(nullptr, host, 255, [](const std::string&, std::string&) { return false; });
    ASSERT_TRUE(dlg.Create());
    dlg.m_editAddress.SetWindowText("new.example");
    ASSERT_TRUE(PressControl(dlg.m_btnOK));
    EXPECT_EQ(dlg.EndedWith(), -1);
    EXPECT_EQ(dlg.WaitLine(), res.LoadResString(IDS_CONNECT_RECORDING));
    EXPECT_FALSE(dlg.m_btnOK.m_bEnabled);
    EXPECT_FALSE(dlg.m_editAddress.isEnabled());
    EXPECT_TRUE(dlg.m_btnCancel.m_bEnabled);
    ASSERT_TRUE(PumpUntil([&] { return dlg.WaitLine() == res.LoadResString(IDS_CONNECT_RECORD_NO_ANSWER); }));
    EXPECT_TRUE(dlg.m_btnOK.m_bEnabled);
    ASSERT_TRUE(PressControl(dlg.m_btnOK));
    // Without the book; the look-up of the name (which finds nothing) still ends first.
    ASSERT_TRUE(PumpUntil([&] { return dlg.EndedWith() == 1; }));
    FakeTarget target;
    ASSERT_TRUE(dlg.HandOver(target));
    EXPECT_EQ(target.address, "new.example");

    // The folder answers: the held read gets a book, and the record that
    // follows it finds a file in the FIFO's place.
    const std::vector<std::uint8_t> old = EncodeBook({Rec("a.example", 2000, 30)});
    FeedFifo(path, old, [&] {
        WriteAllBytes(path + ".file", old);
        std::filesystem::rename(path + ".file", path);
    });
    ASSERT_TRUE(PumpUntil([] { return BookJobsRunning() == 0; }));
    CAddressBook after;
    after.LoadConnectInfo(path);
    EXPECT_EQ(Addresses(after.Records()), (std::vector<std::string>{"new.example", "a.example"}));
    SetFolderAnswerBoundForTesting(std::chrono::milliseconds(5000));
}

// A host name is looked up aside: the dialog says so and ends with the
// address found.
TEST_F(ConnectDlgWidgetTest, TheLookUpOfAHostNameRunsAside)
{
    std::promise<void> answer;
    std::shared_future<void> answered = answer.get_future().share();
    CConnectDlg dlg(nullptr, host, 255, [answered](const std::string& name, std::string& dotted) {
        answered.wait();
        if (name != "gate.example")
            return false;
        dotted = "127.0.0.9";
        return true;
    });
    ASSERT_TRUE(dlg.Create());
    dlg.m_editAddress.SetWindowText("gate.example");
    ASSERT_TRUE(PressControl(dlg.m_btnOK));
    ASSERT_TRUE(PumpUntil(
        [&] { return dlg.WaitLine() == ResourceLibrary::Current().LoadResString(IDS_CONNECT_LOOKING_UP); }));
    EXPECT_EQ(dlg.EndedWith(), -1);
    answer.set_value();
    ASSERT_TRUE(PumpUntil([&] { return dlg.EndedWith() == 1; }));
    EXPECT_EQ(dlg.m_editAddress.GetWindowText(), "127.0.0.9");
    FakeTarget target;
    ASSERT_TRUE(dlg.HandOver(target));
    EXPECT_EQ(target.address, "127.0.0.9");
    EXPECT_EQ(dlg.m_lastRecord, RecordResult::Added);
}
