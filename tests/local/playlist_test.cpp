// The folder scan and the playlist over sets written by the real download
// writer: family check, damaged sets, order and chaining of split backups,
// the two play modes with their cuts, and the clamps against bad counts.
#include "LocalTestData.h"
#include "LocalTestDir.h"
#include "local/LocalFolderEnds.h"
#include "local/LocalLists.h"
#include "local/LocalPlaylist.h"
#include "net/Wire.h"
#include "streams/LocalSetBuilder.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <set>

using namespace k5streams;
namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t T0 = 0x50000000;

// Two entries: seconds 0-9 (segment 1) and, after a gap, 20-29 (segment 2).
std::vector<LocalFrameSpec> TwoEntries(std::uint32_t start = T0)
{
    auto a = MakeLocalRun(start, 10, 0x3, 2, 0, 1);
    auto b = MakeLocalRun(start + 20, 10, 0x3, 2, 0, 2);
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::array<std::string, 3> WriteOne(const std::string& dir, const std::string& name,
                                    const std::vector<LocalFrameSpec>& frames, bool served = true)
{
    LocalSetOptions o;
    o.folder = dir;
    o.name = name;
    o.servedModel = served;
    auto files = WriteLocalSets(o, frames);
    EXPECT_EQ(files.size(), 1u);
    return files.empty() ? std::array<std::string, 3>{} : files[0];
}

std::uint32_t RecordTime(const std::string& vih, int offset)
{
    CLocalFile f;
    EXPECT_TRUE(f.Open(vih));
    bool ok = true;
    return f.ReadU32At(static_cast<std::uint64_t>(offset) + 24, ok);
}

// One backup "split" of two four-second segments (T0 and T0+200), split
// after the first segment's frames.
std::vector<std::array<std::string, 3>> WriteSplitBackup(const std::string& dir)
{
    std::vector<LocalFrameSpec> frames = MakeLocalRun(T0, 4, 1, 1, 0, 1);
    auto later = MakeLocalRun(T0 + 200, 4, 1, 1, 0, 2);
    frames.insert(frames.end(), later.begin(), later.end());
    LocalSetOptions o;
    o.folder = dir;
    o.name = "split";
    o.splitSize = 1500;
    return WriteLocalSets(o, frames);
}

std::vector<const PlaylistNode*> Nodes(const Playlist& list)
{
    std::vector<const PlaylistNode*> v;
    for (const auto& n : list)
        v.push_back(&n);
    return v;
}

} // namespace

TEST(LocalScan, FamilyCaseSiblingsAndDamagedSetsTable)
{
    const std::string dir = LocalScratch();
    const auto good = WriteOne(dir, "a_good", TwoEntries());
    WriteOne(dir, "b_other", TwoEntries(), false);
    const auto caps = WriteOne(dir, "c_caps", TwoEntries());
    ASSERT_TRUE(PatchFile(caps[2], 0, {'K', 'O', 'L', 'A', '5', '5', '0', '0'}));
    ASSERT_TRUE(PatchFile(caps[0], 0, {'K', 'O', 'L', 'A', '5', '5', '0', '0'}));
    const auto upper = WriteOne(dir, "d_upper", TwoEntries());
    fs::rename(upper[1], dir + "/d_upper.VIH");
    fs::rename(upper[2], dir + "/d_upper.Vid");
    struct Damage
    {
        const char* name;
        std::function<void(const std::array<std::string, 3>&)> apply;
        LocalSetFault fault;
        bool cut;          // read from what its files hold whole
        bool indexDamaged; // ... which is every picture: only its index was damaged
    };
    // What a power cut leaves of an .idx (cut short, a lost header or
    // summary, a damaged entry, none at all) or of a .vih: the set is rebuilt
    // from its records as far as they are whole.
    const std::vector<Damage> damages = {
        {"e_novid", [](auto& f) { fs::remove(f[2]); }, LocalSetFault::Missing, false, false},
        {"f_shortidx", [](auto& f) { TruncateFile(f[0], 40); }, LocalSetFault::None, true, true},
        {"g_magic", [](auto& f) { PatchFile(f[0], 16, LE(0x12345678)); }, LocalSetFault::None, true, true},
        {"h_zerosummary", [](auto& f) { PatchFile(f[0], 96, LE(0)); }, LocalSetFault::None, true, true},
        {"i_items", [](auto& f) { PatchFile(f[0], 192 + 256 + 32, LE(0xFFFFFF00)); }, LocalSetFault::None,
         true, true},
        {"j_shortvih", [](auto& f) { TruncateFile(f[1], 10); }, LocalSetFault::Short, true, false},
        {"k_cutvih", [](auto& f) { TruncateFile(f[1], 64 + 192 * 3); }, LocalSetFault::None, true, false},
        {"k_noidx", [](auto& f) { fs::remove(f[0]); }, LocalSetFault::None, true, true},
    };
    for (const Damage& d : damages) {
        const auto files = WriteOne(dir, d.name, TwoEntries());
        d.apply(files);
        CLocalFileSet set;
        LocalSetFault fault = set.OpenFiles(files[0]);
        if (fault == LocalSetFault::None)
            fault = set.Validate(LocalFamilyFile::Idx);
        EXPECT_EQ(fault, d.fault) << d.name << ": " << LocalSetFaultName(fault);
        EXPECT_EQ(set.IsCut(), d.cut) << d.name;
        EXPECT_EQ(set.IndexDamagedOnly(), d.indexDamaged) << d.name;
    }
    // A set this process's writer holds open: being written, not cut.
    BackupSetOptions open;
    open.folder = dir;
    open.name = "l_writing";
    open.servedModel = true;
    CBackupSetWriter writing(open);
    ASSERT_TRUE(writing.Open());
    for (const auto& s : MakeLocalRun(T0, 3, 1)) {
        const auto f = MakeLocalFrame(s);
        ASSERT_TRUE(writing.WriteFrame(f.data(), f.size()));
    }

    // Every scan reads the .idx of a whole set and the sizes of its .vih and
    // .vid: a set whose .vid is missing is still listed (the playlist checks
    // the three files of each set and leaves out those it cannot play); one
    // whose .vih came back short is read from its records, and told when
    // not one of them is whole; one without its .idx is found by its .vih.
    const std::vector<std::string> listed = {"a_good",     "c_caps",  "d_upper",       "e_novid",
                                             "f_shortidx", "g_magic", "h_zerosummary", "i_items",
                                             "k_cutvih",   "k_noidx", "l_writing"};
    for (LocalScan scan : {LocalScan::Play, LocalScan::Calendar, LocalScan::Event, LocalScan::FileList}) {
        SCOPED_TRACE(static_cast<int>(scan));
        const LocalScanResult r = ScanDownloadFolder(dir, scan);
        std::vector<std::string> names, cut, indexDamaged;
        for (const auto& s : r.sets) {
            names.push_back(s.name);
            if (s.cut)
                cut.push_back(s.name);
            if (s.indexDamaged)
                indexDamaged.push_back(s.name);
            // The file list and Play look for the sets' other files.
            const bool looks = scan == LocalScan::FileList || scan == LocalScan::Play;
            EXPECT_EQ(s.filesMissing, looks && s.name == "e_novid") << s.name;
            EXPECT_EQ(s.missingFiles, looks && s.name == "e_novid" ? "e_novid.vid" : "") << s.name;
            EXPECT_EQ(s.writing, s.name == "l_writing") << s.name;
        }
        EXPECT_EQ(names, listed);
        EXPECT_EQ(cut, (std::vector<std::string>{"k_cutvih"}));
        EXPECT_EQ(indexDamaged,
                  (std::vector<std::string>{"f_shortidx", "g_magic", "h_zerosummary", "i_items", "k_noidx"}));
        EXPECT_EQ(r.skipped, 1);
        EXPECT_EQ(r.firstSkipped, "j_shortvih");
        EXPECT_EQ(r.cut, 1);
        EXPECT_EQ(r.firstCut, "k_cutvih");
    }
    Playlist list;
    const LocalPlaylistResult built = BuildLocalPlaylist(
        OrderAndChainSets(ScanDownloadFolder(dir, LocalScan::Play).sets), {0, int(T0), 0}, list);
    EXPECT_EQ(built.skipped, 1);
    EXPECT_EQ(built.firstSkipped, "e_novid");
    std::set<std::string> played;
    for (const PlaylistNode& n : list)
        played.insert(fs::path(n.strIdxPath).stem().string());
    EXPECT_EQ(played,
              (std::set<std::string>{"a_good", "c_caps", "d_upper", "f_shortidx", "g_magic", "h_zerosummary",
                                     "i_items", "k_cutvih", "k_noidx", "l_writing"}));

    const LocalScanResult r = ScanDownloadFolder(dir, LocalScan::Play, 2);
    EXPECT_EQ(r.sets.size(), 2u);
    EXPECT_EQ(r.sets[0].firstTime, T0);
    EXPECT_EQ(r.sets[0].lastTime, T0 + 29);
    EXPECT_EQ(r.sets[0].entries, 2);
    writing.Close();
}

