/*
 * Reads, writes and cleans up the saved session. decode turns JSON bytes into an AppState and
 * refuses the whole file on any missing or mistyped value. load hands it at most maximumFileSize
 * bytes read from disk. encoded builds the reverse form, and save writes those bytes through
 * QSaveFile after making the folder. restored returns a copy whose tabs all point at existing
 * files. The helpers in the anonymous namespace share one rule: a key that is missing or null is
 * absent, and any other wrong type fails.
 */
#include "QuendrilCore/session/AppState.h"

#include "QuendrilCore/base/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <cmath>
#include <limits>

namespace {

// Whole JSON numbers: what "integer" means for the file's integer keys. Those past 64 bits are
// taken at the nearest end, which every position and index is clamped to later anyway.
std::optional<qint64> integer(const QJsonValue& value)
{
    // Only JSON numbers qualify; a string such as "3" is refused.
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // Refuses fractions: 2.5 floors to 2, which differs from 2.5. Infinity passes this test and is
    // caught by the clamps below.
    if (std::isnan(number) || std::floor(number) != number)
        return std::nullopt;
    // A qint64 holds at most 2^63 - 1, so every double at or above 2^63 would overflow the
    // conversion.
    constexpr double beyond = 9223372036854775808.0; // 2^63
    if (number >= beyond)
        return std::numeric_limits<qint64>::max();
    // Here the bound is strict because -2^63 is itself qint64's minimum.
    if (number < -beyond)
        return std::numeric_limits<qint64>::min();
    // Exact for integers the parser kept whole, which a double would round past 2^53.
    return value.toInteger(qint64(number));
}

bool isAbsent(const QJsonValue& value)
{
    // QJsonObject::value gives an undefined value for a key that is not there.
    return value.isUndefined() || value.isNull();
}

// Missing or null is absent; anything but a string is a bad file.
bool optionalString(const QJsonObject& object, QLatin1StringView key, std::optional<QString>& out)
{
    const QJsonValue value = object.value(key);
    if (isAbsent(value))
        return true;
    if (!value.isString())
        return false;
    // `out` is written only here, so an absent key leaves it as the caller set it.
    out = value.toString();
    return true;
}

std::optional<TabState> decodeTab(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    TabState tab;
    const auto caret = integer(object.value(QLatin1StringView("caret")));
    const QJsonValue scrollY = object.value(QLatin1StringView("scrollY"));
    // Only caret and scrollY are required; pinned, path and lastUsed may be absent. isDouble holds
    // for every JSON number, so a whole scrollY such as 120 is accepted.
    if (!caret || !scrollY.isDouble())
        return std::nullopt;
    tab.caret = *caret;
    tab.scrollY = scrollY.toDouble();

    const QJsonValue pinned = object.value(QLatin1StringView("pinned"));
    // An absent pinned keeps TabState's default of false.
    if (!isAbsent(pinned)) {
        if (!pinned.isBool())
            return std::nullopt;
        tab.pinned = pinned.toBool();
    }
    if (!optionalString(object, QLatin1StringView("path"), tab.path) ||
        !optionalString(object, QLatin1StringView("lastUsed"), tab.lastUsed))
        return std::nullopt;
    return tab;
}

} // namespace

std::optional<AppState> AppState::decode(const QByteArray& json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // A document whose top level is an array is refused as well as one that fails to parse.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();

    AppState state;
    const QJsonValue tabs = object.value(QLatin1StringView("tabs"));
    const auto activeIndex = integer(object.value(QLatin1StringView("activeIndex")));
    // activeIndex is not checked against the tab count here, so 7 with two tabs still decodes.
    if (!tabs.isArray() || !activeIndex)
        return std::nullopt;
    // An empty tabs array is accepted and gives a state with no tabs.
    for (const QJsonValue& value : tabs.toArray()) {
        const auto tab = decodeTab(value);
        if (!tab)
            return std::nullopt;
        state.tabs.append(*tab);
    }
    state.activeIndex = *activeIndex;

    const QJsonValue days = object.value(QLatin1StringView("writingDays"));
    // Absent writing days give an empty list; the strings are not checked to be day strings.
    if (!isAbsent(days)) {
        if (!days.isArray())
            return std::nullopt;
        for (const QJsonValue& day : days.toArray()) {
            if (!day.isString())
                return std::nullopt;
            state.writingDays.append(day.toString());
        }
    }
    // Both values are kept as raw text; their brace form is not checked here.
    if (!optionalString(object, QLatin1StringView("windowFrame"), state.windowFrame) ||
        !optionalString(object, QLatin1StringView("quickNoteSize"), state.quickNoteSize))
        return std::nullopt;
    return state;
}

