// The personal centre with its sign-out, the profile details, and the real-name certification form.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/Classes/Tools/Detail.h"
#include "app/Classes/Tools/Form.h"
#include "platform/foundation/notification_center.h"
#include "platform/graphics/image.h"
#include "platform/foundation/run_loop.h"
#include "platform/net/http.h"
#include "platform/ui/controls.h"
#include "platform/ui/view_controller.h"

namespace Townpass::account_cards {

// The personal centre's header, its first row: its picture behind it stretches over the space a pull opens above it
// and moves at half the rows' speed as it scrolls away, with a blurred copy of the whole header fading in over it
// (fully at the header's height).
class ParallaxHeaderView : public pf::ui::View {
public:
    // `content` becomes the header's front; `picture` (the background) is laid behind it.
    ParallaxHeaderView(pf::ui::Rect frame, std::shared_ptr<pf::ui::View> content, std::shared_ptr<pf::ui::ImageView> picture);
    // Lays the picture and the blurred copy out for the rows' content offset; `restY` is the offset the rows rest
    // at (less than 0 by the top inset that keeps them below a see-through bar), from which the fades count.
    void layoutHeaderViewForScrollViewOffset(pf::ui::Point offset, double restY = 0);
    // A new blurred copy of the header as it shows now, when its picture, the picture's place, its size or its colour
    // changed since the last copy (the copy holds nothing else).
    void refreshBlurViewForNewImage();
    const std::shared_ptr<pf::ui::ImageView>& blurView() const { return blur_; }
    const std::shared_ptr<pf::ui::ImageView>& picture() const { return picture_; }

private:
    std::shared_ptr<pf::ui::View> content_;
    std::shared_ptr<pf::ui::ImageView> picture_, blur_;
    double height_;
    // What the blurred copy was taken of.
    struct Copied {
        pf::ui::Image picture;
        pf::ui::Rect pictureFrame, bounds;
        std::optional<pf::ui::Color> color;
        double scale = 0;
        bool operator==(const Copied&) const = default;
    };
    std::optional<Copied> copied_;
};

// The personal centre, a detail of menu rows (the kit's DetailScreen): the parallax header with the avatar, the name
// and the masked phone, reaching up under the see-through bar; 收货地址 and 收藏网点 (the favourite branches); the five
// entries (我的卡片, 我的订单, 关于我们, 意见反馈, 版本更新); the sign-out 20 points below them while a user is signed in;
// the installed version and the service hotline at the foot.
class UserInfoViewController : public pf::ui::ViewController, public DetailScreen {
public:
    void loadView() override;
    void viewDidLoad() override;
    // The navigation bar is transparent over the header while the centre shows, the theme colour's again once it goes.
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidAppear(bool animated) override;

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

protected:
    void fillDetail(DetailView& detail) override;

private:
    // The header for rows `width` wide: made again only for a new width.
    void makeHeader(double width);
    // The name and the phone beside the avatar for the texts they now show.
    void layOutHeaderTexts();
    void entrySelected(long entry);
    // The bar is see-through while the header's picture lies under it, and takes the theme colour back once the
    // header has gone up past it (the screen then begins below it): the rows are no longer seen under the bar and
    // the status bar, and its white title reads.
    void updateBarForScroll();
    bool themeBar_ = false;
    bool needUpdateApp_ = false;
    std::string versionState_;  // what the version check found, on the version row
    std::shared_ptr<pf::ui::View> hearderView_;
    std::shared_ptr<ParallaxHeaderView> parallaxHeader_;
    double headerWidth_ = 0;  // the width the header was made for (a turn stretches it, not its labels)
    std::shared_ptr<pf::ui::ImageView> avatarImgView_, headerImageView_;
    std::shared_ptr<pf::ui::Label> nameLabel_, phoneLabel_;
    pf::Subscription userInfoUpdated_;
    pf::ScheduledTask headerRefresh_;
    std::shared_ptr<pf::net::DataTask> versionCheck_;
};

// The profile details, a detail of menu rows: the avatar (a tap offers its preview or a new picture), the true name
// (renamed through "user.update.truename"), the masked phone, and the way to the password change.
class BaseInfoViewController : public pf::ui::ViewController, public DetailScreen {
public:
    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // A tap on the avatar: the sheet of "查看大图" (the picture shown full screen) and "更改头像" (the image picker).
    void userPhotoPressed();
    // Sends the new name when it differs from the stored one.
    void updateUserName(const std::string& name);
    // A picture picked for the avatar: shown at once, then uploaded.
    void imagePicked(const pf::gfx::Image& image);
    // Uploads the picked picture as a 300 x 300 JPEG made by the platform's codec (never the picked file's bytes).
    void updateUserImage();
    // Shows the stored profile again (a change has been answered).
    void showStoredProfile() { reloadDetail(); }

protected:
    void fillDetail(DetailView& detail) override;

private:
    void nameSelected();
    void passwordSelected();
    bool isImageChanged_ = false;
    pf::gfx::Image picked_;
    std::shared_ptr<pf::ui::ImageView> userImgView_;  // the avatar of the avatar's row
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

private:
    const Input input_{};
    std::shared_ptr<pf::ui::TextField> nameTextFeild_, idNoTextFeild_, cardNoTextFeild_, phoneNoTextFeild_;
    std::shared_ptr<Form> form_;
};

}  // namespace Townpass::account_cards
