#include "app/account_cards/PersonalCentre.h"

#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/AppSettings.h"
#include "app/Classes/Common/ImageHelpers.h"
#include "app/Classes/Common/ReplyCheck.h"
#include "app/Classes/Common/ServerCall.h"
#include "app/Classes/Common/ScreenBehaviour.h"
#include "app/Classes/Tools/Column.h"
#include "app/Classes/Tools/Theme.h"
#include "app/account_cards/Account.h"
#include "app/account_cards/AccountKeys.h"
#include "app/account_cards/SignInScreens.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/log.h"
#include "platform/graphics/codec.h"
#include "platform/net/image_loader.h"
#include "platform/foundation/text.h"
#include "platform/foundation/weak.h"
#include "platform/ui/gestures.h"

namespace Townpass::account_cards {
namespace {

constexpr double kHeaderRefreshDelay = 0.5;
constexpr std::size_t kMaxNameLength = 20;
constexpr int kAvatarSide = 300;
constexpr double kAvatarQuality = 0.8;
constexpr double kAvatarUploadDelay = 0.6;
constexpr const char* kExecutionErrorText = "啊欧，执行错误了，我们非常期望能得到您真诚的建议和反馈。";

std::string stored(const SettingKey<std::string>& key) { return TownpassPlartform::setting(perUserKey(key)); }

pf::ui::TableViewCellPtr textCell(const std::string& text, const std::string& detail = {}) {
    auto cell = std::make_shared<pf::ui::TableViewCell>(pf::ui::CellStyle::Value1);
    cell->textLabel()->setText(text);
    cell->detailTextLabel()->setText(detail);
    return cell;
}

// What the profile screen does once a change has been answered: on acceptance `store`, the loading indicator
// hidden and "修改成功！"; after a refusal the failure's text; the table shows the outcome either way. A change that
// got no reply shows only what the server road showed.
template <class R>
void changeAnswered(BaseInfoViewController& screen, const pf::Result<R, CallError>& done,
                    const std::function<void(const R&)>& store) {
    if (done) {
        store(*done);
        hideLoadingView();
        showToastWithMessage(pf::retained(&screen), "修改成功！");
    } else if (done.error().replied()) {
        loadMessage(done.error().result == "EC5" ? "手机号不存在" : kExecutionErrorText);
    } else {
        return;
    }
    screen.tableView()->reloadData();
}

// Opens `identifier` when the gate lets the user through.
void openSignedIn(const pf::ui::ViewControllerPtr& from, const std::string& storyboard, const std::string& identifier) {
    if (checkLoginForViewController(from, false)) pushFromStoryboard(from, storyboard, identifier);
}

}  // namespace

// ---- the personal centre

void UserInfoViewController::viewDidLoad() {
    TableViewController::viewDidLoad();
    setTitle("个人中心");
    hearderView = std::make_shared<pf::ui::View>(pf::ui::Rect{0, 0, 320, 126});
    hearderView->setBackgroundColor(themeColor());
    Column column(hearderView, 0);
    avatarImgView = column.add(std::make_shared<pf::ui::ImageView>(), "avatarImgView", 30);
    nameLabel = column.label("nameLabel");
    phoneLabel = column.label("phoneLabel");
    VEXLOVersionLabel = std::make_shared<pf::ui::Label>();
    VEXLOVersionLabel->setText("当前版本 " + pf::Bundle::main().shortVersion);
    VEXLOIfNeedUpdateLabel = std::make_shared<pf::ui::Label>();
    hearderView->addGestureRecognizer(std::make_shared<pf::ui::TapGestureRecognizer>(
        pf::weakBind(this, &UserInfoViewController::userInfoPressed)));
    tableView()->setTableHeaderView(hearderView);
    navigationItem().setRightBarButtonItem(nullptr);
}

void UserInfoViewController::viewWillAppear(bool animated) {
    TableViewController::viewWillAppear(animated);
    updateUserInfo();
    userInfoUpdated_ = pf::NotificationCenter::defaultCenter().subscribe(
        kUserinfoUpdatedNotification, pf::weakly(this, [](UserInfoViewController& self, const pf::Notification&) {
            self.headerRefresh_ = pf::RunLoop::main().after(pf::Seconds(kHeaderRefreshDelay),
                                                            pf::weakBind(&self, &UserInfoViewController::updateUserInfo));
        }));
    tableView()->reloadData();
}

void UserInfoViewController::updateUserInfo() {
    pf::dispatchMain(pf::weakly(this, [](UserInfoViewController& self) {
        if (isLoginAlready()) {
            self.nameLabel->setText(stored(kTrueNameKey));
            self.phoneLabel->setText(maskedPhone(stored(kPhoneNumKey)));
        } else {
            self.nameLabel->setText("亲，");
            self.phoneLabel->setText("您还没有登录哦！");
        }
    }));
}

long UserInfoViewController::numberOfRows(pf::ui::TableView&, long section) {
    if (section == 1) return 1;
    if (section == 2) return 5;
    if (section == 3) return isLoginAlready() ? 1 : 0;
    return 0;
}

pf::ui::TableViewCellPtr UserInfoViewController::cellForRow(pf::ui::TableView&, const pf::ui::IndexPath& ip) {
    if (ip.section == 1) return textCell("收货地址");
    if (ip.section == 3) {
        auto cell = textCell("");
        auto button = std::make_shared<pf::ui::Button>(pf::ui::Rect{0, 0, 320, 44});
        button->setTitle(std::string("退出登录"));
        button->setAccessibilityIdentifier("logOutButton");
        button->addAction(pf::weakBind(this, &UserInfoViewController::logOutPressed));
        cell->contentView()->addSubview(button);
        return cell;
    }
    static const char* const kRows[] = {"我的卡片", "我的订单", "关于我们", "意见反馈", "版本更新"};
    return textCell(kRows[ip.row % 5], ip.row == 4 ? VEXLOIfNeedUpdateLabel->text() : std::string());
}

void UserInfoViewController::didSelectRow(pf::ui::TableView& table, const pf::ui::IndexPath& ip) {
    table.deselectRow(ip, true);
    auto self = pf::retained(this);
    // The delivery addresses: a tap on one there makes it the default (the list knows it was opened from here).
    if (ip.section == 1) return openSignedIn(self, "CustomCard", "AddressViewController");
    if (ip.section != 2) return;
    switch (ip.row) {
        case 0: return openSignedIn(self, "Townpass", "TownpassViewController");
        case 1: return openSignedIn(self, "OrderList", "OrderListViewController");
        case 2:
            // The about page is the shell's: reached by its storyboard name, told what the version check found.
            return pushFromStoryboard(self, "VEXLO_Differences", "AboutQYViewController",
                                      [update = needUpdateApp](pf::ui::ViewController& about) {
                                          if (auto* offering = dynamic_cast<UpdateOffering*>(&about))
                                              offering->setCanUpdate(update);
                                      });
        case 3: return openSignedIn(self, "HomePage", "ReportViewController");
        case 4:
            // The version row offers the update only once the version check found one.
            if (needUpdateApp) updateApp();
            return;
        default: return;
    }
}

void UserInfoViewController::userInfoPressed() {
    pushFromStoryboard(pf::retained(this), "SignIn", isLoginAlready() ? "BaseInfoViewController" : "LoginViewController");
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
                                      self.tableView()->reloadData();
                                  });
}

