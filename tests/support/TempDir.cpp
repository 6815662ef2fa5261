/*
 * Implements TempDir's file helpers, which report failures as gtest expectations and keep the test
 * running. Files that Qt can name go through QFile. Removal, raw-named writes and listings use
 * POSIX calls on bytes, so names that are not UTF-8 work.
 */
#include "TempDir.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <unistd.h>

#include <algorithm>

QString TempDir::write(const QString& name, const QByteArray& bytes) const
{
    const QString path = filePath(name);
    // Creates the missing parent folders, so a name like "a/b/c.txt" can be written.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    EXPECT_EQ(file.write(bytes), bytes.size());
    return path;
}

QByteArray TempDir::read(const QString& name) const
{
    QFile file(filePath(name));
    // A file that cannot be opened reads as empty.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QString TempDir::mkdir(const QString& name) const
{
    const QString path = filePath(name);
    EXPECT_TRUE(QDir().mkpath(path)) << path.toStdString();
    return path;
}

// Depth-first (FTW_DEPTH) empties each folder before removing it. FTW_PHYS removes links without
// following them, returning 0 keeps walking past failures, and up to 16 descriptors stay open.
void TempDir::removeTree(const QString& folder)
{
    ::nftw(
        QFile::encodeName(folder).constData(),
        [](const char* path, const struct stat*, int type, FTW*) {
            (type == FTW_DP ? ::rmdir(path) : ::unlink(path));
            return 0;
        },
        16, FTW_DEPTH | FTW_PHYS);
}

void TempDir::writeNamed(const QByteArray& name, const QByteArray& bytes) const
{
    const QByteArray full = QFile::encodeName(path()) + '/' + name;
    const int file = ::open(full.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // A failed ASSERT returns from this function at once, before the write.
    ASSERT_GE(file, 0) << full.toStdString();
    EXPECT_EQ(::write(file, bytes.constData(), size_t(bytes.size())), bytes.size());
    ::close(file);
}

QList<QByteArray> TempDir::entryNames(const QString& folder) const
{
    QList<QByteArray> names;
    DIR* dir = ::opendir(QFile::encodeName(folder.isEmpty() ? path() : folder).constData());
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.append(name);
    }
    ::closedir(dir);
    // Sorted because readdir gives no particular order.
    std::sort(names.begin(), names.end());
    return names;
}

void TempDir::shell(const QString& script) const
{
    QProcess process;
    process.setWorkingDirectory(path());
    // -e stops the script at its first failing command; the script gets 10 seconds to finish.
    process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-ec"), script});
    ASSERT_TRUE(process.waitForFinished(10000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
}
