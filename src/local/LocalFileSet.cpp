#include "local/LocalFileSet.h"

#include "local/LocalSetNames.h"
#include "local/LocalSetRebuild.h"

#include <algorithm>
#include <cctype>
#include <cstring>

using namespace BackupFormat;
using namespace LocalSetNames;

// ---------------------------------------------------------------------------
// Helpers

const char* LocalSetFaultName(LocalSetFault fault)
{
    switch (fault) {
    case LocalSetFault::None:
        return "none";
    case LocalSetFault::Missing:
        return "missing file";
    case LocalSetFault::Short:
        return "short file";
    case LocalSetFault::Magic:
        return "no header magic";
    case LocalSetFault::Summary:
        return "empty summary";
    case LocalSetFault::Entries:
        return "damaged entries";
    case LocalSetFault::Family:
        return "other model";
    case LocalSetFault::Cut:
        return "cut short, nothing whole";
    }
    return "?";
}

bool IsFamilyStem(const std::uint8_t* header, std::size_t length)
{
    static const char kFamily[] = "kola5";
    if (header == nullptr)
        return false;
    const std::size_t n = std::min(length, kStemSize);
    for (std::size_t i = 0; i < 5; ++i) {
        if (i >= n || header[i] == 0)
            return false;
        if (std::tolower(header[i]) != kFamily[i])
            return false;
    }
    return true;
}

std::string FindSiblingFile(const std::string& path, const char* extension, LocalFileStamp* stamp)
{
    // One stat a name tried, which gives the stamp when it is asked for.
    ILocalFileSource& source = LocalFileSource();
    auto exists = [&](const std::string& candidate) {
        return stamp != nullptr ? source.Stat(candidate, *stamp) : source.IsRegularFile(candidate);
    };
    const std::size_t dot = path.rfind('.');
    const std::size_t slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    std::string candidate(path, 0, dot + 1);
    if (TryExtensionCases(candidate, dot + 1, extension, exists))
        return candidate;
    const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    const std::string want =
        Lower(path.substr(slash == std::string::npos ? 0 : slash + 1, dot - (slash + 1)) + "." + extension);
    for (const std::string& name : source.Names(folder)) {
        if (Lower(name) == want) {
            candidate = folder + "/" + name;
            if (exists(candidate))
                return candidate;
        }
    }
    return {};
}

std::string MissingSetFiles(const std::string& idxPath)
{
    const std::size_t slash = idxPath.rfind('/');
    std::string stem = idxPath.substr(slash == std::string::npos ? 0 : slash + 1);
    const std::size_t dot = stem.rfind('.');
    if (dot != std::string::npos)
        stem.resize(dot);
    std::string missing;
    for (const char* extension : {"vih", "vid"}) {
        if (FindSiblingFile(idxPath, extension).empty())
            missing += (missing.empty() ? "" : ", ") + stem + "." + extension;
    }
    return missing;
}

// ---------------------------------------------------------------------------
// Sets never closed

bool HasIdxTrailer(const CLocalFile& idx)
{
    const std::uint64_t size = idx.Size();
    if (size < kItemListOffset + kTrailerSize)
        return false;
    bool ok = true;
    return idx.ReadU32At(size - kTrailerSize + kMagicAt, ok) == kTrailerMagic && ok;
}

bool HasVihTrailer(const CLocalFile& vih)
{
    const std::uint64_t size = vih.Size();
    if (size < kHeaderSize + kTrailerSize || (size - kHeaderSize - kTrailerSize) % kPrefixSize != 0)
        return false;
    bool ok = true;
    return vih.ReadU32At(size - kTrailerSize + kMagicAt, ok) == kTrailerMagic && ok;
}

// ---------------------------------------------------------------------------
// CLocalFileSet

