// Times the quick note on a real X server with a window manager (run it under
// tests/support/with-desktop): from the call that shows the note, as the global shortcut makes
// it, to the end of the event-loop pass in which the note's editor has been painted and the panel
// holds the keyboard. Another application's window is active before every show, and each note
// ends empty, so every show makes a new sheet's tab as a real one does.
#include "QuendrilCore/appearance/BuiltInThemes.h"
#include "QuendrilCore/search/SearchIndex.h"
#include "QuendrilCore/sheets/SheetStore.h"
#include "QuendrilPad/editor/QuendrilTextView.h"
#include "QuendrilPad/editor/TextViewEditor.h"
#include "QuendrilPad/session/QuickNoteController.h"
#include "QuendrilPad/session/QuickNotePanel.h"
#include "QuendrilPad/session/Tab.h"
#include "QuendrilPad/session/TabsController.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

void until(const std::function<bool()>& done, int timeoutMs = 5000)
{
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

struct PaintSpy : QObject {
    QObject* watched = nullptr;
    bool painted = false;
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (object == watched && event->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

void report(const char* name, std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    const double p99 = times[std::min(times.size() - 1, size_t(times.size() * 0.99))];
    std::printf("%-52s median %7.2f ms   p99 %7.2f ms   max %7.2f ms   (%zu runs)\n", name, median,
                p99, times.back(), times.size());
}

// Another application's window, active while the note is closed.
QProcess* startOtherApplication()
{
    auto* other = new QProcess;
    other->start(u"xmessage"_qs, {u"-name"_qs, u"qnbench"_qs, u"another application"_qs});
    QProcess search;
    search.start(u"xdotool"_qs, {u"search"_qs, u"--sync"_qs, u"--onlyvisible"_qs, u"--classname"_qs,
                                 u"qnbench"_qs, u"windowactivate"_qs, u"--sync"_qs});
    search.waitForFinished(10000);
    return other;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 200;
    QTemporaryDir temp;
    const QString folder = temp.filePath(u"notes"_qs);
    QDir().mkpath(folder);
    auto store =
        std::make_shared<SheetStore>(folder, QTimeZone::systemTimeZone(), SheetEncryption::off());
    auto index = std::make_shared<SearchIndex>();
    TabsController tabs(store, index, Settings{}, BuiltInThemes::mariana());
    tabs.restore({});
    QuickNoteController note(tabs);
    QProcess* other = startOtherApplication();

    std::vector<double> first;
    std::vector<double> later;
    int lost = 0;
    QElapsedTimer timer;
    for (int run = 0; run <= runs; ++run) {
        timer.start();
        note.open(QuickNoteController::TakeKeyboard::yes);
        QPointer<QuendrilTextView> view = note.tab()->editor().textView();
        PaintSpy spy;
        spy.watched = view->viewport();
        view->viewport()->installEventFilter(&spy);
        until([&] {
            return !note.isOpen() || (spy.painted && note.panel().isActiveWindow() &&
                                      QApplication::focusWidget() == view);
        });
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        if (!note.isOpen() || !note.panel().isActiveWindow()) {
            // The note lost the keyboard again before it was ready; not a time to report.
            ++lost;
            until([] { return QApplication::activeWindow() == nullptr; });
            continue;
        }
        (run == 0 ? first : later).push_back(ms);
        view->viewport()->removeEventFilter(&spy);

        note.finish(QuickNoteController::InFront::no);
        // The window manager gives the keyboard back to the other application.
        until([] { return QApplication::activeWindow() == nullptr; });
        QThread::msleep(20);
        QCoreApplication::processEvents();
    }
    report("show to painted and focused, first note of the run", first);
    report("show to painted and focused, later notes", later);
    std::printf("shows that lost the keyboard before they were ready: %d\n", lost);
    std::printf("tabs afterwards: %lld (empty notes leave none)\n",
                static_cast<long long>(tabs.tabs().size()));
    other->kill();
    other->waitForFinished(3000);
    delete other;
    return 0;
}
