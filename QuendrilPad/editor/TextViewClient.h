#pragma once

#include "QuendrilCore/text/TextEdit.h"
#include "QuendrilCore/text/TextSpan.h"

// What a QuendrilTextView tells the one object that controls it (its TextViewEditor), and asks
// of it; each call does nothing unless overridden. The view holds its client weakly: the client
// outlives the view or unsets itself.
class TextViewClient {
public:
    // Every change of the text before it happens: exactly one call per change, in the positions
    // of the text before it.
    virtual void textWillChange(const TextEdit& /*edit*/) {}
    // After each change: where the new text lies and the new length minus the old.
    virtual void textDidChange(TextSpan /*edited*/, qsizetype /*changeInLength*/) {}
    virtual void selectionDidChange() {}
    virtual void viewDidScroll() {}
    // Escape: closes the find bar if one is open and says whether it did.
    virtual bool closeFindBar() { return false; }

protected:
    ~TextViewClient() = default;
};
