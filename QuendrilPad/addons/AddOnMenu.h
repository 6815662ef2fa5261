#pragma once

#include "QuendrilCore/addons/AddOnRequest.h"
#include "QuendrilCore/addons/AddOnRun.h"
#include "QuendrilCore/text/FoundLink.h"

#include <QList>

#include <optional>

class AddOnFolder;
class QAction;
class QMenu;
class QuendrilTextView;

// The add-ons in an editor's right-click menu: the items that apply to the selection or the link
// under the pointer, each running its add-on off the main thread and putting the output under
// the anchor's line as one undo step named after the add-on. Output is dropped, with a message,
// when the text changed during the run.
namespace AddOnMenu {

// Gives the view's right-click menu the items of `folder`, which must outlive the view.
void attach(QuendrilTextView& view, AddOnFolder& folder);

// The items for a right-click on `view`, children of `menu`, in the order of the add-ons.
[[nodiscard]] QList<QAction*> items(QuendrilTextView& view, AddOnFolder& folder, QMenu* menu,
                                    const std::optional<FoundLink>& linkUnderPointer);

// Starts the request's add-on; the result comes to `finish` unless the view is gone by then.
// `startCount` is the view's edit count when the request's text was taken.
void run(QuendrilTextView& view, const AddOnFolder& folder, const AddOnRequest& request,
         qint64 startCount);

// Shows the run's message, or puts its output under the anchor's line when the text has had no
// edit since `startCount`.
void finish(QuendrilTextView& view, const AddOnRun& run, const AddOnRequest& request,
            qint64 startCount);

} // namespace AddOnMenu
