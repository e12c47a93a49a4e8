// The leisure order cart: set applications filled in and not yet ordered, one table per user ("cart" followed by
// the signed-in user's id, only when that id is all digits; "cart" alone with nobody signed in), in the enciphered
// store (TNPersistance), since they carry the applicants' names, identity numbers, phones and photos. The photos
// are kept beside the rows in the same store (table "cartphoto", named by a new UUID each, owned by the user) and go
// with their row. A user's cart stays across a sign-out, for the user's next sign-in, and only that user's sign-in
// shows it. Every value is bound; the table name is quoted.
//
// An environment service (`CartManager::sharedInstance()`); main thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/Classes/Common/AccountService.h"
#include "app/Classes/Common/LeisureService.h"
#include "app/leisure/LeisureMethods.h"
#include "platform/foundation/value.h"

namespace pf {
class Environment;
}

namespace Townpass::leisure {

// What an application adds to the cart.
struct CartItem {
    LeisureSet set;                 // the set (its HTML texts are stored empty)
    std::string promotionCode;      // the redeem code in use (a coupon's id goes into "SaleCodeID")
    std::string promotionPrice;     // the discount; "0" when none
    std::string phone, name, ic, cardNumber;
    std::optional<pf::Bytes> avatar, icImage;  // JPEG data; none stores no photo
    std::string saleType, saleCodeID, saleCodeExpireDate;
    // The new card's face (its "id" and fee) and the score points used, kept in "datadict" as "CardPicId",
    // "CardPrice" and "UseScore" so that the application can be ordered from the cart as it was priced.
    std::string cardPicId, cardPrice, useScore;
};

// A saved application as the cart screen orders it: the row's columns and what its "datadict" keeps beside the set.
// `setRead` is false when the "datadict" is not a JSON object: such a row shows its applicant alone.
struct CartApplication {
    long long id = 0;
    LeisureSet set;
    bool setRead = false;
    std::string saleType, saleCodeID, saleCodeExpireDate, cardPicId, cardPrice, useScore;
    std::string promotionCode, promotionPrice, phone, name, ic, cardNumber, avatar, icimage;
};
// The application of a row dictionary (the one reader of stored rows; a "datadict" over 64 KiB is not read).
CartApplication cartApplicationOf(const pf::Dict& row);

// What a cart row shows and orders: the set's name, the applicant, the amount as the form priced it (a redeem code
// that was not kept discounts nothing), and, when the saved set reads, the pay and delete buttons with the
// application that paying sends.
struct CartRowModel {
    std::string setName, applicant, total;
    long long totalFen = 0;
    bool canOrder = false;
    SetApplication order;
};
CartRowModel cartRowModel(const CartApplication& row);

class CartManager {
public:
    // The environment's one cart.
    static CartManager& sharedInstance();
    // The table of the signed-in user: "cart" + id for an all-digit id, "cart" with none; none for any other id.
    static std::optional<std::string> tableName();

    // Stores one application (nothing when the user's table cannot be had). The application's twelve values are the
    // fields of `item`.
    void addLesisureCardSetToCartWithDataDict(const CartItem& item);
    // The user's rows in the order of adding: column name -> text, for "id", "datadict", "promotioncode",
    // "promotionprice", "phone", "name", "ic", "cardNumber", "avatar" and "icimage".
    std::vector<pf::Dict> itemsFromCart() const;
    // The same rows read into applications.
    std::vector<CartApplication> applications() const;
    // The stored photo of a row's "avatar" or "icimage" name.
    std::optional<pf::Bytes> photo(const std::string& name) const;
    // Deletes the row and its photos; false on a store error.
    bool deleteItemFromCartWithID(long long id);
    // Sets the row's code and discount; false on a store error.
    bool updateItemFromCartWithID(long long id, const std::string& promotionCode, const std::string& andPromotionPrice);
    // Whether an application in the cart uses the coupon ("SaleCodeID" of its "datadict" is the coupon's "scId").
    bool holdsCoupon(const std::string& scId) const;

private:
    friend class pf::Environment;
    CartManager() = default;
};

// Each waiting order's own delivery choice: the address the person picked on that order's confirmation or detail,
// kept for the signed-in user under "kLeisureOrderAddressKey" + id (a sealed setting like every other), so that it
// stays that order's across a restart and never shows on another order. At most kMaxChosenAddresses orders are
// kept, the latest choices.
inline constexpr std::size_t kMaxChosenAddresses = 32;
std::optional<DeliveryAddress> chosenAddress(const std::string& orderId);
void chooseAddress(const std::string& orderId, const DeliveryAddress& address);
// Forgets the order's choice (an order that is no longer waiting goes where it was paid to).
void forgetChosenAddress(const std::string& orderId);

}  // namespace Townpass::leisure
