/*
 * Renders each of the app's four windows over one shared model fixture and checks that each
 * picture has the expected logical width and is not a single flat colour. The fixture's render
 * sizes, shows and grabs a widget, writing a PNG only when the environment variable names a
 * folder, and drawn samples the picture on a coarse grid. Only the settings view is resized by the
 * test before rendering; the others take whatever size adjustSize gives them.
 */
#include "SettingsFixture.hpp"

#include "Pebblenook/PebblenookApp/MenuBarView.hpp"
#include "Pebblenook/PebblenookApp/SettingsView.hpp"
#include "Pebblenook/PebblenookApp/WelcomeView.hpp"
#include "Pebblenook/PebblenookApp/WhatsNewView.hpp"

#include <QImage>
#include <QPixmap>

#include <cstdlib>

namespace pebblenook::test {
namespace {

// Each window's content lays itself out at the width its window has; with
// PEBBLENOOK_SHOTS_DIR set the pictures are kept there for a person to look at.
class SettingsViewShots : public SettingsModelTest {
protected:
    QImage render(QWidget& view, const char* name) {
        // adjustSize runs before show so the grab is taken at the size the widget's layout settles
        // on.
        view.adjustSize();
        view.show();
        const QImage picture = view.grab().toImage();
        // getenv returns null when the variable is unset, so ordinary runs write nothing;
        // otherwise the file is folder + "/" + name + ".png", e.g. "settings.png".
        if (const char* folder = std::getenv("PEBBLENOOK_SHOTS_DIR")) {
            picture.save(QString::fromLocal8Bit(folder) + QLatin1Char('/') + QLatin1String(name) + ".png");
        }
        return picture;
    }

    // True when the picture has more than one colour: something was drawn.
    static bool drawn(const QImage& picture) {
        // Every sampled pixel is compared with the top-left one, stepping 3 in each direction, so
        // a detail narrower than the step can fall between samples.
        const QRgb first = picture.pixel(0, 0);
        for (int y = 0; y < picture.height(); y += 3) {
            for (int x = 0; x < picture.width(); x += 3) {
                if (picture.pixel(x, y) != first) return true;
            }
        }
        return false;
    }
};

TEST_F(SettingsViewShots, EachWindowRendersAtItsWidth) {
    // Drives, quiet hours and a shortcut label give the views content to draw beyond their empty
    // state.
    addDrive("Footage", true);
    addDrive("Archive 2019", false);
    model->setQuietHoursEnabled(true);
    model->setHotKeyLabel(QStringLiteral("Ctrl+Shift+K"));

    app::SettingsView settings(*model);
    settings.resize(app::SettingsView::formWidth, settings.formHeight());
    const QImage settingsPicture = render(settings, "settings");
    // The grab is in device pixels; dividing by devicePixelRatio gives logical pixels, e.g. 1040
    // at ratio 2 is 520.
    EXPECT_EQ(settingsPicture.width() / settingsPicture.devicePixelRatio(), 520);
    EXPECT_TRUE(drawn(settingsPicture));

    app::MenuBarView menu(*model);
    const QImage menuPicture = render(menu, "menubar");
    EXPECT_EQ(menuPicture.width() / menuPicture.devicePixelRatio(), 280);
    EXPECT_TRUE(drawn(menuPicture));

    // WelcomeView and WhatsNewView take a callable after the model; an empty one is passed here.
    app::WelcomeView welcome(*model, [] {});
    const QImage welcomePicture = render(welcome, "welcome");
    EXPECT_EQ(welcomePicture.width() / welcomePicture.devicePixelRatio(), 520);
    EXPECT_TRUE(drawn(welcomePicture));

    app::WhatsNewView notes(*model, [] {});
    const QImage notesPicture = render(notes, "whatsnew");
    EXPECT_EQ(notesPicture.width() / notesPicture.devicePixelRatio(), 520);
    EXPECT_TRUE(drawn(notesPicture));
}

} // namespace
} // namespace pebblenook::test
