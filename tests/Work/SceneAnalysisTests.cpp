#include "PebblenookCore/Work/SceneWorker.hpp"

#include "PebblenookCore/Platform/TextRecognizer.hpp"
#include "PebblenookCore/Platform/VideoFrames.hpp"

#include "Support/MediaFixtures.hpp"
#include "Support/TempDirectory.hpp"
#include "Work/ScriptedClassifier.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace pebblenook::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(SceneHelpers, LinesThatReadLikeWords) {
    const struct {
        std::string line;
        bool text;
    } cases[] = {
        {"EXIT", true},
        {"Coffee & Tea", true},
        {"rock'n'roll", true},
        {"Hot dogs for sale", true},
        {"A1 B2 C3", false},         // no real word
        {"x y z q", false},          // no word of three letters
        {"||||||", false},           // marks outside the allowed set
        {"ab", false},               // too short
        {std::string(201, 'a'), false},
        {std::string(200, 'a'), true},
        // 1 of 16 scalars outside the allowed set is 6%.
        {"Sixteen letters~", false},
        {"Sixteen letters!", true},
        // Half the letters must sit in real words.
        {"go to b4 x1 y2 z3 Station", false},
        {"Platform 9 Station", true},
    };
    for (const auto& c : cases) EXPECT_EQ(SceneWorker::looksLikeText(c.line), c.text) << c.line;
}

TEST(SceneHelpers, SimilarityOfTagSets) {
    EXPECT_EQ(SceneWorker::jaccard({}, {}), 1);
    EXPECT_EQ(SceneWorker::jaccard({"a"}, {}), 0);
    EXPECT_EQ(SceneWorker::jaccard({"a", "b", "c"}, {"a", "b", "d"}), 0.5);
    EXPECT_EQ(SceneWorker::jaccard({"a", "b", "c"}, {"a", "e"}), 0.25);
}