std::optional<AppState> AppState::load(const QString& url)
{
    const Result<QByteArray, int> bytes =
        FileSystem::readAtMost(QFile::encodeName(url), maximumFileSize);
    if (!bytes)
        return std::nullopt;
    // The read error's code is dropped; callers only learn that there is no state.
    return decode(*bytes);
}

QByteArray AppState::encoded() const
{
    // QJsonObject keeps its keys sorted, which gives the file its sorted order at every level.
    QJsonArray tabArray;
    for (const TabState& tab : tabs) {
        QJsonObject object;
        object.insert(QLatin1StringView("caret"), tab.caret);
        // JSON has no spelling for NaN or infinity (Qt writes null, which the reader refuses),
        // and no such offset means anything: the top of the text.
        object.insert(QLatin1StringView("scrollY"), std::isfinite(tab.scrollY) ? tab.scrollY : 0.0);
        // pinned is always written, even when false, while absent path and lastUsed are left out.
        // decode reads a missing key as absent, so encoding and decoding again gives an equal
        // state.
        object.insert(QLatin1StringView("pinned"), tab.pinned);
        if (tab.path)
            object.insert(QLatin1StringView("path"), *tab.path);
        if (tab.lastUsed)
            object.insert(QLatin1StringView("lastUsed"), *tab.lastUsed);
        tabArray.append(object);
    }
    QJsonObject object;
    object.insert(QLatin1StringView("tabs"), tabArray);
    // activeIndex is written as it stands, even when it is out of range.
    object.insert(QLatin1StringView("activeIndex"), activeIndex);
    object.insert(QLatin1StringView("writingDays"), QJsonArray::fromStringList(writingDays));
    if (windowFrame)
        object.insert(QLatin1StringView("windowFrame"), *windowFrame);
    if (quickNoteSize)
        object.insert(QLatin1StringView("quickNoteSize"), *quickNoteSize);
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

Result<void, AppStateError> AppState::save(const QString& url) const
{
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(QFileInfo(url).absolutePath()))
        return unexpected(AppStateError::folderNotCreated);
    // QSaveFile writes to a temporary file and replaces `url` only on commit, so a failed write
    // leaves the old state.json untouched.
    QSaveFile file(url);
    const QByteArray bytes = encoded();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return unexpected(AppStateError::writeFailed);
    return {};
}

AppState AppState::restored(const std::function<bool(const QString& path)>& fileExists,
                            const QString& today) const
{
    // The copy keeps windowFrame, writingDays and quickNoteSize; only the tabs and activeIndex are
    // rebuilt.
    AppState result = *this;
    result.tabs.clear();
    qint64 front = 0;
    for (qsizetype former = 0; former < tabs.size(); ++former) {
        const TabState& tab = tabs[former];
        // Tabs without a path are dropped without calling fileExists.
        if (!tab.path || !fileExists(*tab.path))
            continue;
        TabState kept = tab;
        if (!kept.lastUsed)
            kept.lastUsed = today;
        // front becomes the new position of the last kept tab at or before the old front tab. For
        // tabs A B C D with C in front, where B and C are gone: A sets front to 0, and D comes
        // after C, so A becomes the front tab.
        if (former <= activeIndex)
            front = result.tabs.size();
        result.tabs.append(kept);
    }
    if (result.tabs.isEmpty()) {
        // The fields in TabState's order: no path, caret 0, scrollY 0, not pinned, last used
        // today.
        result.tabs.append(TabState{std::nullopt, 0, 0, false, today});
        result.activeIndex = 0;
    } else {
        // A negative activeIndex never sets front, so the first kept tab becomes the front tab.
        result.activeIndex = std::min<qint64>(front, result.tabs.size() - 1);
    }
    return result;
}
