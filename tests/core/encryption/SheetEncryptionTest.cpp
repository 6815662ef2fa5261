/*
 * Checks SheetEncryption's three states. on carries a cipher and compares by it, so two on states
 * with equal keys are equal and with different keys are not. off has no cipher and still differs
 * from locked.
 */
#include "QuendrilCore/encryption/SheetCipher.h"
#include "QuendrilCore/encryption/SheetEncryption.h"

#include <gtest/gtest.h>

namespace {

SheetCipher cipherOf(char fill) { return SheetCipher(QByteArray(32, fill)); }

} // namespace

TEST(SheetEncryption, States)
{
    const SheetCipher cipher = cipherOf('a');
    const SheetEncryption on = SheetEncryption::on(cipher);
    EXPECT_TRUE(on.isOn());
    ASSERT_NE(on.cipher(), nullptr);
    EXPECT_EQ(*on.cipher(), cipher);
    EXPECT_EQ(SheetEncryption::off().cipher(), nullptr);
    EXPECT_TRUE(SheetEncryption::locked().isLocked());
    EXPECT_NE(SheetEncryption::off(), SheetEncryption::locked());
    EXPECT_NE(on, SheetEncryption::on(cipherOf('b')));
    EXPECT_EQ(on, SheetEncryption::on(cipher));
}
