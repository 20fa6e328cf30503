#include "PebblenookCore/Work/CaptionBox.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace pebblenook {

using platform::Picture;

namespace {

// Boxes lower than this hold letters too small to read.
constexpr int lowestBox = 12;
// A caption's box takes at most a third of the picture's height, and is wider than
// high: a word of three capitals in a tight box is about one and a half times.
constexpr int highestShare = 3;
constexpr double leastWidth = 1.5;
// The letters of a tight box cut it into pieces of the box's full height, no further
// apart than the widest capital, about two heights.
constexpr int piecesApart = 2;
// The rows of pieces of one picture looked at more closely, the widest.
constexpr std::size_t mostBoxes = 16;
// Pieces of one box start and end on the same rows, give or take this many.
constexpr int rowSlack = 1;
// The box is largely paper: at least this share of it, its letters the rest.
constexpr double leastPaper = 0.4;
// The picture round the box is ink: at most one in this many of its pixels on any
// side is paper.
constexpr std::size_t mostPaperAround = 4;
// The letters are darker than the picture round the box by at least this much (of 255).
constexpr int leastContrast = 24;

struct Span {
    int left, top, right, bottom;  // right and bottom one past
    std::size_t paper = 0;
    int height() const { return bottom - top; }
    int width() const { return right - left; }
};

std::vector<std::uint8_t> lightness(const Picture& picture) {
    std::vector<std::uint8_t> grey(std::size_t(picture.width) * std::size_t(picture.height));
    const std::uint8_t* rgb = picture.rgb.data();
    for (auto& value : grey) {
        value = std::uint8_t((299 * rgb[0] + 587 * rgb[1] + 114 * rgb[2] + 500) / 1000);
        rgb += 3;
    }
    return grey;
}

// Otsu's level: what is lighter is paper, the rest ink, as the recogniser splits a picture.
int paperLevel(const std::vector<std::uint8_t>& grey) {
    std::array<double, 256> counts{};
    for (const auto value : grey) counts[value] += 1;
    double all = 0, total = 0;
    for (int value = 0; value < 256; ++value) {
        all += counts[value];
        total += value * counts[value];
    }
    double below = 0, belowTotal = 0, best = -1;
    int level = 127;
    for (int value = 0; value < 256; ++value) {
        below += counts[value];
        belowTotal += value * counts[value];
        const double above = all - below;
        if (below == 0 || above == 0) continue;
        const double apart = belowTotal / below - (total - belowTotal) / above;
        const double between = below * above * apart * apart;
        if (between > best) {
            best = between;
            level = value;
        }
    }
    return level;
}

// The 4-connected pieces of paper.
std::vector<Span> paperPieces(const std::vector<std::uint8_t>& grey, int width, int height, int level) {
    std::vector<Span> pieces;
    std::vector<std::uint8_t> seen(grey.size());
    std::vector<std::size_t> next;
    const auto row = std::size_t(width);
    for (std::size_t start = 0; start < grey.size(); ++start) {
        if (seen[start] || grey[start] <= level) continue;
        Span piece{width, height, 0, 0};
        seen[start] = 1;
        next.push_back(start);
        while (!next.empty()) {
            const auto at = next.back();
            next.pop_back();
            const int x = int(at % row), y = int(at / row);
            piece.left = std::min(piece.left, x);
            piece.right = std::max(piece.right, x + 1);
            piece.top = std::min(piece.top, y);
            piece.bottom = std::max(piece.bottom, y + 1);
            ++piece.paper;
            const auto visit = [&](std::size_t other) {
                if (!seen[other] && grey[other] > level) {
                    seen[other] = 1;
                    next.push_back(other);
                }
            };
            if (x > 0) visit(at - 1);
            if (x + 1 < width) visit(at + 1);
            if (y > 0) visit(at - row);
            if (y + 1 < height) visit(at + row);
        }
        pieces.push_back(piece);
    }
    return pieces;
}

bool sameRows(const Span& a, const Span& b) {
    return std::abs(a.top - b.top) <= rowSlack && std::abs(a.bottom - b.bottom) <= rowSlack;
}

// Boxes as their pieces of full height show them, widened by the pieces within their rows
// beside them (inside a letter at the box's end), with the paper of every piece within.
std::vector<Span> boxes(std::vector<Span> pieces, int pictureHeight) {
    std::sort(pieces.begin(), pieces.end(), [](const Span& a, const Span& b) { return a.left < b.left; });
    std::vector<Span> found;
    // The boxes a piece further right may still join.
    std::vector<std::size_t> open;
    for (const auto& piece : pieces) {
        if (piece.height() < lowestBox || piece.height() * highestShare > pictureHeight) continue;
        std::erase_if(open, [&](std::size_t box) {
            return piece.left - found[box].right > piecesApart * found[box].height();
        });
        const auto box =
            std::find_if(open.begin(), open.end(), [&](std::size_t box) { return sameRows(found[box], piece); });
        if (box == open.end()) {
            open.push_back(found.size());
            found.push_back(piece);
            continue;
        }
        auto& joined = found[*box];
        joined.right = std::max(joined.right, piece.right);
        joined.top = std::min(joined.top, piece.top);
        joined.bottom = std::max(joined.bottom, piece.bottom);
    }
    // A busy picture holds many pieces of the right height; a caption's box is among the
    // widest rows of them.
    if (found.size() > mostBoxes) {
        std::nth_element(found.begin(), found.begin() + mostBoxes, found.end(),
                         [](const Span& a, const Span& b) { return a.width() > b.width(); });
        found.resize(mostBoxes);
    }
    const auto within = [](const Span& box, const Span& piece) {
        return piece.top >= box.top - rowSlack && piece.bottom <= box.bottom + rowSlack;
    };
    // Widened to the right through the pieces in the order of their left edges, and to
    // the left in that of their right edges, each piece met joining the box it reaches.
    auto byRight = pieces;
    std::sort(byRight.begin(), byRight.end(), [](const Span& a, const Span& b) { return a.right > b.right; });
    for (auto& box : found) {
        const int reach = box.height() / 2;
        for (const auto& piece : pieces) {
            if (within(box, piece) && piece.left <= box.right + reach) box.right = std::max(box.right, piece.right);
        }
        for (const auto& piece : byRight) {
            if (within(box, piece) && piece.right >= box.left - reach) box.left = std::min(box.left, piece.left);
        }
        box.paper = 0;
        for (const auto& piece : pieces) {
            if (within(box, piece) && piece.left >= box.left && piece.right <= box.right) box.paper += piece.paper;
        }
    }
    return found;
}

std::uint8_t median(std::vector<std::uint8_t>& values) {
    const auto middle = values.begin() + std::ptrdiff_t(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

} // namespace

std::vector<CaptionBox> CaptionBox::find(const Picture& picture) {
    std::vector<CaptionBox> found;
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.rgb.size() < std::size_t(picture.width) * std::size_t(picture.height) * 3) {
        return found;
    }
    const auto grey = lightness(picture);
    const int level = paperLevel(grey);
    const auto width = std::size_t(picture.width);
    for (const auto& box : boxes(paperPieces(grey, picture.width, picture.height, level), picture.height)) {
        const double area = double(box.width()) * double(box.height());
        if (box.width() < leastWidth * box.height() || double(box.paper) < leastPaper * area) continue;
        const int margin = box.height() / 2;
        const int left = std::max(0, box.left - margin), right = std::min(picture.width, box.right + margin);
        const int top = std::max(0, box.top - margin), bottom = std::min(picture.height, box.bottom + margin);
        const auto inBox = [&](int x, int y) {
            return x >= box.left && x < box.right && y >= box.top && y < box.bottom;
        };
        std::vector<std::uint8_t> around, letters;
        // Paper and all on each side of the box: above, below, left, right.
        std::array<std::size_t, 4> paper{}, all{};
        for (int y = top; y < bottom; ++y) {
            for (int x = left; x < right; ++x) {
                const auto value = grey[std::size_t(y) * width + std::size_t(x)];
                if (inBox(x, y)) {
                    if (value <= level) letters.push_back(value);
                    continue;
                }
                around.push_back(value);
                const int side = y < box.top ? 0 : y >= box.bottom ? 1 : x < box.left ? 2 : 3;
                ++all[std::size_t(side)];
                if (value > level) ++paper[std::size_t(side)];
            }
        }
        // A box without letters, or a part of one whose other part joins paper of the picture.
        bool closed = true;
        for (std::size_t side = 0; side < 4; ++side) closed = closed && paper[side] * mostPaperAround <= all[side];
        if (around.empty() || letters.empty() || !closed) continue;
        // On paper the letters stand free already; letters no darker than the picture
        // cannot be told from it.
        const int surround = median(around);
        const int ink = median(letters);
        if (surround > level || surround - ink < leastContrast) continue;
        const int cut = (surround + ink) / 2;
        CaptionBox caption{left, top, Picture{right - left, bottom - top, {}}};
        auto& rgb = caption.picture.rgb;
        rgb.reserve(std::size_t(right - left) * std::size_t(bottom - top) * 3);
        for (int y = top; y < bottom; ++y) {
            for (int x = left; x < right; ++x) {
                const auto at = std::size_t(y) * width + std::size_t(x);
                if (inBox(x, y) || grey[at] < cut) {
                    rgb.insert(rgb.end(), picture.rgb.begin() + std::ptrdiff_t(at * 3),
                               picture.rgb.begin() + std::ptrdiff_t(at * 3 + 3));
                } else {
                    rgb.insert(rgb.end(), 3, std::uint8_t(255));
                }
            }
        }
        found.push_back(std::move(caption));
    }
    return found;
}

} // namespace pebblenook
