/*
 * Checks that maskedPhone returns a seven-digit number unchanged, with no masking.
 */
#include <gtest/gtest.h>

#include "app/account_cards/Account.h"

namespace {
TEST(AccountRules, Placeholder) { EXPECT_EQ(Townpass::account_cards::maskedPhone("1234567"), "1234567"); }
}  // namespace
