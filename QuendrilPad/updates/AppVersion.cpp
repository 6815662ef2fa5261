/*
 * Builds the version line from the Info.plist of the application folder around the executable,
 * falling back to the compiled-in QUENDRIL_VERSION when there is no folder or its plist cannot be
 * read.
 */
#include "QuendrilPad/updates/AppVersion.h"

#include "QuendrilCore/updates/AppFolder.h"
#include "QuendrilPad/updates/AppSwap.h"

#include <QFile>

namespace AppVersion {

QString text(const QString& executablePath)
{
    if (const std::optional<QString> folder = AppFolder::containing(executablePath)) {
        if (const std::optional<AppSwap::BundleInfo> info = AppSwap::bundleInfo(*folder))
            return QString(u"Quendril Pad " + info->version + u" (build " +
                           QString::number(info->build) + u')');
    }
    return QStringLiteral("Quendril Pad " QUENDRIL_VERSION);
}

QString runningExecutable()
{
    // Empty when /proc/self/exe cannot be read as a link.
    return QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
}

} // namespace AppVersion
