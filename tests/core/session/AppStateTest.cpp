/*
 * Tests how AppState, the saved tabs with their front index, window frame and writing days, goes
 * to and from JSON. The cases cover key order and omitted empty values in the output, round trips
 * of extreme numbers, and rejection of the whole file for any ill-typed field. They also cover
 * refusal of anything but a small regular file, and restored(), which drops tabs whose file is
 * gone and moves the front index to a tab nearby.
 */
#include "QuendrilCore/session/AppState.h"

#include "InChild.h"
#include "TempDir.h"

#include <QFile>
#include <QSet>

#include <gtest/gtest.h>

#include <limits>

#include <sys/stat.h>
#include <unistd.h>

namespace {
// A first tab with every field set and a second with only its required ones, so both present and
// absent optionals are written.
AppState sample()
{
    return {{TabState{u"/notes/2024-03-05 09.07.03.txt"_qs, 12, 40.5, true, u"2024-03-05"_qs},
             TabState{std::nullopt, 0, 0, false, std::nullopt}},
            1,
            u"{{200, 150}, {900, 640}}"_qs,
            {u"2024-03-04"_qs, u"2024-03-05"_qs},
            std::nullopt};
}
} // namespace

TEST(AppState, WritesSortedKeysAndReadsBackEqual)
{
    TempDir temp;
    const QString url = temp.filePath(u"deeper/folder/state.json"_qs);
    // The folders on the way do not exist yet, so save has to create them.
    ASSERT_TRUE(sample().save(url));
    EXPECT_EQ(AppState::load(url), sample());

    const QByteArray json = temp.read(u"deeper/folder/state.json"_qs);
    // Keys come out sorted at every level; each one is searched for from just past the previous
    // hit, so the list checks order, and the second tab shows absent optionals skipped while a
    // false pinned is still written.
    const QList<QByteArray> order = {"\"activeIndex\"", "\"tabs\"", "\"caret\"", "\"lastUsed\"",
                                     "\"path\"", "\"pinned\"", "\"scrollY\"", "\"caret\"",
                                     "\"pinned\"", "\"scrollY\"", "\"windowFrame\"", "\"writingDays\""};
    qsizetype at = 0;
    for (const QByteArray& key : order) {
        const qsizetype found = json.indexOf(key, at);
        ASSERT_GT(found, -1) << key.constData() << " in order in\n" << json.constData();
        at = found + 1;
    }
    // Empty optionals are left out rather than written as null, the unset last field of sample()
    // included.
    EXPECT_FALSE(json.contains("null"));
    EXPECT_FALSE(json.contains("quickNoteSize"));
    EXPECT_TRUE(json.contains("\"scrollY\": 40.5"));
    // A whole-valued double prints without a fraction, and the line break shows scrollY is the
    // last key of the second tab.
    EXPECT_TRUE(json.contains("\"scrollY\": 0\n"));
}

