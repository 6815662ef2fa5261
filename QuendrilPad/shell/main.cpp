#include "QuendrilPad/shell/CommandLineModes.h"
#include "QuendrilCore/addons/AddOnRunner.h"
#include "QuendrilCore/base/FilePath.h"
#include "QuendrilPad/editor/EditorAccessibility.h"
#include "QuendrilPad/addons/AddOnFolder.h"
#include "QuendrilPad/addons/AddOnMenu.h"
#include "QuendrilPad/editor/EditorDemoWindow.h"
#include "QuendrilPad/editor/TextViewEditor.h"
#include "QuendrilPad/shell/AppDelegate.h"
#include "QuendrilPad/shell/NewSheetMode.h"
#include "QuendrilPad/shell/SelfCheck.h"
#include "QuendrilPad/shell/SingleInstance.h"
#include "QuendrilPad/updates/AppVersion.h"

#include <QApplication>
#include <QIcon>

#include <malloc.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// --help and --version answer before anything else starts, as Linux programs do; after "--"
// they are words like any other (`--search -- --help`).
std::optional<int> informationMode(int argc, char** argv)
{
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            const QByteArray version =
                AppVersion::text(AppVersion::runningExecutable()).toLocal8Bit();
            std::printf("%s\n", version.constData());
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0) {
            std::printf(
                "Usage: quendril-pad [option]\n"
                "Plain-text sheets that save themselves.\n\n"
                "  --new [FILE]             make a new sheet of standard input (or FILE) and\n"
                "                           print its path; in front when Quendril Pad runs\n"
                "    --quick-note           open it in the quick note instead of a tab\n"
                "  --search WORDS...        list the sheets holding every word, newest first,\n"
                "                           with the first matching line; \"a phrase\" in quotes;\n"
                "                           exit 0 found, 1 none, 2 could not search\n"
                "  --list                   list the sheets, newest first, with their first line\n"
                "    --days N               only the sheets of today and the N-1 days before\n"
                "    --paths                with --search or --list: print only the paths\n"
                "  --export-plain <folder>  copy every sheet as plain text into <folder>\n"
                "  --history <sheet> [<n>]  list a sheet's earlier versions, or print version <n>\n"
                "  --restore-key            read a recovery key and put it in the keyring\n"
                "  --keychain-check         check that the keyring stores and returns a key\n"
                "  --quick-note             open the quick note of the running Quendril Pad\n"
                "  --toggle                 show or hide the running Quendril Pad\n"
                "  --new-sheet              open a new sheet in the running Quendril Pad\n"
                "                           (each starts Quendril Pad first when it is not "
                "running)\n"
                "  --editor-demo            open a window with one editor to try it\n"
                "  --self-check             drive the application through its checks and print\n"
                "                           PASS or FAIL for each; only in a test run (both\n"
                "                           QUENDRIL_APP_SUPPORT and QUENDRIL_NOTES_FOLDER);\n"
                "                           exit 0 all passed, 1 some failed, 2 refused\n"
                "  --version                print the version and exit\n"
                "  --help                   print this help and exit\n");
            return 0;
        }
    }
    return std::nullopt;
}

// A mode whose output never arrived (a full disk, a closed descriptor) failed, whatever it did.
int afterOutput(int status)
{
    const bool flushed = std::fflush(stdout) == 0;
    const int error = errno;
    if (flushed && !std::ferror(stdout))
        return status;
    std::fprintf(stderr, "quendril-pad: the output could not be written: %s\n",
                 std::strerror(error));
    return status == 0 ? 1 : status;
}

