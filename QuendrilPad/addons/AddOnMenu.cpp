/*
 * Wires add-on menu items into an editor view and carries a chosen item from click to edit. attach
 * installs items as the view's addOnItems callback, and items builds one action per offered
 * request. run hands the request to the folder's worker, and finish checks that the view is
 * unchanged before inserting the output. The edit count taken when items runs is passed through
 * every step and compared at the end.
 */
#include "QuendrilPad/addons/AddOnMenu.h"

#include "QuendrilCore/addons/AddOnOutcome.h"
#include "QuendrilCore/addons/AddOnOutput.h"
#include "QuendrilPad/base/MenuTitle.h"
#include "QuendrilPad/base/Perf.h"
#include "QuendrilPad/addons/AddOnFolder.h"
#include "QuendrilPad/editor/QuendrilTextView.h"

#include <QElapsedTimer>
#include <QAction>
#include <QMenu>
#include <QPointer>

namespace AddOnMenu {

void attach(QuendrilTextView& view, AddOnFolder& folder)
{
    QuendrilTextView* target = &view;
    // The callback holds the view by raw pointer and the folder by reference, so the folder must
    // outlive the view that keeps this callback.
    view.addOnItems = [target, &folder](QMenu* menu, const std::optional<FoundLink>& link) {
        return items(*target, folder, menu, link);
    };
}

QList<QAction*> items(QuendrilTextView& view, AddOnFolder& folder, QMenu* menu,
                      const std::optional<FoundLink>& linkUnderPointer)
{
    QList<QAction*> actions;
    const QList<AddOnFile> files = folder.addOns();
    // With no add-ons in the folder the menu gets no items, and no request text is built.
    if (files.isEmpty())
        return actions;
    const QList<AddOnRequest> requests =
        AddOnRequest::offered(files, view.storage(), view.selectedRange(), linkUnderPointer);
    const QPointer<QuendrilTextView> target(&view);
    // The requests hold the text as it is now: an edit while the menu is open (another add-on's
    // output, a reload) drops the output as one during the run would.
    const qint64 startCount = view.editCount();
    for (const AddOnRequest& request : requests) {
        auto* action = new QAction(MenuTitle::of(request.file.addOn.name), menu);
        // The view is also the connection's context object, so the connection ends when the view
        // is destroyed.
        QObject::connect(action, &QAction::triggered, &view,
                         [target, &folder, request, startCount] {
                             if (target)
                                 run(*target, folder, request, startCount);
                         });
        actions.append(action);
    }
    return actions;
}

void run(QuendrilTextView& view, const AddOnFolder& folder, const AddOnRequest& request,
         qint64 startCount)
{
    const QPointer<QuendrilTextView> target(&view);
    QElapsedTimer started;
    started.start();
    folder.run(request.file.url, request.input,
               [target, request, startCount, started](const AddOnRun& result) {
                   if (Perf::enabled())
                       Perf::log(u"add-on " + request.file.addOn.name,
                                 double(started.nsecsElapsed()) / 1e6);
                   // A run that ends after its tab closed is dropped.
                   if (target)
                       finish(*target, result, request, startCount);
               });
}

void finish(QuendrilTextView& view, const AddOnRun& run, const AddOnRequest& request,
            qint64 startCount)
{
    const QString& name = request.file.addOn.name;
    const auto say = [&view](const QString& message) {
        if (view.onStatus)
            view.onStatus(message);
    };
    const AddOnOutcome outcome = run.outcome(name);
    // No text, or empty text: only the outcome's message is shown, if there is one.
    if (!outcome.text || outcome.text->isEmpty()) {
        if (outcome.message)
            say(*outcome.message);
        return;
    }
    // Output is never put where the user has typed since the run began.
    if (view.editCount() != startCount || request.anchor.upper > view.length()) {
        say(AddOnOutcome::textChanged(name));
        return;
    }
    const std::optional<EditResult> edit =
        AddOnOutput::insert(*outcome.text, request.anchor, view.storage());
    // When the insertion yields no edit, nothing is shown, not even the outcome's message.
    if (!edit)
        return;
    if (outcome.message)
        say(*outcome.message);
    view.applyCommand(*edit, name);
}

} // namespace AddOnMenu
