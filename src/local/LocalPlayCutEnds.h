// What the player tells of the sets cut short that a Play meets: each set's
// end where its footage stops (before its index says) is told once a Play,
// the first time play reaches it, with the set's name and how far it
// reaches, so that the clock never jumps there as at a gap without a word.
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
    // A new run: nothing told yet but the set the Play was told to begin
    // after (`toldAtStart`, empty when none).
    void Begin(const std::string& toldAtStart);
    // Play moves from node `from` to its neighbour `to`, forward or back:
    // forward out of a cut set's last node, play leaves its end for `to`;
    // back into one, play stands at its end.
    void Crossed(const PlaylistNode& from, const PlaylistNode& to, bool forward, ILocalPlaySink& sink);
    // Play has stopped at the end of `node`, nothing following it that way.
    void StandsAtEnd(const PlaylistNode& node, ILocalPlaySink& sink);
    // Sets passed without a node (cut short to nothing of the request).
    void Passed(const std::vector<LocalPlayCut>& cuts, ILocalPlaySink& sink);

private:
    void Tell(const LocalPlayCut& cut, ILocalPlaySink& sink);

    std::vector<std::string> m_told;
};
