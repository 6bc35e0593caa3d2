// Reading downloaded file sets back: a set's three files opened for reading,
// every read bounded by the file as it is now (a set still being written only
// looks short), and the one folder scan that the play request, the calendar,
// the event list and the file list share. The layout is the download
// writer's (net/BackupWriter.h).
#pragma once

#include "net/BackupWriter.h"
#include "net/Wire.h"
#include "platform/FolderJob.h"

#include <algorithm>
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

// One index entry as the local side reads it.
struct LocalIdxEntry
{
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::uint32_t itemPos = 0;
    std::uint32_t channelMask = 0; // the two channel words ANDed
    std::uint32_t audioWord = 0;
    // The two bytes side by side: a folder index holds a million entries.
    std::uint8_t eventType = 0;
    std::uint8_t kind2 = 0;
    std::uint16_t cameraFlags = 0;
};

// An entry from its 256 bytes in the .idx.
LocalIdxEntry ParseIdxEntry(const std::uint8_t* bytes);

// The first `count` entries of an .idx's table, read in order as they are
// asked for: a page's worth first, then each read as large as all before it
// together. A reader stops at the first entry that ends its read, so a table
// that a damaged count makes as large as the file allows (a quarter of a
// megabyte, mostly empty slots) is read little past its last sound entry,
// and a whole table still takes only a few reads.
class CIdxEntryReader
{
public:
    CIdxEntryReader(const CLocalFile& idx, std::size_t count) : m_idx(idx), m_count(count) {}
    // The same after the first `read` entries were read already (with the
    // header, into `bytes`, which must outlive the reader). With `scratch`,
    // the rest of the table is read into it: a scan of many sets reuses one
    // buffer rather than taking fresh memory for each table.
    CIdxEntryReader(const CLocalFile& idx, std::size_t count, const std::uint8_t* bytes, std::size_t read,
                    std::vector<std::uint8_t>* scratch = nullptr)
        : m_idx(idx), m_count(count), m_read(std::min(read, count)), m_given(bytes), m_givenCount(m_read),
          m_scratch(scratch)
    {
    }
    CIdxEntryReader(const CIdxEntryReader&) = delete;
    CIdxEntryReader& operator=(const CIdxEntryReader&) = delete;
    // Entry k's bytes (k below the count); null when they cannot be read.
    const std::uint8_t* Entry(std::size_t k);

private:
    static constexpr std::size_t kFirstEntries = 16;
    const CLocalFile& m_idx;
    std::size_t m_count;
    std::size_t m_read = 0; // the entries read, from the first
    const std::uint8_t* m_given = nullptr; // the entries read before
    std::size_t m_givenCount = 0;
    bool m_failed = false;
    std::uint8_t m_first[kFirstEntries * BackupFormat::kEntrySize];
    std::vector<std::uint8_t>* m_scratch = nullptr;
    std::unique_ptr<std::uint8_t[]> m_own;
    std::uint8_t* m_rest = nullptr; // the entries after the first read's (m_own or the scratch)
};

// Which header the family check reads.
enum class LocalFamilyFile
{
    Idx,
    Vid,
};

// Why a set was left out.
enum class LocalSetFault
{
    None,
    Missing,  // a file of the three cannot be found or opened
    Short,    // a header, the summary or an entry lies past the end
    Magic,    // the .idx header lacks its magic
    Summary,  // no entry in the summary (a set being written has none yet)
    Entries,  // an entry's items or records fall outside the files
    Family,   // another model's stem
    Cut,      // never closed, and not one frame of it whole
};
const char* LocalSetFaultName(LocalSetFault fault);

// What is read of a set that is not whole (local/LocalSetRebuild.h).
struct LocalCutSet;

// True when the .idx ends in its trailer (the writer closed the set).
bool HasIdxTrailer(const CLocalFile& idx);
// True when the .vih is whole records followed by its trailer.
bool HasVihTrailer(const CLocalFile& vih);

