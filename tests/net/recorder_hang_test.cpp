// A recorder whose program stops (kill -STOP: its network stack still
// answers, and nothing more is read or sent) is told as not answering within
// the silence limit of its last byte, at any moment of a session: before it
// has echoed a keep-alive, between two messages or halfway through one, with
// live view on or off; on a kernel that does not report the window we
// advertise (6.1 and older) as on one that does.
#include "../FakeDecodeWorker.h"
#include "SessionRig.h"
#include "SimSession.h"
#include "TestHost.h"

#include "RecorderSim.h"
#include "SimLive.h"
#include "net/NetClient.h"
#include "net/NetMessages.h"
#include "platform/TcpSocket.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

using namespace std::chrono_literals;

#if defined(K5_THREAD_SANITIZER)
constexpr int kStretch = 6;
#else
constexpr int kStretch = 1;
#endif

// The length of the system's TCP record on a kernel without the window
// field (6.1 and older); 0: as the running kernel answers.
constexpr std::size_t kOldKernelInfo = 232;

constexpr auto kLimit = 1500ms;
constexpr auto kKeepAlive = 300ms;

class CountingWorker : public FakeDecodeWorker
{
public:
    CountingWorker(int channel, std::atomic<std::uint64_t>& count) : FakeDecodeWorker(channel), m_count(count)
    {
    }
    bool Queue(std::unique_ptr<QueuedFrame>) override
    {
        ++m_count;
        return true;
    }

private:
    std::atomic<std::uint64_t>& m_count;
};

class RecorderHangTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        EndSession(client, sim);
        live.reset();
        TcpSocket::LimitTcpInfoForTesting(0);
    }

    bool Ended(std::size_t mark)
    {
        return host.WaitFor([mark](const std::vector<HostEvent>& all) {
            return std::any_of(
                all.begin() + static_cast<std::ptrdiff_t>(std::min(mark, all.size())), all.end(),
                [](const HostEvent& e) { return e.kind == HostEvent::Notify && e.lParam == 0x20000; });
        });
    }

    TestHost host;
    std::unique_ptr<k5sim::RecorderSim> sim;
    std::unique_ptr<k5sim::SimLive> live;
    std::shared_ptr<CNetClient> client;
    std::atomic<std::uint64_t> shown{0};
};

TEST_F(RecorderHangTest, ToldWithinTheLimitOfItsLastByte)
{
    struct Case
    {
        const char* name;
        bool live;       // live view streams
        bool echoes;     // the recorder echoes keep-alives
        bool midMessage; // it stops halfway through a message
    };
    const Case cases[] = {
        // Right after a reboot, the moment operators connect: it has sent
        // pictures, and no echo yet.
        {"live, before any echo", true, false, false},
        {"live, after echoes", true, true, false},
        {"live, halfway through a message", true, true, true},
        {"idle, after echoes", false, true, false},
    };
    for (const std::size_t infoBytes : {std::size_t(0), kOldKernelInfo}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (infoBytes != 0 ? ", old kernel" : ", this kernel"));
            EndSession(client, sim);
            live.reset();
            host.Clear(); // the login waits for this session's own live start
            TcpSocket::LimitTcpInfoForTesting(infoBytes);
            k5sim::RecorderSim::Config config;
            config.answerAlive = c.echoes;
            sim = std::make_unique<k5sim::RecorderSim>(config);
            live = std::make_unique<k5sim::SimLive>(*sim);
            for (int ch = 0; ch < 4; ++ch)
                live->SetStream(ch, sessionrig::PlainStream(50));
            live->Live().channels = 0x000F;
            live->Live().fps = 25;
            ASSERT_TRUE(sim->Start());
            NetTimings t = QuietTimings();
            t.keepAlive = kKeepAlive;
            t.silenceLimit = kLimit;
            t.idleWait = 10min;
            t.receiveLimit = 60s;
            ASSERT_TRUE(LogIn(client, host, sim->Port(), t));
            shown = 0;
            client->SetDecodeWorkerFactory([this](int channel) -> std::unique_ptr<IDecodeWorker> {
                return std::make_unique<CountingWorker>(channel, shown);
            });
            if (c.live) {
                ASSERT_TRUE(client->SendLiveReq());
                ASSERT_TRUE(sessionrig::WaitUntil([&] { return shown.load() >= 20; }));
            }
            // A few keep-alive rounds, answered or not.
            ASSERT_TRUE(sim->WaitForCount(k5sim::id::ALIVE_REQ, 3));

            const std::size_t mark = host.Mark();
            const auto hung = std::chrono::steady_clock::now();
            if (c.midMessage)
                ASSERT_TRUE(sim->SendCutAndFreeze(k5sim::id::LIVE_DATA, k5sim::Bytes(1000, 0), 16 + 200));
            else
                sim->Freeze();
            ASSERT_TRUE(Ended(mark));
            const auto took = std::chrono::steady_clock::now() - hung;
            EXPECT_EQ(client->EndCause(), SessionEnd::NotAnswering);
            // Idle, its last byte (an echo) may have come a keep-alive round
            // before the hang.
            EXPECT_GT(took, kLimit - kKeepAlive - 100ms);
            EXPECT_LT(took, kLimit + 1s * kStretch);
        }
    }
}

} // namespace
