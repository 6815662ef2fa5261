/*
 * Checks what a screen reader sees of a QuendrilTextView through Qt's Linux accessibility bridge,
 * by running a Python AT-SPI client against this very process. The fixture sets the bridge's
 * switch and creates one AccessibilityBus for the whole suite, then shows a fresh view for each
 * test and waits for accessibility to turn active. read() runs the client once with a JSON list of
 * queries and returns its JSON reading. EventListener keeps a client running in listen mode and
 * collects the events it prints, one per line. The client counts offsets in code points while the
 * view counts UTF-16 units, so points() converts every expected offset, and textEvent() builds
 * events in the form they arrive.
 */
#include "QuendrilPad/editor/EditorAccessibility.h"

#include "AccessibilityBus.h"
#include "Eventually.h"

#include "QuendrilPad/editor/QuendrilTextView.h"
#include "QuendrilPad/editor/ScintillaCalls.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Every client run passes this script to the interpreter, followed by this process's id and a
// mode, read or listen.
const QString reader = QStringLiteral(QUENDRIL_SOURCE_DIR "/tests/app/editor/atspi_reader.py");

class EditorAccessibilityTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Read by Qt's bridge when the accessibility bus appears.
        qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        // Created only after the variable is set, and kept for the whole suite. The single static
        // pointer is deleted and nulled again in TearDownTestSuite.
        bus = new AccessibilityBus;
    }
    static void TearDownTestSuite()
    {
        delete bus;
        bus = nullptr;
    }

    // Each test needs the view shown, exposed and focused, with QAccessible active, before its
    // client connects. Otherwise the test fails here rather than later reading nothing.
    void SetUp() override
    {
        view.resize(700, 400);
        view.show();
        view.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        view.setFocus();
        ASSERT_EVENTUALLY_WITHIN(QAccessible::isActive(), 10000);
    }

    // One reading of the editor by the screen-reader client; `queries` as the client takes them.
    QJsonObject read(const QJsonArray& queries = {})
    {
        // The arguments are the script, this process's id so the client can find the application,
        // the mode, and the queries as one compact JSON argument.
        QProcess client;
        client.start(QStringLiteral("/usr/bin/python3"),
                     {reader, QString::number(QCoreApplication::applicationPid()),
                      QStringLiteral("read"),
                      QString::fromUtf8(QJsonDocument(queries).toJson(QJsonDocument::Compact))});
        // The client's calls are answered by this event loop, so it runs while waiting.
        if (!QTest::qWaitFor([&] { return client.state() == QProcess::NotRunning; }, 30000)) {
            // A client still running after 30 s is killed and reaped, and whatever it printed is
            // parsed. An empty or unparsable reading then fails the check below, which shows the
            // client's error output.
            client.kill();
            client.waitForFinished();
        }
        // The keys read across these tests are text and count for the whole text, caret, and
        // answers, which holds one entry per query in the order sent.
        const QJsonObject reading =
            QJsonDocument::fromJson(client.readAllStandardOutput()).object();
        EXPECT_FALSE(reading.isEmpty()) << client.readAllStandardError().toStdString();
        return reading;
    }
    // Builds a boundary query as a three-element array: code point offset, boundary (char, word,
    // sentence or line) and kind (at, before or after). Other requests in this file are arrays led
    // by a verb: text, extents, point, selection or set-caret.
    static QJsonArray query(qsizetype offset, const char* boundary, const char* kind = "at")
    {
        return {qint64(offset), QLatin1String(boundary), QLatin1String(kind)};
    }

    // A fresh view for each test, since gtest builds a new fixture object for every test.
    QuendrilTextView view;
    static AccessibilityBus* bus;
};

AccessibilityBus* EditorAccessibilityTest::bus = nullptr;

