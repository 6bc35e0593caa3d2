// A downloaded file set as any disk, copy or half-finished download may hold
// it: the input's bytes become the set's three files, which go through every
// scan, the playlist in both modes, the calendar and event lists, and the
// player's engine (commands, a seek) for a bounded number of passes.
//
// Input: mode byte, start offset s (u16), seek offset k (u16), command bytes
// (4), lengths of the .idx overlay, the .vih and the .vid parts (u16 each),
// then the parts. mode bit 0: the .idx is a sound skeleton (header, index
// area, items, trailer) with the overlay laid over its summary and first
// entries and the rest of the part appended as items; else the part is the
// whole .idx. mode bit 1: the .vih and .vid get a sound header first. mode
// bit 3: the skeleton's trailer carries its magic (else the set reads as
// never closed). mode bit 4: the set has no .idx (it is found by its .vih and
// rebuilt from its records). mode bit 5: the .vih and .vid were changed after
// the .idx, so that the scan reads their ends; else the rows are looked at
// as the file list looks at the rows it shows. mode bit 6: the look at every
// set's ends that follows the first read runs first. The player seeks early in its
// run and again later, so that the seek's reads of the entry's items (from
// the .idx, or made from the records) run while the set still plays.
#include "FakeDecodeWorker.h"
#include "FuzzSupport.h"

#include "local/LocalCalendar.h"
#include "local/LocalFolderEnds.h"
#include "local/LocalLists.h"
#include "local/LocalPlayCore.h"
#include "local/LocalPlaylist.h"

#include <cstring>

