#include "QuendrilCore/sheets/ConflictCopy.h"

#include <QRegularExpression>

#include <array>

namespace {

struct MarkerPattern {
    ConflictCopy::Marker marker;
    QRegularExpression stem; // captures the original's stem
};

const std::array<MarkerPattern, 3>& markerPatterns()
{
    static const std::array<MarkerPattern, 3> patterns{
        MarkerPattern{
            ConflictCopy::Marker::syncConflict,
            QRegularExpression(QStringLiteral(R"(^(.+)\.sync-conflict-\d{8}-\d{6}-[A-Z0-9]{7}$)"))},
        MarkerPattern{
            ConflictCopy::Marker::conflictedCopy,
            QRegularExpression(QStringLiteral(
                R"(^(.+) \((?:[^()]*'s )?conflicted copy \d{4}-\d{2}-\d{2}(?: \d{6})?(?: \(\d+\))?\)$)"))},
        MarkerPattern{ConflictCopy::Marker::conflict,
                      QRegularExpression(QStringLiteral(R"(^(.+) \(conflict(?: \d+)?\)$)"))},
    };
    return patterns;
}

bool endsInTxt(QStringView name)
{
    return name.size() > 4 && name.endsWith(u".txt", Qt::CaseInsensitive);
}

} // namespace

std::optional<ConflictCopy> ConflictCopy::parse(QStringView fileName)
{
    if (!endsInTxt(fileName) || !fileName.contains(u"conflict"))
        return std::nullopt;
    const QStringView extension = fileName.last(4);
    QString stem = fileName.chopped(4).toString();
    std::optional<Marker> outermost;
    // Each round removes one marker, so it ends within the name's length.
    for (bool found = true; found;) {
        found = false;
        for (const MarkerPattern& pattern : markerPatterns()) {
            const QRegularExpressionMatch match = pattern.stem.match(stem);
            if (!match.hasMatch())
                continue;
            if (!outermost)
                outermost = pattern.marker;
            stem = match.captured(1);
            found = true;
            break;
        }
    }
    if (!outermost)
        return std::nullopt;
    return ConflictCopy{stem + extension, *outermost};
}

std::optional<QString> ConflictCopy::originalPath(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    const std::optional<ConflictCopy> copy = parse(QStringView(path).sliced(slash + 1));
    if (!copy)
        return std::nullopt;
    return QString(path.first(slash + 1) + copy->originalName);
}
