/*
 * Tests the search panel: rows grouped under day headings, footer texts, dropping answers to old
 * queries, moving in the list with keys while typing, opening a sheet at its first match, the
 * preview's window and marks, and searching while NotebookLoader is still filling the index. The
 * last test checks SearchResultModel::firstMatch against SearchHighlighter::firstMatch on long
 * texts. PanelFixture makes a SheetStore over a temp notes folder, a SearchIndex and the
 * controller over both. It fixes the model's clock at noon and records every onOpen and onClose
 * call. settle waits for the controller's searches and then delivers posted events, so each answer
 * has reached the model before a check.
 */
#include "QuendrilPad/search/SearchPanelController.h"

#include "Eventually.h"
#include "TempDir.h"
#include "QuendrilCore/search/SearchHighlighter.h"
#include "QuendrilCore/search/SearchIndex.h"
#include "QuendrilCore/sheets/SheetStore.h"
#include "QuendrilPad/search/SearchResultModel.h"
#include "QuendrilPad/sheets/NotebookLoader.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <QThreadPool>

#include <atomic>

#include <gtest/gtest.h>

namespace {

// The model's clock is pinned to this moment, so the Today and Yesterday headings and the day
// titles do not depend on when the test runs.
const QDateTime noon(QDate(2024, 3, 6), QTime(12, 0));
const QString keysHint = u"   ↑↓ to move · ↩ to open · esc to close"_qs;

// The panel over a throwaway notes folder, shown in a window of its own.
struct PanelFixture {
    TempDir temp;
    QString folder = temp.mkdir(u"notes"_qs);
    std::shared_ptr<SheetStore> store =
        std::make_shared<SheetStore>(folder, QTimeZone::systemTimeZone(), SheetEncryption::off());
    std::shared_ptr<SearchIndex> index = std::make_shared<SearchIndex>();
    SearchPanelController search{index, store};
    QWidget view;
    // One entry for each onOpen call: the sheet and the range to select, or nothing for no
    // selection.
    QList<std::pair<SheetFile, std::optional<TextRange>>> opened;
    int closes = 0;

    // A hidden view paints nothing, so the test may hold the shared thread pool that painting
    // uses.
    explicit PanelFixture(bool visible = true)
    {
        search.model().now = [] { return noon; };
        search.onOpen = [this](const SheetFile& file, std::optional<TextRange> range) {
            opened.append({file, range});
        };
        search.onClose = [this] { ++closes; };
        view.resize(900, 600);
        if (!visible)
            return;
        view.show();
        view.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&view));
    }
    // With indexed false the file exists only in the store, and stays out of the index until the
    // loader adds it.
    SheetFile add(const QString& text, const QDateTime& date, bool indexed = true)
    {
        const auto file = store->create(text, date);
        EXPECT_TRUE(file);
        if (indexed)
            index->upsert(file->url, file->date, text);
        return *file;
    }
    void settle()
    {
        search.waitForSearches();
        // Answers come in as posted events, so without this a check could still see the rows of an
        // earlier search.
        QCoreApplication::sendPostedEvents();
    }
    void show()
    {
        search.show(&view);
        settle();
    }
    void type(const QString& text)
    {
        search.field()->setText(text);
        settle();
    }
    // Heading rows give their heading. Sheet rows give the file's base name, which the store
    // builds from the sheet's date and time, as the expected lists show.
    QStringList rowNames()
    {
        QStringList names;
        for (const auto& row : search.model().rows())
            names.append(row.isHeader() ? row.heading
                                        : QFileInfo(row.result.url).completeBaseName());
        return names;
    }
    QString selectedName()
    {
        const auto result = search.selectedResult();
        return result ? QFileInfo(result->url).completeBaseName() : QString();
    }
};

