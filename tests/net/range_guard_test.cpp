// The last look at a download's pictures before they are written: nothing
// of a camera not asked or past the range's end, nothing before its start
// less the key window but the run a camera's stream begins with at its key
// picture; a stream that holds its range alone passes whole.
#include "net/DownloadRange.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr std::uint32_t kStart = 1000000, kEnd = kStart + 60;

struct Picture
{
    std::uint8_t camera;
    std::int32_t at; // seconds from the start
    bool key;
    bool passes;
};

} // namespace

TEST(RangeGuard, PassesTheRangeAskedAndTheRunItsCamerasBeginWith)
{
    struct Case
    {
        const char* name;
        DownloadRange range;
        std::vector<Picture> stream;
    };
    const DownloadRange asked{0x3, kStart, kEnd};
    const Case cases[] = {
        {"inside, both cameras, the end second too",
         asked,
         {{0, 0, true, true}, {1, 0, true, true}, {0, 30, false, true}, {1, 60, false, true}}},
        {"a camera not asked", asked, {{0, 0, true, true}, {2, 0, true, false}, {2, 1, false, false}}},
        {"past the end", asked, {{0, 59, false, true}, {0, 61, false, false}, {1, 3600, true, false}}},
        {"the key picture before the start, within the window",
         asked,
         {{0, -40, true, true}, {0, -39, false, true}, {0, 0, false, true}}},
        {"a camera's first run from a key picture further back",
         asked,
         {{1, -90, true, true}, {1, -89, false, true}, {1, -1, false, true}, {1, 0, true, true}}},
        {"before the window without a key picture, and what follows it there",
         asked,
         {{0, -90, false, false}, {0, -89, false, false}, {0, -30, false, true}}},
        {"a key picture far back once the camera has begun",
         asked,
         {{0, 0, true, true}, {0, -90, true, false}, {0, -89, false, false}, {0, 1, false, true}}},
        {"no end given", DownloadRange{0x1, kStart, 0}, {{0, 0, true, true}, {0, 86400, false, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CRangeGuard guard(c.range);
        for (const Picture& p : c.stream) {
            BackupPicture picture;
            picture.channel = p.camera;
            picture.time = static_cast<std::uint32_t>(static_cast<std::int64_t>(kStart) + p.at);
            picture.key = p.key;
            EXPECT_EQ(guard.Passes(picture), p.passes) << "camera " << int(p.camera) << " at " << p.at;
        }
    }
}
