#include "local/LocalPlayCutEnds.h"

#include "local/LocalPlayCore.h"

std::string PlayedSetName(const std::string& idxPath)
{
    const std::size_t slash = idxPath.rfind('/');
    std::string name = idxPath.substr(slash == std::string::npos ? 0 : slash + 1);
    if (name.size() > 4)
        name.resize(name.size() - 4);
    return name;
}

namespace {

// Where play goes on in `next`: forward from its first picture to play, back
// from its end.
std::uint32_t PlaysFrom(const PlaylistNode& next, bool forward)
{
    return static_cast<std::uint32_t>(forward ? next.nPlayStart : next.nEntryEnd);
}

} // namespace

void CLocalCutEnds::Crossed(const PlaylistNode& from, const PlaylistNode& to, bool forward,
                            ILocalPlaySink& sink)
{
    // Within a set play never meets its end: its nodes end where its frames do.
    if (from.strIdxPath == to.strIdxPath)
        return;
    const PlaylistNode& cut = forward ? from : to;
    if (cut.nSetReach == 0)
        return;
    LocalPlayCut told{PlayedSetName(cut.strIdxPath), cut.nSetReach};
    if (forward) {
        told.then = LocalPlayCut::Then::PlaysFrom;
        told.from = PlaysFrom(to, true);
    }
    sink.ReportPlayCut(told);
}

void CLocalCutEnds::StandsAtEnd(const PlaylistNode& node, ILocalPlaySink& sink)
{
    if (node.nSetReach != 0)
        sink.ReportPlayCut({PlayedSetName(node.strIdxPath), node.nSetReach});
}

void CLocalCutEnds::Passed(std::vector<LocalPlayCut> cuts, const PlaylistNode* next, bool forward,
                           ILocalPlaySink& sink)
{
    for (LocalPlayCut& cut : cuts) {
        if (next != nullptr) {
            cut.then = LocalPlayCut::Then::PlaysFrom;
            cut.from = PlaysFrom(*next, forward);
        }
        sink.ReportPlayCut(cut);
    }
}
