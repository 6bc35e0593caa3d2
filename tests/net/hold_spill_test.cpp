// The hold's file on the download's drive: what it takes reads back as it
// was put, within its cap and the drive's margin, and a failing drive makes
// it take nothing more; the file never shows in the folder and is gone with
// its last holder. And the hold over it: past its memory room the pictures
// not yet placed go to the file, every picture placed as the download's own
// is handed on whole and in the stream's order, the rest's never, and what
// the hold keeps in memory stays within its room.
#include "OpenFiles.h"

#include "net/HeldPictures.h"
#include "net/HoldSpill.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> Pattern(std::size_t length, unsigned seed)
{
    std::vector<std::uint8_t> bytes(length);
    for (std::size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<std::uint8_t>((i * 131u + seed * 7u) >> 2);
    return bytes;
}

std::vector<std::string> Listed(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

// The process's largest file size, lowered for its lifetime (a drive that
// fills up under the file, unprivileged); the signal it would raise is
// ignored meanwhile, as a write then fails with EFBIG.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldSignal = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lower = m_old;
        lower.rlim_cur = bytes;
        m_set = setrlimit(RLIMIT_FSIZE, &lower) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldSignal);
    }
    bool Set() const { return m_set; }

private:
    rlimit m_old{};
    void (*m_oldSignal)(int) = nullptr;
    bool m_set = false;
};

// What the file takes, by rows: each append taken or not, and what it took
// reads back as it was put; past its end nothing reads. The file is nowhere
// in the folder, and closed with the last holder.
TEST(HoldSpill, TakesWithinItsCapAndTheDrivesMarginAndReadsBackAsPut)
{
    struct Row
    {
        const char* name;
        std::uint64_t cap;
        std::uint64_t margin;
        std::vector<std::size_t> appends;
        std::vector<bool> taken;
    };
    const Row rows[] = {
        {"read back as put", CHoldSpill::kMaxBytes, 0, {1000, 5000, 1, 70000}, {true, true, true, true}},
        {"up to its cap and no further", 6001, 0, {1000, 5000, 2, 1}, {true, true, false, true}},
        {"never into the drive's margin", CHoldSpill::kMaxBytes, std::uint64_t(1) << 62, {1}, {false}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const std::string folder = dir.path().toStdString() + "/Download";
        auto spill = std::make_shared<CHoldSpill>(folder, r.cap, r.margin);
        std::vector<std::pair<std::uint64_t, std::vector<std::uint8_t>>> put;
        std::uint64_t total = 0;
        for (std::size_t i = 0; i < r.appends.size(); ++i) {
            SCOPED_TRACE(i);
            std::vector<std::uint8_t> bytes = Pattern(r.appends[i], static_cast<unsigned>(i));
            std::uint64_t at = 0;
            ASSERT_EQ(spill->Append(bytes.data(), bytes.size(), at), r.taken[i]);
            if (r.taken[i]) {
                EXPECT_EQ(at, total);
                total += bytes.size();
                put.emplace_back(at, std::move(bytes));
            }
        }
        EXPECT_EQ(spill->Bytes(), total);
        EXPECT_EQ(spill->Error(), 0);
        for (const auto& [at, bytes] : put) {
            std::vector<std::uint8_t> back(bytes.size());
            ASSERT_EQ(spill->Read(at, back.data(), back.size()), 0);
            EXPECT_EQ(back, bytes);
        }
        std::uint8_t one = 0;
        EXPECT_EQ(spill->Read(total, &one, 1), EIO) << "past its end";
        // Made in the folder, shown nowhere in it; gone with its holder.
        ASSERT_TRUE(fs::is_directory(folder));
        EXPECT_TRUE(Listed(folder).empty());
        EXPECT_EQ(FilesOpenIn(folder), 1);
        spill.reset();
        EXPECT_EQ(FilesOpenIn(folder), 0);
    }
}

// A drive that fails under the file: what was taken still reads back, the
// failing picture and every one after are refused (the caller then counts
// them not kept), and nothing crashes. So is a folder that cannot be made.
TEST(HoldSpill, AFailingDriveTakesNothingMoreAndKeepsWhatItHas)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string folder = dir.path().toStdString() + "/Download";
    CHoldSpill spill(folder);
    const std::vector<std::uint8_t> first = Pattern(40000, 1), second = Pattern(40000, 2);
    std::uint64_t at = 0, second_at = 0;
    ASSERT_TRUE(spill.Append(first.data(), first.size(), at));
    {
        const FileSizeLimit limit(64000);
        ASSERT_TRUE(limit.Set());
        EXPECT_FALSE(spill.Append(second.data(), second.size(), second_at));
    }
    EXPECT_EQ(spill.Error(), EFBIG);
    EXPECT_FALSE(spill.Append(second.data(), 10, second_at)) << "a drive that failed once is not tried again";
    EXPECT_EQ(spill.Bytes(), first.size());
    std::vector<std::uint8_t> back(first.size());
    ASSERT_EQ(spill.Read(at, back.data(), back.size()), 0);
    EXPECT_EQ(back, first);

    // A file where the folder should be.
    std::ofstream(dir.path().toStdString() + "/file") << "x";
    CHoldSpill nowhere(dir.path().toStdString() + "/file/Download");
    EXPECT_FALSE(nowhere.Append(first.data(), first.size(), at));
    EXPECT_EQ(nowhere.Error(), ENOTDIR);
}

