// What the client finds of a folder of sets damaged as a power cut leaves
// them (every file stamped the same old time, the .idx last, so that no
// stamp gives reason to look): the look that follows the first read finds
// every one, a later run knows them from its first read, and the folder
// index keys a set on all three of its files.
#include "LocalTestData.h"
#include "LocalTestDir.h"
#include "local/LocalEndsStore.h"
#include "local/LocalFolderEnds.h"
#include "local/LocalPlaylist.h"
#include "net/Wire.h"
#include "streams/LocalSetBuilder.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <zlib.h>

using namespace k5streams;
namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t T0 = 0x50000000;
constexpr std::int64_t kOldTime = PowerCutFolder::kOldTime;

void MakePowerCutFolder(PowerCutFolder& f)
{
    ASSERT_TRUE(f.Make(LocalScratch() + "/Download", T0));
}

// One set of twenty seconds in one entry, one record a second.
void WriteSet(const std::string& dir, const std::string& name, std::uint32_t start)
{
    LocalSetOptions o;
    o.folder = dir;
    o.name = name;
    ASSERT_EQ(WriteLocalSets(o, MakeLocalRun(start, 20, 0x1, 1, 0, 1)).size(), 1u);
}

class LocalFolderTruth : public ::testing::Test
{
protected:
    void SetUp() override
    {
        store = LocalScratch() + "/KOLA5500.ends";
        SetLocalEndsStoreFile(store);
    }
    void TearDown() override
    {
        SetLocalEndsStoreFile(std::string());
        SetLocalFileSourceForTesting(nullptr);
    }
    // A new run: the folder index starts empty, the store is what is left.
    void Restart(ILocalFileSource& source) { SetLocalFileSourceForTesting(&source); }
    std::string store;
};

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Each damaged set cut short at the time its frames reach, every entry of
// it within that time, the whole ones as their index says.
void ExpectTruth(const LocalScanResult& scan, const PowerCutFolder& f)
{
    EXPECT_EQ(scan.cut, static_cast<int>(f.damaged.size()));
    EXPECT_EQ(scan.endsUnchecked, 0);
    for (const LocalSetRef& ref : scan.sets) {
        SCOPED_TRACE(ref.name);
        const auto it = f.reached.find(ref.name);
        EXPECT_EQ(ref.cut, it != f.reached.end());
        if (it == f.reached.end())
            continue;
        EXPECT_EQ(ref.lastTime, it->second);
        EXPECT_GT(ref.listedLastTime, ref.lastTime) << "the index lists more than is whole";
        ASSERT_TRUE(ref.table);
        for (const LocalIdxEntry& e : *ref.table)
            EXPECT_LE(e.end, ref.lastTime) << "the calendar and timeline end where the frames do";
    }
}

} // namespace

// The look after the first read finds all seven; the next run's first read
// knows them from the store, and reads the ends of the damaged sets alone.
TEST_F(LocalFolderTruth, PowerCutSetsAreFoundAfterTheFirstReadAndKnownAfterARestart)
{
    PowerCutFolder f;
    MakePowerCutFolder(f);
    Restart(f.files);
    const LocalScanResult first = ScanDownloadFolder(f.dir, LocalScan::Calendar);
    ASSERT_EQ(first.sets.size(), 9u);
    EXPECT_LT(first.cut, 7) << "the first read does not look at ends without reason";
    EXPECT_GT(first.endsUnchecked, 0);

    const auto truth = LookAtFolderEnds(f.dir, nullptr);
    ASSERT_TRUE(truth);
    ExpectTruth(PickScanSets(*truth, LocalScan::Calendar), f);
    ExpectTruth(ScanDownloadFolder(f.dir, LocalScan::FileList), f);
    LocalEndsFolders kept;
    ASSERT_TRUE(ParseLocalEndsFolders(ReadAll(store), kept));
    ASSERT_EQ(kept.folders.size(), 1u);
    EXPECT_EQ(kept.folders[0].sets.size(), 9u);

    Restart(f.files);
    f.files.byName.clear();
    ExpectTruth(ScanDownloadFolder(f.dir, LocalScan::Calendar), f);
    for (const char* name : {"a_w", "e_w"})
        EXPECT_EQ(f.files.byName[name], 1) << name << ": its .idx alone, its ends known whole";
}

