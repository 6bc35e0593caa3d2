#include "local/LocalFileSet.h"

#include "local/LocalEndsStore.h"
#include "local/LocalSetRebuild.h"

#include "net/BackupHeldSets.h"

#include "platform/Paths.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <string_view>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

using namespace BackupFormat;

// ---------------------------------------------------------------------------
// The file sources

namespace {

class CDiskReadable : public ILocalReadable
{
public:
    explicit CDiskReadable(int fd) : m_fd(fd) {}
    ~CDiskReadable() override { ::close(m_fd); }
    CDiskReadable(const CDiskReadable&) = delete;
    CDiskReadable& operator=(const CDiskReadable&) = delete;

    std::uint64_t Size() const override
    {
        struct stat st
        {
        };
        if (::fstat(m_fd, &st) != 0 || st.st_size < 0)
            return 0;
        return static_cast<std::uint64_t>(st.st_size);
    }
    long long ReadSome(std::uint64_t offset, void* bytes, std::size_t count) const override
    {
        for (;;) {
            const ssize_t n = ::pread(m_fd, bytes, count, static_cast<off_t>(offset));
            if (n < 0 && errno == EINTR)
                continue;
            return n;
        }
    }

private:
    int m_fd;
};

// The stamp of a stat; false when it is not of a regular file.
bool StampOf(const struct stat& st, LocalFileStamp& stamp)
{
    if (!S_ISREG(st.st_mode) || st.st_size < 0)
        return false;
    stamp = LocalFileStamp();
    stamp.device = static_cast<std::uint64_t>(st.st_dev);
    stamp.inode = static_cast<std::uint64_t>(st.st_ino);
    stamp.size = static_cast<std::uint64_t>(st.st_size);
    stamp.modifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    stamp.changedNs = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    // The kernel stamps changes with a coarse clock: two writes a few
    // milliseconds apart can leave one time. A file written or changed
    // in the last seconds gets a mark no other stat gives, so it is read
    // again.
    const std::int64_t latest = std::max(st.st_mtim.tv_sec, st.st_ctim.tv_sec);
    timespec now{};
    if (::clock_gettime(CLOCK_REALTIME, &now) != 0 || now.tv_sec - latest < 3) {
        static std::atomic<std::int64_t> fresh{0};
        stamp.fresh = ++fresh;
    }
    return true;
}

// A folder held open while a scan stats the files it lists: each stat
// looks up the name alone.
class CDiskFolder : public ILocalFolder
{
public:
    explicit CDiskFolder(const std::string& folder) : m_dir(::opendir(folder.c_str())) {}
    ~CDiskFolder() override
    {
        if (m_dir != nullptr)
            ::closedir(m_dir);
    }
    CDiskFolder(const CDiskFolder&) = delete;
    CDiskFolder& operator=(const CDiskFolder&) = delete;

    std::vector<std::string> Names() override
    {
        std::vector<std::string> names;
        if (m_dir == nullptr)
            return names;
        ::rewinddir(m_dir);
        while (const dirent* d = ::readdir(m_dir))
            names.emplace_back(d->d_name);
        return names;
    }
    bool Stat(const std::string& name, LocalFileStamp& stamp) override
    {
        struct stat st
        {
        };
        return m_dir != nullptr && name.find('/') == std::string::npos &&
               ::fstatat(::dirfd(m_dir), name.c_str(), &st, 0) == 0 && StampOf(st, stamp);
    }
    // No second stat of the file: the scan's says it is a regular file. A
    // pipe, device or folder put in its place meanwhile opens without
    // waiting and does not read as a set.
    std::unique_ptr<ILocalReadable> Open(const std::string& name) override
    {
        if (m_dir == nullptr || name.find('/') != std::string::npos)
            return nullptr;
        const int fd = ::openat(::dirfd(m_dir), name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        return fd < 0 ? nullptr : std::make_unique<CDiskReadable>(fd);
    }

private:
    DIR* m_dir;
};

class CDiskFiles : public ILocalFileSource
{
public:
    bool IsRegularFile(const std::string& path) override
    {
        struct stat st
        {
        };
        return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }
    bool Stat(const std::string& path, LocalFileStamp& stamp) override
    {
        struct stat st
        {
        };
        return ::stat(path.c_str(), &st) == 0 && StampOf(st, stamp);
    }
    std::unique_ptr<ILocalFolder> OpenFolder(const std::string& folder) override
    {
        return std::make_unique<CDiskFolder>(folder);
    }
    std::vector<std::string> Names(const std::string& folder) override
    {
        std::vector<std::string> names;
        if (DIR* dir = ::opendir(folder.c_str())) {
            while (const dirent* d = ::readdir(dir))
                names.emplace_back(d->d_name);
            ::closedir(dir);
        }
        return names;
    }
    std::unique_ptr<ILocalReadable> Open(const std::string& path) override
    {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return nullptr;
        struct stat st
        {
        };
        // A folder named like a set file opens but cannot be read as one.
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return nullptr;
        }
        return std::make_unique<CDiskReadable>(fd);
    }
};

class CMemoryReadable : public ILocalReadable
{
public:
    explicit CMemoryReadable(const std::string& bytes) : m_bytes(bytes) {}
    std::uint64_t Size() const override { return m_bytes.size(); }
    long long ReadSome(std::uint64_t offset, void* bytes, std::size_t count) const override
    {
        if (offset >= m_bytes.size())
            return 0;
        const std::size_t n = std::min<std::uint64_t>(count, m_bytes.size() - offset);
        std::memcpy(bytes, m_bytes.data() + offset, n);
        return static_cast<long long>(n);
    }

private:
    const std::string& m_bytes;
};

// A folder of any source, through the source's own names and stats.
class CSourceFolder : public ILocalFolder
{
public:
    CSourceFolder(ILocalFileSource& source, const std::string& folder)
        : m_source(source), m_folder(folder),
          m_base(folder.empty() || folder.back() == '/' ? folder : folder + '/')
    {
    }
    std::vector<std::string> Names() override { return m_source.Names(m_folder); }
    bool Stat(const std::string& name, LocalFileStamp& stamp) override
    {
        return name.find('/') == std::string::npos && m_source.Stat(m_base + name, stamp);
    }
    std::unique_ptr<ILocalReadable> Open(const std::string& name) override
    {
        return name.find('/') == std::string::npos ? m_source.Open(m_base + name) : nullptr;
    }

private:
    ILocalFileSource& m_source;
    std::string m_folder, m_base;
};

// Atomic: the player opens its sets on its own thread.
std::atomic<ILocalFileSource*> g_testSource{nullptr};

} // namespace

std::unique_ptr<ILocalFolder> ILocalFileSource::OpenFolder(const std::string& folder)
{
    return std::make_unique<CSourceFolder>(*this, folder);
}

ILocalFileSource& LocalFileSource()
{
    // Never destroyed, as the folder index.
    static CDiskFiles* disk = new CDiskFiles;
    ILocalFileSource* source = g_testSource.load();
    return source != nullptr ? *source : *disk;
}

namespace {
void ForgetFolderIndex();
} // namespace

void SetLocalFileSourceForTesting(ILocalFileSource* source)
{
    g_testSource.store(source);
    // What one source holds says nothing about another's files.
    ForgetFolderIndex();
    ForgetCutSets();
}

bool CLocalMemoryFiles::Stat(const std::string& path, LocalFileStamp& stamp)
{
    const auto it = m_files.find(path);
    if (it == m_files.end())
        return false;
    stamp = LocalFileStamp();
    stamp.size = it->second.bytes.size();
    stamp.modifiedNs = it->second.modifiedNs;
    stamp.changedNs = it->second.changed;
    return true;
}

