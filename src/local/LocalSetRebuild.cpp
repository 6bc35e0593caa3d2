// Rebuilding a set that is not whole (never closed, or damaged by a power
// cut) from what of it is whole: its item list, its entries and its records.
// Only reads: nothing is written to the operator's files.
#include "local/LocalSetRebuild.h"

#include <algorithm>
#include <mutex>

using namespace BackupFormat;

namespace {

// How far back from the end of the .vih the last whole frame is looked for: a
// cut leaves at most the last few frames partly written.
constexpr std::uint32_t kCutWalkBack = 4096;
// The item list read at most (a day of seconds many times over).
constexpr std::uint64_t kCutItemBytes = 64ull << 20;
// Seconds of a rebuilt entry whose frames are read for its channels and kinds.
constexpr std::size_t kCutSampledSeconds = 64;
constexpr std::uint32_t kCutFramesPerSecond = 256;

struct CutReader
{
    const CLocalFile& vih;
    const CLocalFile& vid;
    std::uint32_t recordsEnd;

    bool Record(std::uint32_t at, std::uint8_t* record) const
    {
        return at >= kHeaderSize && static_cast<std::uint64_t>(at) + kPrefixSize <= recordsEnd &&
               vih.ReadAt(at, record, kPrefixSize);
    }
    // The record's frame, when the .vid holds it whole.
    bool Frame(const std::uint8_t* record, FrameHeaderFields& f) const
    {
        const std::uint32_t at = ReadLE32(record + kRecVidAt);
        std::uint8_t b[kFrameHeadSize];
        if (at < kHeaderSize || !vid.ReadAt(at, b, sizeof b))
            return false;
        ParseFrameHeader(b, f);
        const std::uint64_t end =
            static_cast<std::uint64_t>(at) + kFrameHeadSize + f.data_size + f.audio_size;
        return end <= vid.Size();
    }
};

} // namespace

namespace {

// The items of a set whose .idx names none, from its records: the first
// record of each second and of each segment, while the records follow one
// another in the .vid. `recordsEnd` comes back cut to the first record that
// does not.
bool ItemsFromRecords(const CLocalFile& vih, std::uint32_t& recordsEnd, std::vector<std::uint32_t>& items)
{
    constexpr std::size_t kChunkRecords = 4096;
    // No larger than the records there are: a short set is rebuilt often
    // (every open of it) and needs no chunk of three quarters of a megabyte.
    const std::size_t records = recordsEnd > kHeaderSize ? (recordsEnd - kHeaderSize) / kPrefixSize : 0;
    std::vector<std::uint8_t> chunk(std::min(kChunkRecords, records) * kPrefixSize);
    std::uint32_t lastTime = 0, lastSegment = 0, lastVid = 0;
    const std::size_t maxItems = kCutItemBytes / kItemSize;
    for (std::uint32_t at = static_cast<std::uint32_t>(kHeaderSize); at < recordsEnd;) {
        const std::size_t n = std::min<std::size_t>(kChunkRecords, (recordsEnd - at) / kPrefixSize);
        if (n == 0 || !vih.ReadAt(at, chunk.data(), n * kPrefixSize))
            break;
        for (std::size_t i = 0; i < n; ++i, at += static_cast<std::uint32_t>(kPrefixSize)) {
            const std::uint8_t* record = chunk.data() + i * kPrefixSize;
            const std::uint32_t vidAt = ReadLE32(record + kRecVidAt);
            // Zeros or garbage where a power cut left the .vih unwritten.
            if (vidAt < kHeaderSize || (!items.empty() && vidAt <= lastVid)) {
                recordsEnd = at;
                return !items.empty();
            }
            const std::uint32_t time = ReadLE32(record + kRecTimeAt);
            const std::uint32_t segment = ReadLE32(record + kRecSegmentAt);
            if (items.empty() || time != lastTime || segment != lastSegment) {
                if (items.size() >= maxItems) {
                    recordsEnd = at;
                    return true;
                }
                items.push_back(at);
            }
            lastTime = time;
            lastSegment = segment;
            lastVid = vidAt;
        }
    }
    return !items.empty();
}

} // namespace

