// The Log and Info tabs' pages: the connection log as the main window writes
// it, listed newest first and printed; damaged headers; the version row.
#include "LocalWindowFixture.h"
#include "../ZoneScope.h"

#include "../LogPrintouts.h"
#include "../PdfTools.h"
#include "local/LocalLogPages.h"
#include "local/LocalLogPrint.h"
#include "local/LocalMenus.h"
#include "local/ResIds.h"
#include "net/ConnectLog.h"
#include "net/TimeUtil.h"
#include "platform/FolderJob.h"
#include "platform/Skin.h"
#include "platform/System.h"
#include "ui/SkinColors.h"

#include <QDir>
#include <QFontMetrics>
#include <QHeaderView>
#include <QImage>
#include <QPrinter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sys/file.h>
#include <unistd.h>

namespace {

constexpr std::uint32_t kLastDayOf2009 = 1262217600; // 2009-12-31 00:00:00

void WriteBytes(const std::string& location, const std::string& bytes)
{
    std::filesystem::create_directories(location + "/Log");
    std::ofstream(location + "/Log/KOLA5500.log", std::ios::binary | std::ios::trunc) << bytes;
}

// `count` records appended through the ring's own writer; record i at time base + i.
void WriteRing(const std::string& location, int count, std::uint32_t type = 4)
{
    std::string bytes;
    MemoryConnectLogStorage storage(bytes);
    for (int i = 0; i < count; ++i) {
        ConnectLogRecord r;
        r.size = kConnectLogRecordSize;
        r.type = type;
        r.subtype = 1;
        r.time = kLastDayOf2009 + static_cast<std::uint32_t>(i);
        std::snprintf(r.user, sizeof r.user, "user%d", i + 1);
        std::snprintf(r.address, sizeof r.address, "host%d", i + 1);
        ASSERT_TRUE(AppendConnectLogRecord(storage, r));
    }
    WriteBytes(location, bytes);
}

void Put32(std::string& bytes, std::size_t at, std::uint32_t v)
{
    for (int b = 0; b < 4; ++b)
        bytes[at + static_cast<std::size_t>(b)] = static_cast<char>((v >> (8 * b)) & 0xFF);
}

CLocalLogPage* LogPage(CLocalSearchDlg& dlg)
{
    return dynamic_cast<CLocalLogPage*>(dlg.Page(LocalSlot::Log));
}

// The Log menu pressed: the log read and listed on its page.
CLocalLogPage* ShowLog(CLocalSearchDlg& dlg)
{
    dlg.ShowLogMenu();
    Settle(dlg);
    return LogPage(dlg);
}

QString Cell(const CLocalLogPage& page, int row, int column)
{
    return page.m_lstLog.GetItemText(row, column);
}

} // namespace

TEST_F(LocalWindowTest, LogPageListsThreeRecordsNewestFirstAndUsesTheBytesOnce)
{
    // The records carry no writer's offset: in UTC their stamps are the
    // wall times listed (the zones' own rules: the tests below).
    const ZoneScope utc("UTC");
    WriteRing(main.location, 3);
    auto dlg = Open();
    CLocalLogPage* page = ShowLog(*dlg);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->geometry(), QRect(197, 83, 403, 417));
    ASSERT_EQ(page->m_lstLog.GetItemCount(), 3);
    EXPECT_EQ(page->m_lstLog.columnCount(), 5);
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(Cell(*page, row, 0), QString::asprintf("%04d", 3 - row));
        EXPECT_EQ(Cell(*page, row, 1), QString::asprintf("2009-12-31 00:00:%02d", 2 - row));
    }
    EXPECT_EQ(dlg->m_nLogRecordCount, 3);
    EXPECT_EQ(dlg->m_nLogLength, 0u) << "parsed once; the next view loads the file again";
    EXPECT_TRUE(dlg->LogBuffer().empty());

    // A log that is gone by the next visit lists nothing (never a stale count).
    std::filesystem::remove(main.location + "/Log/KOLA5500.log");
    dlg->ShowInfoMenu();
    Settle(*dlg);
    dlg->ShowLogMenu();
    Settle(*dlg);
    page = LogPage(*dlg);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(dlg->m_nLogRecordCount, 0);
    EXPECT_EQ(page->m_lstLog.GetItemCount(), 0);
}