std::vector<std::string> CLocalMemoryFiles::Names(const std::string& folder)
{
    std::string prefix = folder;
    if (prefix.empty() || prefix.back() != '/')
        prefix += '/';
    std::vector<std::string> names;
    for (auto it = m_files.lower_bound(prefix);
         it != m_files.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it) {
        const std::string name = it->first.substr(prefix.size());
        if (!name.empty() && name.find('/') == std::string::npos)
            names.push_back(name);
    }
    return names;
}

std::unique_ptr<ILocalReadable> CLocalMemoryFiles::Open(const std::string& path)
{
    const auto it = m_files.find(path);
    if (it == m_files.end())
        return nullptr;
    return std::make_unique<CMemoryReadable>(it->second.bytes);
}

// ---------------------------------------------------------------------------
// CLocalFile

bool CLocalFile::Open(const std::string& path)
{
    Close();
    if (path.empty())
        return false;
    m_file = LocalFileSource().Open(path);
    return m_file != nullptr;
}

bool CLocalFile::Open(std::unique_ptr<ILocalReadable> file)
{
    m_file = std::move(file);
    return m_file != nullptr;
}

void CLocalFile::Close()
{
    m_file.reset();
}

std::uint64_t CLocalFile::Size() const
{
    return m_file ? m_file->Size() : 0;
}

