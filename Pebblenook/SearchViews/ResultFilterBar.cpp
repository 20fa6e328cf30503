/*
 * Builds the strip of filter controls and keeps it in step with `filter_` and the model. Every
 * control handler copies `filter_`, changes one field and passes the copy to `edit`. `edit` stores
 * it, calls `refresh` and emits `filterEdited` only when something changed; `setFilter` and the
 * model's change signals also go through `refresh` but never emit. `refresh` re-selects the kind,
 * rebuilds every menu from the model and the filter, then calls `arrange`, which picks the first
 * arrangement that fits the bar's width and lays the controls out again. The `drivePlaces_` and
 * `dateChoices_` vectors match their pop-up menus index for index, separators included, so an
 * activated index maps straight to a value.
 */
#include "Pebblenook/SearchViews/ResultFilterBar.hpp"

#include "Pebblenook/AppModel/AppModel.hpp"
#include "Pebblenook/SearchViews/ViewStyle.hpp"

#include <QAbstractItemView>
#include <QButtonGroup>
#include <QComboBox>
#include <QDate>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLocale>
#include <QMenu>
#include <QStringList>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace pebblenook::app {

namespace {

QIcon themed(const char* name) { return QIcon::fromTheme(QString::fromLatin1(name)); }

// The `any` kind uses a theme grid icon and each other kind uses the view style's symbol for its
// file kind (photo maps to image); the empty icon after the switch covers values outside the enum.
QIcon kindIcon(ResultFilter::Kind kind) {
    switch (kind) {
    case ResultFilter::Kind::any: return themed("view-grid");
    case ResultFilter::Kind::video: return ViewStyle::kindSymbol(FileKind::video);
    case ResultFilter::Kind::photo: return ViewStyle::kindSymbol(FileKind::image);
    case ResultFilter::Kind::audio: return ViewStyle::kindSymbol(FileKind::audio);
    case ResultFilter::Kind::doc: return ViewStyle::kindSymbol(FileKind::doc);
    }
    return {};
}

// Appends a locale-formatted count in brackets, so the name "Alpha" with 1234 reads "Alpha
// (1,234)" in an English locale.
QString counted(const QString& name, std::int64_t count) {
    return name + QStringLiteral(" (") + QLocale().toString(qint64(count)) + QLatin1Char(')');
}

// A pop-up menu no wider than `room` characters of text: a longer choice is shown cut
// with an ellipsis, while the open list still shows every item whole.
class NarrowMenu : public QComboBox {
public:
    // `room` is counted in average character widths of the menu's font, not in pixels.
    NarrowMenu(QWidget* parent, int room) : QComboBox(parent), room_(room) {}

    // Both hints are narrowed, so no layout ever asks for more than `room_` characters even when
    // an item is longer.
    QSize sizeHint() const override { return narrowed(QComboBox::sizeHint()); }
    QSize minimumSizeHint() const override { return narrowed(QComboBox::minimumSizeHint()); }

    void showPopup() override {
        // The list is as wide as its longest item, however narrow the menu is.
        view()->setMinimumWidth(view()->sizeHintForColumn(0) + 2 * view()->frameWidth());
        QComboBox::showPopup();
    }

protected:
    // The frame is drawn from the full option, and only the label is drawn with the current text
    // cut to the edit field's width. For a 150 px field with a 16 px icon, the text gets 150 − 20
    // − 2 = 128 px. The width is clamped at zero, so a field too narrow for the icon shows an
    // empty label.
    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        painter.setPen(palette().color(QPalette::Text));
        QStyleOptionComboBox option;
        initStyleOption(&option);
        painter.drawComplexControl(QStyle::CC_ComboBox, option);
        const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
        const int iconRoom = option.currentIcon.isNull() ? 0 : option.iconSize.width() + 4;
        option.currentText = fontMetrics().elidedText(option.currentText, Qt::ElideRight,
                                                      std::max(field.width() - iconRoom - 2, 0));
        painter.drawControl(QStyle::CE_ComboBoxLabel, option);
    }

private:
    // Asks the style how wide a combo box must be to hold `room_` average characters, and keeps
    // the smaller of that and the given hint. For example, 7 px characters and a room of 18 give
    // 126 px of text plus the style's frame and arrow. Only the width changes; the height stays as
    // hinted.
    QSize narrowed(QSize hint) const {
        QStyleOptionComboBox option;
        initStyleOption(&option);
        const QSize text(fontMetrics().averageCharWidth() * room_, fontMetrics().height());
        hint.setWidth(std::min(hint.width(), style()->sizeFromContents(QStyle::CT_ComboBox, &option, text, this).width()));
        return hint;
    }

