/*
 * Decides which add-ons a right-click menu offers. It clamps the selection to the text, and looks
 * for a link only when some add-on takes one. Each add-on's header is then checked against its own
 * input, and all of them draw on one shared step budget. That way several runaway patterns hold up
 * the menu about as long as a single one.
 */
#include "QuendrilCore/addons/AddOnRequest.h"

#include "QuendrilCore/text/LinkFinder.h"

#include <algorithm>

QList<AddOnRequest> AddOnRequest::offered(const QList<AddOnFile>& files, QStringView text,
                                          TextRange selection,
                                          const std::optional<FoundLink>& linkUnderPointer)
{
    QList<AddOnRequest> requests;
    if (files.isEmpty())
        return requests;
    // Clamping keeps the slice below in range. For text of length 10, a selection {4, 20} becomes
    // {4, 10}, and {15, 20} becomes the empty {10, 10}.
    selection.upper = std::min(selection.upper, text.size());
    selection.lower = std::min(selection.lower, selection.upper);
    // A huge selection is never copied nor matched against the patterns.
    const bool hasSelection = !selection.isEmpty() && selection.length() <= AddOn::maxInput;
    std::optional<FoundLink> link;
    const bool wantsLink = std::any_of(files.begin(), files.end(), [](const AddOnFile& file) {
        return file.addOn.input == AddOn::Input::link;
    });
    if (wantsLink)
        link = linkUnderPointer ? linkUnderPointer : LinkFinder::linkTouching(selection, text);
    // A link that reaches past the end of the text is dropped, so slicing it cannot go out of
    // range.
    if (link && link->range.end() > text.size())
        link.reset();

    // One budget for the menu; a link is short, so the selection's length sizes it.
    AddOn::StepBudget budget = AddOn::StepBudget::forInput(hasSelection ? selection.length() : 0);
    for (const AddOnFile& file : files) {
        std::optional<TextRange> anchor;
        if (file.addOn.input == AddOn::Input::selection && hasSelection)
            anchor = selection;
        else if (file.addOn.input == AddOn::Input::link && link)
            anchor = link->range.range();
        if (!anchor)
            continue;
        // The view is copied into a string only for add-ons that apply.
        const QStringView input = text.sliced(anchor->lower, anchor->length());
        if (file.addOn.applies(input, budget))
            requests.append({file, input.toString(), *anchor});
    }
    return requests;
}
