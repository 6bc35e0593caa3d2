// The demo recorder's recordings, as a recorder writes them: each camera's
// picture of each moment (the test pattern of its live view, its counter
// running with the recorded time), every picture a watermarked H.264 frame
// (check kind 2), with the camera's title of its time in the recorded prefix.
// Remote playback and backups of the same time carry the same frames, at the
// recorded rate. Kept apart from the simulator library, which encodes
// nothing itself.
#pragma once

#include "SimLive.h"
#include "SimTransfer.h"
#include "streams/RecordedPictures.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace k5sim {

class SimRecordings
{
public:
    using TitleAt = std::function<std::string(int channel, std::uint32_t time)>;
    static constexpr int kLoop = k5streams::CRecordedPictures::kLoop;

    explicit SimRecordings(int width = 352, int height = 288, int fps = 25, TitleAt titles = {});

    int Fps() const { return m_pictures.Fps(); }
    int Width() const { return m_pictures.Width(); }
    int Height() const { return m_pictures.Height(); }
    // Picture `inSecond` (0 to fps - 1) of a camera's second as recorded: the
    // 192-byte prefix (model stem, title, time, segment, event kind, check
    // kind 2), the frame header and the video.
    Bytes Frame(int channel, std::uint32_t time, int inSecond, std::uint32_t segment = 1,
                std::uint8_t eventKind = 0) const;
    // That picture as a decoder shows it: planar 4:2:0.
    std::vector<std::uint8_t> Decoded(int channel, std::uint32_t time, int inSecond) const;

private:
    k5streams::CRecordedPictures m_pictures;
    TitleAt m_titles;
};

// Makes `transfer` send the recordings of the asked range at their rate: a
// picture for each recorded moment of each camera, the segments and event
// kinds changing as the transfer's config says.
void ServeWatermarkedBackups(SimTransfer& transfer, std::shared_ptr<const SimRecordings> recordings);
// The same with the demo's recordings of 352 x 288 pictures, 25 a second.
void ServeWatermarkedBackups(SimTransfer& transfer);
// Makes `live` play the same recordings back.
void PlayRecordings(SimLive& live, std::shared_ptr<const SimRecordings> recordings);

} // namespace k5sim
