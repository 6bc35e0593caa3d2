/*
 * Reads and writes the binary server book: an 8-byte header, then 560-byte little-endian records
 * that are encoded and decoded field by field, with each text cut to its field. RecordServerIn
 * touches one record of an open file, rewriting a matching server in place or appending a new one,
 * and never rewrites the whole file. CAddressBook loads the whole file into m_arrRecords, edits
 * that table, and writes it back whole through a temporary file. An import is first read into an
 * ImportSource, in the current or the old layout, then merged by CAddressBook::Import, which asks
 * the prompt about duplicates through AddImportedRecord and m_nDuplicateAnswer. Every load and
 * every import ends by sorting the table newest first.
 */
#include "net/AddressBook.h"

#include "net/Wire.h"
#include "platform/Paths.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <system_error>

namespace {

// Offsets in a current record, each field starting where the previous one ends: address 0..259,
// then 260+4=264, 264+16=280, 280+16=296, 296+260=556, and 556+4=560, the record size.
constexpr std::size_t kOffPort = 260;
constexpr std::size_t kOffId = 264;
constexpr std::size_t kOffReserved = 280;
constexpr std::size_t kOffDescription = 296;
constexpr std::size_t kOffLastUse = 556;

// Offsets in an old 532-byte record: there is no ID, last use comes before the description, and
// bytes 268..271 are skipped, so the description ends at 272+260=532.
constexpr std::size_t kOldOffPort = 260;
constexpr std::size_t kOldOffLastUse = 264;
constexpr std::size_t kOldOffDescription = 272;

std::uint32_t GetLE32(const std::uint8_t* p)
{
    // Byte 0 is the lowest, so the bytes 08 20 00 00 read as 0x2008, the magic.
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

void PutLE32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

void PutText(std::uint8_t* field, std::size_t size, const std::string& text)
{
    // The last byte of the field is kept for the terminator, so a 300-byte text in a 260-byte
    // field copies 259 bytes. This needs size >= 1 and a field zeroed beforehand, which
    // EncodeBookRecord does.
    const std::size_t n = std::min(text.size(), size - 1);
    std::memcpy(field, text.data(), n);
    // The rest of the field is already zero: the text stays terminated.
}

std::string Cut(const std::string& text, std::size_t field)
{
    // What a field keeps, up to a NUL inside the text too (the file could not
    // hold more).
    std::string out = text.substr(0, std::min(text.size(), field - 1));
    // An embedded NUL would end the text when BoundedText reads it back. Cutting it here makes the
    // record in memory equal what a later decode yields, and IsSameServer compares on that.
    const auto nul = out.find('\0');
    if (nul != std::string::npos)
        out.resize(nul);
    return out;
}

// Only ASCII A–Z are lowered; other bytes, Latin-1 capitals included, stay as they are, so
// comparisons ignore case for ASCII letters only.
std::string Lower(const std::string& text)
{
    std::string out = text;
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Offset 4 gets the value 1. The readers in this file check only the magic at offset 0.
void PutHeader(std::uint8_t out[kAddressBookHeaderSize])
{
    PutLE32(out, kAddressBookMagic);
    PutLE32(out + 4, 1);
}

// Only '/' counts as a separator; a path without one is returned whole as the name.
std::string FileNameOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The flags are cleared first so that a stream already at EOF or failed can still seek. A failed
// tellg (-1) counts as an empty file. The get position is left at the end, so callers seek again
// before reading.
std::uint64_t FileSize(std::iostream& f)
{
    f.clear();
    f.seekg(0, std::ios::end);
    const auto end = f.tellg();
    return end < 0 ? 0 : static_cast<std::uint64_t>(end);
}

// Reads up to n bytes; the count actually read.
std::size_t ReadSome(std::istream& in, std::uint8_t* buffer, std::size_t n)
{
    // gcount is the number of bytes that arrived before EOF. A short read sets eofbit and failbit,
    // which callers clear before their next seek.
    in.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(n));
    return static_cast<std::size_t>(in.gcount());
}

} // namespace

std::string BoundedText(const std::uint8_t* field, std::size_t size)
{
    // Without this guard, size - 1 would wrap around for a zero size.
    if (size == 0)
        return std::string();
    // Only the first size - 1 bytes are searched, so the last byte is never returned: a 16-byte ID
    // field with no zero in it yields 15 bytes.
    const auto* end = static_cast<const std::uint8_t*>(std::memchr(field, 0, size - 1));
    const std::size_t n = end ? static_cast<std::size_t>(end - field) : size - 1;
    return std::string(reinterpret_cast<const char*>(field), n);
}

void EncodeBookRecord(const AddressBookRecord& record, std::uint8_t out[kAddressBookRecordSize])
{
    // Zeroing first produces the reserved bytes and the padding after each text, and PutText
    // relies on that padding for termination.
    std::memset(out, 0, kAddressBookRecordSize);
    PutText(out, kBookAddressField, Cut(record.address, kBookAddressField));
    PutLE32(out + kOffPort, record.port);
    PutText(out + kOffId, kBookIdField, Cut(record.id, kBookIdField));
    // kOffReserved: 16 zero bytes.
    static_assert(kOffReserved + 16 == kOffDescription);
    PutText(out + kOffDescription, kBookDescriptionField, Cut(record.description, kBookDescriptionField));
    PutLE32(out + kOffLastUse, record.lastUse);
}

AddressBookRecord DecodeBookRecord(const std::uint8_t in[kAddressBookRecordSize])
{
    // The reserved bytes are not looked at; a decoded record holds only the five stored fields.
    AddressBookRecord r;
    r.address = BoundedText(in, kBookAddressField);
    r.port = GetLE32(in + kOffPort);
    r.id = BoundedText(in + kOffId, kBookIdField);
    r.description = BoundedText(in + kOffDescription, kBookDescriptionField);
    r.lastUse = GetLE32(in + kOffLastUse);
    return r;
}

AddressBookRecord DecodeOldBookRecord(const std::uint8_t in[kOldAddressBookRecordSize])
{
    // The ID stays empty because the old layout has none.
    AddressBookRecord r;
    r.address = BoundedText(in, kBookAddressField);
    r.port = GetLE32(in + kOldOffPort);
    r.lastUse = GetLE32(in + kOldOffLastUse);
    r.description = BoundedText(in + kOldOffDescription, kBookDescriptionField);
    return r;
}

std::string AddressBookFolder(const std::string& location)
{
    return Paths::Join(location, "\\Log\\");
}

std::string AddressBookPath(const std::string& location)
{
    // The file name is appended straight after the folder text, so the separator has to come from
    // the "\\Log\\" segment joined in AddressBookFolder.
    return AddressBookFolder(location) + kAddressBookFileName;
}

bool IsSameServer(const AddressBookRecord& a, const AddressBookRecord& b)
{
    // Ports are compared first. Example: "Host.Example" on port 21 matches "host.example" on port
    // 21. Addresses are normalised only when both are IPv4 texts, so a host name never matches an
    // IP text.
    if (a.port != b.port)
        return false;
    std::string x = Lower(Cut(a.address, kBookAddressField));
    std::string y = Lower(Cut(b.address, kBookAddressField));
    if (IsIPAddressText(x) && IsIPAddressText(y)) {
        NormalizeIPAddress(x);
        NormalizeIPAddress(y);
    }
    return x == y;
}

bool IsSameImportedServer(const AddressBookRecord& a, const AddressBookRecord& b)
{
    // Unlike IsSameServer, the addresses are not cut to their field and not normalised, so two
    // addresses that differ only past byte 259 count as different here.
    return a.port == b.port && Lower(a.address) == Lower(b.address);
}

std::vector<std::uint8_t> EncodeBook(const std::vector<AddressBookRecord>& records)
{
    // Three records give 8 + 3*560 = 1688 bytes, all zero before the header and records are put
    // in.
    std::vector<std::uint8_t> bytes(kAddressBookHeaderSize + records.size() * kAddressBookRecordSize);
    PutHeader(bytes.data());
    std::uint8_t* p = bytes.data() + kAddressBookHeaderSize;
    for (const AddressBookRecord& r : records) {
        EncodeBookRecord(r, p);
        p += kAddressBookRecordSize;
    }
    return bytes;
}

RecordResult RecordServer(const std::string& path, AddressBookRecord record, std::uint32_t now)
{
    // A parent folder is created only when the path contains a '/' that is not its first
    // character.
    const auto slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0)
        Paths::CreateFolders(path.substr(0, slash));
    // The file is opened for reading and writing first so that its contents are kept; only when
    // that fails is it reopened with trunc, which creates it.
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    if (!f.is_open()) {
        f.open(path, std::ios::in | std::ios::out | std::ios::binary | std::ios::trunc);
        if (!f.is_open())
            return RecordResult::CannotOpen;
    }
    return RecordServerIn(f, std::move(record), now);
}

