// The leisure cart: one table per user in the enciphered store, every value bound, the photos kept beside the rows
// and gone with their row and with the user at sign-out.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/Classes/Common/JSONWriter.h"
#include "app/Classes/Common/Settings.h"
#include "app/leisure/LeisureCart.h"
#include "app/leisure/LeisureMethods.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/paths.h"
#include "support/app_fixture.h"

namespace Townpass::leisure {
namespace {

class LeisureCart : public testing_support::AppFixture {
protected:
    void as(const std::string& user) { TownpassPlartform::saveSetting(kUserIDKey, user); }
    CartManager& cart() { return CartManager::sharedInstance(); }
    static CartItem item(const std::string& name, std::optional<pf::Bytes> avatar = pf::Bytes{1, 2, 3},
                         std::optional<pf::Bytes> ic = pf::Bytes{4, 5}) {
        CartItem out;
        out.set = {.groupId = "201",
                   .typeName = "惠民休闲年卡",
                   .intro = "<p>长长的介绍</p>",
                   .description = "<p>长长的说明</p>"};
        out.phone = "13800000001";
        out.name = name;
        out.ic = "690102199001011234";
        out.avatar = std::move(avatar);
        out.icImage = std::move(ic);
        out.saleType = "2";
        out.saleCodeID = "c1";
        out.saleCodeExpireDate = "20271231";
        return out;
    }
};

TEST_F(LeisureCart, EachUserHasATableOfTheirOwnAndTheRowsComeInTheOrderOfAdding) {
    as("7");
    EXPECT_EQ(CartManager::tableName(), "cart7");
    for (const char* name : {"甲", "乙", "丙"}) cart().addLesisureCardSetToCartWithDataDict(item(name));
    const auto rows = cart().itemsFromCart();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_LT(std::stoll(text(rows[0], "id")), std::stoll(text(rows[1], "id")));
    EXPECT_LT(std::stoll(text(rows[1], "id")), std::stoll(text(rows[2], "id")));
    EXPECT_EQ(text(rows[2], "name"), "丙");
    EXPECT_EQ(text(rows[0], "promotionprice"), "0");  // no price given
    as("8");
    EXPECT_TRUE(cart().itemsFromCart().empty());
    as("7");
    EXPECT_EQ(cart().itemsFromCart().size(), 3u);
}

// Safe form: only an all-digit user id names a table; every value is bound.
TEST_F(LeisureCart, AUserIdThatIsNotAllDigitsGetsNoTableAndValuesAreBound) {
    as("7\"; DROP TABLE persistance; --");
    EXPECT_EQ(CartManager::tableName(), std::nullopt);
    cart().addLesisureCardSetToCartWithDataDict(item("甲"));
    EXPECT_TRUE(cart().itemsFromCart().empty());
    as("7");
    cart().addLesisureCardSetToCartWithDataDict(item("x'); DROP TABLE \"cart7\"; --"));
    const auto rows = cart().itemsFromCart();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(text(rows[0], "name"), "x'); DROP TABLE \"cart7\"; --");
}

TEST_F(LeisureCart, TheStoredSetLosesItsHtmlAndCarriesTheDiscount) {
    as("7");
    cart().addLesisureCardSetToCartWithDataDict(item("甲"));
    const auto set = jsonFromData(text(cart().itemsFromCart().at(0), "datadict"));
    ASSERT_TRUE(set && set->is_object());
    EXPECT_EQ((*set)["gourpId"], "201");
    EXPECT_EQ((*set)["intro"], "");
    EXPECT_EQ((*set)["descirtion"], "");
    EXPECT_EQ((*set)["SaleType"], "2");
    EXPECT_EQ((*set)["SaleCodeID"], "c1");
    EXPECT_EQ((*set)["SaleCodeExpireDate"], "20271231");
    EXPECT_TRUE(cart().holdsCoupon("c1"));
    EXPECT_FALSE(cart().holdsCoupon("c9"));
    const CartApplication read = cart().applications().at(0);
    EXPECT_TRUE(read.setRead);
    EXPECT_EQ(read.set.groupId, "201");
    EXPECT_EQ(read.set.typeName, "惠民休闲年卡");
    EXPECT_EQ(read.saleCodeID, "c1");

    // Every key the server gave the set stays, not only those the form reads.
    CartItem fromServer = item("乙");
    fromServer.set = setOf(JSON{{"gourpId", "202"}, {"typeName", "亲子年卡"}, {"intro", "<p>亲子</p>"},
                                {"descirtion", "<p>说明</p>"}, {"spotCount", "12"}, {"validDays", "365"}});
    cart().addLesisureCardSetToCartWithDataDict(fromServer);
    const auto kept = jsonFromData(text(cart().itemsFromCart().at(1), "datadict"));
    ASSERT_TRUE(kept && kept->is_object());
    EXPECT_EQ((*kept)["spotCount"], "12");
    EXPECT_EQ((*kept)["validDays"], "365");
    EXPECT_EQ((*kept)["gourpId"], "202");
    EXPECT_EQ((*kept)["intro"], "");
    EXPECT_EQ((*kept)["descirtion"], "");
}

// A cart row shows and orders the application as the form priced it: a redeem code that was not kept discounts
// nothing, a row whose set does not read can only be looked at.
TEST(LeisureCartRows, ARowIsPricedAndOrderedAsTheFormSavedIt) {
    const LeisureSet set{.groupId = "201", .typeName = "惠民休闲年卡", .feeSet = "98"};
    struct Case {
        const char* what;
        CartApplication row;
        long long fen;
        std::size_t sales;
    } cases[] = {
        {"coupon, face and points",
         {.set = set, .setRead = true, .saleType = "2", .saleCodeID = "c1", .cardPicId = "11", .cardPrice = "20",
          .useScore = "500", .promotionPrice = "10"},
         10300, 2},
        {"a kept redeem code",
         {.set = set, .setRead = true, .saleType = "1", .promotionCode = "1234567890123456", .promotionPrice = "98",
          .cardNumber = "3104000012345678"},
         0, 1},
        {"a redeem code not kept",
         {.set = set, .setRead = true, .saleType = "1", .promotionPrice = "98", .cardNumber = "3104000012345678"}, 9800, 0},
    };
    for (const auto& c : cases) {
        const CartRowModel m = cartRowModel(c.row);
        EXPECT_TRUE(m.canOrder) << c.what;
        EXPECT_EQ(m.totalFen, c.fen) << c.what;
        EXPECT_EQ(m.setName, "惠民休闲年卡") << c.what;
        EXPECT_EQ(m.order.groupId, "201") << c.what;
        EXPECT_EQ(m.order.sales.size(), c.sales) << c.what;
        EXPECT_EQ(m.order.cardPicId, c.row.cardNumber.empty() ? c.row.cardPicId : "") << c.what;
    }
    const CartRowModel unread = cartRowModel({.setRead = false, .name = "林小红"});
    EXPECT_FALSE(unread.canOrder);
    EXPECT_EQ(unread.applicant, "申请人：林小红");
}

// Safe form: the photos live in the enciphered store and go with their row (and a missing photo stores none).
TEST_F(LeisureCart, PhotosGoWithTheirRow) {
    as("7");
    cart().addLesisureCardSetToCartWithDataDict(item("甲", pf::Bytes{9, 9, 9}, std::nullopt));
    const auto row = cart().itemsFromCart().at(0);
    const std::string avatar = text(row, "avatar");
    EXPECT_EQ(avatar.size(), 36u);  // a UUID
    EXPECT_EQ(text(row, "icimage"), "");
    EXPECT_EQ(cart().photo(avatar), (pf::Bytes{9, 9, 9}));
    EXPECT_TRUE(cart().deleteItemFromCartWithID(std::stoll(text(row, "id"))));
    EXPECT_TRUE(cart().itemsFromCart().empty());
    EXPECT_EQ(cart().photo(avatar), std::nullopt);
    EXPECT_TRUE(cart().deleteItemFromCartWithID(12345));  // no such row: no error
}

// Safe form: the applicants' data is nowhere in the clear. Each user's cart is their own, the other's rows and
// photos out of reach (a user's cart outlives the sign-out: LeisureScreens.TheCartOutlivesASignOutForTheSameUserOnly).
TEST_F(LeisureCart, NothingIsKeptInTheClearAndEachUserReadsOnlyTheirOwnCart) {
    as("7");
    cart().addLesisureCardSetToCartWithDataDict(item("林小红"));
    const std::string avatar = text(cart().itemsFromCart().at(0), "avatar");
    EXPECT_FALSE(pf::fs::exists(pf::AppPaths::current().inDocuments("cart.db")));
    const auto stored = pf::fs::readFile(pf::AppPaths::current().inLibrary("TNPersistanceTable.db"));
    ASSERT_TRUE(stored);
    const std::string bytes(stored->begin(), stored->end());
    EXPECT_EQ(bytes.find("690102199001011234"), std::string::npos);
    as("8");
    cart().addLesisureCardSetToCartWithDataDict(item("王明"));
    EXPECT_EQ(cart().photo(avatar), std::nullopt) << "another user's photo";
    ASSERT_EQ(cart().itemsFromCart().size(), 1u);
    EXPECT_EQ(text(cart().itemsFromCart().at(0), "name"), "王明");
    as("7");
    ASSERT_EQ(cart().itemsFromCart().size(), 1u);
    EXPECT_EQ(text(cart().itemsFromCart().at(0), "name"), "林小红");
    EXPECT_NE(cart().photo(avatar), std::nullopt);
}

}  // namespace
}  // namespace Townpass::leisure
