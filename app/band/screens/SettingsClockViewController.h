// The time-of-day picker of the band settings: the start or the end of the long-sit window or of the display
// (do-not-disturb) window, as hours and minutes. The chosen time goes to the settings screen, which may refuse it
// (the picker then stays); an accepted time closes the picker.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/overlays.h"
#include "platform/ui/view_controller.h"

namespace Townpass::band {

class SettingsClockViewController : public pf::ui::ViewController,
                                    public pf::ui::PickerViewDataSource,
                                    public pf::ui::PickerViewDelegate {
public:
    struct Input {
        std::string current;  // "HH:mm"
        bool isStartTime = true;
        bool isDisplaySetting = false;
        std::function<bool(const std::string& time)> picked;  // accepted or not
    };
    SettingsClockViewController() = default;
    explicit SettingsClockViewController(Input given) : input_(std::move(given)) {}

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    // The finish button: the picked time as "HH:mm" to the settings screen.
    void finishSelectDateAndTime();
    // The picker set to a time ("HH:mm").
    void setTime(const std::string& time);
    std::string pickedTime() const;

    long numberOfComponents(pf::ui::PickerView&) override { return 2; }
    long numberOfRows(pf::ui::PickerView&, long component) override { return component == 0 ? 24 : 60; }
    std::string titleForRow(pf::ui::PickerView&, long row, long component) override;


private:
    const Input input_{};
    std::shared_ptr<pf::ui::PickerView> datePicker_;
};

}  // namespace Townpass::band