RecordResult RecordServerIn(std::iostream& f, AddressBookRecord record, std::uint32_t now)
{
    // The record as the file will hold it: no password, reserved zero.
    record.address = Cut(record.address, kBookAddressField);
    // Cutting here makes the record equal its own encoded bytes, so IsSameServer compares what the
    // file will actually hold.
    record.id = Cut(record.id, kBookIdField);
    record.description = Cut(record.description, kBookDescriptionField);
    record.lastUse = now;
    std::uint8_t bytes[kAddressBookRecordSize];
    EncodeBookRecord(record, bytes);

    // The size is taken before any header write, so a new file counts as 0 bytes with no whole
    // records.
    const std::uint64_t size = FileSize(f);
    f.clear();
    f.seekg(0);
    std::uint8_t head[kAddressBookHeaderSize] = {};
    // Short-circuit evaluation means a file shorter than 8 bytes is never read here.
    const bool headOk = size >= kAddressBookHeaderSize && ReadSome(f, head, sizeof head) == sizeof head &&
                        GetLE32(head) == kAddressBookMagic;
    if (!headOk) {
        // A new file, or a damaged header: the records behind it are still
        // read as records, so only the header is written anew.
        PutHeader(head);
        f.clear();
        f.seekp(0);
        f.write(reinterpret_cast<const char*>(head), sizeof head);
        if (!f)
            return RecordResult::CannotOpen;
    }

    // Worked example: a size of 8 + 2*560 + 100 = 1228 gives whole = 2; the 100 tail bytes are
    // ignored, and an append lands at 1128 over them.
    const std::uint64_t whole =
        size >= kAddressBookHeaderSize ? (size - kAddressBookHeaderSize) / kAddressBookRecordSize : 0;
    f.clear();
    f.seekg(static_cast<std::streamoff>(kAddressBookHeaderSize));
    std::uint8_t stored[kAddressBookRecordSize];
    // The first matching record is rewritten; any later duplicate of the same server stays as it
    // is.
    for (std::uint64_t i = 0; i < whole; ++i) {
        if (ReadSome(f, stored, sizeof stored) != sizeof stored)
            break;
        if (!IsSameServer(DecodeBookRecord(stored), record))
            continue;
        f.clear();
        // Record i starts at 8 + i*560; for i = 3 that is 1688.
        f.seekp(static_cast<std::streamoff>(kAddressBookHeaderSize + i * kAddressBookRecordSize));
        f.write(reinterpret_cast<const char*>(bytes), sizeof bytes);
        f.flush();
        return f ? RecordResult::Updated : RecordResult::CannotOpen;
    }

    // Full is checked only after no match was found, so a full book can still update a server it
    // already holds.
    if (whole >= static_cast<std::uint64_t>(kAddressBookMaxRecords))
        return RecordResult::Full;
    // Right after the last whole record: a cut-off tail is overwritten.
    f.clear();
    f.seekp(static_cast<std::streamoff>(kAddressBookHeaderSize + whole * kAddressBookRecordSize));
    f.write(reinterpret_cast<const char*>(bytes), sizeof bytes);
    f.flush();
    return f ? RecordResult::Added : RecordResult::CannotOpen;
}

