// The main-thread stall of one autosave: a tab holding a 4 KB, 1 MB or 10 MB sheet, plain and
// encrypted, gets one typed character and is saved the way its autosave timer saves it (the plan
// and the start of the write, then, once the writer thread is done, the landing of the result),
// and for comparison the way quitting saves it (`save`, all on the main thread). Median and
// largest of 15 saves, milliseconds. Run it plain and under
// `strace -f -e inject=fdatasync:delay_exit=200000` for slow flushes.
#include "QuendrilCore/appearance/BuiltInThemes.h"
#include "QuendrilCore/encryption/SheetCipher.h"
#include "QuendrilCore/search/SearchIndex.h"
#include "QuendrilCore/sheets/SheetStore.h"
#include "QuendrilPad/editor/QuendrilTextView.h"
#include "QuendrilPad/editor/TextViewEditor.h"
#include "QuendrilPad/session/TabsController.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const struct {
        const char* name;
        qsizetype bytes;
    } sizes[] = {{"4 KB", 4 * 1024}, {"1 MB", 1024 * 1024}, {"10 MB", 10 * 1024 * 1024}};
    for (const bool encrypted : {false, true}) {
        for (const auto& size : sizes) {
            QTemporaryDir folder;
            auto store = std::make_shared<SheetStore>(
                folder.path(), QTimeZone::systemTimeZone(),
                encrypted ? SheetEncryption::on(SheetCipher(QByteArray(32, 'k')))
                          : SheetEncryption::off());
            TabsController tabs(store, std::make_shared<SearchIndex>(), Settings{},
                                BuiltInThemes::mariana());
            tabs.restore({});
            QString line =
                QStringLiteral("The quick brown fox jumps over the lazy dog 0123456789\n");
            QString text;
            while (text.size() < size.bytes)
                text += line;
            text.truncate(size.bytes);
            Tab& tab = *tabs.tabs().front();
            QuendrilTextView& view = *tab.editor().textView();
            view.insertPlain(text);
            tabs.save(tab);
            std::vector<double> starts, landings, saves;
            // The editor's own work after a key (colouring 0.1 s later) is let run first, so that
            // only the save is timed.
            const auto type = [&] {
                view.setSelectedRange({view.length(), view.length()});
                view.insertTyping(QStringLiteral("x"));
                QElapsedTimer settle;
                settle.start();
                while (settle.elapsed() < 200)
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            };
            for (int i = 0; i < 15; ++i) {
                type();
                QElapsedTimer timer;
                timer.start();
                tabs.autosave(tab);
                starts.push_back(timer.nsecsElapsed() / 1e6);
                // Each turn of the event loop is timed; the one that takes the result is the
                // landing's stall.
                double landing = 0;
                while (tab.isWriting()) {
                    QThread::usleep(200);
                    timer.restart();
                    QCoreApplication::processEvents();
                    landing = std::max(landing, timer.nsecsElapsed() / 1e6);
                }
                landings.push_back(landing);
                type();
                timer.restart();
                tabs.save(tab);
                saves.push_back(timer.nsecsElapsed() / 1e6);
            }
            const auto print = [](std::vector<double> stalls) {
                std::sort(stalls.begin(), stalls.end());
                std::printf("  %7.2f (max %7.2f)", stalls[stalls.size() / 2], stalls.back());
            };
            std::printf("%-9s %-6s autosave start", encrypted ? "encrypted" : "plain", size.name);
            print(starts);
            std::printf("  landing");
            print(landings);
            std::printf("  save now");
            print(saves);
            std::printf(" ms\n");
        }
    }
    return 0;
}
