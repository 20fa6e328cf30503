#pragma once

#include "PebblenookCore/Platform/Picture.hpp"

#include <vector>

namespace pebblenook {

// A dark caption in a light box cut tight round its letters, over a darker picture.
// Split into ink and paper at one level, as the recogniser splits a picture, the
// picture round the box is ink and every letter touching the box's edge is joined to
// it: one mark as large as the picture, in which no text is read.
struct CaptionBox {
    // Where the cut-out lies in the picture it came from.
    int left = 0, top = 0;
    // The box and the picture round it, half the box's height out, made paper there
    // where it is lighter than halfway between the letters and the picture: the letters
    // touching the box's edges stand free.
    platform::Picture picture;

    // The caption boxes of `picture`; none when it holds no light box with darker
    // letters over a darker picture.
    static std::vector<CaptionBox> find(const platform::Picture& picture);
};

} // namespace pebblenook