BookReadReport CAddressBook::LoadConnectInfo(const std::string& path)
{
    BookReadReport report;
    // The table is cleared before the existence check, so a missing file leaves an empty table and
    // reports NotFound.
    m_arrRecords.clear();
    std::error_code ec;
    // With the error_code overload, a failure to query the file counts as "does not exist" and
    // nothing is thrown.
    if (!std::filesystem::exists(path, ec)) {
        report.error = BookError::NotFound;
        return report;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) {
        report.error = BookError::CannotRead;
        return report;
    }
    return LoadConnectInfoFrom(in);
}

BookReadReport CAddressBook::LoadConnectInfoFrom(std::istream& in)
{
    BookReadReport report;
    m_arrRecords.clear();
    std::uint8_t head[kAddressBookHeaderSize];
    const std::size_t got = ReadSome(in, head, sizeof head);
    // A wrong magic still lets the records be read and reports BadHeader; only a header shorter
    // than 8 bytes stops the reading.
    if (got != sizeof head || GetLE32(head) != kAddressBookMagic)
        report.error = BookError::BadHeader;
    if (got == sizeof head) {
        std::uint8_t rec[kAddressBookRecordSize];
        for (;;) {
            const std::size_t n = ReadSome(in, rec, sizeof rec);
            // A short read ends the loop. Leftover bytes are reported as Truncated only when the
            // header was fine, so an earlier BadHeader is not replaced.
            if (n < sizeof rec) {
                if (n > 0) {
                    report.strayBytes = n;
                    if (report.error == BookError::None)
                        report.error = BookError::Truncated;
                }
                break;
            }
            // Records past 2000 are still read, so leftOut counts whole records and the loop
            // reaches the end, where a cut-off tail is noticed.
            if (static_cast<int>(m_arrRecords.size()) >= kAddressBookMaxRecords) {
                ++report.leftOut;
                continue;
            }
            AddressBookRecord r = DecodeBookRecord(rec);
            // Port 0 records never enter the table, so they do not count toward the 2000 limit,
            // which is checked against the table size.
            if (r.port == 0) {
                ++report.skipped;
                continue;
            }
            m_arrRecords.push_back(std::move(r));
        }
    }
    // bad() marks a real read error, as opposed to the eof and fail flags that every read ending
    // at the end of the file sets.
    if (in.bad())
        report.error = BookError::CannotRead;
    report.records = Count();
    SortByLastUse();
    return report;
}

