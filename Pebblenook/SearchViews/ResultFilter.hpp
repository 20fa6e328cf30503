#pragma once

#include "PebblenookCore/Catalog/Date.hpp"
#include "PebblenookCore/Catalog/Drive.hpp"
#include "PebblenookCore/Search/SearchFilters.hpp"

#include <QString>
#include <QTimeZone>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

namespace pebblenook::app {

// The filter the library window lays over its search results: one kind, one
// place, one date range, one camera, resolution, rate, codec and person.
struct ResultFilter {
    enum class Kind { any, video, photo, audio, doc };
    static constexpr std::array<Kind, 5> allKinds{Kind::any, Kind::video, Kind::photo, Kind::audio, Kind::doc};
    static std::string_view rawValue(Kind kind);
    static std::optional<Kind> kindFromRawValue(std::string_view text);

    struct Place {
        enum class Case { any, drive, pluggedIn };
        Case which = Case::any;
        std::int64_t driveId = 0; // only for Case::drive
        static Place any() { return {}; }
        static Place drive(std::int64_t id) { return {Case::drive, id}; }
        static Place pluggedIn() { return {Case::pluggedIn, 0}; }
        bool operator==(const Place& other) const {
            return which == other.which && (which != Case::drive || driveId == other.driveId);
        }
    };

    struct When {
        enum class Case { any, days, year };
        Case which = Case::any;
        std::int64_t value = 0; // days, or the year
        static When any() { return {}; }
        static When days(std::int64_t n) { return {Case::days, n}; }
        static When year(std::int64_t y) { return {Case::year, y}; }
        bool operator==(const When& other) const {
            return which == other.which && (which == Case::any || value == other.value);
        }
    };

    // Beyond these a day count or a year names no date a calendar can hold
    // (about a hundred million years either way).
    static constexpr std::int64_t maximumDays = 36'500'000'000;
    static constexpr std::int64_t maximumYear = 100'000'000;

    Kind kind = Kind::any;
    Place place;
    When when;
    std::optional<QString> camera;
    std::optional<QString> resolution;
    std::optional<std::int64_t> rate;
    std::optional<QString> codec;
    std::optional<std::int64_t> person;

    bool operator==(const ResultFilter&) const = default;

    // Any field differs from the empty filter (a set but empty text counts as set).
    bool isActive() const;
    // The core's filters for this one, relative dates measured from `now` in `zone`.
    // A date bound that no calendar date can express (a day count or year out of
    // range) stays unset.
    SearchFilters searchFilters(Date now, const QTimeZone& zone) const;
    // The format menu's title: "60p · ProRes", or "Any format".
    QString formatTitle() const;
    // The date menu's title of one choice: "Past week", "2024".
    static QString title(const When& when);
    // Reads the text form (PEBBLENOOK_RESULT_FILTER); what it cannot read it skips.
    static ResultFilter parse(const QString& text, const std::vector<Drive>& drives);
};

} // namespace pebblenook::app
