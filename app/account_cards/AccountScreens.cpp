#include "app/account_cards/AccountScreens.h"

#include "platform/ui/view_controller.h"

namespace Townpass::account_cards {

void registerAccountScreens() {
    using pf::ui::Storyboard;
    Storyboard::registerScreen<LoginViewController>("SignIn", "LoginViewController");
    Storyboard::registerScreen<BindStep1ViewController>("SignIn", "BindStep1ViewController");
    Storyboard::registerScreen<RegistSuccessViewController>("SignIn", "RegistSuccessViewController");
    Storyboard::registerScreen<ForgetPWDViewController>("SignIn", "ForgetPWDViewController");
    Storyboard::registerScreen<ChangePWDViewController>("SignIn", "ChangePWDViewController");
    Storyboard::registerScreen<BaseInfoViewController>("SignIn", "BaseInfoViewController");
    Storyboard::registerScreen<UserInfoViewController>("HomePage", "UserInfoViewController");
    Storyboard::registerScreen<TownpassViewController>("Townpass", "TownpassViewController");
    Storyboard::registerScreen<TradeRecordViewController>("Townpass", "TradeRecordViewController");
    Storyboard::registerScreen<TradeRecordDetailViewController>("Townpass", "TradeRecordDetailViewController");
    Storyboard::registerScreen<AddCardViewController>("Townpass", "AddCardViewController");
    Storyboard::registerScreen<CertificationViewController>("Townpass", "CertificationViewController");
    Storyboard::registerScreen<InquiryBalanceViewController>("VEXLO_Differences", "InquiryBalanceViewController");
    Storyboard::registerScreen<ChangeAccountPSWViewController>("VEXLO_Differences", "ChangeAccountPSWViewController");
    Storyboard::registerScreen<AddressViewController>("CustomCard", "AddressViewController");
    Storyboard::registerScreen<AddAddressViewController>("CustomCard", "AddAddressViewController");
    Storyboard::registerScreen<CardListViewController>("LeisureCard", "CardListViewController");
}

}  // namespace Townpass::account_cards
