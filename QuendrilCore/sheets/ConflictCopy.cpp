#include "QuendrilCore/sheets/ConflictCopy.h"

#include <QRegularExpression>

#include <array>

namespace {

struct MarkerPattern {
    ConflictCopy::Marker marker;
    QRegularExpression stem; // captures the original's stem
};

// File names may hold line breaks.
constexpr auto options = QRegularExpression::DotMatchesEverythingOption;

// Syncthing; Dropbox, and Nextcloud before and after it named the user in the marker; the
// plain form; ownCloud's and older Nextcloud's; Seafile's; Dropbox's copies for names that
// differ only in case or Unicode form, or that selective sync left behind.
const std::array<MarkerPattern, 6>& markerPatterns()
{
    static const std::array<MarkerPattern, 6> patterns{
        MarkerPattern{
            ConflictCopy::Marker::syncConflict,
            QRegularExpression(QStringLiteral(R"(^(.+)\.sync-conflict-\d{8}-\d{6}-[A-Z0-9]{7}$)"),
                               options)},
        MarkerPattern{
            ConflictCopy::Marker::conflictedCopy,
            QRegularExpression(
                QStringLiteral(
                    R"(^(.+) \((?:[^()]*'s )?conflicted copy (?:[^()]* )?\d{4}-\d{2}-\d{2}(?: \d{6})?(?: \(\d+\))?\)$)"),
                options)},
        MarkerPattern{
            ConflictCopy::Marker::conflict,
            QRegularExpression(QStringLiteral(R"(^(.+) \(conflict(?: \d+)?\)$)"), options)},
        MarkerPattern{ConflictCopy::Marker::conflict,
                      QRegularExpression(QStringLiteral(R"(^(.+)_conflict-\d{8}-\d{6}$)"), options)},
        MarkerPattern{
            ConflictCopy::Marker::conflict,
            QRegularExpression(
                QStringLiteral(R"(^(.+) \(SFConflict [^()]+ \d{4}-\d{2}-\d{2}-\d{2}-\d{2}-\d{2}\)$)"),
                options)},
        MarkerPattern{
            ConflictCopy::Marker::conflict,
            QRegularExpression(
                QStringLiteral(
                    R"(^(.+) \((?:Case|Unicode Encoding|Selective Sync) Conflict(?: \d+| \(\d+\))?\)$)"),
                options)},
    };
    return patterns;
}

// The name with each lone surrogate (a byte of a name that is not UTF-8) as U+FFFD, which the
// patterns can match: they see no match in text that is not valid UTF-16. Lengths stay the same.
QString matchable(const QString& name)
{
    QString out = name;
    for (qsizetype i = 0; i < out.size(); ++i) {
        if (out[i].isHighSurrogate() && i + 1 < out.size() && out[i + 1].isLowSurrogate())
            ++i;
        else if (out[i].isSurrogate())
            out[i] = QChar::ReplacementCharacter;
    }
    return out;
}

bool endsInTxt(QStringView name)
{
    return name.size() > 4 && name.endsWith(u".txt", Qt::CaseInsensitive);
}

} // namespace

std::optional<ConflictCopy> ConflictCopy::parse(QStringView fileName)
{
    if (!endsInTxt(fileName) || !fileName.contains(u"conflict", Qt::CaseInsensitive))
        return std::nullopt;
    const QStringView extension = fileName.last(4);
    QString stem = fileName.chopped(4).toString();
    std::optional<Marker> outermost;
    // Each round removes one marker, so it ends within the name's length.
    for (bool found = true; found;) {
        found = false;
        const QString subject = matchable(stem);
        for (const MarkerPattern& pattern : markerPatterns()) {
            const QRegularExpressionMatch match = pattern.stem.match(subject);
            if (!match.hasMatch())
                continue;
            if (!outermost)
                outermost = pattern.marker;
            stem.truncate(match.capturedLength(1));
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
