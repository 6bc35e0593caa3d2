/*
 * Produces each camera's watermarked test picture for a moment and caches the encoded results.
 * Counter maps a recorded time and picture number to one of kLoop pattern counters, and Source
 * draws that counter's pattern for the camera. At encodes each picture once and keeps it in a map
 * shared across calls under a mutex. Tampered encodes the same source under another key and keeps
 * nothing.
 */
#include "RecordedPictures.h"

#include "TestStreams.h"
#include "WatermarkPicture.h"

#include <algorithm>

namespace k5streams {

CRecordedPictures::CRecordedPictures(int width, int height, int fps)
    : m_width(width), m_height(height), m_fps(std::max(1, fps))
{
}

int CRecordedPictures::Counter(std::uint32_t time, int inSecond) const
{
    // Computed in 64 bits so time x fps cannot wrap: time 100, fps 25 and picture 3 give 2503 % 50
    // = 3.
    return static_cast<int>(
        (std::uint64_t{time} * static_cast<std::uint64_t>(m_fps) + static_cast<std::uint64_t>(inSecond)) %
        kLoop);
}

std::vector<std::uint8_t> CRecordedPictures::Source(int channel, int counter) const
{
    StreamSpec spec;
    spec.width = m_width;
    spec.height = m_height;
    // Only the low four bits of the channel pick the pattern.
    spec.channel = channel & 15;
    return DrawPattern(spec, counter);
}

std::shared_ptr<const CRecordedPictures::Picture> CRecordedPictures::At(int channel, std::uint32_t time,
                                                                        int inSecond) const
{
    const int counter = Counter(time, inSecond);
    // The key is the masked channel and the counter, so at most 16 x 50 = 800 pictures are kept,
    // and channels 16 apart share entries.
    const auto key = std::make_pair(channel & 15, counter);
    {
        std::lock_guard<std::mutex> lock(m_lock);
        auto it = m_pictures.find(key);
        if (it != m_pictures.end())
            return it->second;
    }
    // Encoded outside the lock: two threads may make the same picture, and
    // the first one kept wins.
    WmEncodedPicture encoded = EncodeWatermarkedPicture(Source(channel, counter), m_width, m_height);
    auto picture = std::make_shared<Picture>();
    picture->bytes = std::move(encoded.bytes);
    picture->decoded = std::move(encoded.decoded);
    std::lock_guard<std::mutex> lock(m_lock);
    // emplace leaves an entry already present in place and returns it, so a thread that lost the
    // race drops its own copy.
    return m_pictures.emplace(key, std::move(picture)).first->second;
}

CRecordedPictures::Picture CRecordedPictures::Tampered(int channel, std::uint32_t time, int inSecond) const
{
    // Another key moves every macroblock's keyed level to another block.
    WmEncodedPicture encoded =
        EncodeWatermarkedPicture(Source(channel, Counter(time, inSecond)), m_width, m_height, 0x2B44C61Du);
    Picture picture;
    picture.bytes = std::move(encoded.bytes);
    picture.decoded = std::move(encoded.decoded);
    return picture;
}

} // namespace k5streams