LocalSetFault CLocalFileSet::OpenFiles(const std::string& idxPath)
{
    Close();
    m_idxPath = idxPath;
    m_vihPath = FindSiblingFile(idxPath, "vih");
    m_vidPath = FindSiblingFile(idxPath, "vid");
    if (!m_vih.Open(m_vihPath) || !m_vid.Open(m_vidPath)) {
        Close();
        m_idxPath = idxPath;
        return LocalSetFault::Missing;
    }
    // Without its .idx (a power cut just after the files were made, a copy
    // that dropped it) a set is still whole in its records: it is rebuilt
    // from them like an .idx that came back empty.
    m_idx.Open(m_idxPath);
    // A set is read as its .idx says only when the .idx and the .vih are
    // whole: a power cut can leave the file written in place empty or as
    // zeros beside most of the frames, and a .vih that came back short
    // under a whole .idx reaches only its last whole record. (A .vid cut
    // short under a whole .idx reads as far as it holds frames.)
    std::uint8_t header[kHeaderSize];
    const bool whole = m_idx.IsOpen() && HasIdxTrailer(m_idx) && m_idx.ReadAt(0, header, sizeof header) &&
                       ReadLE32(header + kMagicAt) == kHeaderMagic && HasVihTrailer(m_vih) &&
                       CheckClosedIndex() == LocalSetFault::None;
    if (!whole) {
        m_bCut = true;
        const std::string paths[3] = {m_idxPath, m_vihPath, m_vidPath};
        m_cut = CutSetOf(paths, m_idx, m_vih, m_vid);
    }
    return LocalSetFault::None;
}

void CLocalFileSet::Close()
{
    m_idx.Close();
    m_vih.Close();
    m_vid.Close();
    m_bCut = false;
    m_cut.reset();
}

std::uint32_t CLocalFileSet::StartStamp() const
{
    bool ok = true;
    const std::uint32_t v = m_idx.ReadU32At(kStampAt, ok);
    return ok ? v : 0;
}

std::uint32_t CLocalFileSet::EndStamp() const
{
    // A set never closed continues nowhere; one that was closed (its .idx
    // ends in its trailer) and came back short still continues where its
    // writer went on.
    if (m_bCut && !HasIdxTrailer(m_idx))
        return 0;
    const std::uint64_t size = m_idx.Size();
    if (size < kItemListOffset + kTrailerSize)
        return 0;
    bool ok = true;
    const std::uint32_t v = m_idx.ReadU32At(size - kTrailerSize + kStampAt, ok);
    return ok ? v : 0;
}

std::uint32_t CLocalFileSet::FirstTime() const
{
    if (m_bCut)
        return m_cut ? m_cut->firstTime : 0;
    bool ok = true;
    const std::uint32_t v = m_idx.ReadU32At(kSummaryFirstAt, ok);
    return ok ? v : 0;
}

std::uint32_t CLocalFileSet::LastTime() const
{
    if (m_bCut)
        return m_cut ? m_cut->lastTime : 0;
    bool ok = true;
    const std::uint32_t v = m_idx.ReadU32At(kSummaryLastAt, ok);
    return ok ? v : 0;
}

int CLocalFileSet::EntryCount() const
{
    if (m_bCut)
        return m_cut ? static_cast<int>(m_cut->entries.size()) : 0;
    bool ok = true;
    const std::uint32_t count = m_idx.ReadU32At(kSummaryCountAt, ok);
    if (!ok)
        return 0;
    // The index area holds 1024 entryArea; a larger count would read the items as
    // entries.
    const std::uint64_t size = m_idx.Size();
    std::uint64_t held = 0;
    if (size > kEntryOffset)
        held = std::min<std::uint64_t>((size - kEntryOffset) / kEntrySize, kEntrySlots);
    return static_cast<int>(std::min<std::uint64_t>(count, held));
}

bool CLocalFileSet::ReadEntry(int k, LocalIdxEntry& e) const
{
    if (m_bCut) {
        if (!m_cut || k < 0 || k >= static_cast<int>(m_cut->entries.size()))
            return false;
        e = m_cut->entries[static_cast<std::size_t>(k)];
        return true;
    }
    if (k < 0 || k >= static_cast<int>(kEntrySlots))
        return false;
    std::uint8_t b[kEntrySize];
    if (!m_idx.ReadAt(kEntryOffset + kEntrySize * static_cast<std::uint64_t>(k), b, sizeof b))
        return false;
    e = ParseIdxEntry(b);
    return true;
}

