// Backed-up frames from the wire into a file set, in memory: fragments
// reassembled in the bounded buffer, each whole frame checked as the receive
// thread checks it, the kept frames written by the set writer onto an
// in-memory file system (small split size and entry limit, an optional full
// disk at a chosen byte), and every set read back by the tests' independent
// reader, which must find every frame written, byte for byte. Each kept
// frame's camera and time, as the receive thread judges them against a
// download's range, are the ones its record keeps, and whose it is after a
// stopped download is judged from both ranges, each camera by its own key
// spacing; the pictures held back while nothing places them each get their
// fate once, whatever the hold's room.
//
// Input: split size (16-bit, x 64 bytes), entry limit byte, fault byte
// (bits 0-1 file: none, .idx, .vih, .vid; with a file, a 16-bit byte
// position follows), a stopped range and the next one (16-bit cameras,
// start and end each), the stopped one's 16 cuts and cameras seen (16-bit
// each), a window byte and the hold's room (x 4 KB), then fragments: flags
// byte (bit 0 last), 16-bit length, the bytes.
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
    CKeySpacing spacing;
    // A stopped download and the next one, from the input, to judge each
    // picture by.
    using Verdict = CTailJudge::Verdict;
    const DownloadRange stopped{word(), 1000u + word(), 1000u + word() * 2u};
    const DownloadRange next{word(), 1000u + word(), 1000u + word() * 2u};
    std::array<std::uint32_t, 16> cut{};
    for (std::uint32_t& t : cut)
        t = 1000u + word();
    CTailJudge judge;
    judge.Stopped(stopped, cut, static_cast<std::uint16_t>(word()));
    judge.NewStream();
    KeyWindows windows{};
    windows.fill(byte());
    (void)judge.Confusable(next, windows);
    // What the judge says goes through the hold, as on the receive thread,
    // which must end with every picture given its fate once.
    CHeldPictures held(static_cast<std::size_t>(byte()) << 12);
    std::size_t fates = 0, added = 0;
    const CHeldPictures::Write fate = [&](BackupItem&&, const BackupPicture&, CHeldPictures::Fate) {
        ++fates;
    };
    CBackupSetWriter writer(o);
    writer.Open();
    std::vector<std::vector<std::uint8_t>> written;
    while (at < size) {
        const bool last = (byte() & 1) != 0;
        const std::size_t length = std::min<std::size_t>(word(), size - at);
        const bool whole = stream.Append(data + at, length, last);
        at += length;
        if (!whole)
            continue;
        BackupPicture picture;
        const std::size_t keep = CheckBackupFrame(stream.Data(), stream.Length(), &picture);
        if (keep != 0) {
            K5_FUZZ_CHECK(keep <= stream.Length());
            // Its stamp is the one the set's index keeps, and a range of its
            // camera and second holds it whatever the spacing seen.
            const std::uint8_t* t = stream.Data() + BackupFormat::kRecTimeAt;
            K5_FUZZ_CHECK(picture.channel < 16);
            K5_FUZZ_CHECK(picture.time == (t[0] | std::uint32_t(t[1]) << 8 | std::uint32_t(t[2]) << 16 |
                                           std::uint32_t(t[3]) << 24));
            spacing.See(picture);
            const std::uint32_t window = spacing.Window(picture.channel);
            K5_FUZZ_CHECK(window <= CKeySpacing::kLongest);
            const DownloadRange own{1u << picture.channel, picture.time, picture.time};
            K5_FUZZ_CHECK(own.Holds(picture, window));
            const DownloadRange others{~own.cameras, 0, 0};
            K5_FUZZ_CHECK(!others.Holds(picture, window));
            // Whose it is, after a stopped range of the input's own: a
            // picture of the range asked, past the stopped one's end, is the
            // range's own; one of neither's cameras is never.
            bool leapt = false;
            const Verdict verdict = judge.Judge(next, picture, spacing.Windows(), &leapt);
            if (next.Holds(picture) && picture.time > stopped.Last())
                K5_FUZZ_CHECK(verdict == Verdict::Own);
            if ((next.cameras & own.cameras) == 0)
                K5_FUZZ_CHECK(verdict == Verdict::Stopped);
            K5_FUZZ_CHECK(!leapt || verdict == Verdict::Own);
            BackupItem item;
            item.bytes.assign(stream.Data(), stream.Data() + keep);
            held.Add(std::move(item), picture, verdict, leapt, fate);
            ++added;
            K5_FUZZ_CHECK(fates <= added);
            if (writer.WriteFrame(stream.Data(), keep))
                written.emplace_back(stream.Data(), stream.Data() + keep);
        }
        stream.Reset();
        ++clock;
    }
    writer.Close();
    held.Release(fate);
    K5_FUZZ_CHECK(fates == added && !held.Holding());
    const CHeldPictures::Tally tally = held.Count();
    K5_FUZZ_CHECK(tally.leftOut + tally.unsure + tally.named <= added);

    // Every set reads back; together they hold exactly the frames written.
    std::size_t n = 0;
    for (const auto& files : writer.SetFiles()) {
        backup_reader::Set set;
        std::string error;
        if (!backup_reader::ReadSet(fs->View(files[0]), fs->View(files[1]), fs->View(files[2]), set,
                                    error)) {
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
