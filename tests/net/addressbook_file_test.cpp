// The address book file: byte layout, reading back, the newest-first sort,
// recording confirmed servers, legacy import, export, and damaged files.
#include "addressbook_testdir.h"
#include "net/AddressBook.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

// Builds a record from its arguments in a fixed order: address, port, last use, then an optional
// description and ID. Read-back records can then be compared against a single expression.
AddressBookRecord Rec(const std::string& address, std::uint32_t port, std::uint32_t lastUse,
                      const std::string& description = std::string(), const std::string& id = std::string())
{
    AddressBookRecord r;
    r.address = address;
    r.port = port;
    r.id = id;
    r.description = description;
    r.lastUse = lastUse;
    return r;
}

// Reads the four bytes at `at` as a little-endian 32-bit value, low byte first. Indexing is
// unchecked, so `at + 3` must lie inside the vector.
std::uint32_t LE32(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return std::uint32_t(b[at]) | (std::uint32_t(b[at + 1]) << 8) | (std::uint32_t(b[at + 2]) << 16) |
           (std::uint32_t(b[at + 3]) << 24);
}

// Overwrites four existing bytes at `at`, low byte first. The vector must already reach `at + 3`,
// because this assigns and never appends.
void PutLE32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A legacy 532-byte record, written here byte by byte from its layout.
std::vector<std::uint8_t> OldRecord(const std::string& address, std::uint32_t port, std::uint32_t lastUse,
                                    const std::string& description)
{
    // Legacy layout as filled here: address from 0 (260 bytes), port at 260, last use at 264, an
    // unused word at 268, and description from 272 to the end. Texts are copied with no NUL, so
    // they rely on the zero fill and must stay under 260 bytes.
    std::vector<std::uint8_t> r(532, 0);
    std::memcpy(r.data(), address.data(), address.size());
    PutLE32(r, 260, port);
    PutLE32(r, 264, lastUse);
    PutLE32(r, 268, 0xDEADBEEF); // never read
    std::memcpy(r.data() + 272, description.data(), description.size());
    return r;
}

// Uses the book's own encoder, so damaged-file cases start from a well-formed file and then alter
// its bytes.
std::vector<std::uint8_t> BookBytes(const std::vector<AddressBookRecord>& records)
{
    return EncodeBook(records);
}

// Import prompt that answers from its fields and records each question. `all` answers the
// overwrite-all question and `one` every per-record question; `askedOne` keeps the addresses asked
// about, in order.
class ScriptedPrompt : public IImportPrompt
{
public:
    bool all = false;
    bool one = false;
    int askedAll = 0;
    std::vector<std::string> askedOne;
    bool AskOverwriteAll() override
    {
        ++askedAll;
        return all;
    }
    bool AskOverwriteOne(const AddressBookRecord& r) override
    {
        askedOne.push_back(r.address);
        return one;
    }
};

} // namespace

