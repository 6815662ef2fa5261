/*
 * Runs the bash and zsh completion scripts from packaging/completions in real shells. Bash's
 * completion function is fed made-up command lines, and its offers are compared with expected
 * lists. Every option the built executable prints in --help must be offered by bash and described
 * in the zsh script. A last test installs the build into a temporary prefix with cmake --install
 * and compares the installed copies byte for byte with the sources.
 */
#include "TempDir.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

// The shell completions shipped with the package, run by the shells themselves.
namespace {

const QString completions = QStringLiteral(QUENDRIL_SOURCE_DIR "/packaging/completions");

// folder is the working folder, because file and folder completions list what is in it. The test
// fails if the shell takes over 20 s or exits non-zero, and its stderr is shown.
QByteArray runShell(const QString& shell, const QStringList& arguments, const QString& folder)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(shell, arguments);
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(20000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();
    return process.readAllStandardOutput();
}

// What bash offers for the command line `line`, the word under the cursor being the last one.
QStringList bashOffers(const QString& line, const QString& folder)
{
    // $0 is the completion script and $1 the command line. read splits the line on whitespace into
    // COMP_WORDS. A trailing space means the cursor starts a new word, so an empty word is
    // appended. For "quendril-pad --list --days " the words are quendril-pad, --list, --days and
    // "", and COMP_CWORD is 3.
    const QString script = QStringLiteral("source \"$0\"\n"
                                          "read -r -a COMP_WORDS <<< \"$1\"\n"
                                          "[[ $1 == *' ' ]] && COMP_WORDS+=('')\n"
                                          "COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
                                          "COMP_LINE=$1\n"
                                          "_quendril_pad\n"
                                          "printf '%s\\n' \"${COMPREPLY[@]}\"\n");
    const QByteArray out =
        runShell(u"bash"_qs, {u"-c"_qs, script, completions + u"/quendril-pad.bash", line}, folder);
    // Empty lines are dropped, so no offers gives an empty list. Sorting means the order the
    // function offers in does not matter.
    QStringList offers = QString::fromUtf8(out).split(u'\n', Qt::SkipEmptyParts);
    offers.sort();
    return offers;
}

QStringList helpOptions()
{
    QProcess process;
    process.start(QStringLiteral(QUENDRIL_PAD_EXE), {u"--help"_qs});
    EXPECT_TRUE(process.waitForFinished(20000));
    const QString help = QString::fromUtf8(process.readAllStandardOutput());
    QStringList options;
    // Takes "--" followed by a lowercase letter and then letters and hyphens, but not right after
    // a word character or a hyphen. "--days N" gives "--days", while "x--days" gives nothing.
    for (const QRegularExpressionMatch& match :
         QRegularExpression(u"(?<![\\w-])--[a-z][a-z-]*"_qs).globalMatch(help))
        options << match.captured();
    // An option may appear several times in --help, for instance in a description too. Each is
    // kept once.
    options.removeDuplicates();
    return options;
}

} // namespace

TEST(ShellCompletion, BashOffersEachModesOptions)
{
    TempDir temp;
    temp.mkdir(u"folder"_qs);
    temp.write(u"file.txt"_qs, "x");
    // The list must stay sorted, because it is compared exactly with the sorted offers.
    const QStringList modes = {
        u"--editor-demo"_qs, u"--export-plain"_qs, u"--help"_qs,        u"--history"_qs,
        u"--keychain-check"_qs, u"--list"_qs,     u"--new"_qs,         u"--new-sheet"_qs,
        u"--quick-note"_qs,  u"--restore-key"_qs,  u"--search"_qs,      u"--self-check"_qs,
        u"--toggle"_qs,      u"--version"_qs};
    const struct {
        const char* name;
        QString line;
        QStringList offers;
    } rows[] = {
        {"every mode", u"quendril-pad --"_qs, modes},
        {"a prefix", u"quendril-pad --se"_qs, {u"--search"_qs, u"--self-check"_qs}},
        {"the quick note with --new", u"quendril-pad --new --"_qs, {u"--quick-note"_qs}},
        {"files after --new",
         u"quendril-pad --new --quick-note f"_qs,
         {u"file.txt"_qs, u"folder"_qs}},
        {"--paths with --search", u"quendril-pad --search coffee --"_qs, {u"--paths"_qs}},
        {"words are not completed", u"quendril-pad --search cof"_qs, {}},
        {"--list's options", u"quendril-pad --list --"_qs, {u"--days"_qs, u"--paths"_qs}},
        {"a number after --days", u"quendril-pad --list --days "_qs, {}},
        {"folders only for the export", u"quendril-pad --export-plain f"_qs, {u"folder"_qs}},
        {"nothing after a mode without options", u"quendril-pad --restore-key --"_qs, {}},
    };
    // Gathers every offer from every row, so that each --help option is required to be offered by
    // at least one row.
    QSet<QString> offered;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QStringList offers = bashOffers(row.line, temp.path());
        EXPECT_EQ(offers, row.offers);
        offered.unite(QSet<QString>(offers.begin(), offers.end()));
    }

    const QStringList options = helpOptions();
    // At least 12 options, so an empty or cut-short --help can't pass the loop below without
    // checking anything.
    EXPECT_GE(options.size(), 12);
    for (const QString& option : options)
        EXPECT_TRUE(offered.contains(option)) << option.toStdString() << " is in --help";
}

TEST(ShellCompletion, BashRegistersAndZshParsesEveryOption)
{
    TempDir temp;
    // complete -p prints how the command is registered. It must name the _quendril_pad function.
    EXPECT_EQ(runShell(u"bash"_qs,
                       {u"-c"_qs, u"source \"$0\" && complete -p quendril-pad"_qs,
                        completions + u"/quendril-pad.bash"},
                       temp.path()),
              "complete -F _quendril_pad quendril-pad\n");

    const QString zsh = completions + u"/_quendril-pad";
    // zsh -n parses the script without running it. Empty output, together with exit code 0 in
    // runShell, means it parsed.
    EXPECT_EQ(runShell(u"zsh"_qs, {u"-n"_qs, zsh}, temp.path()), QByteArray());
    QFile file(zsh);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.startsWith(u"#compdef quendril-pad\n"_qs));
    // Each option must start a quoted spec, either '--opt[ with a description or '--opt: with a
    // message.
    for (const QString& option : helpOptions())
        EXPECT_TRUE(text.contains(QString(u"'" + option + u"[")) ||
                    text.contains(QString(u"'" + option + u":")))
            << option.toStdString() << " is in --help";
}

TEST(ShellCompletion, InstalledWhereTheShellsLookForThem)
{
    TempDir prefix;
    QProcess install;
    install.start(u"cmake"_qs, {u"--install"_qs, QStringLiteral(QUENDRIL_BINARY_DIR),
                                u"--prefix"_qs, prefix.path()});
    ASSERT_TRUE(install.waitForFinished(60000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAllStandardError().constData();

    const auto bytes = [](const QString& path) {
        QFile file(path);
        // A missing source reads as a placeholder, so it never equals an installed file that is
        // empty.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    };
    EXPECT_EQ(prefix.read(u"share/bash-completion/completions/quendril-pad"_qs),
              bytes(completions + u"/quendril-pad.bash"));
    EXPECT_EQ(prefix.read(u"share/zsh/vendor-completions/_quendril-pad"_qs),
              bytes(completions + u"/_quendril-pad"));
}
