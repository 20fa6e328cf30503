#pragma once

#include <QString>

namespace pebblenook::app {

// One line of a clip's moments list: something said, or a scene change.
struct Moment {
    enum class Kind { said, scene };

    double t = 0;
    QString text;
    Kind kind = Kind::said;

    bool operator==(const Moment&) const = default;

    // "said-12.5", "scene-3.0": the kind's name, a hyphen and t in its shortest decimal form.
    QString id() const;
};

} // namespace pebblenook::app
