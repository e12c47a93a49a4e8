#include "app/account_cards/PersonalCentre.h"

#include <algorithm>
#include <cmath>

#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/AppSettings.h"
#include "app/Classes/Common/BandService.h"
#include "app/Classes/Common/BranchService.h"
#include "app/Classes/Common/HomePageService.h"
#include "app/Classes/Common/ImageHelpers.h"
#include "app/Classes/Common/ReplyCheck.h"
#include "app/Classes/Common/Routes.h"
#include "app/Classes/Common/ServerCall.h"
#include "app/Classes/Common/TypedText.h"
#include "app/Classes/Tools/Column.h"
#include "app/Classes/Tools/Theme.h"
#include "app/account_cards/Account.h"
#include "app/account_cards/AccountKeys.h"
#include "app/account_cards/AddressScreens.h"
#include "app/account_cards/CardScreens.h"
#include "app/account_cards/SignInScreens.h"
#include "app/account_cards/StoreLookup.h"
#include "app/Classes/Common/Materials.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/log.h"
#include "platform/graphics/codec.h"
#include "platform/net/image_loader.h"
#include "platform/foundation/text.h"
#include "platform/foundation/weak.h"
#include "platform/ui/extended_layout.h"
#include "platform/ui/gestures.h"
#include "platform/ui/overlays.h"
#include "platform/ui/render.h"

