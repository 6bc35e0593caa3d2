// A recorder whose program stops (kill -STOP: its network stack still
// answers, and nothing more is read or sent) is told as not answering within
// the silence limit of its last byte, at any moment of a session: right
// after its login answer (idle, or with live view asked as the main window
// asks it then), before it has echoed a keep-alive, between two messages or
// halfway through one, with live view on or off; on the oldest kernels the
// client may meet (no account of what the receive buffer takes) as on this
// one. One that writes a firmware image to its flash is given the write's
// own bound instead.
#include "../FakeDecodeWorker.h"
#include "SessionRig.h"
#include "SimSession.h"
#include "TestHost.h"

#include "RecorderSim.h"
#include "SimFirmware.h"
#include "SimLive.h"
#include "net/FirmwareUpgrade.h"
#include "net/NetClient.h"
#include "net/NetMessages.h"
#include "net/Wire.h"
#include "platform/TcpSocket.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <memory>

namespace {

using namespace std::chrono_literals;

#if defined(K5_THREAD_SANITIZER)
constexpr int kStretch = 6;
#else
constexpr int kStretch = 1;
#endif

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
        TcpSocket::PlayOldKernelForTesting(false);
    }

    bool Ended(std::size_t mark, std::chrono::milliseconds within = std::chrono::seconds(60))
    {
        return host.WaitFor(
            [mark](const std::vector<HostEvent>& all) {
                return std::any_of(
                    all.begin() + static_cast<std::ptrdiff_t>(std::min(mark, all.size())), all.end(),
                    [](const HostEvent& e) { return e.kind == HostEvent::Notify && e.lParam == 0x20000; });
            },
            within);
    }

    TestHost host;
    std::unique_ptr<k5sim::RecorderSim> sim;
    std::unique_ptr<k5sim::SimLive> live;
    std::shared_ptr<CNetClient> client;
    std::atomic<std::uint64_t> shown{0};
};

TEST_F(RecorderHangTest, ToldWithinTheLimitOfItsLastByte)
{
    enum Moment
    {
        AtLogin,    // frozen as its login answer has gone out
        AfterWhile, // after pictures or a few keep-alive rounds
        MidMessage, // halfway through a picture
    };
    struct Case
    {
        const char* name;
        bool live;   // live view is asked (and streams, unless frozen at the login)
        bool echoes; // the recorder echoes keep-alives
        Moment when;
    };
    const Case cases[] = {
        // Right after a reboot, the moment operators connect: a recorder
        // whose program answers the login and then nothing more.
        {"idle, frozen right after the login", false, true, AtLogin},
        {"live asked, frozen right after the login", true, true, AtLogin},
        // It has sent pictures, and no echo yet.
        {"live, before any echo", true, false, AfterWhile},
        {"live, after echoes", true, true, AfterWhile},
        {"live, halfway through a message", true, true, MidMessage},
        {"idle, after echoes", false, true, AfterWhile},
    };
    for (const bool oldKernel : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (oldKernel ? ", old kernel" : ", this kernel"));
            EndSession(client, sim);
            live.reset();
            host.Clear(); // the login waits for this session's own live start
            TcpSocket::PlayOldKernelForTesting(oldKernel);
            k5sim::RecorderSim::Config config;
            config.answerAlive = c.echoes;
            sim = std::make_unique<k5sim::RecorderSim>(config);
            live = std::make_unique<k5sim::SimLive>(*sim);
            for (int ch = 0; ch < 4; ++ch)
                live->SetStream(ch, sessionrig::PlainStream(50));
            live->Live().channels = 0x000F;
            live->Live().fps = 25;
            // The moment its login answer has gone out (the simulator's own
            // thread, before the client can have read it).
            auto frozenAt = std::make_shared<std::atomic<std::chrono::steady_clock::rep>>(0);
            if (c.when == AtLogin) {
                sim->OnHello([frozenAt](k5sim::RecorderSim& s) {
                    frozenAt->store(std::chrono::steady_clock::now().time_since_epoch().count());
                    s.Freeze();
                });
            }
            ASSERT_TRUE(sim->Start());
            NetTimings t = QuietTimings();
            t.keepAlive = kKeepAlive;
            t.silenceLimit = kLimit;
            t.idleWait = 10min;
            t.receiveLimit = 60s;
            const std::size_t mark = host.Mark();
            ASSERT_TRUE(LogIn(client, host, sim->Port(), t));
            shown = 0;
            client->SetDecodeWorkerFactory([this](int channel) -> std::unique_ptr<IDecodeWorker> {
                return std::make_unique<CountingWorker>(channel, shown);
            });
            std::chrono::steady_clock::time_point hung;
            if (c.when == AtLogin) {
                // As the main window asks it once the login is answered.
                if (c.live) {
                    ASSERT_TRUE(client->SendLiveReq());
                }
                // The client may have read the answer before the
                // simulator's thread came back from sending it.
                ASSERT_TRUE(sessionrig::WaitUntil([&] { return frozenAt->load() != 0; }));
                hung = std::chrono::steady_clock::time_point(
                    std::chrono::steady_clock::duration(frozenAt->load()));
            } else {
                if (c.live) {
                    ASSERT_TRUE(client->SendLiveReq());
                    ASSERT_TRUE(sessionrig::WaitUntil([&] { return shown.load() >= 20; }));
                }
                // A few keep-alive rounds, answered or not.
                ASSERT_TRUE(sim->WaitForCount(k5sim::id::ALIVE_REQ, 3));
                hung = std::chrono::steady_clock::now();
                if (c.when == MidMessage) {
                    ASSERT_TRUE(sim->SendCutAndFreeze(k5sim::id::LIVE_DATA, k5sim::Bytes(1000, 0), 16 + 200));
                } else {
                    sim->Freeze();
                }
            }
            ASSERT_TRUE(Ended(mark));
            const auto took = std::chrono::steady_clock::now() - hung;
            EXPECT_EQ(client->EndCause(), SessionEnd::NotAnswering);
            if (c.when == AtLogin) {
                EXPECT_EQ(shown.load(), 0u);
            }
            // Idle, its last byte (an echo) may have come a keep-alive round
            // before the hang.
            EXPECT_GT(took, kLimit - kKeepAlive - 100ms);
            EXPECT_LT(took, kLimit + 1s * kStretch);
        }
    }
}

