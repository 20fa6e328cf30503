#pragma once

#include "PebblenookCore/Search/SearchResult.hpp"

class QMenu;

namespace pebblenook::app {

class AppModel;

// The context menu of one search result: open, show in folder, mark in and out, copy path.
class ResultContextMenu {
public:
    static void fill(QMenu& menu, AppModel& model, const SearchResult& hit);
};

} // namespace pebblenook::app
