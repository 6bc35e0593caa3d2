#include "local/LocalEndsStore.h"

#include <QByteArray>
#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <limits>
#include <mutex>
#include <set>
#include <vector>
#include <zlib.h>

namespace {

// The first line names the form; the last holds the CRC-32 of every byte
// before it, so that a store cut off or changed by anything but this code
// reads as damaged. In the form of several folders a line "folder", a tab
// and the folder's path begins each folder's sets (a set's line has four
// tabs); the form of one folder named it on the first line.
constexpr std::string_view kFirst = "k5ends 2\n";
constexpr std::string_view kFirstOneFolder = "k5ends 1\t";
constexpr std::string_view kFolder = "folder";
constexpr std::string_view kCheck = "check ";

bool Keepable(std::string_view text, std::size_t max)
{
    return !text.empty() && text.size() <= max && text.find_first_of("\t\r\n", 0) == std::string_view::npos;
}

// The next field of `line` up to `separator` (or the line's end).
std::string_view Field(std::string_view& line, char separator)
{
    const std::size_t at = line.find(separator);
    const std::string_view field = line.substr(0, at);
    line = at == std::string_view::npos ? std::string_view() : line.substr(at + 1);
    return field;
}

template <typename T> bool Number(std::string_view text, T& value)
{
    // Only plain decimals: no sign but a leading minus, no spaces, no zeros
    // in front, after a minus neither (one text per value, so that a store
    // reads back as written).
    const std::string_view digits = text.substr(text.starts_with('-') ? 1 : 0);
    if (digits.empty() || text.size() > 20 || (digits[0] == '0' && text != "0"))
        return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

bool ParseFileKey(std::string_view text, LocalEndsFileKey& key)
{
    key = LocalEndsFileKey();
    if (text == "-")
        return true;
    key.found = true;
    return Number(Field(text, ' '), key.size) && Number(Field(text, ' '), key.inode) &&
           Number(Field(text, ' '), key.modifiedNs) && Number(text, key.changedNs);
}

void AppendFileKey(std::string& out, const LocalEndsFileKey& key)
{
    if (!key.found) {
        out += '-';
        return;
    }
    char b[96];
    const int n =
        std::snprintf(b, sizeof b, "%llu %llu %lld %lld", static_cast<unsigned long long>(key.size),
                      static_cast<unsigned long long>(key.inode), static_cast<long long>(key.modifiedNs),
                      static_cast<long long>(key.changedNs));
    out.append(b, static_cast<std::size_t>(n));
}

// A set's line: its name, its three files' keys and its verdict.
void AppendSetLine(std::string& out, const std::string& name, const LocalEndsRecord& record)
{
    out += name;
    for (const LocalEndsFileKey& key : record.files) {
        out += '\t';
        AppendFileKey(out, key);
    }
    out += record.whole ? "\tw\n" : "\tc\n";
}

// When the set's files last changed: the newest stamp of those found.
std::int64_t NewestStamp(const LocalEndsRecord& record)
{
    std::int64_t newest = std::numeric_limits<std::int64_t>::min();
    for (const LocalEndsFileKey& key : record.files)
        if (key.found)
            newest = std::max({newest, key.modifiedNs, key.changedNs});
    return newest;
}

std::uint32_t Crc(std::string_view bytes)
{
    uLong crc = crc32(0L, Z_NULL, 0);
    // zlib takes at most a uInt at a time.
    while (!bytes.empty()) {
        const std::size_t n = std::min<std::size_t>(bytes.size(), 1u << 30);
        crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(n));
        bytes.remove_prefix(n);
    }
    return static_cast<std::uint32_t>(crc);
}

// The text before the check line when the check line matches it.
bool CheckedBody(std::string_view text, std::string_view& body)
{
    // The check line is the last, after the last line break.
    if (text.size() > kLocalEndsStoreMaxBytes || text.empty() || text.back() != '\n')
        return false;
    const std::size_t checkAt = text.rfind('\n', text.size() - 2);
    if (checkAt == std::string_view::npos)
        return false;
    std::string_view check = text.substr(checkAt + 1, text.size() - checkAt - 2);
    body = text.substr(0, checkAt + 1);
    if (check.compare(0, kCheck.size(), kCheck) != 0)
        return false;
    check.remove_prefix(kCheck.size());
    std::uint32_t crc = 0;
    const auto [end, ec] = std::from_chars(check.data(), check.data() + check.size(), crc, 16);
    return check.size() == 8 && ec == std::errc() && end == check.data() + check.size() && crc == Crc(body);
}

// A set's line: its name, its three files' keys and its verdict.
bool ParseSet(std::string_view line, std::string_view name, LocalEndsRecord& record)
{
    if (!Keepable(name, kLocalEndsNameMax))
        return false;
    for (LocalEndsFileKey& key : record.files)
        if (!ParseFileKey(Field(line, '\t'), key))
            return false;
    if (line == "w")
        record.whole = true;
    else if (line != "c")
        return false;
    return true;
}

std::mutex& FileLock()
{
    static std::mutex lock;
    return lock;
}

std::string& FileName()
{
    static std::string file; // guarded by FileLock
    return file;
}

// Held from the read of the kept store to its write: the disk may be slow,
// and the name is not held meanwhile.
std::mutex& KeepLock()
{
    static std::mutex lock;
    return lock;
}

// The kept store; empty when none is kept, it cannot be read, or it is
// damaged.
LocalEndsFolders ReadKept(const std::string& file)
{
    LocalEndsFolders store;
    if (file.empty())
        return store;
    QFile f(QString::fromLocal8Bit(file.c_str()));
    if (!f.open(QIODevice::ReadOnly))
        return store;
    // One byte past the bound says the store is too large to be ours.
    const QByteArray bytes = f.read(static_cast<qint64>(kLocalEndsStoreMaxBytes) + 1);
    ParseLocalEndsFolders(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), store);
    return store;
}

} // namespace

