// What a backup download asked the recorder for, and whether a picture the
// stream brings is of it: the picture's own camera and time against the
// cameras and range of the request. The wire cannot tell two streams apart
// (a stopped download's tail and the next one's stream); their pictures can.
#pragma once

#include <array>
#include <cstdint>

// The stamp of one backed-up picture, read from the frame as it arrived.
struct BackupPicture
{
    std::uint8_t channel = 0; // the frame header's camera, 0-15
    std::uint32_t time = 0;   // recorder seconds, as its index entry keeps it
    bool key = false;         // a key picture
};

struct DownloadRange
{
    std::uint32_t cameras = 0; // bit i: channel i (camera i + 1)
    std::uint32_t start = 0;   // recorder seconds
    std::uint32_t end = 0;     // recorder seconds; 0: no end given

    // From the 24-byte request body (big-endian mask at 0, start at 16,
    // end at 20).
    static DownloadRange FromRequest(const std::array<std::uint8_t, 24>& body);

    // A picture of its cameras within its times. A stream for the range
    // begins at the key picture before its start: pictures up to
    // `keySpacing` seconds before the start are the stream's too.
    bool Holds(const BackupPicture& picture, std::uint32_t keySpacing) const;
};

// How far apart a stream's key pictures of one camera have come, the
// longest seen in this session's backups: how far before its start a
// stream may begin. Receive thread only.
class CKeySpacing
{
public:
    // Until two key pictures of a camera have come.
    static constexpr std::uint32_t kAssumed = 10;
    // Key pictures further apart than this lie on two sides of a gap in the
    // recordings, not of one picture group.
    static constexpr std::uint32_t kLongest = 60;

    // A new stream: its pictures are not spaced against the last one's.
    void NewStream();
    // A picture of the download's own stream.
    void See(const BackupPicture& picture);
    std::uint32_t Spacing() const { return m_bKnown ? m_nSpacing : kAssumed; }

private:
    std::array<std::uint32_t, 16> m_lastKey{};
    std::uint16_t m_keySeen = 0; // cameras with a key picture in this stream
    bool m_bKnown = false;
    std::uint32_t m_nSpacing = 0;
};