bool CLocalFile::ReadAt(std::uint64_t offset, void* bytes, std::size_t count) const
{
    if (!m_file)
        return false;
    auto* p = static_cast<std::uint8_t*>(bytes);
    while (count > 0) {
        const long long n = m_file->ReadSome(offset, p, count);
        if (n <= 0)
            return false;
        p += n;
        offset += static_cast<std::uint64_t>(n);
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

std::uint32_t CLocalFile::ReadU32At(std::uint64_t offset, bool& ok) const
{
    std::uint8_t b[4];
    if (!ReadAt(offset, b, 4)) {
        ok = false;
        return 0;
    }
    return ReadLE32(b);
}

// ---------------------------------------------------------------------------
// Helpers

const char* LocalSetFaultName(LocalSetFault fault)
{
    switch (fault) {
    case LocalSetFault::None:
        return "none";
    case LocalSetFault::Missing:
        return "missing file";
    case LocalSetFault::Short:
        return "short file";
    case LocalSetFault::Magic:
        return "no header magic";
    case LocalSetFault::Summary:
        return "empty summary";
    case LocalSetFault::Entries:
        return "damaged entries";
    case LocalSetFault::Family:
        return "other model";
    case LocalSetFault::Cut:
        return "cut short, nothing whole";
    }
    return "?";
}

bool IsFamilyStem(const std::uint8_t* header, std::size_t length)
{
    static const char kFamily[] = "kola5";
    if (header == nullptr)
        return false;
    const std::size_t n = std::min(length, kStemSize);
    for (std::size_t i = 0; i < 5; ++i) {
        if (i >= n || header[i] == 0)
            return false;
        if (std::tolower(header[i]) != kFamily[i])
            return false;
    }
    return true;
}

namespace {

std::string Lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// Tries `name`, cut back to `stem` (its end past the dot), with `extension`
// in the cases a sibling is looked for first: as given (the writer's own
// lower case), in lower case, in upper case (sets copied from other
// systems). True at the first that `tried` accepts, with `name` so. Any
// other case is matched against the folder's names. Each name tried is made
// in the one string (every open of a set looks for two siblings).
template <typename Tried>
bool TryExtensionCases(std::string& name, std::size_t stem, const char* extension, Tried&& tried)
{
    const std::size_t length = std::strlen(extension);
    name.reserve(stem + length);
    auto named = [&](auto toCase) {
        name.resize(stem);
        for (std::size_t i = 0; i < length; ++i)
            name += static_cast<char>(toCase(static_cast<unsigned char>(extension[i])));
        return tried(name);
    };
    const auto asGiven = [](int c) { return c; };
    const bool lower = std::none_of(extension, extension + length, [](unsigned char c) { return std::isupper(c); });
    return named(asGiven) || (!lower && named(::tolower)) || named(::toupper);
}

} // namespace

std::string FindSiblingFile(const std::string& path, const char* extension, LocalFileStamp* stamp)
{
    // One stat a name tried, which gives the stamp when it is asked for.
    ILocalFileSource& source = LocalFileSource();
    auto exists = [&](const std::string& candidate) {
        return stamp != nullptr ? source.Stat(candidate, *stamp) : source.IsRegularFile(candidate);
    };
    const std::size_t dot = path.rfind('.');
    const std::size_t slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    std::string candidate(path, 0, dot + 1);
    if (TryExtensionCases(candidate, dot + 1, extension, exists))
        return candidate;
    const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    const std::string want =
        Lower(path.substr(slash == std::string::npos ? 0 : slash + 1, dot - (slash + 1)) + "." + extension);
    for (const std::string& name : source.Names(folder)) {
        if (Lower(name) == want) {
            candidate = folder + "/" + name;
            if (exists(candidate))
                return candidate;
        }
    }
    return {};
}

std::string MissingSetFiles(const std::string& idxPath)
{
    const std::size_t slash = idxPath.rfind('/');
    std::string stem = idxPath.substr(slash == std::string::npos ? 0 : slash + 1);
    const std::size_t dot = stem.rfind('.');
    if (dot != std::string::npos)
        stem.resize(dot);
    std::string missing;
    for (const char* extension : {"vih", "vid"}) {
        if (FindSiblingFile(idxPath, extension).empty())
            missing += (missing.empty() ? "" : ", ") + stem + "." + extension;
    }
    return missing;
}

std::string LocalDownloadFolder(const std::string& location, bool readOnlyMedia,
                                const std::string& currentDir)
{
    return Paths::Join(readOnlyMedia ? currentDir : location, "\\Download\\");
}

// ---------------------------------------------------------------------------
// Sets never closed

bool HasIdxTrailer(const CLocalFile& idx)
{
    const std::uint64_t size = idx.Size();
    if (size < kItemListOffset + kTrailerSize)
        return false;
    bool ok = true;
    return idx.ReadU32At(size - kTrailerSize + kMagicAt, ok) == kTrailerMagic && ok;
}

bool HasVihTrailer(const CLocalFile& vih)
{
    const std::uint64_t size = vih.Size();
    if (size < kHeaderSize + kTrailerSize || (size - kHeaderSize - kTrailerSize) % kPrefixSize != 0)
        return false;
    bool ok = true;
    return vih.ReadU32At(size - kTrailerSize + kMagicAt, ok) == kTrailerMagic && ok;
}

// ---------------------------------------------------------------------------
// CLocalFileSet

LocalSetFault CLocalFileSet::OpenFiles(const std::string& idxPath)
{
    Close();
    m_idxPath = idxPath;
    m_vihPath = FindSiblingFile(idxPath, "vih");
    m_vidPath = FindSiblingFile(idxPath, "vid");
    if (!m_vih.Open(m_vihPath) || !m_vid.Open(m_vidPath)) {
        Close();
        m_idxPath = idxPath;
        return LocalSetFault::Missing;
    }
    // Without its .idx (a power cut just after the files were made, a copy
    // that dropped it) a set is still whole in its records: it is rebuilt
    // from them like an .idx that came back empty.
    m_idx.Open(m_idxPath);
    // A set is read as its .idx says only when the .idx and the .vih are
    // whole: a power cut can leave the file written in place empty or as
    // zeros beside most of the frames, and a .vih that came back short
    // under a whole .idx reaches only its last whole record. (A .vid cut
    // short under a whole .idx reads as far as it holds frames.)
    std::uint8_t header[kHeaderSize];
    const bool whole = m_idx.IsOpen() && HasIdxTrailer(m_idx) && m_idx.ReadAt(0, header, sizeof header) &&
                       ReadLE32(header + kMagicAt) == kHeaderMagic && HasVihTrailer(m_vih) &&
                       CheckClosedIndex() == LocalSetFault::None;
    if (!whole) {
        m_bCut = true;
        const std::string paths[3] = {m_idxPath, m_vihPath, m_vidPath};
        m_cut = CutSetOf(paths, m_idx, m_vih, m_vid);
    }
    return LocalSetFault::None;
}

void CLocalFileSet::Close()
{
    m_idx.Close();
    m_vih.Close();
    m_vid.Close();
    m_bCut = false;
    m_cut.reset();
}

std::uint32_t CLocalFileSet::StartStamp() const
{
    bool ok = true;
    const std::uint32_t v = m_idx.ReadU32At(kStampAt, ok);
    return ok ? v : 0;
}

std::uint32_t CLocalFileSet::EndStamp() const
{
    // A set never closed continues nowhere; one that was closed (its .idx
    // ends in its trailer) and came back short still continues where its
    // writer went on.
    if (m_bCut && !HasIdxTrailer(m_idx))
        return 0;
    const std::uint64_t size = m_idx.Size();
    if (size < kItemListOffset + kTrailerSize)
        return 0;
    bool ok = true;
    const std::uint32_t v = m_idx.ReadU32At(size - kTrailerSize + kStampAt, ok);
    return ok ? v : 0;
}

std::uint32_t CLocalFileSet::FirstTime() const
{
    if (m_bCut)
        return m_cut ? m_cut->firstTime : 0;
    bool ok = true;
    const std::uint32_t v = m_idx.ReadU32At(kSummaryFirstAt, ok);
    return ok ? v : 0;
}

std::uint32_t CLocalFileSet::LastTime() const
{
    if (m_bCut)
        return m_cut ? m_cut->lastTime : 0;
    bool ok = true;
    const std::uint32_t v = m_idx.ReadU32At(kSummaryLastAt, ok);
    return ok ? v : 0;
}

int CLocalFileSet::EntryCount() const
{
    if (m_bCut)
        return m_cut ? static_cast<int>(m_cut->entries.size()) : 0;
    bool ok = true;
    const std::uint32_t count = m_idx.ReadU32At(kSummaryCountAt, ok);
    if (!ok)
        return 0;
    // The index area holds 1024 entryArea; a larger count would read the items as
    // entries.
    const std::uint64_t size = m_idx.Size();
    std::uint64_t held = 0;
    if (size > kEntryOffset)
        held = std::min<std::uint64_t>((size - kEntryOffset) / kEntrySize, kEntrySlots);
    return static_cast<int>(std::min<std::uint64_t>(count, held));
}

bool CLocalFileSet::ReadEntry(int k, LocalIdxEntry& e) const
{
    if (m_bCut) {
        if (!m_cut || k < 0 || k >= static_cast<int>(m_cut->entries.size()))
            return false;
        e = m_cut->entries[static_cast<std::size_t>(k)];
        return true;
    }
    if (k < 0 || k >= static_cast<int>(kEntrySlots))
        return false;
    std::uint8_t b[kEntrySize];
    if (!m_idx.ReadAt(kEntryOffset + kEntrySize * static_cast<std::uint64_t>(k), b, sizeof b))
        return false;
    e = ParseIdxEntry(b);
    return true;
}

namespace {

// A word of an entry, inlined: a folder's scan reads some twenty of them
// for each of up to a million entries.
inline std::uint32_t EntryWord(const std::uint8_t* p)
{
    return (std::uint32_t(p[3]) << 24) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) | p[0];
}

} // namespace

LocalIdxEntry ParseIdxEntry(const std::uint8_t* b)
{
    LocalIdxEntry e;
    e.start = EntryWord(b + kEntryStartAt);
    e.end = EntryWord(b + kEntryEndAt);
    e.itemPos = EntryWord(b + kEntryItemsAt);
    e.channelMask = EntryWord(b + kEntryMaskAt) & EntryWord(b + kEntryMask2At);
    e.audioWord = EntryWord(b + kEntryAudioAt);
    e.eventType = b[kEntryEventAt];
    e.cameraFlags = static_cast<std::uint16_t>(b[kEntryFlagsAt] | (b[kEntryFlagsAt + 1] << 8));
    e.kind2 = b[kEntryKind2At];
    return e;
}

const std::uint8_t* CIdxEntryReader::Entry(std::size_t k)
{
    if (k >= m_count)
        return nullptr;
    if (k < m_givenCount)
        return m_given + k * kEntrySize;
    // The entries kept in m_rest begin after those given, or after the
    // first read's.
    const std::size_t restFrom = m_givenCount > 0 ? m_givenCount : kFirstEntries;
    while (k >= m_read) {
        if (m_failed)
            return nullptr;
        std::uint8_t* to = m_first;
        std::size_t entries = std::min(kFirstEntries, m_count);
        if (m_read > 0) {
            // Made when the first read's entries were all wanted: the rest
            // is read over before it is used, so it is not cleared.
            const std::size_t rest = (m_count - restFrom) * kEntrySize;
            if (m_rest == nullptr) {
                if (m_scratch != nullptr) {
                    if (m_scratch->size() < rest)
                        m_scratch->resize(rest);
                    m_rest = m_scratch->data();
                } else {
                    m_own = std::make_unique_for_overwrite<std::uint8_t[]>(rest);
                    m_rest = m_own.get();
                }
            }
            to = m_rest + (m_read - restFrom) * kEntrySize;
            entries = std::min(m_read, m_count - m_read);
        }
        if (!m_idx.ReadAt(kEntryOffset + kEntrySize * static_cast<std::uint64_t>(m_read), to,
                          entries * kEntrySize)) {
            m_failed = true;
            return nullptr;
        }
        m_read += entries;
    }
    return k < restFrom ? m_first + k * kEntrySize : m_rest + (k - restFrom) * kEntrySize;
}

std::uint64_t CLocalFileSet::ItemAreaEnd() const
{
    if (m_bCut)
        return m_cut ? m_cut->itemsEnd : 0;
    const std::uint64_t size = m_idx.Size();
    return size >= kTrailerSize ? size - kTrailerSize : 0;
}

bool CLocalFileSet::ReadItem(std::uint64_t pos, std::uint32_t& vihOffset) const
{
    if (pos < kItemListOffset || pos + kItemSize > ItemAreaEnd())
        return false;
    if (m_bCut && m_cut && m_cut->itemsFromVih) {
        if ((pos - kItemListOffset) % kItemSize != 0)
            return false;
        vihOffset = m_cut->vihItems[static_cast<std::size_t>((pos - kItemListOffset) / kItemSize)];
        return true;
    }
    bool ok = true;
    vihOffset = m_idx.ReadU32At(pos, ok);
    return ok;
}

std::vector<std::uint32_t> CLocalFileSet::ReadItems(std::uint64_t pos, std::size_t count) const
{
    std::vector<std::uint32_t> items;
    const std::uint64_t areaEnd = ItemAreaEnd();
    if (pos < kItemListOffset || pos >= areaEnd || (pos - kItemListOffset) % kItemSize != 0)
        return items;
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, (areaEnd - pos) / kItemSize));
    if (m_bCut && m_cut && m_cut->itemsFromVih) {
        const auto first = m_cut->vihItems.begin() + static_cast<std::ptrdiff_t>((pos - kItemListOffset) / kItemSize);
        items.assign(first, first + static_cast<std::ptrdiff_t>(n));
        return items;
    }
    std::vector<std::uint8_t> raw(n * kItemSize);
    if (raw.empty() || !m_idx.ReadAt(pos, raw.data(), raw.size()))
        return items;
    items.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        items[i] = ReadLE32(raw.data() + i * kItemSize);
    return items;
}

