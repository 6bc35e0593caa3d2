// A real picture as a watermarked H.264 access unit, for recordings that
// show what the cameras saw and still carry the watermark the local check
// reads: SPS, PPS and one IDR slice of Intra 16x16 macroblocks (CAVLC, DC
// prediction, no deblocking), each 4x4 luma block and each 4x4 chroma block
// brought to its mean of the source, and in every macroblock the keyed level
// of the watermark. The encoder keeps the picture a decoder makes of it, so
// that a test compares decoded pixels exactly.
#pragma once

#include <cstdint>
#include <vector>

namespace k5streams {

struct WmEncodedPicture
{
    std::vector<std::uint8_t> bytes; // one access unit, Annex B
    // What a decoder shows: planar 4:2:0, Y then U then V.
    std::vector<std::uint8_t> decoded;
};

// `yuv`: planar 4:2:0 of width x height (multiples of 16). `key`: the
// watermark key (the check's own by default).
WmEncodedPicture EncodeWatermarkedPicture(const std::vector<std::uint8_t>& yuv, int width, int height,
                                          std::uint32_t key = 0x5A1C39E7u);

} // namespace k5streams
