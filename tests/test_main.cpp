// Shared entry of every test binary: the Qt application object the code under test needs,
// and the teardown check that no child process was left running.
#include "core/process.h"

#include <gtest/gtest.h>
#ifdef VELMORA_GUI_TEST
#include <QApplication>
using TestApp = QApplication;
#else
#include <QCoreApplication>
using TestApp = QCoreApplication;
#endif

namespace {
class NoChildLeftBehind : public ::testing::Environment {
public:
    void TearDown() override
    {
        EXPECT_EQ(TProcess::liveCount(), 0) << "a child process is still running";
    }
};
} // namespace

int main(int argc, char **argv)
{
    TestApp app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new NoChildLeftBehind);
    return RUN_ALL_TESTS();
}