// A play request that names its set: playback begins in that set whatever
// other download holds the same time, and when it cannot be read nothing
// else takes its place.
TEST(LocalPlaylist, AChosenSetPlaysItselfOrNothing)
{
    const std::string dir = LocalScratch();
    WriteOne(dir, "a_one", MakeLocalRun(T0, 10, 0x3));
    WriteOne(dir, "b_two", MakeLocalRun(T0, 10, 0x80));
    const auto gone = WriteOne(dir, "c_gone", MakeLocalRun(T0 + 50, 10, 0x4));
    WriteOne(dir, "d_after", MakeLocalRun(T0 + 75, 10, 0x8));
    fs::remove(gone[1]);
    const struct
    {
        const char* set;
        int start;
        const char* plays; // empty: nothing
        std::uint32_t mask;
    } cases[] = {
        {"a_one", int(T0), "a_one", 0x3},
        {"b_two", int(T0), "b_two", 0x80},
        {"", int(T0), "a_one", 0x3}, // no choice: the first set that holds the start
        {"c_gone", int(T0 + 50), "", 0},
        {"", int(T0 + 50), "d_after", 0x8}, // no choice: the next set plays, and the gone one is told
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.set) + " at " + std::to_string(c.start - int(T0)));
        Playlist list;
        const LocalPlaylistResult r = StartLocalPlaylist(
            OrderAndChainSets(ScanDownloadFolder(dir, LocalScan::Play).sets), {0, c.start, 0}, list, c.set);
        if (*c.plays == 0) {
            EXPECT_EQ(r.current, list.end());
        } else {
            ASSERT_NE(r.current, list.end());
            EXPECT_EQ(fs::path(r.current->strIdxPath).stem().string(), c.plays);
            EXPECT_EQ(r.current->nChannelMask, c.mask);
        }
        const bool told = std::string(c.set) == "c_gone" || c.start == int(T0 + 50);
        EXPECT_EQ(r.skipped, told ? 1 : 0);
        EXPECT_EQ(r.firstSkipped, told ? "c_gone" : "");
    }
}