bool ParseLocalEndsFolders(std::string_view text, LocalEndsFolders& store)
{
    store = LocalEndsFolders();
    std::string_view rest;
    if (!CheckedBody(text, rest))
        return false;
    LocalEndsFolders read;
    std::set<std::string_view> folders;
    std::size_t sets = 0;
    // A folder's section: its first line, then its sets.
    auto begin = [&](std::string_view folder) {
        if (!Keepable(folder, kLocalEndsFolderMax) || read.folders.size() >= kLocalEndsStoreMaxFolders ||
            !folders.insert(folder).second)
            return false;
        read.folders.push_back(LocalEndsStore{std::string(folder), {}});
        return true;
    };
    const bool oneFolder = rest.compare(0, kFirstOneFolder.size(), kFirstOneFolder) == 0;
    if (oneFolder) {
        std::string_view first = Field(rest, '\n');
        first.remove_prefix(kFirstOneFolder.size());
        if (!begin(first))
            return false;
    } else if (rest.compare(0, kFirst.size(), kFirst) == 0) {
        rest.remove_prefix(kFirst.size());
    } else {
        return false;
    }
    while (!rest.empty()) {
        std::string_view line = Field(rest, '\n');
        const std::string_view name = Field(line, '\t');
        if (!oneFolder && name == kFolder && line.find('\t') == std::string_view::npos) {
            if (!begin(line))
                return false;
            continue;
        }
        LocalEndsRecord record;
        if (read.folders.empty() || sets >= kLocalEndsStoreMaxSets || !ParseSet(line, name, record) ||
            !read.folders.back().sets.emplace(std::string(name), record).second)
            return false;
        ++sets;
    }
    store = std::move(read);
    return true;
}

