// Key press to the end of its paint in a 1 MB sheet of a tab while its autosaves fire, under a
// real X server (run it under Xvfb). 400 keys (x and Backspace by turns, 5 to 30 ms apart) go
// through XTest; an autosave fires every 250 ms meanwhile, as the tab's timer does whenever
// typing pauses. Prints median and 99th percentile, milliseconds.
//   AutosaveTypingBench [--sync] [--flush-delay=MS] [--history]
// --sync saves the way quitting does (the file work on the main thread), for comparison;
// --flush-delay makes every flush of the store that much slower, in the process (the same can be
// had with strace -f -e inject=fdatasync:delay_exit=...); --history keeps earlier versions, with
// the clock moved on 5 minutes at every save so that each one also writes a version of 1 MB.
#include "KeyTiming.h"

#include "QuendrilCore/appearance/BuiltInThemes.h"
#include "QuendrilCore/history/HistoryStore.h"
#include "QuendrilCore/search/SearchIndex.h"
#include "QuendrilCore/sheets/SheetStore.h"
#include "QuendrilPad/editor/QuendrilTextView.h"
#include "QuendrilPad/editor/TextViewEditor.h"
#include "QuendrilPad/session/TabsController.h"

#include <QTemporaryDir>

#include <atomic>
#include <cstdio>

using namespace KeyTiming;

namespace {

std::atomic<int> flushDelay = 0;

SystemCalls slowFlushes()
{
    SystemCalls calls = SystemCalls::kernel();
    calls.fdatasync = [](int file) {
        std::this_thread::sleep_for(std::chrono::milliseconds(flushDelay.load()));
        return SystemCalls::kernel().fdatasync(file);
    };
    return calls;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    clock_.start();
    bool sync = false;
    bool history = false;
    for (const QString& argument : QCoreApplication::arguments().mid(1)) {
        if (argument == u"--sync")
            sync = true;
        else if (argument == u"--history")
            history = true;
        else if (argument.startsWith(u"--flush-delay="))
            flushDelay = argument.section(u'=', 1).toInt();
    }
    KeySender keys;
    QTemporaryDir folder;
    // Before the tabs, so it is removed after their writer has finished.
    QTemporaryDir historyFolder;
    auto store = std::make_shared<SheetStore>(folder.path(), QTimeZone::systemTimeZone(),
                                              SheetEncryption::off());
    if (flushDelay > 0)
        store->setSystemCalls(slowFlushes());
    TabsController tabs(store, std::make_shared<SearchIndex>(), Settings{},
                        BuiltInThemes::mariana());
    QDateTime fakeNow = QDateTime::currentDateTime();
    if (history) {
        tabs.setHistory(std::make_shared<HistoryStore>(historyFolder.path(),
                                                       QTimeZone::systemTimeZone(),
                                                       SheetEncryption::off(), 200'000'000));
        tabs.now = [&fakeNow] { return fakeNow; };
    }
    tabs.restore({});
    Tab& tab = *tabs.tabs().front();
    TextViewEditor& editor = tab.editor();
    QString text;
    for (int i = 0; text.size() < 1024 * 1024; ++i)
        text += QStringLiteral("%1 the quick brown fox jumps over the lazy dog, line of prose\n")
                    .arg(i, 6, 10, QLatin1Char('0'));
    editor.load(text, 0, 0);
    editor.scrollView()->resize(1000, 800);
    editor.scrollView()->show();
    focus(editor);
    tabs.save(tab);
    runUntil([] { return false; }, 500);

    // Every edit restarts the tab's own timer, which never fires while keys come this fast, so
    // the timer's save is fired here on a steady beat instead.
    int saves = 0;
    QTimer beat;
    QObject::connect(&beat, &QTimer::timeout, [&] {
        fakeNow = fakeNow.addSecs(HistoryStore::pauseMs / 1000);
        sync ? tabs.save(tab) : tabs.autosave(tab);
        ++saves;
    });
    beat.start(250);
    QuendrilTextView& view = *editor.textView();
    view.setSelectedRange({text.size() / 2, text.size() / 2});
    view.SendScintilla(QsciScintillaBase::SCI_SCROLLCARET);
    runUntil([] { return false; }, 100);
    const Timing timing = timeActions(
        view, 400,
        keyTrigger(keys, &view, [](int i) { return i % 2 ? KeySender::backspace : KeySender::x; }),
        true);
    beat.stop();
    tabs.saveAll();
    const Stats total = stats(timing.total);
    std::printf("keys %s, %s saves%s, flushes +%d ms: key to paint median %.2f ms, p99 %.2f ms "
                "(%zu keys, %d saves)\n",
                keys.throughX() ? "through the X server (XTest)" : "posted to the editor",
                sync ? "main-thread" : "background", history ? " with a version each" : "",
                flushDelay.load(), total.median, total.p99, timing.total.size(), saves);
    std::printf("    queued %.2f / %.2f, handling %.2f / %.2f, paint %.2f / %.2f ms "
                "(median / p99)\n",
                stats(timing.queued).median, stats(timing.queued).p99,
                stats(timing.handling).median, stats(timing.handling).p99,
                stats(timing.paint).median, stats(timing.paint).p99);
    return 0;
}