namespace Townpass::account_cards {
namespace {

constexpr double kHeaderRefreshDelay = 0.5;
constexpr std::size_t kMaxNameLength = 20;
constexpr int kAvatarSide = 300;
constexpr double kAvatarQuality = 0.8;
constexpr double kAvatarUploadDelay = 0.6;
constexpr const char* kExecutionErrorText = "啊欧，执行错误了，我们非常期望能得到您真诚的建议和反馈。";
constexpr double kHeaderHeight = 126;
constexpr const char* kGreeting = "亲，";
constexpr double kSideMargin = 15;
constexpr double kAvatarSize = 70;
// The header's name over its phone: their heights (the name's for one line) and the gap between them.
constexpr double kNameHeight = 24, kPhoneHeight = 20, kNamePhoneGap = 6;
// The header's background: the avatar blurred by 2 points under black at 0.241.
constexpr double kHeaderBlurRadius = 2;
const pf::ui::Color kHeaderTint = pf::ui::Color::rgb(0, 0, 0, 0.241);
// The copy that fades in over the header as it scrolls away.
constexpr double kHeaderSnapshotBlurRadius = 6;

std::string stored(const SettingKey<std::string>& key) { return TownpassPlartform::setting(perUserKey(key)); }

// What the profile screen does once a change has been answered: on acceptance `accept` (what is stored, and the
// band's copy), then, when it calls its `finished`, the loading indicator hidden and "修改成功！"; after a refusal
// the failure's text, once the server's message has been closed; the rows show the outcome either way. A change
// that got no reply shows only what the server road showed.
template <class R>
void changeAnswered(BaseInfoViewController& screen, const pf::Result<R, CallError>& done,
                    const std::function<void(const R&, std::function<void()> finished)>& accept) {
    if (done) {
        accept(*done, [kept = pf::retained(&screen)] {
            hideLoadingView();
            showToastWithMessage(kept, "修改成功！");
        });
    } else if (done.error().replied()) {
        loadMessageAfterAlerts(done.error().result == "EC5" ? "手机号不存在" : kExecutionErrorText);
    } else {
        return;
    }
    screen.showStoredProfile();
}

// The signed-in user's avatar in `view`, a circle: the placeholder "avatar" until the stored picture has arrived;
// `loaded` then runs with it. Nothing is fetched while no picture is stored.
void loadAvatar(const std::shared_ptr<pf::ui::ImageView>& view,
                std::function<void(pf::ui::ImageView&, const pf::gfx::Image&)> loaded = {}) {
    view->layer().cornerRadius = view->bounds().width() / 2;
    view->setClipsToBounds(true);
    view->setImage(pf::ui::imageNamed("avatar"));
    const std::string url = checkURLStringForString(stored(kAvatarPicKey));
    if (url.empty()) return;
    pf::net::ImageLoader::shared().load(
        url, pf::Device::scale(),
        pf::weakly(view, [url, loaded = std::move(loaded)](pf::ui::ImageView& v, const pf::Result<pf::gfx::Image>& image) {
            if (!image) return;
            v.setImage(pf::ui::imageWithPixels(image.value(), url));
            if (loaded) loaded(v, image.value());
        }));
}

// Opens a screen when the gate lets the user through.
template <class T>
void openSignedIn(const pf::ui::ViewControllerPtr& from, InputOf<T> input = {}) {
    if (checkLoginForViewController(from, false)) push<T>(from, std::move(input));
}
void openSignedIn(const pf::ui::ViewControllerPtr& from, const Route& route, std::any input = {}) {
    if (checkLoginForViewController(from, false)) push(from, route, std::move(input));
}

}  // namespace

// ---- the parallax header

ParallaxHeaderView::ParallaxHeaderView(pf::ui::Rect frame, std::shared_ptr<pf::ui::View> content,
                                       std::shared_ptr<pf::ui::ImageView> picture)
    : View(frame), content_(std::move(content)), picture_(std::move(picture)), height_(frame.height()) {
    const pf::ui::Rect whole{0, 0, frame.width(), frame.height()};
    setBackgroundColor(content_->backgroundColor());
    picture_->removeFromSuperview();
    picture_->setFrame(whole);
    // The header's colour stretches with the picture, so a pull (or the see-through bar above it) shows the header,
    // not the table's background, while no picture has come.
    picture_->setBackgroundColor(content_->backgroundColor());
    addSubview(picture_);
    // The header's own colour now lies behind the picture.
    content_->setBackgroundColor(std::nullopt);
    content_->setFrame(whole);
    addSubview(content_);
    // The blurred copy fades in over the content as the header goes up.
    blur_ = std::make_shared<pf::ui::ImageView>(whole);
    blur_->setContentMode(2);
    blur_->setAlpha(0);
    blur_->setUserInteractionEnabled(false);
    blur_->setAccessibilityIdentifier("headerBlurView");
    addSubview(blur_);
}

void ParallaxHeaderView::layoutHeaderViewForScrollViewOffset(pf::ui::Point offset, double restY) {
    const double width = bounds().width();
    pf::ui::Rect shown{0, 0, width, height_};
    if (offset.y < 0) {
        // Pulled down: the picture also fills the space opened above the header.
        shown = {0, offset.y, width, height_ - offset.y};
    } else if (offset.y > 0) {
        // Scrolled up: the picture lags at half the speed, and the blur comes in.
        shown = {0, offset.y / 2, width, std::max(0.0, height_ - offset.y / 2)};
    }
    picture_->setFrame(shown);
    blur_->setFrame(shown);
    // How far the rows have gone up from where they rest (below the bar, whose height their top inset keeps
    // free): the fades count from there, not from the header's own top.
    const double scrolled = offset.y - restY;
    blur_->setAlpha(std::clamp(scrolled / std::max(1.0, height_), 0.0, 1.0));
    // The texts and the avatar fade out over the first third of the header's height, before they reach the
    // see-through bar above it: they never show across its title.
    content_->setAlpha(std::clamp(1 - scrolled / std::max(1.0, height_ / 3), 0.0, 1.0));
}

void ParallaxHeaderView::refreshBlurViewForNewImage() {
    // The copy is of the header's picture and colour, without its texts and avatar: faded in over them as they fade
    // out, it leaves nothing of them under the see-through bar's title.
    // The same copy again is not made: blurring the whole header is several milliseconds of the main loop, at every
    // appearance of the centre.
    Copied now{picture_->image(), picture_->frame(), bounds(), backgroundColor(), pf::Device::scale()};
    if (copied_ == now && blur_->image()) return;
    const double alpha = blur_->alpha();
    const bool contentHidden = content_->isHidden();
    blur_->setHidden(true);
    content_->setHidden(true);
    auto snapshot = pf::ui::renderView(*this, pf::Device::scale());
    content_->setHidden(contentHidden);
    blur_->setHidden(false);
    blur_->setAlpha(alpha);
    if (!snapshot) return pf::log("header blur: " + snapshot.error().message);
    auto blurred = blurredImage(snapshot.value(), kHeaderSnapshotBlurRadius, pf::ui::Color::rgb(0, 0, 0, 0));
    if (!blurred) return;
    blur_->setImage(pf::ui::imageWithPixels(blurred.value(), "header blur"));
    copied_ = std::move(now);
}

// ---- the personal centre

namespace {

// The entries below 收货地址 and 收藏网点, in their order.
const char* const kEntries[] = {"我的卡片", "我的订单", "关于我们", "意见反馈", "版本更新"};
constexpr long kVersionEntry = 4;
constexpr double kSignOutGap = 20;

}  // namespace

void UserInfoViewController::loadView() { setView(attachDetail(screenDetail(), pf::retained(this))); }

void UserInfoViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    setTitle("个人中心");
    navigationItem().setRightBarButtonItem(nullptr);
    // The bar is see-through while the centre shows: the header's picture reaches up under it.
    pf::ui::setExtendsUnderTopBar(*this, true);
    detailView()->setOnScroll(pf::weakly(this, [](UserInfoViewController& self, pf::ui::ScrollView& rows) {
        // Counted as while the rows reach up under the bar, also once they begin below it (their top inset is then
        // no longer the bar's height).
        auto nav = self.navigationController();
        const double bar = nav && !nav->isNavigationBarHidden() ? nav->navigationBar()->frame().maxY() : 0;
        const double below = std::max(0.0, bar - rows.contentInset().top);
        if (self.parallaxHeader_)
            self.parallaxHeader_->layoutHeaderViewForScrollViewOffset({rows.contentOffset().x, rows.contentOffset().y - below},
                                                                      -rows.contentInset().top - below);
        self.updateBarForScroll();
    }));
}

