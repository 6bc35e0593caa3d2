/*
 * Decodes the recorder's log answer into fixed records, with six big-endian header words and two
 * text fields, then turns them into display text. `ParseRemoteLog` fills the record table.
 * `CLogListModel::Build` then filters it for one list kind into rows, newest first, each row
 * keeping its record index. `Select`, `DetailTarget`, `RowOfNumber` and `PrintJob` work on those
 * rows and that same table, so the table must not change between `Build` and them. The file also
 * turns the recorder's status and hello records into rows of label and value. Resource text comes
 * through callbacks that may be empty, and an empty callback gives empty text.
 */
#include "search/RemoteLog.h"

#include "net/FirmwareUpgrade.h"
#include "net/NetRecords.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

// Reads four bytes most significant first. For example, bytes 00 00 01 02 give 258.
std::uint32_t Be32(const std::uint8_t* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

// Stops at the first zero byte, or at the smaller of the field size and `kLogCellLimit`, so the
// field needs no terminator.
std::string Bounded(const std::uint8_t* p, std::size_t field)
{
    const std::size_t limit = std::min(field, kLogCellLimit);
    std::size_t n = 0;
    while (n < limit && p[n] != 0)
        ++n;
    return std::string(reinterpret_cast<const char*>(p), n);
}

// Output longer than 159 characters is cut short. `snprintf` still ends the buffer with a
// terminator.
std::string Printf(const char* fmt, auto... args)
{
    char buf[160];
    std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}

// The cast makes words above 0x7FFFFFFF negative, and these are clamped to the epoch. For example,
// 0xFFFFFFFF becomes -1, which prints as 1970-01-01 00:00.
std::tm Utc(std::uint32_t seconds)
{
    // Recorder seconds are signed; anything before 1970 shows 1970.
    const std::int32_t s = static_cast<std::int32_t>(seconds);
    const std::time_t t = s < 0 ? 0 : s;
    std::tm tm{};
    gmtime_r(&t, &tm);
    return tm;
}

} // namespace

// Returns the lowest set bit from 0 up to `maxBit` (never past 31), or -1 when none is set. For
// example, value 20 (bits 2 and 4) gives 2 with `maxBit` 4, but -1 with `maxBit` 1.
int LowestBit(std::uint32_t value, int maxBit)
{
    for (int b = 0; b <= std::min(maxBit, 31); ++b) {
        if (value & (1u << b))
            return b;
    }
    return -1;
}

RemoteLogRecord RemoteLogRecord::FromBlock(const std::uint8_t* data, std::size_t size)
{
    RemoteLogRecord r;
    // At most `kLogBlockBytes` are copied, however long the source record is.
    if (data)
        std::memcpy(r.block.data(), data, std::min(size, kLogBlockBytes));
    const std::uint8_t* b = r.block.data();
    // The six header words lie at byte offsets 0, 4, 8, 12, 16 and 20.
    r.number = Be32(b);
    r.record_size = Be32(b + 4);
    r.category = Be32(b + 8);
    r.sub_kind = Be32(b + 12);
    r.time = Be32(b + 16);
    r.camera = Be32(b + 20);
    return r;
}

std::string RemoteLogRecord::Text() const
{
    // The first text field is 128 bytes at offset 24, and the second, below, is 48 bytes at offset
    // 152.
    return Bounded(block.data() + 24, 128);
}
std::string RemoteLogRecord::Text2() const
{
    return Bounded(block.data() + 152, 48);
}
int RemoteLogRecord::Category() const
{
    // Only bits 0 to 4 count, so a category word with no bit set there gives -1.
    return LowestBit(category, 4);
}
int RemoteLogRecord::SubKind(int maxBit) const
{
    return LowestBit(sub_kind, maxBit);
}

