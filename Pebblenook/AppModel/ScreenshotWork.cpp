/*
 * Turns the screenshot-mode work text into a pass name and a drive id, and reads the id as the
 * settings rows read an integer.
 */
#include "Pebblenook/AppModel/ScreenshotWork.hpp"

#include "Pebblenook/AppModel/SettingText.hpp"

#include <vector>

namespace pebblenook::app {

std::optional<ScreenshotWork> ScreenshotWork::parse(std::string_view text) {
    std::vector<std::string_view> pieces;
    while (!text.empty()) {
        const auto colon = text.find(':');
        const auto piece = text.substr(0, colon);
        // Empty pieces are skipped, so "scan::12:" gives "scan" and "12", while "a:b:3" gives
        // three pieces and no result.
        if (!piece.empty()) pieces.push_back(piece);
        if (colon == std::string_view::npos) break;
        text.remove_prefix(colon + 1);
    }
    if (pieces.size() != 2) return std::nullopt;
    const auto driveId = SettingText::integer(pieces[1]);
    if (!driveId) return std::nullopt;
    return ScreenshotWork{std::string(pieces[0]), *driveId};
}

} // namespace pebblenook::app
