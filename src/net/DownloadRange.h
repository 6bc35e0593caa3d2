// What a backup download asked the recorder for, and whether a picture its
// stream brings is of it: the picture's own camera and time against the
// cameras and range of the request.
#pragma once

#include <array>
#include <cstdint>

// The stamp of one backed-up picture, read from the frame as it arrived.
struct BackupPicture
{
    std::uint8_t channel = 0; // the frame header's camera, 0-15
    std::uint32_t time = 0;   // recorder seconds, as its index entry keeps it
    bool key = false;         // a key picture
    std::uint16_t msec = 0;   // the frame header's milliseconds in its second
};

struct DownloadRange
{
    std::uint32_t cameras = 0; // bit i: channel i (camera i + 1)
    std::uint32_t start = 0;   // recorder seconds
    std::uint32_t end = 0;     // recorder seconds; 0: no end given

    // From the 24-byte request body (big-endian mask at 0, start at 16,
    // end at 20).
    static DownloadRange FromRequest(const std::array<std::uint8_t, 24>& body);

    // A picture of its cameras within its times; with `early`, also up to
    // that many seconds before its start.
    bool Holds(const BackupPicture& picture, std::uint32_t early = 0) const;
    // Its last second (the end second itself is the range's: a recorder may
    // send it); the largest time when it has none.
    std::uint32_t Last() const;
};

// How far before its start a stream may begin a camera: at its key picture
// before the start, which recorders space 15 to 60 seconds apart.
constexpr std::uint32_t kKeyWindow = 60;

// The last look at each picture of a download's stream before it is
// written: none of a camera not asked, none past the range's end, none before
// its start less the key window, but for the key picture before the start
// where a camera's stream begins and the run that follows it (a camera may
// space its key pictures wider than the window). A stream that holds its
// range alone passes whole. One thread feeds it.
class CRangeGuard
{
public:
    CRangeGuard() = default;
    explicit CRangeGuard(const DownloadRange& range) : m_range(range) {}
    // The next picture of the stream: whether it may be written.
    bool Passes(const BackupPicture& picture);

private:
    DownloadRange m_range;
    std::array<std::uint32_t, 16> m_lastTime{};
    std::uint16_t m_passed = 0; // cameras with a picture written
    std::uint16_t m_broken = 0; // cameras whose run lost a picture since its last key picture
};