LogParse ParseRemoteLog(const std::uint8_t* data, std::size_t size, std::vector<RemoteLogRecord>& out)
{
    out.clear();
    // An empty answer is a valid, empty log.
    if (size == 0)
        return LogParse::Ok;
    if (!data || size < 8)
        return LogParse::Malformed;
    // The record size comes from the first record's second word and applies to all records. A
    // partial record at the end is dropped.
    const std::uint32_t recordSize = Be32(data + 4);
    if (recordSize == 0 || size / recordSize == 0)
        return LogParse::Malformed;
    // The lists show the last record first: a longer answer keeps its newest.
    const std::size_t total = size / recordSize;
    const std::size_t count = std::min(total, kLogRecordLimit);
    out.reserve(count);
    for (std::size_t i = total - count; i < total; ++i)
        out.push_back(RemoteLogRecord::FromBlock(data + i * recordSize, recordSize));
    return LogParse::Ok;
}

// Writes `v` in decimal, padded with zeros to `width` without cutting longer numbers, and adds no
// terminator. It returns the new end. For example, 7 with width 2 gives "07", and 2024 with width
// 2 gives "2024".
char* PutLogDigits(char* out, int v, int width)
{
    char digits[12];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v > 0 && n < 12);
    for (int i = n; i < width; ++i)
        *out++ = '0';
    while (n > 0)
        *out++ = digits[--n];
    return out;
}

// Digits written by hand: a full log is 2500 rows, and formatting through
// printf cost more than all the rest of building them.
std::string FormatLogTime(std::uint32_t time, int dateFormat)
{
    const std::int32_t signedTime = static_cast<std::int32_t>(time);
    const std::time_t t = signedTime < 0 ? 0 : signedTime;
    std::tm tm{};
    gmtime_r(&t, &tm);
    const int y = tm.tm_year + 1900, mo = tm.tm_mon + 1, d = tm.tm_mday;
    char buf[48];
    char* p = buf;
    // Format 1 writes month-day-year and format 2 writes day-month-year. Any other value writes
    // year-month-day. Time 0 with format 0 gives "1970-01-01 00:00:00".
    if (dateFormat == 1 || dateFormat == 2) {
        p = PutLogDigits(p, dateFormat == 1 ? mo : d, 2);
        *p++ = '-';
        p = PutLogDigits(p, dateFormat == 1 ? d : mo, 2);
        *p++ = '-';
        p = PutLogDigits(p, y, 4);
    } else {
        p = PutLogDigits(p, y, 4);
        *p++ = '-';
        p = PutLogDigits(p, mo, 2);
        *p++ = '-';
        p = PutLogDigits(p, d, 2);
    }
    *p++ = ' ';
    p = PutLogDigits(p, tm.tm_hour, 2);
    *p++ = ':';
    p = PutLogDigits(p, tm.tm_min, 2);
    *p++ = ':';
    p = PutLogDigits(p, tm.tm_sec, 2);
    return std::string(buf, p);
}

// Bits 0 to 15 become one-based two-digit numbers, each followed by a space. Mask 5 gives "01 03
// ", and higher bits are ignored.
std::string LogCameraList(std::uint32_t mask)
{
    std::string s;
    for (int b = 0; b < 16; ++b) {
        if (mask & (1u << b))
            s += Printf("%02d ", b + 1);
    }
    return s;
}

std::string LogKindText(const RemoteLogRecord& r, const ResText& spaced)
{
    const auto load = [&](int id) { return spaced ? spaced(id) : std::string(); };
    // Each category looks at a different number of sub-kind bits, then adds the lowest set bit to
    // that category's base text id. No set bit gives empty text.
    switch (r.Category()) {
    case 0: {
        const int s = r.SubKind(2);
        return s < 0 ? std::string() : load(5110 + s);
    }
    case 1: {
        const int s = r.SubKind(4);
        return s < 0 ? std::string() : load(5113 + s);
    }
    case 2: {
        static constexpr int kIds[20] = {5118, 5119, 5120, 5121, 5121, 5585, 5890, 5090, 5891, 5585,
                                         5362, 5363, 5364, 0,    5680, 5209, 5681, 0,    0,    6150};
        const int s = r.SubKind(19);
        if (s < 0)
            return {};
        // The camera number of these entries comes from the recorder: shown as it is.
        if (s == 13)
            return Printf(" Cam%02d Name", static_cast<int>(r.camera));
        if (s == 17)
            return Printf(" Cam%02d Rec", static_cast<int>(r.camera));
        if (s == 18)
            return " Preset on Alarm";
        return load(kIds[s]);
    }
    case 3: {
        const int s = r.SubKind(7);
        return s < 0 ? std::string() : load(5122 + s);
    }
    case 4: {
        const int s = r.SubKind(4);
        return s < 0 ? std::string() : load(5130 + s);
    }
    default:
        return {};
    }
}

