// Folder work that must follow what was asked before it on the same file
// (a book's read, its writes, a record): one lane per file, its jobs one at
// a time in the order asked, lanes of other files free meanwhile.
#include "../WidgetInput.h"
#include "platform/FolderJob.h"

#include <QObject>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

TEST(FolderLane, JobsOfALaneRunInTurnAndOtherLanesRunMeanwhile)
{
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // The held job tells that it is at work: only then does the other lane's
    // job show that it runs meanwhile (on two busy cores the held job's thread
    // may not have begun yet when the other one runs).
    std::promise<void> holding;
    std::future<void> held = holding.get_future();
    std::mutex lock;
    std::vector<std::string> ran; // in the order the work ran
    std::atomic<int> inWork{0};
    std::atomic<int> mostAtOnce{0};
    const auto work = [&](const std::string& name, bool hold) {
        return std::function<std::string()>([&, name, hold] {
            const int now = ++inWork;
            int most = mostAtOnce.load();
            while (now > most && !mostAtOnce.compare_exchange_weak(most, now)) {
            }
            if (hold) {
                holding.set_value();
                released.wait();
            }
            {
                std::lock_guard<std::mutex> hold(lock);
                ran.push_back(name);
            }
            --inWork;
            return name;
        });
    };
    std::vector<std::string> heard;
    const auto hear = [&heard](std::string name) { heard.push_back(std::move(name)); };
    QObject owner;
    auto goneOwner = std::make_unique<QObject>();

    StartFolderLaneJob<std::string>(&owner, "book", work("held", true), hear);
    auto abandoned = StartFolderLaneJob<std::string>(&owner, "book", work("abandoned", false), hear);
    StartFolderLaneJob<std::string>(goneOwner.get(), "book", work("owner gone", false), hear);
    StartFolderLaneJob<std::string>(&owner, "book", work("last", false), hear);
    abandoned->Abandon();
    goneOwner.reset();

    ASSERT_EQ(held.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    // Another file's lane is not held by this one.
    StartFolderLaneJob<std::string>(&owner, "other", work("other", false), hear);
    ASSERT_TRUE(PumpUntil([&] { return heard == std::vector<std::string>{"other"}; }));

    release.set_value();
    ASSERT_TRUE(PumpUntil([&] { return heard.size() == 3; }));
    EXPECT_EQ(heard, (std::vector<std::string>{"other", "held", "last"}))
        << "an abandoned job and one whose owner went are not heard";
    ASSERT_TRUE(PumpUntil([] { return FolderJobsRunning() == 0; }));
    std::lock_guard<std::mutex> hold(lock);
    // Every job's work ran, the unheard ones too (a write asked for is made).
    EXPECT_EQ(ran, (std::vector<std::string>{"other", "held", "abandoned", "owner gone", "last"}));
    EXPECT_EQ(mostAtOnce.load(), 2) << "the held job and the other lane's, never two of one lane";
}

// Reads where only the newest asked matters (the preview of the file under
// the cursor) on a folder that stopped answering: arrowing through its files
// holds the one thread at work, the reads passed over are never made nor
// heard, and the file chosen last is read once the folder answers.
TEST(FolderLane, TheNewestReadReplacesThoseWaitingAndOneThreadIsHeld)
{
    const std::string lane = "latest-test:held folder";
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> holding;
    std::future<void> held = holding.get_future();
    std::mutex lock;
    std::vector<int> ran;
    const auto read = [&](int file) {
        return std::function<int()>([&, file] {
            if (file == 0) {
                holding.set_value();
                released.wait();
            }
            std::lock_guard<std::mutex> hold(lock);
            ran.push_back(file);
            return file;
        });
    };
    std::vector<int> heard;
    QObject owner;
    std::vector<std::shared_ptr<FolderJob>> jobs;
    jobs.push_back(
        StartLatestFolderJob<int>(&owner, lane, read(0), [&heard](int file) { heard.push_back(file); }));
    ASSERT_EQ(held.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    for (int file = 1; file < 50; ++file) {
        jobs.push_back(
            StartLatestFolderJob<int>(&owner, lane, read(file), [&heard](int f) { heard.push_back(f); }));
        EXPECT_EQ(FolderJobsRunning(lane), 1) << "a thread per file passed over";
    }
    // Those passed over are finished without a word, before the folder answers.
    ASSERT_TRUE(PumpUntil([&] {
        return std::all_of(jobs.begin() + 1, jobs.end() - 1, [](const auto& job) { return job->Finished(); });
    }));
    EXPECT_TRUE(heard.empty());

    release.set_value();
    ASSERT_TRUE(PumpUntil([&] { return heard.size() == 2; }));
    EXPECT_EQ(heard, (std::vector<int>{0, 49}));
    ASSERT_TRUE(PumpUntil([&] { return FolderJobsRunning(lane) == 0; }));
    std::lock_guard<std::mutex> hold(lock);
    EXPECT_EQ(ran, (std::vector<int>{0, 49}));
}