std::uint32_t CLocalFileSet::VihRecordsEnd() const
{
    if (m_bCut)
        return m_cut ? m_cut->recordsEnd : static_cast<std::uint32_t>(kHeaderSize);
    const std::uint64_t size = m_vih.Size();
    if (size < kHeaderSize + kTrailerSize)
        return static_cast<std::uint32_t>(kHeaderSize);
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(size - kTrailerSize, 0xFFFFFFFFu));
}

std::vector<std::uint32_t> CLocalFileSet::EntryRecordBounds() const
{
    const int n = EntryCount();
    const std::uint32_t end = VihRecordsEnd();
    std::vector<std::uint32_t> a(static_cast<std::size_t>(n) + 1, end);
    std::uint32_t floor = static_cast<std::uint32_t>(kHeaderSize);
    for (int k = 0; k < n; ++k) {
        LocalIdxEntry e;
        std::uint32_t first = end;
        if (ReadEntry(k, e) && ReadItem(e.itemPos, first))
            first = std::clamp(first, floor, end);
        else
            first = std::max(floor, end);
        a[static_cast<std::size_t>(k)] = first;
        floor = first;
    }
    return a;
}

bool CLocalFileSet::ReadRecord(std::uint32_t vihOffset, std::uint8_t* record) const
{
    if (vihOffset < kHeaderSize || static_cast<std::uint64_t>(vihOffset) + kPrefixSize > VihRecordsEnd())
        return false;
    return m_vih.ReadAt(vihOffset, record, kPrefixSize);
}

bool CLocalFileSet::ReadFrameHeader(std::uint32_t vidOffset, FrameHeaderFields& fields) const
{
    std::uint8_t b[kFrameHeadSize];
    if (vidOffset < kHeaderSize || !m_vid.ReadAt(vidOffset, b, sizeof b))
        return false;
    ParseFrameHeader(b, fields);
    return true;
}

LocalSetFault CLocalFileSet::Validate(LocalFamilyFile familyFile)
{
    std::uint8_t header[kHeaderSize];
    const bool idxHeader = m_idx.ReadAt(0, header, sizeof header) && ReadLE32(header + kMagicAt) == kHeaderMagic;
    // A set rebuilt after a power cut may have lost its .idx header with the
    // rest of the .idx: its .vih says which family it is.
    if (!idxHeader && !m_bCut)
        return m_idx.Size() < kHeaderSize ? LocalSetFault::Short : LocalSetFault::Magic;
    std::uint8_t stem[kStemSize];
    const CLocalFile& checked = familyFile == LocalFamilyFile::Vid ? m_vid : idxHeader ? m_idx : m_vih;
    if (!checked.ReadAt(0, stem, sizeof stem))
        return LocalSetFault::Short;
    if (!IsFamilyStem(stem, sizeof stem))
        return LocalSetFault::Family;
    std::uint8_t vihHeader[kHeaderSize];
    if (!m_vih.ReadAt(0, vihHeader, sizeof vihHeader) || !m_vid.ReadAt(0, vihHeader, sizeof vihHeader))
        return LocalSetFault::Short;
    // A set never closed has what was rebuilt of it, checked as it was read.
    if (m_bCut)
        return m_cut ? LocalSetFault::None : LocalSetFault::Cut;
    return CheckClosedIndex();
}

LocalSetFault CLocalFileSet::CheckClosedIndex() const
{
    // Until the writer closes a set its summary stays zero and it has no
    // trailer: such a set is not yet one to read.
    if (m_idx.Size() < kItemListOffset + kTrailerSize)
        return LocalSetFault::Short;
    bool ok = true;
    const std::uint32_t count = m_idx.ReadU32At(kSummaryCountAt, ok);
    if (!ok || count == 0)
        return LocalSetFault::Summary;
    const int n = EntryCount();
    const std::uint32_t recordsEnd = VihRecordsEnd();
    CIdxEntryReader table(m_idx, static_cast<std::size_t>(n));
    std::uint32_t previous = static_cast<std::uint32_t>(kHeaderSize);
    for (int k = 0; k < n; ++k) {
        const std::uint8_t* b = table.Entry(static_cast<std::size_t>(k));
        if (b == nullptr)
            return LocalSetFault::Entries;
        const LocalIdxEntry e = ParseIdxEntry(b);
        std::uint32_t first = 0;
        if (!ReadItem(e.itemPos, first))
            return LocalSetFault::Entries;
        if (first < previous || first >= recordsEnd || (first - kHeaderSize) % kPrefixSize != 0)
            return LocalSetFault::Entries;
        previous = first;
    }
    return LocalSetFault::None;
}

// ---------------------------------------------------------------------------
// The folder index

namespace {

// IdxEntry: 16 u32 from here, the bytes of each channel's video frames in
// the .vid (frame header, video and audio).
constexpr std::size_t kEntryChannelBytesAt = 80;

// The .vih ends as the writer's close leaves it: its trailer after a last
// record that names a frame. A tail the file system gave back as zeros (a
// crash after the size grew, a failing stick), or a file cut inside its last
// second at a size that passes for whole, lacks them. One read at its end.
bool VihEndsWhole(const CLocalFile& vih)
{
    const std::uint64_t size = vih.Size();
    std::uint8_t tail[kPrefixSize + kTrailerSize];
    if (size < kHeaderSize + sizeof tail || !vih.ReadAt(size - sizeof tail, tail, sizeof tail))
        return false;
    return ReadLE32(tail + kPrefixSize + kMagicAt) == kTrailerMagic &&
           ReadLE32(tail + kRecVidAt) >= kHeaderSize && ReadLE32(tail + kRecTimeAt) != 0;
}

// The .vid ends in its trailer; one read at its end.
bool VidEndsWhole(const CLocalFile& vid)
{
    bool ok = true;
    return vid.Size() >= kHeaderSize + kTrailerSize &&
           vid.ReadU32At(vid.Size() - kTrailerSize + kMagicAt, ok) == kTrailerMagic && ok;
}

// The same for a file not yet open.
bool FileEndsWhole(const std::string& path, bool (*endsWhole)(const CLocalFile&))
{
    CLocalFile file;
    return file.Open(path) && endsWhole(file);
}

// The time of the last record of a closed set whose frame its .vid holds
// whole, for a .vid that came back short or with a tail of zeros. The
// records name their frames in the order the .vid holds them, so the
// frames held whole are a run from the first: it is found by halving, a
// few reads. False when not one frame is whole.
bool ReachedTime(const std::string& vihPath, const std::string& vidPath, std::uint32_t& time)
{
    CLocalFile vih, vid;
    if (!vih.Open(vihPath) || !vid.Open(vidPath))
        return false;
    const std::uint64_t vihSize = vih.Size();
    if (vihSize < kHeaderSize + kTrailerSize + kPrefixSize)
        return false;
    const std::uint64_t records = (vihSize - kHeaderSize - kTrailerSize) / kPrefixSize;
    const std::uint64_t vidSize = vid.Size();
    std::uint8_t record[kPrefixSize];
    auto whole = [&](std::uint64_t k) {
        std::uint8_t head[kFrameHeadSize];
        if (!vih.ReadAt(kHeaderSize + k * kPrefixSize, record, sizeof record))
            return false;
        const std::uint64_t at = ReadLE32(record + kRecVidAt);
        if (at < kHeaderSize || !vid.ReadAt(at, head, sizeof head))
            return false;
        FrameHeaderFields f;
        ParseFrameHeader(head, f);
        return f.marker == kFrameMarker && at + kFrameHeadSize + f.data_size + f.audio_size <= vidSize;
    };
    if (!whole(0))
        return false;
    std::uint64_t lo = 0, hi = records; // whole(lo); records from hi on are not
    while (hi - lo > 1) {
        const std::uint64_t mid = lo + (hi - lo) / 2;
        if (whole(mid))
            lo = mid;
        else
            hi = mid;
    }
    if (!whole(lo))
        return false;
    time = ReadLE32(record + kRecTimeAt);
    return true;
}

// What a set's entry in the folder index is kept under: the stamps of its
// three files, so that a .vid or .vih changed under an unchanged .idx (cut
// short, or a good copy put back) has the set read again.
struct SetStamps
{
    LocalFileStamp own; // the .idx, or the .vih of a set without one
    LocalFileStamp vih, vid;
    std::string vihPath, vidPath; // empty for a file missing