// ---------------------------------------------------------------------------

bool CLogListModel::HasDetails() const
{
    return m_list == LogList::All || m_list == LogList::Operation || m_list == LogList::Archive;
}
bool CLogListModel::HasPlay() const
{
    return m_list == LogList::All || m_list == LogList::Event;
}

bool CLogListModel::HiddenByRights(const RemoteLogRecord& r, const LogViewContext& ctx)
{
    // Nothing is hidden unless the connection supports archives. A record with no category bit is
    // treated as category 0, and so is never hidden.
    if (!ctx.connected || !ctx.archiveSupport)
        return false;
    const int cat = std::max(r.Category(), 0);
    const int sub = std::max(r.SubKind(31), 0);
    // User index 0 loses only category 2, sub-kind 9. Other users lose all of category 1, plus
    // category 2 sub-kinds 2, 8, 9 and 13 and above.
    if (ctx.userIndex == 0)
        return cat == 2 && sub == 9;
    if (cat == 1)
        return true;
    return cat == 2 && (sub == 2 || sub == 8 || sub == 9 || sub >= 13);
}

void CLogListModel::Build(const std::vector<RemoteLogRecord>& table, const LogViewContext& ctx)
{
    // The selection and action flags are cleared too, so after `Build` nothing is selected until
    // `Select` is called.
    m_rows.clear();
    m_selectedRow = m_selected = -1;
    m_details = m_play = false;
    m_detailKind = 0;
    const bool archiveUser = ctx.connected && ctx.archiveSupport && ctx.userIndex == 0;
    const std::size_t count = std::min(table.size(), kLogRecordLimit);
    // Walks backward from the newest record over at most `kLogRecordLimit` of them. With 5 records
    // and a limit of 3, `k` takes 4, 3 and 2.
    for (std::size_t k = table.size(); k-- > table.size() - count;) {
        const RemoteLogRecord& r = table[k];
        bool listed = true;
        switch (m_list) {
        case LogList::All:
            listed = !HiddenByRights(r, ctx);
            break;
        case LogList::Power:
            // These tests read raw category bits, so a record with several bits set can appear in
            // several lists. `Category()` itself uses only the lowest set bit.
            listed = r.category & 1u;
            break;
        case LogList::Record:
            // The record list is empty for any user but index 0 on an archive-capable connection.
            listed = (r.category & 2u) && (!(ctx.connected && ctx.archiveSupport) || ctx.userIndex == 0);
            break;
        case LogList::Operation:
            listed = (r.category & 4u) && !HiddenByRights(r, ctx);
            break;
        case LogList::Client:
            listed = r.category & 8u;
            break;
        case LogList::Event:
            listed = r.category & 16u;
            break;
        case LogList::Archive:
            listed = archiveUser && (r.category & 4u) && (r.sub_kind & (1u << 9));
            break;
        }
        if (!listed)
            continue;
        LogRow row;
        row.record = static_cast<int>(k);
        row.cells[0] = Printf("%05d", static_cast<int>(r.number));
        row.cells[1] = FormatLogTime(r.time, ctx.dateFormat);
        // Archive rows show one fixed kind text instead of one per record.
        row.cells[2] = m_list == LogList::Archive ? (ctx.spaced ? ctx.spaced(5585) : std::string())
                                                  : LogKindText(r, ctx.spaced);
        const int cat = r.Category();
        // Columns 3 and 4 stay empty for records with no category bit. In category 0, column 4
        // holds the text only when the lowest sub-kind bit is 1.
        if (cat >= 0) {
            row.cells[3] = r.Text2();
            switch (cat) {
            case 0:
                if (r.SubKind(2) == 1)
                    row.cells[4] = r.Text();
                break;
            case 1:
            case 3:
                row.cells[4] = r.Text();
                break;
            case 2: {
                const int s = r.SubKind(31);
                if (s != 2 && s != 8)
                    row.cells[4] = r.Text();
                break;
            }
            case 4:
                row.cells[4] = LogCameraList(r.camera);
                break;
            }
        }
        m_rows.push_back(std::move(row));
    }
}