// The same folder read from memory (the fuzz target's way in) and from the
// disk: every scan finds the same sets, skips the same ones and reads the
// same times and sizes; sibling names are matched without regard to case in
// both; and the disk is the source again once the memory is taken away.
TEST(LocalScan, FilesInMemoryScanAsTheSameFilesOnDisk)
{
    const std::string dir = LocalScratch();
    WriteOne(dir, "a_good", TwoEntries());
    WriteOne(dir, "b_other", TwoEntries(), false);
    const auto upper = WriteOne(dir, "c_upper", TwoEntries(T0 + 100));
    fs::rename(upper[1], dir + "/c_upper.VIH");
    fs::rename(upper[2], dir + "/c_upper.Vid");
    const auto cut = WriteOne(dir, "d_cut", TwoEntries());
    TruncateFile(cut[1], 64 + 192 * 3);
    const auto novid = WriteOne(dir, "e_novid", TwoEntries());
    fs::remove(novid[2]);
    fs::create_directories(dir + "/below");
    WriteOne(dir + "/below", "f_below", TwoEntries());

    CLocalMemoryFiles memory;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        memory.File(entry.path().string()).assign(std::istreambuf_iterator<char>(in), {});
    }

    for (LocalScan scan : {LocalScan::Play, LocalScan::Calendar, LocalScan::Event, LocalScan::FileList}) {
        SCOPED_TRACE(static_cast<int>(scan));
        const LocalScanResult disk = ScanDownloadFolder(dir, scan);
        SetLocalFileSourceForTesting(&memory);
        const LocalScanResult held = ScanDownloadFolder(dir, scan);
        SetLocalFileSourceForTesting(nullptr);
        ASSERT_EQ(disk.sets.size(), 4u);
        ASSERT_EQ(held.sets.size(), disk.sets.size());
        for (std::size_t i = 0; i < disk.sets.size(); ++i) {
            EXPECT_EQ(held.sets[i].name, disk.sets[i].name);
            EXPECT_EQ(held.sets[i].idxPath, disk.sets[i].idxPath);
            EXPECT_EQ(held.sets[i].firstTime, disk.sets[i].firstTime);
            EXPECT_EQ(held.sets[i].lastTime, disk.sets[i].lastTime);
            EXPECT_EQ(held.sets[i].startStamp, disk.sets[i].startStamp);
            EXPECT_EQ(held.sets[i].endStamp, disk.sets[i].endStamp);
            EXPECT_EQ(held.sets[i].entries, disk.sets[i].entries);
        }
        EXPECT_EQ(held.skipped, disk.skipped);
        EXPECT_EQ(disk.skipped, 0);
        EXPECT_EQ(held.firstSkipped, disk.firstSkipped);
        EXPECT_EQ(held.firstFault, disk.firstFault);
    }

    // The player's reads go through the source too: the same records.
    SetLocalFileSourceForTesting(&memory);
    const std::uint32_t held = RecordTime(dir + "/c_upper.VIH", 64 + 192 * 2);
    memory.Remove(dir + "/c_upper.VIH");
    CLocalFileSet gone;
    EXPECT_EQ(gone.OpenFiles(dir + "/c_upper.idx"), LocalSetFault::Missing);
    SetLocalFileSourceForTesting(nullptr);
    EXPECT_EQ(held, RecordTime(dir + "/c_upper.VIH", 64 + 192 * 2));
    CLocalFileSet back;
    EXPECT_EQ(back.OpenFiles(dir + "/c_upper.idx"), LocalSetFault::None);
}

// The pages read each .idx once, and no .vih or .vid of a closed set whose
// times give no reason; what they read is kept for the process, so a second
// page or a return to one reads nothing until a set's .idx changes, and then
// only that one. The playlist checks the three files of every set it plays.
TEST(LocalScan, PagesShareOneIndexThatRereadsOnlyChangedSets)
{
    const std::string dir = LocalScratch();
    WriteOne(dir, "a", TwoEntries());
    WriteOne(dir, "b", TwoEntries(T0 + 100));
    WriteOne(dir, "c", TwoEntries(T0 + 200));
    CountingFiles memory;
    memory.Load(dir);
    SetLocalFileSourceForTesting(&memory);
    struct Step
    {
        const char* what;
        std::function<void()> change;
        LocalScan scan;
        int idxOpens;
        int sets;
        std::uint32_t firstTimeOfB;
    };
    const std::string bIdx = dir + "/b.idx";
    const std::vector<Step> steps = {
        {"first page", [] {}, LocalScan::Event, 3, 3, T0 + 100},
        {"another page", [] {}, LocalScan::FileList, 0, 3, T0 + 100},
        {"the calendar", [] {}, LocalScan::Calendar, 0, 3, T0 + 100},
        {"b's first time changed",
         [&] {
             std::string& b = memory.File(bIdx);
             WriteLE32(reinterpret_cast<std::uint8_t*>(b.data()) + 88, T0 + 150);
         },
         LocalScan::Event, 1, 3, T0 + 150},
        {"c removed",
         [&] {
             for (const char* extension : {".idx", ".vih", ".vid"})
                 memory.Remove(dir + "/c" + extension);
         },
         LocalScan::FileList, 0, 2, T0 + 150},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        memory.opens.clear();
        const LocalScanResult r = ScanDownloadFolder(dir, step.scan);
        EXPECT_EQ(memory.opens[".idx"], step.idxOpens);
        EXPECT_EQ(memory.opens[".vih"], 0);
        EXPECT_EQ(memory.opens[".vid"], 0);
        ASSERT_EQ(r.sets.size(), static_cast<std::size_t>(step.sets));
        EXPECT_EQ(r.sets[1].firstTime, step.firstTimeOfB);
        ASSERT_TRUE(r.sets[1].table);
        EXPECT_EQ(r.sets[1].table->size(), 2u);
    }
    memory.opens.clear();
    Playlist list;
    BuildLocalPlaylist(OrderAndChainSets(ScanDownloadFolder(dir, LocalScan::Play).sets), {0, int(T0), 0},
                       list);
    EXPECT_EQ(memory.opens[".vid"], 2);
    EXPECT_EQ(list.size(), 4u);
    SetLocalFileSourceForTesting(nullptr);
}

