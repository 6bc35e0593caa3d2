// Where the hold of one download (CHeldPictures) puts the bytes of pictures
// not yet placed once its memory room is full: one temporary file in the
// folder the download's sets are written to, on the download's drive.
//
// The receive thread cannot stop reading while pictures wait to be placed:
// what places them (the rest's end, the download's own stream) comes after
// them on the socket. Memory alone would then have to let pictures go; the
// drive that is to hold them anyway takes them instead, and the writer reads
// each back just before it writes it to the set.
//
// The file never shows as a set, nor under any name the local file list
// reads: it is made without a name where the file system allows (O_TMPFILE),
// else made and unlinked at once. It goes with its last holder (the hold,
// the items in the writer's queue), and with the process at the latest.
//
// Thread-safe: the receive thread appends, the writer thread reads back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

class CHoldSpill
{
public:
    // At most this much goes into the file over one download: the largest
    // file a FAT memory stick holds (the Download folder may lie on one),
    // and some four minutes of sixteen D1 cameras at 25 pictures a second.
    // A download whose pictures wait to be placed longer than that is a
    // rest that nothing tells apart for minutes: what comes past it is not
    // kept, and its end says so.
    static constexpr std::uint64_t kMaxBytes = (std::uint64_t(4) << 30) - 1;
    // The drive keeps at least this much free beside the file: the sets
    // are written to it too, and so are what the file holds once placed.
    static constexpr std::uint64_t kFreeMargin = std::uint64_t(512) << 20;

    // Nothing is made until the first Append. `maxBytes` and `freeMargin`
    // as above but for tests.
    explicit CHoldSpill(std::string folder, std::uint64_t maxBytes = kMaxBytes,
                        std::uint64_t freeMargin = kFreeMargin);
    ~CHoldSpill();
    CHoldSpill(const CHoldSpill&) = delete;
    CHoldSpill& operator=(const CHoldSpill&) = delete;

    // Puts `length` bytes into the file; where they lie in `at`. False when
    // they were not put: past the cap or the drive's margin, or on a file
    // error (the file then takes nothing more: a drive that failed once
    // would cost the receive thread a failing write per picture).
    bool Append(const std::uint8_t* bytes, std::size_t length, std::uint64_t& at);
    // Reads back what an Append put at `at`; 0, or the errno of the
    // failure (EIO for a file that ends before them).
    int Read(std::uint64_t at, std::uint8_t* into, std::size_t length) const;

    // Bytes put into the file so far.
    std::uint64_t Bytes() const;
    // The file error that ended its taking (0: none).
    int Error() const;

private:
    // Makes the file (lock held); errno of the failure, or 0.
    int Open();
    // The drive holds `more` beside the margin (lock held).
    bool Room(std::uint64_t more);

    const std::string m_folder;
    const std::uint64_t m_nMaxBytes;
    const std::uint64_t m_nFreeMargin;
    mutable std::mutex m_lock;
    int m_fd = -1;
    std::uint64_t m_nEnd = 0;
    // Up to here the drive's free space was seen to hold the file.
    std::uint64_t m_nRoomSeen = 0;
    int m_nError = 0;
};
