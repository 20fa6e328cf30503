/*
 * Supplies the shared pieces the welcome and what's-new sheets are built from, and keeps a sheet's
 * minimum height equal to what its wrapped text needs. keepFitted attaches a FittedHeight filter
 * that refits on every LayoutRequest, and fittedSize does the measuring, which SettingsView also
 * uses.
 */
#include "Pebblenook/PebblenookApp/SheetParts.hpp"

#include "Pebblenook/PebblenookApp/Help.hpp"
#include "Pebblenook/PeopleViews/PeopleStyle.hpp"

#include <QDesktopServices>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace pebblenook::app {

namespace {

// Sets a sheet's least height to its fitted height whenever its layout changes.
class FittedHeight : public QObject {
public:
    // The sheet is the filter's parent, so the filter is deleted together with the sheet.
    explicit FittedHeight(QWidget& sheet) : QObject(&sheet), sheet_(sheet) { sheet.installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &sheet_ && event->type() == QEvent::LayoutRequest) fit();
        // Returns false so the sheet still receives the event and lays itself out.
        return false;
    }

public:
    void fit() {
        const int height = SheetParts::fittedSize(sheet_).height();
        if (sheet_.minimumHeight() != height) sheet_.setMinimumHeight(height);
    }

private:
    QWidget& sheet_;
};

} // namespace

// Fits once straight away rather than waiting for the first LayoutRequest.
void SheetParts::keepFitted(QWidget& sheet) { (new FittedHeight(sheet))->fit(); }

QVBoxLayout* SheetParts::column(QWidget& sheet) {
    sheet.setFixedWidth(width);
    auto* column = new QVBoxLayout(&sheet);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(spacing);
    return column;
}

QSize SheetParts::fittedSize(const QWidget& widget) {
    const QLayout* layout = widget.layout();
    // A fixed width (minimum equal to maximum, as column sets it) is used even before the widget
    // has been resized to it; any other widget is measured at its current width.
    const int width = widget.minimumWidth() == widget.maximumWidth() ? widget.minimumWidth() : widget.width();
    // Without height-for-width the plain size hint is enough; without a layout the height is 0.
    if (!layout || !layout->hasHeightForWidth()) return layout ? layout->sizeHint() : QSize(width, 0);
    return {width, layout->heightForWidth(width)};
}

QLabel* SheetParts::title(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("title"));
    label->setTextFormat(Qt::PlainText);
    label->setFont(PeopleStyle::font(label->font(), PeopleStyle::TextStyle::Title2, QFont::DemiBold));
    return label;
}

QPushButton* SheetParts::helpButton(QWidget* parent) {
    auto* button = new QPushButton(readTheHelp, parent);
    button->setObjectName(QStringLiteral("help"));
    QObject::connect(button, &QPushButton::clicked, [] { QDesktopServices::openUrl(Help::url()); });
    return button;
}

QPushButton* SheetParts::gotItButton(QWidget* parent) {
    auto* button = new QPushButton(gotIt, parent);
    button->setObjectName(QStringLiteral("gotIt"));
    button->setDefault(true);
    return button;
}

} // namespace pebblenook::app
