// The purchase's success page, which leads back to the set list, and the share sheet that promotes the leisure card.
#include <array>
#include <random>

#include "app/Classes/Common/Materials.h"
#include "app/Classes/Common/ScreenBehaviour.h"
#include "app/Classes/Common/SharedState.h"
#include "app/Classes/Common/Validation.h"
#include "app/Classes/Tools/Column.h"
#include "app/Classes/Tools/GXRoundedCorner.h"
#include "app/Classes/Tools/LayoutView.h"
#include "app/Classes/Tools/Theme.h"
#include "app/leisure/LeisureScreens.h"
#include "platform/foundation/text.h"
#include "platform/foundation/weak.h"
#include "platform/services/share.h"

namespace Townpass::leisure {

namespace {

constexpr std::array<const char*, 5> kSlogans = {
    "休闲年卡红包雨来啦！就差你了！", "休闲年卡嘉年华，全城疯抢优惠券", "赞赞赞，休闲年卡嘉年华，不止是打折！",
    "2015最后一次机会，我已抓住了，赶快来抢", "我办理了休闲年卡，咱们一起去玩吧！"};
constexpr const char* kShareImage = "xxnk_share.jpg";
}  // namespace

std::string shareText(std::size_t sloganIndex) {
    return std::string(kSlogans[sloganIndex % kSlogans.size()]) + " 快来抢白湾乐途通-休闲年卡优惠券，晚了就没了！";
}

void shareLeisureCard(const pf::ui::ViewControllerPtr&, std::optional<std::size_t> sloganIndex) {
    const std::size_t index = sloganIndex ? *sloganIndex : std::random_device{}() % kSlogans.size();
    pf::services::ShareContent content;
    content.appKey = sharedState().shareAppKey;
    content.text = shareText(index);
    std::string link = checkURLStringForString("/jp/xxnk");
    if (pf::text::startsWith(link, "https://")) link = "http://" + link.substr(8);
    content.link = link;
    content.imageName = kShareImage;
    content.targets = kShareTargets;
    pf::services::ShareService::showShareSheet(content);
}

void ShareViewController::loadView() {
    pf::ui::ViewController::loadView();
    navigationItem().setTitle("办理成功");
    // The page scrolls down to its last buttons where the room is lower than it (turned).
    auto scrolling = ScrollingPage::install(*this);
    Column column(scrolling, 30);
    auto productName = column.label("productNameLabel", "恭喜您成功办理" + input_.setName);
    productName->setTextColor(colorWithHexString("fe8703"));
    productName->setTextAlignment(pf::ui::TextAlignment::Center);
    // The score and the two questions: orange titles on the page, without a frame.
    auto textButton = [&column](const std::string& outlet, const std::string& title, std::function<void()> action) {
        auto b = column.add(std::make_shared<pf::ui::Button>(), outlet, 36);
        b->setTitle(title);
        b->setFont(pf::ui::Font::system(14));
        b->setTitleColor(colorWithHexString("fe8703"));
        b->addAction([action = std::move(action)](pf::ui::Control&) { action(); });
        return b;
    };
    // The score has no page of its own to open: its line is plain text, not a button.
    column.note("myScoreLabel", "查看我的积分 >");
    // 继续办理 is outlined (an orange title and a 0.5-point orange border on white), 分享给朋友 filled orange.
    auto goHandle =
        column.button("goHandleButton", "继续办理", pf::weakBind(this, &ShareViewController::gotoLeisureTravel));
    goHandle->setBackgroundColor(pf::ui::Color::white());
    goHandle->setTitleColor(colorWithHexString("fe8703"));
    GXRoundedCorner::addBorderWithColor(*goHandle, colorWithHexString("fe8703"), 0.5);
    goHandle->layer().cornerRadius = 5;
    goHandle->setClipsToBounds(true);
    auto share = column.button("shareButton", "分享给朋友", pf::weakBind(this, &ShareViewController::share));
    share->setBackgroundColor(colorWithHexString("fe8703"));
    share->layer().cornerRadius = 5;
    share->setClipsToBounds(true);
    column.add(std::make_shared<pf::ui::View>(), "questionsGap", 20);
    textButton("howToCheckMyProductButton", "如何查看我办理的套餐？",
               pf::weakBind(this, &ShareViewController::howToCheckMyProduct));
    textButton("howToGetScoreButton", "如何获得积分？", pf::weakBind(this, &ShareViewController::howToGetScore));
    scrolling->endAt(column.bottom());
}

void ShareViewController::share() { shareLeisureCard(pf::retained(this)); }

void ShareViewController::howToCheckMyProduct() { openActionPage(checkURLStringForString(kHowToCheckMyProductPath)); }

void ShareViewController::howToGetScore() { openActionPage(checkURLStringForString(kHowToGetScorePath)); }

bool ShareViewController::navigationShouldPopOnBackButton() {
    auto nav = navigationController();
    auto list = nav ? setListOn(*nav) : nullptr;
    if (!list) return true;
    nav->popToViewController(list, true);
    return false;
}

void ShareViewController::gotoLeisureTravel() {
    auto nav = navigationController();
    if (!nav) return;
    if (auto list = setListOn(*nav)) {
        nav->popToViewController(list, true);
        return;
    }
    push<LeisureTravelViewController>(pf::retained(this));
}

}  // namespace Townpass::leisure