// A closed set's .vih and .vid may come back with a tail of zeros at their
// full size, which only a read at their end shows. The scan reads there
// only where the set gives reason: an .idx never closed, or a .vih or .vid
// changed after the .idx that the writer closes last (a copy, a cut). A set
// damaged without a change of times (a power cut) is listed as its index
// says until its row is looked at (shown or played), which corrects the
// row for every later scan. Files in memory, with the times each case
// gives them.
TEST(LocalScan, TheEndsOfAClosedSetAreReadWhereItsTimesGiveReason)
{
    const std::string dir = LocalScratch();
    constexpr std::int64_t kIdxTime = 1000000000000;
    constexpr std::int64_t kBefore = kIdxTime - 1000000, kAfter = kIdxTime + 1000000;
    struct Case
    {
        const char* name;
        std::int64_t vihTime, vidTime;
        char damaged;   // 0, 'h' a zeroed .vih tail, 'd' a zeroed .vid tail, 'i' no .idx trailer
        bool scanLooks; // the scan reads the ends
        bool cut;       // what the row says once looked at (an .idx never
                        // closed over a whole .vih and .vid: its index damaged)
    };
    const Case cases[] = {
        {"a_whole_writer_times", kBefore, kBefore, 0, false, false},
        {"b_whole_vid_copied_later", kBefore, kAfter, 0, true, false},
        {"c_vid_zeroed_later", kBefore, kAfter, 'd', true, true},
        {"d_vih_zeroed_later", kAfter, kBefore, 'h', true, true},
        {"e_vid_zeroed_same_time", kIdxTime, kIdxTime, 'd', false, true},
        {"f_vih_zeroed_writer_times", kBefore, kBefore, 'h', false, true},
        {"g_idx_never_closed", kBefore, kBefore, 'i', true, false},
    };
    for (const Case& c : cases)
        WriteOne(dir, c.name, TwoEntries());
    struct OpensByName : CountingFiles
    {
        std::unique_ptr<ILocalReadable> Open(const std::string& path) override
        {
            ++byName[fs::path(path).stem().string()];
            return CountingFiles::Open(path);
        }
        std::map<std::string, int> byName;
    } memory;
    memory.Load(dir);
    std::map<std::string, std::uint32_t> reached; // the last time of a whole frame
    for (const Case& c : cases) {
        const std::string base = dir + "/" + c.name;
        std::string& vih = memory.File(base + ".vih");
        std::string& vid = memory.File(base + ".vid");
        const std::size_t records = (vih.size() - 128) / 192;
        auto le32 = [](const std::string& b, std::size_t at) {
            return ReadLE32(reinterpret_cast<const std::uint8_t*>(b.data()) + at);
        };
        auto recordTime = [&](std::size_t k) { return le32(vih, 64 + 192 * k + 24); };
        reached[c.name] = recordTime(records - 1);
        if (c.damaged == 'd') {
            const std::size_t first = records * 3 / 4;
            std::fill(vid.begin() + le32(vih, 64 + 192 * first + 44), vid.end(), '\0');
            reached[c.name] = recordTime(first - 1);
        } else if (c.damaged == 'h') {
            std::fill(vih.begin() + static_cast<std::ptrdiff_t>(64 + 192 * (records - 3)), vih.end(), '\0');
            reached[c.name] = recordTime(records - 4);
        } else if (c.damaged == 'i') {
            std::string& idx = memory.File(base + ".idx");
            idx.resize(idx.size() - 64);
        }
        memory.SetModified(base + ".idx", kIdxTime);
        memory.SetModified(base + ".vih", c.vihTime);
        memory.SetModified(base + ".vid", c.vidTime);
    }
    SetLocalFileSourceForTesting(&memory);
    const LocalScanResult first = ScanDownloadFolder(dir, LocalScan::FileList);
    ASSERT_EQ(first.sets.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const LocalSetRef& ref = first.sets[i];
        ASSERT_EQ(ref.name, c.name);
        EXPECT_EQ(ref.endsChecked, c.scanLooks);
        EXPECT_EQ(ref.cut, c.scanLooks && c.cut) << "the row the scan gives";
        EXPECT_EQ(ref.indexDamaged, c.damaged == 'i');
        if (c.scanLooks) {
            EXPECT_GE(memory.byName[c.name], 3);
        } else {
            EXPECT_EQ(memory.byName[c.name], 1) << "the .idx alone where nothing gives reason";
        }
        if (c.scanLooks && c.cut && c.damaged != 'i') {
            EXPECT_EQ(ref.lastTime, reached[c.name]);
        }
    }
    // The rows looked at (shown or played): each says what its ends say, and
    // so does every later scan, which reads nothing again.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        memory.byName.clear();
        const LocalSetRef now = LookAtSetEnds(first.sets[i]);
        EXPECT_TRUE(now.endsChecked);
        EXPECT_EQ(now.cut, c.cut);
        if (c.damaged == 'd' || c.damaged == 'h') {
            EXPECT_EQ(now.lastTime, reached[c.name]);
        }
        if (c.scanLooks) {
            EXPECT_EQ(memory.byName[c.name], 0) << "looked at by the scan already";
        } else if (!c.cut) {
            EXPECT_EQ(memory.byName[c.name], 2) << "one read at each end";
        }
    }
    memory.opens.clear();
    const LocalScanResult again = ScanDownloadFolder(dir, LocalScan::FileList);
    EXPECT_TRUE(memory.opens.empty());
    ASSERT_EQ(again.sets.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(again.sets[i].cut, cases[i].cut);
        EXPECT_EQ(again.sets[i].indexDamaged, cases[i].damaged == 'i');
        EXPECT_TRUE(again.sets[i].endsChecked);
    }
    EXPECT_EQ(again.cut, 4);
    SetLocalFileSourceForTesting(nullptr);
}

