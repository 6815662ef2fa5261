// Times the editor on large sheets under a real X server (run it under Xvfb):
//   load of a 10 MB sheet with 200,000 lines until the end of the first paint;
//   key press in the middle and near the end of that sheet to the end of the paint that shows it
//   (median, 99th percentile), right after the load and once Scintilla's background wrapping is
//   done;
//   a page scroll to the end of its paint;
//   retokenize and colour of a 1 MB sheet of JSON after one edit;
//   load, key press, colouring and scrolling in one very long line, wrapped and not;
//   ("busy") keys while the search index is filled and the sheet saved on their threads;
//   ("steady") keys at a person's pace, with the number and area of the paints each one causes;
//   Ctrl+V of 100 KB, 1 MB and 10 MB of plain text and of 5 MB of JSON, from the X11 clipboard
//   that another process holds, to the paint that shows the text and a key typed right after;
//   with "paper", all in the default theme's proportional font instead of Mariana's fixed one;
//   only when asked for ("a11y", on a private session bus: tests/support/with-desktop): key press
//   in the middle of the 10 MB sheet with a screen-reader client listening to the text and caret
//   events on the accessibility bus, against the same without one, and the cost of reading the
//   line at the caret, from the client and in-process.
//
// Keys go through the X server (XTest) and reach the editor through the event loop like typed
// keys do; without XTest they are posted to the editor instead (the output says which). The
// clock starts when the key is sent and stops when the editor's paint that shows it returns.
#include "QuendrilCore/appearance/BuiltInThemes.h"
#include "QuendrilCore/json/JSONFormatter.h"
#include "QuendrilCore/search/SearchIndex.h"
#include "QuendrilCore/sheets/SaveJob.h"
#include "QuendrilCore/sheets/SheetStore.h"
#include "QuendrilPad/editor/EditorAccessibility.h"
#include "QuendrilPad/editor/FindBar.h"
#include "QuendrilPad/editor/JSONHighlighter.h"
#include "QuendrilPad/editor/QuendrilTextView.h"
#include "QuendrilPad/editor/TextViewEditor.h"
#include "QuendrilPad/editor/UndoHistory.h"
#include "KeyTiming.h"
#include "../../tests/support/AccessibilityBus.h"

#include <QAccessible>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QRegion>
#include <QClipboard>
#include <QLibrary>
#include <QPointer>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QTimer>
#include <QtGui/qguiapplication_platform.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <numeric>
#include <optional>
#include <thread>
#include <tuple>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

using namespace KeyTiming;

namespace {

QString bigSheet()
{
    QString text;
    text.reserve(13'500'000);
    for (int i = 0; i < 200'000; ++i)
        text += QStringLiteral("%1 the quick brown fox jumps over the lazy dog, line of prose\n")
                    .arg(i, 6, 10, QLatin1Char('0'));
    return text;
}

QString jsonSheet()
{
    QString text = QStringLiteral("[\n");
    int i = 0;
    while (text.size() < 1'000'000)
        text += QStringLiteral("    {\"id\": %1, \"name\": \"item %1\", \"ok\": true, \"tags\": "
                               "[1, 2.5, null]},\n")
                    .arg(i++);
    text += QStringLiteral("    {}\n]\n");
    return text;
}

// Minified JSON on one line, with varied values so that the line does not repeat itself.
QString longLine(qsizetype length)
{
    QString text = QStringLiteral("[");
    text.reserve(length + 64);
    int i = 0;
    while (text.size() < length) {
        text += QStringLiteral("{\"id\":%1,\"name\":\"item %2\",\"ok\":%3},")
                    .arg(i)
                    .arg(i * 7919 % 100'003)
                    .arg(i % 3 ? QStringLiteral("true") : QStringLiteral("null"));
        ++i;
    }
    text += QStringLiteral("{}]");
    return text;
}

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(file.readLine()).section(QLatin1Char(' '), 0, 2);
}

// Scintilla wraps and styles in the background with a zero-interval timer of its own (a child of
// an internal object without a parent); this finds those timers as they fire.
class IdleTimers : public QObject {
public:
    bool busy()
    {
        return std::any_of(m_timers.begin(), m_timers.end(),
                           [](const QPointer<QTimer>& t) { return t && t->isActive(); });
    }
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() == QEvent::Timer && object->parent() &&
            qstrcmp(object->parent()->metaObject()->className(), "QsciScintillaQt") == 0)
            if (auto* timer = qobject_cast<QTimer*>(object);
                timer && timer->interval() == 0 && !m_timers.contains(timer))
                m_timers.append(timer);
        return false;
    }

private:
    QList<QPointer<QTimer>> m_timers;
};

