// The playlist of a local play request: the sets of the download folder in
// play order (by first time, a split backup's parts back to back) and one node
// per played index entry, cut to the request's start time or range.
#pragma once

#include "local/LocalFolderScan.h"
#include "local/LocalRecords.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

// A set in play order with its continuation flags.
struct LocalPlaySet
{
    LocalSetRef ref;
    bool continuesPrev = false;
    bool continuesNext = false;
};

// Orders by first time (stable: equal times keep the scan's order), then moves
// each set that continues a split backup right behind the set it continues,
// and marks the continuations.
std::vector<LocalPlaySet> OrderAndChainSets(std::vector<LocalSetRef> sets);

// A download: the sets one backup split wrote, in writing order.
struct LocalDownloadOf
{
    int start = 0, end = 0;               // the time range its nodes span
    int id = -1;                          // the place of its first set in play order
    std::uint32_t mask = 0;               // the channels of its entries
    std::size_t firstSet = 0, endSet = 0; // its sets: [firstSet, endSet)
};

struct LocalPlayRequest
{
    int nSearchMode = 0; // 0 from the start time, 1 the range start..end
    int nStart = 0;
    int nEnd = 0;
};

struct LocalPlaylistResult
{
    // The node playback begins with; list.end() when nothing is left to play.
    Playlist::iterator current;
    int skipped = 0;          // sets that could not be read at build time
    std::string firstSkipped; // the first of them, by name
    // The set that lists the start among the times it lost (its index lists
    // them, its frames end before: a power cut, a failed copy), by name, and
    // the last time it holds a picture of; empty when none. Playback then
    // begins in the footage after it.
    std::string cutSet;
    std::uint32_t cutReach = 0;
};

// Makes the nodes of a play request set by set: the sets' entries (as the
// folder index read them) say beforehand which set holds the start, which
// entries the range cuts and what time range each download spans, so a set's
// files are opened and checked only when its nodes are made.
class CLocalPlaylistFeed
{
public:
    // `chosen`: the set chosen by name (the file list's row): playback
    // begins in it, and when it cannot be read nothing else plays in its
    // place. Empty: the first set that holds the start.
    CLocalPlaylistFeed(std::vector<LocalPlaySet> sets, const LocalPlayRequest& request,
                       const std::string& chosen = std::string());

    // Makes the nodes of the set that holds the first node to play (and of
    // the sets after it, while their files cannot be read).
    LocalPlaylistResult Start(Playlist& list);
    // Makes the nodes of every set (the list is emptied first).
    LocalPlaylistResult All(Playlist& list);
    // Adds the nodes of the next set after the list's last node (`forward`)
    // or before its first; false when no set is left that way (for a chosen
    // set, none beyond its own download).
    bool Grow(Playlist& list, bool forward);
    // Whether any node of the request, made or not, starts or ends after `t`.
    bool AnyNodeAfter(int t) const;
    // The first set, by name, that could not be read since the last call
    // (empty when none); told once.
    std::string TakeSkipped();
    // The sets cut short to nothing of the request (they make no node, yet
    // the request plays times they list) that play has passed since the last
    // call, oldest first. The sets that make nodes are told by the player as
    // it reaches their ends.
    std::vector<LocalPlayCut> TakePassedCut();
    // What Start met that the player tells as play begins: the set that
    // lists the start among the times it lost, and where play then begins
    // (no set when none); and the first set near the start that cannot be
    // read (empty when none). Both only when play begins.
    LocalPlayCut StartCut() const;
    std::string StartSkipped() const;
    std::mutex& Lock() { return m_lock; }

private:
    struct Flags
    {
        bool startFound = false;
        bool endFound = false;
    };
    // Adds set i's nodes at the list's end, or before its first node.
    bool AddSet(std::size_t i, Playlist& list, bool front);

    std::vector<LocalPlaySet> m_sets;
    LocalPlayRequest m_request;
    std::vector<Flags> m_flagsBefore;         // the builders' flags as each set begins
    std::vector<LocalDownloadOf> m_download;  // each set's download
    std::string m_chosenName;                 // the set the request chose, if any
    std::size_t m_chosen = 0;                 // its place, or m_sets.size()
    std::size_t m_lo = 0, m_hi = 0;           // the sets made: [m_lo, m_hi)
    std::size_t m_loLimit = 0, m_hiLimit = 0; // the sets that may be made
    int m_latest = 0;                         // the latest start or end of a node
    bool m_anyNode = false;
    std::string m_skipped;
    bool m_skipTold = false;
    std::vector<LocalPlayCut> m_cutPassed; // cut sets passed without a node, not yet taken
    LocalPlayCut m_startCut;
    std::string m_startSkipped;
    mutable std::mutex m_lock;
};

// Builds the nodes of every set into `list` (emptied first).
LocalPlaylistResult BuildLocalPlaylist(const std::vector<LocalPlaySet>& sets, const LocalPlayRequest& request,
                                       Playlist& list);

// Starts the nodes of a play request in `list` (emptied first): the set that
// holds the start; the list's feed makes the others as they are needed.
LocalPlaylistResult StartLocalPlaylist(std::vector<LocalPlaySet> sets, const LocalPlayRequest& request,
                                       Playlist& list, const std::string& chosen = std::string());
