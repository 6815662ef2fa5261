// Opens the Earlier Versions window over a throwaway sheet with a few versions, so that it can be
// looked at and photographed:
//
//   quendril-versions-demo [--screenshot out.png]

#include "QuendrilCore/appearance/BuiltInThemes.h"
#include "QuendrilCore/history/HistoryStore.h"
#include "QuendrilCore/search/SearchIndex.h"
#include "QuendrilCore/sheets/SheetStore.h"
#include "QuendrilPad/editor/TextViewEditor.h"
#include "QuendrilPad/history/EarlierVersionsWindow.h"
#include "QuendrilPad/session/TabsController.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList arguments = QApplication::arguments();
    // A --screenshot with no path after it is ignored, and the window stays open as if the flag
    // were absent.
    const qsizetype shotAt = arguments.indexOf(u"--screenshot"_qs);
    const QString screenshot =
        shotAt >= 0 && shotAt + 1 < arguments.size() ? arguments[shotAt + 1] : QString();

    // The notes and the history are both written under this temporary folder, which is removed
    // when main returns.
    QTemporaryDir folder;
    const QTimeZone calendar = QTimeZone::systemTimeZone();
    auto store = std::make_shared<SheetStore>(folder.filePath(u"notes"_qs), calendar,
                                              SheetEncryption::off());
    (void)store->ensureFolder();
    auto history = std::make_shared<HistoryStore>(folder.filePath(u"History"_qs), calendar,
                                                  SheetEncryption::off(), 200'000'000);
    const QDateTime now = QDateTime::currentDateTime();
    const QString base = u"Release checklist\n\n1. tag the build\n2. write the release notes\n"
                         u"3. check the search panel\n4. ask Zoë about the date\n\nNotes\n"
                         u"The search must ignore accents: Café = cafe.\n"_qs;
    // The sheet is dated three days back, so every kept version, from two days to 25 minutes ago,
    // comes after its creation.
    const auto sheet = store->create(base, now.addDays(-3));
    if (!sheet)
        return 1;
    (void)history->keep(sheet->url, base, now.addDays(-2), HistoryStore::Moment::save);
    (void)history->keep(sheet->url, QString(base + u"Keep the tab bar colours as they are.\n"_qs),
                        now.addDays(-1).addSecs(-3600), HistoryStore::Moment::save);
    // dropped is the base text without the third list item. The two latest versions build on it,
    // so the history first gains a line about the tab bar and then loses both that line and the
    // list item.
    const QString dropped = QString(base).replace(u"3. check the search panel\n"_qs, QString());
    (void)history->keep(sheet->url, dropped, now.addSecs(-2 * 3600), HistoryStore::Moment::save);
    (void)history->keep(sheet->url, QString(dropped + u"Draft of the release notes.\n"_qs),
                        now.addSecs(-25 * 60), HistoryStore::Moment::save);

    TabsController tabs(store, std::make_shared<SearchIndex>(), Settings{},
                        BuiltInThemes::mariana());
    tabs.setHistory(history);
    // The editor and the window below use the last tab, which is the one for the sheet opened
    // here.
    tabs.restore({});
    tabs.open(*sheet);
    // The sheet now: a paragraph lost, a line changed.
    QString current = QString(dropped).replace(u"4. ask Zoë about the date"_qs,
                                               u"3. ask Zoë about the date (Friday?)"_qs);
    // Cutting just after the newline that comes before "Notes" drops the Notes paragraph and
    // leaves the text ending in a newline. If "\nNotes" were absent, indexOf would give -1 and
    // truncate(0) would empty the text.
    current.truncate(current.indexOf(u"\nNotes"_qs) + 1);
    tabs.tabs().last()->editor().load(current, 0, 0);

    EarlierVersionsWindow* window = EarlierVersionsWindow::open(tabs, *tabs.tabs().last());
    window->resize(1000, 560);
    window->choose(2);
    if (screenshot.isEmpty())
        return QApplication::exec();
    // Half a second lets the window lay out and paint before grab renders it into the PNG; quit
    // then ends the second exec.
    QTimer::singleShot(500, [&] {
        window->grab().save(screenshot);
        QApplication::quit();
    });
    return QApplication::exec();
}
