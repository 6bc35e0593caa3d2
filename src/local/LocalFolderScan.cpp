#include "local/LocalFolderScan.h"

#include "local/LocalFolderIndex.h"
#include "local/LocalSetNames.h"
#include "local/LocalSetRebuild.h"

#include "net/BackupHeldSets.h"

#include "platform/Paths.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <string_view>
#include <unordered_map>

using namespace BackupFormat;
using namespace LocalSetNames;

std::string LocalDownloadFolder(const std::string& location, bool readOnlyMedia,
                                const std::string& currentDir)
{
    return Paths::Join(readOnlyMedia ? currentDir : location, "\\Download\\");
}

// ---------------------------------------------------------------------------
// Reading one set into the folder index

namespace {

// IdxEntry: 16 u32 from here, the bytes of each channel's video frames in
// the .vid (frame header, video and audio).
constexpr std::size_t kEntryChannelBytesAt = 80;

// The stamps of the file a set was found by and of its .vih and .vid now.
SetStamps StampSet(const std::string& path, const LocalFileStamp& own)
{
    SetStamps s;
    s.own = own;
    s.vihPath = FindSiblingFile(path, "vih", &s.vih);
    s.vidPath = FindSiblingFile(path, "vid", &s.vid);
    if (s.vihPath.empty())
        s.vih = LocalFileStamp();
    if (s.vidPath.empty())
        s.vid = LocalFileStamp();
    return s;
}
// A set that is not whole (never closed, or its .idx or .vid damaged by a
// power cut), read from its three files as far as it is whole; or one whose
// .idx alone is damaged, read whole from its records.
IndexedIdx ReadAsCut(IndexedIdx x, LocalSetFault whyNotWhole)
{
    x.ref.endsChecked = true; // read to its last whole frame
    CLocalFileSet set;
    LocalSetFault fault = set.OpenFiles(x.ref.idxPath);
    if (fault == LocalSetFault::None && !set.IsCut())
        fault = whyNotWhole; // the files changed under the two reads
    if (fault == LocalSetFault::None)
        fault = set.Validate(LocalFamilyFile::Idx);
    if (fault == LocalSetFault::None && set.EntryCount() == 0)
        fault = LocalSetFault::Cut;
    if (fault == LocalSetFault::Family) {
        x.headerOk = true;
        x.family = false;
        return x;
    }
    if (fault != LocalSetFault::None) {
        x.fault = fault;
        return x;
    }
    x.fault = LocalSetFault::None;
    x.headerOk = true;
    x.family = true;
    const int n = set.EntryCount();
    auto table = std::make_shared<std::vector<LocalIdxEntry>>(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k)
        set.ReadEntry(k, (*table)[static_cast<std::size_t>(k)]);
    x.ref.firstTime = set.FirstTime();
    x.ref.lastTime = set.LastTime();
    // The index may still list more than is whole: a Play from a time it
    // lists past that end is told why it plays other footage.
    bool ok = true;
    const std::uint32_t listed = set.m_idx.ReadU32At(kSummaryLastAt, ok);
    x.ref.listedLastTime = ok && listed > x.ref.lastTime ? listed : x.ref.lastTime;
    x.ref.startStamp = set.StartStamp();
    x.ref.endStamp = set.EndStamp();
    x.ref.entries = n;
    // A set whose every picture is there lost only its index: it is told as
    // such, not as one cut short.
    x.ref.indexDamaged = set.IndexDamagedOnly();
    x.ref.cut = !x.ref.indexDamaged;
    x.ref.table = std::move(table);
    return x;
}

// What gives reason to look at the end of a closed set's .vih or .vid: the
// file was changed after the .idx (the writer closes the .idx last, so a
// later change was made by something else: a copy, a repair, a cut), or so
// lately that the kernel's coarse clock cannot order the two changes.
bool EndsGiveReason(const LocalFileStamp& idx, const LocalFileStamp& file)
{
    return file.fresh != 0 || file.modifiedNs > idx.modifiedNs;
}

// The entries of a set as far as its frames reach: the views list, and a
// Play starts in, only what can be played.
std::shared_ptr<const std::vector<LocalIdxEntry>> EntriesUpTo(const std::vector<LocalIdxEntry>& table,
                                                              std::uint32_t reached)
{
    auto kept = std::make_shared<std::vector<LocalIdxEntry>>();
    kept->reserve(table.size());
    for (LocalIdxEntry e : table) {
        if (static_cast<std::int32_t>(e.start) > static_cast<std::int32_t>(reached))
            continue;
        if (static_cast<std::int32_t>(e.end) > static_cast<std::int32_t>(reached))
            e.end = reached;
        kept->push_back(e);
    }
    return kept;
}

// The entries the first read of an .idx takes with its header and summary.
constexpr std::size_t kFirstReadEntries = 48;
// The header, the summary and the first entries in one read: the whole
// entry table of most sets.
constexpr std::size_t kFirstRead = kEntryOffset + kFirstReadEntries * kEntrySize;

} // namespace