    bool operator==(const SetStamps&) const = default;
    bool Fresh() const { return own.fresh != 0 || vih.fresh != 0 || vid.fresh != 0; }
};

// The stamps of the file a set was found by and of its .vih and .vid now.
SetStamps StampSet(const std::string& path, const LocalFileStamp& own)
{
    SetStamps s;
    s.own = own;
    s.vihPath = FindSiblingFile(path, "vih", &s.vih);
    s.vidPath = FindSiblingFile(path, "vid", &s.vid);
    if (s.vihPath.empty())
        s.vih = LocalFileStamp();
    if (s.vidPath.empty())
        s.vid = LocalFileStamp();
    return s;
}

// One .idx as the page scans read it: its header, summary and entry table.
struct IndexedIdx
{
    SetStamps stamp;
    LocalSetFault fault = LocalSetFault::None; // the .idx's own faults, the family aside
    bool headerOk = false;                     // the header was read and has its magic
    bool family = false;                       // the .idx stem names this family
    bool closed = false;                       // the .idx ends in its trailer
    // Its .vih and .vid were both found by the scan that gave this entry.
    bool siblingsFound = false;
    LocalSetRef ref;
};

// A set that is not whole (never closed, or its .idx or .vid damaged by a
// power cut), read from its three files as far as it is whole.
IndexedIdx ReadAsCut(IndexedIdx x, LocalSetFault whyNotWhole)
{
    x.ref.endsChecked = true; // read to its last whole frame
    CLocalFileSet set;
    LocalSetFault fault = set.OpenFiles(x.ref.idxPath);
    if (fault == LocalSetFault::None && !set.IsCut())
        fault = whyNotWhole; // the files changed under the two reads
    if (fault == LocalSetFault::None)
        fault = set.Validate(LocalFamilyFile::Idx);
    if (fault == LocalSetFault::None && set.EntryCount() == 0)
        fault = LocalSetFault::Cut;
    if (fault == LocalSetFault::Family) {
        x.headerOk = true;
        x.family = false;
        return x;
    }
    if (fault != LocalSetFault::None) {
        x.fault = fault;
        return x;
    }
    x.fault = LocalSetFault::None;
    x.headerOk = true;
    x.family = true;
    const int n = set.EntryCount();
    auto table = std::make_shared<std::vector<LocalIdxEntry>>(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k)
        set.ReadEntry(k, (*table)[static_cast<std::size_t>(k)]);
    x.ref.firstTime = set.FirstTime();
    x.ref.lastTime = set.LastTime();
    // The index may still list more than is whole: a Play from a time it
    // lists past that end is told why it plays other footage.
    bool ok = true;
    const std::uint32_t listed = set.m_idx.ReadU32At(kSummaryLastAt, ok);
    x.ref.listedLastTime = ok && listed > x.ref.lastTime ? listed : x.ref.lastTime;
    x.ref.startStamp = set.StartStamp();
    x.ref.endStamp = set.EndStamp();
    x.ref.entries = n;
    x.ref.cut = true;
    x.ref.table = std::move(table);
    return x;
}

// What gives reason to look at the end of a closed set's .vih or .vid: the
// file was changed after the .idx (the writer closes the .idx last, so a
// later change was made by something else: a copy, a repair, a cut), or so
// lately that the kernel's coarse clock cannot order the two changes.
bool EndsGiveReason(const LocalFileStamp& idx, const LocalFileStamp& file)
{
    return file.fresh != 0 || file.modifiedNs > idx.modifiedNs;
}

// The entries of a set as far as its frames reach: the views list, and a
// Play starts in, only what can be played.
std::shared_ptr<const std::vector<LocalIdxEntry>> EntriesUpTo(const std::vector<LocalIdxEntry>& table,
                                                              std::uint32_t reached)
{
    auto kept = std::make_shared<std::vector<LocalIdxEntry>>();
    kept->reserve(table.size());
    for (LocalIdxEntry e : table) {
        if (static_cast<std::int32_t>(e.start) > static_cast<std::int32_t>(reached))
            continue;
        if (static_cast<std::int32_t>(e.end) > static_cast<std::int32_t>(reached))
            e.end = reached;
        kept->push_back(e);
    }
    return kept;
}

// The entries the first read of an .idx takes with its header and summary.
constexpr std::size_t kFirstReadEntries = 48;

// What the reads of one folder's sets share: the folder, held open, and one
// buffer for the entry tables past their first read.
struct FolderReads
{
    ILocalFolder& folder;
    std::vector<std::uint8_t> scratch;
};

// What is known of a set's ends before they are read.
enum class KnownEnds
{
    Unknown,   // looked at where the stamps give reason
    Whole,     // found whole under these very stamps (a run before kept it)
    LookAgain, // always looked at
};

// Reads one .idx: the header, the summary and the first entries in one read
// (the whole entry table of most sets; a longer one up to its first damaged
// entry in reads of a few entries), and the trailer's stamp;
// the .vih and .vid are looked at for their sizes (the records the items
// name, the frames the entries count), at their ends (one read each) where
// their stamps give reason against the .idx's (always without `stamps`),
// and read further only for a set that is not whole. With `folder`, the
// .idx is opened in the folder its scan holds open, and a longer entry table
// is read into the buffer the folder's reads share.
IndexedIdx ReadIdxOnly(const std::string& path, const std::string& name, const SetStamps* stamps,
                       KnownEnds known = KnownEnds::Unknown, FolderReads* folder = nullptr)
{
    const LocalFileStamp* idxStamp = stamps != nullptr ? &stamps->own : nullptr;
    IndexedIdx x;
    x.ref.name = name;
    x.ref.idxPath = path;
    CLocalFile idx;
    const bool opened = folder != nullptr ? idx.Open(folder->folder.Open(path.substr(path.rfind('/') + 1)))
                                          : idx.Open(path);
    if (!opened) {
        x.fault = LocalSetFault::Missing;
        return x;
    }
    // A folder of sets costs what its .idx reads cost: the header with the
    // summary in one read, the last item with the trailer in one more. The
    // size is the one the index keys on (a file that changed since is read
    // again by the next scan).
    const std::uint64_t size = idxStamp != nullptr ? idxStamp->size : idx.Size();
    // The header, the summary and the first entries in one read: the whole
    // entry table of most sets.
    constexpr std::size_t kFirstRead = kEntryOffset + kFirstReadEntries * kEntrySize;
    const std::size_t firstRead = static_cast<std::size_t>(
        size >= kFirstRead ? kFirstRead : size >= kEntryOffset ? size - (size - kEntryOffset) % kEntrySize : kHeaderSize);
    const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(kFirstRead);
    const std::uint8_t* head = buffer.get();
    if (!idx.ReadAt(0, buffer.get(), firstRead))
        return ReadAsCut(x, LocalSetFault::Short);
    if (ReadLE32(head + kMagicAt) != kHeaderMagic)
        return ReadAsCut(x, LocalSetFault::Magic);
    x.headerOk = true;
    x.family = IsFamilyStem(head, kStemSize);
    // Never closed: its summary is zero and only its finished segments have
    // entries.
    std::uint8_t tail[kItemSize + kTrailerSize];
    const std::uint8_t* trailer = tail + kItemSize;
    if (size < kItemListOffset + kTrailerSize || !idx.ReadAt(size - sizeof tail, tail, sizeof tail) ||
        ReadLE32(trailer + kMagicAt) != kTrailerMagic)
        return ReadAsCut(x, LocalSetFault::Short);
    x.closed = true;
    if (!x.family)
        return x;
    const std::uint32_t count = ReadLE32(head + kSummaryCountAt);
    if (count == 0)
        return ReadAsCut(x, LocalSetFault::Summary);
    const std::uint64_t held = std::min<std::uint64_t>((size - kEntryOffset) / kEntrySize, kEntrySlots);
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(count, held));
    const std::uint32_t endStamp = ReadLE32(trailer + kStampAt);
    // A longer table (an index-full set's, or one that a damaged count makes
    // as large as the file allows) goes on from there as the entry reader
    // reads it.
    const std::size_t inFirst = firstRead > kEntryOffset ? (firstRead - kEntryOffset) / kEntrySize : 0;
    CIdxEntryReader entries(idx, n, head + kEntryOffset, inFirst,
                            folder != nullptr ? &folder->scratch : nullptr);
    // Filled as read: a table cleared first would touch its memory twice.
    auto table = std::make_shared<std::vector<LocalIdxEntry>>();
    table->reserve(n);
    std::uint64_t stored = 0; // the .vid's bytes of video frames, by the entries
    for (std::size_t k = 0; k < n; ++k) {
        const std::uint8_t* b = entries.Entry(k);
        if (b == nullptr)
            return ReadAsCut(x, LocalSetFault::Short);
        const LocalIdxEntry e = ParseIdxEntry(b);
        // A damaged entry, or a count past the entries written, names items
        // outside the item area.
        if (e.itemPos < kItemListOffset || e.itemPos + kItemSize > size - kTrailerSize)
            return ReadAsCut(x, LocalSetFault::Entries);
        table->push_back(e);
        for (std::size_t ch = 0; ch < 16; ++ch)
            stored += EntryWord(b + kEntryChannelBytesAt + 4 * ch);
    }
    // A .vid cut short under a whole .idx (a power cut) holds less than the
    // frames its records end at: it plays as far as it holds frames, and is
    // listed as cut. Its size alone tells, so no scan opens it.
    const SetStamps now = stamps != nullptr ? *stamps : StampSet(path, LocalFileStamp());
    const LocalFileStamp& vidStamp = now.vid;
    const std::string& vidPath = now.vidPath;
    const bool vidFound = !vidPath.empty();
    if (vidFound && vidStamp.size < kHeaderSize + stored + kTrailerSize)
        x.ref.cut = true;
    // A .vih that came back short under a whole .idx (a power cut, a copy
    // cut off) reaches only its last whole record: the set is read as cut
    // from its records. Its size tells without opening it when it is not
    // whole records and a trailer, or ends before the record the last item
    // names (the first of the set's last second). A cut within that second
    // that leaves whole records is found when the set is opened to play.
    //
    // A .vih or .vid of full size may still have come back with a tail of
    // zeros, which only a read at its end shows. The scan looks there only
    // where the stamps give reason, so that a folder of closed sets costs
    // one open a set; a row shown or a set opened looks at the rest
    // (LookAtSetEnds).
    const LocalFileStamp& vihStamp = now.vih;
    const std::string& vihPath = now.vihPath;
    const bool vihFound = !vihPath.empty();
    const bool lookAtEnds =
        idxStamp == nullptr || known == KnownEnds::LookAgain ||
        (known == KnownEnds::Unknown && ((vihFound && EndsGiveReason(*idxStamp, vihStamp)) ||
                                         (vidFound && EndsGiveReason(*idxStamp, vidStamp))));
    x.ref.endsChecked = lookAtEnds || known == KnownEnds::Whole || !vihFound || !vidFound;
    x.siblingsFound = vihFound && vidFound;
    if (vidFound && vihFound) {
        const std::uint64_t vihSize = vihStamp.size;
        const std::uint32_t lastItem = size >= kItemListOffset + kItemSize + kTrailerSize ? ReadLE32(tail) : 0;
        if (vihSize < kHeaderSize + kTrailerSize ||
            (vihSize - kHeaderSize - kTrailerSize) % kPrefixSize != 0 ||
            vihSize < std::uint64_t{lastItem} + kPrefixSize + kTrailerSize ||
            (lookAtEnds && !FileEndsWhole(vihPath, VihEndsWhole)))
            return ReadAsCut(x, LocalSetFault::Short);
    }
    if (lookAtEnds && !x.ref.cut && vidFound && !FileEndsWhole(vidPath, VidEndsWhole))
        x.ref.cut = true;
    x.ref.firstTime = ReadLE32(head + kSummaryFirstAt);
    x.ref.lastTime = ReadLE32(head + kSummaryLastAt);
    x.ref.listedLastTime = x.ref.lastTime;
    x.ref.startStamp = ReadLE32(head + kStampAt);
    x.ref.endStamp = endStamp;
    x.ref.entries = static_cast<int>(n);
    // A .vid that ends early is listed with the time its frames reach, and
    // so are its entries: the calendar, the timeline and the lists show, and
    // a Play starts in, only what it holds. (The player reads its entries
    // from the files: a seek into what is lost lands on the nearest frame
    // that is there.)
    std::uint32_t reached = 0;
    if (x.ref.cut && vihFound && ReachedTime(vihPath, vidPath, reached) && reached < x.ref.lastTime) {
        x.ref.lastTime = std::max(reached, x.ref.firstTime);
        x.ref.table = EntriesUpTo(*table, x.ref.lastTime);
        return x;
    }
    x.ref.table = std::move(table);
    return x;
}

