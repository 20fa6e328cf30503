#pragma once

#include <cstdint>

#include <QWidget>

namespace pebblenook::app {

class AppModel;

// The page of one person: header, photos and the face review.
class PersonPage : public QWidget {
    Q_OBJECT
public:
    explicit PersonPage(AppModel& model, std::int64_t personId, QWidget* parent = nullptr);

private:
    AppModel& model_;
};

} // namespace pebblenook::app
