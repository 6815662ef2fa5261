#pragma once

#include "QuendrilCore/addons/AddOnFile.h"
#include "QuendrilCore/text/FoundLink.h"
#include "QuendrilCore/text/TextRange.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

// One add-on item of a right-click menu: the add-on, the text it is handed and where that text
// lies in the sheet (its output goes under the anchor's last line).
struct AddOnRequest {
    AddOnFile file;
    QString input;
    TextRange anchor;

    // The requests to offer for a right-click on `text`, in the order of `files`. A selection
    // add-on takes the selection when it is not empty and at most AddOn::maxInput units long; a
    // link add-on takes `linkUnderPointer`, or else the link touching the selection (looked for
    // only when some add-on takes a link). Each is offered only when its header applies to that
    // input.
    //
    //   offered({shout}, u"hello world", {0, 5}, std::nullopt)  // Shout on "hello", anchor [0, 5)
    [[nodiscard]] static QList<AddOnRequest>
    offered(const QList<AddOnFile>& files, QStringView text, TextRange selection,
            const std::optional<FoundLink>& linkUnderPointer);

    bool operator==(const AddOnRequest&) const = default;
};