void CLogListModel::Select(int row, const std::vector<RemoteLogRecord>& table, bool localPlayer)
{
    m_details = m_play = false;
    // An out-of-range row, or a row whose record index no longer fits the table, clears the
    // selection.
    if (row < 0 || row >= static_cast<int>(m_rows.size()) || m_rows[row].record < 0 ||
        m_rows[row].record >= static_cast<int>(table.size())) {
        m_selectedRow = m_selected = -1;
        return;
    }
    m_selectedRow = row;
    m_selected = m_rows[row].record;
    const RemoteLogRecord& r = table[static_cast<std::size_t>(m_selected)];
    const int cat = r.Category();
    if (m_list == LogList::Archive) {
        // In the archive list only category 2, sub-kind 9 opens details, and play is never
        // offered.
        m_details = cat == 2 && r.SubKind(17) == 9;
        if (m_details)
            m_detailKind = 9;
        return;
    }
    if (cat == 2 && HasDetails()) {
        const int s = r.SubKind(19);
        // Details open for sub-kinds 4, 9 and 13 to 18. Play is offered for event sub-kinds other
        // than 3 and 4, and only when no local player is in use.
        if (s == 4 || s == 9 || (s >= 13 && s <= 18)) {
            m_details = true;
            m_detailKind = s;
        }
    } else if (cat == 4 && HasPlay()) {
        const int s = r.SubKind(4);
        m_play = s != 3 && s != 4 && !localPlayer;
    }
}

LogDetailTarget CLogListModel::DetailTarget(const std::vector<RemoteLogRecord>& table) const
{
    if (!m_details || m_selected < 0 || m_selected >= static_cast<int>(table.size()))
        return LogDetailTarget::None;
    const RemoteLogRecord& r = table[static_cast<std::size_t>(m_selected)];
    // Category 2, sub-kind 15 opens the schedule page, except from the archive list. Any other
    // entry with details opens the detail page.
    if (m_list != LogList::Archive && r.Category() == 2 && r.SubKind(31) == 15)
        return LogDetailTarget::Schedule;
    return LogDetailTarget::Detail;
}

int CLogListModel::RowOfNumber(const std::vector<RemoteLogRecord>& table, int number) const
{
    if (number < 0)
        return -1;
    // The search goes from the newest record back, and the first record with the number decides.
    // If that record is filtered out of the rows, the result is -1, even when an older record with
    // the same number is shown.
    for (std::size_t k = table.size(); k-- > 0;) {
        if (table[k].number != static_cast<std::uint32_t>(number))
            continue;
        for (std::size_t row = 0; row < m_rows.size(); ++row) {
            if (m_rows[row].record == static_cast<int>(k))
                return static_cast<int>(row);
        }
        return -1;
    }
    return -1;
}

LogPrintParams LogPrintParamsOf(LogList list)
{
    // `LogList::All` and any value outside the listed cases fall through to the default parameters
    // below.
    switch (list) {
    case LogList::Power:
        return {"Remote Log Power", 5524, "Arial Bold"};
    case LogList::Record:
        return {"Remote Log Record", 5525, "Arial Bold"};
    case LogList::Operation:
        return {"Remote Log Operation", 5523, "Arial Bold"};
    case LogList::Client:
        return {"Remote Log Client", 5521, "Arial Bold"};
    case LogList::Event:
        return {"Remote Log Event", 5522, "Arial Bold"};
    case LogList::Archive:
        return {"Remote Log Archive", 5526, "Arial"};
    case LogList::All:
        break;
    }
    return {"Remote Log All", 5520, "Arial Bold"};
}

