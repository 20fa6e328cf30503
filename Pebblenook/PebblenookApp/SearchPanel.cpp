#include "Pebblenook/PebblenookApp/SearchPanel.hpp"

#include "Pebblenook/PebblenookApp/Notifications.hpp"
#include "Pebblenook/PebblenookApp/QuickLook.hpp"
#include "Pebblenook/SearchViews/SearchPanelView.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QKeySequence>
#include <QMouseEvent>
#include <QScreen>
#include <QShortcut>
#include <QSizeGrip>
#include <QTimer>

#include <cmath>
#include <optional>

namespace pebblenook::app {

// A frameless window above the others, moved by dragging its background; Escape,
// Ctrl+W and the window manager's close only hide it.
class SearchPanel::Panel : public QWidget {
public:
    Panel() : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
        setObjectName(QStringLiteral("searchPanel"));
        setWindowTitle(QStringLiteral("Quick Search"));
        setAttribute(Qt::WA_DeleteOnClose, false);
        setMinimumSize(panelMinimumSize);
        resize(panelSize);
        for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(QKeySequence::Close)}) {
            auto* shortcut = new QShortcut(keys, this);
            shortcut->setContext(Qt::WindowShortcut);
            QObject::connect(shortcut, &QShortcut::activated, this, [this] { hide(); });
        }
    }

protected:
    void closeEvent(QCloseEvent* event) override {
        event->ignore();
        hide();
    }

    void changeEvent(QEvent* event) override {
        QWidget::changeEvent(event);
        if (event->type() != QEvent::ActivationChange || isActiveWindow()) return;
        // Decided one turn later, once the window that took the keyboard is known.
        QTimer::singleShot(0, this, [this] {
            if (isActiveWindow()) return;
            // Stays while the preview shows one of its results.
            if (QuickLook::shared().isVisible()) return;
            hide();
        });
    }

    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) grip_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (grip_ && (event->buttons() & Qt::LeftButton)) move(event->globalPosition().toPoint() - *grip_);
    }
    void mouseReleaseEvent(QMouseEvent*) override { grip_.reset(); }

private:
    std::optional<QPoint> grip_;
};

SearchPanel::SearchPanel(AppModel& model) : panel_(std::make_unique<Panel>()) {
    auto* layout = new QGridLayout(panel_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    content_ = new SearchPanelView(model, [this] { hide(); }, std::nullopt, panel_.get());
    layout->addWidget(content_, 0, 0);
    layout->addWidget(new QSizeGrip(panel_.get()), 0, 0, Qt::AlignBottom | Qt::AlignRight);
}

SearchPanel::~SearchPanel() = default;

QWidget& SearchPanel::window() const noexcept { return *panel_; }

QPoint SearchPanel::placement(const QRect& available, const QSize& size) {
    const double x = available.x() + available.width() / 2.0 - size.width() / 2.0;
    const double y = available.y() + available.height() / 2.0 - size.height() / 2.0 - lift * available.height();
    return {int(std::lround(x)), int(std::lround(y))};
}

void SearchPanel::show() {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        panel_->move(placement(screen->availableGeometry(), panel_->frameGeometry().size()));
    }
    panel_->show();
    panel_->raise();
    panel_->activateWindow();
    Q_EMIT Notifications::shared().searchPanelShown();
}

void SearchPanel::hide() { panel_->hide(); }

bool SearchPanel::isVisible() const { return panel_->isVisible(); }

} // namespace pebblenook::app
