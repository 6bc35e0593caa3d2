// The demo recorder's recordings as the client reads them: a played-back or
// downloaded frame is captioned with the camera's title of its time (a title
// changed in setup reaches what is recorded after the change, not before),
// and playback and backup of the same moment carry the same picture.
#include "SimBackupStreams.h"
#include "SimDemoSetup.h"
#include "net/LiveData.h"
#include "setup/SetupImage.h"
#include "setup/SetupOffsets.h"

#include <gtest/gtest.h>

#include <QString>

#include <algorithm>
#include <cstring>

namespace {

using k5sim::Bytes;

constexpr std::uint32_t kNow = 1735732800; // the recorder's clock

Bytes Renamed(const Bytes& wire, int channel, const char* title)
{
    SetupDbImage host{};
    std::copy_n(wire.begin(), std::min(wire.size(), host.size()), host.begin());
    ConvertDbToHost(host.data());
    ImageRef(host).SetText(SetupDb::CameraName, channel, QString::fromLatin1(title));
    ConvertDbToNetwork(host.data());
    Bytes out(wire);
    std::copy_n(host.begin(), std::min(wire.size(), host.size()), out.begin());
    return out;
}

std::string CaptionOf(const Bytes& frame)
{
    ParsedFrame p;
    EXPECT_EQ(ParsePlayFrame(frame.data(), frame.size(), 16, p), FrameCheck::Ok);
    return p.info.caption;
}

TEST(DemoRecordings, CaptionedWithTheCamerasTitleOfTheirTime)
{
    k5sim::DemoSetupKind kind;
    kind.recorderTime = kNow;
    const Bytes image = k5sim::PlausibleSetupImage(kind);
    k5sim::CameraTitleHistory titles;
    titles.Set(0, image, 16);
    titles.Set(kNow + 60, Renamed(image, 4, "GATE"), 16);
    k5sim::SimRecordings recordings(352, 288, 25,
                                    [&titles](int ch, std::uint32_t t) { return titles.TitleAt(ch, t); });

    EXPECT_EQ(CaptionOf(recordings.Frame(4, kNow - 3600, 0)), "CAR PARK SOUTH");
    EXPECT_EQ(CaptionOf(recordings.Frame(4, kNow + 59, 24)), "CAR PARK SOUTH");
    EXPECT_EQ(CaptionOf(recordings.Frame(4, kNow + 60, 0)), "GATE");
    EXPECT_EQ(CaptionOf(recordings.Frame(0, kNow + 60, 0)), k5sim::DemoCameraName(0));
}

TEST(DemoRecordings, PlaybackAndBackupOfAMomentCarryTheSamePicture)
{
    auto recordings = std::make_shared<k5sim::SimRecordings>();
    k5sim::RecorderSim sim;
    k5sim::SimTransfer transfer(sim);
    k5sim::ServeWatermarkedBackups(transfer, recordings);
    EXPECT_EQ(transfer.Config().fps, 25);
    // The backup's frames of one second of camera 3, and what playback from
    // that second sends for the same pictures: the same video bytes.
    const Bytes range = k5sim::SimTransfer::RangeBody(0x8, kNow, kNow + 1);
    ASSERT_EQ(transfer.FrameCount(range), 25u);
    for (std::size_t n : {std::size_t{0}, std::size_t{13}, std::size_t{24}}) {
        ParsedFrame backup;
        const Bytes b = transfer.MakeFrame(range, n);
        ASSERT_EQ(ParsePlayFrame(b.data(), b.size(), 16, backup), FrameCheck::Ok);
        const Bytes played = recordings->Frame(3, kNow, static_cast<int>(n));
        ParsedFrame remote;
        ASSERT_EQ(ParsePlayFrame(played.data(), played.size(), 16, remote), FrameCheck::Ok);
        EXPECT_EQ(backup.info.time_msec, remote.info.time_msec);
        ASSERT_EQ(backup.frameSize, remote.frameSize);
        EXPECT_EQ(std::memcmp(backup.frame + 40, remote.frame + 40, backup.frameSize - 40), 0);
    }
}

} // namespace
