#include "QuendrilCore/sheets/SaveJob.h"

#include "QuendrilCore/sheets/SheetStore.h"

SaveJob::Outcome SaveJob::run(SheetStore& store) const
{
    // The stamp comes from the file written, not from the folder afterwards: another program's
    // version that lands during the flush must not pass for ours.
    std::optional<FileStamp> stamp;
    if (kind == Kind::create) {
        auto created = store.create(text, date, &stamp);
        if (!created)
            return {};
        return {true, *created, stamp};
    }
    if (!store.write(text, file.url, &stamp))
        return {};
    return {true, file, stamp};
}
