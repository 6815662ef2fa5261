#include "QuendrilCore/sheets/SaveJob.h"

#include "QuendrilCore/sheets/SheetStore.h"

#include <cerrno>

SaveJob::Outcome SaveJob::run(SheetStore& store) const
{
    // The stamp comes from the file written, not from the folder afterwards: another program's
    // version that lands during the flush must not pass for ours.
    std::optional<FileStamp> stamp;
    if (kind == Kind::create) {
        auto created = store.create(text, date, &stamp);
        if (!created)
            return {};
        return {true, false, *created, stamp};
    }
    if (auto wrote = store.write(text, file.url, &stamp, expected, expectedGone); !wrote) {
        // Once renamed into place the file holds the text whatever came after: a document that
        // did not learn its stamp would take its own text for another program's.
        if (stamp)
            return {true, false, file, stamp, true};
        const SheetStoreError& error = wrote.error();
        Outcome failed;
        failed.changedMeanwhile =
            (expected || expectedGone) && error.kind == SheetStoreError::Kind::writeFailed && error.code == ECANCELED;
        return failed;
    }
    return {true, false, file, stamp};
}
