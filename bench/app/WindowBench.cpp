// Times the main window under a real X server (run it under Xvfb):
//   a keystroke in the search panel's field to the end of the paint of the result list that
//   answers it, over 10,000 and 50,000 sheets (median, 99th percentile);
//   switching tabs to the end of the paint of the new tab's editor, with 50 tabs open;
//   a paint of the whole window with 100 tabs.
// Keys are sent to the field as key events; the search runs on the panel's worker and its answer
// comes back through the event loop. The clock stops when the loop pass that painted the list
// after the answer returns.
#include "QuendrilCore/appearance/BuiltInThemes.h"
#include "QuendrilCore/search/SearchIndex.h"
#include "QuendrilCore/session/AppState.h"
#include "QuendrilCore/sheets/SheetStore.h"
#include "QuendrilPad/editor/QuendrilTextView.h"
#include "QuendrilPad/editor/TextViewEditor.h"
#include "QuendrilPad/search/SearchPanelController.h"
#include "QuendrilPad/search/SearchResultModel.h"
#include "QuendrilPad/session/MainWindowController.h"
#include "QuendrilPad/session/TabBarView.h"
#include "QuendrilPad/session/TabsController.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

namespace {

const QStringList words = {
    u"release"_qs, u"search"_qs, u"coffee"_qs, u"meeting"_qs, u"invoice"_qs, u"deploy"_qs,
    u"garden"_qs,  u"python"_qs, u"budget"_qs, u"travel"_qs,  u"recipe"_qs,  u"kernel"_qs,
};

// Runs the event loop until `done` holds.
void until(const std::function<bool()>& done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Stops a clock when a widget's paint returns.
struct PaintClock : QObject {
    QWidget* watched = nullptr;
    bool armed = false;
    bool painted = false;
    bool eventFilter(QObject* object, QEvent* event) override
    {
        // The filter sees the paint begin; the clock stops when the event-loop pass that ran
        // it returns, so the whole paint is inside the time.
        if (object == watched && event->type() == QEvent::Paint && armed)
            painted = true;
        return false;
    }
};

void report(const char* name, std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    const double p99 = times[std::min(times.size() - 1, size_t(times.size() * 0.99))];
    std::printf("%-58s median %7.2f ms   p99 %7.2f ms   (%zu runs)\n", name, median, p99,
                times.size());
}

// A notes folder of `count` sheets of a few lines, written straight to disk.
void writeSheets(const QString& folder, int count, SearchIndex& index)
{
    std::mt19937 random(7);
    const QDateTime start(QDate(2020, 1, 1), QTime(8, 0));
    for (int i = 0; i < count; ++i) {
        const QDateTime date = start.addSecs(qint64(i) * 1800);
        QString text = words[random() % words.size()] + u" notes "_qs + QString::number(i);
        for (int line = 0; line < 6; ++line) {
            text += u'\n';
            for (int w = 0; w < 8; ++w)
                text += words[random() % words.size()] + u' ';
        }
        const QString url = folder + u'/' + date.toString(u"yyyy-MM-dd HH.mm.ss"_qs) + u".txt"_qs;
        QFile file(url);
        if (file.open(QIODevice::WriteOnly))
            file.write(text.toUtf8());
        index.upsert(url, date, text);
    }
}

void searchKeystrokes(int sheets)
{
    QTemporaryDir temp;
    const QString folder = temp.filePath(u"notes"_qs);
    QDir().mkpath(folder);
    auto store =
        std::make_shared<SheetStore>(folder, QTimeZone::systemTimeZone(), SheetEncryption::off());
    auto index = std::make_shared<SearchIndex>();
    writeSheets(folder, sheets, *index);
    SearchPanelController search(index, store);
    QWidget view;
    view.resize(1000, 760);
    view.show();
    search.apply({}, BuiltInThemes::mariana());
    search.show(&view);
    search.waitForSearches();
    until([&] { return !search.model().rows().empty(); });

    PaintClock clock;
    clock.watched = search.table()->viewport();
    search.table()->viewport()->installEventFilter(&clock);
    // Type a word, then take it back, so that queries run from broad to narrow and back.
    std::vector<double> times;
    QElapsedTimer timer;
    for (int round = 0; round < 20; ++round) {
        const QString word = words[round % words.size()];
        std::vector<std::pair<int, QString>> keys;
        for (QChar c : word)
            keys.push_back({c.toUpper().unicode(), QString(c)});
        for (qsizetype i = 0; i < word.size(); ++i)
            keys.push_back({Qt::Key_Backspace, QString()});
        for (const auto& [key, text] : keys) {
            const quint64 generation = search.generation() + 1;
            clock.armed = false;
            clock.painted = false;
            timer.start();
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
            QCoreApplication::sendEvent(search.field(), &press);
            QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
            QCoreApplication::sendEvent(search.field(), &release);
            // Armed once the answer to this keystroke is in the model.
            QObject::connect(&search.model(), &QAbstractItemModel::modelReset, &clock,
                             [&] { clock.armed = search.generation() == generation; });
            until([&] { return clock.painted; });
            QObject::disconnect(&search.model(), nullptr, &clock, nullptr);
            times.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
    }
    report(qPrintable(u"keystroke to painted result list, %1 sheets"_qs.arg(sheets)), times);
}

// A 10 MB sheet among small ones: the keystroke that lists it first, to the painted preview.
void bigSheetPreview()
{
    QTemporaryDir temp;
    const QString folder = temp.filePath(u"notes"_qs);
    QDir().mkpath(folder);
    auto store =
        std::make_shared<SheetStore>(folder, QTimeZone::systemTimeZone(), SheetEncryption::off());
    auto index = std::make_shared<SearchIndex>();
    writeSheets(folder, 1000, *index);
    QString big;
    for (int i = 0; big.size() < 10'000'000; ++i)
        big += u"%1 the quick brown fox jumps over the lazy dog, line of prose\n"_qs.arg(i);
    big += u"the zebra is here\n"_qs;
    const QDateTime date(QDate(2030, 1, 1), QTime(9, 0));
    const QString url = folder + u'/' + date.toString(u"yyyy-MM-dd HH.mm.ss"_qs) + u".txt"_qs;
    QFile file(url);
    if (file.open(QIODevice::WriteOnly))
        file.write(big.toUtf8());
    file.close();
    index->upsert(url, date, big);

    SearchPanelController search(index, store);
    QWidget view;
    view.resize(1000, 760);
    view.show();
    search.apply({}, BuiltInThemes::mariana());
    std::vector<double> first;
    std::vector<double> again;
    QElapsedTimer timer;
    PaintClock clock;
    clock.watched = search.preview()->viewport();
    search.preview()->viewport()->installEventFilter(&clock);
    for (int run = 0; run < 10; ++run) {
        search.remove();
        search.show(&view);
        search.waitForSearches();
        until([&] { return !search.model().rows().empty(); });
        for (int pass = 0; pass < 2; ++pass) {
            search.field()->setText(QString());
            search.waitForSearches();
            until([&] { return search.model().query().isEmpty(); });
            clock.armed = true;
            clock.painted = false;
            timer.start();
            // Text read on the first pass, cached on the second.
            search.field()->setText(u"zebra"_qs);
            until([&] { return clock.painted && search.model().query() == SearchQuery(u"zebra"); });
            (pass == 0 ? first : again).push_back(double(timer.nsecsElapsed()) / 1e6);
        }
    }
    report("10 MB sheet: keystroke to painted preview, first read", first);
    report("10 MB sheet: keystroke to painted preview, text cached", again);
}

void tabs(int tabCount, bool switching)
{
    QTemporaryDir temp;
    const QString folder = temp.filePath(u"notes"_qs);
    QDir().mkpath(folder);
    auto store =
        std::make_shared<SheetStore>(folder, QTimeZone::systemTimeZone(), SheetEncryption::off());
    auto index = std::make_shared<SearchIndex>();
    writeSheets(folder, tabCount, *index);
    TabsController tabs(store, index, {}, BuiltInThemes::mariana());
    SearchPanelController search(index, store);
    MainWindowController window(tabs, search);
    AppState state;
    const auto sheets = store->listSheets();
    for (const SheetFile& sheet : *sheets)
        state.tabs.append(TabState{sheet.url, 0, 0, false, {}});
    tabs.restore(state);
    window.apply({}, BuiltInThemes::mariana());
    window.refresh();
    window.window()->show();
    until([&] { return window.window()->isVisible(); });
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();

    std::vector<double> times;
    QElapsedTimer timer;
    if (switching) {
        PaintClock clock;
        std::mt19937 random(3);
        for (int run = 0; run < 200; ++run) {
            qsizetype next = qsizetype(random() % tabCount);
            if (next == tabs.activeIndex())
                next = (next + 1) % tabCount;
            QWidget* viewport = tabs.tabs()[next]->editor().textView()->viewport();
            clock.watched = viewport;
            clock.armed = true;
            clock.painted = false;
            viewport->installEventFilter(&clock);
            timer.start();
            tabs.select(next);
            until([&] { return clock.painted; });
            times.push_back(double(timer.nsecsElapsed()) / 1e6);
            viewport->removeEventFilter(&clock);
        }
        report(qPrintable(u"tab switch to painted editor, %1 tabs"_qs.arg(tabCount)), times);
    } else {
        for (int run = 0; run < 200; ++run) {
            timer.start();
            window.window()->repaint();
            times.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        report(qPrintable(u"paint of the whole window, %1 tabs"_qs.arg(tabCount)), times);
        times.clear();
        for (int run = 0; run < 200; ++run) {
            timer.start();
            window.tabBar().repaint();
            times.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        report(qPrintable(u"paint of the tab bar, %1 tabs"_qs.arg(tabCount)), times);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    auto wanted = [&](const QString& name) { return args.isEmpty() || args.contains(name); };
    if (wanted(u"search"_qs)) {
        searchKeystrokes(10'000);
        searchKeystrokes(50'000);
    }
    if (wanted(u"preview"_qs))
        bigSheetPreview();
    if (wanted(u"tabs"_qs)) {
        tabs(50, true);
        tabs(100, false);
    }
    return 0;
}
