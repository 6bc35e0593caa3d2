/*
 * Builds the frames of a simulated recorder's recorded video and installs them as the frame source
 * of backup transfers and remote playback. SimRecordings pairs a CRecordedPictures picture set
 * with an optional title source, and Frame wraps one picture in a local frame with its prefix
 * fields set. ServeWatermarkedBackups and PlayRecordings hand lambdas sharing the recordings to
 * the transfer and the live player. Those call the lambdas once per frame, and each lambda
 * overwrites the first 16 bytes with the configured stem.
 */
#include "SimBackupStreams.h"

#include "streams/LocalSetBuilder.h"
#include "streams/TestStreams.h"

#include <algorithm>
#include <cstring>

namespace k5sim {

SimRecordings::SimRecordings(int width, int height, int fps, TitleAt titles)
    : m_pictures(width, height, fps), m_titles(std::move(titles))
{
}

Bytes SimRecordings::Frame(int channel, std::uint32_t time, int inSecond, std::uint32_t segment,
                           std::uint8_t eventKind) const
{
    const int fps = m_pictures.Fps();
    const std::shared_ptr<const k5streams::CRecordedPictures::Picture> picture =
        m_pictures.At(channel, time, inSecond);
    const std::string title = m_titles ? m_titles(channel, time) : std::string();
    k5streams::LocalFrameSpec s;
    s.time = time;
    // Spreads the pictures of a second over its milliseconds: at 25 fps picture 7 is at 280 ms;
    // out-of-range indexes are clamped first.
    s.msec = static_cast<std::uint16_t>(std::clamp(inSecond, 0, fps - 1) * 1000 / fps);
    s.channel = channel;
    s.key = true; // every picture stands alone
    s.width = m_pictures.Width();
    s.height = m_pictures.Height();
    s.segment = segment;
    s.eventKind = eventKind;
    s.title = title.empty() ? nullptr : title.c_str();
    // The frame around the picture: written as a frame without a check, then
    // marked as the watermarked one it is.
    s.payload = std::shared_ptr<const std::vector<std::uint8_t>>(picture, &picture->bytes);
    s.check = 0;
    Bytes f = k5streams::MakeLocalFrame(s);
    f[51] = 2;
    return f;
}

std::vector<std::uint8_t> SimRecordings::Decoded(int channel, std::uint32_t time, int inSecond) const
{
    return m_pictures.At(channel, time, inSecond)->decoded;
}

void ServeWatermarkedBackups(SimTransfer& transfer, std::shared_ptr<const SimRecordings> recordings)
{
    transfer.Config().fps = recordings->Fps();
    // The config is read at every call, so changes to segmentEvery, kindEvery or stem apply to
    // later frames; `transfer` is captured by reference.
    transfer.SetFrameMaker([&transfer, recordings](const CatalogueFrame& where, std::size_t n, int inSecond) {
        const TransferConfig& c = transfer.Config();
        const auto segment = static_cast<std::uint32_t>(1000 + n / std::max<std::size_t>(c.segmentEvery, 1));
        // Zero spacings count as 1. Kinds cycle 1, 2, 4: with kindEvery 10, frame 25 gives 25 / 10
        // = 2, so kind 4.
        const auto kind = static_cast<std::uint8_t>(1u << ((n / std::max<std::size_t>(c.kindEvery, 1)) % 3));
        Bytes f = recordings->Frame(where.channel, where.time, inSecond, segment, kind);
        std::memset(f.data(), 0, 16);
        std::memcpy(f.data(), c.stem.data(), std::min<std::size_t>(c.stem.size(), 16));
        // The low 16 bits of the frame index, low byte first.
        f[48] = static_cast<std::uint8_t>(n);
        f[49] = static_cast<std::uint8_t>(n >> 8);
        return f;
    });
}

void ServeWatermarkedBackups(SimTransfer& transfer)
{
    ServeWatermarkedBackups(transfer, std::make_shared<SimRecordings>());
}

void PlayRecordings(SimLive& live, std::shared_ptr<const SimRecordings> recordings)
{
    live.Play().fps = recordings->Fps();
    live.Play().recordedPrefix = true;
    live.SetRecordedFrameMaker([recordings](int channel, std::int64_t number, const PlayConfig& play) {
        const std::int64_t fps = recordings->Fps();
        // Floor division, so negative frame numbers fall in earlier seconds: at 25 fps, number -1
        // gives second -1 and picture 24, and number 30 gives second 1 and picture 5.
        const std::int64_t second = number >= 0 ? number / fps : -((-number + fps - 1) / fps);
        const auto time = static_cast<std::uint32_t>(static_cast<std::int64_t>(play.startTime) + second);
        Bytes f = recordings->Frame(channel, time, static_cast<int>(number - second * fps));
        std::memset(f.data(), 0, 16);
        std::memcpy(f.data(), play.stem.data(), std::min<std::size_t>(play.stem.size(), 16));
        return f;
    });
}

} // namespace k5sim
