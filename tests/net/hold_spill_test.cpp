// The hold's file on the download's drive: what it takes reads back as it
// was put, within its cap and the drive's margin, and a failing drive makes
// it take nothing more; the file never shows in the folder and is gone with
// its last holder.
#include "OpenFiles.h"

#include "net/HoldSpill.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <sys/resource.h>
#include <unistd.h>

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

} // namespace
