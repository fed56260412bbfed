// The tests share one QApplication and one started core library (with the
// registry) whose per-user data folder is a fresh temporary one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <QApplication>

#include "korlib2core/Messaging/CMessageIdFactory.h"
#include "korlib2core/System/CRegistry.h"
#include "korlib2core/System/KorInit.h"
#include "korlib2core/Value/CValuePointer.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    char dir[] = "/tmp/sysinfo-tests-XXXXXX";
    if (mkdtemp(dir)) setenv("XDG_DATA_HOME", dir, 1);
    QApplication app(argc, argv);
    TELV::KorInit(3);
    const int rc = RUN_ALL_TESTS();
    TELV::KorExit();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return rc;
}