// A set's three files, open for reading.
class CLocalFileSet
{
public:
    // Opens the three files: the .idx at the path, its siblings found by name
    // without regard to case. A set without its trailer is rebuilt as far as
    // it is whole (once per process while its files keep their sizes);
    // Validate checks the contents.
    LocalSetFault OpenFiles(const std::string& idxPath);
    // The set was never closed, or a power cut damaged it: what is read of
    // it is the rebuilt part.
    bool IsCut() const { return m_bCut; }
    // The .vih and .vid end as the writer's close leaves them (a record that
    // names a frame and the trailers): one read at each end. False for a set
    // read as cut.
    bool EndsWhole() const;
    // Header magic, family stem, summary, entry table and item/record ranges.
    LocalSetFault Validate(LocalFamilyFile familyFile);
    void Close();

    const std::string& IdxPath() const { return m_idxPath; }
    const std::string& VihPath() const { return m_vihPath; }
    const std::string& VidPath() const { return m_vidPath; }

    std::uint32_t StartStamp() const;
    std::uint32_t EndStamp() const;
    std::uint32_t FirstTime() const;
    std::uint32_t LastTime() const;
    // The summary's entry count, kept to the 1024 slots and to the entries the
    // file holds.
    int EntryCount() const;
    bool ReadEntry(int k, LocalIdxEntry& entry) const;
    // The .vih offset an item names; false past the item area.
    bool ReadItem(std::uint64_t pos, std::uint32_t& vihOffset) const;
    // Up to `count` items from `pos` on, fewer at the end of the item area.
    std::vector<std::uint32_t> ReadItems(std::uint64_t pos, std::size_t count) const;
    // Past the last item (the .idx trailer).
    std::uint64_t ItemAreaEnd() const;
    // The end of the .vih records (the trailer's offset).
    std::uint32_t VihRecordsEnd() const;
    // Per entry k its first record, and at [count] the end of the records; the
    // values never fall and never pass the records' end.
    std::vector<std::uint32_t> EntryRecordBounds() const;
    bool ReadRecord(std::uint32_t vihOffset, std::uint8_t* record192) const;
    // The 40-byte frame header at a .vid offset.
    bool ReadFrameHeader(std::uint32_t vidOffset, FrameHeaderFields& fields) const;

    CLocalFile m_idx, m_vih, m_vid;

private:
    // The checks of a closed set's .idx: summary, entries and their items.
    LocalSetFault CheckClosedIndex() const;

    std::string m_idxPath, m_vihPath, m_vidPath;
    bool m_bCut = false;
    std::shared_ptr<const LocalCutSet> m_cut; // null: cut and nothing whole
};

// True when a header's stem (up to its zero within 16 bytes) names this family.
bool IsFamilyStem(const std::uint8_t* header, std::size_t length);
// The sibling of a file with another extension ("vih", "vid"), matched without
// regard to case, and its stamp when `stamp` is given; empty when none exists.
std::string FindSiblingFile(const std::string& path, const char* extension, LocalFileStamp* stamp = nullptr);
// The names (without folder) of the files a set cannot be read without, its
// .vih and .vid, that cannot be found, ", " between them; empty when both are
// there.
std::string MissingSetFiles(const std::string& idxPath);
// The download folder: the Location's "Download" folder, or on read-only
// media the current directory's.
std::string LocalDownloadFolder(const std::string& location, bool readOnlyMedia, const std::string& currentDir);

enum class LocalScan
{
    Play,     // up to 100,000 sets; the playlist checks the .vid stem
    Calendar, // .idx stem, no limit
    Event,    // .idx stem, up to 100,000 sets
    FileList, // .idx stem, up to 100,000 rows
};

