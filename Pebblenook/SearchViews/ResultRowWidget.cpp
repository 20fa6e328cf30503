/*
 * Builds one hit as a widget row with layouts: a folder pixmap or a Thumb, a column of name,
 * detail pieces, optional reason and media lines, and then a PluggedInMark. Labels collected in
 * `quiet_` switch colour in `setSelected`. Labels passed to `fitToRow` keep their full text in
 * `fitted_` and are cut again to their width on every resize. The hit is kept in `hit_` for the
 * list to read back.
 */
#include "Pebblenook/SearchViews/ResultRowWidget.hpp"

#include "Pebblenook/AppModel/AppModel.hpp"
#include "Pebblenook/AppModel/DriveColor.hpp"
#include "Pebblenook/SearchViews/PluggedInMark.hpp"
#include "Pebblenook/SearchViews/ResultRowText.hpp"
#include "Pebblenook/SearchViews/Thumb.hpp"
#include "Pebblenook/SearchViews/ViewStyle.hpp"
#include "Pebblenook/SharedViews/ViewTexts.hpp"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace pebblenook::app {

namespace {

// The folder symbol in the drive's colour.
QPixmap folderPicture(const Drive& drive, qreal ratio) {
    const int side = 26;
    QPixmap shape = QIcon::fromTheme(QStringLiteral("folder")).pixmap(QSize(side, side), ratio);
    // Without a theme folder icon, a 26 px folder is drawn by hand as two black rounded rects on a
    // transparent pixmap at the device ratio.
    if (shape.isNull()) {
        shape = QPixmap(QSize(side, side) * ratio);
        shape.setDevicePixelRatio(ratio);
        shape.fill(Qt::transparent);
        QPainter body(&shape);
        body.setRenderHint(QPainter::Antialiasing);
        body.setPen(Qt::NoPen);
        body.setBrush(Qt::black);
        body.drawRoundedRect(QRectF(1, 4, 10, 5), 2, 2);
        body.drawRoundedRect(QRectF(1, 7, 24, 16), 3, 3);
    }
    QColor color = viewColor(drive);
    color.setAlphaF(0.85);
    QPainter tint(&shape);
    // SourceIn keeps the shape's alpha and replaces its colour, so any icon becomes the drive
    // colour at 85% alpha.
    tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
    tint.fillRect(shape.rect(), color);
    return shape;
}

QLabel* smallLabel(const QString& text, const QFont& font, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    // PlaceholderText gives the muted colour that `setSelected` swaps for HighlightedText.
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace

ResultRowWidget::ResultRowWidget(AppModel& model, const SearchResult& hit, QWidget* parent) : QWidget(parent), hit_(hit) {
    auto* row = new QHBoxLayout(this);
    // 2 px above and below, and 12 px between picture, text column and mark.
    row->setContentsMargins(0, 2, 0, 2);
    row->setSpacing(12);

    if (hit.file.isDir) {
        auto* folder = new QLabel(this);
        folder->setFixedSize(pictureSide, pictureSide);
        folder->setAlignment(Qt::AlignCenter);
        folder->setPixmap(folderPicture(hit.drive, devicePixelRatioF()));
        row->addWidget(folder);
    } else {
        auto* thumb = new Thumb(pictureSide, this);
        thumb->setKind(hit.file.kind);
        thumb->setUrl(model.thumbnail(hit));
        thumb->setFrames(model.frames(hit.file));
        row->addWidget(thumb);
    }

    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    name_ = new QLabel(ViewTexts::fileName(hit.file.name), this);
    name_->setTextFormat(Qt::PlainText);
    column->addWidget(name_);

    const QFont caption = ViewStyle::captionFont(font());
    const QFont caption2 = ViewStyle::caption2Font(font());
    auto* detail = new QHBoxLayout;
    detail->setSpacing(6);
    const QStringList pieces = ResultRowText::detailPieces(hit);
    // The dots are pieces of their own, so each becomes its own label 6 px from its neighbours.
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        QLabel* piece = smallLabel(pieces[i], caption, this);
        quiet_.push_back(piece);
        if (i == 0) {
            // Both ends of a long path stay readable.
            piece->setText(piece->fontMetrics().elidedText(pieces[i], Qt::ElideMiddle, 320));
            // The tooltip keeps the whole path that the label cuts to 320 px.
            piece->setToolTip(pieces[i]);
        }
        detail->addWidget(piece);
    }
    detail->addStretch();
    column->addLayout(detail);

    if (const std::optional<QString> reason = ResultRowText::reason(hit)) {
        reason_ = smallLabel(*reason, caption2, this);
        // The label is registered after its text is set, since `fitToRow` stores that text as the
        // full line.
        fitToRow(*reason_);
        quiet_.push_back(reason_);
        column->addWidget(reason_);
    }
    if (hit.mediaLine) {
        auto* line = new QHBoxLayout;
        line->setSpacing(4);
        auto* icon = new QLabel(this);
        icon->setObjectName(QStringLiteral("mediaSymbol"));
        // A theme without the name still shows the file's kind.
        const QIcon symbol = QIcon::fromTheme(ResultRowText::mediaSymbol(hit.file.kind), ViewStyle::kindSymbol(hit.file.kind));
        // The media symbol is drawn at 12 × 12 px.
        icon->setPixmap(symbol.pixmap(12, 12));
        media_ = smallLabel(QString::fromStdString(*hit.mediaLine), caption2, this);
        fitToRow(*media_);
        quiet_.push_back(media_);
        media_->setToolTip(QString::fromLatin1(ResultRowText::mediaHelp));
        line->addWidget(icon);
        line->addWidget(media_);
        line->addStretch();
        column->addLayout(line);
    }
    // Stretch 1 gives the text column all spare width, which keeps the mark at the right edge.
    row->addLayout(column, 1);
    row->addWidget(new PluggedInMark(hit.drive, this));
}

void ResultRowWidget::fitToRow(QLabel& label) {
    // An Ignored horizontal policy stops the label's text width from setting the row's width.
    label.setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label.setToolTip(label.text());
    // The original text is kept because `resizeEvent` must cut from it, not from the already
    // shortened label text.
    fitted_.emplace_back(&label, label.text());
}

void ResultRowWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The layout has placed the lines by now.
    for (const auto& [label, text] : fitted_) label->setText(label->fontMetrics().elidedText(text, Qt::ElideRight, label->width()));
}

void ResultRowWidget::setSelected(bool selected) {
    // The name uses WindowText when the row is not selected, while the quiet labels go back to
    // PlaceholderText.
    name_->setForegroundRole(selected ? QPalette::HighlightedText : QPalette::WindowText);
    for (QLabel* label : quiet_) label->setForegroundRole(selected ? QPalette::HighlightedText : QPalette::PlaceholderText);
}

} // namespace pebblenook::app
