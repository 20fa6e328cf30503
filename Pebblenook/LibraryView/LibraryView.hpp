#pragma once

#include <QString>
#include <optional>

#include <QWidget>

namespace pebblenook::app {

class AppModel;

// The library window's content: drive sidebar, detail page, search field, status
// pill, remove confirmation and toast.
class LibraryView : public QWidget {
    Q_OBJECT
public:
    explicit LibraryView(AppModel& model, std::optional<QString> initialQuery = std::nullopt, QWidget* parent = nullptr);

private:
    AppModel& model_;
};

} // namespace pebblenook::app