struct LocalSetRef
{
    std::string name; // file name without folder and ".idx"
    std::string idxPath;
    std::uint32_t firstTime = 0;
    std::uint32_t lastTime = 0;
    std::uint32_t startStamp = 0;
    std::uint32_t endStamp = 0;
    int entries = 0;
    // Never closed, damaged by a power cut, or its .vid shorter than its
    // entries say: read as far as it is whole.
    bool cut = false;
    // Never closed because a download writer of this process is still
    // writing it: not cut, and read as far as it is written so far.
    bool writing = false;
    // The last time its index lists: later than lastTime for a set whose
    // end is lost.
    std::uint32_t listedLastTime = 0;
    // Whether the scan looked at the ends of its .vih and .vid (a closed
    // set's are looked at only where its files give reason, or where no
    // look before found them whole under the same stamps: LookAtSetEnds,
    // LookAtFolderEnds).
    bool endsChecked = true;
    // Its .vih or .vid cannot be found (looked for by the file list and the
    // play scan), and their names.
    bool filesMissing = false;
    std::string missingFiles;
    // The .idx entry table as the scan read it, shared with the folder index.
    std::shared_ptr<const std::vector<LocalIdxEntry>> table;
};

struct LocalScanResult
{
    std::vector<LocalSetRef> sets;
    int skipped = 0;
    std::string firstSkipped; // name of the first set left out
    LocalSetFault firstFault = LocalSetFault::None;
    std::string firstMissing; // the files of it that cannot be found
    int cut = 0;              // sets kept that were never closed or are cut short
    std::string firstCut; // name of the first of them
    int endsUnchecked = 0; // sets kept whose ends no look has read yet
};

constexpr std::size_t kLocalScanLimit = 100000;

// What a scan running on a worker shares with the thread that waits for it:
// its progress counts the .idx files looked at so far.
using LocalScanControl = FolderWork;

// What one read of a folder found, for any scan to pick its sets from.
struct LocalFolderSets;

// Reads the folder's .idx files into the folder index: the part of a scan
// that waits on the disk. Null when the read was abandoned before its end.
std::shared_ptr<const LocalFolderSets> ReadFolderSets(const std::string& folder, LocalScanControl* control);
// The sets one scan keeps of a read.
LocalScanResult PickScanSets(const LocalFolderSets& read, LocalScan scan, std::size_t limit = kLocalScanLimit);

// Finds the sets of this family in the folder (not below it), in name order.
// Every scan reads each .idx once (header, summary and entry table) and of
// its .vih and .vid their sizes; their ends (the one read each that says
// whether they end as the writer closed them) only where the files give
// reason: the .idx was never closed, or the .vih or .vid was changed after
// it, or a look of an earlier run found them whole under the same stamps.
// What it read is kept in one index per process, so a set whose three
// files keep their sizes and stamps is not read again. A set whose .idx
// is missing is found by its .vih and rebuilt from its records. The playlist
// checks a set's three files (and the .vid's stem) when it makes the set's
// nodes.
LocalScanResult ScanDownloadFolder(const std::string& folder, LocalScan scan,
                                   std::size_t limit = kLocalScanLimit, LocalScanControl* control = nullptr);

// The row of a set whose ends the scan did not look at, once they are looked
// at: cut, with the time its frames reach, when its .vih or .vid does not end
// as the writer closed it (a power cut that left a tail of zeros without a
// change of times). What it finds is kept in the folder index for the next
// scan. A row already checked comes back as it is. With the set `open`
// (to play it), a set whose ends are whole is read no further. Reads the
// disk: not on the GUI thread for more than the set being opened.
LocalSetRef LookAtSetEnds(const LocalSetRef& ref, const CLocalFileSet* open = nullptr);

// What finishes the folder's first read: the ends of every set no look has
// read yet, newest first (LookAtSetEnds), and what every look found kept
// for the next run in the ends store (local/LocalEndsStore.h), keyed by the
// three files' sizes and stamps. The folder's sets as they are then; null
// when abandoned before the end (what was looked at so far is kept). Reads
// the disk: on a worker.
std::shared_ptr<const LocalFolderSets> LookAtFolderEnds(const std::string& folder, LocalScanControl* control);
