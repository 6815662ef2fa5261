/*
 * Checks LineIndex against fixed texts and random edits, where the index holds the offset at which
 * each line starts. The constructor and starts() give those offsets, and breakStarts() gives the
 * offset just after each break within a span of a text. update() adjusts an index in place after a
 * replacement, given either the whole new text or a window of it with the window's offset. The
 * last test rebuilds an index from scratch after every random edit and requires the updated index
 * to equal it.
 */
#include "QuendrilCore/text/LineIndex.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

TEST(LineIndex, BreaksAtLFCRLFAndLoneCR)
{
    // One row: a label for traces, the input text and the expected line starts, the first of which
    // is 0 in every row.
    struct Case {
        const char* name;
        QString text;
        QList<qsizetype> starts;
    } rows[] = {
        {"empty", QString(), {0}},
        {"a LF", u"a\n"_qs, {0, 2}},
        {"a lone CR", u"a\rb"_qs, {0, 2}},
        {"a lone CR at the end", u"a\r"_qs, {0, 2}},
        {"the separators do not break", u"a\u2028b\u2029c\u0085"_qs, {0}},
        {"CR LF counts once", u"a\r\nb\n\n"_qs, {0, 3, 5, 6}},
        {"LF CR is two breaks", u"a\n\rb"_qs, {0, 2, 3}},
        {"CR CR LF", u"\r\r\nb"_qs, {0, 1, 3}},
    };
    for (const Case& row : rows) {
        // Puts the row's label into any failure message from this iteration.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(LineIndex(row.text).starts(), row.starts);
    }
    // A default-built index reports the same single start as an empty string.
    EXPECT_EQ(LineIndex().starts(), (QList<qsizetype>{0}));

    const LineIndex index(u"a\n"_qs);
    EXPECT_EQ(index.lineCount(), 2);
    EXPECT_EQ(index.lineNumber(2), 2);
    EXPECT_EQ(index.lineNumber(1), 1);
    EXPECT_EQ(index.lineStart(1), 0);
    // Offsets past the end give the last line's start, and negative offsets give the first line's
    // start.
    EXPECT_EQ(index.lineStart(5), 2);
    EXPECT_EQ(index.lineStart(-3), 0);
}

TEST(LineIndex, ScansAcrossBlockBoundaries)
{
    // LFs on both sides of every 4,096-unit block edge, and a range that starts mid-text.
    QString text(3 * 4096 + 10, u'x');
    // Offsets 4095 and 8191 are the last units of the first two blocks, and 4096 and 8192 the
    // first units of the next.
    for (qsizetype at : {0, 4094, 4095, 4096, 8191, 8192, 12295})
        text[at] = u'\n';
    // The second value is a length, and each LF at n yields n + 1, so the LF at 4095 yields 4096.
    EXPECT_EQ(LineIndex::breakStarts(text, {0, text.size()}),
              (QList<qsizetype>{1, 4095, 4096, 4097, 8192, 8193, 12296}));
    // Offsets 4095 through 8191 are covered, so the LFs at 4095, 4096 and 8191 give 4096, 4097 and
    // 8192.
    EXPECT_EQ(LineIndex::breakStarts(text, {4095, 4097}), (QList<qsizetype>{4096, 4097, 8192}));

    // A CR LF pair split by a block edge is one break, a lone CR at the last unit of a block
    // is one, CR CR LF and LF CR are two breaks each, and a range ending between CR and LF
    // does not hold the pair's break.
    QString paired(3 * 4096, u'x');
    // The units at 100, 101 and 102 are CR, CR, LF, giving a lone-CR break at 101 and a pair break
    // at 103.
    paired.replace(100, 3, u"\r\r\n"_qs);
    paired.replace(200, 2, u"\n\r"_qs);
    paired[4095] = u'\r';
    paired[4096] = u'\n';
    // A lone CR that is the last unit of the second block, with no following LF, gives 8192.
    paired[8191] = u'\r';
    EXPECT_EQ(LineIndex::breakStarts(paired, {0, paired.size()}),
              (QList<qsizetype>{101, 103, 201, 202, 4097, 8192}));
    // The span covers offsets 1000 through 4095, ending on the CR whose LF sits at 4096, so
    // nothing is reported.
    EXPECT_EQ(LineIndex::breakStarts(paired, {1000, 3096}), QList<qsizetype>{});
}

