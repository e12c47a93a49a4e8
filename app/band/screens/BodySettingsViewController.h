// The band user's body data (gender, height, weight, age) with the body-mass index and its class. Saving stores
// them in the band user (its nickname the account holder's true name), sends the profile to the band cloud and,
// with a bound band, writes them into the band before the page closes. A band account still under the default
// nickname has the account's avatar uploaded first.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/Classes/Tools/Detail.h"
#include "platform/ui/controls.h"
#include "platform/ui/view_controller.h"

namespace Townpass::band {

inline constexpr const char* kBodyTitleFromMainPage = "身体信息设置";
inline constexpr const char* kBodyTitle = "设置";
inline constexpr const char* kModifyUserInfoTitle = "修改用户信息";

class BodySettingsViewController : public pf::ui::ViewController {
public:
    struct Input {
        bool isFromMainPage = false;  // opened before binding, from the unbound main page
    };
    BodySettingsViewController() = default;
    explicit BodySettingsViewController(Input given) : isFromMainPage_(given.isFromMainPage) {}

    // weight × 10000 / (height × height), whole numbers (a height of 0 counts as a square of 1).
    static std::int64_t bmiOf(std::int64_t height, std::int64_t weight);
    // "偏瘦" up to 17, "完美" 18 to 24, "偏重" 25 to 34, "肥胖" from 35.
    static std::string bodyTypeOf(std::int64_t bmi);

    void loadView() override;
    void viewDidLoad() override;
    // Tag 1 height, 2 weight, 3 age: one more, or one less while above 0; then the index again.
    void add(long tag);
    void reduce(long tag);
    void changeSex(long segment);
    void configBMI();
    void save();
    void updateUserinfo();


private:
    const bool isFromMainPage_ = false;
    std::int64_t height_ = 0, weight_ = 0, age_ = 0, gender_ = 0;
    std::shared_ptr<pf::ui::SegmentedControl> changeSexSegment_;
    std::shared_ptr<pf::ui::Label> txtHeight_, txtWeight_, txtAge_, lblBMI_, lblBodyType_;
    std::int64_t* valueOf(long tag);
    std::shared_ptr<pf::ui::Label> fieldOf(long tag);
    void popPage();
};

// The body data page's twin, a page of rows that no screen opens: the nickname field beside the body data, saved by
// 完成 in the navigation bar. It takes its values from the band user each time it appears (the stored age, the
// nickname field empty); saving stores the nickname as typed with the body data, sends the profile to the band cloud
// and, once the cloud has answered, writes the body data into the band (connecting first, whatever comes of the
// connection) and closes when that write ends. No avatar and no bound-band test.
class ModifyUserInfoViewController : public pf::ui::ViewController, public DetailScreen {
public:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    // Tag 1 height, 2 weight, 3 age: one more, or one less while above 0; then the index again.
    void add(long tag);
    void reduce(long tag);
    void changeGender(long segment);
    void configBMI();
    void saveUserInfo();

protected:
    void fillDetail(DetailView& detail) override;

private:
    std::int64_t height_ = 0, weight_ = 0, age_ = 0, gender_ = 0;
    std::string nickName_;  // as typed
    std::shared_ptr<pf::ui::TextField> txtNickName_;
    std::shared_ptr<pf::ui::SegmentedControl> genderSwitch_;
    std::shared_ptr<pf::ui::Label> txtHeight_, txtWeight_, txtAge_, lblBMIValue_, lblBodyStyle_;
    std::int64_t* valueOf(long tag);
    void showValues();
};

}  // namespace Townpass::band