bool CLogListModel::Prints(const RemoteLogRecord& r, const LogViewContext& ctx) const
{
    // Only the All list on a connection without archive support leaves out category 2, sub-kind 13
    // and above.
    if (m_list != LogList::All || (ctx.connected && ctx.archiveSupport))
        return true;
    return !(r.Category() == 2 && r.SubKind(31) >= 13);
}

LogPrintJob CLogListModel::PrintJob(const std::vector<RemoteLogRecord>& table, const LogViewContext& ctx,
                                    const std::string& title) const
{
    const LogPrintParams params = LogPrintParamsOf(m_list);
    LogPrintJob job;
    job.docName = params.docName;
    job.title = title;
    job.face = params.face;
    job.rowCount = static_cast<int>(m_rows.size());
    // The callback holds `this`, `table` and `ctx` by reference. The job must therefore not be
    // used after any of them is gone or changed. It returns false for rows that are out of range
    // or not printed.
    job.rowCells = [this, &table, &ctx](int row, std::vector<std::string>& cells) {
        if (row < 0 || row >= static_cast<int>(m_rows.size()))
            return false;
        const LogRow& shown = m_rows[static_cast<std::size_t>(row)];
        if (shown.record < 0 || shown.record >= static_cast<int>(table.size()) ||
            !Prints(table[static_cast<std::size_t>(shown.record)], ctx))
            return false;
        cells.assign(shown.cells.begin(), shown.cells.end());
        if (m_list == LogList::Archive)
            cells[2] = ctx.plain ? ctx.plain(5585) : std::string();
        return true;
    };
    return job;
}

// ---------------------------------------------------------------------------

bool ReadStatusRecord(const std::uint8_t* data, std::size_t size, StatusInfoRecord& out)
{
    out = StatusInfoRecord();
    // Anything shorter than the four header words is refused, and `out` is left reset.
    if (!data || size < 16)
        return false;
    std::uint8_t b[28] = {};
    // The buffer starts zeroed, so an answer between 16 and 28 bytes gives zero for the disk bytes
    // it lacks. For example, with 20 bytes only `DiskPresent` comes from the answer.
    std::memcpy(b, data, std::min<std::size_t>(size, 28));
    out.CameraMask = Be32(b);
    out.RecordState = Be32(b + 4);
    out.DiskTotalMB = Be32(b + 8);
    out.DiskFreeMB = Be32(b + 12);
    for (int d = 0; d < 4; ++d) {
        out.DiskPresent[d] = b[16 + d];
        out.DiskValue[d] = b[20 + d];
        out.DiskState[d] = b[24 + d];
    }
    // Disk rows are shown for any size other than exactly 16.
    out.hasDisks = size != 16;
    return true;
}

// Below 1024 MB the size is shown in MB. Above that, it is whole GB by shift, dropping the rest.
// From 1024 GB it is shown in TB with two decimals, computed from those whole GB. For example,
// 1536 MB gives 1 GByte and 2097152 MB gives 2.00 TByte.
std::string FormatDiskSizeOne(std::uint32_t mb)
{
    if (mb < 1024)
        return Printf("%5lld MByte", static_cast<long long>(mb));
    const std::uint32_t g = mb >> 10;
    if (g >= 1024)
        return Printf("%6.2f TByte", g / 1024.0);
    return Printf("%5lld GByte", static_cast<long long>(g));
}

DiskSizeTexts FormatDiskSize(std::uint32_t totalMB, std::uint32_t freeMB)
{
    // More free than total is a recorder fault: nothing counts as used.
    const std::uint32_t used = freeMB > totalMB ? 0 : totalMB - freeMB;
    return {FormatDiskSizeOne(totalMB), FormatDiskSizeOne(used), FormatDiskSizeOne(freeMB)};
}

