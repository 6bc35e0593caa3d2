// The demo recorder behaves as an installed one: its pushed records come from
// its setup image (and follow an accepted change of it), its accounts carry
// rights an installer would set and are the only logins it takes, a Reboot
// ends the session and the recorder comes back, and its recordings lie on
// the cameras it has, up to its clock.
#include "SimCatalogue.h"
#include "SimDemoSetup.h"
#include "SimRawClient.h"
#include "SimSession.h"
#include "SimSetup.h"
#include "TestHost.h"
#include "net/NetClient.h"
#include "net/NetMessages.h"
#include "net/NetRecords.h"
#include "net/Wire.h"
#include "setup/SetupOffsets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <set>
#include <string>

namespace {

using k5sim::Bytes;

Bytes HelloBody(const std::string& user, const std::string& password)
{
    Bytes b(32, 0);
    std::memcpy(b.data(), user.data(), std::min<std::size_t>(user.size(), 15));
    std::memcpy(b.data() + 16, password.data(), std::min<std::size_t>(password.size(), 15));
    return b;
}

// The next message of kind `cmd`, skipping others; nullopt when none comes.
std::optional<RawClient::Msg> NextOf(RawClient& c, std::uint16_t cmd)
{
    for (;;) {
        auto m = c.Read();
        if (!m || m->header.cmd() == cmd)
            return m;
    }
}

std::string NameOf(const Bytes& dbChange, int channel)
{
    const char* at = reinterpret_cast<const char*>(dbChange.data() + 20 + 32 * channel);
    return std::string(at, strnlen(at, 32));
}

k5sim::DemoSetupKind DemoKind(int channels = 16)
{
    k5sim::DemoSetupKind kind;
    kind.channels = channels;
    return kind;
}

// The demo recorder as recorder-sim serves it: the plausible image, the
// records it pushes at hello and after a change, the logins of its accounts.
struct DemoRecorder
{
    explicit DemoRecorder(int channels = 16)
    {
        sim.Settings().hello.channelNum = static_cast<std::uint8_t>(channels);
        setup.SetImage(k5sim::PlausibleSetupImage(DemoKind(channels)));
        k5sim::ServeImageAccounts(sim, setup, channels);
        sim.OnHello(
            [this, channels](k5sim::RecorderSim& s) { k5sim::PushImageRecords(s, setup.Image(), channels); });
        EXPECT_TRUE(sim.Start());
    }
    // No session may use the setup once it is gone.
    ~DemoRecorder() { sim.Stop(); }
    k5sim::RecorderSim sim;
    k5sim::SimSetup setup{sim};
};

TEST(SimDemoRecorder, AccountsHoldRightsByTheClientsRightNumbers)
{
    const auto records = k5sim::RecordsOfImage(k5sim::PlausibleSetupImage(DemoKind()), 16);
    ASSERT_EQ(records.rightChange.size(), sizeof(RightChange));
    RightChange table{};
    std::memcpy(&table, records.rightChange.data(), sizeof table);
    // What each account may do; every named account may log in.
    const std::map<std::string, std::set<int>> granted = {
        {"admin",
         {RIGHT_STOP_RECORD, RIGHT_REMOTE_SETUP, RIGHT_SEARCH, RIGHT_BACKUP, RIGHT_PTZ, RIGHT_HIDDEN_CAMERA,
          RIGHT_ADMISSION, RIGHT_REBOOT}},
        {"manager",
         {RIGHT_STOP_RECORD, RIGHT_REMOTE_SETUP, RIGHT_SEARCH, RIGHT_BACKUP, RIGHT_PTZ, RIGHT_HIDDEN_CAMERA,
          RIGHT_ADMISSION}},
        {"guard", {RIGHT_SEARCH, RIGHT_PTZ, RIGHT_ADMISSION}},
        {"night", {RIGHT_SEARCH, RIGHT_ADMISSION}},
    };
    std::set<std::string> seen;
    for (int u = 0; u < 8; ++u) {
        const std::string name(table.name[u], strnlen(table.name[u], 32));
        if (name.empty())
            continue;
        seen.insert(name);
        ASSERT_TRUE(granted.count(name)) << name;
        EXPECT_NE(table.level[u], 0) << name;
        for (int k = 0; k < 8; ++k)
            EXPECT_EQ(table.right[k][u], granted.at(name).count(k) ? 1 : 0) << name << " right " << k;
    }
    EXPECT_EQ(seen.size(), granted.size());
}

// The archive password the session enforces is the image's; names go out for
// the cameras the recorder has, read from the image.
TEST(SimDemoRecorder, PushedRecordsComeFromTheImage)
{
    for (int channels : {4, 8, 16}) {
        Bytes image = k5sim::PlausibleSetupImage(DemoKind(channels));
        const std::size_t title = SetupDb::CameraName.offset + 32 * 1;
        std::memset(image.data() + title, 0, 32);
        std::memcpy(image.data() + title, "GATE", 4);
        const auto records = k5sim::RecordsOfImage(image, channels);
        ASSERT_EQ(records.dbChange.size(), sizeof(DbChange));
        EXPECT_EQ(NameOf(records.dbChange, 0), k5sim::DemoCameraName(0)) << channels;
        EXPECT_EQ(NameOf(records.dbChange, 1), "GATE") << channels;
        EXPECT_FALSE(NameOf(records.dbChange, channels - 1).empty()) << channels;
        for (int ch = channels; ch < 16; ++ch)
            EXPECT_EQ(NameOf(records.dbChange, ch), "") << channels << " channel " << ch;
        const char* pass = reinterpret_cast<const char*>(records.dbChange.data() + 541);
        EXPECT_EQ(std::string(pass, strnlen(pass, 8)), "8642");
    }
}

// A title changed in setup reaches the client at once (the records follow
// the update's answer) and in the next session; a change of nothing the
// records carry sends none.
TEST(SimDemoRecorder, AnAcceptedUpdateThatChangesTitlesPushesTheRecords)
{
    DemoRecorder demo;
    {
        RawClient c(demo.sim.Port());
        ASSERT_TRUE(c.Ok());
        c.Send(HELLO, HelloBody("admin", "1234"));
        auto db = NextOf(c, DB_CHANGE);
        ASSERT_TRUE(db);
        EXPECT_EQ(NameOf(db->payload, 2), "RECEPTION");

        Bytes image = demo.setup.Image();
        const std::size_t title = SetupDb::CameraName.offset + 32 * 2;
        std::memset(image.data() + title, 0, 32);
        std::memcpy(image.data() + title, "FRONT DESK", 10);
        Bytes body = k5sim::BE32(k5sim::SimCrc32(image.data(), image.size()));
        body.insert(body.end(), image.begin(), image.end());
        c.Send(DB_UPDATE_REQ, body);
        auto ack = c.Read();
        ASSERT_TRUE(ack);
        EXPECT_EQ(ack->header.cmd(), DB_UPDATE_ACK);
        std::vector<std::uint16_t> pushed;
        std::optional<RawClient::Msg> m;
        while ((m = c.Read()) && m->header.cmd() != DB_CHANGE)
            pushed.push_back(m->header.cmd());
        ASSERT_TRUE(m);
        EXPECT_EQ(pushed, (std::vector<std::uint16_t>{RIGHT_CHANGE, NETLIVE_CH_CHANGE}));
        EXPECT_EQ(NameOf(m->payload, 2), "FRONT DESK");

        // A colour change: acknowledged, nothing pushed (the keep-alive echo
        // is the next message).
        image[SetupDb::Hue.offset + 1] ^= 1;
        body = k5sim::BE32(k5sim::SimCrc32(image.data(), image.size()));
        body.insert(body.end(), image.begin(), image.end());
        c.Send(DB_UPDATE_REQ, body);
        c.Send(ALIVE_REQ);
        ack = c.Read();
        ASSERT_TRUE(ack);
        EXPECT_EQ(ack->header.cmd(), DB_UPDATE_ACK);
        auto next = c.Read();
        ASSERT_TRUE(next);
        EXPECT_EQ(next->header.cmd(), ALIVE_REQ);
    }
    ASSERT_TRUE(demo.sim.WaitForSessionsEnded(1));

    // The client of the next session, logged in as the guard: the new title
    // and the guard's rights as the image holds them. Message 257 follows the
    // records: once the client has handled it, it has handled them.
    demo.sim.OnHello([&demo](k5sim::RecorderSim& s) {
        k5sim::PushImageRecords(s, demo.setup.Image(), 16);
        s.Send(k5sim::id::MSG_257, Bytes(12, 0));
    });
    TestHost host;
    std::shared_ptr<CNetClient> client = CNetClient::Create(host, QuietTimings());
    struct End
    {
        std::shared_ptr<CNetClient>& client;
        ~End() { client->DestroyWindow(); }
    } end{client};
    client->SetConnectInfo("127.0.0.1", demo.sim.Port(), "guard", "1357");
    ASSERT_TRUE(client->Connect());
    ASSERT_TRUE(host.WaitFor([](const std::vector<HostEvent>& all) {
        return std::any_of(all.begin(), all.end(), [](const HostEvent& e) {
            return e.kind == HostEvent::Post && e.msg == WM_BRING_TO_FRONT;
        });
    }));
    EXPECT_EQ(client->CameraName(2), "FRONT DESK");
    EXPECT_EQ(client->ArchivePassword(), "8642");
    EXPECT_TRUE(client->HasRight(RIGHT_SEARCH));
    EXPECT_TRUE(client->HasRight(RIGHT_PTZ));
    EXPECT_FALSE(client->HasRight(RIGHT_REMOTE_SETUP));
    EXPECT_FALSE(client->HasRight(RIGHT_STOP_RECORD));
    EXPECT_FALSE(client->HasRight(RIGHT_REBOOT));
}

// Only the image's accounts log in; a refused login hears reason 33 and the
// recorder closes.
TEST(SimDemoRecorder, OnlyTheAccountsOfTheImageLogIn)
{
    struct Case
    {
        const char* user;
        const char* password;
        bool accepted;
    };
    const Case cases[] = {
        {"admin", "1234", true},  {"guard", "1357", true},  {"night", "2468", true},
        {"admin", "4321", false}, {"guard", "1234", false}, {"visitor", "1234", false},
        {"admin", "", false},     {"", "", false},
    };
    DemoRecorder demo;
    std::size_t sessions = 0;
    for (const Case& k : cases) {
        RawClient c(demo.sim.Port());
        ASSERT_TRUE(c.Ok());
        c.Send(HELLO, HelloBody(k.user, k.password));
        auto m = c.Read();
        ASSERT_TRUE(m) << k.user << "/" << k.password;
        if (k.accepted) {
            EXPECT_EQ(m->header.cmd(), HELLO48_ACK) << k.user << "/" << k.password;
        } else {
            ASSERT_EQ(m->header.cmd(), BYE48) << k.user << "/" << k.password;
            EXPECT_EQ(k5sim::GetBE32(m->payload, 0), 33u);
            EXPECT_EQ(c.WaitEnd(), RawClient::End::Closed);
        }
        c.Close();
        ASSERT_TRUE(demo.sim.WaitForSessionsEnded(++sessions));
    }
    EXPECT_EQ(demo.sim.LoginsRefused(), 5u);
}

// Reboot: acknowledged, "restarting" (BYE48 reason 36), the connection
// closes and none is taken until the recorder is back.
TEST(SimRecorder, RebootEndsTheSessionAndTheRecorderComesBack)
{
    using namespace std::chrono_literals;
    for (const auto downtime : {std::chrono::milliseconds(3600 * 1000), std::chrono::milliseconds(1)}) {
        k5sim::RecorderSim::Config config;
        config.rebootDowntime = downtime;
        k5sim::RecorderSim sim(config);
        ASSERT_TRUE(sim.Start());
        {
            RawClient c(sim.Port());
            ASSERT_TRUE(c.Ok());
            c.Send(HELLO, HelloBody("admin", "1234"));
            ASSERT_TRUE(NextOf(c, HELLO48_ACK));
            c.Send(REBOOT_REQ);
            auto ack = c.Read();
            ASSERT_TRUE(ack);
            EXPECT_EQ(ack->header.cmd(), REBOOT_ACK);
            auto bye = c.Read();
            ASSERT_TRUE(bye);
            ASSERT_EQ(bye->header.cmd(), BYE48);
            EXPECT_EQ(k5sim::GetBE32(bye->payload, 0), 36u);
            EXPECT_EQ(c.WaitEnd(), RawClient::End::Closed);
        }
        if (downtime > 1s) {
            // Still rebooting: the connection is refused.
            RawClient early(sim.Port());
            EXPECT_FALSE(early.Ok());
            continue; // Stop ends the downtime at once
        }
        ASSERT_TRUE(sim.WaitForUp());
        RawClient again(sim.Port());
        ASSERT_TRUE(again.Ok());
        again.Send(HELLO, HelloBody("admin", "1234"));
        auto hello = NextOf(again, HELLO48_ACK);
        ASSERT_TRUE(hello);
        EXPECT_EQ(sim.Connections(), 2u);
    }
}

// The recorder's answers planned request by request: one dropped, one
// answered twice, one held until answered late or withdrawn by a cancel, one
// delayed; the requests after the plan are answered as usual; delays of
// their own keep the order asked. Each answer is read before the echo of a
// keep-alive sent behind its request.
TEST(SimRecorder, RepliesArePlannedRequestByRequest)
{
    using Reply = k5sim::RecorderSim::Reply;
    constexpr std::uint16_t kCancel = 299;
    k5sim::RecorderSim sim;
    ASSERT_TRUE(sim.Start());
    RawClient c(sim.Port());
    ASSERT_TRUE(c.Ok());
    c.Send(HELLO, HelloBody("admin", "1234"));
    ASSERT_TRUE(NextOf(c, HELLO48_ACK));
    sim.PlanReplies(REC_ON_REQ, {Reply::Drop, Reply::Twice, Reply::Hold, Reply::Hold, Reply::Delay});
    // Long enough for the simulator to echo the keep-alive behind it first
    // on a loaded machine (at 50 ms it once answered before the echo).
    sim.PlanDelay(std::chrono::seconds(2));
    sim.WithdrawOn(kCancel, REC_ON_REQ);
    // The answers to one request, up to the echo of a keep-alive behind it.
    const auto answers = [&] {
        c.Send(REC_ON_REQ);
        c.Send(ALIVE_REQ);
        std::vector<std::uint16_t> before;
        EXPECT_TRUE(c.ReadUntil(ALIVE_REQ, &before));
        return std::count(before.begin(), before.end(), REC_ON_ACK);
    };
    EXPECT_EQ(answers(), 0) << "dropped";
    EXPECT_EQ(answers(), 2) << "twice";
    EXPECT_EQ(answers(), 0) << "held";
    sim.AnswerLeftOut(REC_ON_REQ);
    EXPECT_TRUE(c.ReadUntil(REC_ON_ACK)) << "answered late";
    EXPECT_EQ(answers(), 0) << "held, then withdrawn";
    c.Send(kCancel);
    c.Send(ALIVE_REQ); // its echo comes once the cancel was taken
    ASSERT_TRUE(c.ReadUntil(ALIVE_REQ));
    sim.AnswerLeftOut(REC_ON_REQ);            // nothing left to answer
    EXPECT_EQ(sim.Withdrawn(REC_ON_REQ), 2u); // the dropped one and the withdrawn one
    // Delayed: the keep-alive behind it is echoed first.
    EXPECT_EQ(answers(), 0) << "delayed";
    EXPECT_TRUE(c.ReadUntil(REC_ON_ACK)) << "answered after the delay";
    EXPECT_EQ(answers(), 1) << "as usual after the plan";
    // Delay steps with their own delays (the CLI's delayMS): a recorder
    // answers in the order asked, so a short delay behind a long one waits.
    sim.PlanReplies(REC_ON_REQ, {Reply::Delay, Reply::Delay},
                    {std::chrono::milliseconds(4000), std::chrono::milliseconds(1)});
    c.Send(REC_ON_REQ);
    EXPECT_EQ(answers(), 0) << "the short one waits for the long one";
    EXPECT_TRUE(c.ReadUntil(REC_ON_ACK));
    EXPECT_TRUE(c.ReadUntil(REC_ON_ACK));
}

// The recordings lie on the cameras the recorder has and end at its clock.
TEST(SimCatalogueDemo, RecordsOnlyOnItsCamerasUpToItsClock)
{
    const std::uint32_t now = k5sim::RecorderTime(2026, 12, 10, 9, 30);
    for (int channels : {4, 8, 16}) {
        const k5sim::SimCatalogue c = k5sim::SimCatalogue::Demo(now, channels);
        ASSERT_FALSE(c.Intervals().empty());
        std::set<int> cameras;
        for (const auto& i : c.Intervals()) {
            EXPECT_LT(i.channel, channels);
            EXPECT_LE(i.end, now);
            cameras.insert(i.channel);
        }
        EXPECT_EQ(static_cast<int>(cameras.size()), std::min(channels, 5)) << channels;
        for (const auto& e : c.Events()) {
            EXPECT_EQ(e.mask >> channels, 0u) << channels;
            EXPECT_LE(e.end, now);
        }
        // Nothing recorded after the clock.
        EXPECT_TRUE(c.DayIntervals(2026, 12, 12).empty());
    }
}

} // namespace