TEST_F(LocalWindowTest, LogPageOfAWrappedRingStartsAtTheSlotBeforeTheNextIndex)
{
    // The records carry no writer's offset: in UTC their stamps are the
    // wall times listed (the zones' own rules: the tests below).
    const ZoneScope utc("UTC");
    // 2510 records: the ring wrapped and the next record goes to slot 10.
    WriteRing(main.location, kConnectLogSlots + 10);
    auto dlg = Open();
    CLocalLogPage* page = ShowLog(*dlg);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->m_lstLog.GetItemCount(), kConnectLogSlots);
    // Slot 9 holds the newest record (the 2510th), slot 10 the oldest kept (the 11th).
    EXPECT_EQ(Cell(*page, 0, 0), "2500");
    EXPECT_EQ(dlg->m_arrLogRecord.back().index, 9u);
    EXPECT_EQ(Cell(*page, 0, 1), "2009-12-31 00:41:49");
    EXPECT_EQ(Cell(*page, kConnectLogSlots - 1, 0), "0001");
    EXPECT_EQ(dlg->m_arrLogRecord.front().index, 10u);
    EXPECT_EQ(Cell(*page, kConnectLogSlots - 1, 1), "2009-12-31 00:00:10");
}

TEST_F(LocalWindowTest, LogPageDateFormatsAndKindColumns)
{
    // The records carry no writer's offset: in UTC their stamps are the
    // wall times listed (the zones' own rules: the tests below).
    const ZoneScope utc("UTC");
    std::string bytes;
    MemoryConnectLogStorage storage(bytes);
    struct
    {
        std::uint32_t type, subtype;
    } const records[] = {{2, 1}, {4, 1}, {4, 2}, {16, 1}, {1, 8}};
    for (const auto& k : records) {
        ConnectLogRecord r;
        r.size = kConnectLogRecordSize;
        r.type = k.type;
        r.subtype = k.subtype;
        r.time = kLastDayOf2009 + 13 * 3600;
        std::strcpy(r.user, "admin");
        std::strcpy(r.address, "127.0.0.1:9000");
        ASSERT_TRUE(AppendConnectLogRecord(storage, r));
    }
    WriteBytes(main.location, bytes);
    const struct
    {
        int format;
        const char* text;
    } formats[] = {{0, "2009-12-31 13:00:00"}, {1, "12-31-2009 13:00:00"}, {2, "31-12-2009 13:00:00"}};
    for (const auto& f : formats) {
        SCOPED_TRACE(f.format);
        main.dateFormat = f.format;
        auto dlg = Open();
        CLocalLogPage* page = ShowLog(*dlg);
        ASSERT_NE(page, nullptr);
        ASSERT_EQ(page->m_lstLog.GetItemCount(), 5);
        EXPECT_EQ(Cell(*page, 4, 1), f.text);
    }
    auto dlg = Open();
    CLocalLogPage* page = ShowLog(*dlg);
    ASSERT_NE(page, nullptr);
    const QString playStart = u' ' + QString::fromStdString(dlg->PageText(5365));
    const QString playEnd = u' ' + QString::fromStdString(dlg->PageText(5366));
    const QString login = u' ' + QString::fromStdString(dlg->PageText(IDS_LOCAL_LOG_LOGIN));
    // Newest first: {1,8} (no listed subtype), {16,1}, 4/2, 4/1, 2/1.
    const struct
    {
        int row;
        QString kind, user, text;
    } expected[] = {
        {0, "", "", ""},
        {1, "", "", ""},
        {2, playEnd, "", ""},
        {3, playStart, "", ""},
        {4, login, "admin", "127.0.0.1:9000"},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.row);
        EXPECT_EQ(Cell(*page, e.row, 2), e.kind);
        EXPECT_EQ(Cell(*page, e.row, 3), e.user);
        EXPECT_EQ(Cell(*page, e.row, 4), e.text);
    }
    EXPECT_FALSE(playStart.trimmed().isEmpty());
}

