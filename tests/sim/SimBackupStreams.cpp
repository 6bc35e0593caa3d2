#include "SimBackupStreams.h"

#include "streams/LocalSetBuilder.h"
#include "streams/TestStreams.h"
#include "streams/WatermarkPicture.h"

#include <algorithm>
#include <cstring>

namespace k5sim {

SimRecordings::SimRecordings(int width, int height, int fps, TitleAt titles)
    : m_width(width), m_height(height), m_fps(std::max(1, fps)), m_titles(std::move(titles))
{
}

std::shared_ptr<const SimRecordings::Picture> SimRecordings::PictureAt(int channel, std::uint32_t time,
                                                                       int inSecond) const
{
    const int counter = static_cast<int>(
        (std::uint64_t{time} * static_cast<std::uint64_t>(m_fps) + static_cast<std::uint64_t>(inSecond)) %
        kLoop);
    const auto key = std::make_pair(channel & 15, counter);
    {
        std::lock_guard<std::mutex> lock(m_lock);
        auto it = m_pictures.find(key);
        if (it != m_pictures.end())
            return it->second;
    }
    // Encoded outside the lock: two threads may make the same picture, and
    // the first one kept wins.
    k5streams::StreamSpec spec;
    spec.width = m_width;
    spec.height = m_height;
    spec.channel = channel & 15;
    k5streams::WmEncodedPicture encoded =
        k5streams::EncodeWatermarkedPicture(k5streams::DrawPattern(spec, counter), m_width, m_height);
    auto picture = std::make_shared<Picture>();
    picture->bytes = std::move(encoded.bytes);
    picture->decoded = std::move(encoded.decoded);
    std::lock_guard<std::mutex> lock(m_lock);
    return m_pictures.emplace(key, std::move(picture)).first->second;
}

Bytes SimRecordings::Frame(int channel, std::uint32_t time, int inSecond, std::uint32_t segment,
                           std::uint8_t eventKind) const
{
    const std::shared_ptr<const Picture> picture = PictureAt(channel, time, inSecond);
    const std::string title = m_titles ? m_titles(channel, time) : std::string();
    k5streams::LocalFrameSpec s;
    s.time = time;
    s.msec = static_cast<std::uint16_t>(std::clamp(inSecond, 0, m_fps - 1) * 1000 / m_fps);
    s.channel = channel;
    s.key = true; // every picture stands alone
    s.width = m_width;
    s.height = m_height;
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
    return PictureAt(channel, time, inSecond)->decoded;
}

void ServeWatermarkedBackups(SimTransfer& transfer, std::shared_ptr<const SimRecordings> recordings)
{
    transfer.Config().fps = recordings->Fps();
    transfer.SetFrameMaker([&transfer, recordings](const CatalogueFrame& where, std::size_t n, int inSecond) {
        const TransferConfig& c = transfer.Config();
        const auto segment = static_cast<std::uint32_t>(1000 + n / std::max<std::size_t>(c.segmentEvery, 1));
        const auto kind = static_cast<std::uint8_t>(1u << ((n / std::max<std::size_t>(c.kindEvery, 1)) % 3));
        Bytes f = recordings->Frame(where.channel, where.time, inSecond, segment, kind);
        std::memset(f.data(), 0, 16);
        std::memcpy(f.data(), c.stem.data(), std::min<std::size_t>(c.stem.size(), 16));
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
        const std::int64_t second = number >= 0 ? number / fps : -((-number + fps - 1) / fps);
        const auto time = static_cast<std::uint32_t>(static_cast<std::int64_t>(play.startTime) + second);
        Bytes f = recordings->Frame(channel, time, static_cast<int>(number - second * fps));
        std::memset(f.data(), 0, 16);
        std::memcpy(f.data(), play.stem.data(), std::min<std::size_t>(play.stem.size(), 16));
        return f;
    });
}

} // namespace k5sim
