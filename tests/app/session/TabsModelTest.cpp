/*
 * Drives the tabs controller through long random runs and checks the whole state after every step.
 * TabsModel picks one of nineteen actions by a seeded draw out of 100 and performs it through
 * TabsFixture. It covers user edits, tab moves, saves, quick notes, outside writes and deletes,
 * and injected write faults. Tokens that typing or outside writes add go into a required set.
 * Undo, redo and outside overwrites adjust that set before check() searches the editors, pending
 * clears, sheet files and Trash for every token. The test stops at its first failure and prints
 * the last 30 steps.
 */
#include "QuendrilPad/session/TabsController.h"

#include "TabsFixture.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

#include <random>

namespace {

// Random runs of everything a user and other programs do to the tabs, checked after every step:
// no typed or outside text is lost except by an undo of it or by another program replacing its
// own file, no file is ever empty, and the tabs are never empty with the pinned ones first.
class TabsModel {
public:
    explicit TabsModel(unsigned seed)
        : m_random(seed)
    {
        // Starts from an empty saved session, so every text the model meets comes from its own
        // steps.
        m_f.tabs->restore({});
        // world() also scans this folder, so text the controller moves to the Trash still counts
        // as kept.
        m_trash = qEnvironmentVariable("XDG_DATA_HOME") + u"/Trash/files"_qs;
    }

    void step()
    {
        // The bands' widths are the odds: typing takes 0 to 21, so 22 chances in 100, while redo
        // or undo take 30 to 39.
        const int choice = pick(100);
        QString what;
        std::optional<QString> allowedFile; // a file whose text another program may replace
        Tab* undone = nullptr;              // an editor whose own text an undo may take back
        QString undoneBefore;
        if (choice < 22) {
            // Each token is unique, like [u17], so tokens() can find it again in any text.
            const QString token = next(u'u');
            Tab& tab = target();
            TabsFixture::type(tab, token);
            m_required.insert(token);
            what = u"type "_qs + token;
        } else if (choice < 30) {
            // One time in four the selection is replaced by nothing. No token leaves m_required
            // here, so the cleared tokens must still turn up in a file, the Trash or a pending
            // clear.
            const QString token = pick(4) == 0 ? QString() : next(u'u');
            Tab& tab = target();
            TabsFixture::selectAllAndType(tab, token);
            if (!token.isEmpty())
                m_required.insert(token);
            what = u"select all and type "_qs + token;
        } else if (choice < 40) {
            Tab& tab = target();
            undone = &tab;
            // A clear still waiting for the disk holds text the undo may take back too.
            undoneBefore = tab.editor().storage();
            for (const PendingClear& clear : tab.document().pendingClears())
                undoneBefore += clear.text;
            // Redo one time in three, undo otherwise.
            const bool redo = pick(3) == 0;
            redo ? TabsFixture::view(tab).redo() : TabsFixture::view(tab).undo();
            what = redo ? u"redo"_qs : u"undo"_qs;
        } else if (choice < 46) {
            // The draw reaches one past the last index, so select also gets an index with no tab.
            const int index = pick(int(m_f.tabs->tabs().size()) + 1);
            m_f.tabs->select(index);
            what = u"select %1"_qs.arg(index);
        } else if (choice < 50) {
            m_f.tabs->newSheet();
            what = u"new sheet"_qs;
        } else if (choice < 56) {
            const int index = pick(int(m_f.tabs->tabs().size()));
            m_f.tabs->close(index);
            what = u"close %1"_qs.arg(index);
        } else if (choice < 59) {
            m_f.tabs->reopenLastClosed();
            what = u"reopen"_qs;
        } else if (choice < 62) {
            const int index = pick(int(m_f.tabs->tabs().size()));
            m_f.tabs->togglePin(index);
            what = u"pin %1"_qs.arg(index);
        } else if (choice < 64) {
            m_f.tabs->trashActiveSheet();
            what = u"trash"_qs;
        } else if (choice < 68) {
            m_f.tabs->startQuickNote();
            what = u"start quick note"_qs;
        } else if (choice < 71) {
            const bool inFront = pick(2) == 0;
            m_f.tabs->endQuickNote(inFront);
            what = u"end quick note"_qs;
        } else if (choice < 80) {
            const auto all = allTabs();
            // Any tab may be saved, the quick tab included, since allTabs() puts it first.
            Tab& tab = *all[pick(int(all.size()))];
            // The timer's save leaves the file work to the writer; the others wait for it.
            const bool background = pick(2) == 0;
            background ? m_f.tabs->autosave(tab) : m_f.tabs->save(tab);
            what = background ? u"autosave"_qs : u"save now"_qs;
        } else if (choice < 87) {
            const QStringList sheets = sheetPaths();
            if (!sheets.isEmpty()) {
                const QString path = sheets[pick(int(sheets.size()))];
                const QString token = next(u'o');
                // Kept before the write so that check() stops requiring the tokens this file held,
                // which the other program is free to replace.
                allowedFile = fileText(path);
                writeAsAnotherProgram(path, token);
                m_required.insert(token);
                // The change is only queued, so the controller learns of it at a later file-events
                // step, as from a late watcher.
                m_pendingChanges.append(path);
                what = u"outside write "_qs + token + u" to "_qs + path.section(u'/', -1);
            }
        } else if (choice < 89) {
            const QStringList sheets = sheetPaths();
            if (!sheets.isEmpty()) {
                const QString path = sheets[pick(int(sheets.size()))];
                allowedFile = fileText(path);
                QFile::remove(path);
                m_pendingChanges.append(path);
                what = u"outside delete "_qs + path.section(u'/', -1);
            }
        } else if (choice < 93) {
            // std::exchange empties the queue while delivering it, so each queued path is reported
            // once.
            for (const QString& path : std::exchange(m_pendingChanges, {}))
                m_f.tabs->fileChanged(path);
            what = u"file events"_qs;
        } else if (choice < 95) {
            // Writes under way land, some or all of them.
            QTest::qWait(pick(3) * WriteFault::flushDelay);
            what = u"event loop"_qs;
        } else if (choice < 96) {
            // Toggles between 0 and 2, the delay the fault layer holds writes back by.
            WriteFault::flushDelay = WriteFault::flushDelay ? 0 : 2;
            what = WriteFault::flushDelay ? u"slow writes"_qs : u"fast writes"_qs;
        } else if (choice < 98) {
            WriteFault::failing = !WriteFault::failing;
            // Once writes work again, the saves that failed meanwhile are retried, so text held
            // only by them can reach the disk.
            if (!WriteFault::failing)
                m_f.tabs->retryFailedSaves();
            what = WriteFault::failing ? u"writes fail"_qs : u"writes work again"_qs;
        } else {
            m_f.tabs->saveAll();
            what = u"save all"_qs;
        }
        m_log.append(what + u"  =>  "_qs + describe());
        // Only the last 30 steps are kept for the failure report.
        if (m_log.size() > 30)
            m_log.removeFirst();
        check(allowedFile, undone, undoneBefore);
    }