// What the reads of one folder's sets share: the folder, held open, one
// buffer for each .idx's first read, and one for the entry tables past it.
struct FolderReads
{
    ILocalFolder& folder;
    std::vector<std::uint8_t> first; // kFirstRead bytes
    std::vector<std::uint8_t> scratch;
};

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
                       KnownEnds known, FolderReads* folder)
{
    const LocalFileStamp* idxStamp = stamps != nullptr ? &stamps->own : nullptr;
    IndexedIdx x;
    x.ref.name = name;
    x.ref.idxPath = path;
    CLocalFile idx;
    const bool opened =
        folder != nullptr ? idx.Open(folder->folder.Open(path.substr(path.rfind('/') + 1))) : idx.Open(path);
    if (!opened) {
        x.fault = LocalSetFault::Missing;
        return x;
    }
    // A folder of sets costs what its .idx reads cost: the header with the
    // summary in one read, the last item with the trailer in one more. The
    // size is the one the index keys on (a file that changed since is read
    // again by the next scan).
    const std::uint64_t size = idxStamp != nullptr ? idxStamp->size : idx.Size();
    const std::size_t firstRead =
        static_cast<std::size_t>(size >= kFirstRead     ? kFirstRead
                                 : size >= kEntryOffset ? size - (size - kEntryOffset) % kEntrySize
                                                        : kHeaderSize);
    std::unique_ptr<std::uint8_t[]> own;
    std::uint8_t* const buffer =
        folder != nullptr ? folder->first.data()
                          : (own = std::make_unique_for_overwrite<std::uint8_t[]>(kFirstRead)).get();
    const std::uint8_t* head = buffer;
    if (!idx.ReadAt(0, buffer, firstRead))
        return ReadAsCut(x, LocalSetFault::Short);
    if (ReadLE32(head + kMagicAt) != kHeaderMagic)
        return ReadAsCut(x, LocalSetFault::Magic);
    x.headerOk = true;
    x.family = IsFamilyStem(head, kStemSize);
    // Never closed: its summary is zero and only its finished segments have
    // entries.
    std::uint8_t tail[kItemSize + kTrailerSize];
    const std::uint8_t* trailer = tail + kItemSize;
    if (size < kItemListOffset + kTrailerSize || !idx.ReadAt(size - sizeof tail, tail, sizeof tail) ||
        ReadLE32(trailer + kMagicAt) != kTrailerMagic)
        return ReadAsCut(x, LocalSetFault::Short);
    x.closed = true;
    if (!x.family)
        return x;
    const std::uint32_t count = ReadLE32(head + kSummaryCountAt);
    if (count == 0)
        return ReadAsCut(x, LocalSetFault::Summary);
    const std::uint64_t held = std::min<std::uint64_t>((size - kEntryOffset) / kEntrySize, kEntrySlots);
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(count, held));
    const std::uint32_t endStamp = ReadLE32(trailer + kStampAt);
    // A longer table (an index-full set's, or one that a damaged count makes
    // as large as the file allows) goes on from there as the entry reader
    // reads it.
    const std::size_t inFirst = firstRead > kEntryOffset ? (firstRead - kEntryOffset) / kEntrySize : 0;
    CIdxEntryReader entries(idx, n, head + kEntryOffset, inFirst,
                            folder != nullptr ? &folder->scratch : nullptr);
    // Filled as read: a table cleared first would touch its memory twice.
    auto table = std::make_shared<std::vector<LocalIdxEntry>>();
    table->reserve(n);
    std::uint64_t stored = 0; // the .vid's bytes of video frames, by the entries
    for (std::size_t k = 0; k < n; ++k) {
        const std::uint8_t* b = entries.Entry(k);
        if (b == nullptr)
            return ReadAsCut(x, LocalSetFault::Short);
        const LocalIdxEntry e = ParseIdxEntry(b);
        // A damaged entry, or a count past the entries written, names items
        // outside the item area.
        if (e.itemPos < kItemListOffset || e.itemPos + kItemSize > size - kTrailerSize)
            return ReadAsCut(x, LocalSetFault::Entries);
        table->push_back(e);
        for (std::size_t ch = 0; ch < 16; ++ch)
            stored += EntryWord(b + kEntryChannelBytesAt + 4 * ch);
    }
    // A .vid cut short under a whole .idx (a power cut) holds less than the
    // frames its records end at: it plays as far as it holds frames, and is
    // listed as cut. Its size alone tells, so no scan opens it.
    const SetStamps now = stamps != nullptr ? *stamps : StampSet(path, LocalFileStamp());
    const LocalFileStamp& vidStamp = now.vid;
    const std::string& vidPath = now.vidPath;
    const bool vidFound = !vidPath.empty();
    if (vidFound && vidStamp.size < kHeaderSize + stored + kTrailerSize)
        x.ref.cut = true;
    // A .vih that came back short under a whole .idx (a power cut, a copy
    // cut off) reaches only its last whole record: the set is read as cut
    // from its records. Its size tells without opening it when it is not
    // whole records and a trailer, or ends before the record the last item
    // names (the first of the set's last second). A cut within that second
    // that leaves whole records is found when the set is opened to play.
    //
    // A .vih or .vid of full size may still have come back with a tail of
    // zeros, which only a read at its end shows. The scan looks there only
    // where the stamps give reason, so that a folder of closed sets costs
    // one open a set; a row shown or a set opened looks at the rest
    // (LookAtSetEnds).
    const LocalFileStamp& vihStamp = now.vih;
    const std::string& vihPath = now.vihPath;
    const bool vihFound = !vihPath.empty();
    const bool lookAtEnds =
        idxStamp == nullptr || known == KnownEnds::LookAgain ||
        (known == KnownEnds::Unknown && ((vihFound && EndsGiveReason(*idxStamp, vihStamp)) ||
                                         (vidFound && EndsGiveReason(*idxStamp, vidStamp))));
    x.ref.endsChecked = lookAtEnds || known == KnownEnds::Whole || !vihFound || !vidFound;
    x.siblingsFound = vihFound && vidFound;
    if (vidFound && vihFound) {
        const std::uint64_t vihSize = vihStamp.size;
        const std::uint32_t lastItem =
            size >= kItemListOffset + kItemSize + kTrailerSize ? ReadLE32(tail) : 0;
        if (vihSize < kHeaderSize + kTrailerSize ||
            (vihSize - kHeaderSize - kTrailerSize) % kPrefixSize != 0 ||
            vihSize < std::uint64_t{lastItem} + kPrefixSize + kTrailerSize ||
            (lookAtEnds && !FileEndsWhole(vihPath, VihEndsWhole)))
            return ReadAsCut(x, LocalSetFault::Short);
    }
    if (lookAtEnds && !x.ref.cut && vidFound && !FileEndsWhole(vidPath, VidEndsWhole))
        x.ref.cut = true;
    x.ref.firstTime = ReadLE32(head + kSummaryFirstAt);
    x.ref.lastTime = ReadLE32(head + kSummaryLastAt);
    x.ref.listedLastTime = x.ref.lastTime;
    x.ref.startStamp = ReadLE32(head + kStampAt);
    x.ref.endStamp = endStamp;
    x.ref.entries = static_cast<int>(n);
    // A .vid that ends early is listed with the time its frames reach, and
    // so are its entries: the calendar, the timeline and the lists show, and
    // a Play starts in, only what it holds. (The player reads its entries
    // from the files: a seek into what is lost lands on the nearest frame
    // that is there.)
    std::uint32_t reached = 0;
    if (x.ref.cut && vihFound && ReachedTime(vihPath, vidPath, reached) && reached < x.ref.lastTime) {
        x.ref.lastTime = std::max(reached, x.ref.firstTime);
        x.ref.table = EntriesUpTo(*table, x.ref.lastTime);
        return x;
    }
    x.ref.table = std::move(table);
    return x;
}