// A set whose .idx is missing (a power cut just after the files were made, a
// copy that dropped it): its records say it all, as for an .idx that came
// back empty. Its .idx path is where the .idx would be.
IndexedIdx ReadWithoutIdx(const std::string& base, const std::string& stem)
{
    IndexedIdx x;
    x.ref.name = stem;
    x.ref.idxPath = base + stem + ".idx";
    return ReadAsCut(x, LocalSetFault::Missing);
}

// The index of the folder scanned last: its .idx files by name. One folder
// is kept; another folder's scan replaces it.
struct FolderIndex
{
    std::mutex lock;
    std::string folder;
    std::map<std::string, IndexedIdx> sets;
    // What the runs before found of the folder's ends (read once a folder),
    // and the text last kept, so that an unchanged store is not written.
    LocalEndsStore kept;
    std::string keptText;
};

LocalEndsFileKey EndsKeyOf(const LocalFileStamp& stamp, bool found)
{
    LocalEndsFileKey key;
    if (!found)
        return key;
    key.found = true;
    key.size = stamp.size;
    key.inode = stamp.inode;
    key.modifiedNs = stamp.modifiedNs;
    key.changedNs = stamp.changedNs;
    return key;
}

std::array<LocalEndsFileKey, 3> EndsKeysOf(const SetStamps& s, bool ownIsIdx)
{
    return {ownIsIdx ? EndsKeyOf(s.own, true) : LocalEndsFileKey(), EndsKeyOf(s.vih, !s.vihPath.empty()),
            EndsKeyOf(s.vid, !s.vidPath.empty())};
}