// A store that does not read whole is ignored (the first read is as without
// one) and written anew by the look; one of another folder says nothing of
// this one's sets, and keeps that folder's beside this one's.
TEST_F(LocalFolderTruth, ADamagedStoreIsIgnoredAndWrittenAnew)
{
    PowerCutFolder f;
    MakePowerCutFolder(f);
    Restart(f.files);
    ASSERT_TRUE(LookAtFolderEnds(f.dir, nullptr));
    const std::string good = ReadAll(store);
    LocalEndsFolders parsed;
    ASSERT_TRUE(ParseLocalEndsFolders(good, parsed));
    ASSERT_EQ(parsed.folders.size(), 1u);
    parsed.folders[0].folder = "/elsewhere/Download/";
    const std::string otherFolder = FormatLocalEndsFolders(parsed);
    std::string flipped = good;
    flipped[flipped.find("\tw\n") + 1] = 'c';
    std::string grown = good;
    grown.insert(grown.rfind("check "), "z.idx\t- - -\tw\n");
    const std::pair<const char*, std::string> stores[] = {
        {"cut off", good.substr(0, good.size() * 2 / 3)},
        {"a verdict changed", flipped},
        {"a line added", grown},
        {"not a store", std::string("\x7f"
                                    "ELF\0\0\0",
                                    7)},
        {"another folder's", otherFolder},
    };
    for (const auto& [what, bytes] : stores) {
        SCOPED_TRACE(what);
        WriteAll(store, bytes);
        Restart(f.files);
        const LocalScanResult read = ScanDownloadFolder(f.dir, LocalScan::Calendar);
        EXPECT_LT(read.cut, 7);
        EXPECT_GT(read.endsUnchecked, 0);
        const auto truth = LookAtFolderEnds(f.dir, nullptr);
        ASSERT_TRUE(truth);
        ExpectTruth(PickScanSets(*truth, LocalScan::Calendar), f);
        LocalEndsFolders again;
        EXPECT_TRUE(ParseLocalEndsFolders(ReadAll(store), again));
        ASSERT_FALSE(again.folders.empty());
        EXPECT_EQ(again.folders[0].folder, f.dir + "/");
        EXPECT_EQ(again.folders[0].sets.size(), 9u);
        const bool other = bytes == otherFolder;
        ASSERT_EQ(again.folders.size(), other ? 2u : 1u);
        if (other) {
            EXPECT_EQ(again.folders[1], parsed.folders[0]);
        }
    }
}

// A store's text with its check line.
std::string Checked(const std::string& body)
{
    char line[24];
    std::snprintf(line, sizeof line, "check %08lx\n",
                  crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(body.data()),
                        static_cast<uInt>(body.size())));
    return body + line;
}

// The store's own form: what is written reads back, folder by folder; names
// and folders it cannot keep are left out; a store past its bounds, or that
// names a folder twice, is not read; a store of the form that kept one
// folder reads as that folder.
TEST(LocalEndsStoreText, ReadsBackWhatIsWrittenAndKeepsItsBounds)
{
    LocalEndsRecord r;
    r.whole = true;
    r.files[0] = {true, 90304, 7, -5, 9};
    r.files[2] = {true, 1, 0, 0, 0};
    LocalEndsRecord c = r;
    c.whole = false;
    LocalEndsFolders s;
    s.folders.push_back(
        {"/home/op/H264K5/Download/",
         {{"a b.idx", r}, {"tab\tname.idx", r}, {"line\nname.idx", r}, {std::string(2000, 'x'), r}}});
    s.folders.push_back({"bad\tfolder/", {{"z.idx", r}}});
    // A set whose name is the word that begins a folder's lines.
    s.folders.push_back({"/media/cdrom/", {{"folder", c}, {"b.vih", r}}});
    LocalEndsFolders back;
    ASSERT_TRUE(ParseLocalEndsFolders(FormatLocalEndsFolders(s), back));
    ASSERT_EQ(back.folders.size(), 2u);
    EXPECT_EQ(back.folders[0].folder, s.folders[0].folder);
    ASSERT_EQ(back.folders[0].sets.size(), 1u);
    EXPECT_EQ(back.folders[0].sets.at("a b.idx"), r);
    EXPECT_EQ(back.folders[1], s.folders[2]);

    std::string big = FormatLocalEndsFolders(s);
    big.resize(kLocalEndsStoreMaxBytes + 1, '\n');
    EXPECT_FALSE(ParseLocalEndsFolders(big, back));
    EXPECT_TRUE(back.folders.empty());

    const std::string line = "a.idx\t-\t1 2 3 4\t5 6 7 8\tc\n";
    std::string many = "k5ends 2\n";
    for (std::size_t k = 0; k <= kLocalEndsStoreMaxFolders; ++k)
        many += "folder\t/f" + std::to_string(k) + "/\n" + line;
    const std::pair<const char*, std::string> unread[] = {
        {"a folder too many", Checked(many)},
        {"a folder twice", Checked("k5ends 2\nfolder\t/a/\nfolder\t/a/\n")},
        {"a set before any folder", Checked("k5ends 2\n" + line + "folder\t/a/\n")},
        {"a name twice in a folder", Checked("k5ends 2\nfolder\t/a/\n" + line + line)},
        {"a zero in front of a number", Checked("k5ends 2\nfolder\t/a/\na.idx\t-\t01 2 3 4\t5 6 7 8\tw\n")},
        {"a zero after a minus", Checked("k5ends 2\nfolder\t/a/\na.idx\t-\t1 2 -03 4\t5 6 7 -0\tw\n")},
    };
    for (const auto& [what, text] : unread) {
        SCOPED_TRACE(what);
        EXPECT_FALSE(ParseLocalEndsFolders(text, back));
        EXPECT_TRUE(back.folders.empty());
    }
    ASSERT_TRUE(ParseLocalEndsFolders(Checked("k5ends 2\nfolder\t/a/\nfolder\t/b/\n" + line), back));
    EXPECT_EQ(back.folders.size(), 2u);

    const std::string former = Checked("k5ends 1\t/home/op/H264K5/Download/\n" + line);
    ASSERT_TRUE(ParseLocalEndsFolders(former, back));
    ASSERT_EQ(back.folders.size(), 1u);
    EXPECT_EQ(back.folders[0].folder, "/home/op/H264K5/Download/");
    EXPECT_EQ(back.folders[0].sets.size(), 1u);
}