// The client listening to the editor's text and caret events, as a screen reader does.
class EventListener {
public:
    explicit EventListener(QuendrilTextView& view)
        : m_view(view)
    {
        // Only whole lines are read, so a line split across two reads waits for its end. A line
        // with ready true marks the client as listening and is not stored as an event.
        QObject::connect(&m_client, &QProcess::readyReadStandardOutput, [this] {
            while (m_client.canReadLine()) {
                const QJsonObject line = QJsonDocument::fromJson(m_client.readLine()).object();
                if (line.value(QLatin1String("ready")).toBool())
                    m_ready = true;
                else
                    events << line;
            }
        });
        m_client.start(QStringLiteral("/usr/bin/python3"),
                       {reader, QString::number(QCoreApplication::applicationPid()),
                        QStringLiteral("listen")});
    }
    // The client's input is closed first, then it gets 5 s to finish before it is killed.
    ~EventListener()
    {
        m_client.closeWriteChannel();
        if (!m_client.waitForFinished(5000))
            m_client.kill();
    }

    // Waits until the listener hears the editor: the registry tells the application about a
    // new listener on its own time, so the caret is moved until an event comes through.
    bool hears()
    {
        if (!QTest::qWaitFor([this] { return m_ready; }, 30000))
            return false;
        const qsizetype length = m_view.length();
        // The caret alternates between the start (even i) and the end (odd i), so every move
        // changes it. This runs for up to 100 moves of 100 ms each, about 10 s.
        for (int i = 0; i < 100 && events.isEmpty(); ++i) {
            m_view.setSelectedRange({i % 2 ? length : 0, i % 2 ? length : 0});
            QTest::qWait(100);
        }
        const bool heard = !events.isEmpty();
        QTest::qWait(300); // the last moves' events
        // Drops the events the probing moves caused, so a test's checks see only what it does
        // next.
        events.clear();
        return heard;
    }
    // The events of one type, each as compact JSON so that a failure reads as text.
    QStringList ofType(const char* type) const
    {
        QStringList found;
        for (const QJsonObject& event : events)
            if (event.value(QLatin1String("type")).toString() == QLatin1String(type))
                found << QString::fromUtf8(QJsonDocument(event).toJson(QJsonDocument::Compact));
        return found;
    }
    int lastCaret() const
    {
        // Scans from the newest event backwards, so the latest caret move wins. Returns -1 when no
        // caret event arrived.
        for (qsizetype i = events.size() - 1; i >= 0; --i)
            if (events[i].value(QLatin1String("type")).toString() ==
                QLatin1String("object:text-caret-moved"))
                return events[i].value(QLatin1String("position")).toInt();
        return -1;
    }

    // Public so tests can clear it between actions and inspect it directly.
    QList<QJsonObject> events;

private:
    QuendrilTextView& m_view;
    QProcess m_client;
    // Set by the client's ready line. hears() waits for it before it starts moving the caret.
    bool m_ready = false;
};

// Offsets as an AT-SPI client counts them: in code points, the indexes of its own strings.
qint64 points(QStringView text)
{
    // Example: "a😀" is three UTF-16 units but two code points, since the emoji is a surrogate
    // pair.
    return text.toUcs4().size();
}

// An event as the client hears it: at a code point offset, with Qt's bridge giving the length
// of the text in UTF-16 units.
QStringList textEvent(const char* type, qint64 position, const QString& text)
{
    // Example: the block pasted below, "one\r\ntwo 😀\nthree", is 17 UTF-16 units but 16 code
    // points, so its event carries length 17 at a code point position.
    const QJsonObject event{{QStringLiteral("type"), QLatin1String(type)},
                            {QStringLiteral("position"), position},
                            {QStringLiteral("length"), qint64(text.size())},
                            {QStringLiteral("text"), text}};
    // Returned as a one-element list so it compares directly with the result of ofType.
    return {QString::fromUtf8(QJsonDocument(event).toJson(QJsonDocument::Compact))};
}

} // namespace

