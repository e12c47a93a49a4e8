/*
 * Turns server HTML into plain text for display and ties the leisure feature into the app at
 * startup. Registration fills the route table with the feature's screens under pairs of names,
 * adds the booking screens and one named action, and then puts a service object in the shared
 * environment. Code elsewhere reaches the old-card check through that service's interface, which
 * forwards to the feature's own function.
 */
#include "app/leisure/LeisureScreens.h"

#include "app/Classes/Common/LeisureService.h"
#include "app/leisure/BookingScreens.h"
#include "platform/foundation/environment.h"

namespace Townpass::leisure {

// One pass drops the tags and copies the rest, then entities are decoded, so an escaped
// "&lt;b&gt;" stays as the visible text "<b>". Trailing blanks and newlines are trimmed; leading
// ones stay.
std::string plainTextOfHtml(const std::string& html) {
    std::string out;
    bool inTag = false;
    std::string tag;
    for (char c : html) {
        if (inTag) {
            if (c == '>') {
                inTag = false;
                // Cutting at the first space drops attributes, so "<BR />", lowercased to "br /",
                // gives "br" and a newline. Of paragraphs, only the closing tag breaks the line.
                const std::string name = tag.substr(0, tag.find(' '));
                if (name == "br" || name == "br/" || name == "/p" || name == "/div" || name == "/li") out += '\n';
            } else {
                tag += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
            }
            continue;
        }
        if (c == '<') {
            inTag = true;
            tag.clear();
            continue;
        }
        out += c;
    }
    // "&amp;" must come last: "&amp;lt;" then ends as "&lt;", where decoding it first would go on
    // to "<".
    for (const auto& [entity, value] : {std::pair<const char*, const char*>{"&nbsp;", " "}, {"&lt;", "<"},
                                        {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}}) {
        for (std::size_t at = out.find(entity); at != std::string::npos; at = out.find(entity, at + 1))
            out.replace(at, std::char_traits<char>::length(entity), value);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

namespace {

// What the leisure feature does for the others.
class Leisure final : public LeisureService {
public:
    void checkCard(const pf::ui::ViewControllerPtr& from, const std::string& cardNumber, const LeisureSet& set,
                   const RedeemRecord& redeemCodeDict) override {
        checkCardNumberWithCardNumber(cardNumber, from, set, redeemCodeDict);
    }
};

}  // namespace

void registerLeisure(Routes& routes) {
    routes.screen<LeisureTravelViewController>({"LeisureCard", "LeisureTravelViewController"});
    routes.screen<LeisureCardSetDetailViewController>({"LeisureCard", "LeisureCardSetDetailViewController"});
    routes.screen<CardSetOperationsVC>({"LeisureCard", "CardSetOperationsVC"});
    routes.screen<SelectNewCardViewController>({"LeisureCard", "SelectNewCardViewController"});
    routes.screen<RedeemCodeViewController>({"LeisureCard", "RedeemCodeViewController"});
    routes.screen<CardSetOrderViewController>({"LeisureCard", "CardSetOrderViewController"});
    routes.screen<AvatarIntroViewController>({"LeisureCard", "AvatarIntroViewController"});
    routes.screen<ShareViewController>({"LeisureCard", "ShareViewController"});
    routes.screen<PromotionListViewController>({"LeisureCard", "PromotionListViewController"});
    routes.screen<PromotionOrderConfirmViewController>({"LeisureCard", "PromotionOrderConfirmViewController"});
    routes.screen<LeisureCardOrderDetailViewController>({"LeisureCard", "LeisureCardOrderDetailViewController"});
    routes.screen<PromotionCartViewController>({"LeisureCard", "PromotionCartViewController"});
    // Its pair begins with "Townpass", unlike the other screens here, so a lookup must use that
    // name.
    routes.screen<LeisureCardRecordDetailViewController>({"Townpass", "LeisureCardRecordDetailViewController"});
    registerBooking(routes);
    // The action holds this reference after the function returns, so the route table must outlive
    // it and stay at the same address.
    const Routes& table = routes;
    routes.action("YEARCARD", [&table](const std::string&) { return table.make<LeisureTravelViewController>(); });
    pf::env().set<LeisureService>(std::make_shared<Leisure>());
}

}  // namespace Townpass::leisure
