#pragma once

#include "QuendrilCore/base/Result.h"
#include "QuendrilCore/base/SystemCalls.h"

#include <QByteArray>
#include <QByteArrayView>

#include <sys/types.h>

#include <functional>
#include <mutex>

// A file that appears whole or not at all: it is written under a temporary name in the folder of
// its final name, flushed to the disk, and only then renamed into place, so a reader meets the
// old version or the new one, never a part. Every way out ends in `commit`, `commitNew` or
// `rollback`; a failure on the way rolls back itself, so the temporary file is gone after every
// failure. Errors are errno values. Movable, not copyable.
//
//   Result<AtomicFile, int> file = AtomicFile::create(folder, ".quendril-", 0644);
//   if (!file) return unexpected(file.error());
//   if (auto ok = file->write(bytes); !ok) return ok;     // rolled back
//   if (auto ok = file->finish(); !ok) return ok;         // flushed and closed, or rolled back
//   return file->commit("name.txt", &lock);               // in place, or rolled back
class AtomicFile {
public:
    // Opens a new file, exclusively, named `prefix`, a random UUID and ".tmp", relative to
    // `folder` (a descriptor or AT_FDCWD; the prefix may hold a path), with `mode` less the
    // umask. `calls` must outlive the file.
    [[nodiscard]] static Result<AtomicFile, int>
    create(int folder, QByteArrayView prefix, mode_t mode,
           const SystemCalls& calls = SystemCalls::kernel());

    AtomicFile(AtomicFile&& other) noexcept;
    AtomicFile& operator=(AtomicFile&&) = delete;
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    // A file neither committed nor rolled back is a programmer's error; it is rolled back.
    ~AtomicFile();

    // The open file until `finish`, for its attributes and mode; -1 afterwards.
    [[nodiscard]] int fd() const { return m_fd; }
    // The temporary name, relative to the folder.
    [[nodiscard]] const QByteArray& temporaryName() const { return m_name; }

    // Writes all of `bytes`, going on after short writes and signals.
    [[nodiscard]] Result<void, int> write(QByteArrayView bytes);
    // Flushes the file to the disk and closes it. A failed fdatasync is final even if fsync would
    // succeed afterwards (Linux reports a lost write-back once); only a file system without
    // fdatasync falls back to fsync alone.
    [[nodiscard]] Result<void, int> finish();

    // Renames the finished file over `name` (relative to the folder), replacing what is there.
    // The rename alone runs under `lock` when one is given, and only if `stillWanted`, when
    // given, says yes under that lock; a no is ECANCELED. Any failure rolls back.
    [[nodiscard]] Result<void, int> commit(const char* name, std::mutex* lock = nullptr,
                                           const std::function<bool()>& stillWanted = {});
    // Renames the finished file to `name` without ever replacing (`FileSystem::renameNoReplace`),
    // the rename under `lock` when one is given. EEXIST keeps the file for another name; any
    // other failure rolls back.
    [[nodiscard]] Result<void, int> commitNew(const char* name, std::mutex* lock = nullptr);
    // Closes the file if it is open and removes it. Failures are ignored.
    void rollback();

private:
    AtomicFile(int folder, QByteArray name, int fd, const SystemCalls& calls);
    // Rolls back and hands on the error.
    Unexpected<int> fail(int error);

    const SystemCalls* m_calls;
    int m_folder;
    QByteArray m_name;
    int m_fd;
    bool m_done = false;
};