std::string FormatLocalEndsFolders(const LocalEndsFolders& store)
{
    std::string out(kFirst);
    // What is written must read back: the text stays within the bytes a read
    // takes, the check line included. A store cut here loses only looks that
    // the next start makes again; one too long to read would lose every
    // folder's.
    const std::size_t checkLine = kCheck.size() + 9;
    std::size_t room = kLocalEndsStoreMaxBytes - out.size() - checkLine;
    std::size_t setsLeft = kLocalEndsStoreMaxSets;
    std::size_t folders = 0;
    bool full = false;
    // A set, how new its files are and the bytes of its line.
    struct Line
    {
        std::int64_t stamp;
        const std::string* name;
        const LocalEndsRecord* record;
        std::size_t size;
    };
    std::vector<Line> lines;
    std::string line;
    for (const LocalEndsStore& folder : store.folders) {
        if (full || folders >= kLocalEndsStoreMaxFolders)
            break;
        if (!Keepable(folder.folder, kLocalEndsFolderMax))
            continue;
        const std::size_t head = kFolder.size() + folder.folder.size() + 2;
        if (head > room)
            break;
        room -= head;
        ++folders;
        out += kFolder;
        out += '\t';
        out += folder.folder;
        out += '\n';
        // The folders come the one kept last first; within the folder the
        // bounds cut, the sets whose files changed last stay.
        lines.clear();
        for (const auto& [name, record] : folder.sets) {
            if (!Keepable(name, kLocalEndsNameMax))
                continue;
            line.clear();
            AppendSetLine(line, name, record);
            lines.push_back({NewestStamp(record), &name, &record, line.size()});
        }
        std::sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) {
            return a.stamp != b.stamp ? a.stamp > b.stamp : *a.name < *b.name;
        });
        std::size_t taken = 0, bytes = 0;
        for (const Line& set : lines) {
            if (setsLeft == 0 || set.size > room) {
                full = true;
                break;
            }
            room -= set.size;
            bytes += set.size;
            --setsLeft;
            ++taken;
        }
        lines.resize(taken);
        out.reserve(out.size() + bytes + checkLine);
        // Written in name order: one text per store.
        std::sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) { return *a.name < *b.name; });
        for (const Line& set : lines)
            AppendSetLine(out, *set.name, *set.record);
    }
    char check[24];
    std::snprintf(check, sizeof check, "%08x\n", static_cast<unsigned>(Crc(out)));
    out += kCheck;
    out += check;
    return out;
}

void PutLocalEndsFolder(LocalEndsFolders& folders, LocalEndsStore store)
{
    LocalEndsFolders now;
    std::size_t sets = std::min(store.sets.size(), kLocalEndsStoreMaxSets);
    now.folders.push_back(std::move(store));
    for (LocalEndsStore& other : folders.folders) {
        if (now.folders.size() >= kLocalEndsStoreMaxFolders)
            break;
        if (other.folder == now.folders.front().folder || sets + other.sets.size() > kLocalEndsStoreMaxSets)
            continue;
        sets += other.sets.size();
        now.folders.push_back(std::move(other));
    }
    folders = std::move(now);
}

void SetLocalEndsStoreFile(const std::string& file)
{
    std::lock_guard<std::mutex> hold(FileLock());
    FileName() = file;
}

std::string LocalEndsStoreFile()
{
    std::lock_guard<std::mutex> hold(FileLock());
    return FileName();
}

std::string LocalEndsStoreBeside(const std::string& settingsFile)
{
    const std::size_t slash = settingsFile.rfind('/');
    if (settingsFile.empty() || settingsFile[0] != '/' || slash == std::string::npos)
        return {};
    return settingsFile.substr(0, slash + 1) + "KOLA5500.ends";
}

LocalEndsStore ReadLocalEndsStore(const std::string& folder)
{
    for (LocalEndsStore& kept : ReadKept(LocalEndsStoreFile()).folders)
        if (kept.folder == folder)
            return std::move(kept);
    return LocalEndsStore();
}

bool KeepLocalEndsStore(const LocalEndsStore& store)
{
    // One read and one write at a time in this process, so that two
    // folders' looks that end together both stay. Another run's store
    // written between the read and the write loses that run's latest look
    // at one folder: it is looked at again.
    std::lock_guard<std::mutex> hold(KeepLock());
    const std::string file = LocalEndsStoreFile();
    if (file.empty())
        return false;
    LocalEndsFolders folders = ReadKept(file);
    PutLocalEndsFolder(folders, store);
    const std::string text = FormatLocalEndsFolders(folders);
    // A new file renamed over the old one once it is on the disk: a reader,
    // or the next run after a power cut, finds the old store or the new.
    QSaveFile f(QString::fromLocal8Bit(file.c_str()));
    if (!f.open(QIODevice::WriteOnly))
        return false;
    const auto size = static_cast<qint64>(text.size());
    return f.write(text.data(), size) == size && f.commit();
}
