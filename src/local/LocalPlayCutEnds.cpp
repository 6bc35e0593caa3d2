#include "local/LocalPlayCutEnds.h"

#include "local/LocalPlayCore.h"

#include <algorithm>

std::string PlayedSetName(const std::string& idxPath)
{
    const std::size_t slash = idxPath.rfind('/');
    std::string name = idxPath.substr(slash == std::string::npos ? 0 : slash + 1);
    if (name.size() > 4)
        name.resize(name.size() - 4);
    return name;
}

void CLocalCutEnds::Begin(const std::string& toldAtStart)
{
    m_told.clear();
    if (!toldAtStart.empty())
        m_told.push_back(toldAtStart);
}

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
        told.from = static_cast<std::uint32_t>(to.nPlayStart);
    }
    Tell(told, sink);
}

void CLocalCutEnds::StandsAtEnd(const PlaylistNode& node, ILocalPlaySink& sink)
{
    if (node.nSetReach != 0)
        Tell({PlayedSetName(node.strIdxPath), node.nSetReach}, sink);
}

void CLocalCutEnds::Passed(const std::vector<LocalPlayCut>& cuts, ILocalPlaySink& sink)
{
    for (const LocalPlayCut& cut : cuts)
        Tell(cut, sink);
}

void CLocalCutEnds::Tell(const LocalPlayCut& cut, ILocalPlaySink& sink)
{
    if (std::find(m_told.begin(), m_told.end(), cut.set) != m_told.end())
        return;
    m_told.push_back(cut.set);
    sink.ReportPlayCut(cut);
}
