#include "QuendrilCore/base/SystemCalls.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace {

// The C library declares these with other parameter lists (a variadic openat, an unsigned int
// for the flags), so their addresses do not fit the table as they are.
int realOpenat(int folder, const char* path, int flags, mode_t mode)
{
    return ::openat(folder, path, flags, mode);
}

int realRenameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags)
{
    return ::renameat2(fromFolder, from, toFolder, to, flags);
}

const SystemCalls table{realOpenat, ::write,       ::fdatasync, ::fsync,   ::close,
                        ::renameat, realRenameat2, ::linkat,    ::unlinkat};

} // namespace

const SystemCalls& SystemCalls::kernel()
{
    return table;
}