TEST_F(EditorAccessibilityTest, TheTextReadsBackExactlyWithItsCharactersAndLines)
{
    const QString emoji = QStringLiteral("\U0001F600");
    const QString thumbs = QStringLiteral("\U0001F44D\U0001F3FD");
    const QString accented = QStringLiteral("e\u0301");
    struct Row {
        const char* name;
        QString text;
        // A character that must come back whole, and the line that holds it.
        QString character;
        QString line;
    };
    // Each row's character spans several units or code points (CR LF, a surrogate pair, e with a
    // combining accent) yet must come back as one character. In the last row a lone CR also ends a
    // line, so the emoji's line is "down 😀".
    const Row rows[] = {
        {"crlf", QStringLiteral("one\r\ntwo\r\nthree"), QStringLiteral("\r\n"),
         QStringLiteral("one\r\n")},
        {"emoji",
         QStringLiteral("a") + emoji + QStringLiteral("b ") + thumbs + QStringLiteral(" c\nnext"),
         emoji,
         QStringLiteral("a") + emoji + QStringLiteral("b ") + thumbs + QStringLiteral(" c\n")},
        {"combining", QStringLiteral("first\r\ncaf") + accented + QStringLiteral(" n\u0303o\r\n"),
         accented, QStringLiteral("caf") + accented + QStringLiteral(" n\u0303o\r\n")},
        {"lone-cr", QStringLiteral("up\rdown ") + emoji, emoji, QStringLiteral("down ") + emoji},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        view.setWholeText(row.text);
        const qsizetype at = row.text.indexOf(row.character);
        ASSERT_GE(at, 0);
        // The query offset is in code points. In the crlf row the CR LF starts at point 3, and in
        // the emoji row the emoji starts at point 1.
        const qint64 point = points(row.text.left(at));
        const QJsonObject reading = read({query(point, "char"), query(point, "line")});
        EXPECT_EQ(reading.value(QLatin1String("text")).toString(), row.text);
        // count is the client's character count, which must equal the text's code point count.
        EXPECT_EQ(reading.value(QLatin1String("count")).toInteger(), points(row.text));
        const QJsonArray answers = reading.value(QLatin1String("answers")).toArray();
        ASSERT_EQ(answers.size(), 2);
        EXPECT_EQ(answers[0][QLatin1String("text")].toString(), row.character);
        EXPECT_EQ(answers[0][QLatin1String("start")].toInteger(), points(row.text.left(at)));
        EXPECT_EQ(answers[1][QLatin1String("text")].toString(), row.line);
        EXPECT_EQ(answers[1][QLatin1String("start")].toInteger(),
                  points(row.text.left(row.text.indexOf(row.line))));
    }
}

TEST_F(EditorAccessibilityTest, TheCaretsLineAndWordAfterTyping)
{
    view.setWholeText(QStringLiteral("first line\r\n"));
    view.setSelectedRange({12, 12});
    QTest::keyClicks(&view, QStringLiteral("alpha beta gamma"));
    QTest::keyClick(&view, Qt::Key_Left);
    QTest::keyClick(&view, Qt::Key_Left);
    // "first line\r\n" is 12 units, typing 16 characters puts the caret at 28, and two Left keys
    // bring it back to 26, between the two m's of gamma. The text is all ASCII, so units and code
    // points agree here.
    const qsizetype caret = 12 + 14;
    ASSERT_EQ(view.selectedRange(), (TextRange{caret, caret}));

    const QJsonObject reading =
        read({query(caret, "line"), query(caret, "word"), query(caret, "line", "before"),
              query(7, "word", "after"), query(caret, "char")});
    EXPECT_EQ(reading.value(QLatin1String("caret")).toInteger(), caret);
    struct Expected {
        const char* name;
        QString text;
        qsizetype start;
    };
    // gamma starts 11 characters into the typed line, at 23. The word after offset 7, which lies
    // inside "line", is the CR LF at 10, because the line end counts as the next word.
    const Expected expected[] = {
        {"line at the caret", QStringLiteral("alpha beta gamma"), 12},
        {"word at the caret", QStringLiteral("gamma"), 23},
        {"line before", QStringLiteral("first line\r\n"), 0},
        {"word after one on the line above", QStringLiteral("\r\n"), 10},
        {"character at the caret", QStringLiteral("m"), caret},
    };
    const QJsonArray answers = reading.value(QLatin1String("answers")).toArray();
    ASSERT_EQ(answers.size(), std::size(expected));
    for (int i = 0; i < answers.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(answers[i][QLatin1String("text")].toString(), expected[i].text);
        EXPECT_EQ(answers[i][QLatin1String("start")].toInteger(), expected[i].start);
    }
}