// What the file's header and first record claim is not trusted: a next index
// past the ring, a record size of 0 or of another value.
TEST_F(LocalWindowTest, LogPageOfDamagedHeadersReadsOnlyTheRecordsInTheFile)
{
    // The records carry no writer's offset: in UTC their stamps are the
    // wall times listed (the zones' own rules: the tests below).
    const ZoneScope utc("UTC");
    const struct
    {
        const char* name;
        std::uint32_t wrapped, next, firstSize;
        int records;
        int newest, oldest; // seconds of the first and last row's time
    } cases[] = {
        {"wrapped with next 2500", 1, 2500, 184, 5, 4, 0},
        {"wrapped with next far past the ring", 1, 0xFFFFFFF0u, 184, 5, 4, 0},
        {"record size 0", 0, 5, 0, 5, 4, 0},
        {"record size 8", 0, 5, 8, 5, 4, 0},
        {"wrapped at 3, record size past the file", 1, 3, 0x7FFFFFFF, 5, 2, 3},
        {"header only", 0, 0, 184, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes(static_cast<std::size_t>(kConnectLogHeaderSize + c.records * kConnectLogRecordSize),
                          '\0');
        Put32(bytes, 0, c.wrapped);
        Put32(bytes, 4, c.next);
        for (int i = 0; i < c.records; ++i) {
            const std::size_t at =
                static_cast<std::size_t>(kConnectLogHeaderSize + i * kConnectLogRecordSize);
            Put32(bytes, at, static_cast<std::uint32_t>(i));
            Put32(bytes, at + 4, i == 0 ? c.firstSize : 184u);
            Put32(bytes, at + 8, 4);
            Put32(bytes, at + 12, 1);
            Put32(bytes, at + 16, kLastDayOf2009 + static_cast<std::uint32_t>(i));
        }
        WriteBytes(main.location, bytes);
        auto dlg = Open();
        CLocalLogPage* page = ShowLog(*dlg);
        ASSERT_NE(page, nullptr);
        ASSERT_EQ(page->m_lstLog.GetItemCount(), c.records) << "only the records the file holds";
        if (c.records == 0)
            continue;
        // Records at 184-byte steps whatever the size field says.
        EXPECT_EQ(Cell(*page, 0, 1), QString::asprintf("2009-12-31 00:00:%02d", c.newest));
        EXPECT_EQ(Cell(*page, c.records - 1, 1), QString::asprintf("2009-12-31 00:00:%02d", c.oldest));
    }
}

TEST_F(LocalWindowTest, LogPagePrintsThirtyFourRecordsOnTwoPages)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("local-log.pdf"));
    const printouts::PrintsToPdf prints(path);
    WriteRing(main.location, 34, 2);
    auto dlg = Open();
    CLocalLogPage* page = ShowLog(*dlg);
    ASSERT_NE(page, nullptr);
    ClickWidget(&page->m_btnPrint);
    ASSERT_TRUE(WaitFor([&] { return page->m_print.m_nPageCount == 2; }));
    ASSERT_EQ(pdftools::Pages(path), 2);
    const QString page1 = pdftools::Text(path, 1, 1);
    const QString page2 = pdftools::Text(path, 2, 2);
    const QString title = QString::fromStdString(dlg->PageText(5527));
    EXPECT_FALSE(title.isEmpty());
    EXPECT_TRUE(page1.contains(title));
    EXPECT_TRUE(page2.contains(title));
    EXPECT_TRUE(pdftools::Squeezed(page1).contains(QStringLiteral("-1/2-")));
    EXPECT_TRUE(pdftools::Squeezed(page2).contains(QStringLiteral("-2/2-")));
    EXPECT_LT(page1.indexOf(QStringLiteral("0034")), page1.indexOf(QStringLiteral("0002")));
    EXPECT_TRUE(page1.contains(QStringLiteral("user34")));
    EXPECT_FALSE(page1.contains(QStringLiteral("0001")));
    EXPECT_TRUE(page2.contains(QStringLiteral("0001")));
    EXPECT_TRUE(page2.contains(QStringLiteral("host1")));
    EXPECT_FALSE(page2.contains(QStringLiteral("0002")));
}