// Play of a set the scan did not look at the ends of: a whole set costs no
// further open, and a set whose .vid lost its tail is listed cut afterwards.
TEST(LocalScan, PlayingASetLooksAtItsEnds)
{
    const std::string dir = LocalScratch();
    WriteOne(dir, "a", TwoEntries());
    WriteOne(dir, "b", TwoEntries(T0 + 100));
    CountingFiles memory;
    memory.Load(dir);
    std::string& vid = memory.File(dir + "/b.vid");
    std::fill(vid.end() - 200, vid.end(), '\0');
    SetLocalFileSourceForTesting(&memory);
    LocalScanResult scan = ScanDownloadFolder(dir, LocalScan::Play);
    ASSERT_EQ(scan.sets.size(), 2u);
    EXPECT_EQ(scan.cut, 0) << "nothing gave reason to look";
    memory.opens.clear();
    Playlist list;
    BuildLocalPlaylist(OrderAndChainSets(std::move(scan.sets)), {0, int(T0), 0}, list);
    EXPECT_EQ(list.size(), 4u);
    EXPECT_EQ(memory.opens[".idx"], 2 + 1) << "the set with a cut .vid is read again";
    const LocalScanResult after = ScanDownloadFolder(dir, LocalScan::FileList);
    ASSERT_EQ(after.sets.size(), 2u);
    EXPECT_FALSE(after.sets[0].cut);
    EXPECT_TRUE(after.sets[1].cut);
    EXPECT_EQ(after.cut, 1);
    SetLocalFileSourceForTesting(nullptr);
}

TEST(LocalScan, PlaylistChecksTheVidStemAndPagesTheIdxStem)
{
    const std::string dir = LocalScratch();
    const auto f = WriteOne(dir, "s", TwoEntries());
    ASSERT_TRUE(PatchFile(f[2], 0, {'m', 'i', 'r', 'a'}));
    Playlist list;
    const LocalPlaylistResult built = BuildLocalPlaylist(
        OrderAndChainSets(ScanDownloadFolder(dir, LocalScan::Play).sets), {0, int(T0), 0}, list);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(built.skipped, 0) << "another model's set is not told as damaged";
    EXPECT_EQ(ScanDownloadFolder(dir, LocalScan::Event).sets.size(), 1u);
    EXPECT_EQ(LocalDownloadFolder("/data", false, "/media/cd"), "/data/Download/");
    EXPECT_EQ(LocalDownloadFolder("/data", true, "/media/cd"), "/media/cd/Download/");
}

// A split backup plays back to back ahead of a set whose first time falls
// between its parts; so does one whose first part's .vih came back short (a
// copy cut off): that part is read as cut and still continues in the next,
// as its closed .idx says.
TEST(LocalPlaylist, SplitPairPlaysBackToBackAheadOfAnEarlierSet)
{
    for (const bool shortVih : {false, true}) {
        SCOPED_TRACE(shortVih ? "the first part's .vih short" : "whole");
        const std::string dir = LocalScratch();
        // One backup split into two sets (first times T0 and T0+200), and another
        // backup whose first time (T0+100) falls between them.
        const auto sets = WriteSplitBackup(dir);
        ASSERT_GE(sets.size(), 2u);
        WriteOne(dir, "a_middle", MakeLocalRun(T0 + 100, 4, 1, 1, 0, 1));
        if (shortVih) {
            ASSERT_TRUE(TruncateFile(sets[0][1], fs::file_size(sets[0][1]) - 100));
        }

        const auto ordered = OrderAndChainSets(ScanDownloadFolder(dir, LocalScan::Play).sets);
        ASSERT_EQ(ordered.size(), sets.size() + 1);
        EXPECT_EQ(ordered[0].ref.name, "split");
        EXPECT_EQ(ordered[0].ref.cut, shortVih);
        for (std::size_t i = 1; i < sets.size(); ++i) {
            EXPECT_EQ(ordered[i].ref.idxPath, sets[i][0]);
            EXPECT_TRUE(ordered[i].continuesPrev);
            EXPECT_TRUE(ordered[i - 1].continuesNext);
        }
        EXPECT_FALSE(ordered[0].continuesPrev);
        EXPECT_EQ(ordered.back().ref.name, "a_middle");
        EXPECT_FALSE(ordered.back().continuesPrev);
        EXPECT_FALSE(ordered[sets.size() - 1].continuesNext);

        Playlist list;
        LocalPlayRequest rq;
        rq.nStart = static_cast<int>(T0);
        const auto res = BuildLocalPlaylist(ordered, rq, list);
        ASSERT_NE(res.current, list.end());
        const auto nodes = Nodes(list);
        EXPECT_EQ(nodes.front()->nEntryStart, static_cast<int>(T0));
        // The node that starts the later part continues the earlier one.
        bool sawContinuation = false;
        for (const auto* n : nodes)
            sawContinuation =
                sawContinuation || (n->bContinuesPrev && n->nEntryStart == static_cast<int>(T0 + 200));
        EXPECT_TRUE(sawContinuation);
        EXPECT_EQ(nodes.back()->nEntryStart, static_cast<int>(T0 + 100));
    }
}

