#pragma once

#include <QRect>
#include <QSize>
#include <QWidget>

#include <memory>

namespace pebblenook::app {

class AppModel;
class SearchPanelView;

// The floating quick-search panel: a frameless window above the others that
// hosts SearchPanelView, opens 12 % above the screen's centre and hides when
// Escape is pressed or it loses the keyboard (unless the preview shows one of
// its results). Built once and only ever shown and hidden.
class SearchPanel {
public:
    static constexpr QSize panelSize{680, 460};
    static constexpr QSize panelMinimumSize{620, 280};
    // Share of the screen's height the panel sits above the centre.
    static constexpr double lift = 0.12;

    explicit SearchPanel(AppModel& model);
    ~SearchPanel();
    SearchPanel(const SearchPanel&) = delete;
    SearchPanel& operator=(const SearchPanel&) = delete;

    // Places, activates and fronts the panel, then tells its content it was shown.
    void show();
    void hide();
    bool isVisible() const;

    QWidget& window() const noexcept;
    SearchPanelView& content() const noexcept { return *content_; }

    // Where a panel of this size opens on a screen with this available area.
    static QPoint placement(const QRect& available, const QSize& size);

private:
    class Panel;

    std::unique_ptr<Panel> panel_;
    SearchPanelView* content_ = nullptr;
};

} // namespace pebblenook::app