    int room_;
};

// Sets the object name, accessible name and tool tip, and returns the same pointer so it can be
// used inside the constructor's initializer list. `AdjustToContents` lets the menu resize whenever
// `refresh` refills its items.
QComboBox* popUp(QComboBox* menu, const char* objectName, const char* title, const char* help) {
    menu->setObjectName(QString::fromLatin1(objectName));
    menu->setAccessibleName(QString::fromLatin1(title));
    menu->setToolTip(QString::fromLatin1(help));
    menu->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    return menu;
}

// `InstantPopup` makes a click anywhere on the button open its menu. The menu belongs to the
// button and is emptied and refilled on every refresh.
QToolButton* mediaButton(QWidget* parent, const char* objectName, const QIcon& icon, const char* help) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(objectName));
    button->setAutoRaise(true);
    button->setIcon(icon);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setToolTip(QString::fromLatin1(help));
    button->setMenu(new QMenu(button));
    return button;
}

// Sets the button's title and keeps it as wide as its widest possible title, so a
// choice moves nothing beside it (as a menu sized to its longest item does).
void setTitleOfWidest(QToolButton& button, const QString& title, const QStringList& titles) {
    // The fixed width is the size hint for the current title plus the difference to the widest
    // title. For example, a hint of 120 px with a 60 px title and a 90 px widest title gives 150
    // px.
    button.setText(title);
    const QFontMetrics metrics = button.fontMetrics();
    const auto textWidth = [&](const QString& text) { return metrics.size(Qt::TextShowMnemonic, text).width(); };
    int widest = textWidth(title);
    for (const QString& other : titles) widest = std::max(widest, textWidth(other));
    button.setFixedWidth(button.sizeHint().width() + widest - textWidth(title));
}

// The label in the accent colour while its part of the filter is set.
void markSet(QToolButton& button, bool set) {
    // Starts from the parent's palette each time, so clearing a field restores the parent's
    // colours rather than keeping the accent. Both text roles are set to the same colour.
    QPalette palette = button.parentWidget()->palette();
    const QColor text = set ? palette.color(QPalette::Highlight) : ViewStyle::primaryColor(palette);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::WindowText, text);
    button.setPalette(palette);
}

// A menu item that works as a check box on one field of the filter: choosing the
// checked value again clears the field.
template <class Value>
void addCheck(QMenu& menu, const QString& text, const Value& value, const std::optional<Value>& current,
              const std::function<void(std::optional<Value>)>& store) {
    // `checked` is captured when the menu is built. Every edit rebuilds the menus through
    // `refresh`, so the captured state matches `filter_` whenever the action can be triggered.
    QAction* action = menu.addAction(text);
    action->setCheckable(true);
    const bool checked = current && *current == value;
    action->setChecked(checked);
    // The menu is the connection's context, and `menu.clear()` deletes the actions it owns, so the
    // connections of old items go with them.
    QObject::connect(action, &QAction::triggered, &menu, [store, value, checked] {
        store(checked ? std::nullopt : std::optional<Value>(value));
    });
}

} // namespace

