#include "Pebblenook/PebblenookApp/PreviewContent.hpp"
#include "Pebblenook/PebblenookApp/QuickLook.hpp"
#include "Pebblenook/PebblenookApp/QuickLookWindow.hpp"
#include "Support/MediaFixtures.hpp"
#include "Support/PdfObjects.hpp"
#include "Support/TempDirectory.hpp"

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

namespace pebblenook::test {
namespace {

using app::PreviewContent;
using app::QuickLook;
using Candidates = std::vector<app::PreviewCandidate>;

TEST(QuickLook, TheSelectedCandidateIsShownAmongThoseWithAFile) {
    QuickLook& look = QuickLook::shared();
    const Candidates candidates = {{1, "/a", "a.jpg"}, {2, std::nullopt, "b.jpg"}, {3, "/c", "c.jpg"}};
    look.set(candidates, std::optional<std::int64_t>(3));
    EXPECT_EQ(look.items(), (std::vector<std::filesystem::path>{"/a", "/c"}));
    EXPECT_EQ(look.index(), 1u);
    for (const std::optional<std::int64_t> selected : {std::optional<std::int64_t>(2), std::optional<std::int64_t>(9),
                                                       std::optional<std::int64_t>()}) {
        look.set(candidates, selected);
        EXPECT_TRUE(look.items().empty());
        EXPECT_EQ(look.index(), 0u);
    }
    look.setItems({"/a", "/b", "/c"}, 7);
    EXPECT_EQ(look.index(), 2u);
    look.setItems({}, 5);
    EXPECT_EQ(look.index(), 0u);
    look.toggle();
    EXPECT_FALSE(look.isVisible()) << "nothing to preview: a beep, no window";
}

TEST(QuickLook, ThePreviewWindowFollowsTheSelectionAndHidesOnToggle) {
    TempDirectory dir("pebblenook-look");
    QImage red(40, 20, QImage::Format_RGB888);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(QString::fromStdString((dir / "red.png").string())));
    const auto notes = dir.write("notes.txt", "shopping list\n");

    QuickLook& look = QuickLook::shared();
    look.set(Candidates{{1, dir / "red.png", "red.png"}, {2, notes, "notes.txt"}}, std::optional<std::int64_t>(1));
    look.toggle();
    ASSERT_TRUE(look.isVisible());
    app::QuickLookWindow* window = look.window();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->content().picture.isNull(); }, 10000));
    EXPECT_EQ(window->windowTitle(), "red.png");
    EXPECT_TRUE(window->testAttribute(Qt::WA_ShowWithoutActivating)) << "the list behind keeps the keyboard";
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE((window->geometry().center() - screen.center()).manhattanLength(), 40) << "first shown mid-screen";

    look.set(Candidates{{1, dir / "red.png", "red.png"}, {2, notes, "notes.txt"}}, std::optional<std::int64_t>(2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->content().text == "shopping list\n"; }, 10000));
    // A stored preview stands for a file of an away drive: the window names the file.
    look.set(Candidates{{1, dir / "red.png", "beach.heic"}}, std::optional<std::int64_t>(1));
    EXPECT_EQ(window->windowTitle(), "beach.heic");
    look.toggle();
    EXPECT_FALSE(look.isVisible());
    look.setItems({}, 0);
}

// Ctrl+Y in the quick-search panel: the preview goes beside the panel, not over its results.
TEST(QuickLook, AShownPanelKeepsThePreviewBesideIt) {
    const QRect laptop(0, 0, 1280, 800);
    const QRect panel(300, 74, 680, 460);  // where the panel opens on it
    const auto place = QuickLook::beside(laptop, panel, QSize(720, 540));
    ASSERT_TRUE(place);
    EXPECT_FALSE(place->intersects(panel));
    EXPECT_TRUE(laptop.contains(*place));
    EXPECT_GE(place->width(), QuickLook::smallest.width());
    EXPECT_NEAR(double(place->width()) / place->height(), 720.0 / 540.0, 0.02);

    const QRect wide(0, 0, 2560, 1440);
    const auto full = QuickLook::beside(wide, QRect(940, 317, 680, 460), QSize(720, 540));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->size(), QSize(720, 540)) << "room enough: the preview keeps its size";
    EXPECT_FALSE(full->intersects(QRect(940, 317, 680, 460)));

    EXPECT_FALSE(QuickLook::beside(QRect(0, 0, 800, 600), QRect(60, 70, 680, 460), QSize(720, 540)))
        << "no side has room: the preview stays where it was";
}

TEST(PreviewContent, ReadsPicturesPagesFramesAndText) {
    TempDirectory dir("pebblenook-preview");
    QImage blue(64, 32, QImage::Format_RGB888);
    blue.fill(Qt::blue);
    ASSERT_TRUE(blue.save(QString::fromStdString((dir / "photo.jpg").string())));
    dir.write("doc.pdf", assemblePDF({"<< /Type /Catalog /Pages 2 0 R >>",
                                      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
                                      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] >>",
                                      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] >>"}));
    makeClip(dir / "clip.mp4", "96x64", "10", 20, {});
    dir.write("readme.md", "# Title\nnaïve café\n");
    dir.write("blob.bin", std::string("\x01\x02\x00\x03", 4));

    const PreviewContent photo = PreviewContent::load(dir / "photo.jpg");
    EXPECT_EQ(photo.picture.size(), QSize(64, 32));
    const PreviewContent pdf = PreviewContent::load(dir / "doc.pdf");
    EXPECT_FALSE(pdf.picture.isNull());
    EXPECT_EQ(pdf.caption, "Page 1 of 2");
    const PreviewContent clip = PreviewContent::load(dir / "clip.mp4");
    EXPECT_EQ(clip.picture.size(), QSize(96, 64));
    EXPECT_EQ(PreviewContent::load(dir / "readme.md").text, QString::fromUtf8("# Title\nnaïve café\n"));

    const struct {
        const char* file;
        const char* caption;
    } nothing[] = {
        {"blob.bin", "No preview for this kind of file."},
        {"missing.txt", "The file isn't there."},
        {"readme.md/..", "The file isn't there."},
    };
    for (const auto& c : nothing) {
        const PreviewContent content = PreviewContent::load(dir / c.file);
        EXPECT_TRUE(content.empty()) << c.file;
        EXPECT_EQ(content.caption, c.caption) << c.file;
    }
    dir.write("broken.png", "not a picture at all");
    EXPECT_EQ(PreviewContent::load(dir / "broken.png").caption, "The file can't be read.");
}

TEST(PreviewContent, ALongTextIsCutBeforeACharacterThatDoesNotFit) {
    TempDirectory dir("pebblenook-preview");
    // "é" is two bytes; the limit falls between them.
    std::string text(PreviewContent::textLimit - 1, 'a');
    text += "\xC3\xA9 and more";
    const auto file = dir.write("long.txt", text);
    const PreviewContent content = PreviewContent::load(file);
    ASSERT_FALSE(content.text.isNull());
    EXPECT_EQ(content.text.size(), qsizetype(PreviewContent::textLimit - 1));
}

} // namespace
} // namespace pebblenook::test