    // Renders the state for the log. Each tab gets an optional Q: for the quick tab and W: while
    // writing. Then comes its file name with the first 20 characters dropped, or - when it has no
    // file, then = and the editor text, and * when dirty. For example, a dirty tab with no file
    // shows as -=[u3]*.
    QString describe() const
    {
        QStringList parts;
        for (const auto& tab : allTabs()) {
            const auto& file = tab->document().file();
            parts.append((tab == m_f.tabs->quickTab() ? u"Q:"_qs : QString()) +
                         (tab->isWriting() ? u"W:"_qs : QString()) +
                         (file ? file->url.section(u'/', -1).mid(20) : u"-"_qs) + u"="_qs +
                         tab->editor().storage() +
                         (tab->document().isDirty() ? u"*"_qs : QString()));
        }
        QStringList files;
        for (const auto& [name, text] : m_f.files())
            files.append(name.mid(20) + u"="_qs + text);
        return parts.join(u" | "_qs) + u"   files: "_qs + files.join(u" "_qs);
    }
    QString history() const { return m_log.join(u"\n"_qs); }

private:
    // Uniform over 0 to n-1; n must be at least 1.
    int pick(int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(m_random)); }
    // With m_counter at 4, next(u'u') returns [u5].
    QString next(QChar kind) { return u"[%1%2]"_qs.arg(kind).arg(++m_counter); }
    QList<std::shared_ptr<Tab>> allTabs() const
    {
        QList<std::shared_ptr<Tab>> all = m_f.tabs->tabs();
        if (m_f.tabs->quickTab())
            all.prepend(m_f.tabs->quickTab());
        return all;
    }
    Tab& target()
    {
        // When a quick tab is open it gets one edit in three, otherwise the front tab gets it.
        if (m_f.tabs->quickTab() && pick(3) == 0)
            return *m_f.tabs->quickTab();
        return m_f.front();
    }
    QStringList sheetPaths() const
    {
        QStringList paths;
        for (const auto& [name, text] : m_f.files())
            paths.append(m_f.folder + u"/"_qs + name);
        return paths;
    }
    static QString fileText(const QString& path)
    {
        QFile file(path);
        // A file that cannot be opened, for example one deleted from outside, reads as an empty
        // string.
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    void writeAsAnotherProgram(const QString& path, const QString& token)
    {
        const QByteArray text = (u"outside "_qs + token).toUtf8();
        // Half the time the file is truncated in place, half the time a whole new file is renamed
        // over it, so the controller meets both kinds of outside write.
        if (pick(2) == 0) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(text);
        } else {
            // The .tmp ending keeps world() from reading this half-written file as a sheet.
            const QString temporary = m_f.folder + u"/.other.tmp"_qs;
            QFile file(temporary);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(text);
            file.close();
            ASSERT_EQ(::rename(QFile::encodeName(temporary), QFile::encodeName(path)), 0);
        }
    }

