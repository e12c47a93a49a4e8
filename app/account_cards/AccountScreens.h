// The account and city-card screens and what the rest of the application asks of the account: the signed-in test,
// the sign-in gate and the screens' registration.
#pragma once

#include "app/account_cards/Account.h"
#include "app/account_cards/AddressScreens.h"
#include "app/account_cards/CardScreens.h"
#include "app/account_cards/PersonalCentre.h"
#include "app/account_cards/SignInScreens.h"

namespace Townpass::account_cards {

// Names every screen of the account with its storyboard and identifier.
void registerAccountScreens();

}  // namespace Townpass::account_cards