void UserInfoViewController::updateBarForScroll() {
    auto nav = navigationController();
    auto rows = detailView();
    if (!nav || !rows || !isAppeared()) return;
    // The header's foot on the screen against the bar's: the rows' top inset is what the bar covers.
    const bool gone = kHeaderHeight - rows->contentOffset().y <= rows->contentInset().top + 0.5;
    if (gone == themeBar_) return;
    themeBar_ = gone;
    updateNavigationBar(nav->navigationBar().get(), gone ? 0 : 1);
    // Nor do the rows go on up under the status bar: the screen begins below the bar while the header is gone (its
    // content stays where it shows).
    pf::ui::setExtendsUnderTopBar(*this, !gone);
}

void UserInfoViewController::makeHeader(double width) {
    // The header: the blurred avatar behind the avatar, the name and the masked phone beside it.
    headerWidth_ = width;
    hearderView_ = std::make_shared<pf::ui::View>(pf::ui::Rect{0, 0, width, kHeaderHeight});
    hearderView_->setBackgroundColor(themeColor());
    hearderView_->setClipsToBounds(true);
    headerImageView_ = std::make_shared<pf::ui::ImageView>(hearderView_->bounds());
    headerImageView_->setContentMode(2);  // fills the header
    headerImageView_->setAccessibilityIdentifier("headerImageView");
    hearderView_->addSubview(headerImageView_);
    avatarImgView_ = std::make_shared<pf::ui::ImageView>(
        pf::ui::Rect{kSideMargin, (kHeaderHeight - kAvatarSize) / 2, kAvatarSize, kAvatarSize});
    avatarImgView_->setContentMode(2);
    avatarImgView_->setAccessibilityIdentifier("avatarImgView");
    hearderView_->addSubview(avatarImgView_);
    auto headerLabel = [&](const std::string& outlet, pf::ui::Font font) {
        auto label = std::make_shared<pf::ui::Label>();
        label->setAccessibilityIdentifier(outlet);
        label->setTextColor(pf::ui::Color::white());
        label->setFont(std::move(font));
        hearderView_->addSubview(label);
        return label;
    };
    nameLabel_ = headerLabel("nameLabel", pf::ui::Font::boldSystem(17));
    phoneLabel_ = headerLabel("phoneLabel", pf::ui::Font::system(14));
    layOutHeaderTexts();
    hearderView_->addGestureRecognizer(std::make_shared<pf::ui::TapGestureRecognizer>(
        pf::weakBind(this, &UserInfoViewController::userInfoPressed)));
    parallaxHeader_ = std::make_shared<ParallaxHeaderView>(hearderView_->frame(), hearderView_, headerImageView_);
    parallaxHeader_->setAccessibilityIdentifier("parallaxHeader");
}

