// The demo's downloaded file sets (tools/run.sh --demo writes them into the
// demo home's Download folder): "demo-watermark", four cameras of watermarked
// pictures with one picture tampered, and after a gap "demo-checksum", four
// more cameras of checksummed pictures. Both hold the demo recorder's own
// recorded pictures at its recorded rate, so that a set plays as the same
// minutes do remotely.
#pragma once

#include "LocalSetBuilder.h"
#include "RecordedPictures.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace k5streams {

// A few seconds of each: a demo start writes them (about 5 MB, well under a
// second), and the tampered picture comes a few seconds into its set.
struct DemoSetsLayout
{
    static constexpr int kWatermarkAfter = 35; // seconds from the start
    static constexpr int kWatermarkSeconds = 10;
    static constexpr std::uint16_t kWatermarkChannels = 0x000F;
    static constexpr int kChecksumAfter = 60; // seconds from the start
    static constexpr int kChecksumSeconds = 5;
    static constexpr std::uint16_t kChecksumChannels = 0x00F0;
    // The one tampered picture: the first one of this camera's second (from
    // the start).
    static constexpr int kTamperedChannel = 0;
    static constexpr int kTamperedSecond = 40;
};

// The cameras' titles the recorder stamps into what it records (empty: none).
using DemoTitles = std::array<std::string, 16>;

// The frames of each set for recordings that start at `start`; they point
// into `titles`, which must outlive them.
std::vector<LocalFrameSpec> DemoWatermarkFrames(const CRecordedPictures& pictures, std::uint32_t start,
                                                const DemoTitles& titles);
std::vector<LocalFrameSpec> DemoChecksumFrames(const CRecordedPictures& pictures, std::uint32_t start,
                                               const DemoTitles& titles);

// Writes both sets into `folder` (which must exist), `clock` the PC time of
// their names and stamps; an empty text, or what failed.
std::string WriteDemoSets(const std::string& folder, std::uint32_t start, std::uint32_t clock,
                          const DemoTitles& titles = {});

} // namespace k5streams