bool ReadCutSet(const CLocalFile& idx, const CLocalFile& vih, const CLocalFile& vid, LocalCutSet& out)
{
    out = LocalCutSet();
    const std::uint64_t idxSize = idx.Size();
    const std::uint64_t vihSize = vih.Size();
    if (vihSize < kHeaderSize + kPrefixSize)
        return false;
    // The whole records, and of them the last whose frame the .vid holds whole.
    const std::uint64_t records = std::min<std::uint64_t>((vihSize - kHeaderSize) / kPrefixSize,
                                                          (0xFFFFFFFFull - kHeaderSize) / kPrefixSize);
    const auto wholeEnd = static_cast<std::uint32_t>(kHeaderSize + records * kPrefixSize);
    CutReader r{vih, vid, wholeEnd};
    std::uint8_t record[kPrefixSize];
    std::uint32_t recordsEnd = 0;
    for (std::uint64_t i = 1; i <= std::min<std::uint64_t>(records, kCutWalkBack); ++i) {
        const auto at = static_cast<std::uint32_t>(wholeEnd - i * kPrefixSize);
        FrameHeaderFields f;
        if (r.Record(at, record) && r.Frame(record, f)) {
            recordsEnd = at + static_cast<std::uint32_t>(kPrefixSize);
            break;
        }
    }
    if (recordsEnd == 0)
        return false;
    r.recordsEnd = recordsEnd;

    // The items, each the first record of a second, while they name records
    // that are whole, in writing order.
    std::vector<std::uint32_t> items;
    if (idxSize >= kItemListOffset + kItemSize) {
        const std::uint64_t itemBytes =
            std::min<std::uint64_t>((idxSize - kItemListOffset) / kItemSize * kItemSize, kCutItemBytes);
        std::vector<std::uint8_t> raw(static_cast<std::size_t>(itemBytes));
        if (!raw.empty() && idx.ReadAt(kItemListOffset, raw.data(), raw.size())) {
            for (std::size_t i = 0; i + kItemSize <= raw.size(); i += kItemSize) {
                const std::uint32_t at = ReadLE32(raw.data() + i);
                if (at < kHeaderSize || at >= recordsEnd || (at - kHeaderSize) % kPrefixSize != 0 ||
                    (!items.empty() && at <= items.back()))
                    break;
                items.push_back(at);
            }
        }
    }
    // An .idx that came back empty or as zeros: the records say it all.
    const bool fromVih = items.empty();
    if (fromVih) {
        if (!ItemsFromRecords(vih, recordsEnd, items))
            return false;
        r.recordsEnd = recordsEnd;
    }
    const auto itemAt = [](std::size_t i) {
        return kItemListOffset + kItemSize * static_cast<std::uint64_t>(i);
    };
    out.itemsEnd = itemAt(items.size());
    out.recordsEnd = recordsEnd;

    // The entries of the segments the writer finished, while they hold.
    std::vector<std::size_t> firstItem;
    if (!fromVih && idxSize >= kEntryOffset + kEntrySize * kEntrySlots) {
        CIdxEntryReader table(idx, kEntrySlots);
        for (std::size_t k = 0; k < kEntrySlots; ++k) {
            const std::uint8_t* b = table.Entry(k);
            if (b == nullptr || ReadLE32(b + kMagicAt) != kEntryMagic)
                break;
            const LocalIdxEntry e = ParseIdxEntry(b);
            if (e.itemPos < kItemListOffset || (e.itemPos - kItemListOffset) % kItemSize != 0)
                break;
            const auto i = static_cast<std::size_t>((e.itemPos - kItemListOffset) / kItemSize);
            if (i >= items.size() || (!firstItem.empty() && i <= firstItem.back()))
                break;
            out.entries.push_back(e);
            firstItem.push_back(i);
        }
    }
    // The segment of the record an item names.
    auto segmentOf = [&](std::size_t i, std::uint32_t& segment) {
        if (!r.Record(items[i], record))
            return false;
        segment = ReadLE32(record + kRecSegmentAt);
        return true;
    };
    // The rest begins at the first item of another segment than the last
    // finished one's.
    std::size_t next = 0;
    if (!firstItem.empty()) {
        next = firstItem.back();
        std::uint32_t last = 0, segment = 0;
        if (!segmentOf(next, last))
            next = items.size();
        for (++next; next < items.size(); ++next) {
            if (!segmentOf(next, segment)) {
                next = items.size();
                break;
            }
            if (segment != last)
                break;
        }
    }
    // The segments left unfinished: their items, grouped by segment.
    std::vector<std::pair<std::size_t, std::size_t>> runs; // item ranges [first, end)
    {
        std::uint32_t current = 0, segment = 0;
        for (std::size_t i = next; i < items.size(); ++i) {
            if (!segmentOf(i, segment))
                break;
            if (runs.empty() || segment != current) {
                if (out.entries.size() + runs.size() >= kEntrySlots)
                    break;
                runs.push_back({i, i + 1});
                current = segment;
            } else {
                runs.back().second = i + 1;
            }
        }
    }
    for (std::size_t n = 0; n < runs.size(); ++n) {
        const auto [first, end] = runs[n];
        const std::uint32_t recordsFrom = items[first];
        const std::uint32_t recordsTo = end < items.size() ? items[end] : recordsEnd;
        LocalIdxEntry e;
        e.itemPos = static_cast<std::uint32_t>(itemAt(first));
        e.audioWord = 1;
        if (!r.Record(recordsFrom, record))
            break;
        e.start = ReadLE32(record + kRecTimeAt);
        const std::uint8_t firstKind = record[kRecKindAt];
        std::uint8_t currentKind = firstKind;
        std::uint16_t otherKinds = 0;
        if (!r.Record(recordsTo - static_cast<std::uint32_t>(kPrefixSize), record))
            break;
        e.end = ReadLE32(record + kRecTimeAt);
        // The channels and kinds from the frames of some of its seconds: the
        // first, the last and others spread between.
        const std::size_t seconds = end - first;
        const std::size_t step = std::max<std::size_t>(1, seconds / kCutSampledSeconds);
        for (std::size_t s = 0; s < seconds;
             s = (s + step < seconds || s + 1 == seconds) ? s + step : seconds - 1) {
            const std::size_t i = first + s;
            const std::uint32_t from = items[i];
            const std::uint32_t to =
                std::min<std::uint64_t>(i + 1 < items.size() ? items[i + 1] : recordsEnd,
                                        from + std::uint64_t{kCutFramesPerSecond} * kPrefixSize);
            for (std::uint32_t at = from; at < to && at < recordsTo; at += kPrefixSize) {
                FrameHeaderFields f;
                if (!r.Record(at, record) || !r.Frame(record, f))
                    continue;
                if (f.data_size == 0 || f.channel >= 16)
                    continue;
                e.channelMask |= 1u << f.channel;
                const std::uint8_t kind = record[kRecKindAt];
                if (kind != firstKind) {
                    otherKinds = static_cast<std::uint16_t>(otherKinds | (1u << f.channel));
                    currentKind = kind;
                }
            }
            if (s + 1 >= seconds)
                break;
        }
        e.eventType = firstKind != 0 ? firstKind : currentKind;
        e.cameraFlags = firstKind != 0 ? otherKinds : static_cast<std::uint16_t>(otherKinds ^ e.channelMask);
        e.kind2 = firstKind != 0 ? currentKind : 0;
        out.entries.push_back(e);
    }
    // The last entry the .idx gave, when nothing follows it: its records run
    // to the last whole one, and when the .vih or .vid came back short
    // within it, that record's time is as far as it reaches.
    if (!firstItem.empty() && out.entries.size() == firstItem.size() &&
        r.Record(recordsEnd - static_cast<std::uint32_t>(kPrefixSize), record)) {
        LocalIdxEntry& last = out.entries.back();
        const std::uint32_t reached = ReadLE32(record + kRecTimeAt);
        if (reached >= last.start && reached < last.end)
            last.end = reached;
    }
    if (out.entries.empty())
        return false;
    out.recordsWhole = recordsEnd == wholeEnd && HasVihTrailer(vih) && VihEndsWhole(vih) && VidEndsWhole(vid);
    if (fromVih) {
        out.itemsFromVih = true;
        out.vihItems = std::move(items);
    }
    out.firstTime = out.entries.front().start;
    out.lastTime = out.entries.front().end;
    for (const LocalIdxEntry& e : out.entries) {
        out.firstTime = std::min(out.firstTime, e.start);
        out.lastTime = std::max(out.lastTime, e.end);
    }
    return true;
}