// The folder kept last comes first and takes the place of what was kept of
// it; the folders kept longest ago go first when the bounds on folders and
// sets are met.
TEST(LocalEndsStoreText, TheFoldersKeptLastStayWithinTheBounds)
{
    LocalEndsRecord r;
    r.whole = true;
    LocalEndsFolders kept;
    for (std::size_t k = 0; k < kLocalEndsStoreMaxFolders; ++k)
        PutLocalEndsFolder(kept, {"/f" + std::to_string(k) + "/", {{"a.idx", r}}});
    ASSERT_EQ(kept.folders.size(), kLocalEndsStoreMaxFolders);
    // Again, with other findings: first, once.
    PutLocalEndsFolder(kept, {"/f0/", {{"b.idx", r}}});
    ASSERT_EQ(kept.folders.size(), kLocalEndsStoreMaxFolders);
    EXPECT_EQ(kept.folders[0].folder, "/f0/");
    EXPECT_EQ(kept.folders[0].sets.count("b.idx"), 1u);
    EXPECT_EQ(kept.folders[0].sets.count("a.idx"), 0u);
    // One folder more: the one kept longest ago goes.
    PutLocalEndsFolder(kept, {"/new/", {{"a.idx", r}}});
    ASSERT_EQ(kept.folders.size(), kLocalEndsStoreMaxFolders);
    EXPECT_EQ(kept.folders[0].folder, "/new/");
    EXPECT_EQ(kept.folders[1].folder, "/f0/");
    for (const LocalEndsStore& folder : kept.folders)
        EXPECT_NE(folder.folder, "/f1/");
    // A folder of nearly every set the store keeps leaves room for those
    // kept after it only.
    LocalEndsStore large{"/large/", {}};
    for (std::size_t k = 0; k + 2 < kLocalEndsStoreMaxSets; ++k)
        large.sets.emplace(std::to_string(k), r);
    PutLocalEndsFolder(kept, large);
    std::size_t sets = 0;
    for (const LocalEndsStore& folder : kept.folders)
        sets += folder.sets.size();
    EXPECT_LE(sets, kLocalEndsStoreMaxSets);
    ASSERT_EQ(kept.folders.size(), 3u);
    EXPECT_EQ(kept.folders[1].folder, "/new/");
    EXPECT_EQ(kept.folders[2].folder, "/f0/");
    LocalEndsFolders back;
    ASSERT_TRUE(ParseLocalEndsFolders(FormatLocalEndsFolders(kept), back));
    EXPECT_EQ(back, kept);
}

