/*
 * Tests the firmware upgrade code in four stages. It reads build dates from probed bytes, probes
 * single image files against the recorder's HelloRecord, scans a folder to keep the best image per
 * row, and builds the fixed update request along with its type/index mapping. It also streams an
 * image in chunks through FwUploadIo callbacks and drives CFirmwareSession through tables of
 * events. Utc, MakeHello, Folder and TwoRows build the inputs. The session table checks the
 * returned action, the current row and the status mode after every event.
 */
#include "BackupFrames.h"
#include "FirmwareImages.h"
#include "net/FirmwareUpgrade.h"
#include "net/NetMessages.h"
#include "net/Wire.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// timegm reads the fields as UTC, so expected times do not depend on the machine's time zone;
// tm_year counts from 1900 and tm_mon from 0.
std::uint32_t Utc(int y, int mo, int d, int h, int mi, int s)
{
    struct tm t
    {
    };
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    return static_cast<std::uint32_t>(timegm(&t));
}

// The recorder's installed firmware as the probe compares against it: slot 0 (boot) carries a
// build time as its version, and slots 3 to 7 carry version 100, so a component image must be
// above 100 to be offered.
HelloRecord MakeHello()
{
    HelloRecord h{};
    std::strcpy(h.FirmName[0], "Boot_K5_v2");
    std::strcpy(h.FirmName[3], "kernel");
    std::strcpy(h.FirmName[4], "rootfs");
    std::strcpy(h.FirmName[5], "app");
    std::strcpy(h.FirmName[6], "web");
    // Slot 7 has a name, yet a "nowhere" image is rejected by the probe cases, so a name in the
    // hello alone does not give a row.
    std::strcpy(h.FirmName[7], "nowhere"); // a component without a row
    h.FirmVer[0] = Utc(2008, 1, 1, 0, 0, 0);
    h.FirmVer[3] = 100;
    h.FirmVer[4] = 100;
    h.FirmVer[5] = 100;
    h.FirmVer[6] = 100;
    h.FirmVer[7] = 100;
    return h;
}

// Scratch directory under BackupScratchRoot, emptied when made and removed on destruction, so a
// rerun after a failed run starts with no leftover images.
struct Folder
{
    fs::path dir;
    explicit Folder(const char* name)
    {
        dir = BackupScratchRoot() / name;
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    ~Folder() { fs::remove_all(dir); }
    std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes)
    {
        const fs::path p = dir / name;
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before any probe opens it.
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return p.string();
    }
};

