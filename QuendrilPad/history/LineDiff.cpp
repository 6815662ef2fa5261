#include "QuendrilPad/history/LineDiff.h"

#include <QByteArray>
#include <QString>

#include <git2.h>

#include <memory>

namespace {

// Every line ending as LF, so that the diff's line numbers are the editor's.
QByteArray diffBytes(QStringView text)
{
    QString lines = text.toString();
    lines.replace(u"\r\n"_qs, u"\n"_qs);
    lines.replace(u'\r', u'\n');
    // Every line then ends in LF, the last one too, so no line differs by its missing end.
    lines.append(u'\n');
    return lines.toUtf8();
}

void initialiseOnce()
{
    // The library's global state lives for the whole process; it is never shut down.
    static const int initialised = git_libgit2_init();
    Q_UNUSED(initialised);
}

struct PatchFree {
    void operator()(git_patch* patch) const { git_patch_free(patch); }
};

} // namespace

LineDiff LineDiff::compare(QStringView older, QStringView newer)
{
    initialiseOnce();
    const QByteArray before = diffBytes(older);
    const QByteArray after = diffBytes(newer);
    git_diff_options options = GIT_DIFF_OPTIONS_INIT;
    options.context_lines = 0;
    // Text always, even when a NUL byte would make git call it binary.
    options.flags = GIT_DIFF_FORCE_TEXT;
    git_patch* raw = nullptr;
    LineDiff diff;
    if (git_patch_from_buffers(&raw, before.constData(), size_t(before.size()), nullptr,
                               after.constData(), size_t(after.size()), nullptr, &options) != 0)
        return diff;
    const std::unique_ptr<git_patch, PatchFree> patch(raw);
    const size_t hunks = git_patch_num_hunks(patch.get());
    for (size_t h = 0; h < hunks; ++h) {
        const int lines = git_patch_num_lines_in_hunk(patch.get(), h);
        for (int l = 0; l < lines; ++l) {
            const git_diff_line* line = nullptr;
            if (git_patch_get_line_in_hunk(&line, patch.get(), h, size_t(l)) != 0)
                continue;
            if (line->origin == GIT_DIFF_LINE_DELETION)
                diff.removed.append(qsizetype(line->old_lineno) - 1);
            else if (line->origin == GIT_DIFF_LINE_ADDITION)
                diff.added.append(qsizetype(line->new_lineno) - 1);
        }
    }
    return diff;
}