// A folder of many sets with long names (195,000 of 170 bytes: 68 MB of
// lines), kept beside a small one: the store is written within what it is
// read by, so it reads back; where the bytes do not hold everything, the
// folder kept longest ago goes first, then the sets whose files changed
// longest ago, and each start still knows the newest of every folder kept.
TEST_F(LocalFolderTruth, AStoreOfLongNamesReadsBackWhatItKeeps)
{
    constexpr std::size_t kSets = 195000;
    constexpr std::int64_t kSecond = 1000000000;
    // Set k's files changed at a time that does not follow its name.
    const auto stampOf = [](std::size_t k) {
        return 1700000000 * kSecond + static_cast<std::int64_t>((k * 7919) % kSets) * kSecond;
    };
    LocalEndsStore big{"/media/op/share/H264K5/Download/", {}};
    for (std::size_t k = 0; k < kSets; ++k) {
        LocalEndsRecord r;
        r.whole = k % 7 != 0;
        for (std::size_t f = 0; f < 3; ++f)
            r.files[f] = {true, 681574400 + k, 40000000 + 3 * k + f, stampOf(k), stampOf(k) + 1};
        char number[16];
        std::snprintf(number, sizeof number, "%06zu", k);
        std::string name = std::string(number) + "_yard_gate_north_";
        name.resize(166, 'x');
        big.sets.emplace(name + ".idx", r);
    }
    LocalEndsStore small{"/home/op/H264K5/Download/", {}};
    for (int k = 0; k < 10; ++k) {
        LocalEndsRecord r;
        r.whole = true;
        r.files[0] = {true, 262400, 90 + static_cast<std::uint64_t>(k), kSecond, kSecond};
        small.sets.emplace("s" + std::to_string(k) + ".idx", r);
    }
    // The sets of `big` read back are its newest, as many as the bytes left
    // them hold.
    const auto expectNewestOfBig = [&](const LocalEndsStore& read) {
        ASSERT_FALSE(read.sets.empty()) << "the large folder's findings were lost";
        EXPECT_LT(read.sets.size(), kSets);
        std::int64_t oldestKept = INT64_MAX, newestLeft = INT64_MIN;
        for (const auto& [name, record] : big.sets) {
            const auto it = read.sets.find(name);
            if (it == read.sets.end()) {
                newestLeft = std::max(newestLeft, record.files[0].changedNs);
                continue;
            }
            EXPECT_EQ(it->second, record) << name;
            oldestKept = std::min(oldestKept, record.files[0].changedNs);
        }
        EXPECT_GT(oldestKept, newestLeft) << "a set changed later went before one changed earlier";
    };
    // The store as the next start reads it: within the bytes a read takes.
    const auto kept = [&] {
        const std::string text = ReadAll(store);
        EXPECT_LE(text.size(), kLocalEndsStoreMaxBytes);
        LocalEndsFolders folders;
        EXPECT_TRUE(ParseLocalEndsFolders(text, folders)) << "written, and not read back";
        return std::make_pair(folders, text.size());
    };

    ASSERT_TRUE(KeepLocalEndsStore(small));
    // The large folder kept last: it fills the store, and the small one,
    // kept longest ago, goes.
    ASSERT_TRUE(KeepLocalEndsStore(big));
    const auto [first, firstSize] = kept();
    EXPECT_GT(firstSize, kLocalEndsStoreMaxBytes - 1024) << "cut further than the bytes ask";
    ASSERT_EQ(first.folders.size(), 1u);
    EXPECT_EQ(first.folders[0].folder, big.folder);
    expectNewestOfBig(first.folders[0]);
    // The small folder looked at again: kept whole, first, and the large
    // one's oldest sets make it room.
    ASSERT_TRUE(KeepLocalEndsStore(small));
    const auto [second, secondSize] = kept();
    ASSERT_EQ(second.folders.size(), 2u);
    EXPECT_EQ(second.folders[0], small);
    EXPECT_EQ(second.folders[1].folder, big.folder);
    expectNewestOfBig(second.folders[1]);
    EXPECT_LT(second.folders[1].sets.size(), first.folders[0].sets.size());
}