LocalIdxEntry ParseIdxEntry(const std::uint8_t* b)
{
    LocalIdxEntry e;
    e.start = EntryWord(b + kEntryStartAt);
    e.end = EntryWord(b + kEntryEndAt);
    e.itemPos = EntryWord(b + kEntryItemsAt);
    e.channelMask = EntryWord(b + kEntryMaskAt) & EntryWord(b + kEntryMask2At);
    e.audioWord = EntryWord(b + kEntryAudioAt);
    e.eventType = b[kEntryEventAt];
    e.cameraFlags = static_cast<std::uint16_t>(b[kEntryFlagsAt] | (b[kEntryFlagsAt + 1] << 8));
    e.kind2 = b[kEntryKind2At];
    return e;
}

const std::uint8_t* CIdxEntryReader::Entry(std::size_t k)
{
    if (k >= m_count)
        return nullptr;
    if (k < m_givenCount)
        return m_given + k * kEntrySize;
    // The entries kept in m_rest begin after those given, or after the
    // first read's.
    const std::size_t restFrom = m_givenCount > 0 ? m_givenCount : kFirstEntries;
    while (k >= m_read) {
        if (m_failed)
            return nullptr;
        std::uint8_t* to = m_first;
        std::size_t entries = std::min(kFirstEntries, m_count);
        if (m_read > 0) {
            // Made when the first read's entries were all wanted: the rest
            // is read over before it is used, so it is not cleared.
            const std::size_t rest = (m_count - restFrom) * kEntrySize;
            if (m_rest == nullptr) {
                if (m_scratch != nullptr) {
                    if (m_scratch->size() < rest)
                        m_scratch->resize(rest);
                    m_rest = m_scratch->data();
                } else {
                    m_own = std::make_unique_for_overwrite<std::uint8_t[]>(rest);
                    m_rest = m_own.get();
                }
            }
            to = m_rest + (m_read - restFrom) * kEntrySize;
            entries = std::min(m_read, m_count - m_read);
        }
        if (!m_idx.ReadAt(kEntryOffset + kEntrySize * static_cast<std::uint64_t>(m_read), to,
                          entries * kEntrySize)) {
            m_failed = true;
            return nullptr;
        }
        m_read += entries;
    }
    return k < restFrom ? m_first + k * kEntrySize : m_rest + (k - restFrom) * kEntrySize;
}

std::uint64_t CLocalFileSet::ItemAreaEnd() const
{
    if (m_bCut)
        return m_cut ? m_cut->itemsEnd : 0;
    const std::uint64_t size = m_idx.Size();
    return size >= kTrailerSize ? size - kTrailerSize : 0;
}

bool CLocalFileSet::ReadItem(std::uint64_t pos, std::uint32_t& vihOffset) const
{
    if (pos < kItemListOffset || pos + kItemSize > ItemAreaEnd())
        return false;
    if (m_bCut && m_cut && m_cut->itemsFromVih) {
        if ((pos - kItemListOffset) % kItemSize != 0)
            return false;
        vihOffset = m_cut->vihItems[static_cast<std::size_t>((pos - kItemListOffset) / kItemSize)];
        return true;
    }
    bool ok = true;
    vihOffset = m_idx.ReadU32At(pos, ok);
    return ok;
}

std::vector<std::uint32_t> CLocalFileSet::ReadItems(std::uint64_t pos, std::size_t count) const
{
    std::vector<std::uint32_t> items;
    const std::uint64_t areaEnd = ItemAreaEnd();
    if (pos < kItemListOffset || pos >= areaEnd || (pos - kItemListOffset) % kItemSize != 0)
        return items;
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(count, (areaEnd - pos) / kItemSize));
    if (m_bCut && m_cut && m_cut->itemsFromVih) {
        const auto first =
            m_cut->vihItems.begin() + static_cast<std::ptrdiff_t>((pos - kItemListOffset) / kItemSize);
        items.assign(first, first + static_cast<std::ptrdiff_t>(n));
        return items;
    }
    std::vector<std::uint8_t> raw(n * kItemSize);
    if (raw.empty() || !m_idx.ReadAt(pos, raw.data(), raw.size()))
        return items;
    items.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        items[i] = ReadLE32(raw.data() + i * kItemSize);
    return items;
}

