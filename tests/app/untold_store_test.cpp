// The store of untold ends when copies of the client on one settings file
// end at the same moment: each copy's read, change and write of the one
// value runs under the file's lock, so none writes over what another kept or
// dropped meanwhile. The copies are processes of their own, started at once.
#include "TestSupport.h"

#include "app/UntoldStore.h"
#include "platform/RegKey.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

TEST(UntoldStore, CopiesEndingAtOnceLoseNothingOfEachOther)
{
    ScratchDir dir;
    ScopedRegistry registry(dir);
    constexpr int kCopies = 4;
    constexpr int kRounds = 25;
    // What an earlier run kept, which each copy's window has told in part.
    std::vector<std::string> earlier;
    for (int c = 0; c < kCopies; ++c)
        earlier.push_back("earlier end " + std::to_string(c));
    UntoldStore::Keep(earlier, kCopies * kRounds);

    int gate[2] = {-1, -1};
    ASSERT_EQ(::pipe(gate), 0);
    std::vector<pid_t> copies;
    for (int c = 0; c < kCopies; ++c) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(gate[1]);
            char byte = 0;
            while (::read(gate[0], &byte, 1) < 0 && errno == EINTR) {
            }
            // Each round: a copy keeps two lost log records and its window
            // tells one earlier record; the first round also keeps the
            // copy's own end and tells one earlier end.
            for (int r = 0; r < kRounds; ++r) {
                std::vector<std::string> kept, told;
                if (r == 0) {
                    kept.push_back("end of copy " + std::to_string(c));
                    told.push_back(earlier[static_cast<std::size_t>(c)]);
                }
                UntoldStore::Keep(kept, 2);
                UntoldStore::Drop(told, 1);
            }
            ::_exit(0);
        }
        copies.push_back(pid);
    }
    // Every copy starts at once.
    ::close(gate[0]);
    ::close(gate[1]);
    for (const pid_t pid : copies) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    UntoldAtStart kept = UntoldStore::Read();
    std::sort(kept.ends.begin(), kept.ends.end());
    std::vector<std::string> expected;
    for (int c = 0; c < kCopies; ++c)
        expected.push_back("end of copy " + std::to_string(c));
    EXPECT_EQ(kept.ends, expected) << "each copy's end kept, each earlier end told once";
    EXPECT_EQ(kept.lostLogRecords, kCopies * kRounds + kCopies * kRounds * (2 - 1));
}

} // namespace
