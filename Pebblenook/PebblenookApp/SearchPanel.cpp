#include "Pebblenook/PebblenookApp/SearchPanel.hpp"

#include "Pebblenook/PebblenookApp/Notifications.hpp"
#include "Pebblenook/PebblenookApp/QuickLook.hpp"
#include "Pebblenook/SearchViews/SearchPanelView.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHideEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QScreen>
#include <QShortcut>
#include <QSizeGrip>
#include <QTimer>

#include <cmath>
#include <optional>

namespace pebblenook::app {

// A window above the others, also moved by dragging its background; Escape,
// Ctrl+W and the close button only hide it.
class SearchPanel::Panel : public QWidget {
public:
    Panel()
        : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                               Qt::WindowCloseButtonHint) {
        setObjectName(QStringLiteral("searchPanel"));
        setWindowTitle(QStringLiteral("Quick Search"));
        setAttribute(Qt::WA_DeleteOnClose, false);
        setMinimumSize(panelMinimumSize);
        resize(panelSize);
        auto* close = new QShortcut(QKeySequence::Close, this);
        close->setContext(Qt::WindowShortcut);
        QObject::connect(close, &QShortcut::activated, this, [this] { hide(); });
    }

protected:
    // Escape reaches the panel when the field or list it was typed in has no use for it.
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
            hide();
            return;
        }
        QWidget::keyPressEvent(event);
    }

    // The user's close only hides the panel; the application closing its windows
    // as it quits (Quit, a logout's SIGTERM) must not be held up by it.
    void closeEvent(QCloseEvent* event) override {
        if (!event->spontaneous()) {
            QWidget::closeEvent(event);
            return;
        }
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

    // The preview of its results goes with it.
    void hideEvent(QHideEvent* event) override {
        QWidget::hideEvent(event);
        if (!event->spontaneous()) QuickLook::shared().hide();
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
    QObject::connect(&Notifications::shared(), &Notifications::searchPanelShown, content_, &SearchPanelView::panelShown);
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
