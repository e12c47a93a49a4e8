// Delivery addresses: the list (also the address picker of the order screens: a tap hands the address back and
// makes it the run's order address, AccountService::orderAddress; opened from the personal centre, a tap makes an
// address the default) and the form that adds or edits one.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Classes/Common/AccountService.h"
#include "app/Classes/Common/Routes.h"
#include "app/Classes/Common/TNViewController.h"
#include "app/Classes/Tools/Form.h"
#include "app/Classes/Tools/ListScreen.h"
#include "app/account_cards/AccountReplies.h"
#include "app/account_cards/AreaPicker.h"
#include "platform/ui/table_view.h"

namespace Townpass::account_cards {

class AddressViewController : public TNViewController,
                              public PagedListScreen<DeliveryAddressRecord>,
                              public HandsBack<DeliveryAddress> {
public:
    struct Input {
        bool setsDefaultOnTap = false;  // a tap makes the address the default (else it is picked)
    };
    AddressViewController() : PagedListScreen(0, Paging::OnePage) {}
    explicit AddressViewController(Input given) : PagedListScreen(0, Paging::OnePage), input_(given) {}
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

protected:
    pf::ui::TableViewCellPtr cellFor(pf::ui::TableView& table, const DeliveryAddressRecord& record,
                                     const pf::ui::IndexPath& ip) override;
    void didSelect(pf::ui::TableView& table, const DeliveryAddressRecord& record, const pf::ui::IndexPath& ip) override;

private:
    const Input input_{};
    bool shown_ = false;  // the list has been shown once: an appearance after that refreshes it
    void requestData();
    void changeToDefaultAddress(const DeliveryAddressRecord& address);
    void editAddress(const DeliveryAddressRecord& address);
    void deleteAddress(const DeliveryAddressRecord& address);
    void addAddress();
};

class AddAddressViewController : public TNViewController, public VXAreaPickerDelegate {
public:
    struct Input {
        std::optional<DeliveryAddressRecord> dataDict;  // the address to edit; none: a new one
    };
    AddAddressViewController() = default;
    explicit AddAddressViewController(Input given) : input_(std::move(given)) {}
    void loadView() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

    void areaPressed();
    // What the save button does: the form's checks in order, then "user.address.add.edit".
    void savePressed();
    void pickerDidChaneStatus(VXAreaPickerView& picker) override;
    // Shows the chosen province, city and district in the area field and keeps their names and codes.
    void showArea(const std::string& province, const std::string& provinceCode, const std::string& city,
                  const std::string& cityCode, const std::string& district, const std::string& districtCode);

private:
    const Input input_{};
    std::shared_ptr<VXAreaPickerView> locatePicker_;
    std::string provinceName_, provinceNo_, cityName_, cityNo_, areaName_, areaNo_;
    std::shared_ptr<pf::ui::TextField> nameTF_, phoneTF_, areaTF_, postCodeTF_;
    std::shared_ptr<LinesTextView> addrTextView_;  // the street address takes the lines it needs
    std::shared_ptr<pf::ui::Button> saveButton_;
    void save(Form::Sending sending);
    std::shared_ptr<Form> form_;
};

}  // namespace Townpass::account_cards