TEST(AddressBookFile, WritesHeaderAndRecordsAtTheirOffsetsAndReadsThemBack)
{
    BookTestDir dir;
    const std::string path = AddressBookPath(dir.Path());
    // The book lives at a fixed name under the Log folder of the given directory; Import later
    // refuses a file of that name.
    EXPECT_EQ(path, dir.Path() + "/Log/ConnectInfoEx.log");

    CAddressBook book;
    book.SetRecords(
        {Rec("recorder.example", 2000, 300, "Lobby", "admin"), Rec("10.0.0.7", 8000, 500, "Yard", "op")});
    ASSERT_TRUE(book.WriteConnectInfoFile(path));

    const std::vector<std::uint8_t> bytes = ReadAllBytes(path);
    // An 8-byte header, then 560 bytes per record: two records give 1128 bytes.
    ASSERT_EQ(bytes.size(), 8u + 2 * 560);
    EXPECT_EQ(LE32(bytes, 0), 0x2008u);
    // With two records the second header word is 1, so it is not a record count.
    EXPECT_EQ(LE32(bytes, 4), 1u);
    // Record offsets checked below: address 0–259, port 260, ID 264–279, 16 reserved zero bytes
    // 280–295, description 296–555, last use 556.
    const std::size_t r0 = 8;
    // Reading the field as a C string works only because each text is zero-filled to its end, as
    // the checks on the last byte of each text field confirm.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[r0])), "recorder.example");
    EXPECT_EQ(LE32(bytes, r0 + 260), 2000u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[r0 + 264])), "admin");
    for (std::size_t i = 280; i < 296; ++i)
        EXPECT_EQ(bytes[r0 + i], 0) << "reserved byte " << i;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[r0 + 296])), "Lobby");
    EXPECT_EQ(LE32(bytes, r0 + 556), 300u);
    // Zero-filled after each text.
    EXPECT_EQ(bytes[r0 + 259], 0);
    EXPECT_EQ(bytes[r0 + 555], 0);

    CAddressBook back;
    const BookReadReport report = back.LoadConnectInfo(path);
    EXPECT_EQ(report.error, BookError::None);
    ASSERT_EQ(back.Count(), 2);
    // Newest first after reading.
    EXPECT_EQ(back.At(0), Rec("10.0.0.7", 8000, 500, "Yard", "op"));
    EXPECT_EQ(back.At(1), Rec("recorder.example", 2000, 300, "Lobby", "admin"));
}