// Each text is copied to the start of 256 bytes filled with 'z', so the parser sees only the text
// and non-zero filler, with no terminator to stop at.
TEST(FirmwareProbe, BuildDates)
{
    struct Case
    {
        const char* text;
        int rc;
        std::uint32_t time;
    };
    // Accepted forms include text before the parenthesis, a missing closing parenthesis and "..."
    // between date and time; rejected ones cover a capitalised month, day 32, Feb 29 of a non-leap
    // year, a year before 1970, hour 24 after a lettered separator, minute 60 and non-digits.
    const Case cases[] = {
        {"xx(Mar  5 2008 - 14:30:00)", 0, Utc(2008, 3, 5, 14, 30, 0)},
        {"(Dec 31 2037 - 23:59:59", 0, Utc(2037, 12, 31, 23, 59, 59)},
        {"(Feb 29 2008...01:02:03)", 0, Utc(2008, 2, 29, 1, 2, 3)},
        {"(MAR  5 2008 - 14:30:00)", -1, 0}, // month in capitals
        {"no parenthesis at all", -1, 0},
        {"(Mar 32 2008 - 14:30:00)", -1, 0},
        {"(Feb 29 2007 - 14:30:00)", -1, 0},
        {"(Mar  5 1969 - 14:30:00)", -1, 0},
        {"(Mar  5 2008 abc 24:30:00)", -1, 0},
        {"(Mar  5 2008 - 14:60:00)", -1, 0},
        {"(Mar  5 2008 - 14:30:xx)", -1, 0},
        {"(Mar  x 2008 - 14:30:00)", -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<std::uint8_t> b(256, 'z');
        std::memcpy(b.data(), c.text, std::strlen(c.text));
        std::uint32_t t = 0;
        EXPECT_EQ(ParseBuildDate(b.data(), b.size(), t), c.rc);
        // The time is compared only on success, because nothing here sets what t holds after a
        // failure.
        if (c.rc == 0) {
            EXPECT_EQ(t, c.time);
        }
    }
    // Fields that run to or past the end of the probed bytes are not read.
    std::vector<std::uint8_t> b(256, ' ');
    // This tail is 22 bytes and ends exactly at byte 256, with the last seconds digit missing, so
    // a complete field would need a byte past the buffer.
    const char* tail = "(Mar  5 2008 - 14:30:0";
    std::memcpy(b.data() + 256 - std::strlen(tail), tail, std::strlen(tail));
    std::uint32_t t = 0;
    EXPECT_EQ(ParseBuildDate(b.data(), b.size(), t), -1);
    // Overwrites the last 10 bytes, leaving "(Mar  5 2008" at byte 234 directly followed by a
    // second date cut inside its year; the result is still -1.
    std::memcpy(b.data() + 256 - 10, "(Mar  5 20", 10);
    EXPECT_EQ(ParseBuildDate(b.data(), b.size(), t), -1);
}

// Boot images map to type 0 with their build date as version; rootfs, app and web map to types 4,
// 5 and 6, as in MakeHello, with the version from their header.
TEST(FirmwareProbe, ImagesOfTheFolder)
{
    struct Case
    {
        const char* what;
        std::vector<std::uint8_t> bytes;
        bool accepted;
        int type;
        std::uint32_t version;
    };
    const HelloRecord hello = MakeHello();
    // Boot needs its expected name, a date and at least 256 bytes; a component needs at least 256
    // bytes (exactly 256 passes), a zero-terminated name, and a name the hello gives a row.
    const Case cases[] = {
        {"boot image", BootImage("(Mar  5 2008 - 14:30:00"), true, 0, Utc(2008, 3, 5, 14, 30, 0)},
        {"boot of another name", BootImage("(Mar  5 2008 - 14:30:00", 1024, "Other"), false, -1, 0},
        {"boot without a date", BootImage(nullptr), false, -1, 0},
        {"boot shorter than the probe", BootImage("(Mar  5 2008 - 14:30:00", 255), false, -1, 0},
        {"header at the start", ComponentImage("rootfs", 200), true, 4, 200},
        {"header at the end", ComponentImage("app", 300, 600, true), true, 5, 300},
        {"header at the end, file of 256", ComponentImage("web", 300, 256, true), true, 6, 300},
        {"file shorter than 256", ComponentImage("kernel", 300, 255), false, -1, 0},
        {"name without its zero", ComponentImage("kernel", 300, 600, false, false), false, -1, 0},
        {"component without a row", ComponentImage("nowhere", 300), false, -1, 0},
        {"unknown component", ComponentImage("toaster", 300), false, -1, 0},
    };
    Folder folder("fw_probe");
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own file, img0, img1 and so on, so a case never probes the bytes of
        // an earlier one.
        const std::string path = folder.Write("img" + std::to_string(i++), c.bytes);
        FirmwareImageInfo info;
        EXPECT_EQ(ProbeFirmwareImage(path, hello, info), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(info.type, c.type);
            EXPECT_EQ(info.version, c.version);
        }
    }
    // Not regular files, and paths past 259 bytes.
    FirmwareImageInfo info;
    const std::string fifo = (folder.dir / "fifo").string();
    // mkfifo makes a named pipe, mode 0600, with no writer; the folder itself follows as a second
    // non-regular path.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(ProbeFirmwareImage(fifo, hello, info)); // returns, does not block
    EXPECT_FALSE(ProbeFirmwareImage(folder.dir.string(), hello, info));
    // The directory, the separator and this name make 260 - d + d + 1 = 261 bytes, over the 259
    // limit, while the contents are a valid rootfs image, so only the length rejects it.
    const std::string longName(260 - folder.dir.string().size(), 'a');
    const std::string longPath = folder.Write(longName, ComponentImage("rootfs", 200));
    ASSERT_GT(longPath.size(), 259u);
    EXPECT_FALSE(ProbeFirmwareImage(longPath, hello, info));
}