IdleTimers* idleTimers = nullptr;

// Runs the event loop until Scintilla's background work has stayed idle for a while; returns how
// long it went on.
double waitForBackgroundWork(int ms = 120'000)
{
    const double start = now();
    double idleSince = now();
    // Longer than the editor holds the wrapping back after a key (0.4 s), so that held wrapping
    // is not taken for finished.
    runUntil(
        [&] {
            if (idleTimers->busy())
                idleSince = now();
            return now() - idleSince > 700;
        },
        ms);
    return idleSince - start;
}

Timing typeKeys(TextViewEditor& editor, KeySender& keys, qsizetype at, int count)
{
    QuendrilTextView& view = *editor.textView();
    view.setSelectedRange({at, at});
    view.SendScintilla(QsciScintillaBase::SCI_SCROLLCARET);
    runUntil([] { return false; }, 100);
    const QString before = view.storage();
    Timing timing = timeActions(
        view, count,
        keyTrigger(keys, &view, [](int i) { return i % 2 ? KeySender::backspace : KeySender::x; }),
        true);
    // Let a last Backspace in, then check that the keys did what they should.
    runUntil([] { return false; }, 50);
    if (view.storage() != before)
        std::printf("  !! the text differs after the keys\n");
    return timing;
}

void printKeys(const char* what, const Timing& t)
{
    const Stats total = stats(t.total);
    std::printf("%s: median %.2f ms, p99 %.2f ms (%zu keys)\n", what, total.median, total.p99,
                t.total.size());
    std::printf("    queued %.2f / %.2f, handling %.2f / %.2f, paint %.2f / %.2f ms "
                "(median / p99)\n",
                stats(t.queued).median, stats(t.queued).p99, stats(t.handling).median,
                stats(t.handling).p99, stats(t.paint).median, stats(t.paint).p99);
}

void printScroll(const char* what, const Timing& t)
{
    const Stats total = stats(t.total);
    std::printf("%s: median %.2f ms, p99 %.2f ms (%zu pages); paint %.2f ms median\n", what,
                total.median, total.p99, t.total.size(), stats(t.paint).median);
}

// Every paint of the text area with its time and region, to see what a key makes repaint.
class PaintLog : public QObject {
public:
    struct Paint {
        double at;
        QRegion region;
    };
    std::vector<Paint> paints;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            paints.push_back({now(), static_cast<QPaintEvent*>(event)->region()});
        return false;
    }
};

qint64 areaOf(const QRegion& region)
{
    qint64 area = 0;
    for (const QRect& r : region)
        area += qint64(r.width()) * r.height();
    return area;
}

