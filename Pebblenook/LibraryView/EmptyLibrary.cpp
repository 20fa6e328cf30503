/*
 * Builds a column centred between two stretches. It holds a removable-drive icon, a bold heading
 * at 1.4 times the base size, the wrapped description in placeholder colour, the default Add
 * button and a flat, link-coloured help button. Add asks the model to add a folder or disk; help
 * opens Help::url() through the desktop's handler.
 */
#include "Pebblenook/LibraryView/EmptyLibrary.hpp"

#include "Pebblenook/AppModel/AppModel.hpp"
#include "Pebblenook/PebblenookApp/Help.hpp"

#include <QDesktopServices>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace pebblenook::app {

EmptyLibrary::EmptyLibrary(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* layout = new QVBoxLayout(this);
    layout->addStretch();

    auto* symbol = new QLabel(this);
    symbol->setPixmap(QIcon::fromTheme(QStringLiteral("drive-removable-media")).pixmap(48, 48));
    symbol->setAlignment(Qt::AlignCenter);
    layout->addWidget(symbol);

    auto* heading = new QLabel(QString::fromUtf8(title), this);
    QFont font = heading->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.4);
    heading->setFont(font);
    heading->setAlignment(Qt::AlignCenter);
    layout->addWidget(heading);

    auto* text = new QLabel(QString::fromUtf8(description), this);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    // A centred wrapped label gets its one-line hint's height unless its width and height are set.
    text->setFixedWidth(420);
    // With the width fixed at 420, heightForWidth gives the full height of the wrapped text, so
    // the description is never squeezed to one line.
    text->setMinimumHeight(text->heightForWidth(420));
    text->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(text, 0, Qt::AlignHCenter);

    add_ = new QPushButton(QString::fromUtf8(addTitle), this);
    add_->setDefault(true);
    layout->addWidget(add_, 0, Qt::AlignHCenter);

    help_ = new QPushButton(QString::fromUtf8(helpTitle), this);
    help_->setFlat(true);
    help_->setCursor(Qt::PointingHandCursor);
    // palette(link) keeps the help button in the link colour, and border none removes the button
    // frame.
    help_->setStyleSheet(QStringLiteral("QPushButton { color: palette(link); border: none; }"));
    layout->addWidget(help_, 0, Qt::AlignHCenter);
    layout->addStretch();

    connect(add_, &QPushButton::clicked, this, [this] { model_.addFolderOrDisk(); });
    connect(help_, &QPushButton::clicked, this, [] { QDesktopServices::openUrl(Help::url()); });
}

} // namespace pebblenook::app