TEST_F(EditorAccessibilityTest, ATypedKeyAndAPastedBlockAreOneEventEach)
{
    view.setWholeText(QStringLiteral("hello\r\n"));
    EventListener listener(view);
    // Asserted, so the test stops if the listener never hears the editor instead of failing every
    // event check below.
    ASSERT_TRUE(listener.hears());

    // The caret move makes events of its own. Waiting 200 ms and then clearing keeps them out of
    // the checks on the key.
    view.setSelectedRange({5, 5});
    QTest::qWait(200);
    listener.events.clear();
    QTest::keyClick(&view, Qt::Key_X);
    EXPECT_EVENTUALLY(!listener.ofType("object:text-caret-moved").isEmpty());
    // Expects exactly one insert of length 1 at 5, followed by the caret at 6.
    EXPECT_EQ(listener.ofType("object:text-changed:insert"),
              textEvent("object:text-changed:insert", 5, QStringLiteral("x")));
    EXPECT_EQ(listener.lastCaret(), 6);

    const QString block = QStringLiteral("one\r\ntwo \U0001F600\nthree");
    // Supplies the text that paste() inserts. The storage check shows the block going in with its
    // mixed line ends unchanged and the final CR LF kept after it.
    view.pasteboardForPaste = [block] { return std::optional<QString>(block); };
    listener.events.clear();
    view.paste(); // as the menu's Paste does
    ASSERT_EQ(view.storage(), QString(QStringLiteral("hellox") + block + QStringLiteral("\r\n")));
    EXPECT_EVENTUALLY(!listener.ofType("object:text-changed:insert").isEmpty());
    QTest::qWait(300); // any further event would have come by now
    // The whole block must arrive as one insert at point 6, after "hellox", with no delete, so the
    // paste is reported neither as a replace nor in pieces.
    EXPECT_EQ(listener.ofType("object:text-changed:insert"),
              textEvent("object:text-changed:insert", 6, block));
    EXPECT_TRUE(listener.ofType("object:text-changed:delete").isEmpty());

    listener.events.clear();
    QTest::keyClick(&view, Qt::Key_Backspace);
    EXPECT_EVENTUALLY(!listener.ofType("object:text-changed:delete").isEmpty());
    QTest::qWait(300);
    EXPECT_EQ(listener.ofType("object:text-changed:delete"),
              textEvent("object:text-changed:delete", 6 + points(block) - 1, QStringLiteral("e")));
    EXPECT_TRUE(listener.ofType("object:text-changed:insert").isEmpty());
}