// Members are initialised in the header's declaration order, and every control is parented to the
// bar.
ResultFilterBar::ResultFilterBar(AppModel& model, QWidget* parent)
    : QWidget(parent),
      model_(model),
      kindButtons_(new QWidget(this)),
      kindGroup_(new QButtonGroup(this)),
      kindMenu_(popUp(new QComboBox(this), "kindMenu", "Type", "Show only this kind of file")),
      driveMenu_(popUp(new NarrowMenu(this, driveNameRoom), "driveMenu", "Drive",
                       "Show only files on one drive, or only on drives that are plugged in now")),
      dateMenu_(popUp(new QComboBox(this), "dateMenu", "Date", "Show only files last changed in this time")),
      cameraMenu_(mediaButton(this, "cameraMenu", themed("camera-photo"),
                              "Show only clips and photos shot on one camera, on any drive")),
      formatMenu_(mediaButton(this, "formatMenu", ViewStyle::kindSymbol(FileKind::video),
                              "Show only one resolution, frame rate or codec. 60p includes 59.94; 24p includes 23.976.")),
      personMenu_(mediaButton(this, "personMenu", themed("avatar-default"),
                              "Show only photos and clips a named person is in")),
      clear_(new QToolButton(this)) {
    kindButtons_->setObjectName(QStringLiteral("kindButtons"));
    kindButtons_->setAccessibleName(QStringLiteral("Type"));
    kindButtons_->setToolTip(QStringLiteral("Show only this kind of file"));
    auto* segments = new QHBoxLayout(kindButtons_);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    // Each button's id is `int(kind)`, and each kind menu item is added in `allKinds` order.
    // Because `allKinds` lists the kinds in enum order, `refresh` can use `int(kind)` both as the
    // button id and as the menu index.
    for (const ResultFilter::Kind kind : ResultFilter::allKinds) {
        auto* button = new QToolButton(kindButtons_);
        button->setCheckable(true);
        button->setText(kindButtonTitle(kind));
        button->setIcon(kindIcon(kind));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        kindGroup_->addButton(button, int(kind));
        segments->addWidget(button);
        kindMenu_->addItem(kindMenuTitle(kind));
    }
    kindGroup_->setExclusive(true);
    // `idClicked` delivers the id given to `addButton`, which is the kind's enum value.
    connect(kindGroup_, &QButtonGroup::idClicked, this, [this](int id) {
        ResultFilter changed = filter_;
        changed.kind = ResultFilter::Kind(id);
        edit(changed);
    });
    // `activated` fires only on a user's choice, not on `setCurrentIndex`, so `refresh` setting
    // the menus never loops back into `edit`.
    connect(kindMenu_, &QComboBox::activated, this, [this](int index) {
        ResultFilter changed = filter_;
        changed.kind = ResultFilter::allKinds.at(std::size_t(index));
        edit(changed);
    });
    connect(driveMenu_, &QComboBox::activated, this, [this](int index) {
        // Guards against index -1 and anything past `drivePlaces_`. The separator's slot holds
        // `any`, so choosing it cannot pick a drive.
        if (index < 0 || std::size_t(index) >= drivePlaces_.size()) return;
        ResultFilter changed = filter_;
        changed.place = drivePlaces_[std::size_t(index)];
        edit(changed);
    });
    connect(dateMenu_, &QComboBox::activated, this, [this](int index) {
        if (index < 0 || std::size_t(index) >= dateChoices_.size()) return;
        ResultFilter changed = filter_;
        changed.when = dateChoices_[std::size_t(index)];
        edit(changed);
    });

    clear_->setObjectName(QStringLiteral("clearFilters"));
    clear_->setText(QStringLiteral("Clear Filters"));
    clear_->setAutoRaise(true);
    clear_->setCursor(Qt::PointingHandCursor);
    // Clear Filters takes the palette's link colour for its text.
    QPalette link = clear_->palette();
    link.setColor(QPalette::ButtonText, link.color(QPalette::Link));
    clear_->setPalette(link);
    // Clearing edits to a default-constructed filter, which emits only if some field was set.
    connect(clear_, &QToolButton::clicked, this, [this] { edit(ResultFilter{}); });

    // Rows are layouts of the bar itself, so moving a control between them never
    // gives it another parent (which would hide it until the next turn of events).
    rows_ = new QVBoxLayout(this);
    rows_->setContentsMargins(sidePadding, endPadding, sidePadding, endPadding);
    rows_->setSpacing(0);
    // The bar may be narrower than its first arrangement: that is when it switches.
    rows_->setSizeConstraint(QLayout::SetNoConstraint);
    firstRow_ = new QHBoxLayout;
    firstRow_->setSpacing(controlSpacing);
    secondRow_ = new QHBoxLayout;
    secondRow_->setSpacing(controlSpacing);
    rows_->addLayout(firstRow_);
    rows_->addLayout(secondRow_);
    // An ignored horizontal policy lets the parent give the bar any width, even one narrower than
    // a row, and `fitting` then switches arrangement. A fixed vertical policy keeps the height at
    // the layout's hint for one or two rows.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);

    // A change to the drives, media facets or named people rebuilds every menu and may change
    // which media controls show.
    connect(&model_, &AppModel::drivesChanged, this, &ResultFilterBar::refresh);
    connect(&model_, &AppModel::mediaFacetsChanged, this, &ResultFilterBar::refresh);
    connect(&model_, &AppModel::namedPeopleChanged, this, &ResultFilterBar::refresh);
    // The first refresh fills the menus and chooses the first arrangement.
    refresh();
}

