/*
 * Answers the client's file-system questions on Linux: where the executable and home folder are,
 * how Windows-style sub-paths join onto folders, whether the program runs from read-only media,
 * how much space a path's file system has, and whether a data folder can be written. Join is the
 * shared step that builds every derived path. NearestExisting lets the space query work on folders
 * not yet created. The read-only answer can be forced by an override, which is read and written
 * under its mutex and checked before any system call. Failed lookups fall back to the current
 * directory, and CurrentDir falls back to ".".
 */
#include "platform/Paths.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <linux/magic.h>
#include <mutex>
#include <pwd.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace Paths {

namespace {

std::mutex& OverrideMutex()
{
    static std::mutex m;
    return m;
}

std::optional<bool>& ReadOnlyOverride()
{
    static std::optional<bool> value; // guarded by OverrideMutex
    return value;
}

#ifndef UDF_SUPER_MAGIC
constexpr long UDF_SUPER_MAGIC = 0x15013346;
#endif

bool IsRegularFile(const std::string& path)
{
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

std::string CurrentDir()
{
    std::error_code ec;
    const fs::path cwd = fs::current_path(ec);
    return ec ? std::string(".") : cwd.string();
}

// The path itself when it exists, else its nearest existing parent.
std::string NearestExisting(const std::string& path)
{
    std::error_code ec;
    // The path is normalised by name first, so "a/../b" climbs without touching the disk. For
    // "/data/new/sub" where only "/data" exists, the result is "/data". The loop stops at the
    // root, whose parent is itself, and returns empty on error.
    fs::path p = fs::absolute(path, ec);
    if (ec)
        return {};
    p = p.lexically_normal();
    while (true) {
        if (fs::exists(p, ec))
            return p.string();
        if (!p.has_parent_path() || p.parent_path() == p)
            return {};
        p = p.parent_path();
    }
}

} // namespace

std::string ProgramDir()
{
    std::vector<char> buf(4096);
    // readlink neither adds a terminator nor reports truncation. Size minus one leaves room for
    // one, and n is used as the length.
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0)
        return CurrentDir();
    const fs::path exe(std::string(buf.data(), static_cast<std::size_t>(n)));
    std::string dir = exe.parent_path().string();
    return dir.empty() ? std::string("/") : dir;
}

std::string HomeDir()
{
    if (const char* home = std::getenv("HOME"); home && home[0] != '\0')
        return home;
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* result = nullptr;
    // The reentrant lookup writes into the 16 KiB buffer. A nonzero return or a null result falls
    // back to the current directory.
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result && result->pw_dir)
        return result->pw_dir;
    return CurrentDir();
}

std::string DefaultLocation(const std::string& folderName)
{
    return Join(HomeDir(), folderName);
}

std::string Join(const std::string& folder, const std::string& sub)
{
    std::string tail;
    tail.reserve(sub.size());
    // Example: Join("/home/u/", "\\Log\\") gives tail "/Log/" and head "/home/u", so the result is
    // "/home/u/Log/". With a head of "/", the head is cleared to avoid "//x".
    for (char c : sub) {
        const char out = c == '\\' ? '/' : c;
        if (out == '/' && !tail.empty() && tail.back() == '/')
            continue; // "\\Log\\\\" keeps one separator
        tail += out;
    }
    std::string head = folder;
    while (head.size() > 1 && head.back() == '/')
        head.pop_back();
    if (head.empty())
        return tail;
    if (tail.empty())
        return head;
    if (head == "/")
        head.clear();
    if (tail.front() != '/')
        tail.insert(tail.begin(), '/');
    return head + tail;
}

bool IsReadOnlyMedia()
{
    {
        std::lock_guard lock(OverrideMutex());
        if (ReadOnlyOverride())
            return *ReadOnlyOverride();
    }
    const std::string dir = ProgramDir();
    struct statvfs vfs
    {
    };
    // Either a read-only mount or an ISO 9660/UDF file-system type counts as read-only. A failing
    // call counts as writable.
    if (::statvfs(dir.c_str(), &vfs) == 0 && (vfs.f_flag & ST_RDONLY))
        return true;
    struct statfs sfs
    {
    };
    if (::statfs(dir.c_str(), &sfs) == 0) {
        const auto type = static_cast<long>(sfs.f_type);
        if (type == ISOFS_SUPER_MAGIC || type == UDF_SUPER_MAGIC)
            return true;
    }
    return false;
}

