#include "ScriptedRuntime.h"

#include <gtest/gtest.h>

#ifdef TEVRA_TEST_WIDGETS
#include "ApplicationStyle.h"

#include <QApplication>
using TestApp = QApplication;
#else
#include <QCoreApplication>
using TestApp = QCoreApplication;
#endif

// Tests run with a Qt application so that timers, queued calls and sockets work.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // A test that answers a call its host never received has gone wrong.
    tevra::test::ScriptedRuntime::setMisuseReporter([](const std::string& what) { ADD_FAILURE() << what; });
    // Test discovery runs the programs at build time, outside any display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TestApp app(argc, argv);
#ifdef TEVRA_TEST_WIDGETS
    // Widgets are tested, and grabbed, in the look the application gives them.
    tevra::ApplicationStyle::apply(app);
#endif
    return RUN_ALL_TESTS();
}