QString ResultFilterBar::kindButtonTitle(ResultFilter::Kind kind) {
    switch (kind) {
    case ResultFilter::Kind::any: return QStringLiteral("All");
    case ResultFilter::Kind::video: return QStringLiteral("Video");
    case ResultFilter::Kind::photo: return QStringLiteral("Photos");
    case ResultFilter::Kind::audio: return QStringLiteral("Audio");
    case ResultFilter::Kind::doc: return QStringLiteral("Docs");
    }
    return {};
}

QString ResultFilterBar::kindMenuTitle(ResultFilter::Kind kind) {
    // Only `any` gets a different title in the menu; every other kind uses its button title.
    return kind == ResultFilter::Kind::any ? QStringLiteral("All types") : kindButtonTitle(kind);
}

// For a current year Y, this gives all dates, the past 7, 30 and 365 days, then the years Y down
// to Y − 15. That is twenty choices in all.
std::vector<ResultFilter::When> ResultFilterBar::dateChoices(int currentYear) {
    std::vector<ResultFilter::When> choices{ResultFilter::When::any(), ResultFilter::When::days(7),
                                            ResultFilter::When::days(30), ResultFilter::When::days(365)};
    for (int i = 0; i < yearsListed; ++i) choices.push_back(ResultFilter::When::year(currentYear - i));
    return choices;
}

template <class Value>
std::function<void(std::optional<Value>)> ResultFilterBar::storeInto(std::optional<Value> ResultFilter::*field) {
    // The copy is taken from `filter_` when the setter is called, not when it is made, so edits
    // made since the menu was built are kept.
    return [this, field](std::optional<Value> value) {
        ResultFilter changed = filter_;
        changed.*field = std::move(value);
        edit(changed);
    };
}

// Shows a filter from outside without emitting `filterEdited`; an equal filter changes nothing.
void ResultFilterBar::setFilter(const ResultFilter& filter) {
    if (filter == filter_) return;
    filter_ = filter;
    refresh();
}

// An unchanged filter still refreshes, so a control the user touched goes back to showing
// `filter_`; only a real change is stored and emitted.
void ResultFilterBar::edit(const ResultFilter& filter) {
    if (filter == filter_) {
        refresh();
        return;
    }
    filter_ = filter;
    refresh();
    Q_EMIT filterEdited(filter_);
}

// The menus are filled before `arrange` because `mediaControls` and `rowWidth` measure the
// controls as filled.
void ResultFilterBar::refresh() {
    // The lookup can return null, so an id with no button leaves the group as it is.
    if (QAbstractButton* button = kindGroup_->button(int(filter_.kind))) button->setChecked(true);
    kindMenu_->setCurrentIndex(int(filter_.kind));
    fillDriveMenu();
    fillDateMenu();
    fillCameraMenu();
    fillFormatMenu();
    fillPersonMenu();
    arrange();
}

// The items are "All drives" at 0 and "Plugged in now" at 1, then, when drives exist, a separator
// at 2 and one item per drive from 3 on. `drivePlaces_` gets an `any` placeholder for the
// separator so its indices match the menu's. If the filter's drive is not listed, `chosen` stays
// -1 and the menu shows no choice.
void ResultFilterBar::fillDriveMenu() {
    driveMenu_->clear();
    drivePlaces_.clear();
    driveMenu_->addItem(QStringLiteral("All drives"));
    drivePlaces_.push_back(ResultFilter::Place::any());
    driveMenu_->addItem(QStringLiteral("Plugged in now"));
    drivePlaces_.push_back(ResultFilter::Place::pluggedIn());
    if (!model_.drives().empty()) {
        driveMenu_->insertSeparator(driveMenu_->count());
        drivePlaces_.push_back(ResultFilter::Place::any());
        for (const Drive& drive : model_.drives()) {
            driveMenu_->addItem(QString::fromStdString(drive.name));
            drivePlaces_.push_back(ResultFilter::Place::drive(drive.id));
        }
    }
    int chosen = -1;
    for (std::size_t i = 0; i < drivePlaces_.size(); ++i) {
        // The separator's placeholder never counts as a match. Place equality compares the drive
        // id only for the drive case, so each drive matches only its own item.
        const bool separator = i == 2 && !model_.drives().empty();
        if (!separator && drivePlaces_[i] == filter_.place) {
            chosen = int(i);
            break;
        }
    }
    driveMenu_->setCurrentIndex(chosen);
}

