// The one service of work that outlives its window: it holds each piece
// until its end (joined there, never before), tells which are late after the
// one bound, waits for a kind within the caller's bound, and keeps an end
// nobody heard until it is taken or the program's end tells it.
#include "platform/AsideWork.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace {

using namespace std::chrono_literals;

// A piece that ends when the test opens its gate.
class GatedTask : public IAsideTask
{
public:
    bool Ended() const override { return open.load(); }
    void Release() override
    {
        ++released;
        releasedAfterEnd = open.load();
    }
    std::uint64_t BytesLeft() const override { return Ended() ? 0 : 1000; }
    void Open()
    {
        open = true;
        CAsideWork::Instance().NoteEnded();
    }
    std::atomic<bool> open{false};
    std::atomic<int> released{0};
    std::atomic<bool> releasedAfterEnd{false};
};

class AsideWorkTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        CAsideWork::SetBoundForTesting(5s);
        CAsideWork::Instance().TakeEnds();
    }
    CAsideWork& service = CAsideWork::Instance();
};

TEST_F(AsideWorkTest, APieceIsHeldUntilItsEndAndToldLateAfterTheBound)
{
    auto still = std::make_shared<GatedTask>();
    auto download = std::make_shared<GatedTask>();
    const auto began = CAsideWork::Clock::now();
    service.Adopt(AsideKind::Still, "", still, began);
    service.Adopt(AsideKind::Download, "", download);
    EXPECT_EQ(service.Running(AsideKind::Still), 1u);
    EXPECT_EQ(service.Running(AsideKind::Download), 1u);
    EXPECT_EQ(service.BytesLeft(AsideKind::Download), 1000u);
    EXPECT_EQ(service.Late(AsideKind::Still), 0u) << "within the bound";

    // The bound is one for all: past it the piece is late, and it runs on.
    CAsideWork::SetBoundForTesting(0ms);
    EXPECT_EQ(service.Late(AsideKind::Still), 1u);
    EXPECT_EQ(service.WaitAll(AsideKind::Still, 0ms), 1u) << "the program's end does not wait past its bound";
    EXPECT_EQ(still->released.load(), 0) << "never given back before its end";

    // Each kind is waited for apart: the download still runs.
    std::thread opener([still] { still->Open(); });
    EXPECT_EQ(service.WaitAll(AsideKind::Still, 60s), 0u);
    opener.join();
    EXPECT_EQ(still->released.load(), 1);
    EXPECT_TRUE(still->releasedAfterEnd.load());
    EXPECT_EQ(service.Running(AsideKind::Download), 1u);
    download->Open();
    EXPECT_EQ(service.WaitAll(AsideKind::Download, 60s), 0u);
    EXPECT_EQ(download->released.load(), 1);
}

TEST_F(AsideWorkTest, AThreadStartedThereIsCountedByNameAndJoinedAtItsEnd)
{
    std::promise<void> go;
    std::shared_future<void> going = go.get_future().share();
    std::atomic<bool> ran{false};
    service.Start(AsideKind::Folder, "aside-test:a", [going, &ran] {
        going.wait();
        ran = true;
    });
    EXPECT_EQ(service.Running(AsideKind::Folder, "aside-test:"), 1u);
    EXPECT_EQ(service.Running(AsideKind::Folder, "aside-test:b"), 0u);
    go.set_value();
    EXPECT_EQ(service.WaitAll(AsideKind::Folder, 60s), 0u);
    EXPECT_TRUE(ran.load());
    EXPECT_EQ(service.Running(AsideKind::Folder, "aside-test:"), 0u);
}

TEST_F(AsideWorkTest, AnEndNobodyHeardIsKeptUntilTakenOrToldAtTheEnd)
{
    service.KeepEnd("book:/a", "first");
    service.KeepEnd("still:/b", "second");
    service.KeepEnd("book:/a", "first again"); // one end per key: the newest
    EXPECT_TRUE(service.TakeEnd("still:/b"));
    EXPECT_FALSE(service.TakeEnd("still:/b")) << "told once";
    service.KeepEnd("still:/c", "third");
    EXPECT_EQ(service.TakeEnds(), (std::vector<std::string>{"first again", "third"}));
    EXPECT_TRUE(service.TakeEnds().empty());
}

} // namespace
