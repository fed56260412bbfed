// The file plug-ins touch the cursor, the status bar and dialogs: one
// QApplication and a started core (its registry in a temporary folder) for the
// whole run.
#include <gtest/gtest.h>

#include <cstdlib>

#include <QtWidgets/QApplication>

#include "korlib2core/System/KorInit.h"
#include "telvtest/TestUtil.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    telvtest::TempDir home;
    setenv("XDG_DATA_HOME", home.File("xdg").c_str(), 1);
    QApplication app(argc, argv);
    TELV::KorInit(3);
    const int rc = RUN_ALL_TESTS();
    TELV::KorExit();
    return rc;
}
