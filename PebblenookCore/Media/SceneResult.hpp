#pragma once

#include "PebblenookCore/Faces/FoundFace.hpp"
#include "PebblenookCore/Platform/Picture.hpp"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pebblenook {

// What a scan of one video found: its scenes, the tags and on-screen text of
// the frames sampled, camera words from its metadata and name, and the faces
// gathered when a face engine took part.
struct SceneResult {
    struct Scene {
        // Seconds from the start of the clip of the frame that opened the scene.
        double t = 0;
        // That frame's tag words in the classifier's order.
        std::vector<std::string> tags;
        // That frame's accepted text lines joined by line feeds.
        std::string text;
        // The opening frame, at most maxSceneImages of them per video.
        std::optional<platform::Picture> image;
    };

    std::vector<Scene> scenes;
    // Per tag word: the frames that carried it, and its highest confidence.
    std::map<std::string, int> tagCount;
    std::map<std::string, float> tagMax;
    // Every accepted text line once (compared without case), in the order first met.
    std::vector<std::string> lines;
    std::vector<std::string> cameraTags;
    // Frames decoded and analysed.
    int sampled = 0;
    // Seconds into the clip of the last frame analysed; 0 before the first.
    double readUpTo = 0;
    // Why the watchdog ended the analysis before the clip's end, when it did: the
    // result then holds the frames read until then.
    std::optional<std::string> readInPart;
    // A frame whose text the recogniser's bound cut short, or that its readers ended on:
    // its time, why, and whether some of its text was read before.
    struct CutShort {
        double t = 0;
        std::string why;
        bool inPart = false;
    };
    std::vector<CutShort> textCutShort;
    // None without a face engine; an empty list when the engine found nothing.
    std::optional<std::vector<FoundFace>> faces;
};

} // namespace pebblenook