// A separator goes before the fifth choice, with an `any` placeholder, so the presets take indices
// 0–3 and the years take 5–20.
void ResultFilterBar::fillDateMenu() {
    // Years count from the one the menu is built in.
    const std::vector<ResultFilter::When> choices = dateChoices(QDate::currentDate().year());
    constexpr std::size_t presets = 4;
    dateMenu_->clear();
    dateChoices_.clear();
    int chosen = -1;
    for (std::size_t i = 0; i < choices.size(); ++i) {
        if (i == presets) {
            dateMenu_->insertSeparator(dateMenu_->count());
            dateChoices_.push_back(ResultFilter::When::any());
        }
        const ResultFilter::When& when = choices[i];
        // The index is read before the item is added, so it already counts the separator. For
        // example, the second year in `choices[5]` lands at menu index 6.
        if (chosen < 0 && when == filter_.when) chosen = dateMenu_->count();
        const bool isYear = when.which == ResultFilter::When::Case::year;
        // Years show as a bare number; the presets take their titles from `ResultFilter::title`.
        dateMenu_->addItem(isYear ? QString::number(when.value) : ResultFilter::title(when));
        dateChoices_.push_back(when);
    }
    dateMenu_->setCurrentIndex(chosen);
}

// "Any camera" clears the field, and each camera with a count is a check item. Every camera name
// goes into `titles` so the button keeps one width. The title shows the filter's camera even when
// it is missing from the facets.
void ResultFilterBar::fillCameraMenu() {
    QMenu& menu = *cameraMenu_->menu();
    menu.clear();
    const auto store = storeInto(&ResultFilter::camera);
    const QString anyCamera = QStringLiteral("Any camera");
    connect(menu.addAction(anyCamera), &QAction::triggered, this, [store] { store(std::nullopt); });
    menu.addSeparator();
    QStringList titles{anyCamera};
    for (const MediaFacets::Named& camera : model_.mediaFacets().cameras) {
        const QString name = QString::fromStdString(camera.name);
        addCheck(menu, counted(name, camera.count), name, filter_.camera, store);
        titles << name;
    }
    setTitleOfWidest(*cameraMenu_, filter_.camera ? *filter_.camera : anyCamera, titles);
    markSet(*cameraMenu_, filter_.camera.has_value());
}

void ResultFilterBar::fillFormatMenu() {
    QMenu& menu = *formatMenu_->menu();
    menu.clear();
    // All three format fields are cleared in one edit, so a single signal goes out.
    connect(menu.addAction(QStringLiteral("Any format")), &QAction::triggered, this, [this] {
        ResultFilter changed = filter_;
        changed.resolution.reset();
        changed.rate.reset();
        changed.codec.reset();
        edit(changed);
    });
    const MediaFacets& facets = model_.mediaFacets();
    if (!facets.resolutions.empty()) {
        menu.addSection(QStringLiteral("Resolution"));
        for (const MediaFacets::Named& entry : facets.resolutions) {
            const QString name = QString::fromStdString(entry.name);
            addCheck(menu, counted(name, entry.count), name, filter_.resolution, storeInto(&ResultFilter::resolution));
        }
    }
    if (!facets.rates.empty()) {
        menu.addSection(QStringLiteral("Frame rate"));
        // Rate buckets are whole numbers shown as, for example, "60p", and a bucket is compared
        // directly with the filter's rate.
        for (const MediaFacets::Bucket& entry : facets.rates) {
            addCheck(menu, counted(QString::number(entry.bucket) + QLatin1Char('p'), entry.count), entry.bucket,
                     filter_.rate, storeInto(&ResultFilter::rate));
        }
    }
    if (!facets.codecs.empty()) {
        menu.addSection(QStringLiteral("Codec"));
        for (const MediaFacets::Named& entry : facets.codecs) {
            const QString name = QString::fromStdString(entry.name);
            addCheck(menu, counted(name, entry.count), name, filter_.codec, storeInto(&ResultFilter::codec));
        }
    }
    formatMenu_->setText(filter_.formatTitle());
    // The button is marked while any of resolution, rate or codec is set.
    markSet(*formatMenu_, filter_.resolution || filter_.rate || filter_.codec);
}

