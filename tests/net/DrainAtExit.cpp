// Download writers that have ended are joined when the drain is next asked;
// the client's own end asks it before the process goes. A test program ends
// the same way, so that no writer's thread is left unjoined at its exit.
#include "net/DownloadDrain.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

class DrainAtExit : public testing::Environment
{
public:
    void TearDown() override
    {
        EXPECT_TRUE(CDownloadDrain::Instance().WaitAll(std::chrono::seconds(60)))
            << "a download writer was still writing when the tests ended";
    }
};

const testing::Environment* const g_drainAtExit = testing::AddGlobalTestEnvironment(new DrainAtExit);

} // namespace