// A download's nodes continue one another, within a set and across the sets
// of a split; a node of another download never continues one, whatever their
// times. A chosen row's list grows over its own download only.
TEST(LocalPlaylist, NodesContinueWithinTheirDownloadOnly)
{
    const std::string dir = LocalScratch();
    const auto split = WriteSplitBackup(dir);
    ASSERT_GE(split.size(), 2u);
    WriteOne(dir, "b", TwoEntries(T0 + 100));
    WriteOne(dir, "c", TwoEntries(T0 + 2));
    const auto ordered = OrderAndChainSets(ScanDownloadFolder(dir, LocalScan::Play).sets);
    const int t0 = static_cast<int>(T0);
    Playlist whole;
    BuildLocalPlaylist(ordered, {0, t0, 0}, whole);
    std::map<std::string, std::set<int>> ids; // by name stem
    for (const PlaylistNode& n : whole) {
        const std::string stem = fs::path(n.strIdxPath).stem().string();
        ids[stem.rfind("split", 0) == 0 ? "split" : stem].insert(n.nDownloadId);
    }
    ASSERT_EQ(ids.size(), 3u);
    std::set<int> all;
    for (const auto& [name, set] : ids) {
        EXPECT_EQ(set.size(), 1u) << name;
        all.insert(set.begin(), set.end());
    }
    EXPECT_EQ(all.size(), 3u);
    EXPECT_FALSE(whole.front().bContinuesPrev);
    EXPECT_FALSE(whole.back().bContinuesNext);
    for (auto a = whole.begin(), b = std::next(a); b != whole.end(); ++a, ++b) {
        const bool same = a->nDownloadId == b->nDownloadId;
        EXPECT_EQ(a->bContinuesNext != 0, same) << a->strIdxPath << " " << a->nEntryIndex;
        EXPECT_EQ(b->bContinuesPrev != 0, same) << b->strIdxPath << " " << b->nEntryIndex;
    }

    struct Case
    {
        std::string chosen;
        int start;
        std::size_t sets; // the sets its list grows to
    };
    const Case cases[] = {
        {"b", t0 + 100, 1},
        {fs::path(split[1][0]).stem().string(), t0 + 200, split.size()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        Playlist fed;
        const auto res = StartLocalPlaylist(ordered, {0, c.start, 0}, fed, c.chosen);
        ASSERT_NE(res.current, fed.end());
        EXPECT_EQ(fs::path(res.current->strIdxPath).stem().string(), c.chosen);
        while (fed.feed->Grow(fed, false)) {
        }
        while (fed.feed->Grow(fed, true)) {
        }
        std::set<std::string> sets;
        for (const PlaylistNode& n : fed) {
            sets.insert(n.strIdxPath);
            EXPECT_EQ(n.nDownloadId, res.current->nDownloadId);
        }
        EXPECT_EQ(sets.size(), c.sets);
    }
}

// A play request makes the nodes of the set holding the start only; grown
// set by set in both directions, the list becomes the one the whole folder
// gives, node for node, with each download's time range on its nodes; and
// whether a node lies after a time is known before the nodes are made.
TEST(LocalPlaylist, FedListGrowsIntoTheWholeListFromTheStartSet)
{
    const std::string dir = LocalScratch();
    // One backup split into sets (T0 and T0+200) and three single sets.
    ASSERT_GE(WriteSplitBackup(dir).size(), 2u);
    WriteOne(dir, "b", TwoEntries(T0 + 100));
    WriteOne(dir, "c", TwoEntries(T0 + 300));
    WriteOne(dir, "d", TwoEntries(T0 + 400));
    const auto ordered = OrderAndChainSets(ScanDownloadFolder(dir, LocalScan::Play).sets);
    const int t0 = static_cast<int>(T0);

    struct Case
    {
        LocalPlayRequest rq;
        std::size_t madeAtStart; // nodes made by the start
    };
    const std::vector<Case> cases = {
        {{0, t0 + 305, 0}, 2},        // inside c
        {{0, t0 + 2, 0}, 1},          // inside the split backup's first set
        {{0, t0 + 150, 0}, 1},        // after b: the split's later part, played right after its first
        {{1, t0 + 105, t0 + 325}, 1}, // from b's second entry: the split's later part comes first
        {{0, t0 + 999, 0}, 0},        // after everything
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rq.nStart);
        Playlist whole;
        const LocalPlaylistResult all = BuildLocalPlaylist(ordered, c.rq, whole);
        Playlist fed;
        const LocalPlaylistResult res = StartLocalPlaylist(ordered, c.rq, fed);
        ASSERT_TRUE(fed.feed);
        EXPECT_EQ(fed.size(), c.madeAtStart);
        ASSERT_EQ(res.current == fed.end(), all.current == whole.end());
        if (res.current == fed.end())
            continue;
        const PlaylistNode* current = &*res.current;
        // Every time after the start is known to have a node before any is made.
        EXPECT_EQ(LocalPlayStartsNew(true, &fed, t0 + 410), LocalPlayStartsNew(true, &whole, t0 + 410));
        EXPECT_EQ(LocalPlayStartsNew(true, &fed, t0 + 500), LocalPlayStartsNew(true, &whole, t0 + 500));
        while (fed.feed->Grow(fed, false)) {
        }
        while (fed.feed->Grow(fed, true)) {
        }
        EXPECT_EQ(&*res.current, current) << "growing keeps the current node where it is";
        ASSERT_EQ(fed.size(), whole.size());
        EXPECT_EQ(std::distance(fed.begin(), res.current), std::distance(whole.begin(), all.current));
        auto w = whole.begin();
        for (const PlaylistNode& n : fed) {
            EXPECT_EQ(n.strIdxPath, w->strIdxPath);
            EXPECT_EQ(n.nEntryIndex, w->nEntryIndex);
            EXPECT_EQ(n.nPlayStart, w->nPlayStart);
            EXPECT_EQ(n.nFirstPlayRecord, w->nFirstPlayRecord);
            EXPECT_EQ(n.nCutKind, w->nCutKind);
            EXPECT_EQ(n.bContinuesPrev, w->bContinuesPrev);
            EXPECT_EQ(n.bContinuesNext, w->bContinuesNext);
            EXPECT_EQ(n.nDownloadId, w->nDownloadId);
            EXPECT_EQ(n.nDownloadStart, w->nDownloadStart);
            EXPECT_EQ(n.nDownloadEnd, w->nDownloadEnd);
            ++w;
        }
    }
    // The split backup's nodes share one range, from its first entry's start
    // to its last entry's end; a single set's range is its own.
    Playlist whole;
    BuildLocalPlaylist(ordered, {0, t0, 0}, whole);
    for (const PlaylistNode& n : whole) {
        const bool split = fs::path(n.strIdxPath).stem().string().rfind("split", 0) == 0;
        const int from = split                      ? t0
                         : n.nEntryStart < t0 + 200 ? t0 + 100
                         : n.nEntryStart < t0 + 400 ? t0 + 300
                                                    : t0 + 400;
        EXPECT_EQ(n.nDownloadStart, from) << n.strIdxPath;
        EXPECT_EQ(n.nDownloadEnd, split ? t0 + 203 : from + 29) << n.strIdxPath;
    }
}

