#pragma once

#include "QuendrilCore/appearance/BuiltInThemes.h"
#include "QuendrilCore/search/SearchIndex.h"
#include "QuendrilCore/sheets/SheetStore.h"
#include "QuendrilPad/editor/QuendrilTextView.h"
#include "QuendrilPad/editor/TextViewEditor.h"
#include "QuendrilPad/editor/UndoHistory.h"
#include "QuendrilPad/session/TabsController.h"
#include "ScopedEnvironment.h"
#include "TempDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <memory>
#include <thread>

// The store's write path with a switch: while `failing` is set, no temporary file can be made,
// as on a read-only or full disk.
struct WriteFault {
    static inline std::atomic<bool> failing = false;
    // Files renamed into place so far: one per sheet written.
    static inline std::atomic<int> renames = 0;
    // Milliseconds every flush takes, as on a busy disk; the folder's flush comes after the
    // rename, so a sheet can hold its new text while its write is still under way.
    static inline std::atomic<int> flushDelay = 0;

    static void slowly()
    {
        if (const int delay = flushDelay)
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    }

    static SystemCalls calls()
    {
        SystemCalls calls = SystemCalls::kernel();
        calls.openat = [](int folder, const char* path, int flags, mode_t mode) {
            if (failing && (flags & O_CREAT)) {
                errno = EROFS;
                return -1;
            }
            return SystemCalls::kernel().openat(folder, path, flags, mode);
        };
        calls.fdatasync = [](int file) {
            slowly();
            return SystemCalls::kernel().fdatasync(file);
        };
        calls.fsync = [](int file) {
            slowly();
            return SystemCalls::kernel().fsync(file);
        };
        calls.renameat = [](int fromFolder, const char* from, int toFolder, const char* to) {
            ++renames;
            return SystemCalls::kernel().renameat(fromFolder, from, toFolder, to);
        };
        calls.renameat2 = [](int fromFolder, const char* from, int toFolder, const char* to,
                             unsigned flags) {
            ++renames;
            return SystemCalls::kernel().renameat2(fromFolder, from, toFolder, to, flags);
        };
        return calls;
    }
};

// A tabs controller over a throwaway notes folder, with what it reported collected.
// While it lives, no Trash can be made: the data folder it would be in lies under a file.
struct TrashRefused {
    explicit TrashRefused(const TempDir& temp)
    {
        temp.write(QStringLiteral("not-a-folder"), "");
        environment.set("XDG_DATA_HOME", temp.filePath(QStringLiteral("not-a-folder/share")));
    }
    ScopedEnvironment environment;
};

struct TabsFixture {
    TempDir temp;
    QString folder = temp.mkdir(QStringLiteral("notes"));
    std::shared_ptr<SheetStore> store =
        std::make_shared<SheetStore>(folder, QTimeZone::systemTimeZone(), SheetEncryption::off());
    std::shared_ptr<SearchIndex> index = std::make_shared<SearchIndex>();
    std::unique_ptr<TabsController> tabs;
    QStringList statuses;
    QList<bool> failureChanges;
    int changes = 0;
    QDateTime clock = QDateTime(QDate(2024, 3, 4), QTime(9, 0));

    explicit TabsFixture(Settings settings = {})
    {
        WriteFault::failing = false;
        WriteFault::flushDelay = 0;
        store->setSystemCalls(WriteFault::calls());
        tabs = std::make_unique<TabsController>(store, index, settings, BuiltInThemes::mariana());
        tabs->now = [this] { return clock; };
        tabs->onStatus = [this](const QString& message) { statuses.append(message); };
        tabs->onSaveFailureChange = [this](bool failing) { failureChanges.append(failing); };
        tabs->onChange = [this] { ++changes; };
    }
    ~TabsFixture()
    {
        WriteFault::failing = false;
        WriteFault::flushDelay = 0;
        tabs.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // One tab per text, each saved to a sheet of its own, the first in front.
    void openSheets(const QStringList& texts)
    {
        tabs->restore({});
        for (qsizetype i = 0; i < texts.size(); ++i) {
            if (i > 0)
                tabs->newSheet();
            type(texts[i]);
            tabs->save(front());
        }
        tabs->select(0);
    }
    Tab& front() { return *tabs->tabs()[tabs->activeIndex()]; }
    Tab& at(qsizetype i) { return *tabs->tabs()[i]; }
    static QuendrilTextView& view(Tab& tab) { return *tab.editor().textView(); }
    QString frontText() { return front().editor().storage(); }
    QStringList texts()
    {
        QStringList all;
        for (const auto& tab : tabs->tabs())
            all.append(tab->editor().storage());
        return all;
    }
    // Typing at the end of the text, as the keyboard would.
    static void type(Tab& tab, const QString& text)
    {
        QuendrilTextView& v = view(tab);
        v.setSelectedRange({v.length(), v.length()});
        v.insertTyping(text);
    }
    void type(const QString& text) { type(front(), text); }
    static void selectAllAndType(Tab& tab, const QString& text)
    {
        QuendrilTextView& v = view(tab);
        v.setSelectedRange({0, v.length()});
        v.insertTyping(text);
    }
    // Every sheet file of the folder by name, with its text.
    std::map<QString, QString> files() const
    {
        std::map<QString, QString> all;
        const QStringList names =
            QDir(folder).entryList({QStringLiteral("*.txt")}, QDir::Files | QDir::Hidden);
        for (const QString& name : names)
            all[name] = QString::fromUtf8(temp.read(QStringLiteral("notes/") + name));
        return all;
    }
    // The texts of every sheet in the folder, sorted.
    QStringList fileTexts() const
    {
        QStringList all;
        for (const auto& [name, text] : files())
            all.append(text);
        all.sort();
        return all;
    }
    QString fileText(const QString& url) const
    {
        QFile file(url);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    bool found(const QString& word) const
    {
        tabs->waitForIndexing();
        return !index->search(SearchQuery(word), 10).isEmpty();
    }
    QString url(Tab& tab) const
    {
        return tab.document().file() ? tab.document().file()->url : QString();
    }
};