namespace {

// A set whose .idx is missing (a power cut just after the files were made, a
// copy that dropped it): its records say it all, as for an .idx that came
// back empty. Its .idx path is where the .idx would be.
IndexedIdx ReadWithoutIdx(const std::string& base, const std::string& stem)
{
    IndexedIdx x;
    x.ref.name = stem;
    x.ref.idxPath = base + stem + ".idx";
    return ReadAsCut(x, LocalSetFault::Missing);
}

} // namespace

// ---------------------------------------------------------------------------
// The folder index

FolderIndex& TheFolderIndex()
{
    // Never destroyed: a read the client no longer waits for may still be
    // running when the process ends.
    static FolderIndex* index = new FolderIndex;
    return *index;
}

void ForgetFolderIndex()
{
    FolderIndex& index = TheFolderIndex();
    std::lock_guard<std::mutex> hold(index.lock);
    index.folder.clear();
    index.sets.clear();
}

namespace {

// One listing of a folder in name order, for finding the sets in it and each
// set's .vih and .vid as FindSiblingFile finds them by path (the writer's
// lower case, then upper case, then any case in the listing's order; the
// first regular file), with a stat of the name alone rather than a walk of
// the whole path and, for names in another case, no second listing. A name
// is looked up in the sorted listing: no table of every name is made for
// the writer's own names.
class CListedSiblings
{
public:
    CListedSiblings(ILocalFolder& folder, const std::vector<std::string>& names)
        : m_folder(folder), m_names(names), m_sorted(names.size())
    {
        std::iota(m_sorted.begin(), m_sorted.end(), std::uint32_t{0});
        std::sort(m_sorted.begin(), m_sorted.end(),
                  [&](std::uint32_t a, std::uint32_t b) { return names[a] < names[b]; });
    }

