#pragma once

#include <QByteArray>
#include <QDir>
#include <QString>

#include <cstdlib>

#include <ftw.h>
#include <unistd.h>

// A throwaway folder for the targets that read real files: made once per process under the
// system's temporary folder and removed, without following links, when the process ends.
class FuzzFolder {
public:
    FuzzFolder()
    {
        QByteArray pattern = QDir::tempPath().toLocal8Bit() + "/quendril-fuzz-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        m_path = QString::fromLocal8Bit(pattern);
    }
    ~FuzzFolder() { removeTree(m_path); }
    FuzzFolder(const FuzzFolder&) = delete;
    FuzzFolder& operator=(const FuzzFolder&) = delete;

    [[nodiscard]] const QString& path() const { return m_path; }

    // Removes `path` and everything under it; a link is removed, never followed.
    static void removeTree(const QString& path)
    {
        const QByteArray encoded = path.toLocal8Bit();
        ::nftw(
            encoded.constData(),
            [](const char* name, const struct stat*, int, FTW*) {
                return ::remove(name) == 0 ? 0 : 0;
            },
            16, FTW_DEPTH | FTW_PHYS);
    }

private:
    QString m_path;
};
