// One transaction record's detail.
#include "app/account_cards/CardScreens.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <tuple>

#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/AppSettings.h"
#include "app/Classes/Common/LeisureService.h"
#include "app/Classes/Common/Materials.h"
#include "app/Classes/Common/ScreenBehaviour.h"
#include "app/Classes/Common/Settings.h"
#include "app/Classes/Common/Routes.h"
#include "app/Classes/Common/Validation.h"
#include "app/Classes/Tools/Animations.h"
#include "app/Classes/Tools/Column.h"
#include "app/Classes/Tools/GXRoundedCorner.h"
#include "app/Classes/Tools/LayoutView.h"
#include "app/Classes/Tools/Theme.h"
#include "app/account_cards/Account.h"
#include "app/account_cards/AccountKeys.h"
#include "app/account_cards/CardCache.h"
#include "app/account_cards/CardScreenParts.h"
#include "app/account_cards/PersonalCentre.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/text.h"
#include "platform/foundation/weak.h"
#include "platform/graphics/canvas.h"
#include "platform/ui/render.h"
#include "platform/ui/gestures.h"
#include "platform/ui/overlays.h"

namespace Townpass::account_cards {

namespace {

// A line of a record's detail at `y` of `row`: the caption at the left, the value right-aligned in the rest of the
// line, so that a card number or a time shows whole.
void detailLine(pf::ui::View& row, double y, const std::string& caption, const std::string& value) {
    // With a width of 375 the value's label runs from 105 to 360, leaving the same 15 points at
    // the right as the caption has at the left.
    const double w = row.bounds().width();
    row.addSubview(themeLabel("", {15, y, 90, 44}, caption, 17, pf::ui::Color::black()));
    auto shown = themeLabel("", {105, y, w - 120, 44}, value, 17, pf::ui::Color::black());
    shown->setTextAlignment(pf::ui::TextAlignment::Right);
    // A value too long for its label is drawn smaller instead of being cut.
    shown->setAdjustsFontSizeToFitWidth(true);
    row.addSubview(shown);
}

}  // namespace

void TradeRecordDetailViewController::loadView() {
    auto detail = screenDetail();
    detail->setBackgroundColor(colorWithHexString("EFEFF4"));
    setView(attachDetail(detail, pf::retained(this)));
}

void TradeRecordDetailViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    setTitle("交易详情");
    // Settled before reloadDetail(), because fillDetail() picks its second group by tradeType_:
    // "1" gives 1, the consumption group, and "2" gives 0, the top-up group. The comparison is
    // exact, and any other text leaves tradeType_ as it was.
    if (input_.record.tradeType == "1") tradeType_ = 1;
    if (input_.record.tradeType == "2") tradeType_ = 0;
    reloadDetail();
}

void TradeRecordDetailViewController::fillDetail(DetailView& detail) {
    const TradeRecord& r = input_.record;
    using Rows = std::vector<std::pair<const char*, std::string>>;
    // Each group on white, 20 points below the one before; a caption at the left, its value whole at the right.
    const auto group = [&detail](const std::string& outlet, const Rows& rows) {
        // The gap is a row of its own, named after the group: "cardGroup" is preceded by
        // "cardGroupGap".
        detail.row(outlet + "Gap", 0)->addSubview(std::make_shared<pf::ui::View>(pf::ui::Rect{0, 0, detail.width(), 20}));
        auto view = detail.row(outlet, 0);
        view->setBackgroundColor(pf::ui::Color::white());
        double y = 0;
        for (const auto& [caption, value] : rows) {
            // The first line has y = 0 and gets no separator; later ones get one at their top
            // edge, indented 15 points and running to the right edge.
            if (y > 0) view->addSubview(separatorLine("", {15, y, detail.width() - 15, 0.5}, pf::ui::Color::lightGray()));
            detailLine(*view, y, caption, value);
            // Must equal the 44 points detailLine() gives its labels, or lines would overlap or
            // drift apart. The card group's two lines lie at 0 and 44 and end at 88; the five
            // top-up lines end at 220, the three of a consumption at 132.
            y += 44;
        }
    };
    group("cardGroup", {{"卡号", r.cardNo}, {"金额", r.tradeMoney}});
    // Everything but 0 falls to the consumption group. A top-up without a status still shows its
    // status line, with an empty value.
    if (tradeType_ == 0)
        group("rechargeGroup", {{"充值流水号", r.traderSerialNum},
                                {"充值方式", r.topupType},
                                {"充值金额", r.tradeMoney},
                                {"充值时间", r.tradeTime},
                                {"充值状态", r.topupStatus.value_or("")}});
    else
        group("consumeGroup", {{"消费金额", r.tradeMoney}, {"消费地点", r.tradeUnit}, {"消费时间", r.tradeTime}});
}

}  // namespace Townpass::account_cards