// ---- profile details

void BaseInfoViewController::viewWillAppear(bool animated) {
    TableViewController::viewWillAppear(animated);
    imagePickedObserver_ = pf::NotificationCenter::defaultCenter().subscribe(
        kImagePickedNotification, pf::weakly(this, [](BaseInfoViewController& self, const pf::Notification& n) {
            self.imagePicked(ImagePicker::imageFromNotification(n.userInfo));
        }));
}

void BaseInfoViewController::viewWillDisappear(bool animated) {
    TableViewController::viewWillDisappear(animated);
    imagePickedObserver_.reset();
}

void BaseInfoViewController::imagePicked(const pf::gfx::Image& image) {
    if (!image) return;
    isImageChanged = true;
    picked = image;
    updateUserImage();
}

void BaseInfoViewController::updateUserImage() {
    if (!isImageChanged || !picked) return;
    auto resized = pf::gfx::resize(picked, kAvatarSide, kAvatarSide);
    auto jpeg = resized ? pf::gfx::encodeJpeg(resized.value(), kAvatarQuality) : pf::Result<pf::Bytes>(resized.error());
    if (!jpeg) return pf::log("avatar: " + jpeg.error().message);
    showLoadingView(std::string("正在提交..."), false);
    auto self = pf::retained(this);
    avatarUpload_ = pf::RunLoop::main().after(
        pf::Seconds(kAvatarUploadDelay),
        [self, data = jpeg.value()] {
            // The new picture's address is stored even when the user has left the screen meanwhile.
            (void)callKeeping<UpdateAvatar>(
                *self, {data}, {}, [](BaseInfoViewController& screen, const CallResult<UpdateAvatar>& url) {
                    changeAnswered<std::string>(screen, url, [](const std::string& address) {
                        TownpassPlartform::saveSetting(perUserKey(kAvatarPicKey), address);
                        pf::net::ImageLoader::shared().clearMemory();
                        pf::net::ImageLoader::shared().clearDisk();
                    });
                });
        },
        "avatar upload");
}

