// The folder index as the folder scan (local/LocalFolderScan.cpp) and the
// look at the sets' ends (local/LocalFolderEnds.cpp) share it; no other
// caller reads it.
#pragma once

#include "local/LocalEndsStore.h"
#include "local/LocalFolderScan.h"

#include <array>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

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

// What is known of a set's ends before they are read.
enum class KnownEnds
{
    Unknown,   // looked at where the stamps give reason
    Whole,     // found whole under these very stamps (a run before kept it)
    LookAgain, // always looked at
};

// The index of the folder scanned last: its .idx files by name. One folder
// is held; another folder's scan replaces it (TurnFolderIndex).
struct FolderIndex
{
    std::mutex lock;
    std::string folder;
    std::map<std::string, IndexedIdx> sets;
    // What the ends store holds of the folder (read when the index turns to
    // it, then what the looks kept), and whether the store holds it so since
    // the turn: an unchanged store is not written again.
    LocalEndsStore kept;
    bool keptStored = false;
};

struct LocalFolderSets
{
    std::vector<IndexedIdx> sets;
};

// The one index, for the life of the process.
FolderIndex& TheFolderIndex();
// Forgets every set of the index (a test's file source replaced).
void ForgetFolderIndex();

// What the reads of one folder's sets share (local/LocalFolderScan.cpp).
struct FolderReads;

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
                       KnownEnds known = KnownEnds::Unknown, FolderReads* folder = nullptr);

// The keys the ends store keeps a set under: its .idx (none for a set found
// by its .vih), .vih and .vid.
std::array<LocalEndsFileKey, 3> EndsKeysOf(const SetStamps& s, bool ownIsIdx);
// What a run before found of a set's ends, while its three files are as
// they were then.
KnownEnds KeptEnds(const FolderIndex& index, const std::string& file, const SetStamps& stamps);
// Turns the index to the folder `base`, under its lock: what the store holds
// of `base` is read, and what the index found of the folder it held comes
// back where the store does not hold it so, to be kept (KeepLocalEndsStore)
// once the lock is let go.
std::optional<LocalEndsStore> TurnFolderIndex(FolderIndex& index, const std::string& base);
