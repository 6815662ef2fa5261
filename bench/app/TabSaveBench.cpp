// The main-thread stall of one autosave: a tab holding a 4 KB, 1 MB or 10 MB sheet, plain and
// encrypted, gets one typed character and is saved the way its autosave timer saves it; the
// time `save` holds the main thread is printed (median and largest of 15 saves, milliseconds).
// Run it plain and under `strace -f -e inject=fdatasync:delay_exit=200000` for slow flushes.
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
            std::vector<double> stalls;
            for (int i = 0; i < 15; ++i) {
                view.setSelectedRange({view.length(), view.length()});
                view.insertTyping(QStringLiteral("x"));
                QElapsedTimer timer;
                timer.start();
                tabs.save(tab);
                stalls.push_back(timer.nsecsElapsed() / 1e6);
            }
            std::sort(stalls.begin(), stalls.end());
            std::printf("%-9s %-6s median %8.2f ms  max %8.2f ms\n",
                        encrypted ? "encrypted" : "plain", size.name, stalls[stalls.size() / 2],
                        stalls.back());
        }
    }
    return 0;
}
