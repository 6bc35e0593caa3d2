// What the first read of a Download folder costs the file system, and that
// sets read one after another in one folder each keep their own entries.
#include "LocalTestData.h"
#include "LocalTestDir.h"
#include "local/LocalFolderScan.h"
#include "local/LocalPlaylist.h"
#include "streams/LocalSetBuilder.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <set>

using namespace k5streams;
namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t T0 = 0x50000000;

std::array<std::string, 3> WriteSet(const std::string& dir, const std::string& name,
                                    const std::vector<LocalFrameSpec>& frames)
{
    LocalSetOptions o;
    o.folder = dir;
    o.name = name;
    auto files = WriteLocalSets(o, frames);
    EXPECT_EQ(files.size(), 1u);
    return files.empty() ? std::array<std::string, 3>{} : files[0];
}

// `entries` one-second entries from `start`, each its own segment.
std::vector<LocalFrameSpec> Entries(std::uint32_t start, int entries)
{
    std::vector<LocalFrameSpec> frames;
    for (int k = 0; k < entries; ++k) {
        const auto run = MakeLocalRun(start + 4 * static_cast<std::uint32_t>(k), 1, 0x1, 1, 0,
                                      static_cast<std::uint32_t>(k + 1));
        frames.insert(frames.end(), run.begin(), run.end());
    }
    return frames;
}

// Counts the folder listings and the stats of each path, and the stats of
// paths that name no file.
class StatCountingFiles : public CountingFiles
{
public:
    std::vector<std::string> Names(const std::string& folder) override
    {
        ++listings;
        return CountingFiles::Names(folder);
    }
    bool Stat(const std::string& path, LocalFileStamp& stamp) override
    {
        ++stats[path];
        const bool found = CountingFiles::Stat(path, stamp);
        if (!found)
            ++missed;
        return found;
    }
    void Clear()
    {
        listings = 0;
        missed = 0;
        stats.clear();
    }
    int listings = 0;
    int missed = 0;
    std::map<std::string, int> stats;
};

} // namespace

// Sets copied from other systems carry their files' names in any case: a
// scan still lists the folder once and stats each file of a set once, and
// no name the listing did not give, however many such sets the folder
// holds; and it finds the same files a set's open finds.
TEST(LocalFolderScan, ListsTheFolderOnceAndStatsEachFileOnceInAnyCase)
{
    const std::string dir = LocalScratch();
    struct Set
    {
        const char* name;
        const char* vih; // the extensions its .vih and .vid carry
        const char* vid;
    };
    const std::vector<Set> sets = {
        {"a_writer", ".vih", ".vid"}, {"b_upper", ".VIH", ".VID"}, {"c_mixed", ".Vih", ".vId"},
        {"d_mixed", ".vIH", ".ViD"},  {"e_upper", ".VIH", ".Vid"},
    };
    std::uint32_t start = T0;
    for (const Set& s : sets) {
        const auto files = WriteSet(dir, s.name, Entries(start, 3));
        fs::rename(files[1], dir + "/" + s.name + s.vih);
        fs::rename(files[2], dir + "/" + s.name + s.vid);
        start += 100;
    }
    StatCountingFiles files;
    files.Load(dir);
    SetLocalFileSourceForTesting(&files);
    struct Step
    {
        const char* what;
        std::function<void()> change;
    };
    const std::vector<Step> steps = {
        {"first read", [] {}},
        {"read again, nothing changed", [] {}},
        {"a .vid renamed to the writer's case",
         [&] {
             files.File(dir + "/c_mixed.vid") = files.File(dir + "/c_mixed.vId");
             files.Remove(dir + "/c_mixed.vId");
         }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        files.Clear();
        const LocalScanResult r = ScanDownloadFolder(dir, LocalScan::Event);
        EXPECT_EQ(files.listings, 1);
        EXPECT_EQ(files.missed, 0);
        EXPECT_EQ(files.stats.size(), 3 * sets.size());
        for (const auto& [path, count] : files.stats)
            EXPECT_EQ(count, 1) << path;
        ASSERT_EQ(r.sets.size(), sets.size());
        EXPECT_EQ(r.skipped, 0);
        EXPECT_EQ(r.cut, 0);
    }
    // Every set plays: its open finds the files the scan found.
    Playlist list;
    const LocalPlaylistResult built = BuildLocalPlaylist(
        OrderAndChainSets(ScanDownloadFolder(dir, LocalScan::Play).sets), {0, int(T0), 0}, list);
    EXPECT_EQ(built.skipped, 0);
    std::set<std::string> played;
    for (const PlaylistNode& n : list)
        played.insert(fs::path(n.strIdxPath).stem().string());
    EXPECT_EQ(played.size(), sets.size());
    SetLocalFileSourceForTesting(nullptr);
}

// Index-full and shorter tables read one after another in one folder, the
// next one's read failing part way (a count past the entries written): each
// set lists its own entries, whatever the set read before it left behind;
// the one whose count is past its table lost nothing but its index.
TEST(LocalFolderScan, LongTablesReadInARowKeepTheirOwnEntries)
{
    using namespace BackupFormat;
    const std::string dir = LocalScratch();
    struct Case
    {
        const char* name;
        int entries;
        std::uint32_t count; // the summary's count (0: as written)
        bool indexDamaged;
    };
    const std::vector<Case> cases = {
        {"a_full", 1024, 0, false},
        {"b_past", 300, 1024, true},
        {"c_shorter", 700, 0, false},
        {"d_short", 20, 0, false},
    };
    std::map<std::string, std::vector<LocalIdxEntry>> written;
    std::uint32_t start = T0;
    for (const Case& c : cases) {
        const auto f = WriteSet(dir, c.name, Entries(start, c.entries));
        CLocalFileSet set;
        ASSERT_EQ(set.OpenFiles(f[0]), LocalSetFault::None);
        ASSERT_EQ(set.EntryCount(), c.entries);
        auto& mine = written[c.name];
        mine.resize(static_cast<std::size_t>(c.entries));
        for (int k = 0; k < c.entries; ++k)
            ASSERT_TRUE(set.ReadEntry(k, mine[static_cast<std::size_t>(k)]));
        set.Close();
        if (c.count != 0) {
            ASSERT_TRUE(PatchFile(f[0], kSummaryCountAt, LE(c.count)));
        }
        start += 10000;
    }
    const LocalScanResult r = ScanDownloadFolder(dir, LocalScan::FileList);
    ASSERT_EQ(r.sets.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const LocalSetRef& s = r.sets[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(s.name, c.name);
        EXPECT_FALSE(s.cut);
        EXPECT_EQ(s.indexDamaged, c.indexDamaged);
        const auto& mine = written[c.name];
        ASSERT_EQ(s.entries, c.entries);
        ASSERT_TRUE(s.table);
        ASSERT_EQ(s.table->size(), mine.size());
        for (std::size_t k = 0; k < mine.size(); ++k) {
            ASSERT_EQ((*s.table)[k].start, mine[k].start) << k;
            ASSERT_EQ((*s.table)[k].end, mine[k].end) << k;
            ASSERT_EQ((*s.table)[k].itemPos, mine[k].itemPos) << k;
        }
    }
}
