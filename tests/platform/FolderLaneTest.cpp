// Folder work that must follow what was asked before it on the same file
// (a book's read, its writes, a record): one lane per file, its jobs one at
// a time in the order asked, lanes of other files free meanwhile.
#include "../WidgetInput.h"
#include "platform/FolderJob.h"

#include <QObject>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

TEST(FolderLane, JobsOfALaneRunInTurnAndOtherLanesRunMeanwhile)
{
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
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
            if (hold)
                released.wait();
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
