#pragma once

#include "QuendrilCore/appearance/Settings.h"
#include "QuendrilCore/base/Result.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class FolderWatcher;

// settings.json as the running application keeps it: read at launch, written back when the menus
// or the settings window change a setting, and followed while the user edits it by hand. The
// bytes last read or written are remembered, so that the watcher's event for the application's
// own write, or a save without a change, does nothing. Main thread only.
//
//   LiveSettings live(AppPaths::appSupport());
//   const LiveSettings::Launch launch = live.readAtLaunch();
//   live.watch([&](const Result<Settings, SettingsError>& read) { ... });
class LiveSettings {
public:
    static constexpr std::chrono::milliseconds latency{200};

    struct Launch {
        Settings settings;
        // The file was there and readable but did not decode, or is no settings file at all (a
        // pipe, a folder, a file past `Settings::maximumFileSize`); the defaults are in force.
        bool invalid = false;
    };
    using Changed = std::function<void(const Result<Settings, SettingsError>& read)>;

    explicit LiveSettings(QString appSupport);
    ~LiveSettings();
    LiveSettings(const LiveSettings&) = delete;
    LiveSettings& operator=(const LiveSettings&) = delete;

    [[nodiscard]] QString fileURL() const;
    [[nodiscard]] const std::optional<QByteArray>& lastData() const { return m_lastData; }

    // The settings in force at launch: the file's when it decodes, else the defaults. A missing
    // or unreadable file is not remembered.
    [[nodiscard]] Launch readAtLaunch();
    // Writes `settings` in the pretty form, remembering the bytes first so that the event of this
    // very write is known as ours. A file there that does not decode (and is not empty), or is
    // no settings file at all, is left as it is: the settings stay in force until it is mended.
    // Failures are ignored.
    void write(const Settings& settings);
    // Starts following the file; `changed` runs on the main thread once per batch of events that
    // name it, with the decoded file, unless it is unreadable or holds the bytes last seen. A
    // settings.json that is a symbolic link is followed in the folder of its target as well.
    void watch(Changed changed);
    // What the watcher runs: re-reads the file and reports it when it changed.
    void fileChanged();
    // Reads the file now and gives it, decoded, when it holds other bytes than those last seen
    // (an edit by hand that the watcher has not reported yet, or that no watcher follows); the
    // bytes count as seen from then on. Nothing when it is missing, unreadable or unchanged.
    [[nodiscard]] std::optional<Result<Settings, SettingsError>> readUnseenEdit();

private:
    QString m_folder;
    std::optional<QByteArray> m_lastData;
    Changed m_changed;
    std::vector<std::unique_ptr<FolderWatcher>> m_watchers;
    std::shared_ptr<int> m_alive;
};