TEST(AddressBookFile, SortIsTheExchangeSortNewestFirst)
{
    // Equal last uses come out as the exchange procedure leaves them, which
    // is not the order a stable sort keeps.
    struct Case
    {
        std::vector<std::uint32_t> lastUse;
        std::vector<std::string> expected;
    };
    // The expected orders follow an exchange pass that swaps in any later record newer than the
    // one at position i. For {1,2,1,3}, i=0 swaps in "1" then "3", and i=1 swaps "1" back over
    // "0", giving 3,1,2,0. A stable sort would give 3,1,0,2.
    const Case cases[] = {
        {{1, 2, 1, 3}, {"3", "1", "2", "0"}},
        {{1, 3, 2, 3}, {"1", "3", "2", "0"}},
        {{5, 4, 3}, {"0", "1", "2"}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        std::vector<AddressBookRecord> records;
        for (std::size_t i = 0; i < c.lastUse.size(); ++i)
            records.push_back(Rec(std::to_string(i), 1, c.lastUse[i]));
        CAddressBook book;
        book.SetRecords(records);
        book.SortByLastUse();
        std::vector<std::string> order;
        for (const AddressBookRecord& r : book.Records())
            order.push_back(r.address);
        EXPECT_EQ(order, c.expected);
    }
}

TEST(AddressBookFile, FieldsWithoutTerminatorAreCutToTheirFields)
{
    BookTestDir dir;
    std::vector<std::uint8_t> bytes = BookBytes({Rec("x", 2000, 1)});
    // Each text is filled to its full width, so no NUL remains. The reader still stops at the
    // field's end and keeps one byte for a terminator: 260 'A's come back as 259, and the 16-byte
    // ID as 15.
    std::memset(&bytes[8], 'A', 260);       // address without NUL
    std::memset(&bytes[8 + 264], 'I', 16);  // ID without NUL
    std::memset(&bytes[8 + 296], 'D', 260); // description without NUL
    const std::string path = AddressBookPath(dir.Path());
    WriteAllBytes(path, bytes);

    CAddressBook book;
    book.LoadConnectInfo(path);
    ASSERT_EQ(book.Count(), 1);
    EXPECT_EQ(book.At(0).address, std::string(259, 'A'));
    // The port sits at a fixed offset, so an unterminated address cannot shift it.
    EXPECT_EQ(book.At(0).port, 2000u); // not swallowed by the address
    EXPECT_EQ(book.At(0).id, std::string(15, 'I'));
    EXPECT_EQ(book.At(0).description, std::string(259, 'D'));
    EXPECT_EQ(book.At(0).lastUse, 1u);
}

TEST(AddressBookFile, PortZeroIsSkippedAndAnEmptyAddressKeepsItsRow)
{
    BookTestDir dir;
    const std::string path = AddressBookPath(dir.Path());
    // The port-0 record is dropped on reading and counted in `skipped`. The empty-address record
    // has a valid port and is kept.
    WriteAllBytes(path, BookBytes({Rec("a", 0, 9), Rec("", 2000, 5, "no address"), Rec("b", 2001, 1)}));
    CAddressBook book;
    const BookReadReport report = book.LoadConnectInfo(path);
    EXPECT_EQ(report.skipped, 1);
    ASSERT_EQ(book.Count(), 2);
    // Newest first: last use 5 before 1.
    EXPECT_EQ(book.At(0).description, "no address");
    EXPECT_EQ(book.At(1).address, "b");
}

TEST(AddressBookFile, DamagedFilesReportAndKeepEveryWholeRecord)
{
    const std::vector<AddressBookRecord> three = {Rec("one", 1, 3), Rec("two", 2, 2), Rec("three", 3, 1)};
    struct Case
    {
        const char* name;
        std::function<std::vector<std::uint8_t>()> bytes;
        BookError error;
        int records;
        std::size_t stray;
    };
    // Each case gives the expected error, the records recovered, and the trailing bytes that do
    // not make a whole 560-byte record.
    const Case cases[] = {
        {"cut-off last record",
         [&] {
             auto b = BookBytes(three);
             // 100 extra bytes fall short of one 560-byte record, so the three whole records are
             // kept and the 100 are reported as stray.
             b.resize(b.size() + 100, 0x55);
             return b;
         },
         BookError::Truncated, 3, 100},
        {"bad magic",
         [&] {
             auto b = BookBytes(three);
             // A wrong magic gives BadHeader, yet the three records behind it are still read.
             PutLE32(b, 0, 0x1234);
             return b;
         },
         BookError::BadHeader, 3, 0},
        {"shorter than a header",
         [] {
             // Three bytes cannot hold the 8-byte header, so nothing is read.
             return std::vector<std::uint8_t>{0x08, 0x20, 0};
         },
         BookError::BadHeader, 0, 0},
        {"empty file", [] { return std::vector<std::uint8_t>{}; }, BookError::BadHeader, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BookTestDir dir;
        const std::string path = AddressBookPath(dir.Path());
        WriteAllBytes(path, c.bytes());
        CAddressBook book;
        const BookReadReport report = book.LoadConnectInfo(path);
        EXPECT_EQ(report.error, c.error);
        // Damaged() holds for both Truncated and BadHeader.
        EXPECT_TRUE(report.Damaged());
        EXPECT_EQ(report.records, c.records);
        EXPECT_EQ(report.strayBytes, c.stray);
        // Writing the book back repairs it and keeps every server it read.
        ASSERT_TRUE(book.WriteConnectInfoFile(path));
        CAddressBook again;
        EXPECT_EQ(again.LoadConnectInfo(path).error, BookError::None);
        EXPECT_EQ(again.Records(), book.Records());
        EXPECT_EQ(again.Count(), c.records);
    }

    BookTestDir dir;
    CAddressBook none;
    // A file that does not exist gives NotFound, unlike the damaged cases, and leaves the book
    // empty.
    EXPECT_EQ(none.LoadConnectInfo(AddressBookPath(dir.Path())).error, BookError::NotFound);
    EXPECT_EQ(none.Count(), 0);
}

TEST(AddressBookFile, ReadingStopsAt2000Records)
{
    BookTestDir dir;
    std::vector<AddressBookRecord> many;
    for (int i = 0; i < 2003; ++i)
        many.push_back(Rec(std::string("h") += std::to_string(i), 2000, static_cast<std::uint32_t>(i)));
    const std::string path = AddressBookPath(dir.Path());
    WriteAllBytes(path, EncodeBook(many));
    CAddressBook book;
    const BookReadReport report = book.LoadConnectInfo(path);
    // Only the first 2000 records in file order are read and the 3 beyond are counted in leftOut.
    // So the newest kept is h1999, not h2002.
    EXPECT_EQ(book.Count(), 2000);
    EXPECT_EQ(report.leftOut, 3);
    EXPECT_EQ(book.At(0).address, "h1999");
}

TEST(AddressBookFile, RecordingFindsTheSameServerAndAppendsNewOnes)
{
    BookTestDir dir;
    const std::string path = AddressBookPath(dir.Path());
    // A missing file (and folder) is created with its header.
    EXPECT_EQ(RecordServer(path, Rec("192.168.1.10", 2000, 0, "old", "u1"), 100), RecordResult::Added);
    EXPECT_EQ(RecordServer(path, Rec("Recorder.Example", 2000, 0, "host"), 110), RecordResult::Added);
    // The same server typed differently: updated in place with the new ID,
    // description and last use.
    EXPECT_EQ(RecordServer(path, Rec("192.168.001.010", 2000, 0, "new", "u2"), 200), RecordResult::Updated);
    // Host names match regardless of letter case. The ID becomes empty because the new record
    // carries none.
    EXPECT_EQ(RecordServer(path, Rec("recorder.EXAMPLE", 2000, 0, "host 2"), 210), RecordResult::Updated);
    // Another port is another server.
    EXPECT_EQ(RecordServer(path, Rec("192.168.1.10", 2001, 0), 300), RecordResult::Added);

    const std::vector<std::uint8_t> bytes = ReadAllBytes(path);
    ASSERT_EQ(bytes.size(), 8u + 3 * 560);
    EXPECT_EQ(LE32(bytes, 0), 0x2008u);
    CAddressBook book;
    book.LoadConnectInfo(path);
    ASSERT_EQ(book.Count(), 3);
    // Sorted by the last uses 300, 210 and 200.
    EXPECT_EQ(book.At(0), Rec("192.168.1.10", 2001, 300));
    EXPECT_EQ(book.At(1), Rec("recorder.EXAMPLE", 2000, 210, "host 2"));
    EXPECT_EQ(book.At(2), Rec("192.168.001.010", 2000, 200, "new", "u2"));
}

TEST(AddressBookFile, RecordingIntoAFullBookOnlyUpdates)
{
    BookTestDir dir;
    const std::string path = AddressBookPath(dir.Path());
    std::vector<AddressBookRecord> full;
    for (int i = 0; i < 2000; ++i)
        full.push_back(Rec("10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256), 2000, 1));
    WriteAllBytes(path, EncodeBook(full));
    EXPECT_EQ(RecordServer(path, Rec("10.0.7.207", 2000, 0, "known"), 50), RecordResult::Updated);
    // No new server is added once 2000 records are present, and the file keeps its size.
    EXPECT_EQ(RecordServer(path, Rec("10.9.9.9", 2000, 0), 60), RecordResult::Full);
    EXPECT_EQ(ReadAllBytes(path).size(), 8u + 2000 * 560);
}

TEST(AddressBookFile, RecordingIntoACutOffBookKeepsRecordsOnTheirSteps)
{
    BookTestDir dir;
    const std::string path = AddressBookPath(dir.Path());
    auto bytes = BookBytes({Rec("one", 1, 1), Rec("two", 2, 2)});
    // 37 stray bytes follow the two whole records, and the magic is zeroed next.
    bytes.resize(bytes.size() + 37, 0x7F);
    PutLE32(bytes, 0, 0); // and a damaged header
    WriteAllBytes(path, bytes);
    EXPECT_EQ(RecordServer(path, Rec("three", 3, 0), 3), RecordResult::Added);
    // The file ends at exactly three whole records: the stray tail is gone, and the new record
    // sits on the 560-byte step. The clean load below shows the header was rewritten too.
    EXPECT_EQ(ReadAllBytes(path).size(), 8u + 3 * 560);
    CAddressBook book;
    EXPECT_EQ(book.LoadConnectInfo(path).error, BookError::None);
    ASSERT_EQ(book.Count(), 3);
    EXPECT_EQ(book.At(0).address, "three");
    EXPECT_EQ(book.At(2).address, "one");
}

TEST(AddressBookFile, ImportsTheLegacyBookByItsName)
{
    BookTestDir dir;
    // The legacy file has an 8-byte header whose first word differs from the current magic.
    std::vector<std::uint8_t> legacy = {0x64, 0, 0, 0, 0, 0, 0, 0}; // first u32 is not 0x2008
    for (const auto& r : {OldRecord("old.example", 2000, 70, "Gate"), OldRecord("skipped", 0, 80, "x"),
                          OldRecord("10.1.1.1", 3000, 90, "Shop")})
        legacy.insert(legacy.end(), r.begin(), r.end());
    // 10 trailing bytes fall short of a 532-byte legacy record, so the import reports Truncated.
    legacy.resize(legacy.size() + 10); // a cut-off tail
    WriteAllBytes(dir.File("ConnectInfo100.log"), legacy);
    WriteAllBytes(dir.File("other.log"), legacy);

    CAddressBook book;
    book.SetRecords({Rec("mine", 2000, 100, "", "me")});
    ScriptedPrompt prompt;

    // The same bytes under another name are not recognised and nothing is added: the legacy format
    // is chosen by file name.
    const ImportReport wrongName = book.Import(dir.File("other.log"), prompt);
    EXPECT_EQ(wrongName.format, ImportFormat::None);
    EXPECT_EQ(book.Count(), 1);

    const ImportReport report = book.Import(dir.File("ConnectInfo100.log"), prompt);
    EXPECT_EQ(report.format, ImportFormat::Old);
    EXPECT_EQ(report.error, BookError::Truncated);
    // Two of the three legacy records are added; the port-0 one is skipped.
    EXPECT_EQ(report.added, 2);
    ASSERT_EQ(book.Count(), 3);
    // The existing record stays, and the imported ones, with empty IDs, sort by last use 100, 90,
    // 70.
    EXPECT_EQ(book.At(0), Rec("mine", 2000, 100, "", "me"));
    EXPECT_EQ(book.At(1), Rec("10.1.1.1", 3000, 90, "Shop"));
    EXPECT_EQ(book.At(2), Rec("old.example", 2000, 70, "Gate"));
    // With no duplicates, the overwrite-all question is never asked.
    EXPECT_EQ(prompt.askedAll, 0);
}

TEST(AddressBookFile, ImportAsksAboutDuplicatesAndNeverReadsItsOwnBook)
{
    BookTestDir dir;
    const std::vector<AddressBookRecord> incoming = {Rec("A.example", 2000, 50, "new A"),
                                                     Rec("192.168.001.010", 2000, 51, "not the same text"),
                                                     Rec("b.example", 2000, 52, "new B")};
    // The same records are saved under an ordinary name and under the book's own file name.
    WriteAllBytes(dir.File("export.log"), EncodeBook(incoming));
    WriteAllBytes(dir.File("ConnectInfoEx.log"), EncodeBook(incoming));
    const std::vector<AddressBookRecord> mine = {Rec("a.example", 2000, 10, "old A"),
                                                 Rec("B.EXAMPLE", 2000, 11, "old B"),
                                                 Rec("192.168.1.10", 2000, 12, "ip")};

    {
        CAddressBook book;
        book.SetRecords(mine);
        ScriptedPrompt prompt;
        // A file named like the book itself is refused, and the table is unchanged.
        EXPECT_EQ(book.Import(dir.File("ConnectInfoEx.log"), prompt).format, ImportFormat::None);
        EXPECT_EQ(book.Records(), mine);
    }
    {
        // OK to the first question: every duplicate is overwritten.
        CAddressBook book;
        book.SetRecords(mine);
        ScriptedPrompt prompt;
        // A yes to the first question means no per-record question follows.
        prompt.all = true;
        const ImportReport report = book.Import(dir.File("export.log"), prompt);
        EXPECT_EQ(report.format, ImportFormat::Current);
        EXPECT_EQ(prompt.askedAll, 1);
        EXPECT_TRUE(prompt.askedOne.empty());
        EXPECT_EQ(report.overwritten, 2);
        EXPECT_EQ(report.added, 1); // the dotted texts differ: a new record
        ASSERT_EQ(book.Count(), 4);
        // Overwritten records take the incoming last uses 52 and 50. Together with the added 51,
        // they sort ahead of the kept 12.
        EXPECT_EQ(book.At(0).description, "new B");
        EXPECT_EQ(book.At(1).description, "not the same text");
        EXPECT_EQ(book.At(2).description, "new A");
    }
    {
        // Cancel to the first question: asked for each, here declined.
        CAddressBook book;
        book.SetRecords(mine);
        ScriptedPrompt prompt;
        const ImportReport report = book.Import(dir.File("export.log"), prompt);
        EXPECT_EQ(prompt.askedAll, 1);
        // Declining the first question asks once per duplicate, in file order. Matches ignore
        // letter case, so both A.example and b.example are asked about.
        EXPECT_EQ(prompt.askedOne, (std::vector<std::string>{"A.example", "b.example"}));
        EXPECT_EQ(report.overwritten, 0);
        EXPECT_EQ(book.Count(), 4);
        // Once the first question is declined and each duplicate is refused, the stored duplicate
        // answer is expected to be 2.
        EXPECT_EQ(book.m_nDuplicateAnswer, 2);
    }
}

TEST(AddressBookFile, ImportStopsAtTheLimitAndCountsWhatWasLeftOut)
{
    BookTestDir dir;
    std::vector<AddressBookRecord> table;
    // 1998 records leave room for exactly two more.
    for (int i = 0; i < 1998; ++i)
        table.push_back(Rec(std::string("t") += std::to_string(i), 2000, 1));
    std::vector<AddressBookRecord> incoming = {Rec("t5", 2000, 9, "dup")};
    for (int i = 0; i < 6; ++i)
        incoming.push_back(Rec(std::string("n") += std::to_string(i), 2000, 2));
    WriteAllBytes(dir.File("in.log"), EncodeBook(incoming));

    CAddressBook book;
    book.SetRecords(table);
    ScriptedPrompt prompt;
    prompt.all = true;
    const ImportReport report = book.Import(dir.File("in.log"), prompt);
    // t5 is overwritten without using a slot. n0 and n1 fill the book to 2000, and n2 to n5 are
    // counted as left out.
    EXPECT_EQ(report.added, 2);
    EXPECT_EQ(report.leftOut, 4);
    EXPECT_EQ(report.overwritten, 1);
    EXPECT_EQ(book.Count(), 2000);
}

TEST(AddressBookFile, ExportWritesTheTableInOrder)
{
    BookTestDir dir;
    CAddressBook book;
    const std::vector<AddressBookRecord> records = {Rec("z", 1, 1), Rec("y", 2, 9, "d", "id")};
    book.SetRecords(records);
    ASSERT_TRUE(book.Export(dir.File("out.log")));
    // Export writes the table as it stands, unsorted: z (last use 1) comes before y (9).
    EXPECT_EQ(ReadAllBytes(dir.File("out.log")), EncodeBook(records));
    // A folder that cannot exist: nothing is written.
    WriteAllBytes(dir.File("blocker"), {1});
    EXPECT_FALSE(book.Export(dir.File("blocker/out.log")));
    // Deleting and editing change what is written.
    EXPECT_TRUE(book.Delete(0));
    // An index past the end is refused.
    EXPECT_FALSE(book.Delete(5));
    EXPECT_TRUE(book.SetDescription(0, std::string(300, 'q')));
    // A 300-character description is cut to 259, one byte short of the 260-byte field.
    EXPECT_EQ(book.At(0).description.size(), 259u);
}
