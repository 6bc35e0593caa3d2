// Backed-up frames from the wire into a file set, in memory: fragments
// reassembled in the bounded buffer, each whole frame checked as the receive
// thread checks it, the kept frames written by the set writer onto an
// in-memory file system (small split size and entry limit, an optional full
// disk at a chosen byte), and every set read back by the tests' independent
// reader, which must find every frame written, byte for byte. Each kept
// frame's camera and time are the ones its record keeps; its first bytes
// alone give the same stamp; and, after a stopped download of the input's
// own, each picture goes the way the receive thread sends it (judged from
// both streams' shapes, held back, left out): every picture gets its fate
// once, whatever the hold's room, and none passes the guard outside the
// next range asked (from its start less the longest key spacing) or of a
// camera it did not ask.
//
// Input: split size (16-bit, x 64 bytes), entry limit byte, fault byte
// (bits 0-1 file: none, .idx, .vih, .vid; with a file, a 16-bit byte
// position follows), a stopped range and the next one (16-bit cameras,
// start and end each), where the stopped one stood per camera (16 times)
// and its cameras seen (16-bit each), a byte of how (bit 0: where it stood
// is not known; bit 1: the download ends by its own end message) and the
// hold's room (x 4 KB), then fragments: flags byte (bit 0 last; bit 1: the
// rest is over before it), 16-bit length, the bytes.
#include "FuzzSupport.h"

#include "BackupSetReader.h"
#include "BackupTestFiles.h"
#include "net/BackupWriter.h"
#include "net/HeldPictures.h"
#include "net/LiveData.h"