// Keys at a person's steady pace (one every `intervalMs`), each paint until the next key counted
// against it: how many paints a key costs, how much of the text area they cover, and when.
void steadyTyping(TextViewEditor& editor, KeySender& keys, qsizetype at, int count, int intervalMs)
{
    QuendrilTextView& view = *editor.textView();
    view.setSelectedRange({at, at});
    view.SendScintilla(QsciScintillaBase::SCI_SCROLLCARET);
    runUntil([] { return false; }, 300);
    const QString before = view.storage();
    PaintLog log;
    view.viewport()->installEventFilter(&log);
    const auto sent = std::make_unique<std::atomic<double>[]>(count);
    for (int i = 0; i < count; ++i)
        sent[i] = -1;
    int next = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, &view, [&] {
        if (next == count) {
            tick.stop();
            return;
        }
        keys.sendAfter(next % 2 ? KeySender::backspace : KeySender::x, &view, 0, &sent[next]);
        ++next;
    });
    tick.start(intervalMs);
    runUntil([&] { return next == count; }, count * intervalMs * 4 + 5'000);
    runUntil([] { return false; }, 300);
    view.viewport()->removeEventFilter(&log);
    if (view.storage() != before)
        std::printf("  !! the text differs after the keys\n");

    std::vector<double> paintsPerKey(count, 0), areaPerKey(count, 0), firstPaint(count, -1);
    std::vector<double> laterAreas, laterDelays;
    QRect laterBounds;
    for (const PaintLog::Paint& paint : log.paints) {
        int key = -1;
        while (key + 1 < count && sent[key + 1] >= 0 && sent[key + 1] <= paint.at)
            ++key;
        if (key < 0)
            continue;
        paintsPerKey[key] += 1;
        areaPerKey[key] += double(areaOf(paint.region));
        if (firstPaint[key] < 0) {
            firstPaint[key] = paint.at - sent[key];
        } else {
            laterAreas.push_back(double(areaOf(paint.region)));
            laterDelays.push_back(paint.at - sent[key]);
            laterBounds = laterBounds.united(paint.region.boundingRect());
        }
    }
    double paintsTotal = 0;
    for (double n : paintsPerKey)
        paintsTotal += n;
    std::vector<double> firsts;
    for (double f : firstPaint)
        if (f >= 0)
            firsts.push_back(f);
    const QSize area = view.viewport()->size();
    std::printf("steady typing, a key every %d ms (%d keys), text area %d x %d px:\n", intervalMs,
                count, area.width(), area.height());
    std::printf("    paints per key %.2f; painted area per key median %.0f px2, mean %.0f px2 "
                "(%.1f %% of the text area)\n",
                paintsTotal / count, stats(areaPerKey).median,
                std::accumulate(areaPerKey.begin(), areaPerKey.end(), 0.0) / count,
                100.0 * std::accumulate(areaPerKey.begin(), areaPerKey.end(), 0.0) / count /
                    (double(area.width()) * area.height()));
    std::printf("    key to its first paint: median %.2f ms, p99 %.2f ms\n", stats(firsts).median,
                stats(firsts).p99);
    std::printf("    paints after the first: %zu, area median %.0f px2, %.0f ms after the key "
                "(median), bounds %d,%d %d x %d\n",
                laterAreas.size(), stats(laterAreas).median, stats(laterDelays).median,
                laterBounds.x(), laterBounds.y(), laterBounds.width(), laterBounds.height());
}

