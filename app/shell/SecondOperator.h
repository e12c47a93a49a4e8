// The second card operator's home page: a fixed grid of buttons and one banner carousel whose pictures come from
// the server ("home.bwapp.define.info").
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/shell/HomePage.h"

namespace Townpass::shell {

inline constexpr const char* kSecondOperatorHomeMethod = "home.bwapp.define.info";

// The second operator's home reply: the banners of "msg" -> "bannerLst". Refused when "msg" is not an object,
// or the list is missing, empty or holds an item that is not an object (the banner shown then stays).
struct SecondOperatorHome : HomeMethod {
    static constexpr std::string_view name = "home.bwapp.define.info";
    using Reply = std::vector<HomeMenuItem>;
    static pf::Result<Reply> parse(const Townpass::Reply& reply);
};

class UglyHomePageViewController : public pf::ui::ViewController, public Townpass::ScreenBehaviour {
public:
    // The page is a grid in a table header: its table never shows the empty placeholder.
    bool skipsEmptyTableCheck() const override { return true; }
    ~UglyHomePageViewController() override;

    void loadView() override;
    void viewWillAppear(bool animated) override;

    // Sent each time the page is about to appear.
    void requestHomeData();
    void updateBanner();

    // The rotating banner now shown.
    std::shared_ptr<HomeBannerView> banner() const { return banner_; }
    std::shared_ptr<pf::ui::View> headerView() const { return header_; }
    // The fixed grid: its buttons' actions do nothing.
    const std::vector<std::shared_ptr<pf::ui::Button>>& gridButtons() const { return grid_; }
    static const std::vector<std::string>& gridActionNames();
    static const std::vector<std::string>& gridTitles();

private:
    std::vector<HomeMenuItem> bannerArray_;
    std::shared_ptr<HomeBannerView> banner_;
    std::shared_ptr<pf::ui::TableView> table_;
    std::shared_ptr<pf::ui::View> header_;
    std::vector<std::shared_ptr<pf::ui::Button>> grid_;
};

}  // namespace Townpass::shell
