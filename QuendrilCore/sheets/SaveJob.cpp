#include "QuendrilCore/sheets/SaveJob.h"

#include "QuendrilCore/sheets/SheetStore.h"

SaveJob::Outcome SaveJob::run(SheetStore& store) const
{
    if (kind == Kind::create) {
        auto created = store.create(text, date);
        if (!created)
            return {};
        return {true, *created, store.stamp(created->url)};
    }
    if (!store.write(text, file.url))
        return {};
    return {true, file, store.stamp(file.url)};
}