namespace {

class Clock : public ILocalPlayClock
{
public:
    std::int64_t NowMs() override { return now; }
    void WaitFor(int ms) override { now += ms > 0 ? ms : 1; }
    void Wake() override {}
    std::int64_t now = 0;
};

class Worker : public FakeDecodeWorker
{
public:
    bool Queue(std::unique_ptr<QueuedFrame> frame) override
    {
        K5_FUZZ_CHECK(frame && frame->item.size() >= kQueuedItemHeadSize + kFrameHeaderSize);
        return true;
    }
};

class Audio : public IAudioWorker
{
public:
    bool PutBlock(const std::uint8_t*, std::size_t) override { return true; }
    void Flush() override {}
    void Resume() override {}
    bool WaitQueueDrained(std::chrono::milliseconds) override { return true; }
    void Stop() override {}
};

class Sink : public ILocalPlaySink
{
public:
    IDecodeWorker* Worker(int channel) override
    {
        K5_FUZZ_CHECK(channel >= 0 && channel < 16);
        return &worker;
    }
    std::uint16_t VisibleChannels() override { return 0xFFFF; }
    int SingleViewChannel(std::uint16_t mask, int& index) override
    {
        index = 0;
        return mask & 1 ? 0 : -1;
    }
    bool WatermarkOn() override { return true; }
    void SetWatermarkState(int channel, int) override { K5_FUZZ_CHECK(channel >= 0 && channel < 16); }
    void ChainSetup(std::uint32_t, int, bool, int) override {}
    void SetSliderPos(int) override {}
    void SetPlaybackTime(std::uint32_t) override {}
    void CommandDone(int) override {}
    void ReportSkippedSet(const std::string&) override {}
    void PlayEnded() override {}
    std::unique_ptr<IAudioWorker> CreateAudio() override { return std::make_unique<Audio>(); }
    class Worker worker;
};

void SoundHeader(std::string& b)
{
    if (b.size() < 64)
        b.resize(64, '\0');
    std::memcpy(b.data(), "kola5500", 8);
    const std::uint32_t magic = BackupFormat::kHeaderMagic;
    std::memcpy(b.data() + 16, &magic, 4);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    k5fuzz::Reader in(data, size);
    const std::uint8_t mode = in.U8();
    const int startOffset = in.U16();
    const int seekOffset = in.U16();
    std::uint8_t commands[4];
    for (auto& c : commands)
        c = in.U8();
    const std::size_t idxLen = in.U16();
    const std::size_t vihLen = in.U16();
    const std::size_t vidLen = in.U16();
    const std::string idxPart = in.Bytes(idxLen);
    const std::string vihPart = in.Bytes(vihLen);
    const std::string vidPart = in.Bytes(vidLen);

    // The set's files live in memory, read through the same source the disk
    // is read through; their storage stays from input to input (a sound .idx
    // alone is a quarter of a megabyte).
    static CLocalMemoryFiles files;
    static const bool installed = [] {
        SetLocalFileSourceForTesting(&files);
        return true;
    }();
    (void)installed;
    const std::string folder = "/fuzz/Download";
    files.Remove(folder + (mode & 4 ? "/s.vih" : "/s.VIH"));
    // The .idx's storage is made once, as large as the longest skeleton: a
    // block of that size taken afresh (or grown) per input is mapped, faulted
    // in and unmapped again by the sanitizer, which cost more than the set's
    // own reads. A set without its .idx hands the block back before the file
    // goes.
    static std::string spare = [] {
        std::string s;
        s.reserve(BackupFormat::kItemListOffset + 0xFFFF + 64);
        return s;
    }();
    std::string& idx = files.File(folder + "/s.idx");
    if (idx.capacity() < spare.capacity())
        idx.swap(spare);
    std::string& vih = files.File(folder + (mode & 4 ? "/s.VIH" : "/s.vih"));
    std::string& vid = files.File(folder + "/s.vid");

    if (mode & 1) {
        idx.assign(BackupFormat::kItemListOffset, '\0');
        SoundHeader(idx);
        const std::size_t overlay =
            std::min<std::size_t>(idxPart.size(), BackupFormat::kSummarySize + 4 * BackupFormat::kEntrySize);
        std::memcpy(idx.data() + 64, idxPart.data(), std::min<std::size_t>(overlay, idx.size() - 64));
        idx.append(idxPart, overlay, std::string::npos);
        idx.append(64, '\0');
        // Without its magic the trailer is not one: the set reads as never
        // closed and is rebuilt from its items and records.
        if (mode & 8)
            WriteLE32(reinterpret_cast<std::uint8_t*>(idx.data()) + idx.size() - 64 + 16,
                      BackupFormat::kTrailerMagic);
    } else {
        idx = idxPart;
    }
    vih.clear();
    vid.clear();
    if (mode & 2) {
        SoundHeader(vih);
        SoundHeader(vid);
    }
    vih += vihPart;
    vid += vidPart;
    // A copy or a cut after the close leaves the .vih and .vid newer.
    files.SetModified(folder + "/s.idx", 2);
    files.SetModified(folder + (mode & 4 ? "/s.VIH" : "/s.vih"), mode & 32 ? 3 : 1);
    files.SetModified(folder + "/s.vid", mode & 32 ? 3 : 1);
    // Last: the reference to the .idx's bytes ends with it.
    if (mode & 16) {
        spare.swap(idx);
        files.Remove(folder + "/s.idx");
    }

    for (LocalScan scan : {LocalScan::Play, LocalScan::Calendar})
        ScanDownloadFolder(folder, scan);
    // The look that follows the first read leaves no set's ends unread.
    if (mode & 64) {
        const auto truth = LookAtFolderEnds(folder, nullptr);
        K5_FUZZ_CHECK(truth != nullptr);
        for (const LocalSetRef& row : PickScanSets(*truth, LocalScan::Calendar).sets)
            K5_FUZZ_CHECK(row.endsChecked);
    }
    // The rows the file list shows are looked at.
    for (const LocalSetRef& row : ScanDownloadFolder(folder, LocalScan::FileList).sets) {
        const LocalSetRef now = LookAtSetEnds(row);
        K5_FUZZ_CHECK(now.endsChecked && now.name == row.name);
    }
    const LocalScanResult listed = ScanDownloadFolder(folder, LocalScan::Event);
    for (const LocalSetRef& row : listed.sets)
        K5_FUZZ_CHECK(row.endsChecked);
    // The builders also meet sets the scan would refuse.
    LocalSetRef ref;
    ref.name = "s";
    ref.idxPath = folder + "/s.idx";
    {
        CLocalFileSet set;
        if (set.OpenFiles(ref.idxPath) == LocalSetFault::None) {
            ref.firstTime = set.FirstTime();
            ref.startStamp = set.StartStamp();
            ref.endStamp = set.EndStamp();
        }
    }
    const std::vector<LocalPlaySet> sets = OrderAndChainSets({ref});
    // Times wrap as the recorder's 32-bit seconds do.
    auto time32 = [](std::int64_t t) { return static_cast<int>(static_cast<std::uint32_t>(t)); };
    const int start = time32(static_cast<std::int64_t>(ref.firstTime) + startOffset - 100);
    LocalYearMap map;
    ScanRecordedDays(folder, 2000 + (startOffset % 38), map);
    BuildLocalEvents(listed.sets);

    for (int m = 0; m < 2; ++m) {
        Playlist list;
        const LocalPlaylistResult res =
            BuildLocalPlaylist(sets, {m, start, time32(std::int64_t(start) + seekOffset)}, list);
        for (const PlaylistNode& n : list) {
            K5_FUZZ_CHECK(n.nEntryFirstRecord <= n.nEntryRecordsEnd);
            K5_FUZZ_CHECK(n.nFirstPlayRecord >= 64);
        }
        if (res.current == list.end())
            continue;
        Clock clock;
        Sink sink;
        CLocalPlayCore core(sink, clock);
        core.m_nPlayState = 3;
        core.SetPlaylist(&list, res.current);
        core.SetPlayCommand(3);
        if (!core.Begin())
            continue;
        for (int pass = 0; pass < 400; ++pass) {
            if (pass % 100 == 50)
                core.SetPlayCommand(commands[(pass / 100) % 4] % 12);
            // Early near the start (inside a short set), later anywhere.
            if (pass == 10) {
                core.m_nSeekTime = time32(std::int64_t(start) + (seekOffset & 0xFF) - 16);
                core.m_nSeekState = 3;
            }
            if (pass == 120) {
                core.m_nSeekTime = time32(std::int64_t(start) + seekOffset - 30000);
                core.m_nSeekState = 3;
            }
            if (!core.Pass())
                break;
        }
        core.End();
    }
    return 0;
}