void BaseInfoViewController::viewDidAppear(bool animated) {
    TableViewController::viewDidAppear(animated);
    setTitle("个人资料");
    tableView()->reloadData();
}

long BaseInfoViewController::numberOfRows(pf::ui::TableView&, long section) {
    switch (section) {
        case 0: return 1;
        case 1: return 2;
        case 4: return 1;
        default: return 0;
    }
}

std::optional<double> BaseInfoViewController::heightForRow(pf::ui::TableView&, const pf::ui::IndexPath& ip) {
    return ip.section == 0 ? 125.0 : 44.0;
}

pf::ui::TableViewCellPtr BaseInfoViewController::cellForRow(pf::ui::TableView&, const pf::ui::IndexPath& ip) {
    if (ip.section == 0) return textCell("头像");
    if (ip.section == 4) return textCell("修改登录密码");
    if (ip.row == 0) {
        auto cell = textCell("姓名", stored(kTrueNameKey));
        if (!stored(kTrueNameKey).empty()) cell->setAccessoryType(pf::ui::CellAccessory::DisclosureIndicator);
        return cell;
    }
    return textCell("电话", maskedPhone(stored(kPhoneNumKey)));
}

void BaseInfoViewController::didSelectRow(pf::ui::TableView& table, const pf::ui::IndexPath& ip) {
    table.deselectRow(ip, true);
    if (ip.section == 0) return ImagePicker::showImagePicker(pf::retained(this), true);
    if (ip.section == 4) {
        if (!isLoginAlready()) return loadMessage("您尚未登录！");
        auto made = pf::ui::Storyboard::instantiate("SignIn", "ChangePWDViewController");
        auto change = made ? std::dynamic_pointer_cast<ChangePWDViewController>(made.value()) : nullptr;
        if (change && navigationController()) navigationController()->pushViewController(change, true);
        return;
    }
    if (ip.section != 1 || ip.row != 0 || stored(kTrueNameKey).empty()) return;
    loadTextAlert("请输入新的姓名", "取消", {}, "修改", pf::weakly(this, [](BaseInfoViewController& self, const std::string& name) {
                      if (name.empty()) return loadMessage("姓名不可以为空！");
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
            changeAnswered<Accepted>(self, done, [&name](const Accepted&) {
                TownpassPlartform::saveSetting(perUserKey(kTrueNameKey), name);
            });
        });
}

// ---- certification

void CertificationViewController::loadView() {
    ViewController::loadView();
    setTitle("实名认证");
    form_ = Form::make(view());
    nameTextFeild = form_->field({.outlet = "nameTextFeild", .placeholder = "请输入真实姓名"});
    idNoTextFeild = form_->field({.outlet = "idNoTextFeild", .placeholder = "请输入身份证号"});
    cardNoTextFeild = form_->field({.outlet = "cardNoTextFeild", .placeholder = "请输入卡号"});
    phoneNoTextFeild = form_->field({.outlet = "phoneNoTextFeild", .placeholder = "请输入手机号"});
    // The form has no server method to go to: submitting sends nothing.
    submitButton = form_->submitButton("submitButton", "提交", [](Form::Sending) {});
    submitButton->setBackgroundColor(themeColor());
}

void CertificationViewController::submit() { form_->submit(); }

}  // namespace Townpass::account_cards