bool CAddressBook::WriteConnectInfoFile(const std::string& path) const
{
    const auto slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0)
        Paths::CreateFolders(path.substr(0, slash));
    const std::vector<std::uint8_t> bytes = EncodeBook(m_arrRecords);
    // The old file stays until the new one is complete.
    const std::string temp = path + ".new";
    {
        // trunc replaces any ".new" file left by an earlier attempt.
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out.is_open())
            return false;
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        out.flush();
        // A failed write removes the partial temporary file; the book file at path has not been
        // touched at that point.
        if (!out) {
            out.close();
            std::error_code ec;
            std::filesystem::remove(temp, ec);
            return false;
        }
    }
    std::error_code ec;
    // The temporary file is renamed onto path. On an error the temporary file is removed and false
    // is returned.
    std::filesystem::rename(temp, path, ec);
    if (ec) {
        std::filesystem::remove(temp, ec);
        return false;
    }
    return true;
}

void CAddressBook::SortByLastUse()
{
    const std::size_t n = m_arrRecords.size();
    // Roughly n²/2 comparisons, about two million for 2000 records. Records with equal last use
    // can change order: [A1, B1, C2] becomes [C2, B1, A1].
    for (std::size_t i = 0; i + 1 < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            if (m_arrRecords[i].lastUse < m_arrRecords[j].lastUse)
                std::swap(m_arrRecords[i], m_arrRecords[j]);
        }
    }
}

bool CAddressBook::Delete(int index)
{
    // Negative indexes and indexes at or past Count are refused without any change.
    if (index < 0 || index >= Count())
        return false;
    m_arrRecords.erase(m_arrRecords.begin() + index);
    return true;
}

bool CAddressBook::SetDescription(int index, const std::string& text)
{
    if (index < 0 || index >= Count())
        return false;
    // Cut keeps at most 259 bytes and stops at the first NUL.
    m_arrRecords[static_cast<std::size_t>(index)].description = Cut(text, kBookDescriptionField);
    return true;
}

void CAddressBook::SetRecords(std::vector<AddressBookRecord> records)
{
    // Only the first 2000 records are kept; the ones past them are dropped from the end.
    if (records.size() > static_cast<std::size_t>(kAddressBookMaxRecords))
        records.resize(static_cast<std::size_t>(kAddressBookMaxRecords));
    m_arrRecords = std::move(records);
}

bool CAddressBook::AddImportedRecord(const AddressBookRecord& record, IImportPrompt& prompt,
                                     bool* overwritten)
{
    // Reset first so the caller sees false whether the server was not found or the overwrite was
    // declined.
    if (overwritten)
        *overwritten = false;
    auto found = std::find_if(m_arrRecords.begin(), m_arrRecords.end(),
                              [&](const AddressBookRecord& r) { return IsSameImportedServer(r, record); });
    if (found == m_arrRecords.end())
        return true;
    // The answer persists across the calls of one import, and Import resets it to 0, so
    // AskOverwriteAll is asked at most once per import.
    if (m_nDuplicateAnswer == 0)
        m_nDuplicateAnswer = prompt.AskOverwriteAll() ? 1 : 2;
    // With answer 1, the || skips AskOverwriteOne; with answer 2, every duplicate is asked about.
    const bool overwrite = m_nDuplicateAnswer == 1 || prompt.AskOverwriteOne(record);
    if (overwrite) {
        *found = record;
        if (overwritten)
            *overwritten = true;
    }
    // Every duplicate returns false, declined ones too, so the caller never appends a second copy.
    return false;
}