// True when `file` ends in `extension` (".idx"), in any case.
bool HasExtension(std::string_view file, std::string_view extension)
{
    if (file.size() <= extension.size())
        return false;
    const std::string_view end = file.substr(file.size() - extension.size());
    return std::equal(end.begin(), end.end(), extension.begin(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

// What a run before found of a set's ends, while its three files are as
// they were then.
KnownEnds KeptEnds(const FolderIndex& index, const std::string& file, const SetStamps& stamps)
{
    if (stamps.Fresh())
        return KnownEnds::Unknown;
    const auto it = index.kept.sets.find(file);
    if (it == index.kept.sets.end() || it->second.files != EndsKeysOf(stamps, HasExtension(file, ".idx")))
        return KnownEnds::Unknown;
    return it->second.whole ? KnownEnds::Whole : KnownEnds::LookAgain;
}

FolderIndex& TheFolderIndex()
{
    // Never destroyed: a read the client no longer waits for may still be
    // running when the process ends.
    static FolderIndex* index = new FolderIndex;
    return *index;
}

void ForgetFolderIndex()
{
    FolderIndex& index = TheFolderIndex();
    std::lock_guard<std::mutex> hold(index.lock);
    index.folder.clear();
    index.sets.clear();
}

// One listing of a folder, for finding each set's .vih and .vid in it as
// FindSiblingFile finds them by path (the writer's lower case, then upper
// case, then any case in the listing's order; the first regular file), with
// a stat of the name alone rather than a walk of the whole path and, for
// names in another case, no second listing.
class CListedSiblings
{
public:
    CListedSiblings(ILocalFolder& folder, const std::vector<std::string>& names)
        : m_folder(folder), m_names(names)
    {
        m_exact.reserve(names.size());
        for (const std::string& name : names)
            m_exact.insert(name);
    }

    // The sibling of `file` (".idx" or ".vih" at its end) with `extension`
    // ("vih" or "vid", lower case), and its stamp; empty when none.
    std::string Find(const std::string& file, const char* extension, LocalFileStamp& stamp)
    {
        std::string name(file, 0, file.size() - 3);
        if (TryExtensionCases(name, name.size(), extension,
                              [&](const std::string& tried) { return Listed(tried, stamp); }))
            return name;
        const auto any = ByLower().find(Lower(name));
        if (any != m_byLower.end())
            for (const std::size_t k : any->second)
                if (m_folder.Stat(m_names[k], stamp))
                    return m_names[k];
        return {};
    }

private:
    bool Listed(const std::string& name, LocalFileStamp& stamp)
    {
        return m_exact.count(name) != 0 && m_folder.Stat(name, stamp);
    }
    // Every name by its lower case, in the listing's order: made only when a
    // set's files carry another case than the writer's.
    const std::unordered_map<std::string, std::vector<std::size_t>>& ByLower()
    {
        if (!m_byLowerMade) {
            for (std::size_t k = 0; k < m_names.size(); ++k)
                m_byLower[Lower(m_names[k])].push_back(k);
            m_byLowerMade = true;
        }
        return m_byLower;
    }

    ILocalFolder& m_folder;
    const std::vector<std::string>& m_names;
    std::unordered_set<std::string_view> m_exact;
    std::unordered_map<std::string, std::vector<std::size_t>> m_byLower;
    bool m_byLowerMade = false;
};

// The stamps of a set found in a listing by `file`, stamped `own`.
SetStamps ListedSetStamps(CListedSiblings& siblings, const std::string& base, const std::string& file,
                          const LocalFileStamp& own)
{
    SetStamps s;
    s.own = own;
    const std::string vih = siblings.Find(file, "vih", s.vih);
    const std::string vid = siblings.Find(file, "vid", s.vid);
    if (vih.empty())
        s.vih = LocalFileStamp();
    else
        s.vihPath = base + vih;
    if (vid.empty())
        s.vid = LocalFileStamp();
    else
        s.vidPath = base + vid;
    return s;
}

// The folder's .idx files as they are now, in name order: those whose three
// files have not changed since the last scan are not read. One listing of
// the folder gives the sets and their siblings, each file stat'ed once.
// False when abandoned before the end.
bool IndexFolder(const std::string& base, const std::string& folder, LocalScanControl* control,
                 std::vector<IndexedIdx>& result)
{
    std::vector<std::pair<std::string, LocalFileStamp>> found;
    const std::unique_ptr<ILocalFolder> listed = LocalFileSource().OpenFolder(folder);
    const std::vector<std::string> names = listed->Names();
    std::unordered_set<std::string> indexed; // the stems of the .idx files, lower-cased
    for (const std::string& file : names)
        if (HasExtension(file, ".idx"))
            indexed.insert(Lower(file.substr(0, file.size() - 4)));
    for (const std::string& file : names) {
        LocalFileStamp stamp;
        // A set whose .idx is missing is found by its .vih (and kept under
        // that name and stamp).
        const bool set =
            HasExtension(file, ".idx") ||
            (HasExtension(file, ".vih") && indexed.count(Lower(file.substr(0, file.size() - 4))) == 0);
        if (set && listed->Stat(file, stamp))
            found.push_back({file, stamp});
    }
    // A fixed order, so that equal first times keep one order from run to run.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    CListedSiblings siblings(*listed, names);
    FolderIndex& index = TheFolderIndex();
    std::lock_guard<std::mutex> hold(index.lock);
    if (index.folder != base) {
        index.sets.clear();
        index.folder = base;
        index.kept = ReadLocalEndsStore();
        if (index.kept.folder != base)
            index.kept = LocalEndsStore();
        index.keptText.clear();
    }
    std::map<std::string, IndexedIdx> now;
    FolderReads reads{*listed, {}};
    result.clear();
    result.reserve(found.size());
    for (auto& [file, stamp] : found) {
        // Nobody waits for this scan any more: what it read so far is kept
        // for the next one, the rest is left as it was.
        if (control && control->abandoned.load()) {
            for (auto& [name, x] : now)
                index.sets[name] = std::move(x);
            result.clear();
            return false;
        }
        auto it = index.sets.find(file);
        IndexedIdx x;
        const SetStamps stamps = ListedSetStamps(siblings, base, file, stamp);
        if (it != index.sets.end() && it->second.stamp == stamps) {
            x = std::move(it->second);
        } else {
            const std::string stem = file.substr(0, file.size() - 4);
            x = HasExtension(file, ".idx")
                    ? ReadIdxOnly(base + file, stem, &stamps, KeptEnds(index, file, stamps), &reads)
                    : ReadWithoutIdx(base, stem);
            // Kept under the stamps listed: a file that grew meanwhile is read again.
        }
        x.stamp = stamps;
        x.siblingsFound = !stamps.vihPath.empty() && !stamps.vidPath.empty();
        result.push_back(x);
        now.emplace(std::move(file), std::move(x));
        if (control)
            ++control->progress;
    }
    index.sets = std::move(now);
    return true;
}

void NoteSkipped(LocalScanResult& result, const LocalSetRef& ref, LocalSetFault fault)
{
    if (result.skipped++ == 0) {
        result.firstSkipped = ref.name;
        result.firstFault = fault;
        if (fault == LocalSetFault::Missing)
            result.firstMissing = MissingSetFiles(ref.idxPath);
    }
}

} // namespace

// ---------------------------------------------------------------------------
// The folder scan

struct LocalFolderSets
{
    std::vector<IndexedIdx> sets;
};

std::shared_ptr<const LocalFolderSets> ReadFolderSets(const std::string& folder, LocalScanControl* control)
{
    std::string base = folder;
    if (!base.empty() && base.back() != '/')
        base += '/';
    auto read = std::make_shared<LocalFolderSets>();
    if (!IndexFolder(base, folder, control, read->sets))
        return nullptr;
    return read;
}

LocalScanResult PickScanSets(const LocalFolderSets& read, LocalScan scan, std::size_t limit)
{
    LocalScanResult result;
    const std::vector<IndexedIdx>& sets = read.sets;
    const std::size_t cap = scan == LocalScan::Calendar ? sets.size() : std::min(limit, sets.size());
    for (const IndexedIdx& x : sets) {
        if (result.sets.size() >= cap)
            break;
        // A set a writer of ours still holds has no trailer yet: it is being
        // written, not cut, and until a frame of it is whole it is not there.
        if (!x.closed && x.headerOk && IsBackupSetHeld(x.ref.idxPath)) {
            if (x.family && x.fault == LocalSetFault::None) {
                LocalSetRef ref = x.ref;
                ref.cut = false;
                ref.writing = true;
                result.sets.push_back(std::move(ref));
            }
            continue;
        }
        const LocalSetFault fault = x.headerOk && !x.family ? LocalSetFault::Family : x.fault;
        if (fault == LocalSetFault::None) {
            if (x.ref.cut && result.cut++ == 0)
                result.firstCut = x.ref.name;
            if (!x.ref.endsChecked)
                ++result.endsUnchecked;
            result.sets.push_back(x.ref);
            // The list shows a set that cannot be played as such, and a
            // Play that meets one names what is missing.
            if (scan == LocalScan::FileList || scan == LocalScan::Play) {
                LocalSetRef& ref = result.sets.back();
                if (!x.siblingsFound)
                    ref.missingFiles = MissingSetFiles(ref.idxPath);
                ref.filesMissing = !ref.missingFiles.empty();
            }
            continue;
        }
        // Another model's sets are not ours to report as damaged.
        if (fault != LocalSetFault::Family)
            NoteSkipped(result, x.ref, fault);
    }
    return result;
}

bool CLocalFileSet::EndsWhole() const
{
    return !m_bCut && VihEndsWhole(m_vih) && VidEndsWhole(m_vid);
}

LocalSetRef LookAtSetEnds(const LocalSetRef& ref, const CLocalFileSet* open)
{
    if (ref.endsChecked)
        return ref;
    FolderIndex& index = TheFolderIndex();
    // The index entry of the set, by its .idx file's name.
    auto indexed = [&]() -> IndexedIdx* {
        if (index.folder.empty() || ref.idxPath.compare(0, index.folder.size(), index.folder) != 0)
            return nullptr;
        const auto it = index.sets.find(ref.idxPath.substr(index.folder.size()));
        return it != index.sets.end() ? &it->second : nullptr;
    };
    {
        // Another row or Play looked already.
        std::lock_guard<std::mutex> hold(index.lock);
        if (const IndexedIdx* x = indexed(); x && x->ref.endsChecked && x->fault == LocalSetFault::None) {
            LocalSetRef now = x->ref;
            now.missingFiles = ref.missingFiles;
            now.filesMissing = ref.filesMissing;
            return now;
        }
    }
    // One read at each end of the .vih and .vid (of the set, when it is open
    // already) says whether the row stands.
    const bool whole = open != nullptr ? open->EndsWhole()
                                       : FileEndsWhole(FindSiblingFile(ref.idxPath, "vih"), VihEndsWhole) &&
                                             FileEndsWhole(FindSiblingFile(ref.idxPath, "vid"), VidEndsWhole);
    if (whole) {
        // Whole as the scan listed it: nothing to read again.
        LocalSetRef now = ref;
        now.endsChecked = true;
        std::lock_guard<std::mutex> hold(index.lock);
        if (IndexedIdx* kept = indexed(); kept && kept->ref.idxPath == ref.idxPath)
            kept->ref.endsChecked = true;
        return now;
    }
    IndexedIdx x = ReadIdxOnly(ref.idxPath, ref.name, nullptr);
    LocalSetRef now = ref;
    if (x.fault == LocalSetFault::None && x.headerOk && x.family) {
        now = x.ref;
        now.missingFiles = ref.missingFiles;
        now.filesMissing = ref.filesMissing;
    } else {
        // Nothing of it is whole any more: it stays in the list, as cut.
        now.cut = true;
        now.endsChecked = true;
    }
    // The next scan of the folder lists it so, while its .idx is unchanged.
    std::lock_guard<std::mutex> hold(index.lock);
    if (IndexedIdx* kept = indexed(); kept && !kept->ref.endsChecked) {
        x.stamp = kept->stamp;
        if (x.fault != LocalSetFault::None || !x.family) {
            x = *kept;
            x.ref = now;
        }
        *kept = std::move(x);
    }
    return now;
}

namespace {

// Keeps what is known of the folder's ends for the next run: every set of
// this folder whose ends were looked at, under its three files' stamps. A
// set changed in the last seconds may change again under the same stamps:
// it is left to be looked at again.
void KeepFolderEnds(const std::string& base)
{
    if (LocalEndsStoreFile().empty())
        return;
    FolderIndex& index = TheFolderIndex();
    std::string text;
    {
        std::lock_guard<std::mutex> hold(index.lock);
        if (index.folder != base)
            return;
        LocalEndsStore store;
        store.folder = base;
        for (const auto& [file, x] : index.sets) {
            if (x.stamp.Fresh() || !x.ref.endsChecked || x.fault != LocalSetFault::None || !x.headerOk ||
                !x.family)
                continue;
            LocalEndsRecord record;
            record.files = EndsKeysOf(x.stamp, HasExtension(file, ".idx"));
            record.whole = x.closed && !x.ref.cut;
            store.sets.emplace(file, record);
        }
        text = FormatLocalEndsStore(store);
        if (text == index.keptText)
            return;
        index.kept = std::move(store);
        index.keptText = text;
    }
    // Written outside the index's lock: the disk may be slow. Another run's
    // store written meanwhile is replaced: each holds what its run found.
    if (!WriteLocalEndsStore(text)) {
        std::lock_guard<std::mutex> hold(index.lock);
        if (index.folder == base)
            index.keptText.clear();
    }
}

} // namespace

namespace {

// The folder's sets as its index holds them now, in name order as a read
// gives them; null when the index is of another folder. Lists nothing: a
// share that stopped answering holds no look at what was read already.
std::shared_ptr<const LocalFolderSets> IndexedSets(const std::string& base)
{
    FolderIndex& index = TheFolderIndex();
    std::lock_guard<std::mutex> hold(index.lock);
    if (index.folder != base)
        return nullptr;
    auto sets = std::make_shared<LocalFolderSets>();
    sets->sets.reserve(index.sets.size());
    for (const auto& [file, x] : index.sets)
        sets->sets.push_back(x);
    return sets;
}

} // namespace

std::shared_ptr<const LocalFolderSets> LookAtFolderEnds(const std::string& folder, LocalScanControl* control)
{
    std::string base = folder;
    if (!base.empty() && base.back() != '/')
        base += '/';
    std::shared_ptr<const LocalFolderSets> read = IndexedSets(base);
    if (!read)
        read = ReadFolderSets(folder, control);
    if (!read)
        return nullptr;
    std::vector<const LocalSetRef*> unlooked;
    for (const IndexedIdx& x : read->sets)
        if (!x.ref.endsChecked && x.fault == LocalSetFault::None && x.headerOk && x.family)
            unlooked.push_back(&x.ref);
    // The newest footage first: what the operator most likely looks for.
    std::stable_sort(unlooked.begin(), unlooked.end(), [](const LocalSetRef* a, const LocalSetRef* b) {
        return static_cast<std::int32_t>(a->firstTime) > static_cast<std::int32_t>(b->firstTime);
    });
    std::size_t looked = 0;
    for (const LocalSetRef* ref : unlooked) {
        if (control && control->abandoned.load())
            break;
        LookAtSetEnds(*ref);
        ++looked;
    }
    // What was looked at is kept, also when nobody waits for the rest.
    KeepFolderEnds(base);
    if (looked < unlooked.size())
        return nullptr;
    if (looked == 0)
        return read;
    const std::shared_ptr<const LocalFolderSets> now = IndexedSets(base);
    return now ? now : read;
}

LocalScanResult ScanDownloadFolder(const std::string& folder, LocalScan scan, std::size_t limit,
                                   LocalScanControl* control)
{
    const std::shared_ptr<const LocalFolderSets> read = ReadFolderSets(folder, control);
    return read ? PickScanSets(*read, scan, limit) : LocalScanResult();
}