// A recorder writing a firmware image to its flash (from its FW_DATA_RX_DONE
// to the answer that ends the component) echoes nothing: its silence then is
// judged against the write's own bound, not the session's limit. A write
// within that bound ends in its answer with the session up, and the
// session's limit holds again after it; a write that outlasts the bound ends
// the session as a recorder that stopped answering, never before the bound.
TEST_F(RecorderHangTest, AFirmwareWriteIsJudgedByItsOwnBound)
{
    constexpr auto kWriteBound = 4 * kLimit;
    for (const bool outlasts : {false, true}) {
        SCOPED_TRACE(outlasts ? "the write outlasts its bound" : "written within its bound");
        EndSession(client, sim);
        host.Clear();
        sim = std::make_unique<k5sim::RecorderSim>();
        k5sim::SimFirmware firmware(*sim);
        ASSERT_TRUE(sim->Start());
        NetTimings t = QuietTimings();
        t.keepAlive = kKeepAlive;
        t.silenceLimit = kLimit;
        t.idleWait = 10min;
        t.receiveLimit = 60s;
        // Within its bound: far longer than the test may take.
        t.firmwareWrite = outlasts ? kWriteBound : 10min;
        const std::size_t mark = host.Mark();
        ASSERT_TRUE(LogIn(client, host, sim->Port(), t));
        // The recorder has echoed keep-alives: its silence counts.
        ASSERT_TRUE(sim->WaitForCount(k5sim::id::ALIVE_REQ, 3));

        // One component, as the firmware window sends it: the request, then
        // the image in one last chunk. The recorder takes it and writes.
        firmware.HoldWrites(true);
        const std::shared_ptr<void> letGo(nullptr, [&firmware](void*) { firmware.HoldWrites(false); });
        std::array<std::uint8_t, kFwUpdateRequestSize> request{};
        request[16] = 3;
        client->SetFirmwareRowUnderWay(true);
        ASSERT_TRUE(client->Send(FW_UPDATE_REQ, request.data(), request.size()));
        const std::vector<std::uint8_t> image(3000, 0x5A);
        const auto sent = std::chrono::steady_clock::now();
        ASSERT_TRUE(SendPacket(*client->Socket(),
                               WireHeader::Make(FW_DATA, static_cast<std::uint16_t>(image.size()), 0,
                                                kFlagLastFragment),
                               image.data(), image.size()));
        ASSERT_TRUE(sessionrig::WaitUntil([&] { return firmware.WritesStarted() == 1; }));

        if (outlasts) {
            ASSERT_TRUE(Ended(mark));
            EXPECT_EQ(client->EndCause(), SessionEnd::NotAnswering);
            // Its last byte (FW_DATA_RX_DONE) came after the image went out.
            EXPECT_GE(std::chrono::steady_clock::now() - sent, kWriteBound);
            continue;
        }
        // Silent for three times the session's limit: still writing.
        EXPECT_FALSE(Ended(mark, 3 * kLimit));
        const std::size_t alive = sim->Count(k5sim::id::ALIVE_REQ);
        firmware.HoldWrites(false);
        // The write's answer went out and the recorder echoes again.
        ASSERT_TRUE(sim->WaitForCount(k5sim::id::ALIVE_REQ, alive + 3));
        EXPECT_FALSE(client->m_bStopRecv);
        EXPECT_EQ(client->EndCause(), SessionEnd::None);
        EXPECT_EQ(firmware.Images().at(3), image);
        // Written: a recorder that stops now is told at the session's limit,
        // long before the write's bound.
        sim->Freeze();
        ASSERT_TRUE(Ended(mark));
        EXPECT_EQ(client->EndCause(), SessionEnd::NotAnswering);
    }
}

} // namespace