void UserInfoViewController::layOutHeaderTexts() {
    // The name over the phone, the two centred against the avatar; a name its line does not hold (a true name of 20
    // characters upright) goes on in a second line, the phone below it.
    const double textX = kSideMargin * 2 + kAvatarSize, textWidth = std::max(0.0, headerWidth_ - textX - kSideMargin);
    if (nameLabel_->text().empty()) {
        // No name: the phone alone, centred against the avatar.
        nameLabel_->setFrame({textX, kHeaderHeight / 2, textWidth, 0});
        phoneLabel_->setFrame({textX, (kHeaderHeight - kPhoneHeight) / 2, textWidth, kPhoneHeight});
        return;
    }
    double nameHeight = kNameHeight;
    nameLabel_->setNumberOfLines(1);
    if (nameLabel_->sizeThatFits({0, 0}).width > textWidth) {
        nameLabel_->setNumberOfLines(2);
        nameHeight = std::max(nameHeight, std::ceil(nameLabel_->sizeThatFits({textWidth, 0}).height));
    }
    const double top = kHeaderHeight / 2 - 26 - (nameHeight - kNameHeight) / 2;
    nameLabel_->setFrame({textX, top, textWidth, nameHeight});
    phoneLabel_->setFrame({textX, top + nameHeight + kNamePhoneGap, textWidth, kPhoneHeight});
}

void UserInfoViewController::fillDetail(DetailView& detail) {
    const double width = detail.width();
    if (!parallaxHeader_ || headerWidth_ != width) {
        const bool remade = parallaxHeader_ != nullptr;
        makeHeader(width);
        if (remade) updateUserInfo();
    }
    detail.row("header", 0)->addSubview(parallaxHeader_);
    parallaxHeader_->layoutHeaderViewForScrollViewOffset(detail.contentOffset(), -detail.contentInset().top);

    // The delivery addresses: a tap on one there makes it the default.
    detail.menuRow("addresses",
                   {.title = "收货地址", .tapped = pf::weakly(this, [](UserInfoViewController& self) {
                        openSignedIn<AddressViewController>(pf::retained(&self), {.setsDefaultOnTap = true});
                    })});
    // The user's favourite branches: the branch list of the branches feature, in its favourites mode.
    detail.menuRow("favourites", {.title = "收藏网点", .tapped = pf::weakly(this, [](UserInfoViewController& self) {
                                      openSignedIn(pf::retained(&self), {"ServiceCenter", "BranchesViewController"},
                                                   BranchListInput{.isFav = true});
                                  })});
    for (long entry = 0; entry <= kVersionEntry; ++entry) {
        const bool version = entry == kVersionEntry;
        auto row = detail.menuRow(
            "entry",
            {.title = kEntries[entry],
             .value = version ? versionState_ : std::string(),
             // The version row offers the update only once the version check found one.
             .opens = !version || needUpdateApp_,
             .tapped = pf::weakly(this, [entry](UserInfoViewController& self) { self.entrySelected(entry); })});
        if (!version) continue;
        // The version check's outcome.
        row.value->setAccessibilityIdentifier("VEXLOIfNeedUpdateLabel");
        if (needUpdateApp_) row.value->setTextColor(themeColor());
    }

    if (isLoginAlready()) {
        auto signOut = detail.row("signOut", 0);
        auto button = std::make_shared<pf::ui::Button>(pf::ui::Rect{0, kSignOutGap, width, 44});
        button->setTitleColor(themeColor());
        button->setTitle(std::string("退出登录"));
        button->setAccessibilityIdentifier("logOutButton");
        button->addAction(pf::weakBind(this, &UserInfoViewController::logOutPressed));
        signOut->addSubview(button);
        signOut->addSubview(
            separatorLine({}, {kSideMargin, kSignOutGap + 43.5, width - kSideMargin, 0.5}, separatorColor()));
    }

    // Below the entries: the installed version, and the service hotline sized to its title.
    auto footer = detail.row("footer");
    auto version = themeLabel("VEXLOVersionLabel", {kSideMargin, 8, width - 2 * kSideMargin, 20},
                              "当前版本 " + pf::Bundle::main().shortVersion, 13, pf::ui::Color::gray());
    version->setTextAlignment(pf::ui::TextAlignment::Center);
    footer->addSubview(version);
    auto phone = std::make_shared<pf::ui::Button>();
    phone->setTitle("客服热线 " + pf::env().get<AppSettings>().serviceHotline);
    phone->setTitleColor(themeColor());
    phone->setFont(pf::ui::Font::system(15));
    phone->setAccessibilityIdentifier("phoneButton");
    phone->sizeToFit();
    const auto size = phone->bounds().size;
    phone->setFrame({(width - size.width) / 2, 34, size.width, std::max(size.height, 32.0)});
    phone->addAction(pf::weakBind(this, &UserInfoViewController::phonePressed));
    footer->addSubview(phone);
}

void UserInfoViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    checkAppUpdate();
    updateUserInfo();
    userInfoUpdated_ = pf::NotificationCenter::defaultCenter().subscribe(
        kUserinfoUpdatedNotification, pf::weakly(this, [](UserInfoViewController& self, const pf::Notification&) {
            self.headerRefresh_ = pf::RunLoop::main().after(pf::Seconds(kHeaderRefreshDelay),
                                                            pf::weakBind(&self, &UserInfoViewController::updateUserInfo));
        }));
    reloadDetail();
    themeBar_ = false;
    pf::ui::setExtendsUnderTopBar(*this, true);
    if (auto nav = navigationController()) updateNavigationBar(nav->navigationBar().get(), 1);
}

void UserInfoViewController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    // Come back to scrolled past its header (from a screen it opened), it keeps the bar that goes with that.
    updateBarForScroll();
    parallaxHeader_->refreshBlurViewForNewImage();
}

void UserInfoViewController::viewWillDisappear(bool animated) {
    ViewController::viewWillDisappear(animated);
    if (auto nav = navigationController()) updateNavigationBar(nav->navigationBar().get(), 0);
}

void UserInfoViewController::updateUserInfo() {
    pf::dispatchMain(pf::weakly(this, [](UserInfoViewController& self) {
        if (isLoginAlready()) {
            // The true name; a user without one yet (a new one) has no name line, not the signed-out greeting.
            self.nameLabel_->setText(stored(kTrueNameKey));
            self.phoneLabel_->setText(maskedPhone(stored(kPhoneNumKey)));
            self.layOutHeaderTexts();
            // The phone number is the one the person typed at sign-in, which no server gives again: refused by the
            // settings as damaged (kept aside, nothing stored), it is asked for by signing in again.
            const std::string phoneKey = perUserKey(kPhoneNumKey).name;
            if (!TownpassPlartform::isUserDefaultHasValueForKey(phoneKey) &&
                TownpassPlartform::isUserDefaultHasValueForKey(phoneKey + TownpassPlartform::kSetAsideSuffix))
                checkLoginForViewController(pf::retained(&self), true);
            loadAvatar(self.avatarImgView_, pf::weakly(&self, [](UserInfoViewController& centre, pf::ui::ImageView&,
                                                               const pf::gfx::Image& picture) {
                           auto blurred = blurredImage(picture, kHeaderBlurRadius, kHeaderTint);
                           if (!blurred) return;
                           centre.headerImageView_->setImage(pf::ui::imageWithPixels(blurred.value()));
                           centre.parallaxHeader_->refreshBlurViewForNewImage();
                       }));
        } else {
            self.nameLabel_->setText(kGreeting);
            self.phoneLabel_->setText("您还没有登录哦！");
            self.layOutHeaderTexts();
            self.avatarImgView_->layer().cornerRadius = self.avatarImgView_->bounds().width() / 2;
            self.avatarImgView_->setClipsToBounds(true);
            self.headerImageView_->setImage(nullptr);
            self.avatarImgView_->setImage(pf::ui::imageNamed("avatar_default"));
        }
    }));
}

void UserInfoViewController::checkAppUpdate() {
    versionCheck_ = lookUpStoreVersion(pf::weakly(this, [](UserInfoViewController& self, std::optional<std::string> published) {
        if (!published) return;
        // Any version other than the installed one, older or newer, is offered: the texts are compared as they are.
        if (*published == pf::Bundle::main().shortVersion) {
            self.versionState_ = "已是最新版本";
        } else {
            self.versionState_ = "有更新";
            self.needUpdateApp_ = true;
        }
        self.reloadDetail();
    }));
}

void UserInfoViewController::phonePressed() { callWithNumber(pf::env().get<AppSettings>().serviceHotline); }

void UserInfoViewController::entrySelected(long entry) {
    auto self = pf::retained(this);
    switch (entry) {
        case 0: return openSignedIn<TownpassViewController>(self);
        case 1: return openSignedIn(self, {"OrderList", "OrderListViewController"});
        case 2:
            // The about page is the shell's: reached by its route, told what the version check found.
            push(self, {"VEXLO_Differences", "AboutQYViewController"}, AboutPageInput{needUpdateApp_});
            return;
        case 3: return openSignedIn(self, {"HomePage", "ReportViewController"});
        case kVersionEntry:
            if (needUpdateApp_) updateApp();
            return;
        default: return;
    }
}

