/*
 * Lists the sheets of the notes folder on the terminal for the "--list" mode, returning a process
 * exit code: 0 once the list is printed, 2 after printing the usage line or an error. Arguments
 * are checked first, then the store is opened and scanned, then cut to the asked days. With
 * --paths it prints only paths; otherwise it reads every sheet in parallel to get its first line.
 */
#include "QuendrilPad/shell/ListMode.h"

#include "QuendrilCore/base/FilePath.h"
#include "QuendrilCore/search/ParallelLoop.h"
#include "QuendrilCore/session/TabLabel.h"
#include "QuendrilPad/shell/CommandLineModes.h"

#include <cstring>
#include <vector>

namespace ListMode {

namespace {

constexpr const char* usage = "Usage: quendril-pad --list [--days N] [--paths]";

} // namespace

int run(const QStringList& arguments, const TerminalOutput::Print& print)
{
    bool pathsOnly = false;
    std::optional<int> days;
    // "--days" as the last argument has no value to take, so it falls through to the usage branch.
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == u"--paths") {
            pathsOnly = true;
        } else if (arguments[i] == u"--days" && i + 1 < arguments.size()) {
            bool valid = false;
            days = arguments[++i].toInt(&valid);
            // "--days 0", a negative count or a value that is not a number all count as bad usage.
            if (!valid || *days < 1) {
                print(usage);
                return 2;
            }
        } else {
            print(usage);
            return 2;
        }
    }

    const auto store = CommandLineModes::readingStore();
    if (!store) {
        print(store.error().toUtf8());
        return 2;
    }
    const SheetStore& sheets = **store;
    const auto scanned = sheets.scan();
    if (!scanned) {
        print("The notes folder " + FilePath::toBytes(sheets.folder()) +
              " cannot be read: " + std::strerror(scanned.error().code) + ".");
        return 2;
    }
    QList<ScannedSheet> listed = *scanned;
    if (days) {
        const QDate today = QDateTime::currentDateTime().toTimeZone(sheets.calendar()).date();
        // One day is added back so the window includes today: --days 1 starts at today's midnight,
        // and --days 3 starts at midnight two days ago, both in the store's calendar.
        const QDateTime from = today.addDays(1 - *days).startOfDay(sheets.calendar());
        // Newest first, so the sheets to keep are a prefix.
        qsizetype kept = 0;
        while (kept < listed.size() && listed[kept].date >= from)
            ++kept;
        listed.resize(kept);
    }

    const QByteArray folder = FilePath::toBytes(sheets.folder()) + '/';
    if (pathsOnly) {
        for (const ScannedSheet& sheet : listed)
            print(folder + FilePath::toBytes(sheet.name));
        return 0;
    }
    std::vector<QByteArray> firstLines(size_t(listed.size()));
    // Each iteration writes only its own slot of firstLines, so the parallel reads share no
    // element; printing afterwards goes in list order.
    ParallelLoop::run(int(listed.size()), [&](int i) {
        const auto read = sheets.read(QString(sheets.folder() + u'/' + listed[i].name));
        if (read)
            firstLines[size_t(i)] = TerminalOutput::printable(TabLabel::firstLine(read->text));
        else if (read.error().kind == SheetStoreError::Kind::locked ||
                 read.error().kind == SheetStoreError::Kind::wrongKey)
            firstLines[size_t(i)] = "(locked)";
        else
            firstLines[size_t(i)] = "(cannot be opened)";
    });
    for (qsizetype i = 0; i < listed.size(); ++i)
        print(TerminalOutput::sheetColumns(listed[i], sheets.calendar()) + '\t' +
              firstLines[size_t(i)]);
    return 0;
}

} // namespace ListMode
