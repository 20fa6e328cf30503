/*
 * Checks that the version constant is set and the name is "Pebblenook", and that a widget renders
 * offscreen at its own size.
 */
#include <QApplication>
#include <QWidget>
#include <gtest/gtest.h>

#include "Pebblenook/PebblenookApp/AppVersion.hpp"

namespace {

TEST(AppVersion, CarriesTheProjectVersion) {
    EXPECT_STRNE(pebblenook::app::kAppVersion, "");
    EXPECT_STREQ(pebblenook::app::kAppName, "Pebblenook");
}

TEST(QtHarness, WidgetsRenderOffscreen) {
    QWidget widget;
    widget.resize(64, 32);
    widget.show();
    EXPECT_EQ(widget.grab().size(), QSize(64, 32));
}

}  // namespace
