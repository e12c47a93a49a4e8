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
#include "app/account_cards/AccountReplies.h"
#include "app/account_cards/AreaPicker.h"
#include "platform/ui/table_view.h"

namespace Townpass::account_cards {

inline constexpr double kAddressRowHeight = 135;

class AddressViewController : public TNViewController,
                              public pf::ui::TableViewDataSource,
                              public pf::ui::TableViewDelegate,
                              public HandsBack<DeliveryAddress> {
public:
    struct Input {
        bool setsDefaultOnTap = false;  // a tap makes the address the default (else it is picked)
    };
    AddressViewController() = default;
    explicit AddressViewController(Input given) : input_(given) {}
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    void requestData();
    void changeToDefaultAddress(long row);
    void editAddress(long row);
    void deleteAddress(long row);
    void addAddress();

    long numberOfRows(pf::ui::TableView&, long) override { return static_cast<long>(dataArray_.size()); }
    pf::ui::TableViewCellPtr cellForRow(pf::ui::TableView&, const pf::ui::IndexPath& ip) override;
    std::optional<double> heightForRow(pf::ui::TableView&, const pf::ui::IndexPath&) override { return kAddressRowHeight; }
    void didSelectRow(pf::ui::TableView& table, const pf::ui::IndexPath& ip) override;

private:
    const Input input_{};
    std::vector<DeliveryAddressRecord> dataArray_;
    std::shared_ptr<pf::ui::TableView> tableView_;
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
    std::shared_ptr<pf::ui::TextField> nameTF_, phoneTF_, areaTF_, postCodeTF_, addrTextView_;
    std::shared_ptr<pf::ui::Button> saveButton_;
    void save(Form::Sending sending);
    std::shared_ptr<Form> form_;
};

}  // namespace Townpass::account_cards
