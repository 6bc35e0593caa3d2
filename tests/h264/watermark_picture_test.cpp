// A real picture written as a watermarked stream (the recordings of the demo
// recorder): libavcodec decodes it to exactly the picture the writer says it
// shows, close to the source, and the local check verifies every picture.
#include "H264TestSupport.h"

#include "streams/TestStreams.h"
#include "streams/WatermarkPicture.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace k5streams;

namespace {

TEST(WatermarkPicture, DecodesToThePictureItShowsAndIsVerified)
{
    for (int channel : {0, 5, 15})
        for (int index : {0, 17, 49}) {
            SCOPED_TRACE(std::to_string(channel) + "/" + std::to_string(index));
            StreamSpec spec;
            spec.width = 352;
            spec.height = 288;
            spec.channel = channel;
            const std::vector<std::uint8_t> source = DrawPattern(spec, index);
            const WmEncodedPicture picture = EncodeWatermarkedPicture(source, 352, 288);
            ASSERT_EQ(picture.decoded.size(), source.size());

            // Exactly what a decoder shows.
            const std::vector<std::uint8_t> decoded = DecodeOnePicture(picture.bytes);
            ASSERT_EQ(decoded.size(), picture.decoded.size());
            std::size_t differ = 0;
            for (std::size_t i = 0; i < decoded.size(); ++i)
                differ += decoded[i] != picture.decoded[i];
            EXPECT_EQ(differ, 0u);

            // The test pattern itself: its probes within a few steps.
            for (const Probe& p : ExpectedProbes(spec, index)) {
                const std::size_t y = static_cast<std::size_t>(p.y * 352 + p.x);
                const std::size_t c = static_cast<std::size_t>((p.y / 2) * 176 + p.x / 2);
                EXPECT_LE(std::abs(decoded[y] - p.Y), 4) << p.x << "," << p.y;
                EXPECT_LE(std::abs(decoded[352 * 288 + c] - p.U), 4) << p.x << "," << p.y;
                EXPECT_LE(std::abs(decoded[352 * 288 + 176 * 144 + c] - p.V), 4) << p.x << "," << p.y;
            }

            // The local check finds the watermark in every macroblock.
            Checker check;
            check.Decode(picture.bytes);
            EXPECT_EQ(check.Verdict(), WatermarkVerdict::Verified);
            EXPECT_EQ(check.wm.m_nMatches, 22 * 18);
        }
}

} // namespace
