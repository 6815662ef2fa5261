/*
 * Registers two commands over the search core: fold prints standard input folded for searching,
 * and search builds an index from a folder of sheets and prints the matching sheets' paths.
 * Arguments come from the tool's command list; bad arguments give exit 2, and both commands give 0
 * otherwise.
 */
#include "ToolCommand.h"

#include "QuendrilCore/search/NotebookIndexing.h"
#include "QuendrilCore/search/SearchIndex.h"
#include "QuendrilCore/search/SearchQuery.h"
#include "QuendrilCore/search/CaseAccentFolding.h"

#include <QFileInfo>

#include <cstdio>

namespace {

const ToolCommand::Registration fold{
    "fold", "stdin UTF-8 text, folded for searching (case and accents removed)",
    [](const QStringList&) {
        const QString text = QString::fromUtf8(ToolCommand::readStandardInput());
        ToolCommand::writeStandardOutput(CaseAccentFolding::foldToUtf8(text));
        return 0;
    }};

// Loads the folder as the application's loader does (plain and readable sheets only, as no key
// is given) and prints every match, newest first.
const ToolCommand::Registration search{
    "search", "<folder> <query>...: the matching sheets' paths, newest first",
    [](const QStringList& arguments) {
        // A folder and at least one query word are needed; fewer arguments is a usage error with
        // exit 2.
        if (arguments.size() < 2)
            return 2;
        const QFileInfo folder(arguments[0]);
        if (!folder.isDir()) {
            std::fprintf(stderr, "not a folder: %s\n", qPrintable(arguments[0]));
            return 2;
        }
        const SheetStore store(folder.absoluteFilePath(), QTimeZone::systemTimeZone(),
                               SheetEncryption::off());
        SearchIndex index;
        [[maybe_unused]] const NotebookIndexing::LoadOutcome outcome =
            NotebookIndexing::load(store, index);
        // The remaining arguments are joined with single spaces, so "search notes cafe au lait"
        // queries "cafe au lait".
        const SearchQuery query(arguments.mid(1).join(u' '));
        QByteArray lines;
        // Asking for index.count() results sets the limit at the whole index.
        for (const SearchResult& result : index.search(query, index.count()))
            lines += result.url.toUtf8() + '\n';
        ToolCommand::writeStandardOutput(lines);
        return 0;
    }};

} // namespace
