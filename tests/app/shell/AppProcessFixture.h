#pragma once

#include "Eventually.h"
#include "TempDir.h"

#include <QDir>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <iostream>

#include <signal.h>

// The real executable on a desktop of its own (Xvfb and openbox), driven as a user would: keys
// through the X server, signals from outside.
class AppProcessTest : public ::testing::Test {
protected:
    TempDir temp;
    QString support = temp.mkdir(QStringLiteral("support"));
    QString notes = temp.mkdir(QStringLiteral("notes"));
    std::unique_ptr<QProcess> app;

    void TearDown() override
    {
        if (app && app->state() != QProcess::NotRunning) {
            app->kill();
            app->waitForFinished();
        }
        // The application's log, to read when a test failed.
        if (app && HasFailure())
            std::cerr << app->readAllStandardError().toStdString();
    }

    static QString xdotool(const QStringList& arguments)
    {
        QProcess tool;
        tool.start(QStringLiteral("xdotool"), arguments);
        tool.waitForFinished(15000);
        return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
    }

    std::unique_ptr<QProcess> start(const QStringList& arguments = {})
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QUENDRIL_APP_SUPPORT"), support);
        environment.insert(QStringLiteral("QUENDRIL_NOTES_FOLDER"), notes);
        environment.insert(QStringLiteral("QUENDRIL_LOG"), QStringLiteral("stderr"));
        process->setProcessEnvironment(environment);
        process->start(QStringLiteral(QUENDRIL_PAD_EXE), arguments);
        EXPECT_TRUE(process->waitForStarted());
        return process;
    }

    // The main window, mapped and given the keyboard.
    QString focusWindow(const QProcess& process)
    {
        const QString window = xdotool({QStringLiteral("search"), QStringLiteral("--sync"),
                                        QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                        QString::number(process.processId()),
                                        QStringLiteral("--name"), QStringLiteral("Quendril Pad")})
                                   .section(u'\n', 0, 0);
        xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
        // The window manager activates on a click as well; keys then reach the editor.
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                 QStringLiteral("300"), QStringLiteral("300"), QStringLiteral("click"),
                 QStringLiteral("1")});
        return window;
    }

    QStringList sheetFiles() const
    {
        return QDir(notes).entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name);
    }

    // A test run seals its sheets; the export mode opens them with the run's key file.
    QString sheetText(const QString& name) const
    {
        const QString out = temp.filePath(QStringLiteral("export"));
        TempDir::removeTree(out);
        QProcess exporter;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QUENDRIL_APP_SUPPORT"), support);
        environment.insert(QStringLiteral("QUENDRIL_NOTES_FOLDER"), notes);
        exporter.setProcessEnvironment(environment);
        exporter.start(QStringLiteral(QUENDRIL_PAD_EXE), {QStringLiteral("--export-plain"), out});
        exporter.waitForFinished();
        QFile file(out + u'/' + name);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
};