// The title becomes the first named person whose id equals the filter's person, and stays "Anyone"
// if that id is not among the named people.
void ResultFilterBar::fillPersonMenu() {
    QMenu& menu = *personMenu_->menu();
    menu.clear();
    const auto store = storeInto(&ResultFilter::person);
    connect(menu.addAction(QStringLiteral("Anyone")), &QAction::triggered, this, [store] { store(std::nullopt); });
    menu.addSeparator();
    QString title = QStringLiteral("Anyone");
    for (const Person& person : model_.namedPeople()) {
        const QString name = QString::fromStdString(person.name);
        addCheck(menu, counted(name, person.files), person.id, filter_.person, store);
        if (filter_.person == person.id && title == QLatin1String("Anyone")) title = name;
    }
    personMenu_->setText(title);
    markSet(*personMenu_, filter_.person.has_value());
}

// The order is camera, format, person, then Clear Filters, which is the order `arrange` adds them
// in.
std::vector<QWidget*> ResultFilterBar::mediaControls() const {
    const MediaFacets& facets = model_.mediaFacets();
    std::vector<QWidget*> shown;
    if (!facets.cameras.empty()) shown.push_back(cameraMenu_);
    if (!facets.resolutions.empty() || !facets.rates.empty() || !facets.codecs.empty()) shown.push_back(formatMenu_);
    if (!model_.namedPeople().empty()) shown.push_back(personMenu_);
    if (filter_.isActive()) shown.push_back(clear_);
    return shown;
}

// Sums the widths of the kind control, drive and date menus, shown media controls and Clear
// Filters, plus the side padding and one spacing between each pair. For example, widths of 100,
// 150, 120 and 90 give 24 + 460 + 30 = 514.
int ResultFilterBar::rowWidth(bool kindButtons) const {
    std::vector<QWidget*> controls{kindButtons ? kindButtons_ : static_cast<QWidget*>(kindMenu_), driveMenu_,
                                   dateMenu_};
    for (QWidget* media : mediaControls()) controls.push_back(media);
    // Clear Filters has its room whether it shows or not: choosing a filter must not
    // move the controls from under the pointer by switching arrangements.
    if (std::find(controls.begin(), controls.end(), clear_) == controls.end()) controls.push_back(clear_);
    int width = 2 * sidePadding;
    // A control held at a width of its own (the camera menu) takes that.
    for (const QWidget* control : controls) width += std::max(control->sizeHint().width(), control->minimumWidth());
    return width + controlSpacing * int(controls.size() - 1);
}

// Prefers kind buttons on one row, then the kind menu on one row, and falls back to two rows,
// measured against the bar's current width.
ResultFilterBar::Arrangement ResultFilterBar::fitting() const {
    const int available = width();
    if (available >= rowWidth(true)) return Arrangement::buttons;
    if (available >= rowWidth(false)) return Arrangement::menu;
    return Arrangement::twoRows;
}

// `takeAt` removes the layout items and deleting them frees only the item wrappers and stretches;
// the widgets stay with the bar and are added again below.
void ResultFilterBar::arrange() {
    arrangement_ = fitting();
    for (QHBoxLayout* row : {firstRow_, secondRow_}) {
        while (QLayoutItem* item = row->takeAt(0)) delete item;
    }
    const bool buttons = arrangement_ == Arrangement::buttons;
    kindButtons_->setVisible(buttons);
    kindMenu_->setVisible(!buttons);
    firstRow_->addWidget(buttons ? kindButtons_ : static_cast<QWidget*>(kindMenu_));
    firstRow_->addWidget(driveMenu_);
    firstRow_->addWidget(dateMenu_);
    QHBoxLayout* mediaRow = arrangement_ == Arrangement::twoRows ? secondRow_ : firstRow_;
    const std::vector<QWidget*> shown = mediaControls();
    // All four controls are added even when hidden, so they keep their fixed order;
    // `mediaControls` decides which are visible.
    for (QWidget* media : {static_cast<QWidget*>(cameraMenu_), static_cast<QWidget*>(formatMenu_),
                           static_cast<QWidget*>(personMenu_), static_cast<QWidget*>(clear_)}) {
        media->setVisible(std::find(shown.begin(), shown.end(), media) != shown.end());
        mediaRow->addWidget(media);
    }
    firstRow_->addStretch(1);
    secondRow_->addStretch(1);
    // Row spacing applies only between two rows, so one row gets no extra gap.
    rows_->setSpacing(arrangement_ == Arrangement::twoRows ? rowSpacing : 0);
    // Tells the parent layout that the height hint may have changed between one and two rows.
    updateGeometry();
}

void ResultFilterBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Rearranges only when the fitting arrangement changes, not on every resize. Because Clear
    // Filters always counts in `rowWidth`, setting a filter never flips the arrangement by itself.
    if (fitting() != arrangement_) arrange();
}

} // namespace pebblenook::app