TEST(LocalPlaylist, ModesCutsAndCurrentNodeTable)
{
    const std::string dir = LocalScratch();
    const auto f = WriteOne(dir, "s", TwoEntries());
    const auto ordered = OrderAndChainSets(ScanDownloadFolder(dir, LocalScan::Play).sets);
    ASSERT_EQ(ordered.size(), 1u);
    const int t0 = static_cast<int>(T0);
    struct Case
    {
        const char* name;
        int mode, start, end;
        std::vector<int> cuts; // per node
        int current;           // index of the current node, -1 none
        int playStart;         // of the current node
        int firstRecordTime;   // time of the current node's first record to play
    };
    const std::vector<Case> cases = {
        {"start in the second entry", 0, t0 + 23, 0, {0, 0}, 1, t0 + 23, t0 + 23},
        {"start in the first entry", 0, t0 + 4, 0, {0, 0}, 0, t0 + 4, t0 + 4},
        {"start in the gap", 0, t0 + 15, 0, {0, 0}, 1, t0 + 20, t0 + 20},
        {"start after every node", 0, t0 + 100, 0, {0, 0}, -1, 0, 0},
        {"range inside one entry ignores the end", 1, t0 + 2, t0 + 5, {2}, 0, t0 + 2, t0 + 2},
        {"range over both entries", 1, t0 + 3, t0 + 25, {2, 3}, 0, t0 + 3, t0 + 3},
        {"range from the gap past the end", 1, t0 + 12, t0 + 500, {3}, 0, t0 + 29, -1},
        {"range before everything", 1, t0 - 50, t0 - 10, {}, -1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Playlist list;
        LocalPlayRequest rq{c.mode, c.start, c.end};
        const auto res = BuildLocalPlaylist(ordered, rq, list);
        std::vector<int> cuts;
        for (const auto& n : list)
            cuts.push_back(n.nCutKind);
        EXPECT_EQ(cuts, c.cuts);
        if (c.current < 0) {
            EXPECT_EQ(res.current, list.end());
            continue;
        }
        ASSERT_NE(res.current, list.end());
        EXPECT_EQ(std::distance(list.begin(), res.current), c.current);
        EXPECT_EQ(res.current->nPlayStart, c.playStart);
        if (c.firstRecordTime >= 0)
            EXPECT_EQ(RecordTime(f[1], res.current->nFirstPlayRecord),
                      static_cast<std::uint32_t>(c.firstRecordTime));
        else
            EXPECT_EQ(res.current->nFirstPlayRecord, res.current->nEntryRecordsEnd);
        EXPECT_EQ(res.current->nChannelMask, 0x3u);
        EXPECT_EQ(res.current->strVihPath, f[1]);
        EXPECT_LE(res.current->nEntryFirstRecord, res.current->nFirstPlayRecord);
    }
    // The range's end entry is cut at the first record after the end.
    Playlist list;
    BuildLocalPlaylist(ordered, {1, t0 + 3, t0 + 25}, list);
    EXPECT_EQ(RecordTime(f[1], list.back().nFirstPlayRecord), T0 + 26);
    EXPECT_EQ(list.back().nPlayStart, t0 + 26);
    EXPECT_EQ(list.front().nEntryRecordsEnd, list.back().nEntryFirstRecord);
}

TEST(LocalPlaylist, BadCountsAndUnreadableItemsAreClamped)
{
    const std::string dir = LocalScratch();
    const auto f = WriteOne(dir, "s", TwoEntries());
    const auto ordered = OrderAndChainSets(ScanDownloadFolder(dir, LocalScan::Play).sets);
    ASSERT_EQ(ordered.size(), 1u);
    // A count past the index area's 1024 slots: no item is read as an entry;
    // the slots past the written entries name no items, so the index is
    // damaged and the set is rebuilt from its items and records.
    ASSERT_TRUE(PatchFile(f[0], 96, LE(5000)));
    Playlist list;
    EXPECT_EQ(BuildLocalPlaylist(ordered, {0, static_cast<int>(T0), 0}, list).skipped, 0);
    EXPECT_EQ(list.size(), 2u);

    // The second entry's items name records past its end: the walk reads
    // nothing and the node starts at its entry's end.
    ASSERT_TRUE(PatchFile(f[0], 96, LE(2)));
    CLocalFileSet set;
    ASSERT_EQ(set.OpenFiles(f[0]), LocalSetFault::None);
    LocalIdxEntry e;
    ASSERT_TRUE(set.ReadEntry(1, e));
    for (std::uint64_t pos = e.itemPos + 8; pos + 8 <= set.ItemAreaEnd(); pos += 8)
        ASSERT_TRUE(PatchFile(f[0], pos, LE(0x7FFFFFF0)));
    BuildLocalPlaylist(ordered, {0, static_cast<int>(T0) + 25, 0}, list);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list.back().nFirstPlayRecord, list.back().nEntryRecordsEnd);

    // A set that disappears between the scan and the build is skipped and named.
    fs::remove(f[2]);
    const auto res = BuildLocalPlaylist(ordered, {0, static_cast<int>(T0), 0}, list);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(res.skipped, 1);
    EXPECT_EQ(res.firstSkipped, "s");
}

