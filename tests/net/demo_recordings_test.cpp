// The demo recorder's recordings as the client reads them: a played-back or
// downloaded frame is captioned with the camera's title of its time (a title
// changed in setup reaches what is recorded after the change, not before),
// and playback and backup of the same moment carry the same picture; the
// recordings go on with the recorder's clock.
#include "SimArchiveOptions.h"
#include "SimBackupStreams.h"
#include "SimDemoSetup.h"
#include "net/LiveData.h"
#include "setup/SetupImage.h"
#include "setup/SetupOffsets.h"

#include <gtest/gtest.h>

#include <QString>

#include <algorithm>
#include <atomic>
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

// The demo recorder's setup image at the recorder's clock.
Bytes DemoImage()
{
    k5sim::DemoSetupKind kind;
    kind.recorderTime = kNow;
    return k5sim::PlausibleSetupImage(kind);
}

std::string CaptionOf(const Bytes& frame)
{
    ParsedFrame p;
    EXPECT_EQ(ParsePlayFrame(frame.data(), frame.size(), 16, p), FrameCheck::Ok);
    return p.info.caption;
}

TEST(DemoRecordings, CaptionedWithTheCamerasTitleOfTheirTime)
{
    const Bytes image = DemoImage();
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

// What was recorded while the demo recorder ran (and in the hours before its
// start, the time of the demo's downloads): a camera renamed in setup
// is found by a search a minute later and backed up with its new title, and
// playback of it goes on with the clock; the catalogue does not grow.
TEST(DemoRecordings, GoOnWithTheRecordersClock)
{
    std::atomic<std::uint32_t> clock{kNow};
    const k5sim::SimCatalogue catalogue =
        k5sim::ArchiveCatalogue(k5sim::ArchiveOptions{}, kNow, 16, [&clock] { return clock.load(); });
    const std::size_t stored = catalogue.Intervals().size();
    EXPECT_EQ(catalogue.RecordedFrom(0xFFFF, kNow), 0u) << "nothing recorded ahead of the clock";

    const Bytes image = DemoImage();
    auto titles = std::make_shared<k5sim::CameraTitleHistory>();
    titles->Set(0, image, 16);
    auto recordings = std::make_shared<k5sim::SimRecordings>(
        352, 288, 25, [titles](int ch, std::uint32_t t) { return titles->TitleAt(ch, t); });
    k5sim::RecorderSim sim;
    k5sim::SimTransfer transfer(sim);
    transfer.SetCatalogue(&catalogue);
    k5sim::ServeWatermarkedBackups(transfer, recordings);

    clock = kNow + 60;
    titles->Set(kNow + 60, Renamed(image, 4, "GATE"), 16);
    clock = kNow + 120;

    // The day's search lists camera 5 recording from the start to the clock.
    int year = 0, month = 0, day = 0;
    k5sim::SplitRecorderTime(kNow, year, month, day);
    const std::vector<k5sim::CatalogueInterval> today = catalogue.DayIntervals(year, month, day);
    const auto camera4 = std::find_if(today.begin(), today.end(), [](const k5sim::CatalogueInterval& i) {
        return i.channel == 4 && i.end > kNow;
    });
    ASSERT_NE(camera4, today.end()) << "the search finds nothing recorded since the start";
    // Recording since hours before the start (the time of the demo's own
    // downloads), without a break to the clock.
    EXPECT_EQ(camera4->start, kNow - k5sim::kRecordedBeforeStart);
    EXPECT_EQ(camera4->end, kNow + 120);
    const Bytes years = catalogue.YearRecords();
    bool marked = false;
    for (std::size_t at = 0; at + k5sim::kYearRecordSize <= years.size(); at += k5sim::kYearRecordSize)
        if (k5sim::GetBE32(years, at) == static_cast<std::uint32_t>(year))
            marked = years[at + 4 + static_cast<std::size_t>((month - 1) * 31 + (day - 1))] == 1;
    EXPECT_TRUE(marked) << "today not marked in the month answer";

    // A backup of a second after the rename: the new title, 25 pictures.
    const Bytes range = k5sim::SimTransfer::RangeBody(1u << 4, kNow + 90, kNow + 91);
    ASSERT_EQ(transfer.FrameCount(range), 25u);
    EXPECT_EQ(CaptionOf(transfer.MakeFrame(range, 0)), "GATE");
    EXPECT_GT(transfer.AnswerKB(range), 0u);
    EXPECT_EQ(CaptionOf(transfer.MakeFrame(k5sim::SimTransfer::RangeBody(1u << 4, kNow + 30, kNow + 31), 0)),
              "CAR PARK SOUTH");

    // Playback from then stops at the recording's end only as the clock
    // has it when it gets there.
    std::uint32_t from = 0, to = 0;
    bool goesOn = false;
    ASSERT_TRUE(catalogue.StretchAt(1u << 4, kNow + 90, from, to, goesOn));
    EXPECT_EQ(from, kNow - k5sim::kRecordedBeforeStart);
    EXPECT_EQ(to, kNow + 120);
    EXPECT_TRUE(goesOn);

    // An hour on: more recorded, in the same memory.
    clock = kNow + 3600;
    EXPECT_EQ(catalogue.OngoingEnd(), kNow + 3600);
    EXPECT_EQ(catalogue.RecordedSeconds(1u << 4, kNow, 0), 3600u);
    EXPECT_EQ(transfer.FrameCount(k5sim::SimTransfer::RangeBody(1u << 4, kNow + 3000, kNow + 3001)), 25u);
    EXPECT_EQ(catalogue.Intervals().size(), stored);
}

// Renames for months keep a bounded history, and the latest title holds.
TEST(DemoRecordings, TitleHistoryStaysBounded)
{
    const Bytes image = DemoImage();
    k5sim::CameraTitleHistory titles;
    titles.Set(0, image, 16);
    // A setup change that leaves the titles as they are is no change of them.
    titles.Set(kNow, image, 16);
    EXPECT_EQ(titles.Changes(), 1u);
    const std::size_t renames = k5sim::CameraTitleHistory::kKeptChanges * 2;
    for (std::size_t n = 1; n <= renames; ++n) {
        const std::string title = "CAM" + std::to_string(n);
        titles.Set(kNow + static_cast<std::uint32_t>(n), Renamed(image, 2, title.c_str()), 16);
    }
    EXPECT_EQ(titles.Changes(), k5sim::CameraTitleHistory::kKeptChanges);
    EXPECT_EQ(titles.TitleAt(2, kNow + static_cast<std::uint32_t>(renames)), "CAM" + std::to_string(renames));
    EXPECT_EQ(titles.TitleAt(2, kNow + static_cast<std::uint32_t>(renames) - 1),
              "CAM" + std::to_string(renames - 1));
}

} // namespace
