// An in-memory file system for the download writer's tests, with faults:
// a full disk at a chosen byte of a chosen file, files or folders that
// cannot be created.
#pragma once

#include "BackupSetReader.h"
#include "net/BackupFileLayer.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

class CMemoryBackupFileSystem : public IBackupFileSystem
{
public:
    struct Stored
    {
        std::vector<std::uint8_t> bytes;
        bool open = false;
    };

    // The first write that would pass byte `at` of a file whose name ends in
    // `suffix` writes up to that byte and fails with ENOSPC (once).
    void FailAt(const std::string& suffix, std::uint64_t at, int err = ENOSPC)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_faults.push_back({suffix, at, err, false});
    }
    void RefuseCreate(const std::string& suffix, int err = EACCES)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_refuse[suffix] = err;
    }
    void RefuseFolders(int err) { m_folderErr = err; }
    // Names that differ only in the case of ASCII letters are one name, as
    // on a memory stick.
    void IgnoreCase(bool ignore) { m_ignoreCase = ignore; }
    // A file that another program makes just before the writer's create of
    // the same path (once).
    void AppearBeforeCreate(const std::string& path)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_appear.insert(path);
    }
    // While held, every write waits (a test makes the writer fall behind).
    void HoldWrites(bool hold)
    {
        m_hold = hold;
        if (!hold)
            m_holdFrom = UINT64_MAX;
    }
    // Holds every write once the files have taken `bytes` in all: a share
    // that stops answering partway. HoldWrites(false) lets them go.
    void HoldWritesFrom(std::uint64_t bytes) { m_holdFrom = bytes; }
    // While held, every sync waits (a memory stick that takes its time to
    // make a set durable); how many wait now.
    void HoldSyncs(bool hold) { m_holdSyncs = hold; }
    int SyncsWaiting() const { return m_syncsWaiting.load(); }
    // A disk that takes this many bytes a second (0: at once): each write
    // takes its share of time, as on a slow memory stick.
    void SlowWrites(std::uint64_t bytesPerSecond) { m_rate = bytesPerSecond; }
    // Keeps a copy of each file as its last sync left it: what a power cut
    // would keep (Durable).
    void KeepDurable(bool keep) { m_keepDurable = keep; }
    std::vector<std::uint8_t> Durable(const std::string& path)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        auto it = m_durable.find(path);
        return it == m_durable.end() ? std::vector<std::uint8_t>() : it->second;
    }

    int CreateFolders(const std::string& path) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_folderErr)
            return m_folderErr;
        m_folders.insert(path);
        return 0;
    }
    int Create(const std::string& path, std::unique_ptr<IBackupFile>& file) override;
    int Remove(const std::string& path) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_removed.push_back(path);
        return m_files.erase(path) != 0 ? 0 : ENOENT;
    }
    // Every path removed, in order.
    std::vector<std::string> Removed()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_removed;
    }
    int ListFolder(const std::string& path, std::vector<std::string>& names) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        names.clear();
        const std::string prefix = path.empty() || path.back() == '/' ? path : path + "/";
        for (const auto& f : m_files) {
            if (f.first.compare(0, prefix.size(), prefix) == 0 &&
                f.first.find('/', prefix.size()) == std::string::npos)
                names.push_back(f.first.substr(prefix.size()));
        }
        return 0;
    }
    // A file put there by someone else (an earlier download).
    void Put(const std::string& path, std::vector<std::uint8_t> bytes)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_files[path].bytes = std::move(bytes);
    }

    std::vector<std::uint8_t> Bytes(const std::string& path)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        auto it = m_files.find(path);
        return it == m_files.end() ? std::vector<std::uint8_t>() : it->second.bytes;
    }
    // The stored bytes themselves, valid until the next write or Reset; for a
    // reader that needs no copy.
    const std::vector<std::uint8_t>& View(const std::string& path)
    {
        static const std::vector<std::uint8_t> kNone;
        std::lock_guard<std::mutex> lock(m_lock);
        auto it = m_files.find(path);
        return it == m_files.end() ? kNone : it->second.bytes;
    }
    // Back to an empty file system without faults. The files' storage is
    // kept for the next files created, so that a caller that starts over
    // many times a second (the fuzz target) does not map and fault in a
    // quarter of a megabyte per index file each time.
    void Reset()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (auto& [path, f] : m_files) {
            f.bytes.clear();
            m_spare[path] = std::move(f.bytes);
        }
        m_files.clear();
        m_folders.clear();
        m_faults.clear();
        m_refuse.clear();
        m_folderErr = 0;
        m_appear.clear();
        m_removed.clear();
        m_ignoreCase = false;
        m_syncs.clear();
        m_syncErr = 0;
        m_keepDurable = false;
        m_durable.clear();
    }
    bool Exists(const std::string& path)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_files.count(path) != 0;
    }
    bool AnyOpen()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return std::any_of(m_files.begin(), m_files.end(), [](const auto& f) { return f.second.open; });
    }
    std::vector<std::string> Names()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        std::vector<std::string> n;
        for (const auto& f : m_files)
            n.push_back(f.first);
        return n;
    }

