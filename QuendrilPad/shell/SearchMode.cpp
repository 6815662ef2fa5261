/*
 * Implements the --search mode. Flags and words are separated, the words are joined into one
 * SearchQuery, and FolderSearch runs it over the store opened for reading. Each found sheet prints
 * one line: either its full path, or its columns and first matching line, with the match coloured
 * only when colour is wanted. Unreadable sheets are logged and, unless only paths are printed,
 * counted on screen; they make the exit code 2 even when other sheets matched.
 */
#include "QuendrilPad/shell/SearchMode.h"

#include "QuendrilCore/base/FilePath.h"
#include "QuendrilCore/search/FolderSearch.h"
#include "QuendrilCore/search/SearchQuery.h"
#include "QuendrilPad/base/Log.h"
#include "QuendrilPad/shell/CommandLineModes.h"

#include <cstring>

namespace SearchMode {

namespace {

// The line shown for a match, the match set off as grep sets it off.
QByteArray shownLine(const SearchHit& hit, bool colour)
{
    // The hit's range is clamped into the line, so a range past its end shrinks instead of slicing
    // out of bounds. Example: a 10-character line with location 8 and length 5 gives start 8 and
    // end 10.
    const QStringView line(hit.line);
    const qsizetype start = std::clamp<qsizetype>(hit.rangeInLine.location, 0, line.size());
    const qsizetype end = std::clamp<qsizetype>(start + hit.rangeInLine.length, start, line.size());
    if (!colour)
        return TerminalOutput::printable(line);
    // Each of the three pieces passes through printable on its own, so the escape sequences placed
    // between them are left as they are.
    return TerminalOutput::printable(line.first(start)) + "\x1b[01;31m" +
           TerminalOutput::printable(line.sliced(start, end - start)) + "\x1b[m" +
           TerminalOutput::printable(line.sliced(end));
}

} // namespace

int run(const QStringList& arguments, const TerminalOutput::Print& print)
{
    bool pathsOnly = false;
    bool wordsOnly = false;
    QStringList words;
    // Options count only until "--". Example: "--paths -- --paths x" gives paths only and the
    // query "--paths x".
    for (const QString& argument : arguments) {
        if (!wordsOnly && argument == u"--")
            wordsOnly = true;
        else if (!wordsOnly && argument == u"--paths")
            pathsOnly = true;
        else
            words.append(argument);
    }
    const SearchQuery query(words.join(u' '));
    // A query that is empty, including one made only of flags, is a usage error.
    if (query.isEmpty()) {
        print("Usage: quendril-pad --search [--paths] WORDS...");
        return 2;
    }

    const auto store = CommandLineModes::readingStore();
    if (!store) {
        print(store.error().toUtf8());
        return 2;
    }
    const auto outcome = FolderSearch::search(**store, query,
                                              pathsOnly ? FolderSearch::Detail::sheetsOnly
                                                        : FolderSearch::Detail::firstMatch);
    if (!outcome) {
        print("The notes folder " + FilePath::toBytes((*store)->folder()) +
              " cannot be read: " + std::strerror(outcome.error().code) + ".");
        return 2;
    }

    const QByteArray folder = FilePath::toBytes((*store)->folder()) + '/';
    // Colour is never used with --paths, whose lines must stay bare paths.
    const bool colour = !pathsOnly && TerminalOutput::colourWanted();
    for (const FolderSearch::Found& found : outcome->found) {
        if (pathsOnly) {
            print(folder + FilePath::toBytes(found.sheet.name));
            continue;
        }
        QByteArray line = TerminalOutput::sheetColumns(found.sheet, (*store)->calendar()) + '\t';
        if (found.hit)
            line += shownLine(*found.hit, colour);
        print(line);
    }
    // Every sheet was searched, so the grep rule applies: 1 when nothing matched, 0 otherwise.
    if (outcome->unreadable.isEmpty())
        return outcome->found.isEmpty() ? 1 : 0;

    for (const FolderSearch::Unreadable& sheet : outcome->unreadable)
        Log::write(LogCategory::app, QString(u"search: not opened: " + sheet.name));
    // A path list stays a list of paths; the journal has the names.
    if (!pathsOnly) {
        const qsizetype count = outcome->unreadable.size();
        print(QByteArray::number(count) +
              (count == 1 ? " sheet could not be opened and was not searched."
                          : " sheets could not be opened and were not searched."));
    }
    // Some sheets were not searched, so the answer is incomplete: 2 even when matches were
    // printed.
    return 2;
}

} // namespace SearchMode