// Print of records whose user and address fill their fields (a host name of
// 128 characters, an account of 32), beside short ones: each cell of the
// printed page holds its own text, none runs over its row's number, time or
// kind or past the table's edge, as pdftotext reads the page.
TEST_F(LocalWindowTest, LogPagePrintKeepsEachCellInItsCell)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("local-log-long.pdf"));
    const printouts::PrintsToPdf prints(path);
    std::string host;
    while (host.size() < 128)
        host += "camera-gateway-" + std::to_string(host.size()) + ".yard.invalid.";
    host.resize(128);
    const struct
    {
        std::uint32_t type, subtype;
        const char* user;
        std::string address;
    } records[] = {
        {2, 1, "operator-on-the-night-shift-0123", host},
        {2, 4, "admin", "192.168.100.200"},
        {2, 16, "operator-on-the-night-shift-0123",
         "entrance cameras 2008-03-20 morning before the delivery came"},
        {1, 1, "", ""},
        {2, 2, "night\xe9", "recorder.invalid"},
    };
    std::string bytes;
    MemoryConnectLogStorage storage(bytes);
    std::uint32_t at = kLastDayOf2009;
    for (const auto& r : records) {
        ConnectLogRecord record;
        record.size = kConnectLogRecordSize;
        record.type = r.type;
        record.subtype = r.subtype;
        record.time = at++;
        std::strncpy(record.user, r.user, sizeof record.user);
        std::memcpy(record.address, r.address.data(), std::min(r.address.size(), sizeof record.address));
        ASSERT_TRUE(AppendConnectLogRecord(storage, record));
    }
    WriteBytes(main.location, bytes);
    auto dlg = Open();
    CLocalLogPage* page = ShowLog(*dlg);
    ASSERT_NE(page, nullptr);
    ClickWidget(&page->m_btnPrint);
    ASSERT_TRUE(WaitFor([&] { return page->m_print.m_nPageCount == 1; }));
    ASSERT_EQ(pdftools::Pages(path), 1);
    // The rows as the list shows them, newest first, as they print.
    std::vector<std::vector<std::string>> rows;
    for (int row = 0; row < page->m_lstLog.GetItemCount(); ++row) {
        std::vector<std::string> cells;
        for (int c = 0; c < 5; ++c)
            cells.push_back(Cell(*page, row, c).toLatin1().toStdString());
        rows.push_back(cells);
    }
    ASSERT_EQ(rows.size(), std::size(records));
    const std::vector<LocalLogRow> none;
    EXPECT_TRUE(printouts::CellsHoldTheirTexts(path, 1, MakeConnectLogPrintJob(none, "").columns, rows));
}

// Print with no printer set up prints nothing and says so: the main
// window's notice of a print that could not be made, naming why.
TEST_F(LocalWindowTest, LogPagePrintWithNoPrinterSaysItCouldNotPrint)
{
    CLogPrint::SetPrinterFactory([] { return std::unique_ptr<QPrinter>(); });
    WriteRing(main.location, 3, 2);
    auto dlg = Open();
    CLocalLogPage* page = ShowLog(*dlg);
    ASSERT_NE(page, nullptr);
    main.notes.clear();
    ClickWidget(&page->m_btnPrint);
    ASSERT_TRUE(WaitFor([&] { return !main.notes.empty(); }));
    CLogPrint::SetPrinterFactory({});
    EXPECT_EQ(main.notes, (std::vector<std::pair<int, int>>{{CLogPrint::kNotifyPrintFailed, 0}}));
    EXPECT_EQ(page->m_print.m_nPageCount, 0);
}

// Records written by the log's own writer, each stamped as the program
// running on that day stamps it (UTC plus the standard offset it worked out
// at start), read back on the page and in the printout in the machine's zone
// (this test runs under the zones of tests/CMakeLists.txt): each shows the
// wall time of its moment, summer time included where it was in force, and
// the standard offset of a year before the zone moved it. The C library's own
// local time is the independent reader.
TEST_F(LocalWindowTest, LogPageShowsEachRecordAtTheWallTimeOfItsMoment)
{
    const std::time_t moments[] = {
        1768501627, // 2026-01-15 18:27:07 UTC: winter in Dublin and New York
        1782907200, // 2026-07-01 12:00:00 UTC: summer in New York and Dublin, winter in Sydney
        1797152400, // 2026-12-13 09:00:00 UTC: summer in Sydney and on Lord Howe
        1701507600, // 2023-12-02 09:00:00 UTC: Almaty before it moved to +5
        1372755600, // 2013-07-02 09:00:00 UTC: Moscow before it moved to +3
    };
    std::time_t now = 0;
    CConnectLog log([&now] { return now; });
    log.SetLocation(main.location);
    std::vector<QString> wall;
    for (const std::time_t m : moments) {
        now = m;
        log.SetZoneOffset(static_cast<int>(ComputeZoneOffset(m).Seconds()));
        ASSERT_TRUE(log.Write(184, 2, 1, "admin", "127.0.0.1"));
        std::tm tm{};
        ASSERT_NE(localtime_r(&m, &tm), nullptr);
        char text[32];
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
        wall.push_back(QString::fromLatin1(text));
    }
    ASSERT_TRUE(log.Flush(std::chrono::seconds(30)));

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("local-log.pdf"));
    const printouts::PrintsToPdf prints(path);
    auto dlg = Open();
    CLocalLogPage* page = ShowLog(*dlg);
    ASSERT_NE(page, nullptr);
    const int n = static_cast<int>(std::size(moments));
    ASSERT_EQ(page->m_lstLog.GetItemCount(), n);
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(Cell(*page, n - 1 - i, 1), wall[static_cast<std::size_t>(i)]) << "record " << i;

    ClickWidget(&page->m_btnPrint);
    ASSERT_TRUE(WaitFor([&] { return page->m_print.m_nPageCount == 1; }));
    const QString printed = pdftools::Squeezed(pdftools::Text(path));
    for (const QString& w : wall)
        EXPECT_TRUE(printed.contains(pdftools::Squeezed(w)))
            << w.toStdString() << " not in " << printed.toStdString();
}