TEST_F(EditorAccessibilityTest, TheCaretAndItsSurroundingsCountCodePoints)
{
    const QString emoji = QStringLiteral("\U0001F600");
    const QString thumbs = QStringLiteral("\U0001F44D\U0001F3FD");
    const QString cafe = QStringLiteral("caf\u00E9");
    struct Row {
        const char* name;
        QString text;
        // The caret stands after this, and this is the word and the line around it.
        QString beforeCaret;
        QString word;
        QString line;
    };
    // The second row's line is the last one and has no line end, and its word must keep the
    // combining accent. In the third row the emoji ends the word before it, so the word around the
    // caret is just "word".
    const Row rows[] = {
        {"emoji on the caret's line", emoji + QStringLiteral(" hello world\r\nnext"),
         emoji + QStringLiteral(" hello wor"), QStringLiteral("world"),
         emoji + QStringLiteral(" hello world\r\n")},
        {"astral characters on earlier lines",
         thumbs + thumbs + QStringLiteral(" x\nsecond ") + emoji +
             QStringLiteral("\r\nthird cafe\u0301 end"),
         thumbs + thumbs + QStringLiteral(" x\nsecond ") + emoji + QStringLiteral("\r\nthird ca"),
         QStringLiteral("cafe\u0301"), QStringLiteral("third cafe\u0301 end")},
        {"word right after an emoji",
         QStringLiteral("n\u0303o ") + cafe + emoji + QStringLiteral("word"),
         QStringLiteral("n\u0303o ") + cafe + emoji + QStringLiteral("wo"), QStringLiteral("word"),
         QStringLiteral("n\u0303o ") + cafe + emoji + QStringLiteral("word")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        view.setWholeText(row.text);
        // The caret is set in UTF-16 units but expected back in code points. In the first row, the
        // emoji plus " hello wor" is 12 units but 11 points.
        view.setSelectedRange({row.beforeCaret.size(), row.beforeCaret.size()});
        const qint64 caret = points(row.beforeCaret);
        // Five requests: the text up to the caret, the word and the line around it, four code
        // points starting three before the caret, and the character at it.
        const QJsonObject reading =
            read({QJsonArray{QStringLiteral("text"), 0, caret}, query(caret, "word"),
                  query(caret, "line"), QJsonArray{QStringLiteral("text"), caret - 3, caret + 1},
                  query(caret, "char")});
        EXPECT_EQ(reading.value(QLatin1String("text")).toString(), row.text);
        EXPECT_EQ(reading.value(QLatin1String("caret")).toInteger(), caret);
        const QJsonArray answers = reading.value(QLatin1String("answers")).toArray();
        ASSERT_EQ(answers.size(), 5);
        EXPECT_EQ(answers[0][QLatin1String("text")].toString(), row.beforeCaret);
        EXPECT_EQ(answers[1][QLatin1String("text")].toString(), row.word);
        EXPECT_EQ(answers[1][QLatin1String("start")].toInteger(),
                  points(row.text.left(row.text.indexOf(row.word))));
        EXPECT_EQ(answers[1][QLatin1String("end")].toInteger(),
                  points(row.text.left(row.text.indexOf(row.word) + row.word.size())));
        EXPECT_EQ(answers[2][QLatin1String("text")].toString(), row.line);
        // The expected four-point slice is cut from the UCS-4 copy, so it can never split a
        // surrogate pair.
        const QList<uint> all = row.text.toUcs4();
        EXPECT_EQ(
            answers[3][QLatin1String("text")].toString(),
            QString::fromUcs4(reinterpret_cast<const char32_t*>(all.constData()) + caret - 3, 4));
        EXPECT_EQ(answers[4][QLatin1String("start")].toInteger(), caret);
    }
}

TEST_F(EditorAccessibilityTest, SentencesWithinALine)
{
    const QString text = QStringLiteral("One two. Three four? Five\nSix seven. ");
    view.setWholeText(text);
    struct Row {
        const char* name;
        const char* at;
        const char* kind;
        QString sentence; // empty: none
    };
    // A sentence includes the space after its full stop or question mark. A line break also ends a
    // sentence, so "Five\n" stands alone without punctuation.
    const Row rows[] = {
        {"at the first", "two", "at", QStringLiteral("One two. ")},
        {"at a question", "four", "at", QStringLiteral("Three four? ")},
        {"before a question", "Three", "before", QStringLiteral("One two. ")},
        {"after a question", "four", "after", QStringLiteral("Five\n")},
        {"ended by the line break", "Five", "at", QStringLiteral("Five\n")},
        {"on the next line", "seven", "at", QStringLiteral("Six seven. ")},
        {"after it, across the line break", "Five", "after", QStringLiteral("Six seven. ")},
        {"before it, across the line break", "Six", "before", QStringLiteral("Five\n")},
        {"nothing before the first", "One", "before", QString()},
        {"nothing after the last", "seven", "after", QString()},
    };
    QJsonArray queries;
    for (const Row& row : rows)
        queries.append(query(text.indexOf(QLatin1String(row.at)), "sentence", row.kind));
    const QJsonArray answers = read(queries).value(QLatin1String("answers")).toArray();
    ASSERT_EQ(answers.size(), std::size(rows));
    for (qsizetype i = 0; i < answers.size(); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.name);
        EXPECT_EQ(answers[i][QLatin1String("text")].toString(), row.sentence);
        // An empty answer means there is no sentence, and then its start and end are not checked.
        if (!row.sentence.isEmpty()) {
            EXPECT_EQ(answers[i][QLatin1String("start")].toInteger(), text.indexOf(row.sentence));
            EXPECT_EQ(answers[i][QLatin1String("end")].toInteger(),
                      text.indexOf(row.sentence) + row.sentence.size());
        }
    }
}

