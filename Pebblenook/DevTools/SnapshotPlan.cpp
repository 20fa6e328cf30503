/*
 * Reads a plan's text into an ordered list of SQL lines and shot lines. Each line is trimmed, then
 * either taken as SQL after "sql:" or split at "|" into name, scene, size and look, with an
 * optional argument and toast.
 */
#include "Pebblenook/DevTools/SnapshotPlan.hpp"

#include <QStringList>

namespace pebblenook::app {

namespace {

// Only spaces and tabs count as blank, while QString::trimmed also strips other whitespace.
bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

QString trimmed(const QString& text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && (text[start] == QLatin1Char(' ') || text[start] == QLatin1Char('\t'))) ++start;
    while (end > start && (text[end - 1] == QLatin1Char(' ') || text[end - 1] == QLatin1Char('\t'))) --end;
    return text.mid(start, end - start);
}

} // namespace

QSizeF SnapshotPlan::size(const QString& field) {
    std::vector<double> numbers;
    // "800x600" gives 800 by 600, "640" one number used for both, "x600" 600 by 600, and "1x2x3" 1
    // by 3; "min" has no number and gives the default.
    for (const QString& piece : field.split(QLatin1Char('x'), Qt::SkipEmptyParts)) {
        // The whole piece must be the number: toDouble alone would forgive blanks around it.
        if (piece.trimmed() != piece) continue;
        bool ok = false;
        const double value = piece.toDouble(&ok);
        if (ok) numbers.push_back(value);
    }
    if (numbers.empty()) return {defaultWidth, defaultHeight};
    return {numbers.front(), numbers.back()};
}

std::vector<SnapshotPlan::Line> SnapshotPlan::parse(std::string_view text) {
    std::vector<Line> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view raw = text.substr(0, end);
        // Plans saved with Windows line ends read the same.
        if (raw.ends_with('\r')) raw.remove_suffix(1);
        // For the last line without a feed, find gives npos, and the emptied text ends the loop.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);

        const std::string_view line = trimmed(raw);
        if (line.empty() || line.front() == '#') continue;
        if (line.starts_with("sql:")) {
            lines.emplace_back(Sql{std::string(line.substr(4))});
            continue;
        }
        // The "sql:" test comes before this split, so SQL text may hold "|".
        QStringList fields = QString::fromUtf8(line.data(), qsizetype(line.size())).split(QLatin1Char('|'));
        if (fields.size() < 4) continue;
        for (QString& field : fields) field = trimmed(field);
        Shot shot;
        shot.name = fields[0];
        shot.scene = fields[1];
        shot.size = size(fields[2]);
        // The field is compared after trimming, so " min " also asks for the smallest size.
        shot.smallest = fields[2] == QLatin1String(smallestWord);
        // Any look word other than exactly "dark" means light.
        shot.dark = fields[3] == QLatin1String("dark");
        if (fields.size() > 4) shot.argument = fields[4];
        // An empty sixth field means no toast, while an empty fifth field stays an empty argument.
        if (fields.size() > 5 && !fields[5].isEmpty()) shot.toast = fields[5];
        lines.emplace_back(std::move(shot));
    }
    return lines;
}

} // namespace pebblenook::app