// What the application does beside the editor on a sheet of this size, each on a thread of its
// own as the application runs it, over and over until stopped: the search index filled with a
// notebook of sheets, and a save of the sheet's text (written, flushed, renamed).
class BackgroundLoad {
public:
    explicit BackgroundLoad(const QString& sheet)
        : m_store(std::make_shared<SheetStore>(m_folder.path(), QTimeZone::systemTimeZone(),
                                               SheetEncryption::off()))
    {
        m_indexer = std::thread([this] {
            QString note;
            for (int i = 0; note.size() < 5'000; ++i)
                note +=
                    QStringLiteral("%1 a note about the quick brown fox and the lazy dog\n").arg(i);
            const QDateTime date = QDateTime::currentDateTime();
            while (!m_stop) {
                SearchIndex index;
                for (int i = 0; i < 2'000 && !m_stop; ++i)
                    index.upsert(QStringLiteral("/notes/%1.txt").arg(i), date.addSecs(i), note);
                ++m_fills;
            }
        });
        m_saver = std::thread([this, sheet] {
            SaveJob job;
            job.kind = SaveJob::Kind::create;
            job.text = sheet;
            job.date = QDateTime::currentDateTime();
            while (!m_stop) {
                const SaveJob::Outcome outcome = job.run(*m_store);
                if (!outcome.succeeded)
                    break;
                job.kind = SaveJob::Kind::write;
                job.file = outcome.file;
                job.expected = outcome.stamp;
                ++m_saves;
            }
        });
    }
    ~BackgroundLoad()
    {
        m_stop = true;
        m_indexer.join();
        m_saver.join();
    }
    int fills() const { return m_fills; }
    int saves() const { return m_saves; }

private:
    QTemporaryDir m_folder;
    std::shared_ptr<SheetStore> m_store;
    std::atomic<bool> m_stop = false;
    std::atomic<int> m_fills = 0;
    std::atomic<int> m_saves = 0;
    std::thread m_indexer;
    std::thread m_saver;
};

// Load to the end of the first paint, with the editor shown as the application shows it.
double loadToFirstPaint(TextViewEditor& editor, const QString& text)
{
    bool painted = false;
    double end = 0;
    editor.textView()->onDraw = [&] {
        if (!painted)
            end = now();
        painted = true;
    };
    const double start = now();
    editor.load(text, 0, 0);
    editor.scrollView()->resize(1000, 800);
    editor.scrollView()->show();
    runUntil([&] { return painted; }, 60'000);
    editor.textView()->onDraw = nullptr;
    return end - start;
}

Timing scrollPages(QuendrilTextView& view, QScrollBar* bar, int count)
{
    return timeActions(
        view, count,
        [&view, bar](int, int delayMs, std::atomic<double>* sent) {
            QTimer::singleShot(delayMs, &view, [bar, sent] {
                sent->store(now());
                bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
            });
        },
        false);
}

void longLineCase(qsizetype length, bool wrap, KeySender& keys, const Theme& theme)
{
    Settings settings;
    settings.lineNumbers = true;
    settings.wordWrap = wrap;
    const QString text = longLine(length);
    TextViewEditor editor(settings, theme);
    const double load = loadToFirstPaint(editor, text);
    const double background = waitForBackgroundWork();
    std::printf("one line of %lld units, wrap %s: load to first paint %.0f ms, then %.0f ms of "
                "background work\n",
                qlonglong(text.size()), wrap ? "on" : "off", load, background);
    focus(editor);
    editor.highlighter().run();
    runUntil([] { return false; }, 100);
    const int count = length > 1'000'000 ? 20 : 40;
    printKeys("  key to paint in the middle of the line",
              typeKeys(editor, keys, text.size() / 2, count));
    QuendrilTextView& view = *editor.textView();
    view.setSelectedRange({text.size() / 2, text.size() / 2});
    view.insertTyping(QStringLiteral("x"));
    runUntil([] { return false; }, 50);
    bool painted = false;
    view.onDraw = [&] { painted = true; };
    const double cpu = threadCpuMs();
    const double start = now();
    editor.highlighter().run();
    const double colour = now() - start;
    const double colourCpu = threadCpuMs() - cpu;
    runUntil([&] { return painted; }, 60'000);
    std::printf("  colouring after an edit: %.1f ms (%.1f ms CPU), to the end of the paint after "
                "it %.1f ms\n",
                colour, colourCpu, now() - start);
    view.onDraw = nullptr;
    QScrollBar* bar = wrap ? view.verticalScrollBar() : view.horizontalScrollBar();
    bar->setValue(bar->minimum());
    runUntil([] { return false; }, 100);
    printScroll(wrap ? "  page scroll down" : "  page scroll right", scrollPages(view, bar, 20));
}

// Prose lines until `bytes` (ASCII, so as many UTF-16 units).
QString proseOf(qsizetype bytes)
{
    QString text;
    text.reserve(bytes + 80);
    for (int i = 0; text.size() < bytes; ++i)
        text += QStringLiteral("%1 the quick brown fox jumps over the lazy dog, line of prose\n")
                    .arg(i, 7, 10, QLatin1Char('0'));
    text.truncate(bytes);
    return text;
}

// What the clipboard process offers: "prose N" or "json N" (N bytes).
QString clipboardText(const QString& kind, qsizetype bytes)
{
    return kind == QLatin1String("json") ? longLine(bytes - 3) : proseOf(bytes);
}

// The clipboard owner: another process, as when text is copied in another application.
int serveClipboard(const QString& kind, qsizetype bytes)
{
    QGuiApplication::clipboard()->setText(clipboardText(kind, bytes));
    std::printf("ready\n");
    std::fflush(stdout);
    return QGuiApplication::exec();
}

struct PasteTiming {
    double shown = 0;   // Ctrl+V to the end of the paint that shows the pasted text
    double typed = 0;   // Ctrl+V to the end of the paint that shows the x typed after it
    double cpu = 0;     // CPU time of the editor's thread over the same span
    bool right = false; // text, selection and undo as a paste makes them
    // Keys typed in the second or so after it, each to its paint: the colouring and the wrapping
    // that follow a paste must not hold the window.
    std::vector<double> keysAfter;
};

PasteTiming pasteOnce(KeySender& keys, const Settings& settings, const Theme& theme,
                      const QString& kind, qsizetype bytes)
{
    QProcess owner;
    owner.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("serve-clipboard"), kind, QString::number(bytes)});
    owner.waitForReadyRead(60'000);
    const QString pasted = clipboardText(kind, bytes);
    TextViewEditor editor(settings, theme);
    const QString before = QStringLiteral("A note\n\n");
    loadToFirstPaint(editor, before);
    focus(editor);
    QuendrilTextView& view = *editor.textView();
    view.setSelectedRange({before.size(), before.size()});
    runUntil([] { return false; }, 200);
    std::optional<QString> expected;
    if (kind == QLatin1String("json"))
        expected = JSONFormatter::prettyPrint(pasted, 4);
    const QString inserted = expected.value_or(pasted);

    PasteTiming timing;
    std::atomic<double> sent{-1};
    double shown = -1, typed = -1;
    view.onDraw = [&] {
        if (sent.load() < 0)
            return;
        const qsizetype length = view.length();
        if (shown < 0 && length >= before.size() + inserted.size())
            shown = now();
        if (typed < 0 && length == before.size() + inserted.size() + 1)
            typed = now();
    };
    const double cpu = threadCpuMs();
    keys.sendAfter(KeySender::pasteThenX, &view, 0, &sent);
    runUntil([&] { return typed >= 0; }, 120'000);
    timing.cpu = threadCpuMs() - cpu;
    view.onDraw = nullptr;
    timing.shown = shown - sent;
    timing.typed = typed - sent;
    const QString& text = view.storage();
    timing.right = text.size() == before.size() + inserted.size() + 1 && text.startsWith(before) &&
                   QStringView(text).mid(before.size(), inserted.size()) == inserted &&
                   text.endsWith(QLatin1Char('x'));
    timing.keysAfter =
        timeActions(view, 40,
                    keyTrigger(keys, &view,
                               [](int i) { return i % 2 ? KeySender::backspace : KeySender::x; }),
                    true)
            .total;
    timing.right = timing.right && view.storage().size() == before.size() + inserted.size() + 1;
    // The x is a typing step of its own after the paste's step (or steps, for JSON).
    UndoHistory& undo = editor.undoManager();
    undo.undo();
    timing.right =
        timing.right && undo.undoActionName() ==
                            (expected ? QStringLiteral("Format JSON") : QStringLiteral("Paste"));
    owner.terminate();
    owner.waitForFinished(5'000);
    return timing;
}

void pasteCase(KeySender& keys, const Settings& settings, const Theme& theme, const QString& kind,
               qsizetype bytes, int runs)
{
    std::vector<double> shown, typed, cpu, keysAfter;
    bool right = true;
    for (int i = 0; i < runs; ++i) {
        const PasteTiming t = pasteOnce(keys, settings, theme, kind, bytes);
        shown.push_back(t.shown);
        typed.push_back(t.typed);
        cpu.push_back(t.cpu);
        keysAfter.insert(keysAfter.end(), t.keysAfter.begin(), t.keysAfter.end());
        right = right && t.right;
    }
    std::printf("paste %s of %lld bytes: shown %.0f ms, key after it painted %.0f ms, CPU %.0f ms "
                "(medians of %d; max %.0f ms)%s\n",
                qPrintable(kind), qlonglong(bytes), stats(shown).median, stats(typed).median,
                stats(cpu).median, runs, *std::max_element(typed.begin(), typed.end()),
                right ? "" : "  !! the text or the undo steps are wrong");
    std::printf("    keys in the second after it, to their paint: median %.1f ms, max %.1f ms "
                "(%zu keys)\n",
                stats(keysAfter).median,
                keysAfter.empty() ? 0.0 : *std::max_element(keysAfter.begin(), keysAfter.end()),
                keysAfter.size());
}

const QString atspiReader = QStringLiteral(QUENDRIL_SOURCE_DIR "/tests/app/editor/atspi_reader.py");

// A screen-reader client in its own process, listening to the editor's text and caret events.
class Listener {
public:
    explicit Listener(QuendrilTextView& view)
    {
        QObject::connect(&m_client, &QProcess::readyReadStandardOutput, [this] {
            while (m_client.canReadLine()) {
                if (m_client.readLine().contains("\"ready\""))
                    m_ready = true;
                else
                    ++heard;
            }
        });
        m_client.start(QStringLiteral("/usr/bin/python3"),
                       {atspiReader, QString::number(QCoreApplication::applicationPid()),
                        QStringLiteral("listen")});
        runUntil([this] { return m_ready; }, 30'000);
        // The registry tells the application about a new listener on its own time.
        const qsizetype caret = view.selectedRange().lower;
        for (int i = 0; i < 100 && heard == 0; ++i) {
            view.setSelectedRange({caret + i % 2, caret + i % 2});
            runUntil([] { return false; }, 100);
        }
        view.setSelectedRange({caret, caret});
        runUntil([] { return false; }, 300);
        heard = 0;
    }
    ~Listener()
    {
        m_client.closeWriteChannel();
        if (!m_client.waitForFinished(5000))
            m_client.kill();
    }
    int heard = 0;

private:
    QProcess m_client;
    bool m_ready = false;
};

void accessibilityCase(KeySender& keys, const Settings& settings, const Theme& theme)
{
    AccessibilityBus bus;
    const QString text = bigSheet();
    TextViewEditor editor(settings, theme);
    loadToFirstPaint(editor, text);
    focus(editor);
    runUntil([] { return QAccessible::isActive(); }, 10'000);
    if (!QAccessible::isActive()) {
        std::printf("a11y: no accessibility bus (run under tests/support/with-desktop)\n");
        return;
    }
    waitForBackgroundWork();
    editor.highlighter().run();
    QuendrilTextView& view = *editor.textView();
    const qsizetype middle = text.size() / 2;

    // Without and with the client in turn, so that a change of load falls on both. The CPU time
    // of the editor's thread per key (the events it sends, the client's calls it answers) is
    // steadier than wall time on a shared machine.
    Timing without, with;
    double cpuWithout = 0, cpuWith = 0;
    int heard = 0, keysHeard = 0;
    const auto add = [](Timing& to, const Timing& t) {
        to.total.insert(to.total.end(), t.total.begin(), t.total.end());
        to.handling.insert(to.handling.end(), t.handling.begin(), t.handling.end());
        to.paint.insert(to.paint.end(), t.paint.begin(), t.paint.end());
    };
    for (int round = 0; round < 3; ++round) {
        double cpu = threadCpuMs();
        add(without, typeKeys(editor, keys, middle, 200));
        cpuWithout += threadCpuMs() - cpu;
        Listener listener(view);
        cpu = threadCpuMs();
        add(with, typeKeys(editor, keys, middle, 200));
        runUntil([] { return false; }, 300);
        cpuWith += threadCpuMs() - cpu;
        heard += listener.heard;
        keysHeard += 200;
    }
    for (const auto& [name, t, cpu] : {std::tuple{"without a client", &without, cpuWithout},
                                       std::tuple{"with a client listening", &with, cpuWith}}) {
        std::printf("key to paint, middle of 10 MB, accessibility on, %s: median %.2f ms, p99 "
                    "%.2f ms; handling %.2f, paint %.2f ms median; editor thread CPU %.2f ms "
                    "per key (%zu keys)\n",
                    name, stats(t->total).median, stats(t->total).p99, stats(t->handling).median,
                    stats(t->paint).median, cpu / double(t->total.size()), t->total.size());
    }
    std::printf("  the client heard %d events for %d keys\n", heard, keysHeard);

    // The line at the caret, as a screen reader reads it after each key.
    view.setSelectedRange({middle, middle});
    QAccessibleTextInterface* textInterface =
        QAccessible::queryAccessibleInterface(&view)->textInterface();
    const int caret = textInterface->cursorPosition();
    std::vector<double> inProcess;
    for (int i = 0; i < 2000; ++i) {
        int start = 0, end = 0;
        QElapsedTimer t;
        t.start();
        const QString line =
            textInterface->textAtOffset(caret, QAccessible::LineBoundary, &start, &end);
        inProcess.push_back(double(t.nsecsElapsed()) / 1e3);
        if (line.isEmpty())
            std::printf("  !! no line at the caret\n");
    }
    QProcess client;
    client.start(QStringLiteral("/usr/bin/python3"),
                 {atspiReader, QString::number(QCoreApplication::applicationPid()),
                  QStringLiteral("time-line"), QStringLiteral("500")});
    runUntil([&] { return client.state() == QProcess::NotRunning; }, 60'000);
    std::vector<double> fromClient;
    for (const QJsonValue& ms : QJsonDocument::fromJson(client.readAllStandardOutput()).array())
        fromClient.push_back(ms.toDouble());
    std::printf("line at the caret (middle of 10 MB): in-process median %.1f us, p99 %.1f us "
                "(2000 calls); from the client over the bus median %.2f ms, p99 %.2f ms (%zu "
                "calls)\n",
                stats(inProcess).median, stats(inProcess).p99,
                fromClient.empty() ? -1.0 : stats(fromClient).median,
                fromClient.empty() ? -1.0 : stats(fromClient).p99, fromClient.size());
}

// Replace All of a word on every line of a log, right after a save shared the editor's text, and
// its undo, to the end of the paint that shows the result.
void replaceAllCase(const Settings& settings, const Theme& theme)
{
    for (const int lines : {10'000, 50'000, 100'000}) {
        QString text;
        for (int i = 0; i < lines; ++i)
            text += QStringLiteral("2026-12-14 INFO request %1 served in 12 ms by worker seven\n")
                        .arg(i);
        TextViewEditor editor(settings, theme);
        loadToFirstPaint(editor, text);
        waitForBackgroundWork();
        (void)editor.textView()->textToCopy();
        FindBar* bar = editor.findBar();
        bar->findField()->setText(QStringLiteral("INFO"));
        bar->replaceField()->setText(QStringLiteral("I"));
        QElapsedTimer t;
        t.start();
        const int matches = bar->replaceAll();
        runUntil([] { return false; }, 0);
        const double replace = double(t.nsecsElapsed()) / 1e6;
        t.restart();
        editor.textView()->undo();
        runUntil([] { return false; }, 0);
        const double undo = double(t.nsecsElapsed()) / 1e6;
        std::printf("Replace All, %d matches in %d lines (%lld units): %.1f ms, its undo %.1f ms\n",
                    matches, lines, qlonglong(text.size()), replace, undo);
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Read by Qt's bridge when the accessibility bus appears; only the a11y case wants it.
    for (int i = 1; i < argc; ++i)
        if (qstrcmp(argv[i], "a11y") == 0)
            qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc == 4 && qstrcmp(argv[1], "serve-clipboard") == 0)
        return serveClipboard(QString::fromLatin1(argv[2]), QByteArray(argv[3]).toLongLong());
    clock_.start();
    installEditorAccessibility();
    KeySender keys;
    IdleTimers timers;
    idleTimers = &timers;
    app.installEventFilter(&timers);
    std::printf("load average at start: %s; keys %s\n", qPrintable(loadAverage()),
                keys.throughX() ? "through the X server (XTest)" : "posted to the editor");
    const QStringList only = QCoreApplication::arguments().mid(1);
    const auto wanted = [&](const char* name) {
        return only.isEmpty() || only.contains(QLatin1String(name));
    };
    Settings settings;
    settings.lineNumbers = true;
    settings.wordWrap = true;
    // Mariana's fixed-pitch font, or with "paper" the default theme's proportional one.
    const Theme theme = only.contains(QLatin1String("paper")) ? BuiltInThemes::paper()
                                                              : BuiltInThemes::mariana();

    if (wanted("big")) {
        const QString text = bigSheet();
        TextViewEditor editor(settings, theme);
        const double load = loadToFirstPaint(editor, text);
        std::printf("load 10 MB / 200,000 lines to the end of the first paint: %.1f ms (text "
                    "%lld units)\n",
                    load, qlonglong(text.size()));
        focus(editor);
        // Right after the load Scintilla is still wrapping the sheet in the background.
        printKeys("key to paint, middle of 10 MB, during background wrapping",
                  typeKeys(editor, keys, text.size() / 2, 200));
        const double background = waitForBackgroundWork();
        std::printf("  background wrapping went on for %.0f ms more\n", background);
        editor.highlighter().run();
        printKeys("key to paint, middle of 10 MB", typeKeys(editor, keys, text.size() / 2, 400));
        printKeys("key to paint, end of 10 MB", typeKeys(editor, keys, text.size() - 10, 400));

        QuendrilTextView& view = *editor.textView();
        view.verticalScrollBar()->setValue(0);
        runUntil([] { return false; }, 100);
        printScroll("page scroll (scroll bar) to paint",
                    scrollPages(view, view.verticalScrollBar(), 200));
        view.setSelectedRange({0, 0});
        view.SendScintilla(QsciScintillaBase::SCI_SCROLLCARET);
        runUntil([] { return false; }, 100);
        const Timing pageDown = timeActions(
            view, 200, keyTrigger(keys, &view, [](int) { return KeySender::pageDown; }), true);
        printKeys("Page Down key to paint", pageDown);
    }
    // Not in the default run: a person's pace once the sheet is wrapped, on the 10 MB sheet,
    // on the same with a link every ten lines, and on 1 MB of JSON; 150 ms apart the colouring
    // runs between keys (0.1 s after each).
    if (only.contains(QLatin1String("steady"))) {
        QString withLinks = bigSheet();
        for (qsizetype at = 0, line = 0; at < withLinks.size(); ++line) {
            const qsizetype end = withLinks.indexOf(QLatin1Char('\n'), at);
            if (line % 10 == 0)
                withLinks.replace(end - 15, 15, QStringLiteral("https://ex.org/"));
            at = end + 1;
        }
        const struct {
            const char* name;
            QString text;
        } sheets[] = {{"10 MB of prose", bigSheet()},
                      {"10 MB of prose, a link every ten lines", withLinks},
                      {"1 MB of JSON", jsonSheet()}};
        for (const auto& sheet : sheets) {
            for (const int interval : {80, 150}) {
                TextViewEditor editor(settings, theme);
                loadToFirstPaint(editor, sheet.text);
                focus(editor);
                waitForBackgroundWork();
                editor.highlighter().run();
                std::printf("%s: ", sheet.name);
                steadyTyping(editor, keys, sheet.text.size() / 2, 60, interval);
            }
        }
    }
    // Not in the default run: keys while the search index is filled and the sheet is saved.
    if (only.contains(QLatin1String("busy"))) {
        const QString text = bigSheet();
        TextViewEditor editor(settings, theme);
        loadToFirstPaint(editor, text);
        focus(editor);
        waitForBackgroundWork();
        editor.highlighter().run();
        printKeys("key to paint, middle of 10 MB, nothing beside",
                  typeKeys(editor, keys, text.size() / 2, 200));
        Timing busy;
        int fills = 0, saves = 0;
        {
            const BackgroundLoad load(text);
            busy = typeKeys(editor, keys, text.size() / 2, 200);
            fills = load.fills();
            saves = load.saves();
        }
        printKeys("key to paint, middle of 10 MB, index filling and sheet saving", busy);
        std::printf("    (%d index fills of 2,000 sheets and %d saves of the sheet meanwhile)\n",
                    fills, saves);
    }
    if (wanted("json")) {
        const QString text = jsonSheet();
        TextViewEditor editor(settings, theme);
        loadToFirstPaint(editor, text);
        waitForBackgroundWork();
        editor.load(text, text.size() / 2, 0);
        runUntil([] { return false; }, 100);
        editor.highlighter().run();
        std::vector<double> runs, cpu;
        for (int i = 0; i < 40; ++i) {
            const qsizetype at = text.size() / 2;
            editor.textView()->setSelectedRange({at, at});
            editor.textView()->insertTyping(QStringLiteral(" "));
            QElapsedTimer t;
            t.start();
            const double c = threadCpuMs();
            editor.highlighter().run();
            runs.push_back(double(t.nsecsElapsed()) / 1e6);
            cpu.push_back(threadCpuMs() - c);
            editor.textView()->undo();
            editor.highlighter().run();
        }
        const Stats colour = stats(runs);
        std::printf("retokenize and colour 1 MB of JSON after one edit: median %.1f ms, p99 %.1f "
                    "ms, CPU median %.1f ms (40 runs)\n",
                    colour.median, colour.p99, stats(cpu).median);
    }
    if (wanted("long")) {
        for (const qsizetype length : {qsizetype(500'000), qsizetype(5'000'000)})
            for (const bool wrap : {false, true})
                longLineCase(length, wrap, keys, theme);
    }
    // "paste" runs both kinds; "paste-prose" or "paste-json" one of them (for a profile).
    if (wanted("paste") || only.contains(QLatin1String("paste-prose"))) {
        for (const qsizetype bytes :
             {qsizetype(100'000), qsizetype(1'000'000), qsizetype(10'000'000)})
            pasteCase(keys, settings, theme, QStringLiteral("prose"), bytes, 5);
    }
    if (wanted("paste") || only.contains(QLatin1String("paste-json")))
        pasteCase(keys, settings, theme, QStringLiteral("json"), 5'000'000, 5);
    if (only.contains(QLatin1String("a11y")))
        accessibilityCase(keys, settings, theme);
    if (wanted("replace"))
        replaceAllCase(settings, theme);
    std::printf("load average at end: %s\n", qPrintable(loadAverage()));
    return 0;
}
