/*
 * Tests UpdateArchive::extract on zip archives that a Python script writes at test time, and on
 * one fixed byte input. makeZip runs python3 with a generated program whose helpers write
 * Unix-mode entries: regular files deflated, and symbolic links with the target as their data.
 * Each test extracts into a fresh temporary folder. It then checks modes, sizes and link
 * resolution on disk, or the error's cause, the entry it names and the bound it reports. The table
 * test also checks, for every row, that nothing landed outside the output folder and that no file
 * passed the byte bound.
 */
#include "QuendrilPad/updates/UpdateArchive.h"

#include "TempDir.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>

namespace {

using Cause = UpdateArchive::ExtractError::Cause;

// Uses lstat rather than stat so a symbolic link's own mode is read, not its target's. If lstat
// fails, `info` stays zero-initialised and 0 comes back. Callers mask with 07777 to keep only
// permission and set-ID bits.
mode_t modeOf(const QString& path)
{
    struct stat info {};
    ::lstat(QFile::encodeName(path).constData(), &info);
    return info.st_mode;
}

// Writes a zip with Python's zipfile; `entries` is Python code adding to the ZipFile `z`, with
// the helpers f(name, data, mode) and link(name, target).
void makeZip(const QString& path, const QString& entries)
{
    // create_system = 3 makes readers take the top 16 bits of external_attr as a Unix mode. In f,
    // 0o100000 marks a regular file and is ORed with the given mode. link uses 0o120777, the
    // symbolic-link type with every permission bit, and stores the target as the entry's data.
    // `entries` follows a four-space indent, so it becomes the body of the `with` block, and
    // several statements joined by ';' stay on that one line.
    const QString program = QStringLiteral("import sys, zipfile\n"
                                           "def f(name, data, mode=0o644):\n"
                                           "    i = zipfile.ZipInfo(name); i.create_system = 3; "
                                           "i.external_attr = (0o100000 | mode) << 16\n"
                                           "    i.compress_type = zipfile.ZIP_DEFLATED\n"
                                           "    z.writestr(i, data)\n"
                                           "def link(name, target):\n"
                                           "    i = zipfile.ZipInfo(name); i.create_system = 3; "
                                           "i.external_attr = (0o120777) << 16\n"
                                           "    z.writestr(i, target)\n"
                                           "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n") +
                            QStringLiteral("    ") + entries + u'\n';
    QProcess python;
    // With `-c`, Python puts the output path in sys.argv[1], where the script's ZipFile call reads
    // it.
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), program, path});
    // ASSERT in a void helper returns only from makeZip, not from the calling test. Python's
    // stderr is attached so a traceback in the generated code shows in the failure.
    ASSERT_TRUE(python.waitForFinished(30'000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
}

} // namespace

namespace UpdateArchive {
// gtest finds a PrintTo in the type's own namespace by argument-dependent lookup, so a failed
// EXPECT_EQ on causes prints caseName instead of raw bytes.
void PrintTo(ExtractError::Cause cause, std::ostream* out)
{
    *out << caseName(cause);
}
} // namespace UpdateArchive

// Covers three things: modes, a deflated 5000-byte file whose size must come back whole, and links
// that resolve through other links. Take bin/up → '../../Contents/cur/..' from Contents/bin: '..'
// gives Contents, '..' gives A.app, 'Contents' gives A.app/Contents, 'cur' gives Contents/bin, and
// '..' gives Contents again. That is why its canonical path equals Contents.
TEST(UpdateArchive, UnpacksFilesAndFoldersWithTheirModes)
{
    TempDir temp;
    const QString zip = temp.filePath(QStringLiteral("a.zip"));
    makeZip(zip, QStringLiteral("f('A.app/Contents/bin/run', b'#!/bin/sh\\n', 0o755); "
                                "f('A.app/Contents/Info.plist', b'x' * 5000); "
                                "f('A.app/Contents/suid', b's', 0o4755); "
                                "link('A.app/Contents/inner', 'bin/run'); "
                                // Chains that stay inside.
                                "link('A.app/Contents/cur', 'bin'); "
                                "link('A.app/Contents/run2', 'cur/run'); "
                                "link('A.app/Contents/bin/up', '../../Contents/cur/..')"));
    const QString out = temp.mkdir(QStringLiteral("out"));
    const auto result = UpdateArchive::extract(zip, out);
    // Stops here on failure so none of the paths below is checked against a partial extraction.
    ASSERT_TRUE(result) << result.error().text().toStdString();
    EXPECT_EQ(modeOf(out + QStringLiteral("/A.app/Contents/bin/run")) & 07777, 0755u);
    EXPECT_EQ(QFileInfo(out + QStringLiteral("/A.app/Contents/Info.plist")).size(), 5000);
    // The archive asked for 0o4755, and only 0755 may come out.
    EXPECT_EQ(modeOf(out + QStringLiteral("/A.app/Contents/suid")) & 07777, 0755u)
        << "set-ID bits dropped";
    EXPECT_TRUE(QFileInfo(out + QStringLiteral("/A.app/Contents/inner")).isSymLink());
    EXPECT_EQ(QFileInfo(out + QStringLiteral("/A.app/Contents/run2")).canonicalFilePath(),
              QFileInfo(out + QStringLiteral("/A.app/Contents/bin/run")).canonicalFilePath());
    EXPECT_EQ(QFileInfo(out + QStringLiteral("/A.app/Contents/bin/up")).canonicalFilePath(),
              QFileInfo(out + QStringLiteral("/A.app/Contents")).canonicalFilePath());
}