// What a desktop's own shortcut or launcher action asks of the running instance.
std::optional<QString> instanceAction(const QStringList& arguments)
{
    for (const char* action : {"quick-note", "toggle", "new-sheet"}) {
        if (arguments.contains(QStringLiteral("--") + QLatin1String(action)))
            return QString::fromLatin1(action);
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv)
{
    // Before any thread starts: a launcher may have left SIGCHLD ignored, which would lose every
    // add-on's exit status.
    AddOnRunner::keepExitStatuses();
    if (const auto status = informationMode(argc, argv))
        return afterOutput(*status);

    QStringList arguments;
    arguments.reserve(argc);
    // File names among them are bytes, like every name the program reads from the system.
    for (int i = 0; i < argc; ++i)
        arguments << FilePath::fromBytes(argv[i]);
    // `--new` hands its text to the running instance when there is one; a failed hand-off
    // writes the sheet itself, so the text may end up twice but never nowhere.
    NewSheetMode::setHandOff(
        [](const NewSheetMode::Request& request) -> std::optional<NewSheetMode::Taken> {
            using namespace std::chrono_literals;
            static int argc = 1;
            static char name[] = "quendril-pad";
            static char* argv[] = {name, nullptr};
            // QtDBus wants an application object; a bare core one needs no display.
            std::optional<QCoreApplication> core;
            if (!QCoreApplication::instance())
                core.emplace(argc, argv);
            const InstanceMessage message = InstanceMessage::action(
                QStringLiteral("new-text"),
                {request.text, request.place == NewSheetMode::Place::quickNote});
            if (SingleInstance::send(message, 10s) != SingleInstance::Delivery::delivered)
                return std::nullopt;
            return NewSheetMode::Taken{};
        });
    if (const auto status = CommandLineModes::run(arguments))
        return afterOutput(*status);

    const bool selfCheck = arguments.contains(QStringLiteral("--self-check"));
    if (selfCheck) {
        if (const std::optional<QString> refused = SelfCheck::refusal()) {
            std::fprintf(stderr, "%s\n", refused->toLocal8Bit().constData());
            return 2;
        }
        SelfCheck::prepareEnvironment();
    }

    // glibc raises its mmap threshold after large blocks are freed, and from then on keeps a freed
    // copy of a large sheet's text in the heap; held fixed, such blocks go back to the system.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);

    // Read before Qt's X11 connection takes the startup id out of the environment.
    const std::optional<QString> action = instanceAction(arguments);
    const InstanceMessage message =
        action ? InstanceMessage::action(*action) : InstanceMessage::activate();
    // X11 desktops match a window to its desktop entry by WM_CLASS; Qt's X11 plugin takes the
    // instance part from -name (otherwise argv[0]), so it says the application id that the entry's
    // StartupWMClass, the Wayland app id and the bus name say. Qt keeps argc and argv.
    char nameOption[] = "-name";
    char applicationId[] = "local.quendrilpad";
    std::vector<char*> qtArguments(argv, argv + argc);
    qtArguments.insert(qtArguments.begin() + 1, {nameOption, applicationId});
    int qtArgumentCount = int(qtArguments.size());
    qtArguments.push_back(nullptr);
    QApplication app(qtArgumentCount, qtArguments.data());
    QApplication::setApplicationName(QStringLiteral("Quendril Pad"));
    QApplication::setApplicationVersion(QStringLiteral(QUENDRIL_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("local.quendrilpad"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icon.svg")));

    installEditorAccessibility();
    if (arguments.contains(QStringLiteral("--editor-demo"))) {
        EditorDemoWindow demo;
        AddOnMenu::attach(*demo.editor().textView(), AddOnFolder::shared());
        demo.show();
        return QApplication::exec();
    }
    // Closing the main window only hides it; the application quits from its menu or its tray.
    QApplication::setQuitOnLastWindowClosed(false);
    // One instance per user: a second launch shows the first one's window (or runs its action)
    // and ends.
    SingleInstance instance;
    using namespace std::chrono_literals;
    switch (instance.claimOrHandOver(message, [](const InstanceMessage& handed) {
        return SingleInstance::send(handed, 10s);
    })) {
    case SingleInstance::Start::first:
        break;
    case SingleInstance::Start::handedOver:
        return 0;
    case SingleInstance::Start::failed:
        return 1;
    }
    AppDelegate delegate;
    delegate.onSavedForQuit = [&] { instance.release(); };
    instance.onActivate = [&](const QVariantMap& data) { delegate.reopen(data); };
    instance.onAction = [&](const QString& name, const QVariantList& parameters,
                            const QVariantMap& data) {
        return delegate.runAction(name, parameters, data) ? SingleInstance::Answer::taken
                                                          : SingleInstance::Answer::refused;
    };
    std::optional<SelfCheck> check;
    if (selfCheck)
        check.emplace(delegate);
    delegate.applicationDidFinishLaunching();
    // Started by an action with nothing running: the window is up already, so only the note or
    // the new sheet is left to do.
    if (action && *action != u"toggle")
        delegate.runAction(*action, {}, message.platformData);
    return QApplication::exec();
}
