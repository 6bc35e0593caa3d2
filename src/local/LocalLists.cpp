/*
 * Turns the folder scan's sets into the local lists' data. Sets are ordered by signed first time.
 * BuildLocalEvents expects that order: it gathers the valid events of kinds 1, 2 and 4 newest
 * first up to a limit, then stores them oldest first and numbers each within its kind. Count and
 * Find read the list it returns.
 */
#include "local/LocalLists.h"

#include "local/LocalPlaylist.h"

#include <algorithm>

int LocalEventList::Count(int kind) const
{
    // Kinds 1, 2 and 4 map to slots 0, 1 and 2; any other kind counts 0.
    switch (kind) {
    case 1:
        return kindCount[0];
    case 2:
        return kindCount[1];
    case 4:
        return kindCount[2];
    default:
        return 0;
    }
}

const LocalEvent* LocalEventList::Find(int kind, int indexInKind) const
{
    // A linear scan that returns the first match, so lookups cost the list's length.
    for (const LocalEvent& e : entries)
        if (e.kind == kind && e.indexInKind == indexInKind)
            return &e;
    return nullptr;
}

std::vector<LocalSetRef> SortByFirstTime(std::vector<LocalSetRef> sets)
{
    std::stable_sort(sets.begin(), sets.end(), [](const LocalSetRef& a, const LocalSetRef& b) {
        // Compared as signed 32-bit, so a first time with the top bit set sorts before 0.
        return static_cast<std::int32_t>(a.firstTime) < static_cast<std::int32_t>(b.firstTime);
    });
    return sets;
}

LocalEventList BuildLocalEvents(const std::vector<LocalSetRef>& sortedSets, std::size_t limit)
{
    // The page lists the newest first: walked from the newest back, the list
    // keeps the newest `limit` events and counts the rest.
    LocalEventList list;
    std::vector<LocalEvent> newestFirst;
    for (auto ref = sortedSets.rbegin(); ref != sortedSets.rend(); ++ref) {
        if (!ref->table)
            continue;
        for (auto e = ref->table->rbegin(); e != ref->table->rend(); ++e) {
            const std::int32_t start = static_cast<std::int32_t>(e->start);
            const std::int32_t end = static_cast<std::int32_t>(e->end);
            const bool kind = e->eventType == 1 || e->eventType == 2 || e->eventType == 4;
            if (!kind || start < 0 || end < 0 || start >= end)
                continue;
            // `found` counts every valid event, even past the limit, so the page can tell how many
            // were cut.
            ++list.found;
            if (newestFirst.size() < limit)
                newestFirst.push_back({e->eventType, 0, start, end, ref->name});
        }
    }
    // Example with limit 2 and events A(kind 1), B(kind 2), C(kind 1) from oldest to newest:
    // newestFirst is C, B; entries become B, C; B is kind 2 number 0, C is kind 1 number 0; found
    // is 3.
    list.entries.assign(newestFirst.rbegin(), newestFirst.rend());
    for (LocalEvent& ev : list.entries) {
        // Only kinds 1, 2 and 4 get here, so any kind other than 1 and 2 is 4.
        const std::size_t slot = ev.kind == 1 ? 0 : ev.kind == 2 ? 1 : 2;
        ev.indexInKind = list.kindCount[slot]++;
    }
    return list;
}

int FirstLocalEventKind(const LocalEventList& list, bool remembered, int mode)
{
    if (remembered)
        return mode == 2 ? 2 : mode == 4 ? 4 : 1;
    for (int kind : {1, 2, 4})
        if (list.Count(kind) > 0)
            return kind;
    return 1;
}

bool LocalPlayStartsNew(bool playerRuns, const Playlist* list, int t)
{
    if (!playerRuns || list == nullptr || list->empty())
        return true;
    // The feed knows the nodes not made yet too.
    if (list->feed)
        return list->feed->AnyNodeAfter(t);
    // For example, with one node ending at 100, t = 150 keeps the running playback and t = 50
    // starts a new one.
    for (const PlaylistNode& n : *list)
        if (t < n.nEntryStart || t < n.nEntryEnd)
            return true;
    return false;
}

LocalListPlay DecideLocalListPlay(bool remoteRuns, bool chosen, const Playlist* running, int t)
{
    if (remoteRuns)
        return LocalListPlay::Ignored;
    if (!chosen)
        return LocalListPlay::CloseOnly;
    // A null `running` counts as no player, so a new playback always starts.
    return LocalPlayStartsNew(running != nullptr, running, t) ? LocalListPlay::PlayAndClose
                                                              : LocalListPlay::CloseOnly;
}