TEST(LineIndex, UpdateAfterDeletingALine)
{
    LineIndex index(u"a\nb\nc"_qs);
    // Removing "\nb" at offset 1 leaves an empty edited span at 1 and a size change of -2, and the
    // old start 4 collapses to 2.
    index.update({1, 0}, -2, u"a\nc"_qs);
    EXPECT_EQ(index.starts(), (QList<qsizetype>{0, 2}));
}

TEST(LineIndex, UpdateMakesAndSplitsCRLFPairs)
{
    // replaced is a lower-and-upper range in the old text, while update() takes the new text's
    // span: the same lower, with the replacement's length.
    struct Case {
        const char* name;
        QString before;
        TextRange replaced;
        QString replacement;
        QList<qsizetype> starts;
    } rows[] = {
        {"LF typed after a lone CR", u"a\rb"_qs, {2, 2}, u"\n"_qs, {0, 3}},
        {"CR typed before an LF", u"a\nb"_qs, {1, 1}, u"\r"_qs, {0, 3}},
        {"text typed between CR and LF", u"a\r\nb"_qs, {2, 2}, u"x"_qs, {0, 2, 4}},
        {"what stood between CR and LF deleted", u"a\rx\nb"_qs, {2, 3}, QString(), {0, 3}},
        {"the LF of a pair deleted", u"a\r\nb"_qs, {2, 3}, QString(), {0, 2}},
        {"the CR of a pair at the start deleted", u"\r\nb"_qs, {0, 1}, QString(), {0, 1}},
        {"a lone CR typed at the end", u"ab"_qs, {2, 2}, u"\r"_qs, {0, 3}},
    };
    for (const Case& row : rows) {
        SCOPED_TRACE(row.name);
        LineIndex index(row.before);
        const QString after =
            QString(row.before).replace(row.replaced.lower, row.replaced.length(), row.replacement);
        index.update({row.replaced.lower, row.replacement.size()},
                     row.replacement.size() - row.replaced.length(), after);
        EXPECT_EQ(index.starts(), row.starts);
        // A fresh build of the edited text must agree, so each expected row is checked against the
        // constructor too.
        EXPECT_EQ(LineIndex(after).starts(), row.starts);
    }
}

// Each edit is given either the whole text or only the units around it, as the editor gives a
// long text's.
TEST(LineIndex, UpdateAgreesWithRebuildAfterRandomEdits)
{
    // The fixed seed makes every run draw the same texts and edits, so a failure can be replayed.
    QRandomGenerator random(7);
    // LF appears twice, so it is drawn about twice as often as each other unit.
    const char16_t alphabet[] = {u'a', u'\n', u'\r', u'b', u'\n'};
    const auto randomText = [&](int maxLength) {
        QString s;
        for (int k = random.bounded(maxLength + 1); k > 0; --k)
            s.append(QChar(alphabet[random.bounded(int(std::size(alphabet)))]));
        return s;
    };
    for (int run = 0; run < 200; ++run) {
        QString text = randomText(40);
        LineIndex index(text);
        for (int step = 0; step < 30; ++step) {
            const qsizetype lower = random.bounded(text.size() + 1);
            // upper lies between lower and the text's end, so the replaced range is always inside
            // the text and may be empty.
            const qsizetype upper = lower + random.bounded(text.size() - lower + 1);
            const QString replacement = randomText(6);
            text.replace(lower, upper - lower, replacement);
            const TextSpan edited{lower, replacement.size()};
            const qsizetype change = replacement.size() - (upper - lower);
            if (step % 2 == 0) {
                index.update(edited, change, text);
            } else {
                // The window reaches one unit beyond each side of the replacement, clipped to the
                // text, and the last argument gives its offset in the whole text.
                const qsizetype from = std::max<qsizetype>(lower - 1, 0);
                const qsizetype to = std::min(text.size(), edited.end() + 1);
                index.update(edited, change, QStringView(text).sliced(from, to - from), from);
            }
            const LineIndex fresh(text);
            // ASSERT ends the run at the first mismatch, since later steps would build on a wrong
            // index.
            ASSERT_EQ(index.starts(), fresh.starts()) << "run " << run << " step " << step;
            ASSERT_EQ(index, fresh);
            // One random offset per step, the end included, checks lookups as well as the list of
            // starts.
            const qsizetype probe = random.bounded(text.size() + 1);
            ASSERT_EQ(index.lineNumber(probe), fresh.lineNumber(probe));
            ASSERT_EQ(index.lineStart(probe), fresh.lineStart(probe));
        }
    }
}
