#pragma once

#include <QSizeF>
#include <QString>

#include <optional>
#include <string_view>
#include <variant>
#include <vector>

namespace pebblenook::app {

// A screenshot plan: lines of SQL to run on the catalogue and shots to take, in
// the order of the plan file. Blank lines, comments ("#") and shot lines of fewer
// than four "|" fields are dropped.
struct SnapshotPlan {
    static constexpr double defaultWidth = 1200;
    static constexpr double defaultHeight = 760;

    struct Sql {
        // Everything after "sql:", as it stands; may hold several statements.
        std::string text;
        bool operator==(const Sql&) const = default;
    };
    struct Shot {
        QString name;
        QString scene;
        QSizeF size{defaultWidth, defaultHeight};
        bool dark = false;
        QString argument;
        std::optional<QString> toast;
        // The size field "min": the smallest size the scene's real window allows
        // (`size` is then unused).
        bool smallest = false;
        bool operator==(const Shot&) const = default;
    };
    using Line = std::variant<Sql, Shot>;

    // Lines cut at line feeds and trimmed of spaces and tabs.
    static std::vector<Line> parse(std::string_view text);
    static constexpr const char* smallestWord = "min";

    // "800x600", "640" (a square), "x600"; without a number, the default size.
    static QSizeF size(const QString& field);

    SnapshotPlan() = delete;
};

} // namespace pebblenook::app
