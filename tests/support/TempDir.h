#pragma once

#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// A throwaway folder that is removed with the test; files are real files on disk.
class TempDir {
public:
    TempDir() { EXPECT_TRUE(m_dir.isValid()) << m_dir.errorString().toStdString(); }
    ~TempDir() { removeTree(path()); }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // Removes a folder and everything in it through the system, names that are not UTF-8
    // included, which Qt's own removal cannot open.
    static void removeTree(const QString& folder);

    QString path() const { return m_dir.path(); }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }

    // Creates `name` (and its folders) holding `bytes`; returns its path.
    QString write(const QString& name, const QByteArray& bytes) const;
    QByteArray read(const QString& name) const;
    QString mkdir(const QString& name) const;
    // Creates `name`, given as the bytes a directory entry holds (not necessarily UTF-8, as under
    // a Latin-1 locale), holding `bytes`.
    void writeNamed(const QByteArray& name, const QByteArray& bytes) const;
    // The bytes of every entry's name in `folder` (this folder when empty), sorted.
    QList<QByteArray> entryNames(const QString& folder = {}) const;
    // Runs a /bin/sh script (stopping at the first failing command) in this folder, the way
    // another program would change its files.
    void shell(const QString& script) const;

private:
    QTemporaryDir m_dir;
};

// A fixture with one throwaway folder.
class TempDirTest : public ::testing::Test {
protected:
    TempDir temp;
};