// Rootfs images at 200, 500 and 300 must leave the 500 one, b, in its row, whatever order the
// folder is read in; the kernel at 100 equals the installed version and is not selected.
TEST(FirmwareProbe, ScanKeepsTheNewestPerRow)
{
    const HelloRecord hello = MakeHello();
    Folder folder("fw_scan");
    folder.Write("a", ComponentImage("rootfs", 200));
    folder.Write("b", ComponentImage("rootfs", 500));
    folder.Write("c", ComponentImage("rootfs", 300));
    folder.Write("d", ComponentImage("kernel", 100)); // equal to the recorder's: not offered
    // An app image with its header at the end is selected in the scan, matching the single-file
    // probe case.
    folder.Write("e", ComponentImage("app", 300, 600, false));
    std::vector<std::uint8_t> startOnly = ComponentImage("web", 900);
    // With its first four bytes overwritten, the web image at 900 is left unselected although 900
    // is above the installed 100.
    WriteLE32(startOnly.data(), 0xEA000014); // header at the start is ignored
    folder.Write("f", startOnly);
    // Records are indexed by row, reached through GetTypeToIdx; rows without an accepted image
    // stay unselected.
    std::array<FirmwareComponentRecord, 20> records;
    const int n = ScanFirmwareFolder(folder.dir.string(), hello, records);
    // At least rootfs and app are selected, so the count is at least 2.
    EXPECT_GE(n, 2);
    EXPECT_FALSE(records[GetTypeToIdx(3)].selected);
    ASSERT_TRUE(records[GetTypeToIdx(4)].selected);
    EXPECT_EQ(records[GetTypeToIdx(4)].version, 500u);
    EXPECT_EQ(records[GetTypeToIdx(4)].path, (folder.dir / "b").string());
    EXPECT_TRUE(records[GetTypeToIdx(5)].selected);
    EXPECT_FALSE(records[GetTypeToIdx(6)].selected);
    // A folder that does not exist gives 0 selected rows.
    EXPECT_EQ(ScanFirmwareFolder((folder.dir / "missing").string(), hello, records), 0);
}

// The 56-byte request holds the 32-bit value big-endian at bytes 4 to 7, the type at byte 16 and
// the name from byte 21, with every other byte zero.
TEST(FirmwareRequest, Bytes)
{
    std::array<std::uint8_t, 32> name{};
    std::memcpy(name.data(), "rootfs", 6);
    const auto r = MakeFwUpdateRequest(0x01020304, 4, name);
    std::array<std::uint8_t, 56> expected{};
    expected[4] = 1;
    expected[5] = 2;
    expected[6] = 3;
    expected[7] = 4;
    expected[16] = 4;
    std::memcpy(expected.data() + 21, "rootfs", 6);
    EXPECT_EQ(r, expected);
    // Index 0 maps to type 0 and index 4 to type 6; type 5 maps to index 3, and type 1 has no row,
    // giving -1.
    EXPECT_EQ(GetIdxToType(0), 0);
    EXPECT_EQ(GetIdxToType(4), 6);
    EXPECT_EQ(GetTypeToIdx(5), 3);
    EXPECT_EQ(GetTypeToIdx(1), -1);
}