TEST(SceneHelpers, CameraWordsFromMetadataAndName) {
    using Metadata = std::vector<std::pair<std::string, std::string>>;
    const struct {
        Metadata metadata;
        std::string name;
        std::vector<std::string> words;
    } cases[] = {
        {{{"make", "GoPro"}}, "GX010001.MP4", {"gopro", "action camera"}},
        {{{"com.apple.quicktime.model", "Insta360 X3"}}, "clip.mp4", {"insta360", "360 camera"}},
        {{{"software", "DJI Mimo"}}, "clip.mp4", {"drone", "aerial", "dji"}},
        {{}, "dji_0001.mp4", {"drone", "aerial", "dji"}},
        {{{"copyright", "Autel Robotics"}, {"encoder", "Parrot"}}, "a.mp4", {"drone", "aerial", "autel", "parrot"}},
        // Entries whose key names none of the camera keys are not read.
        {{{"title", "My DJI and GoPro day"}}, "clip.mp4", {}},
        {{}, "DJ_0001.mp4", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(SceneWorker::cameraTags(c.metadata, c.name), c.words) << c.name;
}

TEST(SceneHelpers, SamplesAreSpreadAndAtLeastTwoSecondsApart) {
    EXPECT_EQ(SceneWorker::sampleTimes(10).first, (std::vector<double>{0.5, 2.5, 4.5, 6.5, 8.5}));
    EXPECT_EQ(SceneWorker::sampleTimes(0.8).first, (std::vector<double>{0.4}));
    EXPECT_THAT(SceneWorker::sampleTimes(0.3).first, IsEmpty());
    EXPECT_THAT(SceneWorker::sampleTimes(NAN).first, IsEmpty());
    const auto [times, step] = SceneWorker::sampleTimes(960);
    EXPECT_EQ(step, 4);
    ASSERT_EQ(times.size(), 240u);
    EXPECT_EQ(times.front(), 0.5);
    EXPECT_EQ(times.back(), 956.5);
    EXPECT_EQ(SceneWorker::sampleTimes(7200).first.size(), 240u);
}

TEST(SceneHelpers, PicturesAreOnlyMadeSmaller) {
    const auto picture = [](int width, int height) {
        return platform::Picture{width, height, std::vector<std::uint8_t>(std::size_t(width * height * 3), 90)};
    };
    const auto size = [](const std::optional<platform::Picture>& p) { return std::pair(p->width, p->height); };
    EXPECT_EQ(size(SceneWorker::scaled(picture(1920, 1080), 240)), std::pair(240, 135));
    EXPECT_EQ(size(SceneWorker::scaled(picture(1080, 1920), 240)), std::pair(135, 240));
    EXPECT_EQ(size(SceneWorker::scaled(picture(100, 50), 240)), std::pair(100, 50));
    EXPECT_EQ(size(SceneWorker::scaled(picture(1000, 3), 240)), std::pair(240, 1));
    EXPECT_EQ(SceneWorker::scaled(picture(1920, 1080), 240)->rgb[0], 90);
    EXPECT_FALSE(SceneWorker::scaled(platform::Picture{}, 240));
}

TEST(SceneHelpers, TimecodesAreMinutesBelowAnHour) {
    EXPECT_EQ(SceneWorker::timecode(75.9), "1:15");
    EXPECT_EQ(SceneWorker::timecode(59.99), "0:59");
    EXPECT_EQ(SceneWorker::timecode(3599.5), "59:59");
    EXPECT_EQ(SceneWorker::timecode(3600), "1:00:00");
    EXPECT_EQ(SceneWorker::timecode(3725), "1:02:05");
}

std::vector<TagLabel> labels(std::initializer_list<const char*> words, float confidence = 0.9f) {
    std::vector<TagLabel> out;
    for (const auto* word : words) out.push_back({word, confidence});
    return out;
}

class SceneAnalysis : public ::testing::Test {
protected:
    TempDirectory dir{"pebblenook-scenes"};

    // A clip whose grey level rises with time, 40 + 15 per second, 10 frames a second.
    fs::path ramp(const std::string& name, int seconds) {
        const auto file = dir.path() / name;
        ffmpeg({"-v", "error", "-f", "lavfi", "-i",
                "color=c=black:s=64x64:r=10:d=" + std::to_string(seconds) + ",format=gray,geq=lum='40+15*T'",
                "-pix_fmt", "yuv420p", "-c:v", "libx264", file.string()});
        return file;
    }
    fs::path plain(const std::string& name, const std::string& seconds, const std::string& size = "64x48") {
        const auto file = dir.path() / name;
        ffmpeg({"-v", "error", "-f", "lavfi", "-i", "testsrc=s=" + size + ":r=10:d=" + seconds, "-pix_fmt", "yuv420p",
                file.string()});
        return file;
    }
};

TEST_F(SceneAnalysis, A10SecondClipIsSampledAtItsTimes) {
    const auto clip = ramp("ramp.mp4", 10);
    // Each frame is tagged with the second its grey level shows, so every frame cuts.
    auto classifier = std::make_shared<ScriptedClassifier>([](const platform::Picture& picture) {
        const double shown = (ScriptedClassifier::mean(picture, 0) - 40) / 15;
        return std::vector<TagLabel>{{"at " + std::to_string(std::lround(shown * 10)), 0.9f}};
    });
    SceneWorker::Heartbeat beat;
    const auto before = beat.touches();
    const auto result = SceneWorker::analyze(clip, classifier, false, &beat, nullptr);
    EXPECT_GT(beat.touches(), before);
    EXPECT_EQ(result.sampled, 5);
    EXPECT_EQ(classifier->askedMin(), 0.3f);
    EXPECT_EQ(classifier->askedMax(), 8u);
    ASSERT_EQ(result.scenes.size(), 5u);
    const double wanted[] = {0.5, 2.5, 4.5, 6.5, 8.5};
    for (std::size_t i = 0; i < 5; ++i) {
        const auto& scene = result.scenes[i];
        EXPECT_NEAR(scene.t, wanted[i], 1.0) << "within half a step of the time asked for";
        ASSERT_EQ(scene.tags.size(), 1u);
        const double shown = std::stod(scene.tags[0].substr(3)) / 10;
        EXPECT_NEAR(shown, scene.t, 0.25) << "the picture is the frame of its time";
        ASSERT_TRUE(scene.image);
        EXPECT_EQ(scene.image->width, 64);
    }
    EXPECT_FALSE(result.faces) << "no engine, no face list";
}

TEST_F(SceneAnalysis, ClipsWithReorderedFramesGiveAFrameAtEveryTime) {
    // Seeks go by decoding time: in these containers the key frame found at the end of
    // a window is shown after it.
    for (const auto& [name, codec] : {std::pair{"ramp.avi", "mpeg4"}, std::pair{"ramp.ts", "mpeg2video"}}) {
        const auto clip = dir.path() / name;
        ffmpeg({"-v", "error", "-f", "lavfi", "-i", "color=c=black:s=64x64:r=10:d=10,format=gray,geq=lum='40+15*T'",
                "-pix_fmt", "yuv420p", "-c:v", codec, "-bf", "2", clip.string()});
        std::vector<double> shown;
        auto classifier = std::make_shared<ScriptedClassifier>([&shown](const platform::Picture& picture) {
            shown.push_back((ScriptedClassifier::mean(picture, 0) - 40) / 15);
            return std::vector<TagLabel>{};
        });
        const auto result = SceneWorker::analyze(clip, classifier, false, nullptr, nullptr);
        EXPECT_EQ(result.sampled, 5) << name;
        ASSERT_EQ(shown.size(), 5u) << name;
        for (std::size_t i = 0; i < shown.size(); ++i) EXPECT_NEAR(shown[i], 0.5 + 2.0 * double(i), 1.25) << name;
    }
}

TEST_F(SceneAnalysis, TagShiftsAgainstTheOpeningSetCutScenes) {
    const auto clip = plain("plain.mp4", "12");
    // Frames at 0.5, 2.5, ... 10.5: six of them.
    auto classifier = std::make_shared<ScriptedClassifier>(std::deque<std::vector<TagLabel>>{
        {}, labels({"a", "b", "c"}), labels({"a", "b", "d"}, 0.4f), labels({"a", "e"}), {}, labels({"a", "e"}, 0.5f)});
    const auto result = SceneWorker::analyze(clip, classifier, false, nullptr, nullptr);
    EXPECT_EQ(result.sampled, 6);
    ASSERT_EQ(result.scenes.size(), 2u);
    EXPECT_EQ(result.scenes[0].tags, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(result.scenes[1].tags, (std::vector<std::string>{"a", "e"}));
    EXPECT_LT(result.scenes[0].t, result.scenes[1].t);
    EXPECT_EQ(result.scenes[1].text, "");
    EXPECT_EQ(result.tagCount, (std::map<std::string, int>{{"a", 4}, {"b", 2}, {"c", 1}, {"d", 1}, {"e", 2}}));
    EXPECT_FLOAT_EQ(result.tagMax.at("d"), 0.4f);
    EXPECT_FLOAT_EQ(result.tagMax.at("e"), 0.9f);
    EXPECT_THAT(result.lines, IsEmpty());
}

TEST_F(SceneAnalysis, NewTextOpensAScenesAndRepeatedTextDoesNot) {
    const auto clip = dir.path() / "signs.mp4";
    const std::string font = "fontfile=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf:fontsize=64:fontcolor=black:"
                             "x=(w-tw)/2:y=(h-th)/2:text=";
    // EXIT, then nothing, then EXIT again, then Exit.
    ffmpeg({"-v", "error", "-f", "lavfi", "-i", "color=c=white:s=480x270:r=10:d=10", "-vf",
            "drawtext=" + font + "'EXIT':enable='lt(t,4)+between(t,6,7.9)',drawtext=" + font + "'Exit':enable='gte(t,8)'",
            "-pix_fmt", "yuv420p", clip.string()});
    const auto result = SceneWorker::analyze(clip, nullptr, true, nullptr, nullptr);
    EXPECT_EQ(result.sampled, 5);
    ASSERT_EQ(result.scenes.size(), 2u);
    EXPECT_EQ(result.scenes[0].text, "EXIT");
    EXPECT_EQ(result.scenes[1].text, "Exit");
    EXPECT_GE(result.scenes[1].t, 8);
    EXPECT_THAT(result.scenes[1].tags, IsEmpty());
    EXPECT_THAT(result.lines, ElementsAre("EXIT")) << "once, in the form first met";
}

struct Caption {
    const char* text;
    double from, to;
};

// White captions in a translucent black box over a moving colour gradient, each on
// screen 2 to 5 s, at 29.97 frames a second with a key frame every second (as many
// cameras write them). The gradient's colours are given: left to it, it draws them at
// random on every run, seed or not.
constexpr Caption gradientCaptions[] = {
    {"Harbour lights at dusk", 0.3, 2.3}, {"Fishing boats return home", 2.3, 7.3},
    {"Market opens early", 8.3, 10.3},    {"Bridge over the river", 10.3, 13.3},
    {"Castle on the hill", 14.3, 16.3},   {"Garden in the spring", 16.3, 20.3},
};
const std::vector<std::string> everySecond = {"-g", "30"};

// The same gradient with a key frame every 2 s, half a second after each sampled time
// (0.5, 2.5, ... s), where a camera writing one every second has one too. The captions
// of 1.9 s hold a sampled time but no key frame and end before the key frame after it,
// so a key frame taken in place of the frame at the sampled time would miss them.
constexpr Caption scanCaptions[] = {
    {"Harbour lights at dusk", 1.05, 2.95}, {"Fishing boats return home", 3.1, 6.9},
    {"Market opens early", 7.05, 8.95},     {"Bridge over the river", 9.1, 12.9},
    {"Castle on the hill", 13.05, 14.95},   {"Garden in the spring", 15.1, 20.9},
};
const std::vector<std::string> halfASecondAfterTheSamples = {"-g", "60", "-sc_threshold", "0", "-force_key_frames",
                                                             "expr:eq(mod(n,60),30)"};

// The clip's first `seconds` over the gradient of `colours` ("c0=...:c1=...").
template <std::size_t N>
void makeCaptionClip(const fs::path& clip, const Caption (&captions)[N], const std::vector<std::string>& keyFrames,
                     const std::string& colours = "c0=0x203860:c1=0xC08040", int seconds = 21) {
    std::string filters;
    for (const auto& c : captions) {
        char shown[64];
        std::snprintf(shown, sizeof shown, "between(t,%.2f,%.2f)", c.from, c.to);
        filters += std::string(filters.empty() ? "" : ",") +
                   "drawtext=fontfile=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf:fontsize=30:"
                   "fontcolor=white:box=1:boxcolor=black@0.5:boxborderw=8:x=(w-tw)/2:y=h-60:text='" +
                   c.text + "':enable='" + shown + "'";
    }
    const auto source = "gradients=s=640x360:speed=0.02:r=30000/1001:d=" + std::to_string(seconds) + ":" + colours;
    std::vector<std::string> arguments{"-v", "error", "-f", "lavfi", "-i", source + ":seed=1", "-vf", filters,
                                       "-c:v", "libx264", "-preset", "ultrafast"};
    arguments.insert(arguments.end(), keyFrames.begin(), keyFrames.end());
    arguments.insert(arguments.end(), {"-pix_fmt", "yuv420p", clip.string()});
    ffmpeg(arguments);
}

std::string fileBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What the caption test scans is the same clip on every run.
TEST_F(SceneAnalysis, TheCaptionClipIsTheSameOnEveryRender) {
    const auto first = dir.path() / "first.mp4";
    const auto second = dir.path() / "second.mp4";
    makeCaptionClip(first, scanCaptions, halfASecondAfterTheSamples);
    makeCaptionClip(second, scanCaptions, halfASecondAfterTheSamples);
    const auto a = fileBytes(first);
    ASSERT_FALSE(a.empty());
    EXPECT_TRUE(a == fileBytes(second)) << "two renders of the caption clip differ";
}

// Every caption is read as it stands: each opens one scene within its time, the one
// sampled frame of each short caption too, and no reading holds a caption twice or a
// part of one.
TEST_F(SceneAnalysis, EveryCaptionOnScreenTwoSecondsOverAMovingPictureIsRead) {
    const auto clip = dir.path() / "captions.mp4";
    makeCaptionClip(clip, scanCaptions, halfASecondAfterTheSamples);
    const auto result = SceneWorker::analyze(clip, nullptr, true, nullptr, nullptr);
    std::string readings;
    for (const auto& scene : result.scenes) readings += "\n" + SceneWorker::timecode(scene.t) + " " + scene.text;
    SCOPED_TRACE("the scenes read:" + readings);
    EXPECT_EQ(result.sampled, 11);
    std::vector<std::string> texts, expected;
    for (const auto& scene : result.scenes) texts.push_back(scene.text);
    for (const auto& c : scanCaptions) expected.emplace_back(c.text);
    EXPECT_EQ(texts, expected);
    EXPECT_EQ(result.lines, expected);
    for (std::size_t i = 0; i < std::min(result.scenes.size(), std::size(scanCaptions)); ++i) {
        EXPECT_GE(result.scenes[i].t, scanCaptions[i].from) << scanCaptions[i].text;
        EXPECT_LE(result.scenes[i].t, scanCaptions[i].to) << scanCaptions[i].text;
    }
}

// Frames of the captions clip with a key frame every second, over other colours, that
// the scan once read (key frames after the sampled times): the recogniser reads a caption once whole and
// once more, whole or in part, in the same place ("Bridge over the river\nBridge over the
// river", "Market opens early\nmens early"), or the band read of a caption holds a word
// beside it that it is unsure of ("Fishing boats return home fy"). A caption is read once,
// without the unsure words.
TEST_F(SceneAnalysis, AFrameReadsItsCaptionOnceAndWithoutUnsureWords) {
    const struct {
        const char* colours;
        double t;
        const char* text;
    } cases[] = {
        {"c0=0x37FF2D:c1=0xA45506", 11.011, "Bridge over the river"},
        {"c0=0xA66D13:c1=0x57FFAC", 9.009, "Market opens early"},
        {"c0=0x7C31A5:c1=0x64D67E", 19.019, "Garden in the spring"},
        {"c0=0x1E0823:c1=0xD6FCBC", 5.005, "Fishing boats return home"},
        {"c0=0xD9D5AB:c1=0x167B44", 9.009, "Market opens early"},
    };
    platform::TextRecognizer recognizer(platform::TextRecognizer::Level::Fast);
    int made = 0;
    for (const auto& c : cases) {
        const auto clip = dir.path() / ("colours-" + std::to_string(++made) + ".mp4");
        makeCaptionClip(clip, gradientCaptions, everySecond, c.colours, int(c.t) + 1);
        platform::VideoFrames video(clip);
        // Frames are 1001/30000 s apart.
        const auto frame = video.frame(c.t, 0.01, SceneWorker::frameSide, true);
        ASSERT_TRUE(frame) << c.colours;
        EXPECT_EQ(SceneWorker::recognizeFast(frame->picture, recognizer), c.text) << c.colours << " at " << c.t << " s";
    }
}

// One word at a time, white letters an eighth of the frame high in a centred translucent
// black box, about half the frame wide, over a moving test pattern at 1080p and 29.97
// frames a second. The pattern's textures beside the word's last letters must not cut
// them off: every reading of a caption holds the whole word.
TEST_F(SceneAnalysis, LongCaptionWordsOverAMovingPatternAreReadWhole) {
    const struct {
        const char* word;
        double from, to;
    } captions[] = {{"HARBOUR", 0, 4.9}, {"LIGHTHOUSE", 5, 10}};
    std::string filters;
    for (const auto& c : captions) {
        char shown[64];
        std::snprintf(shown, sizeof shown, "between(t,%.1f,%.1f)", c.from, c.to);
        filters += std::string(filters.empty() ? "" : ",") +
                   "drawtext=fontfile=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf:fontsize=135:"
                   "fontcolor=white:box=1:boxcolor=black@0.5:boxborderw=30:x=(w-tw)/2:y=(h-th)/2:text='" +
                   c.word + "':enable='" + shown + "'";
    }
    const auto clip = dir.path() / "words.mp4";
    ffmpeg({"-v", "error", "-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=30000/1001:d=12", "-vf", filters, "-c:v",
            "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", clip.string()});
    const auto result = SceneWorker::analyze(clip, nullptr, true, nullptr, nullptr);
    EXPECT_EQ(result.sampled, 6);
    std::string readings;
    for (const auto& scene : result.scenes) readings += "\n" + SceneWorker::timecode(scene.t) + " " + scene.text;
    SCOPED_TRACE("the scenes read:" + readings);
    for (const auto& c : captions) {
        const std::string word = c.word;
        const auto read = std::find_if(result.scenes.begin(), result.scenes.end(), [&](const SceneWorker::Scene& scene) {
            return scene.text.find(word) != std::string::npos;
        });
        ASSERT_TRUE(read != result.scenes.end()) << word;
        EXPECT_GE(read->t, c.from) << word;
        EXPECT_LE(read->t, c.to) << word;
        // A reading with the word's first or last letters but not the whole word lost some.
        for (const auto& scene : result.scenes) {
            const bool part = scene.text.find(word.substr(0, 3)) != std::string::npos ||
                              scene.text.find(word.substr(word.size() - 3)) != std::string::npos;
            EXPECT_TRUE(!part || scene.text.find(word) != std::string::npos)
                << word << " read as " << scene.text << " at " << scene.t << " s";
        }
    }
}

// One caption in each way a video sets it, read from one frame as it stands: dark letters
// in a light box cut tight round them over a darker picture (so that, split into ink and
// paper at one level, the letters touching the box's edges join the picture round it),
// at two sizes and at the frame's corner; light letters on a dark picture; dark letters
// on a plain light frame.
TEST_F(SceneAnalysis, CaptionsOfEachKindAreReadAsTheyStand) {
    const std::string caption = "HARBOUR LIGHTHOUSE TOUR";
    const std::string centred = ":x=(w-tw)/2:y=(h-th)/2";
    const std::string inABox = "fontcolor=black:box=1:boxcolor=white";
    const struct {
        const char* kind;
        const char* size;
        int fontSize;
        const char* background;
        std::string look;
    } cases[] = {
        {"dark in a light box", "1280x720", 64, "0x3a5f7f", inABox + centred},
        {"dark in a light box", "640x360", 36, "0x3a5f7f", inABox + centred},
        {"dark in a light box at the corner", "640x360", 36, "0x3a5f7f", inABox},
        {"light on dark", "1280x720", 64, "0x3a5f7f", "fontcolor=white" + centred},
        {"dark on plain light", "640x360", 36, "white", "fontcolor=black" + centred},
    };
    platform::TextRecognizer recognizer(platform::TextRecognizer::Level::Fast);
    int made = 0;
    for (const auto& c : cases) {
        const auto clip = dir.path() / ("caption-" + std::to_string(++made) + ".mp4");
        ffmpeg({"-v", "error", "-f", "lavfi", "-i",
                std::string("color=c=") + c.background + ":s=" + c.size + ":r=10:d=1", "-vf",
                "drawtext=fontfile=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf:fontsize=" +
                    std::to_string(c.fontSize) + ":" + c.look + ":text='" + caption + "'",
                "-pix_fmt", "yuv420p", clip.string()});
        platform::VideoFrames video(clip);
        const auto frame = video.frame(0.5, 0.5, SceneWorker::frameSide, true);
        ASSERT_TRUE(frame) << c.kind;
        EXPECT_EQ(SceneWorker::recognizeFast(frame->picture, recognizer), caption) << c.kind << ", " << c.size;
    }
}

TEST_F(SceneAnalysis, OnlyTheFirst40ScenesKeepAPicture) {
    const auto clip = plain("long.mp4", "90", "32x32");
    int frame = 0;
    auto classifier = std::make_shared<ScriptedClassifier>(
        [&frame](const platform::Picture&) { return labels({frame++ % 2 ? "odd" : "even"}); });
    const auto result = SceneWorker::analyze(clip, classifier, false, nullptr, nullptr);
    ASSERT_EQ(result.scenes.size(), 45u);
    for (std::size_t i = 0; i < result.scenes.size(); ++i) EXPECT_EQ(result.scenes[i].image.has_value(), i < 40) << i;
}

TEST_F(SceneAnalysis, AStopEndsTheScanWithWhatWasGathered) {
    const auto clip = plain("plain.mp4", "20");
    std::stop_source stop;
    int frame = 0;
    auto classifier = std::make_shared<ScriptedClassifier>([&](const platform::Picture&) {
        if (++frame == 4) stop.request_stop();
        return labels({frame % 2 ? "odd" : "even"});
    });
    const auto result = SceneWorker::analyze(clip, classifier, false, nullptr, nullptr, stop.get_token());
    EXPECT_EQ(result.sampled, 4);
    EXPECT_EQ(result.scenes.size(), 4u);
}

TEST_F(SceneAnalysis, ClipsThatCannotBeSampledGiveOnlyTheirCameraWords) {
    auto classifier = std::make_shared<ScriptedClassifier>();
    const auto tooShort = dir.path() / "DJI_0001.MP4";
    ffmpeg({"-v", "error", "-f", "lavfi", "-i", "testsrc=s=64x48:r=10:d=0.3", "-pix_fmt", "yuv420p", "-f", "mp4",
            tooShort.string()});
    const auto audio = dir.path() / "dji_0002.m4a";
    ffmpeg({"-v", "error", "-f", "lavfi", "-i", "sine=duration=3", audio.string()});
    const auto broken = dir.path() / "DJI_0003.mp4";
    std::ofstream(broken) << "not a video at all";
    for (const auto& file : {tooShort, audio, broken, dir.path() / "DJI_missing.mp4"}) {
        const auto result = SceneWorker::analyze(file, classifier, true, nullptr, nullptr);
        EXPECT_THAT(result.scenes, IsEmpty()) << file;
        EXPECT_EQ(result.sampled, 0) << file;
        EXPECT_EQ(result.cameraTags, (std::vector<std::string>{"drone", "aerial", "dji"})) << file;
    }
    EXPECT_EQ(classifier->calls(), 0);
}

TEST_F(SceneAnalysis, CameraWordsComeFromTheFilesMetadata) {
    const auto clip = dir.path() / "GX010001.mp4";
    ffmpeg({"-v", "error", "-f", "lavfi", "-i", "testsrc=s=64x48:r=10:d=1", "-pix_fmt", "yuv420p", "-movflags",
            "use_metadata_tags", "-metadata", "make=GoPro", clip.string()});
    // Nothing looks at the frames, so none is decoded.
    const auto result = SceneWorker::analyze(clip, nullptr, false, nullptr, nullptr);
    EXPECT_EQ(result.cameraTags, (std::vector<std::string>{"gopro", "action camera"}));
    EXPECT_EQ(result.sampled, 0);
}

} // namespace
} // namespace pebblenook::test
