/*
 * Sets' files are read through one current source: the disk source built on POSIX calls, or an
 * in-memory map of files that a test installs in its place. CLocalFile reads through whichever
 * source LocalFileSource() returns at the time of its Open. A disk folder keeps its directory open
 * so each stat and open looks up a bare name inside it; any other source gets a folder that joins
 * folder and name into a path. Stamps carry size and times, plus a process-wide fresh mark for
 * files changed in the last few seconds.
 */
#include "local/LocalFileSource.h"

#include "local/LocalFolderIndex.h"
#include "local/LocalSetRebuild.h"

#include "net/Wire.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

// ---------------------------------------------------------------------------
// The file sources

namespace {

// Reads with pread, so each read names its own offset and no file position is kept between reads;
// the descriptor is closed with the object.
class CDiskReadable : public ILocalReadable
{
public:
    explicit CDiskReadable(int fd) : m_fd(fd) {}
    ~CDiskReadable() override { ::close(m_fd); }
    CDiskReadable(const CDiskReadable&) = delete;
    CDiskReadable& operator=(const CDiskReadable&) = delete;

    // Each call runs fstat again, so a file that is still growing reads longer every time it is
    // asked; a failed stat reads as an empty file.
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
        // A read cut off by a signal is retried; any other result, zero at the end of the file or
        // negative for an error, goes back to the caller, and ReadAt fails on both.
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
    // Seconds and nanoseconds are folded into one count: 12 s and 500 ns give 12000000500.
    stamp.modifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    stamp.changedNs = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    // The kernel stamps changes with a coarse clock: two writes a few
    // milliseconds apart can leave one time. A file written or changed
    // in the last seconds gets a mark no other stat gives, so it is read
    // again.
    const std::int64_t latest = std::max(st.st_mtim.tv_sec, st.st_ctim.tv_sec);
    timespec now{};
    // A failing clock counts as fresh too. With latest at 100 and now at 102, the gap of 2 is
    // under 3, so the stamp is marked. The counter starts at 1 and only rises, so no two fresh
    // stamps in a process share a mark.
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
        // A folder that failed to open lists nothing, and Stat and Open on it fail as well.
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
        // A name with a slash is refused, so every lookup stays inside the held folder; flag 0
        // follows a symbolic link to its target.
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
        // stat follows links, so a link to a regular file counts as one.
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
        // A folder that cannot be opened gives the same empty list as an empty folder; readdir's
        // "." and ".." entries are kept in the list.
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
    // m_bytes is a reference, so the string in the memory source's map has to outlive this
    // readable.
    explicit CMemoryReadable(const std::string& bytes) : m_bytes(bytes) {}
    std::uint64_t Size() const override { return m_bytes.size(); }
    long long ReadSome(std::uint64_t offset, void* bytes, std::size_t count) const override
    {
        // A read at or past the end returns 0, which ReadAt takes as failure; a read across the
        // end is cut short: 10 bytes, offset 8, count 4 gives 2.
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
    // A test source, once set, answers every call in its place; the disk source is made on the
    // first call and kept for the life of the process.
    ILocalFileSource* source = g_testSource.load();
    return source != nullptr ? *source : *disk;
}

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
    // The reset leaves device, inode and the fresh mark at their defaults; only size and the two
    // times come from the entry.
    stamp = LocalFileStamp();
    stamp.size = it->second.bytes.size();
    stamp.modifiedNs = it->second.modifiedNs;
    stamp.changedNs = it->second.changed;
    return true;
}

std::vector<std::string> CLocalMemoryFiles::Names(const std::string& folder)
{
    std::string prefix = folder;
    // Keys are sorted, so the scan starts at the first key not below the prefix and stops at the
    // first key without it. A key with another slash lies in a subfolder and is skipped: under
    // "d", "d/a.idx" gives "a.idx" and "d/x/b.vid" gives nothing.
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
    // The file held before is let go first, so a failed open leaves the object closed.
    Close();
    if (path.empty())
        return false;
    m_file = LocalFileSource().Open(path);
    return m_file != nullptr;
}

bool CLocalFile::Open(std::unique_ptr<ILocalReadable> file)
{
    // The move assignment releases any file held before; a null file leaves the object closed.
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
    // The loop is needed because ReadSome may return fewer bytes than asked. A zero or negative
    // return fails the whole read, so a partial read is never reported as success, though the
    // bytes already read stay in the buffer.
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
    // ok is only ever set to false, so a caller can start it true, run several reads and check it
    // once at the end.
    if (!ReadAt(offset, b, 4)) {
        ok = false;
        return 0;
    }
    return ReadLE32(b);
}
