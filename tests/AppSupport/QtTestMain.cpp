#include "Pebblenook/AppModel/HandOff.hpp"
#include "Pebblenook/PebblenookApp/IconTheme.hpp"

#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>

// One QApplication for the whole test program. Widget tests run on the offscreen
// platform unless the caller chose another (a test needing a real X server starts
// Xvfb itself and runs the application binary there).
int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    // The application these tests start gets all the time it needs to quit in order: on a
    // loaded machine that can take longer than its usual bound, with nothing stuck.
    setenv("PEBBLENOOK_EXIT_WAIT", "600", 0);
    testing::InitGoogleTest(&argc, argv);
    const pebblenook::app::HandOff::Settled settled;
    QApplication application(argc, argv);
    // The symbols come from where the application takes them.
    pebblenook::app::IconTheme::install();
    return RUN_ALL_TESTS();
}
