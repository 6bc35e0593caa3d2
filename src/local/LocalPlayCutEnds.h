// What the player tells of the sets cut short that a Play meets: a set's end
// where its footage stops (before its index says) is told each time play
// reaches it, with the set's name and how far it reaches, so that the clock
// never jumps there as at a gap without a word.
#pragma once

#include "local/LocalRecords.h"

#include <string>
#include <vector>

class ILocalPlaySink;

// A set's name as the lists show it: its .idx file name without ".idx".
std::string PlayedSetName(const std::string& idxPath);

class CLocalCutEnds
{
public:
    // Play moves from node `from` to its neighbour `to`, forward or back:
    // forward out of a cut set's last node, play leaves its end for `to`;
    // back into one, play stands at its end.
    static void Crossed(const PlaylistNode& from, const PlaylistNode& to, bool forward, ILocalPlaySink& sink);
    // Play has stopped at the end of `node`, nothing following it that way.
    static void StandsAtEnd(const PlaylistNode& node, ILocalPlaySink& sink);
    // Sets passed without a node (cut short to nothing of the request), play
    // going on into `next` (null: nothing follows that way) in the direction
    // `forward`.
    static void Passed(std::vector<LocalPlayCut> cuts, const PlaylistNode* next, bool forward,
                       ILocalPlaySink& sink);
};
