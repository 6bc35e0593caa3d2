// The connect dialog's rules without its widgets: the registry entry, the
// default port, OK's checks, the book entry and the hand-over.
#include "addressbook_testdir.h"
#include "net/ConnectForm.h"
#include "platform/RegKey.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Tests the connect form's rules with its registry store redirected to a file, a fake connect
// target and a stub host resolver in place of real lookups. Each test sets the form's public
// members by hand, calls one step (saving or loading the server entry, checking the port, taking a
// book entry, resolving, handing over) and checks the members or stored values that result. The
// fixture's Value helper reads raw stored bytes so fixed widths and padding can be compared
// exactly. FakeTarget records what HandOver passes on and how often.
class ConnectFormTest : public testing::Test
{
protected:
    // Runs before each test body, so every RegKey opened in the test reads and writes a file
    // inside this test's directory.
    void SetUp() override { RegKey::SetStoreFileForTesting(dir.File("registry.conf")); }
    void TearDown() override { RegKey::SetStoreFileForTesting(std::string()); }

    // Returns the stored bytes of one value under kServerIpKey, or "<missing>" when the query
    // fails. The default size of 300 is above the 260-byte widths checked below.
    std::string Value(const char* name, std::size_t size = 300)
    {
        RegKey key;
        EXPECT_TRUE(key.Open(kServerIpKey));
        // Filling the buffer with 0x7F keeps any byte the store did not write visible, so padding
        // with NULs can be told apart from untouched space.
        std::string buffer(size, '\x7F');
        // got goes in as the buffer size and comes back as the byte count actually read, which
        // trims the result.
        std::size_t got = size;
        if (!key.QueryValue(name, buffer.data(), got))
            return "<missing>";
        buffer.resize(got);
        return buffer;
    }

    BookTestDir dir;
};

// Last set of arguments given to StartConnection, plus how many times it was called.
struct Handed
{
    std::string address;
    int port = 0;
    std::string user;
    std::string password;
    std::string description;
    int calls = 0;
};

class FakeTarget : public IConnectTarget
{
public:
    Handed got;
    bool StartConnection(const std::string& address, int port, const std::string& user,
                         const std::string& password, const std::string& description) override
    {
        // Counting calls lets a test check that one HandOver starts exactly one connection.
        got = {address, port, user, password, description, got.calls + 1};
        return true;
    }
};

// Builds the fixed-width form the store keeps: Padded("admin", 16) is five letters followed by
// eleven NUL bytes.
std::string Padded(const std::string& text, std::size_t size)
{
    std::string out = text;
    out.resize(size, '\0');
    return out;
}

} // namespace

TEST_F(ConnectFormTest, RegistryEntryRoundTripNeverKeepsThePassword)
{
    CConnectForm form;
    form.m_strAddress = "Recorder.example";
    form.m_nPort = 8000;
    form.m_strID = "admin";
    form.m_strPassword = "secret";
    form.m_strDescription = "Caf\xE9 entrance"; // a Latin-1 byte stays as it is
    form.SaveServerIP();

    EXPECT_EQ(Value("IP"), Padded("Recorder.example", 260));
    EXPECT_EQ(Value("ID"), Padded("admin", 16));
    // The password slot is written, but only as 16 NUL bytes.
    EXPECT_EQ(Value("Password"), std::string(16, '\0'));
    EXPECT_EQ(Value("Description"), Padded("Caf\xE9 entrance", 260));
    RegKey key;
    ASSERT_TRUE(key.Open(kServerIpKey));
    std::uint32_t port = 0;
    ASSERT_TRUE(key.QueryDword("Port", port));
    EXPECT_EQ(port, 8000u);

    CConnectForm back;
    back.m_strPassword = "typed";
    back.LoadServerIP();
    EXPECT_EQ(back.m_strAddress, "Recorder.example");
    EXPECT_EQ(back.m_nPort, 8000);
    // A stored Port value means an explicit port, so the default-port flag comes back cleared.
    EXPECT_EQ(back.m_bDefaultPort, 0);
    EXPECT_EQ(back.m_strID, "admin");
    EXPECT_EQ(back.m_strDescription, "Caf\xE9 entrance");
    EXPECT_EQ(back.m_strPassword, "typed"); // "Password" is never read
}