// Chunks hold at most 8000 bytes, and progress after each chunk is the truncated percent sent:
// 8001 bytes give 8000 × 100 / 8001 = 99, then 100; 20000 give 40, 80 and 100.
TEST(FirmwareUpload, Chunks)
{
    struct Case
    {
        std::uint64_t size;
        std::vector<std::size_t> chunks;
        std::vector<int> progress;
    };
    const Case cases[] = {
        {8000, {8000}, {100}},
        {8001, {8000, 1}, {99, 100}},
        {20000, {8000, 8000, 4000}, {40, 80, 100}},
        {1, {1}, {100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        std::vector<std::uint8_t> image(c.size);
        for (std::size_t i = 0; i < image.size(); ++i)
            image[i] = static_cast<std::uint8_t>(i * 7);
        std::size_t at = 0;
        std::vector<std::size_t> chunks;
        std::vector<bool> lasts;
        std::vector<int> progress;
        std::vector<std::uint8_t> received;
        FwUploadIo io;
        // Reads are capped at 3000 bytes, so each 8000-byte chunk is built from three reads of
        // 3000, 3000 and 2000.
        io.read = [&](std::uint8_t* b, std::size_t n) -> long {
            // Short reads on the way are fine as long as the bytes come.
            n = std::min<std::size_t>({n, image.size() - at, 3000});
            std::memcpy(b, image.data() + at, n);
            at += n;
            return static_cast<long>(n);
        };
        io.send = [&](const std::uint8_t* b, std::size_t n, bool last) {
            chunks.push_back(n);
            lasts.push_back(last);
            received.insert(received.end(), b, b + n);
            return true;
        };
        io.progress = [&](int p) { progress.push_back(p); };
        std::atomic<bool> stop{false};
        EXPECT_EQ(RunFirmwareUpload(c.size, io, stop), FwUploadResult::Done);
        EXPECT_EQ(chunks, c.chunks);
        EXPECT_EQ(progress, c.progress);
        EXPECT_EQ(received, image);
        // Only the final send carries the last flag.
        for (std::size_t i = 0; i < lasts.size(); ++i)
            EXPECT_EQ(lasts[i], i + 1 == lasts.size());
    }
}

// stop is shared by every run below, so the stop case resets it before the send-failure run.
TEST(FirmwareUpload, TruncatedStoppedLargeAndFailedSends)
{
    std::atomic<bool> stop{false};
    // The file gives fewer bytes than its size: no chunk with the last flag,
    // and the short chunk is not sent.
    {
        // Only 12000 of the 20000 announced bytes exist: one full chunk of 8000 goes out, and the
        // remaining 4000 are too few for a full chunk and too early to be last.
        std::size_t left = 12000;
        std::vector<std::pair<std::size_t, bool>> sent;
        FwUploadIo io;
        io.read = [&](std::uint8_t*, std::size_t n) -> long {
            n = std::min(n, left);
            left -= n;
            return static_cast<long>(n);
        };
        io.send = [&](const std::uint8_t*, std::size_t n, bool last) {
            sent.emplace_back(n, last);
            return true;
        };
        EXPECT_EQ(RunFirmwareUpload(20000, io, stop), FwUploadResult::Truncated);
        EXPECT_EQ(sent, (std::vector<std::pair<std::size_t, bool>>{{8000, false}}));
        left = 0;
        sent.clear();
        // With left at 0 the first read already returns nothing, so not one chunk is sent.
        EXPECT_EQ(RunFirmwareUpload(20000, io, stop), FwUploadResult::Truncated);
        EXPECT_TRUE(sent.empty());
        // A read error (-1) is reported as Truncated, the same as running out of bytes.
        io.read = [](std::uint8_t*, std::size_t) -> long { return -1; };
        EXPECT_EQ(RunFirmwareUpload(20000, io, stop), FwUploadResult::Truncated);
    }
    // Progress of a large image in 64-bit arithmetic.
    {
        // 40 MiB is 41,943,040 bytes; times 100 that is 4,194,304,000, above the signed 32-bit
        // maximum of 2,147,483,647, so a 32-bit percent product would break the 0 to 100,
        // non-decreasing check.
        const std::uint64_t total = 40ull << 20;
        int lastProgress = -1;
        bool monotonic = true;
        FwUploadIo io;
        io.read = [](std::uint8_t*, std::size_t n) -> long { return static_cast<long>(n); };
        io.send = [](const std::uint8_t*, std::size_t, bool) { return true; };
        io.progress = [&](int p) {
            monotonic = monotonic && p >= lastProgress && p <= 100;
            lastProgress = p;
        };
        EXPECT_EQ(RunFirmwareUpload(total, io, stop), FwUploadResult::Done);
        EXPECT_TRUE(monotonic);
        EXPECT_EQ(lastProgress, 100);
    }
    {
        // Setting stop inside the second send must end the upload before a third send, with
        // Stopped.
        int sends = 0;
        FwUploadIo io;
        io.read = [](std::uint8_t*, std::size_t n) -> long { return static_cast<long>(n); };
        io.send = [&](const std::uint8_t*, std::size_t, bool) {
            if (++sends == 2)
                stop = true;
            return true;
        };
        EXPECT_EQ(RunFirmwareUpload(100000, io, stop), FwUploadResult::Stopped);
        EXPECT_EQ(sends, 2);
        stop = false;
        // A send returning false ends the upload with SendFailed.
        io.send = [](const std::uint8_t*, std::size_t, bool) { return false; };
        EXPECT_EQ(RunFirmwareUpload(100000, io, stop), FwUploadResult::SendFailed);
    }
    FwUploadIo io;
    // A path that cannot be opened gives OpenFailed.
    EXPECT_EQ(UploadFirmwareFile("/nonexistent/image", io, stop), FwUploadResult::OpenFailed);
}

using Action = CFirmwareSession::Action;

// Only rows 1 and 3 are selected, with versions 1001 and 1003 and paths img1 and img3; every other
// row stays value-initialised, so Start goes to row 1 and then to row 3.
std::array<FirmwareComponentRecord, 20> TwoRows()
{
    std::array<FirmwareComponentRecord, 20> r{};
    for (int row : {1, 3}) {
        r[row].selected = true;
        r[row].version = 1000 + row;
        r[row].path = "img" + std::to_string(row);
    }
    return r;
}

// Each case replays events on a fresh session; after each step the session must return the given
// action, be at the given current row (0 once nothing is in progress) and have the given status
// mode.
TEST(FirmwareSession, AnswersTable)
{
    struct Step
    {
        // 0: Start, 1: upload ended, 2: Stop, 3: closed (the connection
        // ended), 4: the bound of the recorder's answer passed, 5: an answer
        // the session could not place
        unsigned msg;
        int reason;
        Action action;
        int current;
        // As the steps show, the mode is 1 from the recorder's ACK through the upload, 3 after its
        // data receipt, and 0 otherwise.
        int statusMode;
        // The session found the answer to be the late one of this row, given up.
        int lateRow = -1;
    };
    struct Case
    {
        const char* what;
        std::vector<Step> steps;
        std::vector<int> status; // rows 1 and 3 at the end
        int done;
        bool closeEnabled;
        // Start at the end, where the case is about it.
        std::optional<bool> startEnabled = std::nullopt;
    };
    // Status codes are for rows 1 and 3 at the end, 0 where a row was never reached; done counts
    // rows written; a NACK with 17 or 1 moves on to the next ticked row.
    const Case cases[] = {
        {"two components written",
         {{0, 0, Action::SendRequest, 1, 0},
          {WM_FW_UPDATE_ACK, 0, Action::StartUpload, 1, 1},
          {1, 0, Action::None, 1, 1},
          {WM_FW_DATA_RX_DONE, 0, Action::None, 1, 3},
          {WM_FW_UPDATE_DONE, 0, Action::SendRequest, 3, 0},
          {WM_FW_UPDATE_ACK, 0, Action::StartUpload, 3, 1},
          {1, 0, Action::None, 3, 1},
          {WM_FW_DATA_RX_DONE, 0, Action::None, 3, 3},
          {WM_FW_UPDATE_DONE, 0, Action::None, 0, 0}},
         {IDS_FW_STATUS_DONE, IDS_FW_STATUS_DONE},
         2,
         true},
        {"NACK 17 on the first goes on with the next",
         {{0, 0, Action::SendRequest, 1, 0},
          {WM_FW_UPDATE_NACK, 17, Action::SendRequest, 3, 0},
          {WM_FW_UPDATE_ACK, 0, Action::StartUpload, 3, 1},
          {1, 0, Action::None, 3, 1},
          {WM_FW_UPDATE_DONE, 0, Action::None, 0, 0}},
         {IDS_FW_STATUS_NACK_17, IDS_FW_STATUS_DONE},
         1,
         true},
        {"NACK 1, and a reason without a text of its own told by its number",
         {{0, 0, Action::SendRequest, 1, 0},
          {WM_FW_UPDATE_NACK, 1, Action::SendRequest, 3, 0},
          {WM_FW_UPDATE_NACK, 99, Action::None, 0, 0}},
         {IDS_FW_STATUS_NACK_1, IDS_FW_STATUS_NACK_OTHER},
         0,
         true},
        {"a failure during the upload waits for its end before going on",
         {{0, 0, Action::SendRequest, 1, 0},
          {WM_FW_UPDATE_ACK, 0, Action::StartUpload, 1, 1},
          {WM_FW_DATA_RX_FAIL, 3, Action::StopUpload, 1, 0},
          {1, 1, Action::SendRequest, 3, 0},
          {WM_FW_UPDATE_NACK, 18, Action::None, 0, 0}},
         {IDS_FW_STATUS_FAILED, IDS_FW_STATUS_NACK_18},
         0,
         true},
        {"update failure",
         {{0, 0, Action::SendRequest, 1, 0},
          {WM_FW_UPDATE_ACK, 0, Action::StartUpload, 1, 1},
          {1, 0, Action::None, 1, 1},
          {WM_FW_UPDATE_FAIL, 5, Action::SendRequest, 3, 0}},
         {IDS_FW_STATUS_FAILED, 0},
         0,
         false},
        {"truncated image",
         {{0, 0, Action::SendRequest, 1, 0},
          {WM_FW_UPDATE_ACK, 0, Action::StartUpload, 1, 1},
          {1, int(FwUploadResult::Truncated), Action::None, 1, 0}},
         {IDS_FW_STATUS_FAILED, 0},
         0,
         true},
        {"Stop during the upload",
         {{0, 0, Action::SendRequest, 1, 0},
          {WM_FW_UPDATE_ACK, 0, Action::StartUpload, 1, 1},
          {2, 0, Action::StopUpload, 1, 0},
          {1, int(FwUploadResult::Stopped), Action::None, 1, 0}},
         {IDS_FW_STATUS_STOPPED, 0},
         0,
         true},
        // Closed under a row in progress: that row failed, the upload stops.
        {"closed during the upload",
         {{0, 0, Action::SendRequest, 1, 0},
          {WM_FW_UPDATE_ACK, 0, Action::StartUpload, 1, 1},
          {3, 0, Action::StopUpload, 1, 0},
          {1, int(FwUploadResult::Stopped), Action::None, 1, 0}},
         {IDS_FW_STATUS_FAILED, 0},
         0,
         true},
        {"closed while the recorder writes the second",
         {{0, 0, Action::SendRequest, 1, 0},
          {WM_FW_UPDATE_ACK, 0, Action::StartUpload, 1, 1},
          {1, 0, Action::None, 1, 1},
          {WM_FW_UPDATE_DONE, 0, Action::SendRequest, 3, 0},
          {WM_FW_UPDATE_ACK, 0, Action::StartUpload, 3, 1},
          {1, 0, Action::None, 3, 1},
          {WM_FW_DATA_RX_DONE, 0, Action::None, 3, 3},
          {3, 0, Action::None, 3, 0}},
         {IDS_FW_STATUS_DONE, IDS_FW_STATUS_FAILED},
         1,
         true},
        {"closed while the request waits",
         {{0, 0, Action::SendRequest, 1, 0}, {3, 0, Action::None, 1, 0}},
         {IDS_FW_STATUS_FAILED, 0},
         0,
         true},
        {"closed after Stop keeps what Stop said",
         {{0, 0, Action::SendRequest, 1, 0},
          {WM_FW_UPDATE_ACK, 0, Action::StartUpload, 1, 1},
          {2, 0, Action::StopUpload, 1, 0},
          {1, int(FwUploadResult::Stopped), Action::None, 1, 0},
          {3, 0, Action::None, 1, 0}},
         {IDS_FW_STATUS_STOPPED, 0},
         0,
         true},
        // A recorder that takes a step and says nothing: the row is told, the
        // rows after it are left, Close works, and a late answer starts nothing.
        {"no answer to the request",
         {{0, 0, Action::SendRequest, 1, 0},
          {4, 0, Action::None, 0, 0},
          {WM_FW_UPDATE_ACK, 0, Action::None, 0, 0, 1},
          {4, 0, Action::None, 0, 0}},
         {IDS_FW_STATUS_NO_ANSWER, 0},
         0,
         true,
         true}, // the ticked row after it is still to be asked
        {"no receipt after the upload",
         {{0, 0, Action::SendRequest, 1, 0},
          {WM_FW_UPDATE_ACK, 0, Action::StartUpload, 1, 1},
          {4, 0, Action::None, 1, 1}, // the upload is ours: nothing is owed yet
          {1, 0, Action::None, 1, 1},
          {4, 0, Action::None, 0, 0},
          {WM_FW_DATA_RX_DONE, 0, Action::None, 0, 0, 1}},
         {IDS_FW_STATUS_NO_ANSWER, 0},
         0,
         true},
        // Its writing's end, come late, is what the recorder holds.
        {"no end of the writing, then a late one",
         {{0, 0, Action::SendRequest, 1, 0},
          {WM_FW_UPDATE_ACK, 0, Action::StartUpload, 1, 1},
          {1, 0, Action::None, 1, 1},
          {WM_FW_DATA_RX_DONE, 0, Action::None, 1, 3},
          {4, 0, Action::None, 0, 0},
          {WM_FW_UPDATE_DONE, 0, Action::None, 0, 0, 1}},
         {IDS_FW_STATUS_DONE, 0},
         1,
         true},
        // The recorder answers in the order asked: the answer of the row
        // given up comes before the next row's own.
        {"Start again after a row given up asks the next",
         {{0, 0, Action::SendRequest, 1, 0},
          {4, 0, Action::None, 0, 0},
          {0, 0, Action::SendRequest, 3, 0},
          {WM_FW_UPDATE_ACK, 0, Action::None, 3, 0, 1},
          {WM_FW_UPDATE_ACK, 0, Action::StartUpload, 3, 1},
          {1, 0, Action::None, 3, 1},
          {WM_FW_UPDATE_DONE, 0, Action::None, 0, 0}},
         {IDS_FW_STATUS_NO_ANSWER, IDS_FW_STATUS_DONE},
         1,
         true},
        {"the late end of a row given up while written, after Start again",
         {{0, 0, Action::SendRequest, 1, 0},
          {WM_FW_UPDATE_ACK, 0, Action::StartUpload, 1, 1},
          {1, 0, Action::None, 1, 1},
          {WM_FW_DATA_RX_DONE, 0, Action::None, 1, 3},
          {4, 0, Action::None, 0, 0},
          {0, 0, Action::SendRequest, 3, 0},
          {WM_FW_UPDATE_DONE, 0, Action::None, 3, 0, 1},
          {WM_FW_UPDATE_ACK, 0, Action::StartUpload, 3, 1},
          {1, 0, Action::None, 3, 1},
          {WM_FW_DATA_RX_DONE, 0, Action::None, 3, 3},
          {WM_FW_UPDATE_FAIL, 5, Action::None, 0, 0}},
         {IDS_FW_STATUS_DONE, IDS_FW_STATUS_FAILED},
         1,
         true},
        {"a receipt given up brings its late end, then the next row's answers",
         {{0, 0, Action::SendRequest, 1, 0},
          {WM_FW_UPDATE_ACK, 0, Action::StartUpload, 1, 1},
          {1, 0, Action::None, 1, 1},
          {4, 0, Action::None, 0, 0},
          {0, 0, Action::SendRequest, 3, 0},
          {WM_FW_DATA_RX_DONE, 0, Action::None, 3, 0, 1},
          {WM_FW_UPDATE_FAIL, 5, Action::None, 3, 0, 1},
          {WM_FW_UPDATE_NACK, 18, Action::None, 0, 0}},
         {IDS_FW_STATUS_FAILED, IDS_FW_STATUS_NACK_18},
         0,
         true},
        {"closed when all is written",
         {{0, 0, Action::SendRequest, 1, 0},
          {WM_FW_UPDATE_NACK, 17, Action::SendRequest, 3, 0},
          {WM_FW_UPDATE_ACK, 0, Action::StartUpload, 3, 1},
          {1, 0, Action::None, 3, 1},
          {WM_FW_UPDATE_DONE, 0, Action::None, 0, 0},
          {3, 0, Action::None, 0, 0}},
         {IDS_FW_STATUS_NACK_17, IDS_FW_STATUS_DONE},
         1,
         true},
    };
    // Before any step, each session has row 1 ticked, row 0's box disabled because it has no
    // image, and Start enabled.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CFirmwareSession s;
        s.Init(TwoRows());
        EXPECT_TRUE(s.Ticked(1));
        EXPECT_FALSE(s.CheckEnabled(0));
        EXPECT_TRUE(s.StartEnabled());
        int i = 0;
        for (const Step& step : c.steps) {
            SCOPED_TRACE(i++);
            Action a;
            // Codes 0 to 4 are local events; any other msg value is a recorder message, sent
            // through OnLateAnswer when the step names a row given up, otherwise through OnAnswer
            // with its reason.
            if (step.msg == 0)
                a = s.OnStart();
            else if (step.msg == 1)
                a = s.OnUploadEnded(static_cast<FwUploadResult>(step.reason));
            else if (step.msg == 2)
                a = s.OnStop();
            else if (step.msg == 3)
                a = s.OnClosedUnder();
            else if (step.msg == 4)
                a = s.OnNoAnswer();
            else if (step.lateRow >= 0)
                a = s.OnLateAnswer(step.msg, step.lateRow);
            else
                a = s.OnAnswer(step.msg, step.reason);
            EXPECT_EQ(a, step.action);
            EXPECT_EQ(s.Current(), step.current);
            EXPECT_EQ(s.StatusMode(), step.statusMode);
        }
        EXPECT_EQ(s.StatusText(1), c.status[0]);
        EXPECT_EQ(s.StatusText(3), c.status[1]);
        // For a reason without its own text, the number itself is kept so the status can show it,
        // here 99.
        if (c.status[1] == IDS_FW_STATUS_NACK_OTHER) {
            EXPECT_EQ(s.StatusReason(3), 99);
        }
        EXPECT_EQ(s.DoneCount(), c.done);
        // OnClose reports true exactly when at least one row was written.
        EXPECT_EQ(s.OnClose(), c.done > 0);
        EXPECT_EQ(s.CloseEnabled(), c.closeEnabled);
        if (c.startEnabled) {
            EXPECT_EQ(s.StartEnabled(), *c.startEnabled);
        }
    }
}

// Unticking one row keeps Start enabled and unticking both disables it; ticking row 0, which has
// no image, is ignored, so Start returns None. With row 3 ticked again, Start asks for row 3 and
// shows Stop in place of Start.
TEST(FirmwareSession, Ticks)
{
    CFirmwareSession s;
    s.Init(TwoRows());
    s.SetTicked(1, false);
    EXPECT_TRUE(s.StartEnabled());
    s.SetTicked(3, false);
    EXPECT_FALSE(s.StartEnabled());
    s.SetTicked(0, true); // no image: its box stays disabled
    EXPECT_FALSE(s.Ticked(0));
    EXPECT_EQ(s.OnStart(), Action::None);
    s.SetTicked(3, true);
    EXPECT_EQ(s.OnStart(), Action::SendRequest);
    EXPECT_EQ(s.Current(), 3);
    EXPECT_FALSE(s.StartShown());
    EXPECT_TRUE(s.StopShown());
}

} // namespace