TEST(AppState, EveryStateTheWriterTakesIsReadBack)
{
    constexpr double infinity = std::numeric_limits<double>::infinity();
    constexpr qint64 most = std::numeric_limits<qint64>::max();
    constexpr qint64 least = std::numeric_limits<qint64>::min();
    struct Row {
        const char* name;
        double scrollY;
        qint64 caret;
        qint64 activeIndex;
        double scrollYRead; // JSON has no spelling for the non-finite ones: the top of the text
    };
    // NaN and both infinities come back as 0, the top of the text; the largest double survives,
    // and so do the qint64 extremes, exactly, which a trip through double could not give.
    const Row rows[] = {
        {"scrolled to not a number", std::numeric_limits<double>::quiet_NaN(), 7, 0, 0},
        {"scrolled to infinity", infinity, 7, 0, 0},
        {"scrolled to minus infinity", -infinity, 7, 0, 0},
        {"the largest finite offset", std::numeric_limits<double>::max(), 7, 0,
         std::numeric_limits<double>::max()},
        {"positions beyond what a double holds exactly", 1.5, most, least, 1.5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir temp;
        const QString url = temp.filePath(u"state.json"_qs);
        AppState state = sample();
        state.tabs[0].scrollY = row.scrollY;
        state.tabs[0].caret = row.caret;
        state.activeIndex = row.activeIndex;
        ASSERT_TRUE(state.save(url));
        const std::optional<AppState> read = AppState::load(url);
        EXPECT_TRUE(read) << temp.read(u"state.json"_qs).constData();
        if (!read)
            continue;
        AppState expected = state;
        expected.tabs[0].scrollY = row.scrollYRead;
        EXPECT_EQ(*read, expected);
    }

    // Whole numbers past 64 bits, as a hand or another writer may leave them, are taken at the
    // nearest position.
    const auto huge = AppState::decode(
        R"({"tabs": [{"caret": 1e30, "scrollY": 0}, {"caret": -1e30, "scrollY": 0}], "activeIndex": 1e19})");
    // 1e30 and -1e30 clamp to the qint64 ends, and 1e19, just over the largest qint64, clamps to
    // the top.
    ASSERT_TRUE(huge);
    EXPECT_EQ(huge->tabs[0].caret, most);
    EXPECT_EQ(huge->tabs[1].caret, least);
    EXPECT_EQ(huge->activeIndex, most);
}

TEST(AppState, AnyBadValueDiscardsTheWholeFile)
{
    struct Row {
        const char* name;
        const char* json;
        bool valid;
    };
    // decode succeeds or fails as a whole: a null counts as absent and unknown keys are ignored,
    // but a missing required field, a value of the wrong JSON type, a fraction where a whole
    // number is due, or a root that is not an object rejects it.
    const Row rows[] = {
        {"minimal", R"({"tabs": [], "activeIndex": 0})", true},
        {"nulls are absent", R"({"tabs": [{"caret": 1, "scrollY": 2, "path": null, "pinned": null}],
            "activeIndex": 0, "writingDays": null, "windowFrame": null, "extra": [1]})", true},
        {"tabs missing", R"({"activeIndex": 0})", false},
        {"activeIndex missing", R"({"tabs": []})", false},
        {"activeIndex fractional", R"({"tabs": [], "activeIndex": 0.5})", false},
        {"a tab without caret", R"({"tabs": [{"scrollY": 0}], "activeIndex": 0})", false},
        {"scrollY as text", R"({"tabs": [{"caret": 0, "scrollY": "0"}], "activeIndex": 0})", false},
        {"pinned as number", R"({"tabs": [{"caret": 0, "scrollY": 0, "pinned": 1}], "activeIndex": 0})", false},
        {"a day that is not text", R"({"tabs": [], "activeIndex": 0, "writingDays": [20240305]})", false},
        {"not an object", R"([])", false},
        {"not JSON", "tabs", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(AppState::decode(row.json).has_value(), row.valid);
    }
    // Absent optional fields take defaults: pinned is false and there are no writing days.
    const auto lenient = AppState::decode(R"({"tabs": [{"caret": 3, "scrollY": 1}], "activeIndex": 0})");
    ASSERT_TRUE(lenient);
    EXPECT_FALSE(lenient->tabs[0].pinned);
    EXPECT_TRUE(lenient->writingDays.isEmpty());
    // A file that cannot be opened gives no state.
    EXPECT_FALSE(AppState::load(u"/nonexistent/state.json"_qs));
}

// A pipe at state.json would hold the launch in its open until a writer came, and a huge file
// would be read whole: neither is a state of ours.
TEST(AppState, WhatIsNotASmallRegularFileIsNoStateAndNeverWaitedFor)
{
    TempDir temp;
    // A named pipe, a folder and an oversized file sit beside a good state.json, which must still
    // load, so each refusal is shown to depend on what the file is.
    ASSERT_EQ(::mkfifo(QFile::encodeName(temp.filePath(u"pipe.json"_qs)).constData(), 0600), 0);
    temp.mkdir(u"folder.json"_qs);
    // Valid JSON all the same: only the size refuses it.
    temp.write(u"huge.json"_qs, sample().encoded() + QByteArray(AppState::maximumFileSize, ' '));
    temp.write(u"state.json"_qs, sample().encoded());
    // load runs in a child process so a blocking open or read cannot hang the run; the child
    // returns a text listing problems, and an empty text passes.
    const QString report = inChild([&]() -> QString {
        ::alarm(10); // a read that waits ends the child, which fails the test
        QString problems;
        for (const char* name : {"pipe.json", "folder.json", "huge.json"}) {
            if (AppState::load(temp.filePath(QString::fromUtf8(name))))
                problems += QString::fromUtf8(name) + u" was read; "_qs;
        }
        if (AppState::load(temp.filePath(u"state.json"_qs)) != sample())
            problems += u"state.json was not read"_qs;
        return problems;
    });
    EXPECT_EQ(report, QString());
}

TEST(AppState, RestoredDropsGoneTabsAndKeepsTheFrontNearby)
{
    const QString today = u"2024-03-07"_qs;
    // Builds a tab with a path or none and a last-used day, 2024-03-01 unless given.
    auto tab = [](const char* path, const char* lastUsed = "2024-03-01") {
        return TabState{path ? std::optional(QString::fromLatin1(path)) : std::nullopt, 0, 0, false,
                        lastUsed ? std::optional(QString::fromLatin1(lastUsed)) : std::nullopt};
    };
    struct Row {
        const char* name;
        QList<TabState> tabs;
        qint64 activeIndex;
        QSet<QString> existing;
        QStringList keptPaths;
        qint64 expectedActive;
    };
    // The front moves to the tab before a dropped front one, or to the next if it was first, and
    // an index outside the list is clamped: 9 of two tabs becomes 1, and -3 becomes 0.
    const Row rows[] = {
        {"front tab deleted: the one before it", {tab("/a"), tab("/b"), tab("/c")}, 1, {u"/a"_qs, u"/c"_qs},
         {u"/a"_qs, u"/c"_qs}, 0},
        {"first deleted and in front: the next one", {tab("/a"), tab("/b"), tab("/c")}, 0, {u"/b"_qs, u"/c"_qs},
         {u"/b"_qs, u"/c"_qs}, 0},
        {"front kept", {tab("/a"), tab("/b"), tab("/c")}, 2, {u"/a"_qs, u"/b"_qs, u"/c"_qs},
         {u"/a"_qs, u"/b"_qs, u"/c"_qs}, 2},
        {"index past the end", {tab("/a"), tab("/b")}, 9, {u"/a"_qs, u"/b"_qs}, {u"/a"_qs, u"/b"_qs}, 1},
        {"negative index", {tab("/a"), tab("/b")}, -3, {u"/a"_qs, u"/b"_qs}, {u"/a"_qs, u"/b"_qs}, 0},
        {"tabs without a path go", {tab(nullptr), tab("/b")}, 0, {u"/b"_qs}, {u"/b"_qs}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AppState state;
        state.tabs = row.tabs;
        state.activeIndex = row.activeIndex;
        // The callback says whether a path still exists; a tab with no path is dropped like a gone
        // one.
        const AppState result = state.restored([&](const QString& p) { return row.existing.contains(p); }, today);
        QStringList paths;
        for (const TabState& kept : result.tabs)
            paths << kept.path.value_or(QString());
        EXPECT_EQ(paths, row.keptPaths);
        EXPECT_EQ(result.activeIndex, row.expectedActive);
    }

    AppState onlyNew;
    onlyNew.tabs = {tab(nullptr), tab("/gone", nullptr)};
    onlyNew.windowFrame = u"{{1, 2}, {3, 4}}"_qs;
    onlyNew.writingDays = {u"2024-03-01"_qs};
    // When every tab goes, one new empty tab last used today takes index 0, and the window frame
    // and writing days pass through unchanged.
    const AppState fresh = onlyNew.restored([](const QString&) { return false; }, today);
    ASSERT_EQ(fresh.tabs.size(), 1);
    EXPECT_EQ(fresh.tabs[0], (TabState{std::nullopt, 0, 0, false, today}));
    EXPECT_EQ(fresh.activeIndex, 0);
    EXPECT_EQ(fresh.windowFrame, onlyNew.windowFrame);
    EXPECT_EQ(fresh.writingDays, onlyNew.writingDays);

    AppState undated;
    undated.tabs = {tab("/a", nullptr)};
    // A kept tab with no last-used day is given today.
    EXPECT_EQ(undated.restored([](const QString&) { return true; }, today).tabs[0].lastUsed, today);
}
