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
    std::uint16_t msec = 0;   // the frame header's milliseconds in its second
    // The recorded picture's video and audio, summed: a picture a recorder
    // sends in two streams is the same; two recorded at one stamp (its clock
    // set back) are not. 0: not summed.
    std::uint32_t sum = 0;

    // Where it lies in its camera's time: seconds, then milliseconds.
    std::uint64_t Stamp() const { return std::uint64_t(time) << 16 | msec; }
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
    // Whether every picture of its cameras recorded at `time` is surely in
    // its stream: from its start to the second before its end (a recorder
    // may or may not send the end second).
    bool Surely(const BackupPicture& picture) const;
};

// How far before its start a stream may begin a camera: at its key picture
// before the start, which recorders space 15 to 60 seconds apart. The
// client cannot learn a camera's spacing as a bound: two key pictures around
// a recording that resumed lie closer than its spacing, and a stream cut
// after a minute may never show it; a window narrower than the real spacing
// would take a stream's own first key picture for no part of it.
constexpr std::uint32_t kKeyWindow = 60;

// What the session's backups have shown of each camera's pictures:
//  - whether it has key pictures at all: a stream then begins each of its
//    runs with one, and a picture that is not one continues the run before
//    it;
//  - whether two pictures of it in a row may carry one stamp (a recorder
//    that leaves the milliseconds out): else a stamp that comes again in a
//    stream is a picture that came again.
struct CameraHabits
{
    std::uint16_t keyed = 0;   // bit i: camera i has key pictures
    std::uint16_t repeats = 0; // bit i: camera i repeats stamps in a stream
};

// Learns CameraHabits from the pictures of the session's streams, each fed
// in its stream's order (a download's own, a stopped stream's tail). Fed on
// the receive thread alone, read on any.
class CPictureHabits
{
public:
    // A new stream: its pictures do not follow the last one's.
    void NewStream() { m_lastSeen = 0; }
    // The next picture of one stream (the download's own, or a stopped
    // stream's rest).
    void See(const BackupPicture& picture);
    CameraHabits Now() const;

private:
    std::array<std::uint64_t, 16> m_lastStamp{};
    std::uint16_t m_lastSeen = 0; // cameras with a picture in this stream
    std::atomic<std::uint16_t> m_keyed{0};
    std::atomic<std::uint16_t> m_repeats{0};
};

// Where a stopped download's rest stands, as the next stream's pictures
// are judged against it: the rest runs on forward from its last picture
// received (written before the stop or drained after it), within what that
// download asked.
struct RestShape
{
    bool active = false; // a stream was stopped: its rest may come
    DownloadRange range; // what it asked
    // Per camera (bit i of `seen`: channel i), the stamp of its last picture.
    std::array<std::uint64_t, 16> stood{};
    std::uint16_t seen = 0;
    // The rest may hold more than one stream's (a download stopped before
    // its own stream was told from an earlier rest): `range` bounds them
    // all, and no order within a camera is kept.
    bool loose = false;
};

// The session's word on the last download stopped while its stream ran:
// what it asked and where its rest stands, fed by the receive thread with
// every picture of its tail that is drained. Thread-safe.
class CTailJudge
{
public:
    // A download's stream was stopped while it ran: its range, and where it
    // stood; `exact` false when where it stood is not known (its own stream
    // was never told from a rest before it).
    void Stopped(const DownloadRange& range, const std::array<std::uint64_t, 16>& stood, std::uint16_t seen,
                 bool exact);
    // A picture of the stopped stream's tail came and was drained.
    void RestSeen(const BackupPicture& picture);
    // Whether a picture of `next`'s stream could also be one of the stopped
    // stream's rest.
    bool Confusable(const DownloadRange& next) const;
    // What a stream asked now is judged against.
    RestShape Shape() const;

private:
    mutable std::mutex m_lock;
    RestShape m_shape;
};