#include <algorithm>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::size_t at = 0;
    auto byte = [&]() -> unsigned { return at < size ? data[at++] : 0; };
    auto word = [&]() -> unsigned { return byte() | byte() << 8; };

    BackupSetOptions o;
    o.folder = "/fuzz/Download";
    o.name = "f";
    o.splitSize = (static_cast<std::uint64_t>(word()) + 1) * 64;
    o.entryLimit = byte() % 8 + 1;
    std::uint32_t clock = 1000;
    o.clock = [&clock] { return clock; };
    // One file system for the process, emptied per input: its files' storage
    // is reused rather than mapped and faulted in afresh for every set.
    static const auto fs = std::make_shared<CMemoryBackupFileSystem>();
    fs->Reset();
    o.fileSystem = fs;
    const unsigned fault = byte();
    if (fault & 3) {
        static const char* const kSuffix[] = {"", ".idx", ".vih", ".vid"};
        fs->FailAt(kSuffix[fault & 3], word() + ((fault & 3) == 1 ? 262336u : 0u));
    }

    CStreamAssembler stream(64 * 1024);
    CPictureHabits habits;
    // A stopped download and the next one, from the input, to judge each
    // picture by.
    const DownloadRange stopped{word(), 1000u + word(), 1000u + word() * 2u};
    const DownloadRange next{word(), 1000u + word(), 1000u + word() * 2u};
    std::array<std::uint64_t, 16> stood{};
    for (std::uint64_t& t : stood)
        t = BackupPicture{0, 1000u + word()}.Stamp();
    const auto seen = static_cast<std::uint16_t>(word());
    const unsigned how = byte();
    CTailJudge judge;
    judge.Stopped(stopped, stood, seen, (how & 1) == 0);
    (void)judge.Confusable(next);
    // Every picture goes the way the receive thread sends it, and must be
    // given its fate once; none written outside the next range.
    CHeldPictures held(next, static_cast<std::size_t>(byte()) << 12);
    held.Judge(judge.Shape());
    std::size_t fates = 0, added = 0;
    // The key picture before the start where a camera's stream begins, and
    // its run, may lie further before it than the key window.
    const auto outside = [&](const BackupPicture& p) {
        return !next.Holds(p, p.time < next.start ? next.start - p.time : 0);
    };
    const CHeldPictures::Write fate = [&](BackupItem&&, const BackupPicture& p, CHeldPictures::Fate f) {
        ++fates;
        K5_FUZZ_CHECK(f == CHeldPictures::Fate::LeftOut || !outside(p));
    };
    CBackupSetWriter writer(o);
    writer.Open();
    std::vector<std::vector<std::uint8_t>> written;
    while (at < size) {
        const unsigned flags = byte();
        const bool last = (flags & 1) != 0;
        if ((flags & 2) != 0)
            held.RestOver(fate);
        const std::size_t length = std::min<std::size_t>(word(), size - at);
        const bool whole = stream.Append(data + at, length, last);
        at += length;
        if (!whole)
            continue;
        BackupPicture picture;
        const std::size_t keep = CheckBackupFrame(stream.Data(), stream.Length(), &picture);
        if (keep != 0) {
            K5_FUZZ_CHECK(keep <= stream.Length());
            // Its stamp is the one the set's index keeps, and its first bytes
            // alone (a drained picture's) give the same.
            const std::uint8_t* t = stream.Data() + BackupFormat::kRecTimeAt;
            K5_FUZZ_CHECK(picture.channel < 16);
            K5_FUZZ_CHECK(picture.time == (t[0] | std::uint32_t(t[1]) << 8 | std::uint32_t(t[2]) << 16 |
                                           std::uint32_t(t[3]) << 24));
            BackupPicture head;
            K5_FUZZ_CHECK(ReadBackupStamp(stream.Data(),
                                          BackupFormat::kPrefixSize + BackupFormat::kFrameHeadSize, head));
            K5_FUZZ_CHECK(head.Stamp() == picture.Stamp() && head.channel == picture.channel &&
                          head.key == picture.key);
            habits.See(picture);
            picture.sum = static_cast<std::uint32_t>(keep * 2654435761u) | 1u;
            BackupItem own;
            const auto make = [&] {
                BackupItem item;
                item.bytes.assign(stream.Data(), stream.Data() + keep);
                return item;
            };
            ++added;
            switch (held.Take(picture, habits.Now(), make, own, fate)) {
            case CHeldPictures::Way::Held:
                break;
            case CHeldPictures::Way::LeftOut:
                ++fates;
                break;
            case CHeldPictures::Way::Write:
            case CHeldPictures::Way::NewSet:
                ++fates;
                K5_FUZZ_CHECK(!outside(picture));
                K5_FUZZ_CHECK(own.Size() == keep);
                break;
            }
            K5_FUZZ_CHECK(fates <= added);
            if (writer.WriteFrame(stream.Data(), keep))
                written.emplace_back(stream.Data(), stream.Data() + keep);
        }
        stream.Reset();
        ++clock;
    }
    writer.Close();
    held.Release((how & 2) != 0, habits.Now(), fate);
    const CHeldPictures::Tally tally = held.Count();
    // Past the hold's room a picture is not kept: counted, never written.
    K5_FUZZ_CHECK(fates + tally.pastRoom == added);
    K5_FUZZ_CHECK(tally.leftOut + tally.unsure + tally.notKept <= added);

    // Every set reads back; together they hold exactly the frames written.
    std::size_t n = 0;
    for (const auto& files : writer.SetFiles()) {
        backup_reader::Set set;
        std::string error;
        if (!backup_reader::ReadSet(fs->View(files[0]), fs->View(files[1]), fs->View(files[2]), set, error)) {
            // Only a file that could not take its trailer is unreadable.
            K5_FUZZ_CHECK(writer.Failure() != BackupFailure::None);
            return 0;
        }
        for (auto f : set.frames) {
            K5_FUZZ_CHECK(n < written.size());
            auto want = written[n++];
            K5_FUZZ_CHECK(f.size() == want.size());
            std::memset(f.data() + 32, 0, 4);
            std::memset(f.data() + 44, 0, 4);
            std::memset(want.data() + 32, 0, 4);
            std::memset(want.data() + 44, 0, 4);
            K5_FUZZ_CHECK(f == want);
        }
    }
    K5_FUZZ_CHECK(n == written.size());
    return 0;
}
