// The personal centre with its sign-out, the profile details, and the real-name certification form.
#pragma once

#include <memory>
#include <string>

#include "app/Classes/Tools/Form.h"
#include "platform/foundation/notification_center.h"
#include "platform/graphics/image.h"
#include "platform/foundation/run_loop.h"
#include "platform/net/http.h"
#include "platform/ui/controls.h"
#include "platform/ui/table_view_controller.h"

namespace Townpass::account_cards {

// The personal centre's header as the table's header: its picture behind it stretches over the space a pull
// opens above it and moves at half the table's speed as it scrolls away, with a blurred copy of the whole header
// fading in over it (fully at the header's height).
class ParallaxHeaderView : public pf::ui::View {
public:
    // `content` becomes the header's front; `picture` (the background) is laid behind it.
    ParallaxHeaderView(pf::ui::Rect frame, std::shared_ptr<pf::ui::View> content, std::shared_ptr<pf::ui::ImageView> picture);
    // Lays the picture and the blurred copy out for the table's content offset.
    void layoutHeaderViewForScrollViewOffset(pf::ui::Point offset);
    // A new blurred copy of the header as it shows now (after its picture or texts changed).
    void refreshBlurViewForNewImage();
    const std::shared_ptr<pf::ui::ImageView>& blurView() const { return blur_; }
    const std::shared_ptr<pf::ui::ImageView>& picture() const { return picture_; }

private:
    std::shared_ptr<pf::ui::View> content_;
    std::shared_ptr<pf::ui::ImageView> picture_, blur_;
    double height_;
};

// The personal centre: a header with the name and the masked phone, the entries of section 2, and in section 3
// the sign-out while a user is signed in.
class UserInfoViewController : public pf::ui::TableViewController {
public:
    UserInfoViewController() : pf::ui::TableViewController(pf::ui::TableStyle::Grouped) {}
    void viewDidLoad() override;
    // The navigation bar is transparent over the header while the centre shows, the theme colour's again once it goes.
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    void viewDidAppear(bool animated) override;
    void didScroll(pf::ui::TableView& table) override;

    long numberOfSections(pf::ui::TableView&) override { return 4; }
    long numberOfRows(pf::ui::TableView&, long section) override;
    // The sign-out's section has a 20-point header, every other none.
    std::optional<double> heightForHeader(pf::ui::TableView&, long section) override;
    pf::ui::TableViewCellPtr cellForRow(pf::ui::TableView&, const pf::ui::IndexPath& ip) override;
    void didSelectRow(pf::ui::TableView& table, const pf::ui::IndexPath& ip) override;

    // Fills the header for the signed-in user (name, masked phone, the avatar over its blurred copy), or the
    // signed-out texts and "avatar_default" (queued on the main queue).
    void updateUserInfo();
    void userInfoPressed();
    void logOutPressed();
    void logOut();
    // Asks the store for the version it publishes: the same as the installed short version shows "已是最新版本",
    // any other "有更新" (and the version row and the about page then offer the update).
    void checkAppUpdate();
    // The service hotline: the call operation's confirmation, then the dialler.
    void phonePressed();

private:
    bool needUpdateApp_ = false;
    std::shared_ptr<pf::ui::View> hearderView_;
    std::shared_ptr<ParallaxHeaderView> parallaxHeader_;
    std::shared_ptr<pf::ui::ImageView> avatarImgView_, headerImageView_;
    std::shared_ptr<pf::ui::Label> nameLabel_, phoneLabel_, VEXLOVersionLabel_, VEXLOIfNeedUpdateLabel_;
    std::shared_ptr<pf::ui::Button> phoneButton_;
    pf::Subscription userInfoUpdated_;
    pf::ScheduledTask headerRefresh_;
    std::shared_ptr<pf::net::DataTask> versionCheck_;
};

// The profile details: the true name (renamed through "user.update.truename"), the masked phone, and the way to
// the password change.
class BaseInfoViewController : public pf::ui::TableViewController {
public:
    BaseInfoViewController() : pf::ui::TableViewController(pf::ui::TableStyle::Grouped) {}
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    long numberOfSections(pf::ui::TableView&) override { return 5; }
    long numberOfRows(pf::ui::TableView&, long section) override;
    std::optional<double> heightForRow(pf::ui::TableView&, const pf::ui::IndexPath& ip) override;
    pf::ui::TableViewCellPtr cellForRow(pf::ui::TableView&, const pf::ui::IndexPath& ip) override;
    void didSelectRow(pf::ui::TableView& table, const pf::ui::IndexPath& ip) override;

    // A tap on the avatar: the sheet of "查看大图" (the picture shown full screen) and "更改头像" (the image picker).
    void userPhotoPressed();
    // Sends the new name when it differs from the stored one.
    void updateUserName(const std::string& name);
    // A picture picked for the avatar: shown at once, then uploaded.
    void imagePicked(const pf::gfx::Image& image);
    // Uploads the picked picture as a 300 x 300 JPEG made by the platform's codec (never the picked file's bytes).
    void updateUserImage();

private:
    bool isImageChanged_ = false;
    pf::gfx::Image picked_;
    std::shared_ptr<pf::ui::ImageView> userImgView_;  // the avatar of the avatar cell
    pf::Subscription imagePickedObserver_;
    pf::ScheduledTask avatarUpload_;
};

// The real-name certification form, opened from My cards for one card.
class CertificationViewController : public pf::ui::ViewController {
public:
    struct Input {
        std::string cardNumber;
    };
    CertificationViewController() = default;
    explicit CertificationViewController(Input given) : input_(std::move(given)) {}
    void loadView() override;
    void submit();

private:
    const Input input_{};
    std::shared_ptr<pf::ui::TextField> nameTextFeild_, idNoTextFeild_, cardNoTextFeild_, phoneNoTextFeild_;
    std::shared_ptr<pf::ui::Button> submitButton_;
    std::shared_ptr<Form> form_;
};

}  // namespace Townpass::account_cards
