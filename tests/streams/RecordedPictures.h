// The pictures the demo recorder's cameras record: each camera's test pattern
// (its channel band, the counter running with the recorded time, the moving
// bar), every picture a watermarked H.264 frame whose decoded form is known
// pixel for pixel. The simulator's recordings and the demo's pre-made
// downloads show the same pictures for the same moment.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace k5streams {

class CRecordedPictures
{
public:
    static constexpr int kLoop = 50; // pictures before the counter starts again

    struct Picture
    {
        std::vector<std::uint8_t> bytes;   // one access unit, Annex B, watermarked
        std::vector<std::uint8_t> decoded; // what a decoder shows: planar 4:2:0
    };

    explicit CRecordedPictures(int width = 352, int height = 288, int fps = 25);

    int Fps() const { return m_fps; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    // Picture `inSecond` (0 to fps - 1) of a camera's second; made once and
    // kept, so that a long run costs only the loop's pictures. Safe from
    // several threads.
    std::shared_ptr<const Picture> At(int channel, std::uint32_t time, int inSecond) const;
    // The same picture as an edited copy carries it: re-encoded under a key
    // other than the recorder's, so that it shows the same and its
    // watermark fails the check. Made anew on every call.
    Picture Tampered(int channel, std::uint32_t time, int inSecond) const;

private:
    int Counter(std::uint32_t time, int inSecond) const;
    std::vector<std::uint8_t> Source(int channel, int counter) const;

    int m_width, m_height, m_fps;
    mutable std::mutex m_lock;
    mutable std::map<std::pair<int, int>, std::shared_ptr<const Picture>> m_pictures;
};

} // namespace k5streams