// Found by the fuzzer: an entry whose header declares 64 KB and holds no data, then one of 8
// bytes. The first file was made as large as its header said while only data read was counted,
// so the two took 8 bytes more than the bound.
TEST(UpdateArchive, CountsAFileAsLargeAsItsHeaderDeclares)
{
    static const unsigned char input[] = {
        0x50, 0x4b, 0x03, 0x04, 0x14, 0x00, 0x00, 0x00, 0x00, 0x3f, 0x00, 0x00, 0x00, 0x80, 0x60,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x0d, 0x00, 0x00, 0x00,
        0x75, 0x51, 0x65, 0xd7, 0x6e, 0x64, 0x72, 0x69, 0x06, 0x00, 0x50, 0x61, 0x64, 0x00, 0x00,
        0x51, 0x00, 0x2f, 0x50, 0x4b, 0x03, 0x04, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x21, 0x00, 0x55, 0x79, 0x33, 0x49, 0x08, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x20,
        0x00, 0x00, 0x00, 0x51, 0x75, 0x65, 0x6e, 0x64, 0x72, 0x69, 0x6c, 0x20, 0x50, 0x61, 0x64,
        0x2f, 0x43, 0x6f, 0x6e, 0x74, 0x65, 0x6e, 0x74, 0x73, 0x2f, 0x29, 0x01, 0x00, 0x00, 0x06,
        0x00, 0xfd, 0x00, 0x00, 0x00, 0x00, 0x00};
    TempDir temp;
    const QString zip = temp.write(QStringLiteral("crash.zip"),
                                   QByteArray(reinterpret_cast<const char*>(input), sizeof input));
    const QString out = temp.mkdir(QStringLiteral("out"));
    // Fields are maxBytes and then maxEntries, as the later rows show by comparing error().limit
    // with each.
    const UpdateArchive::Limits limits{64 * 1024, 64};
    const auto result = UpdateArchive::extract(zip, out, limits);
    // Byte for byte names: the first one is not UTF-8.
    qint64 onDisk = 0;
    // Walks the raw, locally encoded bytes of `out` with std::filesystem so every file is reached
    // by its exact name. Only regular files count, so folders and links add nothing to the total.
    for (const auto& file :
         std::filesystem::recursive_directory_iterator(QFile::encodeName(out).toStdString()))
        if (file.is_regular_file())
            onDisk += qint64(file.file_size());
    // Checked before the failure is asserted, so the on-disk total is compared with maxBytes even
    // if extract unexpectedly succeeds.
    EXPECT_LE(onDisk, limits.maxBytes);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().cause, Cause::tooMuchData) << result.error().text().toStdString();
}

