// Where the local side reads its files from: the disk, or files held in
// memory for the tests and the fuzz targets; a folder as a scan lists and
// stats it; and one file opened for reading, every read bounded by the file
// as it is now (a file still being written only looks short).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// An open file as the local side reads it: its size now and positioned reads.
class ILocalReadable
{
public:
    virtual ~ILocalReadable() = default;
    // The size now: a file being written grows under the reader.
    virtual std::uint64_t Size() const = 0;
    // Up to `count` bytes at `offset`; how many were read, -1 on an error.
    virtual long long ReadSome(std::uint64_t offset, void* bytes, std::size_t count) const = 0;
};

// What says that a file changed since it was last read: each field apart, so
// that no two files and no two versions of one file give one key (a copy
// that keeps size and modification time still has a new change time).
struct LocalFileStamp
{
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;
    // Non-zero for a file changed so recently that the kernel's coarse clock
    // may stamp a further change with the same times: never equal to another.
    std::int64_t fresh = 0;

    bool operator==(const LocalFileStamp&) const = default;
};

// One folder as a scan of every set in it sees it: its names, and the
// stamps of the files it holds by name.
class ILocalFolder
{
public:
    virtual ~ILocalFolder() = default;
    // The names of the entries directly in the folder, in no set order.
    virtual std::vector<std::string> Names() = 0;
    // The stamp of a regular file in the folder; false when the name is not
    // a regular file.
    virtual bool Stat(const std::string& name, LocalFileStamp& stamp) = 0;
    // A file of the folder that a Stat found a regular file, opened for
    // reading; null when it cannot be opened. Something else put in its
    // place meanwhile opens without waiting and does not read as a set.
    virtual std::unique_ptr<ILocalReadable> Open(const std::string& name) = 0;
};

// Where the local side finds its files: the disk, or for the tests and the
// fuzz target files held in memory (SetLocalFileSourceForTesting). Every open,
// check and folder listing of the scans, the lists and the player goes
// through the one source.
class ILocalFileSource
{
public:
    virtual ~ILocalFileSource() = default;
    // The folder for a scan that stats many of its files. By default its
    // names and stats are this source's Names and Stat of the joined path;
    // the disk keeps the folder open, so that a stat does not walk the
    // folder's path again.
    virtual std::unique_ptr<ILocalFolder> OpenFolder(const std::string& folder);
    virtual bool IsRegularFile(const std::string& path) = 0;
    // The stamp of a regular file; false when the path is not a regular file.
    virtual bool Stat(const std::string& path, LocalFileStamp& stamp) = 0;
    // The names of the entries directly in the folder, in no set order.
    virtual std::vector<std::string> Names(const std::string& folder) = 0;
    // Null when the path is not a regular file that can be opened.
    virtual std::unique_ptr<ILocalReadable> Open(const std::string& path) = 0;
};

// The source in use: the disk unless a test has put another in its place.
ILocalFileSource& LocalFileSource();
// Puts `source` in place of the disk (nullptr: the disk again). Only while
// no file is open and no scan runs.
void SetLocalFileSourceForTesting(ILocalFileSource* source);

// Files held in memory under their paths ("/folder/name"), for the tests and
// the fuzz target. Open files read the stored bytes: they must stay stored
// while a reader has them open.
class CLocalMemoryFiles : public ILocalFileSource
{
public:
    // The file's bytes, created empty when missing; the caller fills them
    // (the storage stays with the path, so a refill reuses it). Each call is
    // a change of the file: its stamp changes.
    std::string& File(const std::string& path)
    {
        Stored& f = m_files[path];
        f.changed = ++m_changes;
        return f.bytes;
    }
    void Remove(const std::string& path) { m_files.erase(path); }
    // The modification time a stat of a stored file gives (0 until set), as
    // a writer or a copy leaves it.
    void SetModified(const std::string& path, std::int64_t ns)
    {
        if (const auto it = m_files.find(path); it != m_files.end())
            it->second.modifiedNs = ns;
    }

    bool IsRegularFile(const std::string& path) override { return m_files.count(path) != 0; }
    // The change time counts the calls of File(): a refill is seen as a
    // change without a look at the bytes.
    bool Stat(const std::string& path, LocalFileStamp& stamp) override;
    std::vector<std::string> Names(const std::string& folder) override;
    std::unique_ptr<ILocalReadable> Open(const std::string& path) override;

private:
    struct Stored
    {
        std::string bytes;
        std::int64_t modifiedNs = 0;
        std::int64_t changed = 0;
    };
    std::map<std::string, Stored> m_files;
    std::int64_t m_changes = 0;
};

// A file opened read-only; positioned reads that succeed only when whole.
class CLocalFile
{
public:
    CLocalFile() = default;
    ~CLocalFile() { Close(); }
    CLocalFile(const CLocalFile&) = delete;
    CLocalFile& operator=(const CLocalFile&) = delete;

    bool Open(const std::string& path);
    // Takes a file opened already (null: not open).
    bool Open(std::unique_ptr<ILocalReadable> file);
    void Close();
    bool IsOpen() const { return m_file != nullptr; }
    // The size now: a file being written grows under the reader.
    std::uint64_t Size() const;
    bool ReadAt(std::uint64_t offset, void* bytes, std::size_t count) const;
    std::uint32_t ReadU32At(std::uint64_t offset, bool& ok) const;

private:
    std::unique_ptr<ILocalReadable> m_file;
};