void UserInfoViewController::userInfoPressed() {
    if (isLoginAlready())
        push<BaseInfoViewController>(pf::retained(this));
    else
        push<LoginViewController>(pf::retained(this));
}

void UserInfoViewController::logOutPressed() {
    if (!isLoginAlready()) return loadMessage("您尚未登录");
    loadMessage("您确定退出登录", "取消", {}, "确定", pf::weakBind(this, &UserInfoViewController::logOut));
}

void UserInfoViewController::logOut() {
    showLoadingView(std::string("正在登出..."), false);
    // What an accepted sign-out clears is cleared even when the user has left the screen meanwhile.
    (void)callKeeping<UserLogout>(*this, {}, {.ownText = "您尚未登录！"},
                                  [](UserInfoViewController& self, const CallResult<UserLogout>& done) {
                                      if (!done) return;
                                      hideLoadingView();
                                      clearSignedInUser();
                                      showToastWithMessage(pf::retained(&self), "退出成功！");
                                      self.updateUserInfo();
                                      self.reloadDetail();
                                      // The centre shows its top, the header saying no one is signed in, wherever
                                      // the finger had scrolled it (to the sign-out at its foot).
                                      if (auto rows = self.detailView())
                                          rows->setContentOffset({rows->contentOffset().x, rows->offsetLimits().y()});
                                  });
}

// ---- profile details

void BaseInfoViewController::loadView() { setView(attachDetail(screenDetail(), pf::retained(this))); }

void BaseInfoViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    setTitle("个人资料");  // on the bar while the screen comes in
    imagePickedObserver_ = pf::NotificationCenter::defaultCenter().subscribe(
        kImagePickedNotification, pf::weakly(this, [](BaseInfoViewController& self, const pf::Notification& n) {
            self.imagePicked(ImagePicker::imageFromNotification(n.userInfo));
        }));
}

void BaseInfoViewController::viewWillDisappear(bool animated) {
    ViewController::viewWillDisappear(animated);
    imagePickedObserver_.reset();
}

void BaseInfoViewController::userPhotoPressed() {
    auto sheet = std::make_shared<pf::ui::ActionSheet>(
        std::nullopt, "取消", std::nullopt, std::vector<std::string>{"查看大图", "更改头像"},
        pf::weakly(this, [](BaseInfoViewController& self, pf::ui::ActionSheet& s, long index) {
            if (index == s.cancelButtonIndex()) return;
            if (s.buttonTitleAtIndex(index) == "查看大图") {
                if (self.userImgView_) previewImage(self.userImgView_->image());
            } else {
                ImagePicker::showImagePicker(pf::retained(&self), true);
            }
        }));
    sheet->showInView(view());
}

void BaseInfoViewController::imagePicked(const pf::gfx::Image& image) {
    if (!image) return;
    isImageChanged_ = true;
    picked_ = image;
    if (userImgView_) userImgView_->setImage(pf::ui::imageWithPixels(image, "picked avatar"));
    updateUserImage();
}

void BaseInfoViewController::updateUserImage() {
    if (!isImageChanged_ || !picked_) return;
    auto resized = pf::gfx::resize(picked_, kAvatarSide, kAvatarSide);
    auto jpeg = resized ? pf::gfx::encodeJpeg(resized.value(), kAvatarQuality) : pf::Result<pf::Bytes>(resized.error());
    if (!jpeg) return pf::log("avatar: " + jpeg.error().message);
    showLoadingView(std::string("正在提交..."), false);
    auto self = pf::retained(this);
    avatarUpload_ = pf::RunLoop::main().after(
        pf::Seconds(kAvatarUploadDelay),
        [self, data = jpeg.value()] {
            // The new picture's address is stored even when the user has left the screen meanwhile.
            (void)callKeeping<UpdateAvatar>(
                *self, {data}, {}, [data](BaseInfoViewController& screen, const CallResult<UpdateAvatar>& url) {
                    changeAnswered<std::string>(screen, url, [&data](const std::string& address,
                                                                     std::function<void()> finished) {
                        // The band's copy first: its file name comes from the address stored until now.
                        pf::env().get<BandService>().copyAvatar(data, std::move(finished));
                        TownpassPlartform::saveSetting(perUserKey(kAvatarPicKey), address);
                        pf::net::ImageLoader::shared().clearMemory();
                        pf::net::ImageLoader::shared().clearDisk();
                    });
                });
        },
        "avatar upload");
}

