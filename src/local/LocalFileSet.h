// Reading one downloaded file set back: its three files opened for reading,
// every read bounded by the files as they are now (a set still being written
// only looks short), its index entries, its siblings found by name, and the
// checks that say whether it is whole. The layout is the download writer's
// (net/BackupWriter.h).
#pragma once

#include "local/LocalFileSource.h"
#include "net/BackupWriter.h"
#include "net/Wire.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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
// A word of an entry, inlined: a folder's scan reads some twenty of them
// for each of up to a million entries.
inline std::uint32_t EntryWord(const std::uint8_t* p)
{
    return (std::uint32_t(p[3]) << 24) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) | p[0];
}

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
    std::size_t m_read = 0;                // the entries read, from the first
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
    Missing, // a file of the three cannot be found or opened
    Short,   // a header, the summary or an entry lies past the end
    Magic,   // the .idx header lacks its magic
    Summary, // no entry in the summary (a set being written has none yet)
    Entries, // an entry's items or records fall outside the files
    Family,  // another model's stem
    Cut,     // never closed, and not one frame of it whole
};
const char* LocalSetFaultName(LocalSetFault fault);

// What is read of a set that is not whole (local/LocalSetRebuild.h).
struct LocalCutSet;

// True when the .idx ends in its trailer (the writer closed the set).
bool HasIdxTrailer(const CLocalFile& idx);
// True when the .vih is whole records followed by its trailer.
bool HasVihTrailer(const CLocalFile& vih);

// The .vih ends as the writer's close leaves it: its trailer after a last
// record that names a frame. A tail the file system gave back as zeros (a
// crash after the size grew, a failing stick), or a file cut inside its last
// second at a size that passes for whole, lacks them. One read at its end.
bool VihEndsWhole(const CLocalFile& vih);
// The .vid ends in its trailer; one read at its end.
bool VidEndsWhole(const CLocalFile& vid);
// The same for a file not yet open.
bool FileEndsWhole(const std::string& path, bool (*endsWhole)(const CLocalFile&));
// The time of the last record of a closed set whose frame its .vid holds
// whole, for a .vid that came back short or with a tail of zeros. False
// when not one frame is whole.
bool ReachedTime(const std::string& vihPath, const std::string& vidPath, std::uint32_t& time);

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
    // Read from its records because its index was damaged, yet every picture
    // recorded is there: nothing of it was lost.
    bool IndexDamagedOnly() const;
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
