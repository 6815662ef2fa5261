// quendril-fake-desktop: the desktop services a test cannot have for real, for end-to-end tests
// of the real application. Started inside tests/support/with-session-bus (whose bus is also the
// system bus), it serves the desktop portal's Settings on the session bus and logind on the
// system bus, prints "ready" once both names are taken, and then follows commands on standard
// input, one a line:
//   color-scheme N   change the colour scheme (0 none, 1 dark, 2 light) and emit SettingChanged
//   silent           stop answering Read, as a hung portal
//   sleep | wake     emit PrepareForSleep(true) | PrepareForSleep(false)
//   quit             give the names up and exit (so does the end of standard input)
// It reports on standard output: "inhibit WHAT|WHO|WHY|MODE" for each Inhibit call, "released"
// when a lock is let go, "error LINE" for a command it does not know.
#include "FakeDesktopPortal.h"
#include "FakeLogind.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTextStream>

#include <cstdio>
#include <unistd.h>

namespace {

void say(const QString& line)
{
    std::fputs(qPrintable(line + u'\n'), stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    FakeDesktopPortal portal(QDBusConnection::sessionBus());
    FakeLogind logind(QDBusConnection::systemBus());
    if (!portal.isRegistered() || !logind.isRegistered()) {
        std::fputs("quendril-fake-desktop: the portal or logind name is taken\n", stderr);
        return 2;
    }
    qsizetype reported = 0;
    int released = 0;
    logind.onChange = [&] {
        for (; reported < logind.inhibitCalls().size(); ++reported) {
            const auto& call = logind.inhibitCalls()[reported];
            say(QStringLiteral("inhibit %1|%2|%3|%4")
                    .arg(call.what, call.who, call.why, call.mode));
        }
        for (; released < logind.releasedLocks(); ++released)
            say(QStringLiteral("released"));
    };

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[256];
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (count <= 0) {
            QCoreApplication::quit();
            return;
        }
        pending.append(buffer, count);
        for (qsizetype end; (end = pending.indexOf('\n')) >= 0;) {
            const QString line = QString::fromUtf8(pending.left(end)).trimmed();
            pending.remove(0, end + 1);
            const QStringList words = line.split(u' ', Qt::SkipEmptyParts);
            bool ok = false;
            if (words.size() == 2 && words[0] == u"color-scheme" && words[1].toUInt(&ok) <= 2 && ok)
                portal.setColorScheme(words[1].toUInt());
            else if (line == u"silent")
                portal.setAnswering(false);
            else if (line == u"sleep")
                logind.sleep();
            else if (line == u"wake")
                logind.wake();
            else if (line == u"quit")
                QCoreApplication::quit();
            else if (!line.isEmpty())
                say(QStringLiteral("error ") + line);
        }
    });
    say(QStringLiteral("ready"));
    return QCoreApplication::exec();
}
