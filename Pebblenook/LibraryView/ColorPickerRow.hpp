#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <optional>
#include <string_view>

namespace pebblenook::app {

// The row of round swatches in which the user picks a drive's colour label. It keeps
// no choice of its own: a click emits `picked`, and the ring moves only when the
// caller passes the new name back through setSelected.
class ColorPickerRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int swatchSide = 14;
    static constexpr int spacing = 4;
    static constexpr double ringWidth = 2;
    static constexpr double ringOpacity = 0.8;
    static constexpr const char* help =
        "Drive color: a label you choose. It colors the dot beside this drive's name in the sidebar "
        "and its folder icons.";

    explicit ColorPickerRow(const QString& selected = {}, QWidget* parent = nullptr);

    // The colour a stored colour name is drawn in: the colour of that name for the
    // known names (exact, case-sensitive), blue for every other text. The same
    // mapping as a drive's viewColor.
    static QColor colorFor(std::string_view name);

    void setSelected(const QString& name);
    const QString& selected() const { return selected_; }
    // Where the swatch of `Drive::colors[index]` sits.
    QRect swatchRect(int index) const;
    QSize sizeHint() const override;

Q_SIGNALS:
    void picked(const QString& name);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::optional<int> swatchAt(QPointF point) const;

    QString selected_;
    std::optional<int> pressed_;
};

} // namespace pebblenook::app
