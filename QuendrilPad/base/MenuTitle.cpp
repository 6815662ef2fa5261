/*
 * Doubles each '&' and turns each tab into a space, so a menu shows the name literally.
 */
#include "QuendrilPad/base/MenuTitle.h"

namespace MenuTitle {

QString of(const QString& name)
{
    QString title = name;
    title.replace(u'&', u"&&"_qs);
    title.replace(u'\t', u' ');
    return title;
}

} // namespace MenuTitle
