// What a backup download asked the recorder for, and whether a picture the
// stream brings is of it: the picture's own camera and time against the
// cameras and range of the request. The wire cannot tell two streams apart
// (a stopped download's tail and the next one's stream); their pictures can.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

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

    // A picture of its cameras within its times; with `early`, also up to
    // that many seconds before its start.
    bool Holds(const BackupPicture& picture, std::uint32_t early = 0) const;
    // Its last second (the end second itself is the range's: a recorder may
    // send it); the largest time when it has none.
    std::uint32_t Last() const;
};

// How far before its start a stream may begin, per camera (index: channel).
using KeyWindows = std::array<std::uint32_t, 16>;

// How far apart a stream's key pictures of each camera have come, the
// longest seen of that camera in this session's backups: how far before its
// start a stream may begin that camera. Cameras keep their own spacing (a
// recorder sets it per camera), so one spaced 2 s apart never narrows the
// window of one spaced 30 s apart. Fed on the receive thread, read on any.
class CKeySpacing
{
public:
    // Key pictures further apart than this lie on two sides of a gap in the
    // recordings, not of one picture group; until two key pictures of a
    // camera have come, a stream may begin this far before its start
    // (recorders space them 15 to 60 seconds apart).
    static constexpr std::uint32_t kLongest = 60;

    // A new stream: its pictures are not spaced against the last one's.
    void NewStream();
    // A picture of the download's own stream.
    void See(const BackupPicture& picture);
    // How far before its start a stream may begin camera `channel`: the
    // spacing seen of it, else the longest a recorder keeps.
    std::uint32_t Window(unsigned channel) const
    {
        const std::uint32_t seen = m_spacing[channel & 15u].load();
        return seen != 0 ? seen : kLongest;
    }
    KeyWindows Windows() const;

private:
    std::array<std::uint32_t, 16> m_lastKey{};
    std::uint16_t m_keySeen = 0; // cameras with a key picture in this stream
    std::array<std::atomic<std::uint32_t>, 16> m_spacing{}; // 0: none seen yet
};

// Whose a picture is while a stopped download's rest, given up at its
// quiet bound, may still come ahead of the running download's stream. Told
// by each stream's shape, not by the ranges alone: a range's stream begins
// each camera at its start, or at the key picture before it, and runs
// forward; the stopped stream's rest runs on forward from where it was cut,
// within its range. A picture only one of the two can be is that one's. A
// camera's time that goes back, or that leaps forward to exactly where the
// running stream begins that camera, is the seam between the two: no stream
// runs from one picture to exactly the other's beginning. Where the two
// ranges touch or overlap and no seam shows, a picture may fit both:
// nothing in it tells. Thread-safe.
class CTailJudge
{
public:
    enum class Verdict
    {
        Stopped, // the stopped download's rest (or no one's)
        Own,     // the running download's: the rest has ended
        Either,  // nothing tells the two apart
    };

    // A download's stream was stopped while it ran: its range, and per
    // camera (`seen`, bit i: channel i) the time of its last picture taken.
    void Stopped(const DownloadRange& range, const std::array<std::uint32_t, 16>& last, std::uint16_t seen);
    // Whether a picture of `next`'s stream could also be one of the stopped
    // stream's rest, for a stream that may begin each camera that many
    // seconds early.
    bool Confusable(const DownloadRange& next, const KeyWindows& windows) const;
    // A stream was asked: its pictures are judged afresh.
    void NewStream();
    // The next picture that came, judged for the running download `next`.
    // `leapt`: its camera leapt forward to where `next`'s stream begins it,
    // so that camera's picture judged before it was the rest's.
    Verdict Judge(const DownloadRange& next, const BackupPicture& picture, const KeyWindows& windows,
                  bool* leapt = nullptr);

private:
    // The stopped stream's rest of camera `c` lies within [floor, ceiling].
    std::uint32_t RestFloor(unsigned c, std::uint32_t window) const;
    std::uint32_t RestCeiling() const;

    mutable std::mutex m_lock;
    bool m_bStopped = false;
    DownloadRange m_stopped;
    std::array<std::uint32_t, 16> m_cut{};
    std::uint16_t m_cutSeen = 0;
    // The pictures judged so far of the running stream, per camera.
    std::array<std::uint32_t, 16> m_last{};
    std::uint16_t m_lastSeen = 0;
    // Cameras whose picture judged last was the running stream's own: no
    // leap from there is a seam.
    std::uint16_t m_lastOwn = 0;
    // A key picture before the running range's start taken as where its
    // camera's stream may begin.
    std::array<std::uint32_t, 16> m_keyAt{};
    std::uint16_t m_keyBefore = 0;
};
