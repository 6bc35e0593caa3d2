// The one folder scan that the play request, the calendar, the event list
// and the file list share: the download folder's sets found by one listing,
// each read once into one index per process and read again only when one of
// its three files changed, and the sets each scan keeps of a read.
#pragma once

#include "local/LocalFileSet.h"
#include "platform/FolderJob.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The download folder: the Location's "Download" folder, or on read-only
// media the current directory's.
std::string LocalDownloadFolder(const std::string& location, bool readOnlyMedia,
                                const std::string& currentDir);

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
    // Its .idx was damaged (empty, zeros, missing, a count past its table)
    // or never written whole, but its .vih and .vid are: it is read from
    // its records, and nothing recorded is missing. Not cut.
    bool indexDamaged = false;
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
    std::string firstCut;     // name of the earliest of them by time
    int endsUnchecked = 0;    // sets kept whose ends no look has read yet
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
LocalScanResult PickScanSets(const LocalFolderSets& read, LocalScan scan,
                             std::size_t limit = kLocalScanLimit);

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