TEST_F(ConnectFormTest, MissingValuesKeepTheDefaults)
{
    {
        // Only an address: no port means the default port.
        RegKey key;
        ASSERT_TRUE(key.Create(kServerIpKey));
        key.SetString("IP", Padded("10.0.0.1", 260));
        // Only IP and Description exist; Port and ID are absent.
        key.SetString("Description", std::string(261, 'x')); // larger than its buffer: unreadable
    }
    CConnectForm form;
    form.m_strDescription = "as constructed";
    form.LoadServerIP();
    EXPECT_EQ(form.m_strAddress, "10.0.0.1");
    // With no Port value the form falls back to the default flag and port 2000.
    EXPECT_EQ(form.m_bDefaultPort, 1);
    EXPECT_EQ(form.m_nPort, 2000);
    EXPECT_EQ(form.m_strID, "");
    EXPECT_EQ(form.m_strDescription, "as constructed");
}

TEST_F(ConnectFormTest, PortInForceOnOk)
{
    struct Case
    {
        BYTE defaultPort;
        const char* text;
        bool ok;
        int port;
    };
    // With the default flag set the text is ignored and 2000 is used. Otherwise only 1 through
    // 65534 pass, leading digits are read ("12ab" gives 12), and an empty or non-numeric text
    // fails with port 0.
    const Case cases[] = {
        {1, "", true, 2000},       {1, "9999", true, 2000},    {0, "8000", true, 8000}, {0, "1", true, 1},
        {0, "65534", true, 65534}, {0, "65535", false, 65535}, {0, "0", false, 0},      {0, "", false, 0},
        {0, "abc", false, 0},      {0, "12ab", true, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CConnectForm form;
        form.m_bDefaultPort = c.defaultPort;
        form.m_strPort = c.text;
        EXPECT_EQ(form.TakePort(), c.ok);
        EXPECT_EQ(form.m_nPort, c.port);
        if (!c.ok) {
            EXPECT_EQ(form.m_strPort, ""); // the field is emptied for a new try
        }
    }
}

TEST_F(ConnectFormTest, PortButtonsAndEditsEmptyTheDescriptionOnceReady)
{
    CConnectForm form;
    form.m_strDescription = "kept while setting up";
    // m_bReady is still unset, so an edit does not clear the description yet.
    form.OnAddressOrPortChanged();
    EXPECT_EQ(form.m_strDescription, "kept while setting up");

    form.m_bReady = 1;
    // Choosing an explicit port clears the flag and empties the port text; using the default fills
    // in "2000". Both clear the description once the form is ready.
    form.ChoosePort();
    EXPECT_EQ(form.m_bDefaultPort, 0);
    EXPECT_EQ(form.m_strPort, "");
    EXPECT_EQ(form.m_strDescription, "");

    form.m_strDescription = "again";
    form.UseDefaultPort();
    EXPECT_EQ(form.m_bDefaultPort, 1);
    EXPECT_EQ(form.m_strPort, "2000");
    EXPECT_EQ(form.m_strDescription, "");
}

TEST_F(ConnectFormTest, AServerFromTheBookConnectsToItsOwnPort)
{
    // Fields are address, port text, ID, an empty password and description.
    const BookChoice choice{"cam.example", "8123", "viewer", "", "Warehouse"};
    // The ID is taken from the book only when savePassword is true; otherwise it is emptied.
    for (const bool savePassword : {true, false}) {
        SCOPED_TRACE(savePassword);
        CConnectForm form;
        form.m_bReady = 1;
        form.m_bDefaultPort = 1; // the default port was in force
        form.m_strPassword = "typed before";
        form.m_strID = "someone";
        form.TakeFromBook(choice, savePassword);
        // TakeFromBook cleared the default flag, so TakePort reads 8123 from the text instead of
        // falling back to 2000.
        ASSERT_TRUE(form.TakePort());
        EXPECT_EQ(form.m_nPort, 8123);
        EXPECT_EQ(form.m_bDefaultPort, 0);
        EXPECT_EQ(form.m_strPort, "8123");
        EXPECT_EQ(form.m_strAddress, "cam.example");
        EXPECT_EQ(form.m_strDescription, "Warehouse");
        EXPECT_EQ(form.m_strPassword, ""); // the book never has one
        EXPECT_EQ(form.m_strID, savePassword ? "viewer" : "");
    }
}

TEST_F(ConnectFormTest, OkRecordsTheServerWithoutItsPassword)
{
    CConnectForm form;
    form.m_strAddress = "192.168.001.010";
    form.m_nPort = 2000;
    form.m_strID = "user";
    form.m_strPassword = "pa55word";
    form.m_strDescription = "Front";
    // The last argument is the use time; it is read back as lastUse below.
    EXPECT_EQ(RecordServer(AddressBookPath(dir.Path()), form.BookRecord(), 1234), RecordResult::Added);
    form.m_strDescription = "Front door";
    // The same address and port again counts as an update, so the book still holds one entry, now
    // with the newer description.
    EXPECT_EQ(RecordServer(AddressBookPath(dir.Path()), form.BookRecord(), 1300), RecordResult::Updated);

    const std::vector<std::uint8_t> bytes = ReadAllBytes(dir.Path() + "/Log/ConnectInfoEx.log");
    ASSERT_EQ(bytes.size(), 8u + 560);
    const std::string text(bytes.begin(), bytes.end());
    // The typed password appears nowhere in the saved file.
    EXPECT_EQ(text.find("pa55word"), std::string::npos);
    CAddressBook book;
    book.LoadConnectInfo(AddressBookPath(dir.Path()));
    ASSERT_EQ(book.Count(), 1);
    EXPECT_EQ(book.At(0).description, "Front door");
    EXPECT_EQ(book.At(0).lastUse, 1300u);
}

TEST_F(ConnectFormTest, HostNamesResolveAndDottedAddressesStayAsTyped)
{
    std::vector<std::string> asked;
    // Records every name it is asked about and resolves only "cam.example".
    const HostResolver resolver = [&](const std::string& name, std::string& dotted) {
        asked.push_back(name);
        if (name != "cam.example")
            return false;
        dotted = "10.2.3.4";
        return true;
    };
    struct Case
    {
        const char* typed;
        const char* result;
        bool lookedUp;
    };
    // Dotted addresses and an empty string never reach the resolver. A name that fails to resolve
    // is kept as typed.
    const Case cases[] = {
        {"cam.example", "10.2.3.4", true},
        {"unknown.example", "unknown.example", true},
        {"192.168.001.010", "192.168.001.010", false},
        {"", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        asked.clear();
        CConnectForm form;
        form.m_strAddress = c.typed;
        form.ResolveAddress(resolver);
        EXPECT_EQ(form.m_strAddress, c.result);
        EXPECT_EQ(asked.size(), c.lookedUp ? 1u : 0u);
    }
}

TEST_F(ConnectFormTest, HandOverGivesTheConfirmedValuesToTheTarget)
{
    CConnectForm form;
    form.m_strAddress = "cam.example";
    form.m_bDefaultPort = 0;
    form.m_strPort = "7000";
    form.m_strID = std::string(20, 'u');
    form.m_strPassword = "pw";
    form.m_strDescription = "Dock";
    ASSERT_TRUE(form.TakePort());
    // LimitTexts cuts the 20-character ID to 15 before hand-over.
    form.LimitTexts();
    form.ResolveAddress([](const std::string&, std::string& dotted) {
        dotted = "172.16.0.9";
        return true;
    });
    FakeTarget target;
    // HandOver passes the numeric port taken by TakePort and the resolved address, not the typed
    // texts.
    EXPECT_TRUE(form.HandOver(target));
    EXPECT_EQ(target.got.calls, 1);
    EXPECT_EQ(target.got.address, "172.16.0.9");
    EXPECT_EQ(target.got.port, 7000);
    EXPECT_EQ(target.got.user, std::string(15, 'u'));
    EXPECT_EQ(target.got.password, "pw");
    EXPECT_EQ(target.got.description, "Dock");
}
