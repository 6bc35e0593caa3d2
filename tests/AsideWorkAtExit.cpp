// Work handed aside (download writers, still pictures, folder jobs) is waited
// for at the client's own end before the process goes. A test program ends
// the same way: a thread still running while the program's statics and the
// application object go would fault in whichever test ran last, far from
// the test that left it.
#include "platform/AsideWork.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

class AsideWorkAtExit : public testing::Environment
{
public:
    void TearDown() override
    {
        for (const AsideKind kind : {AsideKind::Download, AsideKind::Still, AsideKind::Folder})
            EXPECT_EQ(CAsideWork::Instance().WaitAll(kind, std::chrono::seconds(60)), 0u)
                << "work handed aside (kind " << static_cast<int>(kind) << ") still ran when the tests ended";
    }
};

const testing::Environment* const g_asideWorkAtExit = testing::AddGlobalTestEnvironment(new AsideWorkAtExit);

} // namespace