void SetReadOnlyMediaOverride(std::optional<bool> value)
{
    std::lock_guard lock(OverrideMutex());
    ReadOnlyOverride() = value;
}

bool GetDiskSpace(const std::string& path, std::uint64_t& freeBytes, std::uint64_t& totalBytes)
{
    if (path.empty())
        return false;
    const std::string existing = NearestExisting(path);
    if (existing.empty())
        return false;
    struct statvfs vfs
    {
    };
    if (::statvfs(existing.c_str(), &vfs) != 0)
        return false;
    // f_frsize is the unit of the block counts, and f_bsize is used when it is zero. For example,
    // 1000 blocks of 4096 give 4096000 bytes. f_bavail counts the blocks an unprivileged user may
    // take.
    const std::uint64_t unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
    freeBytes = static_cast<std::uint64_t>(vfs.f_bavail) * unit;
    totalBytes = static_cast<std::uint64_t>(vfs.f_blocks) * unit;
    return true;
}

bool CreateFolders(const std::string& path)
{
    if (path.empty())
        return false;
    std::error_code ec;
    fs::create_directories(path, ec);
    // Errors from creation are ignored. An already existing folder yields true.
    return fs::is_directory(path, ec);
}

namespace {

bool CanWriteFileIn(const std::string& folder)
{
    std::string probe = folder + "/.k5probe-XXXXXX";
    // mkstemp fills in the Xs in place and creates a new file, so no existing file is touched. A
    // failing close also fails the probe, and the file is unlinked either way.
    const int fd = ::mkstemp(probe.data());
    if (fd < 0)
        return false;
    const char byte = 0;
    ssize_t w = -1;
    do {
        w = ::write(fd, &byte, 1);
    } while (w < 0 && errno == EINTR);
    const bool closed = ::close(fd) == 0;
    ::unlink(probe.c_str());
    return w == 1 && closed;
}

} // namespace

bool CanWriteDataFolder(const std::string& location)
{
    // No folder names the root's own Log folder.
    if (location.empty())
        return false;
    const std::string log = Join(location, "\\Log\\");
    // The && chain stops at the first failure, so the folders are created before the probes run.
    return CreateFolders(log) && CreateFolders(Join(location, "\\Upgrade\\")) && CanWriteFileIn(location) &&
           CanWriteFileIn(log);
}

std::string CleanFileName(const std::string& typed)
{
    std::string out;
    out.reserve(typed.size());
    for (const char ch : typed) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\')
            continue;
        // Out is still empty after skipped bytes, so "/.x" and "\\..y" lose their dots too. Bytes
        // from 0x80 upward are kept, so UTF-8 passes.
        if (c == '.' && out.empty())
            continue;
        out.push_back(ch);
    }
    return out;
}

std::string CutUtf8(const std::string& text, std::size_t limit)
{
    if (text.size() <= limit)
        return text;
    std::size_t end = limit;
    // The check starts at text[limit], the first byte cut off, and steps back over continuation
    // bytes. For "aé" (61 C3 A9) with limit 2, text[2] is a continuation byte, so end becomes 1
    // and the result is "a".
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

std::string FindProgramFile(const std::string& name)
{
    if (name.empty())
        return {};
    const std::string inCwd = Join(CurrentDir(), name);
    if (IsRegularFile(inCwd))
        return inCwd;
    const std::string beside = Join(ProgramDir(), name);
    if (IsRegularFile(beside))
        return beside;
    return {};
}

std::string FindSettingsFile()
{
    const std::string inCwd = Join(CurrentDir(), "ClientK5.bin");
    if (IsRegularFile(inCwd))
        return inCwd;
    const std::string system = "/etc/clientk5/ClientK5.bin";
    if (IsRegularFile(system))
        return system;
    return {};
}

} // namespace Paths
