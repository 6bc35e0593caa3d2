// The host a fuzzed session reports to: every call answered and dropped,
// except that a channel outside 0-15 handed to the grid traps.
#pragma once

#include "net/NetClient.h"

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace k5fuzz {

// A grid that traps on a channel outside 0-15.
class CheckingGrid : public VideoGridSink
{
public:
    void SetChannelBlocked(int channel, bool blocked) override { m_blocked[Check(channel)] = blocked; }
    bool IsChannelBlocked(int channel) const override { return m_blocked[Check(channel)]; }
    void SetActiveChannels(std::uint32_t, bool) override {}
    void Repaint(bool) override {}
    void LeaveFullScreen() override {}

private:
    static int Check(int channel)
    {
        if (channel < 0 || channel >= 16)
            std::abort();
        return channel;
    }
    bool m_blocked[16] = {};
};

class QuietWorker : public NetWorker
{
public:
    void Stop() override {}
};

class NullHost : public NetHost
{
public:
    WndHandle MainWindow() const override { return WndHandle(1); }
    void PostMessageTo(WndHandle, UINT, WPARAM, LPARAM) override {}
    void PostNotify(LPARAM, WndHandle) override {}
    void RequestDisconnect(std::uint32_t) override {}
    void ShowPlainMessage(const std::string&) override {}
    void StartHelloTimer(std::chrono::milliseconds) override {}
    void KillHelloTimer() override {}
    void WriteConnectLog(int, int, const std::string&, const std::string&) override {}
    void SetButtonState(int, int) override {}
    bool IsLocalPlaybackRunning() const override { return false; }
    bool HasSoundDevice() const override { return true; }
    void RequestLiveStart(std::uint32_t) override {}
    void SetAudioChannel(int) override {}
    WndHandle PasswordPrompt() const override { return WndHandle(2); }
    void ClosePtzPanel(int) override {}
    VideoGridSink* VideoGrid() override { return &grid; }
    void OnLiveStopped() override {}
    void OnRemotePlayStopped() override {}
    std::unique_ptr<NetWorker> CreateAudioPlayer(bool) override { return std::make_unique<QuietWorker>(); }

    CheckingGrid grid;
};

// The session as the first input byte pretends it runs: bit 0 live view, bit 1
// remote playback, bit 2 a backup, bit 3 audio, bit 4 logged in as Admin;
// bits 5 and 6 the answers owed (below).
inline void ApplySessionMode(CNetClient& client, std::uint8_t mode)
{
    client.SetConnectInfo("127.0.0.1", 1, (mode & 0x10) ? "Admin" : "guest", "pw");
    client.m_bLive = (mode & 0x01) != 0;
    client.m_bPlay = (mode & 0x02) != 0;
    client.m_bTrans = (mode & 0x04) != 0;
    client.m_bAudio = (mode & 0x08) != 0;
    // 0x20: of every kind one request given up and another question
    // waiting its turn behind it, so that the answers that come are late;
    // with 0x40 both ask the same, which goes out beside the first and
    // takes its answers as its own.
    if (mode & 0x20) {
        static constexpr std::uint16_t kAsk[COwedAnswers::kKinds] = {
            PLAY_ON_REQ,        DB_INFO_REQ,    PLAY_INFO_MONTH_REQ, TRANS_INFO_MONTH_REQ, PLAY_INFO_DAY_REQ,
            TRANS_INFO_DAY_REQ, EVENT_TIME_REQ, LOG_INFO_REQ,        TRANS_ON_REQ,         STATUS_INFO_REQ,
            FW_UPDATE_REQ,      FW_UPDATE_REQ,  FW_UPDATE_REQ,
        };
        COwedAnswers& owed = client.OwedAnswers();
        const COwedAnswers::Clock::time_point now = COwedAnswers::Clock::now();
        // Read as day requests: 2 and 5 March 2008.
        const std::uint8_t earlier[24] = {0, 0, 0x07, 0xD8, 3, 2};
        const std::uint8_t later[24] = {0, 0, 0x07, 0xD8, 3, 5};
        for (std::size_t k = 0; k < COwedAnswers::kKinds; ++k) {
            const auto kind = static_cast<COwedAnswers::Kind>(k);
            owed.Ask(kind, COwedAnswers::AskedBy(kAsk[k], earlier, sizeof earlier), now, {});
            owed.GiveUp(kind, now + owed.Bound(kind));
            owed.Ask(kind, COwedAnswers::AskedBy(kAsk[k], (mode & 0x40) ? earlier : later, sizeof later), now,
                     {});
        }
    }
}

} // namespace k5fuzz
