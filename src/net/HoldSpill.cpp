#include "net/HoldSpill.h"

#include "net/BackupFileLayer.h"
#include "platform/Trace.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace {

// The drive's free space is looked at again after this much at most: once
// a picture would cost the receive thread a statvfs each for nothing.
constexpr std::uint64_t kLookEvery = std::uint64_t(64) << 20;

} // namespace

CHoldSpill::CHoldSpill(std::string folder, std::uint64_t maxBytes, std::uint64_t freeMargin)
    : m_folder(std::move(folder)), m_nMaxBytes(maxBytes), m_nFreeMargin(freeMargin)
{
}

CHoldSpill::~CHoldSpill()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

int CHoldSpill::Open()
{
    // The writer makes the folder too, on its own thread: whichever comes
    // first.
    if (const int err = CPosixBackupFileSystem().CreateFolders(m_folder))
        return err;
#ifdef O_TMPFILE
    m_fd = ::open(m_folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (m_fd >= 0)
        return 0;
#endif
    // A file system without nameless files (a FAT memory stick): a name
    // that no set can have, gone again before anything is written.
    std::string path = m_folder;
    if (!path.empty() && path.back() != '/')
        path += '/';
    path += ".k5hold-XXXXXX";
    m_fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (m_fd < 0)
        return errno;
    ::unlink(path.c_str());
    return 0;
}

bool CHoldSpill::Room(std::uint64_t more)
{
    if (m_nEnd + more <= m_nRoomSeen)
        return true;
    struct statvfs st
    {
    };
    if (::fstatvfs(m_fd, &st) != 0)
        return true; // not known: the write itself tells
    const std::uint64_t free = std::uint64_t(st.f_bavail) * st.f_frsize;
    if (free < m_nFreeMargin + more)
        return false;
    m_nRoomSeen = m_nEnd + std::max(more, std::min(free - m_nFreeMargin, kLookEvery));
    return true;
}

bool CHoldSpill::Append(const std::uint8_t* bytes, std::size_t length, std::uint64_t& at)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_nError != 0 || m_nEnd + length > m_nMaxBytes)
        return false;
    if (m_fd < 0) {
        if (const int err = Open()) {
            TRACE("CHoldSpill: no file in %s (%d)\n", m_folder.c_str(), err);
            m_nError = err;
            return false;
        }
    }
    if (!Room(length))
        return false;
    // At the end as this object counts it: what a failed write left beyond
    // it is never read.
    std::size_t done = 0;
    if (const int err = WriteFully(m_fd, m_nEnd, bytes, length, done)) {
        m_nError = err;
        TRACE("CHoldSpill: write error %d\n", err);
        return false;
    }
    at = m_nEnd;
    m_nEnd += length;
    return true;
}

int CHoldSpill::Read(std::uint64_t at, std::uint8_t* into, std::size_t length) const
{
    int fd = -1;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (at + length > m_nEnd)
            return EIO;
        fd = m_fd;
    }
    // The file stays open while this object lives: read without the lock,
    // beside the receive thread's appends.
    return ReadFully(fd, at, into, length);
}

std::uint64_t CHoldSpill::Bytes() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_nEnd;
}

int CHoldSpill::Error() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_nError;
}
