#pragma once

#include "QuendrilPad/base/Log.h"
#include "TempDir.h"

#include <QFile>
#include <QStringList>

// A throwaway Add-ons folder holding real scripts, with the log lines collected:
//   Shout      shout.sh         upper-cases a lower-case word
//   Echo Link  echo-link.sh     takes the link and prints it back
//   Fail       fail.sh          writes "bad thing" to its errors and exits 3
//   Late       late.sh          sleeps 2 seconds, then prints "late"
//   Slow       slow.sh          sleeps 10 seconds
//   No Exec    no-exec.sh       a good header but no executable bit
//   Linked     linked           a symbolic link to elsewhere/linked-target.sh
//              notes.txt        executable, without a header
// Every selection add-on but Shout has a pattern that matches only its own word.
struct AddOnScripts {
    TempDir temp;
    const QString folder = temp.mkdir(QStringLiteral("Add-ons"));
    QStringList logLines;

    AddOnScripts()
    {
        Log::setSink([this](LogCategory, const QString& line) { logLines << line; });
        script("shout.sh", "# name: Shout\n# show-when: ^[a-z]+$\ntr a-z A-Z");
        script("echo-link.sh", "# name: Echo Link\n# input: link\ncat");
        script("fail.sh", "# name: Fail\n# show-when: ^fail$\necho bad thing >&2\nexit 3");
        script("late.sh", "# name: Late\n# show-when: ^late$\nsleep 2\necho late");
        script("slow.sh", "# name: Slow\n# show-when: ^slow$\nsleep 10");
        script("no-exec.sh", "# name: No Exec\ncat", QFileDevice::ReadOwner);
        script("notes.txt", "just some notes\ncat");
        const QString target =
            temp.write(QStringLiteral("elsewhere/linked-target.sh"),
                       "#!/bin/sh\n# name: Linked\n# show-when: ^linked$\npwd\n");
        makeExecutable(target);
        EXPECT_TRUE(QFile::link(target, path("linked")));
    }
    ~AddOnScripts() { Log::setSink({}); }

    QString path(const char* name) const { return folder + u'/' + QLatin1String(name); }

    // Writes an add-on script with an interpreter line; executable unless told otherwise.
    QString script(const char* name, const QByteArray& body,
                   QFileDevice::Permissions permissions = QFileDevice::ReadOwner |
                                                          QFileDevice::ExeOwner) const
    {
        const QString file = temp.write(QStringLiteral("Add-ons/") + QLatin1String(name),
                                        "#!/bin/sh\n" + body + "\n");
        EXPECT_TRUE(QFile::setPermissions(file, permissions | QFileDevice::WriteOwner));
        return file;
    }
    static void makeExecutable(const QString& file)
    {
        EXPECT_TRUE(QFile::setPermissions(file, QFile::permissions(file) | QFileDevice::ExeOwner));
    }
};