std::uint32_t CLocalFileSet::VihRecordsEnd() const
{
    if (m_bCut)
        return m_cut ? m_cut->recordsEnd : static_cast<std::uint32_t>(kHeaderSize);
    const std::uint64_t size = m_vih.Size();
    if (size < kHeaderSize + kTrailerSize)
        return static_cast<std::uint32_t>(kHeaderSize);
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(size - kTrailerSize, 0xFFFFFFFFu));
}

std::vector<std::uint32_t> CLocalFileSet::EntryRecordBounds() const
{
    const int n = EntryCount();
    const std::uint32_t end = VihRecordsEnd();
    std::vector<std::uint32_t> a(static_cast<std::size_t>(n) + 1, end);
    std::uint32_t floor = static_cast<std::uint32_t>(kHeaderSize);
    for (int k = 0; k < n; ++k) {
        LocalIdxEntry e;
        std::uint32_t first = end;
        if (ReadEntry(k, e) && ReadItem(e.itemPos, first))
            first = std::clamp(first, floor, end);
        else
            first = std::max(floor, end);
        a[static_cast<std::size_t>(k)] = first;
        floor = first;
    }
    return a;
}

bool CLocalFileSet::ReadRecord(std::uint32_t vihOffset, std::uint8_t* record) const
{
    if (vihOffset < kHeaderSize || static_cast<std::uint64_t>(vihOffset) + kPrefixSize > VihRecordsEnd())
        return false;
    return m_vih.ReadAt(vihOffset, record, kPrefixSize);
}

bool CLocalFileSet::ReadFrameHeader(std::uint32_t vidOffset, FrameHeaderFields& fields) const
{
    std::uint8_t b[kFrameHeadSize];
    if (vidOffset < kHeaderSize || !m_vid.ReadAt(vidOffset, b, sizeof b))
        return false;
    ParseFrameHeader(b, fields);
    return true;
}

LocalSetFault CLocalFileSet::Validate(LocalFamilyFile familyFile)
{
    std::uint8_t header[kHeaderSize];
    const bool idxHeader =
        m_idx.ReadAt(0, header, sizeof header) && ReadLE32(header + kMagicAt) == kHeaderMagic;
    // A set rebuilt after a power cut may have lost its .idx header with the
    // rest of the .idx: its .vih says which family it is.
    if (!idxHeader && !m_bCut)
        return m_idx.Size() < kHeaderSize ? LocalSetFault::Short : LocalSetFault::Magic;
    std::uint8_t stem[kStemSize];
    const CLocalFile& checked = familyFile == LocalFamilyFile::Vid ? m_vid : idxHeader ? m_idx : m_vih;
    if (!checked.ReadAt(0, stem, sizeof stem))
        return LocalSetFault::Short;
    if (!IsFamilyStem(stem, sizeof stem))
        return LocalSetFault::Family;
    std::uint8_t vihHeader[kHeaderSize];
    if (!m_vih.ReadAt(0, vihHeader, sizeof vihHeader) || !m_vid.ReadAt(0, vihHeader, sizeof vihHeader))
        return LocalSetFault::Short;
    // A set never closed has what was rebuilt of it, checked as it was read.
    if (m_bCut)
        return m_cut ? LocalSetFault::None : LocalSetFault::Cut;
    return CheckClosedIndex();
}

LocalSetFault CLocalFileSet::CheckClosedIndex() const
{
    // Until the writer closes a set its summary stays zero and it has no
    // trailer: such a set is not yet one to read.
    if (m_idx.Size() < kItemListOffset + kTrailerSize)
        return LocalSetFault::Short;
    bool ok = true;
    const std::uint32_t count = m_idx.ReadU32At(kSummaryCountAt, ok);
    if (!ok || count == 0)
        return LocalSetFault::Summary;
    const int n = EntryCount();
    const std::uint32_t recordsEnd = VihRecordsEnd();
    CIdxEntryReader table(m_idx, static_cast<std::size_t>(n));
    std::uint32_t previous = static_cast<std::uint32_t>(kHeaderSize);
    for (int k = 0; k < n; ++k) {
        const std::uint8_t* b = table.Entry(static_cast<std::size_t>(k));
        if (b == nullptr)
            return LocalSetFault::Entries;
        const LocalIdxEntry e = ParseIdxEntry(b);
        std::uint32_t first = 0;
        if (!ReadItem(e.itemPos, first))
            return LocalSetFault::Entries;
        if (first < previous || first >= recordsEnd || (first - kHeaderSize) % kPrefixSize != 0)
            return LocalSetFault::Entries;
        previous = first;
    }
    return LocalSetFault::None;
}

