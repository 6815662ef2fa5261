/*
 * Checks how SheetKeyStoreError describes itself. A keyring failure shows its status number as
 * given, negative or not. A file-read failure shows the system's text for its errno value.
 */
#include "QuendrilCore/encryption/SheetKeyStore.h"

#include <gtest/gtest.h>

#include <cerrno>

TEST(SheetKeyStoreError, DescribesAKeyringFailureByItsStatus)
{
    EXPECT_EQ((SheetKeyStoreError{SheetKeyStoreError::Kind::keyring, -25308}).description(),
              QStringLiteral("Keyring error -25308"));
    EXPECT_EQ((SheetKeyStoreError{SheetKeyStoreError::Kind::keyring, 2}).description(),
              QStringLiteral("Keyring error 2"));
    EXPECT_TRUE((SheetKeyStoreError{SheetKeyStoreError::Kind::fileRead, EACCES})
                    .description()
                    .contains(u"Permission denied"));
}