    // The listing's names in name order, by their place in the listing.
    const std::vector<std::uint32_t>& Sorted() const { return m_sorted; }

    // True when an .idx of the stem of `file` (".vih" at its end) is listed,
    // in any case.
    bool IdxListed(const std::string& file)
    {
        std::string name(file, 0, file.size() - 3);
        if (TryExtensionCases(name, name.size(), "idx",
                              [&](const std::string& tried) { return Exact(tried); }))
            return true;
        name += "idx";
        return ByLower().count(Lower(name)) != 0;
    }

    // The sibling of `file` (".idx" or ".vih" at its end) with `extension`
    // ("vih" or "vid", lower case), and its stamp; empty when none.
    std::string Find(const std::string& file, const char* extension, LocalFileStamp& stamp)
    {
        std::string name(file, 0, file.size() - 3);
        if (TryExtensionCases(name, name.size(), extension,
                              [&](const std::string& tried) { return Listed(tried, stamp); }))
            return name;
        const auto any = ByLower().find(Lower(name));
        if (any != m_byLower.end())
            for (const std::size_t k : any->second)
                if (m_folder.Stat(m_names[k], stamp))
                    return m_names[k];
        return {};
    }

private:
    bool Exact(const std::string& name) const
    {
        const auto at =
            std::lower_bound(m_sorted.begin(), m_sorted.end(), name,
                             [&](std::uint32_t k, const std::string& n) { return m_names[k] < n; });
        return at != m_sorted.end() && m_names[*at] == name;
    }
    bool Listed(const std::string& name, LocalFileStamp& stamp)
    {
        return Exact(name) && m_folder.Stat(name, stamp);
    }
    // Every name by its lower case, in the listing's order: made only when a
    // set's files carry another case than the writer's, or a set has lost
    // its .idx.
    const std::unordered_map<std::string, std::vector<std::size_t>>& ByLower()
    {
        if (!m_byLowerMade) {
            for (std::size_t k = 0; k < m_names.size(); ++k)
                m_byLower[Lower(m_names[k])].push_back(k);
            m_byLowerMade = true;
        }
        return m_byLower;
    }

