// Placeholder until the filter is built; keeps its callers building.
#include "Pebblenook/SearchViews/ResultFilter.hpp"

namespace pebblenook::app {

std::string_view ResultFilter::rawValue(Kind kind) {
    constexpr std::array<std::string_view, 5> names{"any", "video", "photo", "audio", "doc"};
    return names[static_cast<std::size_t>(kind)];
}

std::optional<ResultFilter::Kind> ResultFilter::kindFromRawValue(std::string_view text) {
    for (const Kind kind : allKinds) {
        if (rawValue(kind) == text) return kind;
    }
    return std::nullopt;
}

bool ResultFilter::isActive() const { return !(*this == ResultFilter{}); }
SearchFilters ResultFilter::searchFilters(Date, const QTimeZone&) const { return {}; }
QString ResultFilter::formatTitle() const { return QStringLiteral("Any format"); }
QString ResultFilter::title(const When&) { return {}; }
ResultFilter ResultFilter::parse(const QString&, const std::vector<Drive>&) { return {}; }

} // namespace pebblenook::app