// Records written under other zones (a laptop that travelled, a zone set
// after installation), and by runs that went on into a New Year in which
// their zone moved its standard offset (the program's clock handed over as
// the main window hands it), read on the page in this machine's zone: each
// shows this PC's wall time of its moment, also where the writer's standard
// offset is 0 (Dublin, UTC), and a record of an older writer, which keeps no
// offset, reads as stamped with this PC's. The C library's own local time is
// the independent reader.
TEST_F(LocalWindowTest, LogPageShowsEachRecordInThisPcsTimeWhereverAndWheneverItWasWritten)
{
    const struct
    {
        const char* writer; // the writer's zone
        std::time_t moment;
    } rows[] = {
        {"Australia/Sydney", 1768501627}, // 2026-01-15 18:27:07 UTC: summer in Sydney
        {"Europe/Dublin", 1768501627},
        {"Europe/Dublin", 1782907200}, // 2026-07-01 12:00:00 UTC: Irish standard time
        {"UTC", 1782907200},
        {"America/New_York", 1782907200},
        {"Asia/Kolkata", 1797152400},       // 2026-12-13 09:00:00 UTC
        {"Australia/Lord_Howe", 1797152400}, // half an hour of summer time
        // One run across the New Year 2023/24 in Almaty (+6, then +5 from
        // March): 23:30 and 00:30 on either side of midnight, and a day in
        // March.
        {"Asia/Almaty", 1704043800}, // 2023-12-31 17:30 UTC
        {"Asia/Almaty", 1704047400}, // 2023-12-31 18:30 UTC
        {"Asia/Almaty", 1709380800}, // 2024-03-02 12:00 UTC
        // Asuncion kept -3 from October 2024: 2024's smallest offset is -4.
        {"America/Asuncion", 1735695000}, // 2025-01-01 01:30 UTC: 22:30 on the 31st there
        {"America/Asuncion", 1735702200}, // 2025-01-01 03:30 UTC: 00:30 there
        // Samoa left out the 30th of December 2011 (-10 to +14).
        {"Pacific/Apia", 1325152800}, // 2011-12-29 10:00 UTC
        {"Pacific/Apia", 1325329200}, // 2011-12-31 11:00 UTC
    };
    std::time_t now = 0;
    const std::function<std::time_t()> clock = [&now] { return now; };
    CConnectLog log(clock);
    log.SetLocation(main.location);
    SetClientZoneClock(clock);
    const std::shared_ptr<void> handBack(nullptr, [](void*) { SetClientZoneClock(nullptr); });
    for (const auto& row : rows) {
        ZoneScope writer(row.writer);
        now = row.moment;
        ASSERT_TRUE(log.Write(184, 2, 1, "admin", row.writer));
    }
    ASSERT_TRUE(log.Flush(std::chrono::seconds(30)));
    // An older writer's record: no offset kept, stamped with this PC's.
    const std::time_t older = 1768501627;
    {
        std::string bytes;
        ASSERT_TRUE(LoadConnectLogFile(log.FilePath(), bytes));
        MemoryConnectLogStorage storage(bytes);
        ConnectLogRecord r;
        r.size = kConnectLogRecordSize;
        r.type = 2;
        r.subtype = 1;
        r.time = static_cast<std::uint32_t>(older + ComputeZoneOffset(older).Seconds());
        std::snprintf(r.address, sizeof r.address, "older");
        ASSERT_TRUE(AppendConnectLogRecord(storage, r));
        WriteBytes(main.location, bytes);
    }

    auto dlg = Open();
    CLocalLogPage* page = ShowLog(*dlg);
    ASSERT_NE(page, nullptr);
    const int n = static_cast<int>(std::size(rows)) + 1;
    ASSERT_EQ(page->m_lstLog.GetItemCount(), n);
    auto wall = [](std::time_t m) {
        std::tm tm{};
        EXPECT_NE(localtime_r(&m, &tm), nullptr);
        char text[32];
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
        return QString::fromLatin1(text);
    };
    for (int i = 0; i < n - 1; ++i) {
        const auto& row = rows[static_cast<std::size_t>(i)];
        EXPECT_EQ(Cell(*page, n - 1 - i, 4), QString::fromLatin1(row.writer));
        EXPECT_EQ(Cell(*page, n - 1 - i, 1), wall(row.moment)) << "written under " << row.writer << " at " << row.moment;
    }
    EXPECT_EQ(Cell(*page, 0, 1), wall(older)) << "a record that keeps no offset";
}