constexpr std::uint32_t T = 1000020;

// The hold with a small memory room and a long run of pictures nothing
// places yet: a stopped download's rest (cameras 1 and 2 up to 00:05:00,
// stood at 00:01:39) may come ahead of a download of cameras 1 and 3 from
// 00:01:40. Camera 1's pictures from 00:01:40 on could be either's; camera
// 3's (the rest cannot be one) show the download's stream begun, and wait
// behind them until the end or the stop's answer tells whose they were. Every picture placed as its own is handed on whole (its
// bytes read back from the file where they lie there) and in the stream's
// order; the rest's are left out unread; the hold's memory never passes its
// room; past the file's cap, pictures are not kept and counted so.
TEST(HeldPictures, PastItsRoomTheHoldKeepsPicturesOnTheDriveAndHandsOnItsOwnWhole)
{
    using F = CHeldPictures::Fate;
    enum class End
    {
        OwnEnd,   // the download's own end message
        Stopped,  // the download is stopped: what nothing placed is written so
        RestOver, // the stop's answer after camera 1's run, before camera 3
    };
    struct Row
    {
        const char* name;
        End end;
        std::uint64_t cap; // the file's
        std::size_t kept;  // pictures kept at all (in memory or the file)
    };
    constexpr std::size_t kBytes = 4000;
    // Four pictures in memory and the records of a hundred or more.
    constexpr std::size_t kRoom = 6 * (kBytes + 64);
    constexpr int kRun = 40, kOwn = 40; // camera 1's run, then camera 3's
    const Row rows[] = {
        {"its own end places them its own", End::OwnEnd, CHoldSpill::kMaxBytes, kRun + kOwn},
        {"stopped: written as nothing placed them", End::Stopped, CHoldSpill::kMaxBytes, kRun + kOwn},
        {"the stop's answer places the run the rest's", End::RestOver, CHoldSpill::kMaxBytes, kRun + kOwn},
        {"past the file's cap, not kept", End::OwnEnd, 10 * kBytes, 4 + 10},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const std::string folder = dir.path().toStdString();
        CHeldPictures held({0x5, T + 100, T + 200}, kRoom, std::make_shared<CHoldSpill>(folder, r.cap));
        RestShape rest;
        rest.active = true;
        rest.range = {0x3, T, T + 300};
        rest.stood[0] = rest.stood[1] = BackupPicture{0, T + 99}.Stamp();
        rest.seen = 0x3;
        held.Judge(rest);
        CameraHabits habits;
        habits.keyed = 0x5;

        // What the stream brings, and each picture's bytes by its place.
        struct Sent
        {
            BackupPicture picture;
            std::vector<std::uint8_t> bytes;
        };
        std::vector<Sent> sent;
        for (int i = 0; i < kRun; ++i)
            sent.push_back({{0, T + 100 + static_cast<std::uint32_t>(i), i % 10 == 0}, {}});
        const std::size_t run = sent.size();
        for (int i = 0; i < kOwn; ++i)
            sent.push_back({{2, T + 100 + static_cast<std::uint32_t>(i), i % 10 == 0}, {}});
        for (std::size_t n = 0; n < sent.size(); ++n) {
            sent[n].bytes = Pattern(kBytes, static_cast<unsigned>(n));
            sent[n].picture.sum = static_cast<std::uint32_t>(n * 2 + 1);
        }

        struct Written
        {
            std::uint8_t camera;
            std::uint32_t time;
            F fate;
        };
        std::vector<Written> written;
        const CHeldPictures::Write write = [&](BackupItem&& item, const BackupPicture& p, F fate) {
            written.push_back({p.channel, p.time, fate});
            if (fate == F::LeftOut)
                return;
            std::vector<std::uint8_t> buffer;
            int err = 0;
            const std::uint8_t* bytes = item.Load(buffer, err);
            ASSERT_NE(bytes, nullptr) << err;
            const auto it = std::find_if(sent.begin(), sent.end(), [&](const Sent& s) {
                return s.picture.channel == p.channel && s.picture.time == p.time;
            });
            ASSERT_NE(it, sent.end());
            EXPECT_TRUE(std::equal(it->bytes.begin(), it->bytes.end(), bytes, bytes + item.Size()))
                << "camera " << int(p.channel) << " at " << p.time - T;
        };
        const auto take = [&](const Sent& s) {
            BackupItem own;
            const auto make = [&] {
                BackupItem item;
                item.bytes = s.bytes;
                return item;
            };
            switch (held.Take(s.picture, habits, make, own, write)) {
            case CHeldPictures::Way::Held:
                break;
            case CHeldPictures::Way::LeftOut:
                written.push_back({s.picture.channel, s.picture.time, F::LeftOut});
                break;
            case CHeldPictures::Way::Write:
            case CHeldPictures::Way::NewSet:
                ASSERT_EQ(own.Size(), kBytes);
                EXPECT_EQ(own.Data() != nullptr && std::equal(s.bytes.begin(), s.bytes.end(), own.Data()), true);
                written.push_back({s.picture.channel, s.picture.time, F::Own});
                break;
            }
            EXPECT_LE(held.Bytes(), kRoom) << "the hold's memory";
        };
        for (std::size_t n = 0; n < run; ++n)
            take(sent[n]);
        if (r.end == End::RestOver)
            held.RestOver(write);
        for (std::size_t n = run; n < sent.size(); ++n)
            take(sent[n]);
        held.Release(r.end == End::OwnEnd, habits, write);
        EXPECT_EQ(held.Bytes(), 0u);

        // What the hold handed on, in order: camera 1's run (its own, or
        // the rest's left out), then camera 3's; past the file's cap
        // nothing, counted as not kept.
        const F runFate = r.end == End::RestOver ? F::LeftOut : r.end == End::Stopped ? F::Unplaced : F::Own;
        std::vector<Written> want;
        for (std::size_t n = 0; n < sent.size() && n < r.kept; ++n)
            want.push_back({sent[n].picture.channel, sent[n].picture.time, n < run ? runFate : F::Own});
        ASSERT_EQ(written.size(), want.size());
        for (std::size_t i = 0; i < want.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(written[i].camera, want[i].camera);
            EXPECT_EQ(written[i].time - T, want[i].time - T);
            EXPECT_EQ(static_cast<int>(written[i].fate), static_cast<int>(want[i].fate));
        }
        const CHeldPictures::Tally tally = held.Count();
        const std::uint64_t lost = sent.size() - r.kept;
        EXPECT_GT(tally.spilled, 9u) << "the hold overflowed into the file many times over";
        EXPECT_EQ(tally.notKept, lost);
        EXPECT_EQ(tally.pastRoom, lost);
        EXPECT_EQ(tally.leftOut, r.end == End::RestOver ? static_cast<std::uint64_t>(kRun) : 0u);
        EXPECT_TRUE(Listed(folder).empty()) << "the file is nowhere in the folder";
    }
}

} // namespace