// Entry tables read a few entries at a time, around where one read ends and
// the next begins: a whole table is read whole; a count past the written
// entries, a damaged entry or a read that fails (a bad sector) ends the read,
// and the set is rebuilt from its items and records, every entry as it was
// written, without the rest of the table read.
TEST(LocalScan, EntryTablesAcrossTheirReadsTable)
{
    using namespace BackupFormat;
    // Reads of the .idx that touch the entry at `badFrom` fail; the .idx
    // bytes read are counted.
    struct BadSectorFiles : CountingFiles
    {
        struct Readable : ILocalReadable
        {
            std::unique_ptr<ILocalReadable> file;
            const BadSectorFiles* owner = nullptr;
            std::uint64_t Size() const override { return file->Size(); }
            long long ReadSome(std::uint64_t offset, void* bytes, std::size_t count) const override
            {
                if (offset < owner->badFrom + kEntrySize && offset + count > owner->badFrom)
                    return -1;
                owner->idxRead += count;
                return file->ReadSome(offset, bytes, count);
            }
        };
        std::unique_ptr<ILocalReadable> Open(const std::string& path) override
        {
            auto file = CountingFiles::Open(path);
            if (!file || fs::path(path).extension() != ".idx")
                return file;
            auto r = std::make_unique<Readable>();
            r->file = std::move(file);
            r->owner = this;
            return r;
        }
        std::uint64_t badFrom = UINT64_MAX;
        mutable std::uint64_t idxRead = 0;
    };
    struct Case
    {
        int entries;         // as written, one a segment
        std::uint32_t count; // the summary's count (0: as written)
        int damaged;         // this entry names no item (-1: none)
        int badSector;       // reads of this entry fail (-1: none)
        // Rebuilt from its items and records: its index alone was damaged,
        // every picture is there.
        bool rebuilt;
    };
    const std::vector<Case> cases = {
        {16, 0, -1, -1, false}, {17, 0, -1, -1, false}, {32, 0, -1, -1, false},   {33, 0, -1, -1, false},
        {64, 0, -1, -1, false}, {16, 17, -1, -1, true}, {32, 1024, -1, -1, true}, {33, 40, -1, -1, true},
        {48, 0, 16, -1, true},  {48, 0, 31, -1, true},  {48, 0, 32, -1, true},    {48, 0, 47, -1, true},
        {48, 0, -1, 40, true},  {48, 0, -1, 16, true},
    };
    const std::string scratch = LocalScratch();
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.entries << " entries, count " << c.count << ", damaged "
                                          << c.damaged << ", bad sector " << c.badSector);
        // A folder each: the scans' index keeps what it read of a folder.
        const std::string dir = scratch + "/" + std::to_string(&c - cases.data());
        fs::create_directories(dir);
        std::vector<LocalFrameSpec> frames;
        for (int k = 0; k < c.entries; ++k) {
            const auto run = MakeLocalRun(T0 + 10 * static_cast<std::uint32_t>(k), 2, 0x1, 1, 0,
                                          static_cast<std::uint32_t>(k + 1));
            frames.insert(frames.end(), run.begin(), run.end());
        }
        const auto f = WriteOne(dir, "s", frames);
        // The entries as the writer left them, one read each.
        std::vector<LocalIdxEntry> written(static_cast<std::size_t>(c.entries));
        {
            CLocalFileSet set;
            ASSERT_EQ(set.OpenFiles(f[0]), LocalSetFault::None);
            ASSERT_EQ(set.Validate(LocalFamilyFile::Idx), LocalSetFault::None);
            ASSERT_EQ(set.EntryCount(), c.entries);
            for (int k = 0; k < c.entries; ++k)
                ASSERT_TRUE(set.ReadEntry(k, written[static_cast<std::size_t>(k)]));
        }
        if (c.count != 0) {
            ASSERT_TRUE(PatchFile(f[0], kSummaryCountAt, LE(c.count)));
        }
        if (c.damaged >= 0) {
            ASSERT_TRUE(
                PatchFile(f[0], kEntryOffset + kEntrySize * c.damaged + kEntryItemsAt, LE(0xFFFFFF00)));
        }
        BadSectorFiles files;
        files.Load(dir);
        if (c.badSector >= 0)
            files.badFrom = kEntryOffset + kEntrySize * static_cast<std::uint64_t>(c.badSector);
        SetLocalFileSourceForTesting(&files);
        const LocalScanResult r = ScanDownloadFolder(dir, LocalScan::FileList);
        SetLocalFileSourceForTesting(nullptr);
        ASSERT_EQ(r.sets.size(), 1u);
        const LocalSetRef& s = r.sets[0];
        EXPECT_FALSE(s.cut);
        EXPECT_EQ(s.indexDamaged, c.rebuilt);
        EXPECT_EQ(s.firstTime, T0);
        EXPECT_EQ(s.lastTime, T0 + 10 * static_cast<std::uint32_t>(c.entries - 1) + 1);
        ASSERT_EQ(s.entries, c.entries);
        ASSERT_TRUE(s.table);
        ASSERT_EQ(s.table->size(), written.size());
        for (std::size_t k = 0; k < written.size(); ++k) {
            EXPECT_EQ((*s.table)[k].start, written[k].start) << k;
            EXPECT_EQ((*s.table)[k].end, written[k].end) << k;
            EXPECT_EQ((*s.table)[k].itemPos, written[k].itemPos) << k;
        }
        // A count that makes the table as large as the file allows costs
        // reads of little more than the entries written.
        if (c.count == kEntrySlots) {
            EXPECT_LT(files.idxRead, kEntrySize * kEntrySlots / 4);
        }
    }
}

// A set copied over in place with its size and modification time kept (a
// copy that keeps times): the next scan reads the new content, as the file's
// change time tells.
TEST(LocalScan, ASetRewrittenInPlaceWithSizeAndTimeKeptIsReadAgain)
{
    const std::string dir = LocalScratch();
    const auto first = WriteOne(dir, "same", TwoEntries());
    const std::string other = dir + "/other";
    fs::create_directories(other);
    const auto second = WriteOne(other, "same", TwoEntries(T0 + 3600));
    ASSERT_EQ(fs::file_size(first[0]), fs::file_size(second[0]));
    // An old time, so that no file looks freshly written.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
    fs::last_write_time(first[0], old);
    EXPECT_EQ(ScanDownloadFolder(dir, LocalScan::FileList).sets.at(0).firstTime, T0);
    // The same inode, the same size, the same modification time.
    {
        std::ifstream in(second[0], std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        ASSERT_TRUE(PatchFile(first[0], 0, bytes));
    }
    fs::last_write_time(first[0], old);
    // Its change time moved on with the write: the scan that follows sees it.
    EXPECT_EQ(ScanDownloadFolder(dir, LocalScan::FileList).sets.at(0).firstTime, T0 + 3600);
}