TEST_F(LocalWindowTest, LogAndInfoPagesRender)
{
    WriteRing(main.location, 40, 2);
    auto dlg = Open();
    CLocalLogPage* log = ShowLog(*dlg);
    ASSERT_NE(log, nullptr);
    QDir().mkpath(QString(K5_BINARY_DIR) + "/renders");
    const QImage logRender = log->grab().toImage();
    logRender.save(QString(K5_BINARY_DIR) + "/renders/local-log-141.png");
    EXPECT_EQ(log->m_lstLog.geometry(), QRect(2, 2, 399, 389));
    EXPECT_EQ(log->m_btnPrint.geometry(), QRect(2, 396, 97, 22));
    EXPECT_EQ(log->m_btnPrint.GetDlgCtrlID(), 480);
    // The list's rows over its white field, the Print button below it, the
    // background's strip between them.
    EXPECT_NE(logRender.pixelColor(50, 393), logRender.pixelColor(50, 300));
    EXPECT_NE(logRender.pixelColor(4, 398), logRender.pixelColor(200, 405));

    dlg->ShowInfoMenu();
    Settle(*dlg);
    auto* info = dynamic_cast<CLocalInfoPage*>(dlg->Page(LocalSlot::Info));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(dlg->Page(LocalSlot::Log), nullptr);
    EXPECT_EQ(info->geometry(), QRect(197, 83, 403, 417));
    EXPECT_EQ(info->m_lstInfo.geometry(), QRect(2, 2, 399, 413));
    EXPECT_EQ(info->m_lstInfo.GetDlgCtrlID(), 915);
    ASSERT_EQ(info->m_lstInfo.GetItemCount(), 1);
    EXPECT_EQ(info->m_lstInfo.columnCount(), 2);
    EXPECT_EQ(info->m_lstInfo.GetItemText(0, 0).toStdString(), dlg->PageText(5410));
    const std::array<std::uint16_t, 4> v = ProgramVersion();
    EXPECT_EQ(info->m_lstInfo.GetItemText(0, 1), QString::asprintf(" %d.%d.%d.%d", v[0], v[1], v[2], v[3]));
    const QImage infoRender = info->grab().toImage();
    infoRender.save(QString(K5_BINARY_DIR) + "/renders/local-info-142.png");
    EXPECT_EQ(infoRender.size(), QSize(403, 417));
}