TEST(SearchPanelController, AnEmptyFieldListsEverySheetUnderItsDay)
{
    PanelFixture f;
    f.add(u"older"_qs, noon.addDays(-40));
    f.add(u"three days ago, later"_qs, noon.addDays(-3).addSecs(3600));
    f.add(u"three days ago"_qs, noon.addDays(-3));
    f.add(u"yesterday"_qs, noon.addDays(-1));
    f.add(u"this morning"_qs, noon.addSecs(-3 * 3600));
    f.add(u"just now"_qs, noon.addSecs(-60));
    f.show();
    // Newest first, each day's heading before its sheets. Of the two sheets three days back, the
    // one an hour later comes first.
    EXPECT_EQ(f.rowNames(), (QStringList{
                                u"Today"_qs,
                                u"2024-03-06 11.59.00"_qs,
                                u"2024-03-06 09.00.00"_qs,
                                u"Yesterday"_qs,
                                u"2024-03-05 12.00.00"_qs,
                                u"Sunday 3 March 2024"_qs,
                                u"2024-03-03 13.00.00"_qs,
                                u"2024-03-03 12.00.00"_qs,
                                u"Friday 26 January 2024"_qs,
                                u"2024-01-26 12.00.00"_qs,
                            }));
    // The selection starts on row 1, since row 0 is the Today heading.
    EXPECT_EQ(f.selectedName(), u"2024-03-06 11.59.00"_qs) << "the first sheet, not its heading";
    EXPECT_EQ(f.search.footer()->text(), u"6 sheets"_qs + keysHint);
    EXPECT_EQ(f.search.preview()->toPlainText(), u"just now"_qs);
}

TEST(SearchPanelController, FooterTexts)
{
    struct Row {
        const char* name;
        bool emptyQuery;
        qsizetype count;
        bool loading;
        QString text;
    };
    // At 500 the text switches to "First 500 sheets" whether or not the field is empty. While
    // loading, " · Loading…" is appended.
    const Row rows[] = {
        {"every sheet", true, 12, false, u"12 sheets"_qs},
        {"one found", false, 1, false, u"1 sheet found"_qs},
        {"none found", false, 0, false, u"0 sheets found"_qs},
        {"many found", false, 499, false, u"499 sheets found"_qs},
        {"the limit", false, 500, false, u"First 500 sheets"_qs},
        {"the limit, empty field", true, 500, false, u"First 500 sheets"_qs},
        {"while loading", false, 3, true, u"3 sheets found · Loading…"_qs},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(SearchPanelController::footerText(row.emptyQuery, row.count, row.loading),
                  row.text + keysHint);
    }
}

TEST(SearchPanelController, OnlyTheNewestSearchIsShown)
{
    PanelFixture f;
    for (int i = 0; i < 200; ++i)
        f.add(u"alpha %1"_qs.arg(i), noon.addSecs(-60 * i));
    f.add(u"beta"_qs, noon.addDays(-10));
    f.show();
    QSignalSpy resets(&f.search.model(), &QAbstractItemModel::modelReset);
    // Three keystrokes before any answer reaches the main thread.
    f.search.field()->setText(u"a"_qs);
    f.search.field()->setText(u"al"_qs);
    f.search.field()->setText(u"beta"_qs);
    f.settle();
    EXPECT_EQ(resets.count(), 1) << "the answers to 'a' and 'al' were dropped";
    EXPECT_EQ(f.search.model().rows().size(), 1u);
    EXPECT_EQ(f.search.footer()->text(), u"1 sheet found"_qs + keysHint);
}

TEST(SearchPanelController, KeysMoveInTheListWhileTheCaretStaysInTheField)
{
    PanelFixture f;
    for (int i = 0; i < 25; ++i)
        f.add(u"note %1"_qs.arg(i), noon.addDays(-i / 2).addSecs(-60 * (i % 2)));
    f.show();
    QLineEdit* field = f.search.field();
    // Rows: a heading and two sheets for each day.
    const auto& rows = f.search.model().rows();
    auto selectedRow = [&] { return f.search.table()->currentIndex().row(); };
    ASSERT_EQ(selectedRow(), 1);

    QTest::keyClick(field, Qt::Key_Down);
    EXPECT_EQ(selectedRow(), 2);
    QTest::keyClick(field, Qt::Key_Down);
    // Row 3 is the second day's heading, so Down from row 2 goes on to row 4.
    EXPECT_EQ(selectedRow(), 4) << "the heading is skipped";
    QTest::keyClick(field, Qt::Key_PageDown);
    EXPECT_FALSE(rows[size_t(selectedRow())].isHeader());
    EXPECT_GE(selectedRow(), 14);
    QTest::keyClick(field, Qt::Key_PageUp);
    EXPECT_FALSE(rows[size_t(selectedRow())].isHeader());
    QTest::keyClick(field, Qt::Key_PageUp);
    QTest::keyClick(field, Qt::Key_Up);
    EXPECT_EQ(selectedRow(), 1) << "up from the first sheet keeps it";
    EXPECT_EQ(f.search.table()->verticalScrollBar()->value(), 0) << "with its heading in view";
    for (int i = 0; i < 60; ++i)
        QTest::keyClick(field, Qt::Key_Down);
    const int last = selectedRow();
    EXPECT_EQ(last, int(rows.size()) - 1);
    QTest::keyClick(field, Qt::Key_Down);
    EXPECT_EQ(selectedRow(), last) << "down on the last row does nothing";
    // Focus never leaves the field, and no key above opened a sheet.
    EXPECT_EQ(QApplication::focusWidget(), field);
    EXPECT_TRUE(f.opened.isEmpty());

    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(f.search.isShown());
    EXPECT_EQ(f.closes, 1);
}