ImportSource ReadImportSource(const std::string& path)
{
    // The name is compared exactly and case-sensitively with the book's own file name.
    const std::string name = FileNameOf(path);
    if (name == kAddressBookFileName) {
        // The refused source keeps format None and error None, so Import merges nothing and
        // reports no error.
        ImportSource refused;
        refused.name = name;
        return refused;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) {
        ImportSource unreadable;
        unreadable.name = name;
        unreadable.error = BookError::CannotRead;
        return unreadable;
    }
    return DecodeImportSource(in, name);
}

ImportSource DecodeImportSource(std::istream& in, const std::string& name)
{
    ImportSource source;
    source.name = name;
    // The same refusal is repeated for callers that pass a stream and a name directly.
    if (name == kAddressBookFileName)
        return source;
    std::uint8_t head[kAddressBookHeaderSize];
    if (ReadSome(in, head, sizeof head) != sizeof head)
        return source; // neither format
    std::size_t recordSize = 0;
    // The magic decides the current layout whatever the name. Only a file named exactly like the
    // old book, without the magic, is read as old, and its 8-byte head is skipped unread.
    if (GetLE32(head) == kAddressBookMagic) {
        source.format = ImportFormat::Current;
        recordSize = kAddressBookRecordSize;
    } else if (name == kOldAddressBookFileName) {
        source.format = ImportFormat::Old;
        recordSize = kOldAddressBookRecordSize;
    } else {
        return source;
    }

    // The buffer is sized for the larger current record; reads in the old layout use its first 532
    // bytes.
    std::uint8_t rec[kAddressBookRecordSize];
    for (;;) {
        const std::size_t n = ReadSome(in, rec, recordSize);
        if (n < recordSize) {
            if (n > 0)
                source.error = BookError::Truncated;
            break;
        }
        // The limit is 200000 records; records past it are read and counted but not kept.
        if (source.records.size() >= kImportDecodeLimit) {
            // A file this size is no book anyone kept: what lies past the
            // limit is counted, not read into memory.
            ++source.beyondLimit;
            continue;
        }
        AddressBookRecord r;
        if (source.format == ImportFormat::Old) {
            r = DecodeOldBookRecord(rec);
            // Port 0 records of an old file are dropped here and never reach the report.
            if (r.port == 0)
                continue;
        } else {
            // Port 0 records come in as they are and vanish on the next read
            // of the book, as they always did.
            r = DecodeBookRecord(rec);
        }
        source.records.push_back(std::move(r));
    }
    // bad() separates a real read error from the normal stop at the end of the file.
    if (in.bad())
        source.error = BookError::CannotRead;
    return source;
}

ImportReport CAddressBook::Import(const std::string& path, IImportPrompt& prompt)
{
    return Import(ReadImportSource(path), prompt);
}

ImportReport CAddressBook::ImportFrom(std::istream& in, const std::string& name, IImportPrompt& prompt)
{
    return Import(DecodeImportSource(in, name), prompt);
}

ImportReport CAddressBook::Import(const ImportSource& source, IImportPrompt& prompt)
{
    ImportReport report;
    // A new import asks AskOverwriteAll again at its first duplicate.
    m_nDuplicateAnswer = 0;
    report.format = source.format;
    report.error = source.error;
    // With format None nothing is merged, and the report still carries the source's error, such as
    // CannotRead.
    if (source.format == ImportFormat::None)
        return report;
    for (const AddressBookRecord& r : source.records) {
        bool overwritten = false;
        // A duplicate counts as overwritten only when it was actually replaced.
        if (!AddImportedRecord(r, prompt, &overwritten)) {
            report.overwritten += overwritten ? 1 : 0;
            continue;
        }
        // The limit is checked only for new servers, after the duplicate check, so duplicates are
        // still merged into a full book.
        if (Count() >= kAddressBookMaxRecords) {
            ++report.leftOut;
            continue;
        }
        m_arrRecords.push_back(r);
        ++report.added;
    }
    // room keeps leftOut + beyondLimit within int: with leftOut 3 and beyondLimit 5, leftOut
    // becomes 8.
    const std::size_t room = static_cast<std::size_t>(std::numeric_limits<int>::max() - report.leftOut);
    report.leftOut += static_cast<int>(std::min(source.beyondLimit, room));
    // Appended records move to their place by last use, so row order changes after an import.
    SortByLastUse();
    return report;
}
