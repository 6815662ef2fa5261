#pragma once

#include <QString>

// A name from a file (an add-on, a theme) as a menu item's text: a menu reads '&' as a mnemonic
// marker and a tab as the start of a shortcut label, so neither may pass as written.
//
//   menu->addAction(MenuTitle::of(u"Salt & Pepper"_qs));  // shows "Salt & Pepper"
namespace MenuTitle {

[[nodiscard]] QString of(const QString& name);

} // namespace MenuTitle