// Every column in sight without scrolling sideways, beside the list's
// scroll bar, in each date format: the number, the time, the kind and an
// address drawn whole (a kind runs on over the empty cells of a row without
// user and address), a host name or a user longer than its room shortened in
// its middle with its start and end in sight, and nothing drawn elsewhere.
TEST_F(LocalWindowTest, LogPageShowsEachAddressWholeBesideItsScrollBar)
{
    const QString longHost = "night-shift-recorder-at-the-north-entrance-and-car-park.site.lan";
    const QString longUser = "operator_of_the_night_shift_00";
    struct
    {
        QString user, address;
    } const logins[] = {
        {"admin", "127.0.0.1"}, {"guard", "192.168.100.200"}, {"admin", longHost}, {longUser, "10.0.0.7"}};
    std::string bytes;
    MemoryConnectLogStorage storage(bytes);
    constexpr int kRecords = 40; // more than the list shows: its scroll bar is there
    for (int i = 0; i < kRecords; ++i) {
        const auto& login = logins[static_cast<std::size_t>(i) % std::size(logins)];
        ConnectLogRecord r;
        r.size = kConnectLogRecordSize;
        // Among the connections, the longest kind: a still picture saved.
        r.type = i % 5 == 4 ? 8 : 2;
        r.subtype = i % 5 == 4 ? 2 : 1 << (i % 3);
        r.time = kLastDayOf2009 + static_cast<std::uint32_t>(i) * 3600;
        std::snprintf(r.user, sizeof r.user, "%s", login.user.toLatin1().constData());
        std::snprintf(r.address, sizeof r.address, "%s", login.address.toLatin1().constData());
        ASSERT_TRUE(AppendConnectLogRecord(storage, r));
    }
    WriteBytes(main.location, bytes);
    for (const int format : {0, 1, 2}) {
        SCOPED_TRACE(format);
        main.dateFormat = format;
        auto dlg = Open();
        CLocalLogPage* page = ShowLog(*dlg);
        ASSERT_NE(page, nullptr);
        CSkinListCtrl& list = page->m_lstLog;
        ASSERT_EQ(list.GetItemCount(), kRecords);
        page->show();
        Settle(*dlg);
        ASSERT_TRUE(list.verticalScrollBar()->isVisible());
        EXPECT_EQ(list.horizontalScrollBar()->maximum(), 0) << "nothing to scroll sideways";
        const int right = list.viewport()->width();
        for (int c = 0; c < 5; ++c)
            EXPECT_LE(list.header()->sectionViewportPosition(c) + list.columnWidth(c), right)
                << "column " << c;

        const QFontMetrics metrics(list.m_font);
        const QImage shown = list.grab().toImage();
        QDir().mkpath(QString(K5_BINARY_DIR) + "/renders");
        shown.save(QString(K5_BINARY_DIR) + "/renders/local-log-columns-" + QString::number(format) + ".png");
        const QColor ground = fromColorRef(SkinColor::Window());
        for (int row = 0; row < 10; ++row) {
            SCOPED_TRACE(row);
            const QRect line = list.visualItemRect(list.topLevelItem(row));
            std::vector<bool> drawnAt(static_cast<std::size_t>(right), false);
            for (int c = 0; c < 5; ++c) {
                const QString text = list.GetItemText(row, c);
                if (text.isEmpty())
                    continue;
                SCOPED_TRACE(text.toStdString());
                const QString drawn = list.DrawnText(row, c);
                const int x = list.header()->sectionViewportPosition(c);
                EXPECT_LE(x + list.TextRoom(row, c), right);
                if (text == longHost || text == longUser) {
                    EXPECT_NE(drawn, text);
                    EXPECT_EQ(drawn.left(2), text.left(2));
                    EXPECT_EQ(drawn.right(2), text.right(2));
                } else {
                    EXPECT_EQ(drawn, text) << "whole";
                }
                // Its ink reaches its last character.
                const int end = x + metrics.horizontalAdvance(drawn);
                int ink = 0;
                for (int y = line.top(); y <= line.bottom(); ++y)
                    for (int px = std::max(x, end - 6); px < std::min(end + 2, right); ++px)
                        ink += QColor(shown.pixel(px, y)) != ground;
                EXPECT_GT(ink, 0) << "drawn to its end";
                for (int px = x; px < std::min(end + 2, right); ++px)
                    drawnAt[static_cast<std::size_t>(px)] = true;
            }
            int stray = 0;
            for (int y = line.top(); y <= line.bottom(); ++y)
                for (int px = 0; px < right; ++px)
                    stray += !drawnAt[static_cast<std::size_t>(px)] && QColor(shown.pixel(px, y)) != ground;
            EXPECT_EQ(stray, 0) << "ink outside the texts";
        }
    }
}

