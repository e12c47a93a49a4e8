// The merchants that take the card and the operator's activity news: their records, their server methods
// (app/Classes/Common/ServerCall.h), each with its one parser, and the rules their screens share. Every record text
// is "" when absent; a flag is set when its text's boolean value is true.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/Classes/Common/Reply.h"
#include "app/Classes/Common/ServerCall.h"
#include "platform/foundation/result.h"

namespace Townpass::promotions {

// ---- records

struct MerchantFlags {
    bool isCupon = false, isGroup = false, isRebate = false, isScore = false, isCollect = false;
};

// A merchant of the search ("shoDepList").
struct Merchant {
    std::string depUid, name, addr, tel, businessHours, saleDiscount;
    MerchantFlags flags;
};

// One merchant's detail ("msg" of "shop.dept.detail").
struct MerchantDetail {
    std::string name, addr, tel, lat, lng, pic;
    std::vector<std::string> coupons;  // the coupons' picture paths
    MerchantFlags flags;
};

// An activity of the news ("activityNewsLst").
struct Activity {
    std::string id, picUrl, title, subTitle, createdDate;
};

struct ActivityDetail {
    std::string title, subTitle, picUrl, description;
};

// ---- methods

struct MerchantSearch {
    static constexpr std::string_view name = "shop.search.list";
    struct Request {
        std::string keywords, lat, lng, pageNum, tagValArea, tagValRegion, tagValNb, tagValCoup;
    };
    using Reply = std::vector<Merchant>;
    static Parameters parameters(const Request& r);
    static pf::Result<Reply> parse(const Townpass::Reply& reply);
};

struct MerchantDetailQuery {
    static constexpr std::string_view name = "shop.dept.detail";
    struct Request {
        std::string shopOrgID, shopID;
    };
    using Reply = MerchantDetail;
    static Parameters parameters(const Request& r);
    static pf::Result<Reply> parse(const Townpass::Reply& reply);
};

struct ActivityNewsList {
    static constexpr std::string_view name = "activity.news.list";
    struct Request {
        std::string pageIndex;
    };
    using Reply = std::vector<Activity>;
    static Parameters parameters(const Request& r);
    static pf::Result<Reply> parse(const Townpass::Reply& reply);
};

struct ActivityNewsDetail {
    static constexpr std::string_view name = "activity.news.dtl";
    struct Request {
        std::string id;
    };
    using Reply = ActivityDetail;
    static Parameters parameters(const Request& r);
    static pf::Result<Reply> parse(const Townpass::Reply& reply);
};

using PromotionMethods = MethodList<MerchantSearch, MerchantDetailQuery, ActivityNewsList, ActivityNewsDetail>;

// ---- rules

// The filter vocabularies: distances ("" for row 0, else the title without "米") and discounts ("", "1", "0").
inline const std::vector<std::string> kMerchantDistances = {"全部距离", "500米", "1000米", "2000米", "5000米"};
inline const std::vector<std::string> kMerchantDiscounts = {"全部商家", "有折扣", "无折扣"};
std::string discountFilterValue(long row);
// The flag icons, in order: "merchange_coupon", "merchant_group", "merchant_rebate", "merchant_score".
std::vector<std::string> flagIcons(const MerchantFlags& flags);
// "8.8折"; "" without a discount.
std::string discountText(const std::string& saleDiscount);
// The first ten characters of a date-time text; none when it is shorter.
std::optional<std::string> activityDate(const std::string& createdDate);
// HTML as the text it shows: tags dropped, the common entities read, blanks folded.
std::string htmlText(const std::string& html);

// The activity detail's picture and description heights, each taken once: the picture's at the screen's width once
// it has arrived, the description's once it has been measured.
class ActivityRowHeight {
public:
    // The picture's height on a screen `screenWidth` wide; none (and no change) for a picture without size.
    std::optional<double> pictureArrived(double screenWidth, double width, double height);
    // The description measured; false when it had been measured already (or measures nothing).
    bool descriptionMeasured(double height);
    double detailHeight() const { return detailHeight_; }

private:
    double detailHeight_ = 0;
    bool pictured_ = false;
};

}  // namespace Townpass::promotions