std::vector<InfoRow> StatusRows(const StatusInfoRecord& r, int channels, const ResText& spaced)
{
    const auto load = [&](int id) { return spaced ? spaced(id) : std::string(); };
    std::vector<InfoRow> rows;
    const DiskSizeTexts sizes = FormatDiskSize(r.DiskTotalMB, r.DiskFreeMB);
    rows.push_back({load(5135), sizes.total, {}});
    rows.push_back({load(5136), sizes.used, {}});
    rows.push_back({load(5137), sizes.free, {}});
    rows.push_back({});
    static constexpr int kState[6] = {5138, 5139, 5140, 5142, 5141, 5143};
    // A recording state of 6 or more shows the same text as a camera whose mask bit is clear.
    const std::string state = r.RecordState < 6 ? load(kState[r.RecordState]) : load(5144);
    const std::string ch = load(5152);
    // The channel count is clamped to 0 to 16, matching the 16 mask bits read.
    for (int c = 1; c <= std::clamp(channels, 0, 16); ++c) {
        const bool on = r.CameraMask & (1u << (c - 1));
        rows.push_back({Printf("%s %02d", ch.c_str(), c), on ? state : load(5144), {}});
    }
    if (r.hasDisks) {
        rows.push_back({});
        const std::string disk = load(5880);
        for (int d = 0; d < 4; ++d) {
            if (!r.DiskPresent[d])
                continue;
            // Each present disk adds two rows. A zero value shows text 5872. States 0 to 2 map to
            // texts 5872 to 5874, and other states are shown as numbers.
            const std::string value =
                r.DiskValue[d] ? Printf("%d %s", r.DiskValue[d], load(5871).c_str()) : load(5872);
            rows.push_back({Printf("%s%d", disk.c_str(), d + 1), load(5870), value});
            const std::uint8_t s = r.DiskState[d];
            rows.push_back(InfoRow{std::string(), load(5837), s <= 2 ? load(5872 + s) : Printf("%d", s)});
        }
    }
    return rows;
}

std::string FormatFirmDate(std::uint32_t ver)
{
    // The firmware version word is read as seconds and printed as year, month and day, then hour
    // and minute. Version 0 gives "1970  0101  0000".
    const std::tm tm = Utc(ver);
    return Printf("%04d  %02d%02d  %02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                  tm.tm_min);
}

SystemInfoInput SystemInfoFromHello(const HelloRecord& hello)
{
    SystemInfoInput in;
    in.connected = true;
    std::memcpy(in.mac.data(), hello.mac_address, 6);
    for (int i = 0; i < 20; ++i) {
        const char* name = hello.FirmName[i];
        // Each name is cut at 32 bytes, whether or not it ends with a terminator.
        in.firmName[i] = std::string(name, strnlen(name, 32));
        in.firmVer[i] = hello.FirmVer[i];
    }
    return in;
}

std::vector<InfoRow> SystemRows(const SystemInfoInput& in, const ResText& spaced)
{
    std::vector<InfoRow> rows;
    // With no connection no rows are made, not even the address.
    if (!in.connected)
        return rows;
    const auto load = [&](int id) { return spaced ? spaced(id) : std::string(); };
    rows.push_back({load(5497), in.address, {}});
    rows.push_back({load(5540), Printf("%d", in.port), {}});
    rows.push_back({load(5881), in.description, {}});
    rows.push_back({load(5145),
                    Printf("%02X:%02X:%02X:%02X:%02X:%02X", in.mac[0], in.mac[1], in.mac[2], in.mac[3],
                           in.mac[4], in.mac[5]),
                    {}});
    rows.push_back({});
    static constexpr std::pair<int, int> kFirm[5] = {{5146, 0}, {5147, 3}, {5148, 4}, {5150, 5}, {5151, 6}};
    // Only firmware components 0, 3, 4, 5 and 6 are listed, each under its own text id. A
    // non-empty name is passed with a leading space, cut at 32 characters.
    for (const auto& [id, c] : kFirm) {
        const std::string& name = in.firmName[static_cast<std::size_t>(c)];
        std::string own;
        if (!name.empty())
            own = std::string(" ") += name.substr(0, 32);
        rows.push_back({FirmwareComponentName(own, load(id)),
                        FormatFirmDate(in.firmVer[static_cast<std::size_t>(c)]),
                        name.substr(0, std::min<std::size_t>(name.size(), 32))});
    }
    return rows;
}