TEST(UpdateArchive, RefusesWhatReachesOutsideAndStopsAtItsBounds)
{
    // `limits` left as {} takes Limits' defaults. `path` is compared with error().path, and an
    // empty one means no entry is named.
    struct Row {
        const char* name;
        const char* entries;
        UpdateArchive::Limits limits;
        Cause cause;
        QString path; // the entry the error names
    };
    // The "link then write through it" row keeps its link inside the folder, so the write through
    // it is refused as an entry, not as a link outside. For "many small bombs", 300 KiB files
    // against a 1024 KiB bound reach 900 KiB after z0 to z2, so z3 would make 1200 KiB and is the
    // entry named.
    const Row rows[] = {
        {"dot-dot", "f('../escaped', b'x')", {}, Cause::unsafePath, "../escaped"},
        {"dot-dot inside",
         "f('A.app/../../escaped', b'x')",
         {},
         Cause::unsafePath,
         "A.app/../../escaped"},
        {"absolute",
         "f('/tmp/quendril-escaped', b'x')",
         {},
         Cause::unsafePath,
         "/tmp/quendril-escaped"},
        {"absolute link", "link('A.app/etc', '/etc')", {}, Cause::linkOutside, "A.app/etc"},
        {"link out", "link('A.app/up', '../../escaped')", {}, Cause::linkOutside, "A.app/up"},
        {"link then write through it",
         "link('A.app/up', '.'); f('A.app/up/x', b'x')",
         {},
         Cause::entryRefused,
         "A.app/up/x"},
        // The archive's own faults, which no retry on this computer mends.
        {"one path twice",
         "f('A.app/x', b'1'); f('A.app/x', b'2')",
         {},
         Cause::entryRefused,
         "A.app/x"},
        {"a file then a folder at its path",
         "f('A.app/a', b'1'); f('A.app/a/b', b'2')",
         {},
         Cause::entryRefused,
         "A.app/a/b"},
        {"a folder then a file at its path",
         "f('A.app/a/b', b'1'); f('A.app/a', b'2')",
         {},
         Cause::entryRefused,
         "A.app/a"},
        {"a name longer than the system takes",
         "f('A.app/' + 'n' * 300, b'x')",
         {},
         Cause::entryRefused,
         QStringLiteral("A.app/") + QString(300, u'n')},
        {"link up through a link to here",
         "link('x', '.'); link('L', 'x/..')",
         {},
         Cause::linkOutside,
         "L"},
        {"link up through two links",
         "link('A.app/d/x', '..'); link('A.app/y', 'd/x/../..')",
         {},
         Cause::linkOutside,
         "A.app/y"},
        {"link up through a link to a link",
         "link('A.app/here', '.'); link('A.app/h2', 'here'); link('A.app/out', 'h2/../..')",
         {},
         Cause::linkOutside,
         "A.app/out"},
        // A later link could make the folder that ".." climbs out of lead anywhere.
        {"link up through a folder not made yet",
         "link('a', 'b/..'); link('b', '.')",
         {},
         Cause::linkOutside,
         "a"},
        {"chain of more links than the system follows",
         "[link('l%d' % (n + 1), 'l%d' % n) for n in range(45)]",
         {},
         Cause::linkChainTooLong,
         "l42"},
        {"zip bomb",
         "f('A.app/zeros', bytes(20 * 1024 * 1024))",
         {1024 * 1024, 100},
         Cause::tooMuchData,
         "A.app/zeros"},
        {"many small bombs",
         "[f('A.app/z%d' % n, bytes(300 * 1024)) for n in range(8)]",
         {1024 * 1024, 100},
         Cause::tooMuchData,
         "A.app/z3"},
        {"too many entries",
         "[f('A.app/%d' % n, b'') for n in range(20)]",
         {1'000'000, 10},
         Cause::tooManyEntries,
         ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir temp;
        const QString zip = temp.filePath(QStringLiteral("bad.zip"));
        // Latin-1 is enough because every row's Python source is ASCII.
        makeZip(zip, QString::fromLatin1(row.entries));
        // Extracting into deep/out puts '../escaped' at deep/escaped and '../../escaped' at the
        // temporary root. These are the two places the checks below look.
        const QString out = temp.mkdir(QStringLiteral("deep/out"));
        const auto result = UpdateArchive::extract(zip, out, row.limits);
        // Skips the row on success, since error() may not be read from a successful result.
        if (result) {
            ADD_FAILURE() << "unpacked";
            continue;
        }
        EXPECT_EQ(result.error().cause, row.cause) << result.error().text().toStdString();
        EXPECT_EQ(result.error().path, row.path);
        // Only bound-related causes carry a limit. For link chains it is the fixed 40 rather than
        // anything from the row's Limits.
        if (row.cause == Cause::tooMuchData) {
            EXPECT_EQ(result.error().limit, row.limits.maxBytes);
        } else if (row.cause == Cause::tooManyEntries) {
            EXPECT_EQ(result.error().limit, row.limits.maxEntries);
        } else if (row.cause == Cause::linkChainTooLong) {
            EXPECT_EQ(result.error().limit, 40);
        }
        EXPECT_FALSE(QFileInfo::exists(temp.filePath(QStringLiteral("deep/escaped"))));
        EXPECT_FALSE(QFileInfo::exists(temp.filePath(QStringLiteral("escaped"))));
        // The absolute-path row aims at this fixed path outside the temporary folder, so it is
        // checked for every row.
        EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/quendril-escaped")));
        // QFileInfo reports size 0 for a missing file, so rows that never write this entry pass.
        // For the zip bomb it shows the partial file stayed within the 1 MiB bound.
        EXPECT_LE(QFileInfo(out + QStringLiteral("/A.app/zeros")).size(), 1024 * 1024);
    }
    TempDir temp;
    // Bytes that are not a zip at all must fail at opening, before anything is written into the
    // temporary folder itself.
    const auto notAZip =
        UpdateArchive::extract(temp.write(QStringLiteral("x.zip"), "not a zip"), temp.path());
    ASSERT_FALSE(notAZip);
    EXPECT_EQ(notAZip.error().cause, Cause::cannotOpen) << notAZip.error().text().toStdString();
}