void BaseInfoViewController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    reloadDetail();
}

namespace {

constexpr double kAvatarRowHeight = 125;
constexpr double kShownAvatarSide = 95;

}  // namespace

void BaseInfoViewController::fillDetail(DetailView& detail) {
    const double width = detail.width();
    // The avatar, a circle at the right margin; a picture picked here shows until the rows show the stored one again
    // (after the server's answer).
    auto avatar = detail.menuRow("avatarRow", {.title = "头像",
                                               .opens = false,
                                               .tapped = pf::weakBind(this, &BaseInfoViewController::userPhotoPressed),
                                               .height = kAvatarRowHeight});
    userImgView_ = std::make_shared<pf::ui::ImageView>(pf::ui::Rect{
        width - kSideMargin - kShownAvatarSide, (kAvatarRowHeight - kShownAvatarSide) / 2, kShownAvatarSide,
        kShownAvatarSide});
    userImgView_->setContentMode(2);
    userImgView_->setAccessibilityIdentifier("userImgView");
    userImgView_->setAccessibilityLabel("头像图片");
    loadAvatar(userImgView_);
    userImgView_->setUserInteractionEnabled(true);
    userImgView_->addGestureRecognizer(std::make_shared<pf::ui::TapGestureRecognizer>(
        pf::weakBind(this, &BaseInfoViewController::userPhotoPressed)));
    avatar.row->addSubview(userImgView_);
    // A name can be changed once there is one.
    const std::string name = stored(kTrueNameKey);
    detail.menuRow("nameRow", {.title = "姓名",
                               .value = name,
                               .opens = !name.empty(),
                               .tapped = pf::weakBind(this, &BaseInfoViewController::nameSelected)});
    detail.menuRow("phoneRow", {.title = "电话", .value = maskedPhone(stored(kPhoneNumKey)), .opens = false});
    detail.menuRow("passwordRow", {.title = "修改登录密码",
                                   .opens = false,
                                   .tapped = pf::weakBind(this, &BaseInfoViewController::passwordSelected)});
}

void BaseInfoViewController::passwordSelected() {
    if (!isLoginAlready()) return loadMessage("您尚未登录！");
    push<ChangePWDViewController>(pf::retained(this));
}

void BaseInfoViewController::nameSelected() {
    if (stored(kTrueNameKey).empty()) return;
    loadTextAlert("请输入新的姓名", "取消", {}, "修改", pf::weakly(this, [](BaseInfoViewController& self, const std::string& name) {
                      if (isBlank(name)) return loadMessage("姓名不可以为空！");
                      if (pf::text::utf16Length(name) > kMaxNameLength) return loadMessage("姓名不可以超过20个字符！");
                      self.updateUserName(name);
                  }));
}

void BaseInfoViewController::updateUserName(const std::string& name) {
    if (name == stored(kTrueNameKey)) return;
    showLoadingView(std::string("正在提交..."), false);
    // The accepted name is stored even when the user has left the screen meanwhile.
    (void)callKeeping<UpdateTrueName>(
        *this, {name}, {}, [name](BaseInfoViewController& self, const CallResult<UpdateTrueName>& done) {
            changeAnswered<Accepted>(self, done, [&name](const Accepted&, std::function<void()> finished) {
                TownpassPlartform::saveSetting(perUserKey(kTrueNameKey), name);
                pf::env().get<BandService>().copyName(name, std::move(finished));
            });
        });
}

// ---- certification

void CertificationViewController::loadView() {
    ViewController::loadView();
    setTitle("实名认证");
    form_ = Form::make(view());
    nameTextFeild_ = form_->field({.outlet = "nameTextFeild", .placeholder = "请输入真实姓名"});
    idNoTextFeild_ = form_->field({.outlet = "idNoTextFeild", .placeholder = "请输入身份证号"});
    cardNoTextFeild_ = form_->field({.outlet = "cardNoTextFeild", .placeholder = "请输入卡号"});
    phoneNoTextFeild_ = form_->field({.outlet = "phoneNoTextFeild", .placeholder = "请输入手机号"});
    // The form has no server to send it to: 提交 is plain text, not a button that would send nothing.
    form_->column().note("submitLabel", "提交");
}

}  // namespace Townpass::account_cards