TEST(SearchPanelController, ReturnOpensTheSheetAtItsFirstMatch)
{
    struct Row {
        const char* name;
        QString query;
        std::optional<TextRange> range;
        // The text of the sheet's open tab, when a failing save has left the file behind it.
        std::optional<QString> openText = std::nullopt;
    };
    // In "Order\nlatte, Café au lait", "Order\n" is 6 characters and "latte, " is 7, so Café spans
    // 13 to 17. With both terms, Café comes before lait and wins. In the open tab's text, "Typed
    // first. " adds 13, so the range is 26 to 30.
    const Row rows[] = {
        {"a match ignores case and accents", u"cafe"_qs, TextRange{13, 17}},
        {"the earliest of the terms", u"LAIT café"_qs, TextRange{13, 17}},
        {"an empty field opens with no selection", QString(), std::nullopt},
        {"in the open tab's text", u"cafe"_qs, TextRange{26, 30},
         u"Typed first. Order\nlatte, Café au lait"_qs},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PanelFixture f;
        // openText hands the search the open tab's text for the file; null means no tab text, so
        // the file on disk is searched.
        f.search.openText = [&row](const QString&) { return row.openText; };
        const SheetFile file = f.add(u"Order\nlatte, Café au lait"_qs, noon);
        f.show();
        f.type(row.query);
        QTest::keyClick(f.search.field(), Qt::Key_Return);
        ASSERT_EQ(f.opened.size(), 1);
        EXPECT_EQ(f.opened[0].first, file);
        EXPECT_EQ(f.opened[0].second, row.range);
        EXPECT_FALSE(f.search.isShown());
        EXPECT_EQ(f.closes, 1);
    }
}

TEST(SearchPanelController, ReturnBeforeTheNewestAnswerOpensWhatThatSearchFinds)
{
    PanelFixture f;
    f.add(u"alpha"_qs, noon);
    const SheetFile beta = f.add(u"beta"_qs, noon.addDays(-1));
    f.show();
    f.type(u"alpha"_qs);
    // Return comes before the answer for "beta" is settled, yet the sheet opened is beta at 0 to
    // 4, the match of the newest query rather than the alpha row still shown.
    f.search.field()->setText(u"beta"_qs);
    QTest::keyClick(f.search.field(), Qt::Key_Return);
    f.settle();
    ASSERT_EQ(f.opened.size(), 1);
    EXPECT_EQ(f.opened[0].first, beta);
    EXPECT_EQ(f.opened[0].second, (TextRange{0, 4}));
    EXPECT_FALSE(f.search.isShown());
}

