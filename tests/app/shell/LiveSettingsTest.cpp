#include "QuendrilPad/shell/LiveSettings.h"

#include "InChild.h"
#include "TempDir.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// Something no settings are, in place of settings.json: the launch takes the defaults and says
// the file is not valid, a change from the menus leaves it alone, and a pipe is never waited for
// (its open would block until a writer came, at launch and at every change).
TEST(LiveSettings, WhatIsNoSettingsFileIsNotValidAndNeverWrittenOver)
{
    struct Row {
        const char* name;
        std::function<void(TempDir&, const QString& path)> make;
    };
    const Row rows[] = {
        {"a pipe",
         [](TempDir&, const QString& path) {
             ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
         }},
        {"a folder", [](TempDir& temp, const QString&) { temp.mkdir(u"settings.json"_qs); }},
        {"a file past the limit",
         [](TempDir& temp, const QString&) {
             temp.write(u"settings.json"_qs, "{}" + QByteArray(Settings::maximumFileSize, ' '));
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir temp;
        LiveSettings live(temp.path());
        row.make(temp, live.fileURL());
        const QFileInfo before(live.fileURL());
        const QString report = inChild([&]() -> QString {
            ::alarm(10); // a read that waits ends the child, which fails the test
            QString problems;
            const LiveSettings::Launch launch = live.readAtLaunch();
            if (!launch.invalid || launch.settings != Settings{})
                problems += u"not taken as invalid at launch; "_qs;
            Settings changed;
            changed.wordWrap = !changed.wordWrap;
            live.write(changed);
            if (live.readUnseenEdit())
                problems += u"reported as an edit; "_qs;
            return problems;
        });
        EXPECT_EQ(report, QString());
        const QFileInfo after(live.fileURL());
        EXPECT_EQ(after.isFile(), before.isFile());
        EXPECT_EQ(after.size(), before.size()) << "never written over";
    }
}

} // namespace
