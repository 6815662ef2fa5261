// The version history's cost and size.
//   HistoryBench [--days=30] [--sheets=100] [--budget-mb=200]
// 1. One version written on the writer thread (`HistoryStore::keep`), for a 10 KB and a 1 MB
//    sheet, real flushes: median and largest of 20, milliseconds.
// 2. A simulated month of typing: every sheet is typed in for an hour a day (a save a minute,
//    50 bytes more each time, from 2 KB), the history thinned as the store does; the size of the
//    History folder and its number of versions at the end. Flushes are skipped here (they
//    change no size) so that the month runs in minutes.
#include "QuendrilCore/history/HistoryStore.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

const QDateTime start(QDate(2024, 3, 1), QTime(8, 0), QTimeZone::utc());

QString prose(qsizetype size, int seed)
{
    QString text;
    for (int i = 0; text.size() < size; ++i)
        text += QStringLiteral("%1 sheet %2, the quick brown fox jumps over the lazy dog\n")
                    .arg(i, 5)
                    .arg(seed);
    text.truncate(size);
    return text;
}

void timeOneVersion(qsizetype size)
{
    QTemporaryDir folder;
    const QString sheet = folder.filePath(u"sheet.txt"_qs);
    QFile(sheet).open(QIODevice::WriteOnly);
    HistoryStore history(folder.filePath(u"History"_qs), QTimeZone::utc(), SheetEncryption::off(),
                         200'000'000);
    std::vector<double> ms;
    for (int i = 0; i < 20; ++i) {
        const QString text = prose(size, i);
        QElapsedTimer timer;
        timer.start();
        (void)history.keep(sheet, text, start.addSecs(600 * i), HistoryStore::Moment::save);
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    std::printf("one version of %lld bytes: median %.2f ms, largest %.2f ms\n", (long long)size,
                ms[ms.size() / 2], ms.back());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int days = 30;
    int sheets = 100;
    qint64 budgetMB = 200;
    for (const QString& argument : QCoreApplication::arguments().mid(1)) {
        if (argument.startsWith(u"--days="))
            days = argument.section(u'=', 1).toInt();
        else if (argument.startsWith(u"--sheets="))
            sheets = argument.section(u'=', 1).toInt();
        else if (argument.startsWith(u"--budget-mb="))
            budgetMB = argument.section(u'=', 1).toLongLong();
    }
    timeOneVersion(10 * 1000);
    timeOneVersion(1000 * 1000);

    QTemporaryDir folder;
    HistoryStore history(folder.filePath(u"History"_qs), QTimeZone::utc(), SheetEncryption::off(),
                         budgetMB * 1'000'000);
    static const SystemCalls noFlush = [] {
        SystemCalls calls = SystemCalls::kernel();
        calls.fdatasync = [](int) { return 0; };
        calls.fsync = [](int) { return 0; };
        return calls;
    }();
    history.setSystemCalls(noFlush);
    QStringList urls;
    QStringList texts;
    for (int s = 0; s < sheets; ++s) {
        // Each sheet a file of its own with a creation time of its own.
        const QString url = folder.filePath(QStringLiteral("sheet %1.txt").arg(s));
        QFile(url).open(QIODevice::WriteOnly);
        urls.append(url);
        texts.append(prose(2000, s));
    }
    QRandomGenerator random(7);
    QElapsedTimer elapsed;
    elapsed.start();
    int versions = 0;
    for (int day = 0; day < days; ++day) {
        for (int s = 0; s < sheets; ++s) {
            const QDateTime from = start.addDays(day).addSecs(60 * random.bounded(10 * 60));
            for (int minute = 0; minute < 60; ++minute) {
                const auto kept = history.keep(urls[s], texts[s], from.addSecs(60 * minute),
                                               HistoryStore::Moment::save);
                versions += kept && kept->has_value();
                texts[s] += u"typed a little more, about fifty bytes each time\n"_qs;
            }
        }
    }
    const HistoryStore::ThinReport last = history.thin(start.addDays(days));
    qint64 bytes = 0;
    int files = 0;
    QDirIterator it(folder.filePath(u"History"_qs), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        bytes += QFileInfo(it.next()).size();
        ++files;
    }
    std::printf("%d sheets, %d days: %d versions written, %d files left (%lld bytes kept by "
                "the thinning's count), History folder %.1f MB; simulated in %.0f s\n",
                sheets, days, versions, files, (long long)last.keptBytes, double(bytes) / 1e6,
                double(elapsed.elapsed()) / 1000);
    return 0;
}
