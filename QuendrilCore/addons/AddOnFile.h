#pragma once

#include "QuendrilCore/addons/AddOn.h"

#include <QString>

// An add-on found in the add-ons folder: the file as listed there and its parsed header. For a
// symbolic link `url` is the link itself, so the add-on runs with the add-ons folder as its
// working directory.
struct AddOnFile {
    QString url;
    AddOn addOn;

    bool operator==(const AddOnFile&) const = default;
};
