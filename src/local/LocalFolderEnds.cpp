#include "local/LocalFolderEnds.h"

#include "local/LocalEndsStore.h"
#include "local/LocalFolderIndex.h"
#include "local/LocalSetNames.h"

#include <algorithm>
#include <mutex>

using namespace LocalSetNames;

// ---------------------------------------------------------------------------
// The keys of the ends store

namespace {

LocalEndsFileKey EndsKeyOf(const LocalFileStamp& stamp, bool found)
{
    LocalEndsFileKey key;
    if (!found)
        return key;
    key.found = true;
    key.size = stamp.size;
    key.inode = stamp.inode;
    key.modifiedNs = stamp.modifiedNs;
    key.changedNs = stamp.changedNs;
    return key;
}

} // namespace

std::array<LocalEndsFileKey, 3> EndsKeysOf(const SetStamps& s, bool ownIsIdx)
{
    return {ownIsIdx ? EndsKeyOf(s.own, true) : LocalEndsFileKey(), EndsKeyOf(s.vih, !s.vihPath.empty()),
            EndsKeyOf(s.vid, !s.vidPath.empty())};
}

// What a run before found of a set's ends, while its three files are as
// they were then.
KnownEnds KeptEnds(const FolderIndex& index, const std::string& file, const SetStamps& stamps)
{
    if (stamps.Fresh())
        return KnownEnds::Unknown;
    const auto it = index.kept.sets.find(file);
    if (it == index.kept.sets.end() || it->second.files != EndsKeysOf(stamps, HasExtension(file, ".idx")))
        return KnownEnds::Unknown;
    return it->second.whole ? KnownEnds::Whole : KnownEnds::LookAgain;
}

// ---------------------------------------------------------------------------
// The look

LocalSetRef LookAtSetEnds(const LocalSetRef& ref, const CLocalFileSet* open)
{
    if (ref.endsChecked)
        return ref;
    FolderIndex& index = TheFolderIndex();
    // The index entry of the set, by its .idx file's name.
    auto indexed = [&]() -> IndexedIdx* {
        if (index.folder.empty() || ref.idxPath.compare(0, index.folder.size(), index.folder) != 0)
            return nullptr;
        const auto it = index.sets.find(ref.idxPath.substr(index.folder.size()));
        return it != index.sets.end() ? &it->second : nullptr;
    };
    {
        // Another row or Play looked already.
        std::lock_guard<std::mutex> hold(index.lock);
        if (const IndexedIdx* x = indexed(); x && x->ref.endsChecked && x->fault == LocalSetFault::None) {
            LocalSetRef now = x->ref;
            now.missingFiles = ref.missingFiles;
            now.filesMissing = ref.filesMissing;
            return now;
        }
    }
    // One read at each end of the .vih and .vid (of the set, when it is open
    // already) says whether the row stands.
    const bool whole = open != nullptr ? open->EndsWhole()
                                       : FileEndsWhole(FindSiblingFile(ref.idxPath, "vih"), VihEndsWhole) &&
                                             FileEndsWhole(FindSiblingFile(ref.idxPath, "vid"), VidEndsWhole);
    if (whole) {
        // Whole as the scan listed it: nothing to read again.
        LocalSetRef now = ref;
        now.endsChecked = true;
        std::lock_guard<std::mutex> hold(index.lock);
        if (IndexedIdx* kept = indexed(); kept && kept->ref.idxPath == ref.idxPath)
            kept->ref.endsChecked = true;
        return now;
    }
    IndexedIdx x = ReadIdxOnly(ref.idxPath, ref.name, nullptr);
    LocalSetRef now = ref;
    if (x.fault == LocalSetFault::None && x.headerOk && x.family) {
        now = x.ref;
        now.missingFiles = ref.missingFiles;
        now.filesMissing = ref.filesMissing;
    } else {
        // Nothing of it is whole any more: it stays in the list, as cut.
        now.cut = true;
        now.endsChecked = true;
    }
    // The next scan of the folder lists it so, while its .idx is unchanged.
    std::lock_guard<std::mutex> hold(index.lock);
    if (IndexedIdx* kept = indexed(); kept && !kept->ref.endsChecked) {
        x.stamp = kept->stamp;
        if (x.fault != LocalSetFault::None || !x.family) {
            x = *kept;
            x.ref = now;
        }
        *kept = std::move(x);
    }
    return now;
}

