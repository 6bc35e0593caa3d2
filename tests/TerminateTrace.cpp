// A test program that ends by std::terminate (a thread left joinable, an
// exception out of a noexcept path) says which test was running and where it
// ended, so that a fault seen once on a loaded machine can be placed from its
// log alone.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <execinfo.h>
#include <unistd.h>

namespace {

void TraceAndAbort()
{
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::fprintf(stderr, "std::terminate in %s.%s\n", info ? info->test_suite_name() : "(no test)",
                 info ? info->name() : "(between tests)");
    std::fflush(stderr);
    void* frames[64];
    const int depth = ::backtrace(frames, 64);
    ::backtrace_symbols_fd(frames, depth, STDERR_FILENO);
    std::abort();
}

[[maybe_unused]] const std::terminate_handler g_previous = std::set_terminate(TraceAndAbort);

} // namespace
