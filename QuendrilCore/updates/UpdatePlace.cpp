/*
 * Classifies where the running application sits from four facts gathered by the caller, and turns
 * the result into a user sentence and a log name. check tries the cases in a fixed priority:
 * translocation first, then a read-only volume, then the updates folder, and writability only
 * after those.
 */
#include "QuendrilCore/updates/UpdatePlace.h"

UpdatePlace UpdatePlace::check(QStringView bundlePath, bool volumeIsReadOnly,
                               bool isInsideUpdatesFolder, bool folderIsWritable)
{
    if (bundlePath.contains(u"/AppTranslocation/"))
        return {translocated};
    if (volumeIsReadOnly)
        return {readOnlyVolume};
    if (isInsideUpdatesFolder)
        return {insideUpdatesFolder};
    return {folderIsWritable ? ok : folderNotWritable};
}

std::optional<QString> UpdatePlace::message() const
{
    switch (kind) {
    case ok:
        return std::nullopt;
    case translocated:
    case readOnlyVolume:
    case insideUpdatesFolder:
        // One sentence serves all three placement cases, since moving the app into Applications is
        // the remedy for each.
        return QStringLiteral("Move Quendril Pad to your Applications folder to get updates.");
    case folderNotWritable:
        return QStringLiteral("Can't check for updates: the app's folder can't be written.");
    }
    return std::nullopt;
}

const char* UpdatePlace::name() const
{
    switch (kind) {
    case ok:
        return "ok";
    case translocated:
        return "translocated";
    case readOnlyVolume:
        return "readOnlyVolume";
    case insideUpdatesFolder:
        return "insideUpdatesFolder";
    case folderNotWritable:
        return "folderNotWritable";
    }
    return "ok";
}
