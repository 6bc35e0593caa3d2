// The rates that live view's captions show across a layout change, each
// channel fed through its own decode worker into the real grid as a recorder
// streams around the change: the channels carried over show a few more
// pictures of the stream they had, then the recorder's answer to the new
// channel mask starts a new stream on every channel, whose pictures the
// workers wait to show until its key frame. The clock is the test's, and
// every frame is shown before the clock moves on.
#include "decodeworker_fakes.h"
#include "video/VideoGridDlg.h"

#include <gtest/gtest.h>

#include <bitset>
#include <map>
#include <memory>
#include <sstream>

namespace {

using namespace decodeworkertest;

constexpr std::int64_t kStepMs = 40; // 25 pictures a second
constexpr std::int64_t kStart = 1000000;
constexpr std::int64_t kRecorded = 1199145600LL * 1000;
constexpr int kGop = 25;               // a key frame a second, as the demo recorder's streams
constexpr std::int64_t kAnswerMs = 50; // from the change to the recorder's answer
constexpr int kOne = kVideoLayoutSingle, kFour = 1, kNine = 6, kSixteen = kVideoLayout16;

struct Row
{
    const char* change;
    int from, to;    // layouts
    int afterTickMs; // the change this long after a tick of the rate's period
    int keyMs;       // the recorder's next key frame this long after the change
};

std::string Rates(const std::map<int, int>& rates)
{
    std::ostringstream out;
    for (const auto& [channel, rate] : rates)
        out << "CH" << channel + 1 << " " << rate << "  ";
    return out.str();
}

} // namespace

TEST(GridRateLayout, EveryCellOfANewLayoutReadsTheStreamsRateOnceItIsKnown)
{
    const Row rows[] = {
        {"4 to 9", kFour, kNine, 300, 600},
        {"4 to 9, late in the period", kFour, kNine, 1700, 320},
        {"4 to 9, the key frame at once", kFour, kNine, 300, 80},
        {"9 to 4", kNine, kFour, 300, 960},
        {"4 to 16", kFour, kSixteen, 900, 500},
        {"16 to 1", kSixteen, kOne, 100, 700},
        {"1 to 4", kOne, kFour, 1100, 400},
        {"9 to 16", kNine, kSixteen, 1500, 900},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.change);
        ScriptedDecoder decoder;
        FakeEnv env;
        std::atomic<std::int64_t> ms{kStart};
        CVideoGridDlg grid;
        grid.InitCells(16);
        grid.SetOsdFont(13, 700, "Arial Bold");
        grid.MoveView(0, 0, 815, 548, 1, 0x969696);
        grid.SetClock(
            [&] { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(ms.load())); });
        grid.m_nViewMode = 1; // live
        grid.SetLayout(row.from);
        const std::uint32_t before = grid.GetVisibleChannels();
        std::vector<std::unique_ptr<CVideoDecodeThread>> workers;
        for (int ch = 0; ch < 16; ++ch)
            workers.push_back(std::make_unique<CVideoDecodeThread>(ch, grid, env, decoder.Entries()));

        const std::int64_t change = kStart + 2 * 2000 + row.afterTickMs;
        const std::int64_t answer = change + kAnswerMs;
        // The recorder's key frames: the first picture at or after the time
        // the row gives, and every kGop pictures before and after it.
        const std::int64_t key = (change + row.keyMs - kStart + kStepMs - 1) / kStepMs;
        const std::int64_t end = change + row.keyMs + 6500;
        std::uint32_t after = 0;
        std::int64_t nextTick = kStart + 2000;
        std::int64_t nextStall = kStart + CVideoGridDlg::kStallCheckMs;
        bool changed = false;
        std::vector<std::map<int, int>> known; // each tick after the change: the shown channels' rates
        for (std::int64_t n = 0;; ++n) {
            const std::int64_t at = kStart + n * kStepMs + 20;
            // The grid's timers and the operator's press, in their order.
            for (;;) {
                const std::int64_t next = std::min({nextTick, nextStall, changed ? nextTick : change});
                if (next > at)
                    break;
                ms = next;
                if (!changed && next == change) {
                    changed = true;
                    grid.SetLayout(row.to);
                    after = grid.GetVisibleChannels();
                } else if (next == nextTick) {
                    grid.OnTimer(CVideoGridDlg::TIMER_FRAME_RATE);
                    nextTick += 2000;
                    if (changed) {
                        std::map<int, int> rates;
                        for (int ch = 0; ch < 16; ++ch)
                            if ((after >> ch) & 1)
                                rates[ch] = grid.GetFrameRate(ch);
                        known.push_back(rates);
                    } else if (nextTick > change) {
                        for (int ch = 0; ch < 16; ++ch) {
                            if ((before >> ch) & 1) {
                                ASSERT_EQ(grid.GetFrameRate(ch), 25)
                                    << "CH" << ch + 1 << " before the change";
                            }
                        }
                    }
                } else {
                    grid.OnTimer(CVideoGridDlg::TIMER_RATE_STALL);
                    nextStall += CVideoGridDlg::kStallCheckMs;
                }
            }
            if (at >= end)
                break;
            // The recorder streams the channels asked for: those of the layout
            // before the change until its answer, those after it from then on,
            // as a new stream.
            const bool answered = at >= answer;
            const std::uint32_t streamed = answered ? after : before;
            const int kind = (n - key) % kGop == 0 ? 1 : 0;
            ms = at;
            for (int ch = 0; ch < 16; ++ch) {
                if (!((streamed >> ch) & 1))
                    continue;
                ASSERT_TRUE(workers[static_cast<std::size_t>(ch)]->Queue(MakeFrame(
                    ch, n == 0 ? 1 : kind, answered ? 2 : 1, 0, 352, 288, 64, kRecorded + n * kStepMs)));
                ASSERT_TRUE(workers[static_cast<std::size_t>(ch)]->WaitDrained(kWait));
            }
        }
        workers.clear();

        ASSERT_GE(known.size(), 2u);
        const std::string carried = std::bitset<16>(before & after).to_string();
        for (std::size_t t = 0; t < known.size(); ++t) {
            SCOPED_TRACE("tick " + std::to_string(t + 1) + " after the change; carried over " + carried);
            for (const auto& [channel, rate] : known[t])
                EXPECT_TRUE(rate == -1 || rate == 25) << Rates(known[t]);
        }
        for (const auto& [channel, rate] : known.back())
            EXPECT_EQ(rate, 25) << "CH" << channel + 1 << " at the last tick: " << Rates(known.back());
    }
}