// The log's own writer holds the file across a write that a stalled data
// folder holds (a test's lock from another descriptor stands for it): the
// Log tab opens at once, its page says the log is being read and, past the
// folder's bound, that the folder does not answer; the window answers
// meanwhile, and the records are listed once the file is free. Leaving the
// window while the file is held leaves nothing waiting for it.
TEST_F(LocalWindowTest, LogPageAnswersWhileTheLogFileIsHeldByAStalledAppend)
{
    WriteRing(main.location, 3);
    SetFolderAnswerBoundForTesting(std::chrono::milliseconds(20));
    for (const bool leave : {false, true}) {
        SCOPED_TRACE(leave ? "the operator leaves" : "the file is let go");
        const int fd = ::open((main.location + "/Log/KOLA5500.log").c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::flock(fd, LOCK_EX), 0);
        auto dlg = Open();
        dlg->ShowLogMenu();
        CLocalLogPage* page = LogPage(*dlg);
        ASSERT_NE(page, nullptr) << "the page is shown at once";
        EXPECT_TRUE(dlg->ReadingLog());
        EXPECT_TRUE(page->m_lstLog.isHidden());
        EXPECT_EQ(dlg->LogReadLine().toStdString(), dlg->PageText(IDS_LOCAL_LOG_READING));
        ASSERT_TRUE(WaitFor(
            [&] { return dlg->LogReadLine().toStdString() == dlg->PageText(IDS_LOCAL_LOG_NO_ANSWER); }));
        // The window answers: another tab, and back to the log (its reads join).
        dlg->ShowInfoMenu();
        QApplication::processEvents();
        EXPECT_NE(dlg->Page(LocalSlot::Info), nullptr);
        EXPECT_FALSE(dlg->ReadingLog()) << "the log page went, and its read with it";
        dlg->ShowLogMenu();
        page = LogPage(*dlg);
        ASSERT_NE(page, nullptr);
        EXPECT_TRUE(dlg->ReadingLog());
        if (leave) {
            CloseLocalWindow(*dlg, 1);
            EXPECT_TRUE(dlg->Ended());
            EXPECT_FALSE(dlg->ReadingLog());
            ::flock(fd, LOCK_UN);
            ::close(fd);
            EXPECT_TRUE(WaitFor([] { return FolderJobsRunning() == 0; }));
            continue;
        }
        ::flock(fd, LOCK_UN);
        ::close(fd);
        ASSERT_TRUE(WaitFor([&] { return !dlg->ReadingLog(); }));
        EXPECT_FALSE(page->m_lstLog.isHidden());
        ASSERT_EQ(page->m_lstLog.GetItemCount(), 3);
        EXPECT_EQ(Cell(*page, 0, 0), "0003");
        EXPECT_TRUE(dlg->LogReadLine().isEmpty());
        EXPECT_TRUE(WaitFor([] { return FolderJobsRunning() == 0; }));
    }
    SetFolderAnswerBoundForTesting(std::chrono::milliseconds(5000));
}

// Records the log lost in this run, and those an earlier run's log lost, are
// told on the page as counts, each on a line of its own, both together when
// both lost some; the earlier run's are told to the host as told when shown.
TEST_F(LocalWindowTest, LogPageTellsTheRecordsTheLogLost)
{
    WriteRing(main.location, 2);
    struct Case
    {
        int thisRun;
        int earlier;
    };
    for (const Case c : {Case{0, 0}, Case{7, 0}, Case{0, 5}, Case{7, 5}}) {
        SCOPED_TRACE(std::to_string(c.thisRun) + " lost, " + std::to_string(c.earlier) + " earlier");
        main.lostLogRecords = c.thisRun;
        main.earlierLostLogRecords = c.earlier;
        main.earlierLostTold = 0;
        auto dlg = Open();
        CLocalLogPage* page = ShowLog(*dlg);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->m_lstLog.GetItemCount(), 2);
        EXPECT_EQ(main.earlierLostTold, c.earlier > 0 ? 1 : 0);
        const QString line = page->LostLine();
        const QString earlier = page->EarlierLostLine();
        EXPECT_EQ(line.isEmpty(), c.thisRun == 0);
        EXPECT_EQ(earlier.isEmpty(), c.earlier == 0);
        if (c.thisRun > 0) {
            EXPECT_EQ(line, QString::fromStdString(dlg->PageText(IDS_LOCAL_LOG_LOST)).arg(7));
            EXPECT_TRUE(line.startsWith("7 ")) << line.toStdString();
        }
        if (c.earlier > 0) {
            EXPECT_EQ(earlier, QString::fromStdString(dlg->PageText(IDS_LOCAL_LOG_LOST_EARLIER)).arg(5));
            EXPECT_TRUE(earlier.startsWith("5 ")) << earlier.toStdString();
            EXPECT_NE(earlier, QString::fromStdString(dlg->PageText(IDS_LOCAL_LOG_LOST)).arg(5));
        }
        // Drawn beside Print, where the page is plain background otherwise.
        const QImage render = page->grab().toImage();
        if (c.thisRun > 0 || c.earlier > 0)
            render.save(QString(K5_BINARY_DIR) + "/renders/local-log-lost-" + QString::number(c.thisRun) +
                        "-" + QString::number(c.earlier) + ".png");
        main.lostLogRecords = 0;
        main.earlierLostLogRecords = 0;
        page->update();
        const QImage plain = page->grab().toImage();
        EXPECT_EQ(render.copy(104, 392, 297, 25) != plain.copy(104, 392, 297, 25),
                  c.thisRun > 0 || c.earlier > 0);
    }
}