namespace {

// Rebuilt sets by .idx path, kept while the three files keep their stamps:
// the folder scan, the playlist and the player open a set many times.
struct CutCache
{
    struct Kept
    {
        LocalFileStamp stamps[3];
        std::shared_ptr<const LocalCutSet> set;
    };
    std::mutex lock;
    std::map<std::string, Kept> sets;
};

CutCache& TheCutCache()
{
    static CutCache* cache = new CutCache; // never destroyed, as the folder index
    return *cache;
}

} // namespace

std::shared_ptr<const LocalCutSet> CutSetOf(const std::string (&paths)[3], const CLocalFile& idx,
                                            const CLocalFile& vih, const CLocalFile& vid)
{
    LocalFileStamp stamps[3];
    bool stamped = true;
    for (int i = 0; i < 3; ++i) {
        // A missing .idx is a state of the set like any stamp: the set is
        // read from its records until one appears.
        const bool found = LocalFileSource().Stat(paths[i], stamps[i]);
        stamped = (found || (i == 0 && !idx.IsOpen())) && stamped;
    }
    CutCache& cache = TheCutCache();
    if (stamped) {
        std::lock_guard<std::mutex> hold(cache.lock);
        const auto it = cache.sets.find(paths[0]);
        if (it != cache.sets.end() && std::equal(stamps, stamps + 3, it->second.stamps))
            return it->second.set;
    }
    auto set = std::make_shared<LocalCutSet>();
    std::shared_ptr<const LocalCutSet> made;
    if (ReadCutSet(idx, vih, vid, *set))
        made = std::move(set);
    if (!stamped)
        return made;
    std::lock_guard<std::mutex> hold(cache.lock);
    // A few sets at most are ever left open by cuts; the bound keeps a
    // folder of sets being written from filling memory.
    if (cache.sets.size() > 4096)
        cache.sets.clear();
    CutCache::Kept& kept = cache.sets[paths[0]];
    std::copy(stamps, stamps + 3, kept.stamps);
    kept.set = made;
    return made;
}

void ForgetCutSets()
{
    CutCache& cache = TheCutCache();
    std::lock_guard<std::mutex> hold(cache.lock);
    cache.sets.clear();
}
