#pragma once

#include "Pebblenook/LibraryView/SidebarTexts.hpp"

#include <chrono>
#include <utility>

namespace pebblenook::test {

// Views made while this lives work their relative times out again every few milliseconds,
// so that a test sees them move on without waiting the real interval; its fake clock says
// how much time passed.
class QuickRelativeTimes {
public:
    QuickRelativeTimes() : saved_(std::exchange(app::SidebarTexts::relativeTimeRefresh, std::chrono::milliseconds(5))) {}
    ~QuickRelativeTimes() { app::SidebarTexts::relativeTimeRefresh = saved_; }
    QuickRelativeTimes(const QuickRelativeTimes&) = delete;
    QuickRelativeTimes& operator=(const QuickRelativeTimes&) = delete;

private:
    std::chrono::milliseconds saved_;
};

} // namespace pebblenook::test