private:
    friend class CMemoryBackupFile;
    struct Fault
    {
        std::string suffix;
        std::uint64_t at;
        int err;
        bool fired;
    };
    static bool EndsWith(const std::string& s, const std::string& suffix)
    {
        return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
    }
    static std::string Folded(std::string s)
    {
        for (char& c : s)
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        return s;
    }
    bool HeldLocked(const std::string& path) const
    {
        if (m_files.count(path) != 0)
            return true;
        return m_ignoreCase && std::any_of(m_files.begin(), m_files.end(),
                                           [&](const auto& f) { return Folded(f.first) == Folded(path); });
    }

    std::mutex m_lock;
    std::map<std::string, Stored> m_files;
    std::set<std::string> m_folders;
    std::vector<Fault> m_faults;
    std::map<std::string, int> m_refuse;
    int m_folderErr = 0;
    std::set<std::string> m_appear;
    std::vector<std::string> m_removed;
    bool m_ignoreCase = false;
    // Storage of the files before the last Reset, by name: a file of the
    // same name most likely grows as large again.
    std::map<std::string, std::vector<std::uint8_t>> m_spare;
    std::atomic<bool> m_hold{false};
    std::atomic<std::uint64_t> m_holdFrom{UINT64_MAX};
    std::atomic<std::uint64_t> m_taken{0};
    std::atomic<bool> m_holdSyncs{false};
    std::atomic<int> m_syncsWaiting{0};
    std::atomic<std::uint64_t> m_rate{0};
    std::vector<std::pair<std::string, std::uint64_t>> m_syncs;
    int m_syncErr = 0;
    bool m_keepDurable = false;
    std::map<std::string, std::vector<std::uint8_t>> m_durable;

public:
    // Called by a file under the lock-free part of its write.
    // Returns the error and leaves the file's size in `size` (no copy of the
    // bytes: a set's index file alone is a quarter of a megabyte).
    int WriteBytes(const std::string& path, std::uint64_t offset, const void* bytes, std::size_t count,
                   std::uint64_t& size)
    {
        while (m_hold.load() || m_taken.load() >= m_holdFrom.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        m_taken += count;
        if (const std::uint64_t rate = m_rate.load(); rate > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(count * 1000000ull / rate));
        std::lock_guard<std::mutex> lock(m_lock);
        Stored& f = m_files[path];
        std::size_t allowed = count;
        int err = 0;
        for (Fault& fault : m_faults) {
            if (!fault.fired && EndsWith(path, fault.suffix) && offset + count > fault.at) {
                fault.fired = true;
                allowed = offset >= fault.at ? 0 : static_cast<std::size_t>(fault.at - offset);
                err = fault.err;
                break;
            }
        }
        if (f.bytes.size() < offset + allowed)
            f.bytes.resize(offset + allowed);
        if (allowed > 0)
            std::memcpy(f.bytes.data() + offset, bytes, allowed);
        size = f.bytes.size();
        return err;
    }
    // A sync: the file's bytes as they are now are what a power cut keeps.
    int SyncBytes(const std::string& path)
    {
        if (m_holdSyncs.load()) {
            ++m_syncsWaiting;
            while (m_holdSyncs.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            --m_syncsWaiting;
        }
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_syncErr != 0)
            return m_syncErr;
        m_syncs.push_back({path, m_files[path].bytes.size()});
        if (m_keepDurable)
            m_durable[path] = m_files[path].bytes;
        return 0;
    }
    // Every sync so far: the file and its size then, in order.
    std::vector<std::pair<std::string, std::uint64_t>> Syncs()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_syncs;
    }
    // Every sync from now on fails with `err` (0: they succeed again).
    void FailSyncs(int err)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_syncErr = err;
    }
    void TruncateBytes(const std::string& path, std::uint64_t size)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_files[path].bytes.resize(size);
    }
    void SetOpen(const std::string& path, bool open)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_files[path].open = open;
    }
};

