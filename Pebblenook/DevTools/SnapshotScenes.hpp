#pragma once

#include <QString>

#include <functional>
#include <memory>

class QWidget;

namespace pebblenook::app {

class AppModel;

// The scenes a screenshot plan names: each puts the model in the state it needs
// and builds the real view over it.
struct SnapshotScenes {
    struct Scene {
        // None for a scene this build cannot show: the shot writes nothing.
        std::unique_ptr<QWidget> view;
        // In a window with its title, like the library; else the bare view.
        bool titled = false;
        // Undoes what only this shot should see.
        std::function<void()> after;
    };

    // Unknown words, the empty one included, are the library scene.
    static Scene prepare(AppModel& model, const QString& word, const QString& argument);

    SnapshotScenes() = delete;
};

} // namespace pebblenook::app