    ILocalFolder& m_folder;
    const std::vector<std::string>& m_names;
    std::vector<std::uint32_t> m_sorted;
    std::unordered_map<std::string, std::vector<std::size_t>> m_byLower;
    bool m_byLowerMade = false;
};

// The stamps of a set found in a listing by `file`, stamped `own`.
SetStamps ListedSetStamps(CListedSiblings& siblings, const std::string& base, const std::string& file,
                          const LocalFileStamp& own)
{
    SetStamps s;
    s.own = own;
    const std::string vih = siblings.Find(file, "vih", s.vih);
    const std::string vid = siblings.Find(file, "vid", s.vid);
    if (vih.empty())
        s.vih = LocalFileStamp();
    else
        s.vihPath = base + vih;
    if (vid.empty())
        s.vid = LocalFileStamp();
    else
        s.vidPath = base + vid;
    return s;
}

// The folder's .idx files as they are now, in name order: those whose three
// files have not changed since the last scan are not read. One listing of
// the folder gives the sets and their siblings, each file stat'ed once.
// False when abandoned before the end. `left`: what the index found of the
// folder it held before, when this read turned it to another.
bool IndexFolder(const std::string& base, const std::string& folder, LocalScanControl* control,
                 std::vector<IndexedIdx>& result, std::optional<LocalEndsStore>& left)
{
    std::vector<std::pair<std::string, LocalFileStamp>> found;
    const std::unique_ptr<ILocalFolder> listed = LocalFileSource().OpenFolder(folder);
    const std::vector<std::string> names = listed->Names();
    CListedSiblings siblings(*listed, names);
    // In name order: a fixed order, so that equal first times keep one order
    // from run to run.
    for (const std::uint32_t k : siblings.Sorted()) {
        const std::string& file = names[k];
        LocalFileStamp stamp;
        // A set whose .idx is missing is found by its .vih (and kept under
        // that name and stamp).
        const bool set =
            HasExtension(file, ".idx") || (HasExtension(file, ".vih") && !siblings.IdxListed(file));
        if (set && listed->Stat(file, stamp))
            found.push_back({file, stamp});
    }
    FolderIndex& index = TheFolderIndex();
    std::lock_guard<std::mutex> hold(index.lock);
    if (index.folder != base)
        left = TurnFolderIndex(index, base);
    std::map<std::string, IndexedIdx> now;
    FolderReads reads{*listed, std::vector<std::uint8_t>(kFirstRead), {}};
    result.clear();
    result.reserve(found.size());
    for (auto& [file, stamp] : found) {
        // Nobody waits for this scan any more: what it read so far is kept
        // for the next one, the rest is left as it was.
        if (control && control->abandoned.load()) {
            for (auto& [name, x] : now)
                index.sets[name] = std::move(x);
            result.clear();
            return false;
        }
        auto it = index.sets.find(file);
        IndexedIdx x;
        SetStamps stamps = ListedSetStamps(siblings, base, file, stamp);
        if (it != index.sets.end() && it->second.stamp == stamps) {
            x = std::move(it->second);
        } else {
            const std::string stem = file.substr(0, file.size() - 4);
            x = HasExtension(file, ".idx")
                    ? ReadIdxOnly(base + file, stem, &stamps, KeptEnds(index, file, stamps), &reads)
                    : ReadWithoutIdx(base, stem);
            // Kept under the stamps listed: a file that grew meanwhile is read again.
        }
        x.siblingsFound = !stamps.vihPath.empty() && !stamps.vidPath.empty();
        x.stamp = std::move(stamps);
        result.push_back(x);
        now.emplace(std::move(file), std::move(x));
        if (control)
            ++control->progress;
    }
    index.sets = std::move(now);
    return true;
}

void NoteSkipped(LocalScanResult& result, const LocalSetRef& ref, LocalSetFault fault)
{
    if (result.skipped++ == 0) {
        result.firstSkipped = ref.name;
        result.firstFault = fault;
        if (fault == LocalSetFault::Missing)
            result.firstMissing = MissingSetFiles(ref.idxPath);
    }
}

} // namespace