class CMemoryBackupFile : public IBackupFile
{
public:
    CMemoryBackupFile(CMemoryBackupFileSystem& fs, std::string path) : m_fs(fs), m_path(std::move(path)) {}
    ~CMemoryBackupFile() override { Close(); }
    int Append(const void* bytes, std::size_t count) override { return WriteAt(m_size, bytes, count); }
    int WriteAt(std::uint64_t offset, const void* bytes, std::size_t count) override
    {
        if (m_closed)
            return EBADF;
        std::uint64_t end = 0;
        const int err = m_fs.WriteBytes(m_path, offset, bytes, count, end);
        m_size = std::max(m_size, end);
        return err;
    }
    int Truncate(std::uint64_t size) override
    {
        m_fs.TruncateBytes(m_path, size);
        m_size = size;
        return 0;
    }
    int Sync() override
    {
        if (m_closed)
            return EBADF;
        return m_fs.SyncBytes(m_path);
    }
    std::uint64_t Size() const override { return m_size; }
    int Close() override
    {
        if (!m_closed)
            m_fs.SetOpen(m_path, false);
        m_closed = true;
        return 0;
    }

private:
    CMemoryBackupFileSystem& m_fs;
    std::string m_path;
    std::uint64_t m_size = 0;
    bool m_closed = false;
};

inline int CMemoryBackupFileSystem::Create(const std::string& path, std::unique_ptr<IBackupFile>& file)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (const auto& [suffix, err] : m_refuse) {
            if (EndsWith(path, suffix))
                return err;
        }
        // One name holds 255 bytes, as on the disks downloads go to.
        if (path.size() - (path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1) > 255)
            return ENAMETOOLONG;
        if (m_appear.erase(path) != 0)
            m_files[path].bytes = {9, 9, 9};
        if (HeldLocked(path))
            return EEXIST;
        Stored& f = m_files[path];
        f.open = true;
        f.bytes.clear();
        if (!m_spare.empty() && f.bytes.capacity() == 0) {
            auto spare = m_spare.find(path);
            if (spare == m_spare.end())
                spare = m_spare.begin();
            f.bytes = std::move(spare->second);
            m_spare.erase(spare);
        }
    }
    file = std::make_unique<CMemoryBackupFile>(*this, path);
    return 0;
}

// The download NAME in the download folder `downloads`, as the memory disk
// holds it; false (and why in *error) when it does not read.
inline bool ReadStoredSet(CMemoryBackupFileSystem& disk, const std::string& downloads,
                          const std::string& name, backup_reader::Set& set, std::string* error = nullptr)
{
    const std::string base = downloads + "/" + name;
    std::string why;
    const bool ok = backup_reader::ReadSet(disk.Bytes(base + ".idx"), disk.Bytes(base + ".vih"),
                                           disk.Bytes(base + ".vid"), set, why);
    if (error)
        *error = name + ": " + why;
    return ok;
}