// Two folders as the operator meets them (the Download folder and the folder
// of read-only media, or another Location): what the looks found of each
// stays for its first read, whether the operator switches back in the same
// run or starts the client again, in either order.
TEST_F(LocalFolderTruth, EachFolderKeepsWhatWasFoundOfItAcrossSwitchesAndRestarts)
{
    PowerCutFolder a, b;
    MakePowerCutFolder(a);
    ASSERT_TRUE(b.Make(LocalScratch() + "/media", T0 + 86400, &a.files));
    Restart(a.files);
    ASSERT_TRUE(LookAtFolderEnds(a.dir, nullptr));
    const LocalScanResult firstOfB = ScanDownloadFolder(b.dir, LocalScan::Calendar);
    EXPECT_GT(firstOfB.endsUnchecked, 0) << "nothing was found of it yet";
    ASSERT_TRUE(LookAtFolderEnds(b.dir, nullptr));
    {
        SCOPED_TRACE("back to the first folder in the same run");
        ExpectTruth(ScanDownloadFolder(a.dir, LocalScan::Calendar), a);
    }
    for (const bool aFirst : {false, true}) {
        SCOPED_TRACE(aFirst ? "restart, the first folder first" : "restart, the second folder first");
        Restart(a.files);
        ExpectTruth(ScanDownloadFolder(aFirst ? a.dir : b.dir, LocalScan::Calendar), aFirst ? a : b);
        ExpectTruth(ScanDownloadFolder(aFirst ? b.dir : a.dir, LocalScan::Calendar), aFirst ? b : a);
        ExpectTruth(ScanDownloadFolder(aFirst ? a.dir : b.dir, LocalScan::Calendar), aFirst ? a : b);
    }
    LocalEndsFolders kept;
    ASSERT_TRUE(ParseLocalEndsFolders(ReadAll(store), kept));
    ASSERT_EQ(kept.folders.size(), 2u);
    EXPECT_EQ(kept.folders[0].folder, b.dir + "/") << "the folder looked at last first";
    EXPECT_EQ(kept.folders[1].folder, a.dir + "/");
}

// A folder left before the look at every set's ends got to the end keeps
// what was found of it meanwhile (a row looked at, a Play that met a cut
// set): the next run's first read lists that set cut at once.
TEST_F(LocalFolderTruth, AFolderLeftBeforeItsLookEndsKeepsWhatWasFoundOfIt)
{
    PowerCutFolder a, b;
    MakePowerCutFolder(a);
    ASSERT_TRUE(b.Make(LocalScratch() + "/media", T0 + 86400, &a.files));
    Restart(a.files);
    const LocalScanResult rows = ScanDownloadFolder(a.dir, LocalScan::FileList);
    const auto row = std::find_if(rows.sets.begin(), rows.sets.end(),
                                  [](const LocalSetRef& ref) { return ref.name == "c_d"; });
    ASSERT_NE(row, rows.sets.end());
    ASSERT_FALSE(row->endsChecked);
    EXPECT_TRUE(LookAtSetEnds(*row).cut);
    ScanDownloadFolder(b.dir, LocalScan::Calendar);
    Restart(a.files);
    const LocalScanResult again = ScanDownloadFolder(a.dir, LocalScan::FileList);
    for (const LocalSetRef& ref : again.sets) {
        if (ref.name != "c_d")
            continue;
        EXPECT_TRUE(ref.cut && ref.endsChecked);
        EXPECT_EQ(ref.lastTime, a.reached["c_d"]);
    }
    EXPECT_EQ(again.cut, 1);
}

// What the client kept before it kept several folders still counts for its
// folder after the update, and the next look keeps it in the new form.
TEST_F(LocalFolderTruth, AStoreOfTheFormOfOneFolderStillKnowsItsFolder)
{
    PowerCutFolder f;
    MakePowerCutFolder(f);
    Restart(f.files);
    ASSERT_TRUE(LookAtFolderEnds(f.dir, nullptr));
    const std::string now = ReadAll(store);
    const std::string head = "k5ends 2\nfolder\t" + f.dir + "/\n";
    ASSERT_EQ(now.compare(0, head.size(), head), 0);
    const std::string sets = now.substr(head.size(), now.rfind("check ") - head.size());
    WriteAll(store, Checked("k5ends 1\t" + f.dir + "/\n" + sets));
    Restart(f.files);
    ExpectTruth(ScanDownloadFolder(f.dir, LocalScan::Calendar), f);
    ASSERT_TRUE(LookAtFolderEnds(f.dir, nullptr));
    LocalEndsFolders kept;
    ASSERT_TRUE(ParseLocalEndsFolders(ReadAll(store), kept));
    EXPECT_EQ(ReadAll(store).compare(0, head.size(), head), 0);
    ASSERT_EQ(kept.folders.size(), 1u);
    EXPECT_EQ(kept.folders[0].sets.size(), 9u);
}

