#include "net/BackupFileLayer.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// `step(done)` moves what is left after `done` bytes, until all `count`
// are moved.
template <typename Step> int Fully(std::size_t count, std::size_t& done, Step step)
{
    for (done = 0; done < count;) {
        const ssize_t n = step(done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : EIO;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

} // namespace

int WriteFully(int fd, std::uint64_t offset, const void* bytes, std::size_t count, std::size_t& done)
{
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    return Fully(count, done, [&](std::size_t at) {
        return ::pwrite(fd, p + at, count - at, static_cast<off_t>(offset + at));
    });
}

int ReadFully(int fd, std::uint64_t offset, void* into, std::size_t count)
{
    auto* p = static_cast<std::uint8_t*>(into);
    std::size_t done = 0;
    return Fully(count, done, [&](std::size_t at) {
        return ::pread(fd, p + at, count - at, static_cast<off_t>(offset + at));
    });
}

namespace {

class CPosixBackupFile : public IBackupFile
{
public:
    explicit CPosixBackupFile(int fd) : m_fd(fd) {}
    ~CPosixBackupFile() override { Close(); }

    int Append(const void* bytes, std::size_t count) override
    {
        const int err = WriteAt(m_size, bytes, count);
        if (err == 0 && m_size - m_flushedTo >= kWritebackStep)
            StartWriteback();
        return err;
    }

    int WriteAt(std::uint64_t offset, const void* bytes, std::size_t count) override
    {
        if (m_fd < 0)
            return EBADF;
        std::size_t done = 0;
        const int err = WriteFully(m_fd, offset, bytes, count, done);
        m_size = std::max(m_size, offset + done);
        return err;
    }

    int Truncate(std::uint64_t size) override
    {
        if (m_fd < 0)
            return EBADF;
        if (::ftruncate(m_fd, static_cast<off_t>(size)) != 0)
            return errno;
        m_size = size;
        m_flushedTo = std::min(m_flushedTo, size);
        return 0;
    }

    int Sync() override
    {
        if (m_fd < 0)
            return EBADF;
        while (::fdatasync(m_fd) != 0) {
            if (errno != EINTR)
                return errno;
        }
        return 0;
    }

    std::uint64_t Size() const override { return m_size; }

    int Close() override
    {
        if (m_fd < 0)
            return 0;
        const int rc = ::close(m_fd);
        m_fd = -1;
        return rc == 0 ? 0 : errno;
    }

private:
    // A download appends far more than the page cache is let hold dirty
    // before it flushes on its own, and the set's close waits for all of it.
    // Asking the disk to start on each few megabytes as they are appended
    // lets it write while the stream still comes, so that the close (and the
    // stream held back behind it) waits only for the last step. Only a hint:
    // a write error still comes from the write or from Sync.
    static constexpr std::uint64_t kWritebackStep = 4u << 20;

    void StartWriteback()
    {
#ifdef __linux__
        ::sync_file_range(m_fd, static_cast<off_t>(m_flushedTo), static_cast<off_t>(m_size - m_flushedTo),
                          SYNC_FILE_RANGE_WRITE);
#endif
        m_flushedTo = m_size;
    }

    int m_fd;
    std::uint64_t m_size = 0;
    std::uint64_t m_flushedTo = 0; // writeback asked for up to here
};

} // namespace

int CPosixBackupFileSystem::CreateFolders(const std::string& path)
{
    if (path.empty())
        return ENOENT;
    std::string partial;
    std::size_t pos = 0;
    while (pos != std::string::npos) {
        pos = path.find('/', pos + 1);
        partial = path.substr(0, pos);
        if (partial.empty())
            continue;
        if (::mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST)
            return errno;
    }
    struct stat st
    {
    };
    if (::stat(path.c_str(), &st) != 0)
        return errno;
    // A regular file where the folder should be cannot hold the set.
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

int CPosixBackupFileSystem::Create(const std::string& path, std::unique_ptr<IBackupFile>& file)
{
    // O_EXCL: an earlier download under this name is never truncated, even
    // when it appears between the writer's look at the folder and this call.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return errno;
    file = std::make_unique<CPosixBackupFile>(fd);
    return 0;
}

int CPosixBackupFileSystem::Remove(const std::string& path)
{
    return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

int CPosixBackupFileSystem::ListFolder(const std::string& path, std::vector<std::string>& names)
{
    names.clear();
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr)
        return errno;
    while (const dirent* d = ::readdir(dir)) {
        const std::string name = d->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    return 0;
}

BackupFailure ClassifyWriteError(int err)
{
    switch (err) {
    case 0:
        return BackupFailure::None;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return BackupFailure::DiskFull;
    default:
        return BackupFailure::WriteError;
    }
}