    // Every text there is: the editors (with a clear's old text waiting for a working disk), the
    // sheet files and the Trash.
    QString world(QStringList* emptyFiles) const
    {
        QString all;
        for (const auto& tab : allTabs()) {
            all += tab->editor().storage() + u'\n';
            // A clear whose old text could not be written yet holds it until the retry does.
            for (const PendingClear& clear : tab->document().pendingClears())
                all += clear.text + u'\n';
        }
        for (const QString& folder : {m_f.folder, m_trash}) {
            QDirIterator it(folder, QDir::Files);
            while (it.hasNext()) {
                const QString path = it.next();
                // Temporary files are skipped, the other program's .other.tmp among them.
                if (path.endsWith(u".tmp"_qs))
                    continue;
                const QString text = fileText(path);
                // Any sheet or trashed file found empty is reported by check().
                if (text.isEmpty())
                    emptyFiles->append(path);
                all += text + u'\n';
            }
        }
        return all;
    }

    static QSet<QString> tokens(const QString& text)
    {
        // Matches user tokens like [u12] and outside tokens like [o3].
        static const QRegularExpression token(u"\\[[uo][0-9]+\\]"_qs);
        QSet<QString> found;
        for (auto it = token.globalMatch(text); it.hasNext();)
            found.insert(it.next().captured());
        return found;
    }

    // What an undo or redo takes out of its editor is the user's choice, even where a save
    // before it had put it into a file that a later save replaces; what it brings back is the
    // user's text again. What another program writes over is its own choice.
    void check(const std::optional<QString>& replacedFile, Tab* undone, const QString& undoneBefore)
    {
        if (undone) {
            // undoneBefore includes pending clears, so text a clear still holds counts as being in
            // the editor before the undo.
            const QSet<QString> before = tokens(undoneBefore);
            const QSet<QString> after = tokens(undone->editor().storage());
            // Tokens the undo or redo took out stop being required, and those it brought back
            // become required. If before held [u1] and [u2] and after only [u1], [u2] is dropped.
            m_required.subtract(QSet<QString>(before).subtract(after));
            m_required.unite(QSet<QString>(after).subtract(before));
        }
        if (replacedFile)
            m_required.subtract(tokens(*replacedFile));
        QStringList emptyFiles;
        const QString all = world(&emptyFiles);
        EXPECT_TRUE(emptyFiles.isEmpty())
            << "written empty: " << emptyFiles.join(u", "_qs).toStdString();
        for (auto it = m_required.begin(); it != m_required.end();) {
            if (all.contains(*it)) {
                ++it;
                continue;
            }
            ADD_FAILURE() << "lost " << it->toStdString() << " world: " << all.toStdString();
            // A lost token is dropped once reported, so each loss fails only once.
            it = m_required.erase(it);
        }
        const auto& tabs = m_f.tabs->tabs();
        ASSERT_FALSE(tabs.isEmpty());
        ASSERT_GE(m_f.tabs->activeIndex(), 0);
        ASSERT_LT(m_f.tabs->activeIndex(), tabs.size());
        // Pinned tabs must all come before unpinned ones.
        EXPECT_TRUE(std::is_partitioned(tabs.begin(), tabs.end(),
                                        [](const auto& tab) { return tab->isPinned(); }));
        for (const auto& tab : allTabs())
            EXPECT_EQ(tab->document().text(), tab->editor().storage()) << "document and editor";
    }

    TabsFixture m_f;
    std::mt19937 m_random;
    QString m_trash;
    // Every token that must still appear somewhere in world().
    QSet<QString> m_required;
    // Outside changes not yet reported through fileChanged.
    QStringList m_pendingChanges;
    QStringList m_log;
    int m_counter = 0;
};

TEST(TabsModel, RandomStepsNeverLoseText)
{
    // TABS_MODEL_SEED and TABS_MODEL_SEEDS choose the run. The defaults run seeds 1 to 4, each
    // with a fresh model.
    const unsigned firstSeed = qEnvironmentVariableIsSet("TABS_MODEL_SEED")
                                   ? qEnvironmentVariableIntValue("TABS_MODEL_SEED")
                                   : 1;
    const int seeds = qEnvironmentVariableIsSet("TABS_MODEL_SEEDS")
                          ? qEnvironmentVariableIntValue("TABS_MODEL_SEEDS")
                          : 4;
    const int steps = 1000;
    for (unsigned seed = firstSeed; seed < firstSeed + unsigned(seeds); ++seed) {
        TabsModel model(seed);
        for (int i = 0; i < steps; ++i) {
            model.step();
            // FAIL returns from the test, so the first step with any failure ends every run and
            // the seed and step can replay it.
            if (::testing::Test::HasFailure()) {
                FAIL() << "seed " << seed << ", step " << i << ", the last steps:\n"
                       << model.history().toStdString();
            }
        }
    }
}

} // namespace