// The folder index keys a set on its three files: a .vid cut to 60% under an
// unchanged .idx is listed cut; the good .vid copied back, whole again.
TEST_F(LocalFolderTruth, ASetIsReadAgainWhenItsVidChangesUnderTheSameIdx)
{
    const std::string dir = LocalScratch() + "/Download";
    fs::create_directories(dir);
    WriteSet(dir, "s", T0);
    CountingFiles files;
    files.Load(dir);
    const std::string vidPath = dir + "/s.vid";
    for (const char* ext : {".idx", ".vih", ".vid"})
        files.SetModified(dir + "/s" + ext, kOldTime);
    Restart(files);
    const std::string good = files.File(vidPath);
    files.SetModified(vidPath, kOldTime);
    auto row = [&] {
        const LocalScanResult r = ScanDownloadFolder(dir, LocalScan::FileList);
        EXPECT_EQ(r.sets.size(), 1u);
        return r.sets.empty() ? LocalSetRef() : r.sets[0];
    };
    const LocalSetRef whole = row();
    EXPECT_FALSE(whole.cut);
    // Cut to 60 %, with a new time (as a failed copy leaves it).
    files.File(vidPath).resize(good.size() * 6 / 10);
    files.SetModified(vidPath, kOldTime + 5000000000);
    const LocalSetRef cut = row();
    EXPECT_TRUE(cut.cut);
    EXPECT_LT(cut.lastTime, whole.lastTime);
    // The good copy put back with its own times.
    files.File(vidPath) = good;
    files.SetModified(vidPath, kOldTime);
    const LocalSetRef back = row();
    EXPECT_FALSE(back.cut);
    EXPECT_EQ(back.lastTime, whole.lastTime);
}

// A Play from a time the damaged set lists but no longer holds: the set
// that lists it is named with how far it reaches (whether its ends were
// looked at before the Play or by it), and playback begins in the footage
// after it; its nodes end where its frames do.
TEST_F(LocalFolderTruth, APlayIntoACutSetTellsIt)
{
    for (const bool lookedBefore : {false, true}) {
        SCOPED_TRACE(lookedBefore ? "looked at after the first read" : "found by the Play");
        PowerCutFolder f;
        MakePowerCutFolder(f);
        Restart(f.files);
        if (lookedBefore) {
            ASSERT_TRUE(LookAtFolderEnds(f.dir, nullptr));
        }
        for (const char* name : {"c_d", "d_h"}) {
            SCOPED_TRACE(name);
            const std::uint32_t lost = f.reached[name] + 2; // listed, not held
            Playlist list;
            const LocalPlaylistResult built = StartLocalPlaylist(
                OrderAndChainSets(ScanDownloadFolder(f.dir, LocalScan::Play).sets), {0, int(lost), 0}, list);
            EXPECT_EQ(built.cutSet, name);
            EXPECT_EQ(built.cutReach, f.reached[name]);
            ASSERT_NE(built.current, list.end());
            EXPECT_NE(built.current->strIdxPath, f.dir + "/" + name + ".idx") << "the footage after it";
            for (const PlaylistNode& n : list) {
                if (n.strIdxPath == f.dir + "/" + name + ".idx") {
                    EXPECT_LE(n.nEntryEnd, static_cast<int>(f.reached[name]));
                }
            }
            const LocalScanResult after = ScanDownloadFolder(f.dir, LocalScan::FileList);
            for (const LocalSetRef& ref : after.sets) {
                if (ref.name == name) {
                    EXPECT_TRUE(ref.cut && ref.endsChecked) << "the views show what the Play found";
                }
            }
        }
        // A start in a whole set, or in what a cut set still holds, tells
        // nothing yet: the player tells the cut set's end as it reaches it,
        // marked on the set's last node.
        for (const std::uint32_t start : {T0 + 5, f.reached["c_d"] - 3}) {
            Playlist list;
            const LocalPlaylistResult held = StartLocalPlaylist(
                OrderAndChainSets(ScanDownloadFolder(f.dir, LocalScan::Play).sets), {0, int(start), 0}, list);
            EXPECT_TRUE(held.cutSet.empty()) << held.cutSet;
            if (start != T0 + 5) {
                ASSERT_NE(held.current, list.end());
                EXPECT_EQ(held.current->nSetReach, f.reached["c_d"]);
            }
        }
    }
}