// ---------------------------------------------------------------------------
// The ends of a set's files

// The .vih ends as the writer's close leaves it: its trailer after a last
// record that names a frame. A tail the file system gave back as zeros (a
// crash after the size grew, a failing stick), or a file cut inside its last
// second at a size that passes for whole, lacks them. One read at its end.
bool VihEndsWhole(const CLocalFile& vih)
{
    const std::uint64_t size = vih.Size();
    std::uint8_t tail[kPrefixSize + kTrailerSize];
    if (size < kHeaderSize + sizeof tail || !vih.ReadAt(size - sizeof tail, tail, sizeof tail))
        return false;
    return ReadLE32(tail + kPrefixSize + kMagicAt) == kTrailerMagic &&
           ReadLE32(tail + kRecVidAt) >= kHeaderSize && ReadLE32(tail + kRecTimeAt) != 0;
}

// The .vid ends in its trailer; one read at its end.
bool VidEndsWhole(const CLocalFile& vid)
{
    bool ok = true;
    return vid.Size() >= kHeaderSize + kTrailerSize &&
           vid.ReadU32At(vid.Size() - kTrailerSize + kMagicAt, ok) == kTrailerMagic && ok;
}

// The same for a file not yet open.
bool FileEndsWhole(const std::string& path, bool (*endsWhole)(const CLocalFile&))
{
    CLocalFile file;
    return file.Open(path) && endsWhole(file);
}

// The time of the last record of a closed set whose frame its .vid holds
// whole, for a .vid that came back short or with a tail of zeros. The
// records name their frames in the order the .vid holds them, so the
// frames held whole are a run from the first: it is found by halving, a
// few reads. False when not one frame is whole.
bool ReachedTime(const std::string& vihPath, const std::string& vidPath, std::uint32_t& time)
{
    CLocalFile vih, vid;
    if (!vih.Open(vihPath) || !vid.Open(vidPath))
        return false;
    const std::uint64_t vihSize = vih.Size();
    if (vihSize < kHeaderSize + kTrailerSize + kPrefixSize)
        return false;
    const std::uint64_t records = (vihSize - kHeaderSize - kTrailerSize) / kPrefixSize;
    const std::uint64_t vidSize = vid.Size();
    std::uint8_t record[kPrefixSize];
    auto whole = [&](std::uint64_t k) {
        std::uint8_t head[kFrameHeadSize];
        if (!vih.ReadAt(kHeaderSize + k * kPrefixSize, record, sizeof record))
            return false;
        const std::uint64_t at = ReadLE32(record + kRecVidAt);
        if (at < kHeaderSize || !vid.ReadAt(at, head, sizeof head))
            return false;
        FrameHeaderFields f;
        ParseFrameHeader(head, f);
        return f.marker == kFrameMarker && at + kFrameHeadSize + f.data_size + f.audio_size <= vidSize;
    };
    if (!whole(0))
        return false;
    std::uint64_t lo = 0, hi = records; // whole(lo); records from hi on are not
    while (hi - lo > 1) {
        const std::uint64_t mid = lo + (hi - lo) / 2;
        if (whole(mid))
            lo = mid;
        else
            hi = mid;
    }
    if (!whole(lo))
        return false;
    time = ReadLE32(record + kRecTimeAt);
    return true;
}

bool CLocalFileSet::IndexDamagedOnly() const
{
    return m_bCut && m_cut && m_cut->recordsWhole;
}

bool CLocalFileSet::EndsWhole() const
{
    return !m_bCut && VihEndsWhole(m_vih) && VidEndsWhole(m_vid);
}