// ---------------------------------------------------------------------------
// The folder scan

std::shared_ptr<const LocalFolderSets> ReadFolderSets(const std::string& folder, LocalScanControl* control)
{
    std::string base = folder;
    if (!base.empty() && base.back() != '/')
        base += '/';
    auto read = std::make_shared<LocalFolderSets>();
    std::optional<LocalEndsStore> left;
    const bool whole = IndexFolder(base, folder, control, read->sets, left);
    // What was found of the folder read before stays for its next read,
    // this run's or the next's: written outside the index's lock (the disk
    // may be slow).
    if (left)
        KeepLocalEndsStore(*left);
    if (!whole)
        return nullptr;
    return read;
}

LocalScanResult PickScanSets(const LocalFolderSets& read, LocalScan scan, std::size_t limit)
{
    LocalScanResult result;
    const std::vector<IndexedIdx>& sets = read.sets;
    const std::size_t cap = scan == LocalScan::Calendar ? sets.size() : std::min(limit, sets.size());
    std::uint32_t firstCutTime = 0;
    for (const IndexedIdx& x : sets) {
        if (result.sets.size() >= cap)
            break;
        // A set a writer of ours still holds has no trailer yet: it is being
        // written, not cut, and until a frame of it is whole it is not there.
        if (!x.closed && x.headerOk && IsBackupSetHeld(x.ref.idxPath)) {
            if (x.family && x.fault == LocalSetFault::None) {
                LocalSetRef ref = x.ref;
                ref.cut = false;
                ref.indexDamaged = false;
                ref.writing = true;
                result.sets.push_back(std::move(ref));
            }
            continue;
        }
        const LocalSetFault fault = x.headerOk && !x.family ? LocalSetFault::Family : x.fault;
        if (fault == LocalSetFault::None) {
            // The notice names the earliest set cut short by its footage's
            // time, as play orders sets: names need not sort by time.
            if (x.ref.cut && (result.cut++ == 0 || x.ref.firstTime < firstCutTime)) {
                result.firstCut = x.ref.name;
                firstCutTime = x.ref.firstTime;
            }
            if (!x.ref.endsChecked)
                ++result.endsUnchecked;
            result.sets.push_back(x.ref);
            // The list shows a set that cannot be played as such, and a
            // Play that meets one names what is missing.
            if (scan == LocalScan::FileList || scan == LocalScan::Play) {
                LocalSetRef& ref = result.sets.back();
                if (!x.siblingsFound)
                    ref.missingFiles = MissingSetFiles(ref.idxPath);
                ref.filesMissing = !ref.missingFiles.empty();
            }
            continue;
        }
        // Another model's sets are not ours to report as damaged.
        if (fault != LocalSetFault::Family)
            NoteSkipped(result, x.ref, fault);
    }
    return result;
}

LocalScanResult ScanDownloadFolder(const std::string& folder, LocalScan scan, std::size_t limit,
                                   LocalScanControl* control)
{
    const std::shared_ptr<const LocalFolderSets> read = ReadFolderSets(folder, control);
    return read ? PickScanSets(*read, scan, limit) : LocalScanResult();
}
