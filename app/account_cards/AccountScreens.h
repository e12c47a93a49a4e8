// The account and city-card screens and what the rest of the application asks of the account: the sign-in gate and
// the screens' registration.
#pragma once

#include "app/Classes/Common/Routes.h"
#include "app/account_cards/Account.h"
#include "app/account_cards/AddressScreens.h"
#include "app/account_cards/CardScreens.h"
#include "app/account_cards/PersonalCentre.h"
#include "app/account_cards/SignInScreens.h"

namespace Townpass::account_cards {

// The alert of a card link while the signed-in user's card list is empty.
inline constexpr const char* kNoCardText = "亲，您还没有添加卡片哦，请到我的卡片页面添加卡片！";

// Every screen of the account under its route, and the account's action codes: LOGIN, REGISTER, PERSONALCENTER,
// USERCARDNO (My cards), and QUERYBALANCE and TRADERECORD (the balances and the records of the first cached card;
// nothing without a cached list, the no-card alert for an empty one).
void registerAccountCards(Routes& routes);

}  // namespace Townpass::account_cards