TEST(SearchPanelController, ASheetShortenedWhileThePanelWasClosedShowsAndOpensItsNewText)
{
    const auto filler = [](qsizetype size) {
        QString text;
        while (text.size() < size)
            text += u"filler line of a long sheet\n"_qs;
        return text;
    };
    struct Row {
        const char* name;
        QString newText;
    };
    const Row rows[] = {
        {"now shorter than the preview's window", u"short now\nthe needle\n"_qs},
        {"still longer than the preview's window",
         u"short now\nthe needle\n"_qs + filler(17'000)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PanelFixture f;
        const SheetFile first = f.add(filler(20'000) + u"the needle at the end\n"_qs, noon);
        f.add(filler(20'000) + u"another needle at the end\n"_qs, noon.addDays(-1));
        f.show();
        f.type(u"needle"_qs);
        ASSERT_EQ(f.search.selectedResult()->url, first.url);
        QLineEdit* field = f.search.field();
        // Down and Escape leave the second sheet selected and close the panel before the first
        // file is rewritten behind it.
        QTest::keyClick(field, Qt::Key_Down);
        QTest::keyClick(field, Qt::Key_Escape);

        QFile file(first.url);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(row.newText.toUtf8());
        file.close();
        // Keys before the new search's answer meet the rows of the last one.
        f.search.show(&f.view);
        // No settle follows show, so Up acts on the rows of the last search and goes back to the
        // first sheet. The preview must come from the rewritten file, with no text past its new
        // end.
        QTest::keyClick(field, Qt::Key_Up);
        ASSERT_EQ(f.search.selectedResult()->url, first.url);
        const QString preview = f.search.preview()->toPlainText();
        EXPECT_TRUE(preview.contains(u"the needle"_qs)) << preview.left(200).toStdString();
        EXPECT_TRUE(row.newText.contains(preview)) << "nothing from past the text's end";

        QTest::keyClick(field, Qt::Key_Return);
        f.settle();
        ASSERT_EQ(f.opened.size(), 1);
        EXPECT_EQ(f.opened[0].first, first);
        const qsizetype at = row.newText.indexOf(u"needle"_qs);
        // "needle" is 6 characters, so the range runs from its index in the new text to that index
        // plus 6.
        EXPECT_EQ(f.opened[0].second, (TextRange{at, at + 6}));
    }
}

TEST(SearchPanelController, ThePreviewMarksEveryHitAndHoldsOnlyAWindowOfALongSheet)
{
    PanelFixture f;
    QString big;
    for (int i = 0; i < 200'000; ++i)
        big += u"line %1 of a long sheet\n"_qs.arg(i);
    big += u"the needle is here\n"_qs;
    for (int i = 0; i < 1000; ++i)
        big += u"after\n"_qs;
    f.add(big, noon);
    f.add(u"Needle one, NEEDLE two, needle three"_qs, noon.addDays(-1));
    f.show();
    f.type(u"needle"_qs);
    ASSERT_EQ(f.search.model().rows().size(), 2u);
    // The big sheet has 200,000 lines before its hit; the preview holds fewer than 20,000
    // characters around it, and marks that single hit.
    EXPECT_LT(f.search.preview()->toPlainText().size(), 20'000) << "not the whole sheet";
    EXPECT_TRUE(f.search.preview()->toPlainText().contains(u"the needle is here"_qs));
    EXPECT_EQ(f.search.preview()->extraSelections().size(), 1);

    // Down selects the second sheet, where matching ignores case, so all three spellings are
    // marked.
    QTest::keyClick(f.search.field(), Qt::Key_Down);
    const auto marks = f.search.preview()->extraSelections();
    QStringList marked;
    for (const auto& mark : marks)
        marked.append(mark.cursor.selectedText());
    EXPECT_EQ(marked, (QStringList{u"Needle"_qs, u"NEEDLE"_qs, u"needle"_qs}));
}

TEST(SearchPanelController, ThePreviewShowsAndMarksTheHitsWhateverEndsTheLines)
{
    QString longSheet;
    for (int i = 0; i < 2000; ++i)
        longSheet += u"line %1 of a long sheet\r\n"_qs.arg(i);
    longSheet += u"the needle is here\r\nand a needle there\r\n"_qs;
    struct Row {
        const char* name;
        QString text;
        qsizetype hits;
    };
    const Row rows[] = {
        {"a line before the hit", u"first line\r\nthe needle\r\n"_qs, 1},
        {"hits on several lines", u"needle\r\none\r\ntwo needle\r\n\r\nthe last needle"_qs, 3},
        {"a long sheet, shown from a few lines above its hit", longSheet, 2},
        {"a hit far into one long line", QString(30'000, u'x') + u" needle"_qs, 1},
        {"a long sheet of lone CR line ends", QString(longSheet).replace(u"\r\n"_qs, u"\r"_qs), 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PanelFixture f;
        f.add(row.text, noon);
        f.show();
        f.type(u"needle"_qs);
        ASSERT_TRUE(f.search.selectedResult());
        QStringList marked;
        for (const auto& mark : f.search.preview()->extraSelections())
            marked.append(mark.cursor.selectedText());
        // Each mark must select exactly "needle". This only holds if the offsets stay right past
        // the CR LF or lone CR line ends, and deep into one long line.
        EXPECT_EQ(marked, QStringList(row.hits, u"needle"_qs));
    }
}

TEST(SearchPanelController, ASearchWhileTheLoaderIsStillFillingTheIndex)
{
    // Hidden, so painting never waits on the pool this test fills below.
    PanelFixture f(false);
    for (int i = 0; i < 30; ++i)
        f.add(u"sheet %1"_qs.arg(i), noon.addSecs(-60 * i), false);
    // The loader works on the shared pool; while every worker there is busy, its load waits.
    std::atomic<bool> release = false;
    QThreadPool* pool = QThreadPool::globalInstance();
    // Busy loops on every thread of the shared pool hold the loader's work back until release is
    // set.
    for (int i = 0; i < pool->maxThreadCount(); ++i)
        pool->start([&release] {
            while (!release)
                QThread::msleep(2);
        });
    NotebookLoader loader(f.store, f.index);
    f.search.isLoading = [&loader] { return loader.loading(); };
    std::optional<qsizetype> loaded;
    loader.start([](const QString&) {}, [&](qsizetype count) { loaded = count; });

    f.show();
    f.type(u"sheet"_qs);
    EXPECT_TRUE(f.search.footer()->text().endsWith(u" · Loading…"_qs + keysHint))
        << f.search.footer()->text().toStdString();
    // The search ran against an index the loader has not finished, so fewer than 30 sheets are
    // found.
    EXPECT_LT(f.search.model().rows().size(), 30u);

    release = true;
    ASSERT_EVENTUALLY(loaded);
    // The last search ran before the load finished, so it is run again to see all 30 sheets.
    f.search.runSearch();
    f.settle();
    EXPECT_EQ(f.search.footer()->text(), u"30 sheets found"_qs + keysHint);
    loader.stopWatching();
}

} // namespace

namespace {

TEST(SearchResultModel, FirstMatchOfALongSheetIsTheOneOfTheWholeText)
{
    QString filler;
    while (filler.size() < 150'000)
        filler += u"plain ascii filler line without the words\n"_qs;
    struct Row {
        const char* name;
        QString text;
        QString query;
    };
    // The filler of at least 150,000 characters puts each hit far into the text. The rows cover
    // case, accents, ß against SS, non-ASCII terms, the earlier of two terms, a phrase, CR LF, no
    // match and a single line of 200,000 characters.
    const Row rows[] = {
        {"upper case in an ASCII block", filler + u"the NEEDLE\n"_qs + filler, u"needle"_qs},
        {"an accent folds away", filler + u"Café au lait\n"_qs, u"cafe"_qs},
        {"a term that folds to ASCII", filler + u"Straße\n"_qs, u"STRASSE"_qs},
        {"a term that is not ASCII", filler + u"ωmega\n"_qs + filler, u"ΩMEGA"_qs},
        {"the earliest of two terms", filler + u"beta\n"_qs + filler + u"alpha\n"_qs,
         u"alpha beta"_qs},
        {"a phrase", filler + u"New York\n"_qs, u"\"new york\""_qs},
        {"CR LF line ends", QString(filler).replace(u'\n', u"\r\n"_qs) + u"end\r\n"_qs, u"end"_qs},
        {"nothing", filler, u"absent"_qs},
        {"a line longer than a block", QString(200'000, u'x') + u" hit"_qs, u"hit"_qs},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const SearchQuery query(row.query);
        // Each result must equal what SearchHighlighter::firstMatch finds over the whole text,
        // including when there is no match.
        EXPECT_EQ(SearchResultModel::firstMatch(row.text, query),
                  SearchHighlighter::firstMatch(row.text, query));
    }
}

} // namespace