namespace {

// What the index found of its folder's ends, as the store keeps it: every
// set whose ends were looked at, under its three files' stamps. A set
// changed in the last seconds may change again under the same stamps: it
// is left to be looked at again. Under the index's lock.
LocalEndsStore FoundEnds(const FolderIndex& index)
{
    LocalEndsStore store;
    store.folder = index.folder;
    for (const auto& [file, x] : index.sets) {
        if (x.stamp.Fresh() || !x.ref.endsChecked || x.fault != LocalSetFault::None || !x.headerOk || !x.family)
            continue;
        LocalEndsRecord record;
        record.files = EndsKeysOf(x.stamp, HasExtension(file, ".idx"));
        record.whole = x.closed && !x.ref.cut;
        store.sets.emplace(file, record);
    }
    return store;
}

// Keeps what is known of the folder's ends for the next run, beside what
// the store holds of other folders.
void KeepFolderEnds(const std::string& base)
{
    if (LocalEndsStoreFile().empty())
        return;
    FolderIndex& index = TheFolderIndex();
    LocalEndsStore store;
    {
        std::lock_guard<std::mutex> hold(index.lock);
        if (index.folder != base)
            return;
        store = FoundEnds(index);
        if (index.keptStored && store == index.kept)
            return;
    }
    // Written outside the index's lock: the disk may be slow.
    const bool stored = KeepLocalEndsStore(store);
    std::lock_guard<std::mutex> hold(index.lock);
    if (index.folder != base)
        return;
    index.keptStored = stored;
    if (stored)
        index.kept = std::move(store);
}

} // namespace

std::optional<LocalEndsStore> TurnFolderIndex(FolderIndex& index, const std::string& base)
{
    std::optional<LocalEndsStore> left;
    if (!index.folder.empty() && !LocalEndsStoreFile().empty()) {
        // Switching folders keeps what the looks, the rows and the Plays
        // found of the folder left, though its look was not finished.
        LocalEndsStore found = FoundEnds(index);
        if (found != index.kept)
            left = std::move(found);
    }
    index.sets.clear();
    index.folder = base;
    index.kept = ReadLocalEndsStore(base);
    index.keptStored = false;
    return left;
}

namespace {

// The folder's sets as its index holds them now, in name order as a read
// gives them; null when the index is of another folder. Lists nothing: a
// share that stopped answering holds no look at what was read already.
std::shared_ptr<const LocalFolderSets> IndexedSets(const std::string& base)
{
    FolderIndex& index = TheFolderIndex();
    std::lock_guard<std::mutex> hold(index.lock);
    if (index.folder != base)
        return nullptr;
    auto sets = std::make_shared<LocalFolderSets>();
    sets->sets.reserve(index.sets.size());
    for (const auto& [file, x] : index.sets)
        sets->sets.push_back(x);
    return sets;
}

} // namespace

std::shared_ptr<const LocalFolderSets> LookAtFolderEnds(const std::string& folder, LocalScanControl* control)
{
    std::string base = folder;
    if (!base.empty() && base.back() != '/')
        base += '/';
    std::shared_ptr<const LocalFolderSets> read = IndexedSets(base);
    if (!read)
        read = ReadFolderSets(folder, control);
    if (!read)
        return nullptr;
    std::vector<const LocalSetRef*> unlooked;
    for (const IndexedIdx& x : read->sets)
        if (!x.ref.endsChecked && x.fault == LocalSetFault::None && x.headerOk && x.family)
            unlooked.push_back(&x.ref);
    // The newest footage first: what the operator most likely looks for.
    std::stable_sort(unlooked.begin(), unlooked.end(), [](const LocalSetRef* a, const LocalSetRef* b) {
        return static_cast<std::int32_t>(a->firstTime) > static_cast<std::int32_t>(b->firstTime);
    });
    std::size_t looked = 0;
    for (const LocalSetRef* ref : unlooked) {
        if (control && control->abandoned.load())
            break;
        LookAtSetEnds(*ref);
        ++looked;
    }
    // What was looked at is kept, also when nobody waits for the rest.
    KeepFolderEnds(base);
    if (looked < unlooked.size())
        return nullptr;
    if (looked == 0)
        return read;
    const std::shared_ptr<const LocalFolderSets> now = IndexedSets(base);
    return now ? now : read;
}
