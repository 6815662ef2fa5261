#pragma once

#include <sys/types.h>

// The system calls that write files and rename them into place, as a table, so that tests can
// make any one of them fail. Code that writes through `AtomicFile` or `FileSystem` takes one;
// everything else calls the kernel directly.
struct SystemCalls {
    int (*openat)(int folder, const char* path, int flags, mode_t mode);
    ssize_t (*write)(int file, const void* data, size_t size);
    int (*fdatasync)(int file);
    int (*fsync)(int file);
    int (*close)(int file);
    int (*renameat)(int fromFolder, const char* from, int toFolder, const char* to);
    int (*renameat2)(int fromFolder, const char* from, int toFolder, const char* to,
                     unsigned flags);
    int (*linkat)(int fromFolder, const char* from, int toFolder, const char* to, int flags);
    int (*unlinkat)(int folder, const char* path, int flags);

    // The calls that go straight to the kernel.
    [[nodiscard]] static const SystemCalls& kernel();
};