TEST_F(EditorAccessibilityTest, CharacterExtentsAndTheOffsetAtAPointRoundTrip)
{
    const QString emoji = QStringLiteral("\U0001F600");
    // Forty words make one long line that word wrap breaks across rows in the 700-wide view. The
    // eighty short lines after it give room to scroll.
    QString text = QStringLiteral("word ").repeated(40) + QStringLiteral("\n") + emoji + emoji +
                   QStringLiteral(" after\n");
    for (int i = 0; i < 80; ++i)
        text += QStringLiteral("line %1\n").arg(i);
    view.scintilla().setWrapMode(ScintillaCalls::Wrap::word);
    view.setWholeText(text);
    QTest::qWait(50);

    struct Row {
        const char* name;
        qsizetype unit; // where the character is in the text
        bool afterScrolling;
    };
    const qsizetype afterEmoji = text.indexOf(QLatin1String("after"));
    // The wrapped-row unit is 7 before the long line's end, at 193. afterEmoji - 3 is the first
    // unit of the second emoji, the one just before " after".
    const Row rows[] = {
        {"first", 0, false},
        {"on the first row", 12, false},
        {"on the wrapped row", 40 * 5 - 7, false},
        {"after two emoji", afterEmoji + 1, false},
        {"an emoji", afterEmoji - 3, false},
        {"scrolled into view", text.indexOf(QLatin1String("line 70")) + 5, true},
    };
    // The expected corner goes from unit to Scintilla byte position, then to Scintilla's point for
    // that byte, then from viewport to screen coordinates, as the client reports them.
    const auto expectedTopLeft = [this](qsizetype unit) {
        const qsizetype byte = view.positions().toBytes(unit);
        return view.viewport()->mapToGlobal(QPoint(int(view.scintilla().pointXFromPosition(byte)),
                                                   int(view.scintilla().pointYFromPosition(byte))));
    };
    const QRect screen(view.viewport()->mapToGlobal(QPoint(0, 0)), view.viewport()->size());
    int firstRowY = -1;
    // Two passes: first the rows on screen now, then, after scrolling 60 lines down, the row that
    // was below the view.
    for (const bool scrolled : {false, true}) {
        if (scrolled) {
            view.scintilla().setFirstVisibleLine(view.scintilla().firstVisibleLine() + 60);
            QTest::qWait(50);
        }
        QJsonArray queries;
        for (const Row& row : rows)
            if (row.afterScrolling == scrolled)
                queries.append(QJsonArray{QStringLiteral("extents"), points(text.left(row.unit))});
        const QJsonArray extents = read(queries).value(QLatin1String("answers")).toArray();
        ASSERT_EQ(extents.size(), queries.size());
        QJsonArray back;
        // Asks for the offset at the centre of each reported box, which must give back that
        // character's own code point offset.
        for (const QJsonValue& e : extents)
            back.append(
                QJsonArray{QStringLiteral("point"),
                           e[QLatin1String("x")].toInt() + e[QLatin1String("w")].toInt() / 2,
                           e[QLatin1String("y")].toInt() + e[QLatin1String("h")].toInt() / 2});
        const QJsonArray offsets = read(back).value(QLatin1String("answers")).toArray();
        ASSERT_EQ(offsets.size(), queries.size());
        // i counts only this pass's rows, which matches the order in which the queries were sent.
        qsizetype i = 0;
        for (const Row& row : rows) {
            if (row.afterScrolling != scrolled)
                continue;
            SCOPED_TRACE(row.name);
            const QJsonValue e = extents[i];
            const QRect rect(e[QLatin1String("x")].toInt(), e[QLatin1String("y")].toInt(),
                             e[QLatin1String("w")].toInt(), e[QLatin1String("h")].toInt());
            EXPECT_TRUE(screen.contains(rect))
                << rect.x() << "," << rect.y() << " " << rect.width() << "x" << rect.height();
            EXPECT_EQ(rect.topLeft(), expectedTopLeft(row.unit));
            EXPECT_EQ(offsets[i][QLatin1String("offset")].toInteger(), points(text.left(row.unit)));
            // firstRowY comes from unit 0 in the first pass, and the first row precedes the
            // wrapped row in the table, so it is set before it is compared.
            if (row.unit == 0)
                firstRowY = rect.y();
            if (row.unit == 40 * 5 - 7) {
                EXPECT_GT(rect.y(), firstRowY) << "the wrapped row is below the first";
            }
            ++i;
        }
    }
}

