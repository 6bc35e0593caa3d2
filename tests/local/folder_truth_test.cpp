// What the client finds of a folder of sets damaged as a power cut leaves
// them (every file stamped the same old time, the .idx last, so that no
// stamp gives reason to look): the look that follows the first read finds
// every one, a later run knows them from its first read, and the folder
// index keys a set on all three of its files.
#include "LocalTestData.h"
#include "LocalTestDir.h"
#include "local/LocalEndsStore.h"
#include "local/LocalFileSet.h"
#include "local/LocalPlaylist.h"
#include "net/Wire.h"
#include "streams/LocalSetBuilder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>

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
    LocalEndsStore kept;
    ASSERT_TRUE(ParseLocalEndsStore(ReadAll(store), kept));
    EXPECT_EQ(kept.sets.size(), 9u);

    Restart(f.files);
    f.files.byName.clear();
    ExpectTruth(ScanDownloadFolder(f.dir, LocalScan::Calendar), f);
    for (const char* name : {"a_w", "e_w"})
        EXPECT_EQ(f.files.byName[name], 1) << name << ": its .idx alone, its ends known whole";
}

// A store that does not read whole is ignored (the first read is as without
// one) and written anew by the look; one of another folder says nothing of
// this one's sets.
TEST_F(LocalFolderTruth, ADamagedStoreIsIgnoredAndWrittenAnew)
{
    PowerCutFolder f;
    MakePowerCutFolder(f);
    Restart(f.files);
    ASSERT_TRUE(LookAtFolderEnds(f.dir, nullptr));
    const std::string good = ReadAll(store);
    std::string otherFolder = good;
    LocalEndsStore parsed;
    ASSERT_TRUE(ParseLocalEndsStore(good, parsed));
    parsed.folder = "/elsewhere/Download/";
    otherFolder = FormatLocalEndsStore(parsed);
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
        LocalEndsStore again;
        EXPECT_TRUE(ParseLocalEndsStore(ReadAll(store), again));
        EXPECT_EQ(again.folder, f.dir + "/");
    }
}

// The store's own form: what is written reads back; names it cannot keep
// are left out; a store past its bounds is not read.
TEST(LocalEndsStoreText, ReadsBackWhatIsWrittenAndKeepsItsBounds)
{
    LocalEndsStore s;
    s.folder = "/home/op/H264K5/Download/";
    LocalEndsRecord r;
    r.whole = true;
    r.files[0] = {true, 90304, 7, -5, 9};
    r.files[2] = {true, 1, 0, 0, 0};
    s.sets = {{"a b.idx", r}, {"tab\tname.idx", r}, {"line\nname.idx", r}, {std::string(2000, 'x'), r}};
    LocalEndsStore back;
    ASSERT_TRUE(ParseLocalEndsStore(FormatLocalEndsStore(s), back));
    EXPECT_EQ(back.folder, s.folder);
    ASSERT_EQ(back.sets.size(), 1u);
    EXPECT_EQ(back.sets.at("a b.idx"), r);
    std::string big = FormatLocalEndsStore(s);
    big.resize(kLocalEndsStoreMaxBytes + 1, '\n');
    EXPECT_FALSE(ParseLocalEndsStore(big, back));
    EXPECT_TRUE(back.sets.empty());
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