TEST_F(EditorAccessibilityTest, SelectionAndACaretSetByTheClientCountCodePoints)
{
    const QString emoji = QStringLiteral("\U0001F600");
    const QString text = QStringLiteral("a") + emoji + QStringLiteral(" b\r\n") + emoji + emoji +
                         QStringLiteral(" end");
    view.setWholeText(text);
    const qsizetype lower = text.indexOf(QLatin1String(" b"));
    const qsizetype upper = text.indexOf(QLatin1String("end"));
    view.setSelectedRange({lower, upper});
    // The target is the code point offset of the final d. It is 14 units, and the three emoji
    // surrogate pairs shrink that to 11 points, so the view must land back at unit 14.
    const qint64 target = points(text.left(text.size() - 1));
    const QJsonArray answers = read({QJsonArray{QStringLiteral("selection")},
                                     QJsonArray{QStringLiteral("set-caret"), target}})
                                   .value(QLatin1String("answers"))
                                   .toArray();
    ASSERT_EQ(answers.size(), 2);
    // The selection set at units 3 to 12 must read as points 2 to 9, with each emoji before an end
    // counting once.
    EXPECT_EQ(answers[0][QLatin1String("start")].toInteger(), points(text.left(lower)));
    EXPECT_EQ(answers[0][QLatin1String("end")].toInteger(), points(text.left(upper)));
    EXPECT_EQ(view.selectedRange(), (TextRange{text.size() - 1, text.size() - 1}));
}

TEST_F(EditorAccessibilityTest, OffsetsStayRightAfterACrLfPairIsMadeOrSplit)
{
    // Scintilla's line indexes go wrong when a change joins a CR and an LF into one line end or
    // splits one.
    const QString emoji = QStringLiteral("\U0001F600");
    // In units: a, emoji at 1-2, CR at 3, emoji at 4-5, b, CR LF at 7-8, then c, emoji, d. The
    // first row types an LF at 4, right after the lone CR, which joins them. The second types at
    // 8, between CR and LF, which splits the pair.
    const QString start = QStringLiteral("a") + emoji + QStringLiteral("\r") + emoji +
                          QStringLiteral("b\r\nc") + emoji + QStringLiteral("d");
    struct Row {
        const char* name;
        qsizetype at;
        QString typed;
    };
    const Row rows[] = {
        {"an LF typed after a CR", 4, QStringLiteral("\n")},
        {"text typed inside a CR LF", start.indexOf(QLatin1String("\r\n")) + 1,
         QStringLiteral("x") + emoji},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        view.setWholeText(start);
        view.setSelectedRange({row.at, row.at});
        view.insertTyping(row.typed);
        const QString text = view.storage();
        QJsonArray queries;
        QStringList lines;
        // Splits the text into lines the way the reader should: CR LF is one two-unit end, a lone
        // CR or LF is one unit, and the last line may have no end at all.
        for (qsizetype at = 0; at < text.size();) {
            qsizetype end = at;
            while (end < text.size() && text[end] != u'\r' && text[end] != u'\n')
                ++end;
            // For "a😀\r…" the scan stops at the CR, unit 3. mid(3, 2) is the CR plus the emoji's
            // first unit, not CR LF, so end becomes 4.
            end += text.mid(end, 2) == QLatin1String("\r\n") ? 2 : end < text.size() ? 1 : 0;
            lines << text.mid(at, end - at);
            // Each line is queried at its last unit, which is its line end when it has one. A line
            // end counted with the wrong line then shows up as a wrong line text.
            queries.append(query(points(text.left(end - 1)), "line"));
            at = end;
        }
        const QJsonObject reading = read(queries);
        EXPECT_EQ(reading.value(QLatin1String("text")).toString(), text);
        EXPECT_EQ(reading.value(QLatin1String("count")).toInteger(), points(text));
        const QJsonArray answers = reading.value(QLatin1String("answers")).toArray();
        ASSERT_EQ(answers.size(), lines.size());
        qsizetype lineStart = 0;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(answers[i][QLatin1String("text")].toString(), lines[i]) << i;
            // Expected starts add up the UTF-16 lengths of the lines before, then convert that
            // total to code points.
            EXPECT_EQ(answers[i][QLatin1String("start")].toInteger(), points(text.left(lineStart)))
                << i;
            lineStart += lines[i].size();
        }
    }
}
