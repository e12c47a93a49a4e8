/*
 * Runs an in-memory card shop: install() registers one handler per method name, and the handlers
 * read text fields from a request and answer in JSON. The submit handlers recompute the price in
 * fen from their own figures and refuse an order whose total differs; accept() then numbers it,
 * keeps its record and files, and passes it to the order service. Payment status stays with that
 * service, and status() and paidFor() join it to the kept records by order number. One
 * non-recursive mutex guards the catalogue, records, files and counter, so it must be free before
 * accept() is called.
 */
#include "sandbox/mall_service.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "platform/crypto/crypto.h"
#include "platform/foundation/text.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/codec.h"
#include "sandbox/pictures.h"
#include "sandbox/state_file.h"

namespace sandbox {
namespace {

constexpr const char* kWrongAmountText = "订单金额有误";
constexpr const char* kUnknownCardText = "卡片不存在";
constexpr const char* kWatchItemId = "1001";  // the operator configuration's "watchId"
// 8u << 20 is 8,388,608 bytes. submitDiy() refuses sizes above it, so a design of exactly that
// size still passes.
constexpr std::size_t kMaxDesignBytes = 8u << 20;

// Amounts in fen, so that sums compare exactly.
long long fen(const std::string& yuan) { return std::llround(pf::text::doubleValue(yuan) * 100); }
// Turns fen back into the two-decimal text the records hold: 12805 gives 128 and a remainder of 5,
// printed as "128.05". Meant for amounts of zero or more, because the remainder of a negative
// number is negative too and would print a second minus sign.
std::string yuan(long long fen) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%02lld", fen / 100, fen % 100);
    return text;
}

// The path has no leading slash, since it goes into replies and records in this form; install()
// adds the slash when it registers the picture. Card c1 gives "mall/c1.png" with an empty face id
// and "mall/c1-f1.png" with face f1.
std::string picturePath(const std::string& cardId, const std::string& faceId) {
    return "mall/" + cardId + (faceId.empty() ? std::string() : "-" + faceId) + ".png";
}

// Builds the catalogue afresh at each call, which lets restore() start from the built-in stock and
// lay the kept counts over it. The initialisers are positional and follow the field order of Card,
// so a text field inserted in the middle of Card would shift the later texts without a compile
// error.
std::vector<MallService::Card> madeCards() {
    using Card = MallService::Card;
    std::vector<Card> cards;
    auto add = [&](Card c) { cards.push_back(std::move(c)); };
    const char* descr = "<p>城市卡可乘坐公交、地铁，也可在合作商户消费。</p><p>卡片售出后七日内可退换。</p>";
    // Delivery type "2" with "8" means this card sets its own postage of 8 yuan. Its top-up list
    // holds an empty piece, which offersTopup() has to skip.
    add({"c1", "城市风光卡", "1", "20", "1", "0", "2", "8", "本市", "128", "50,100,,200", descr, 5,
         {{"f1", "海湾"}, {"f2", "古城"}}});
    add({"c2", "学生卡", "1", "15", "0", "0", "0", "", "本市", "64", "50,100", descr, 10, {}});
    add({"c3", "纪念卡·新年", "2", "38", "1", "1", "1", "", "全国", "16", "100,200", descr, 3, {{"f3", "红梅"}}});
    add({"c4", "老年卡", "1", "10", "0", "0", "1", "", "本市", "210", "50", descr, 20, {}});
    // The stock of 0 makes this card sold out from the start: it is listed, but submitMall() finds
    // every quantity either below 1 or above the stock until a restored state brings another
    // count.
    add({"c5", "纪念卡·运动会", "2", "45", "0", "1", "2", "12", "全国", "8", "100", descr, 0, {{"f4", "火炬"}}});
    add({"c6", "亲子卡", "1", "25", "1", "0", "1", "", "本市", "33", "50,100", descr, 8, {}});
    // The final false keeps the watch off the pages of home(), while detail() and submitMall()
    // still find it by id. Its top-up list is empty, so it can be ordered only without a top-up.
    add({kWatchItemId, "乐途通智能手表", "3", "399", "1", "0", "0", "", "全国", "56", "",
         "<p>乐途通智能手表：计步、睡眠、闹钟，内置城市卡，抬腕即刷。</p>", 30, {}, false});
    return cards;
}

Json cardRecord(const MallService::Card& c) {
    return Json{{"id", c.id},           {"name", c.name},          {"defaultPic", picturePath(c.id, "")},
                {"currentCost", c.currentCost}, {"newFlag", c.newFlag}, {"limitFlag", c.limitFlag}};
}

// What the card's delivery costs, in fen.
long long cardPostage(const MallService::Card& c) {
    // Type 0 is free, type 2 charges the card's own price, and other values fall back to the
    // default fare: c2 costs 0 fen, c1 800 and c3 1000.
    const auto type = pf::text::integerValue(c.postType);
    if (type == 0) return 0;
    return type == 2 ? fen(c.cardPost) : fen(MallService::kDefaultFare);
}

// Tells whether a top-up is one of a comma-separated list of offers. Amounts are compared in fen,
// so "50" and "50.00" are the same offer; an absent or zero top-up is accepted whatever the list
// says.
bool offersTopup(const std::string& offered, const std::string& topup) {
    if (topup.empty() || fen(topup) == 0) return true;  // no top-up
    for (const auto& amount : pf::text::split(offered, ","))
        if (!amount.empty() && fen(amount) == fen(topup)) return true;
    return false;
}

// Looks only at the two-byte start marker FF D8 and the length, without decoding the picture. The
// casts matter where char is signed: 0xFF would otherwise be read as -1 and not match.
bool isJpeg(const std::string& bytes) {
    return bytes.size() > 4 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
           static_cast<unsigned char>(bytes[1]) == 0xD8;
}

// The delivery fields every order must carry, or the refusal.
std::optional<Reply> missingDelivery(const Received& r) {
    // The first missing name in this order is the one reported. parameter() gives "" for values
    // that are not strings too, so a quantity sent as the JSON number 2 counts as missing and must
    // be sent as "2".
    for (const char* name : {"receiveName", "receivePhone", "receiveAddr", "quantity", "totalPrice"})
        if (parameter(r, name).empty()) return Reply::failure("ERR_PARAM", std::string("缺少") + name);
    return std::nullopt;
}

}  // namespace

// The order service is held by reference and must outlive this object. `designCost` may be left
// empty, in which case submitDiy() refuses any order that refers to a template.
MallService::MallService(OrderService& orders, DesignCost designCost)
    : orders_(orders), designCost_(std::move(designCost)), cards_(madeCards()) {}

// Returns a copy, so callers can loop over it without holding the lock while other threads take
// stock; the counts in it are those of the moment of the call.
std::vector<MallService::Card> MallService::cards() const {
    std::lock_guard lock(mutex_);
    return cards_;
}

// An unknown id and a sold-out card both give 0.
int MallService::stockOf(const std::string& cardId) const {
    std::lock_guard lock(mutex_);
    for (const auto& c : cards_)
        if (c.id == cardId) return c.stock;
    return 0;
}

// The handlers capture `this`, so the service must stay alive as long as the server may call them.
void MallService::install(OperatorServer& server, UserOf userOf) {
    userOf_ = std::move(userOf);
    server_ = &server;
    server.on("card.mall.base", [](const Received&) {
        Json types = Json::array({Json{{"name", "普通卡"}, {"code", "1"}}, Json{{"name", "纪念卡"}, {"code", "2"}}});
        Json sorts = Json::array({Json{{"name", "价格从低到高"}, {"code", "price"}}, Json{{"name", "最新上架"}, {"code", "new"}}});
        return Reply::ok({{"cardTypeLst", types}, {"sortLst", sorts}, {"cardDiyPrice", kDiyPrice}, {"expressName", kExpressName}});
    });
    server.on("card.diy.detail",
              [](const Received&) { return Reply::ok({{"topupPrice", kTopups}, {"defaultFare", kDefaultFare}}); });
    server.on("card.mall.home", [this](const Received& r) { return home(r); });
    server.on("card.detail", [this](const Received& r) { return detail(r); });
    server.on("card.mall.order.submit", [this](const Received& r) { return submitMall(r); });
    server.on("card.diy.submit", [this](const Received& r) { return submitDiy(r); });
    server.on("order.card.buy.seach", [this](const Received& r) { return status(r); });
    // The pictures of the cards and their faces, with the card's or the face's name on them.
    for (const auto& c : cards()) {
        serveCaptioned(server, "/" + picturePath(c.id, ""), c.name);
        for (const auto& f : c.faces) serveCaptioned(server, "/" + picturePath(c.id, f.id), f.title);
    }
}

Reply MallService::home(const Received& r) const {
    // Pages count from 0. A negative index is raised to 0, because the conversion to an unsigned
    // size below would turn it into a huge offset.
    const long page = std::max<long>(0, static_cast<long>(pf::text::integerValue(parameter(r, "pageIndex"))));
    const std::string type = parameter(r, "cardType"), sorting = parameter(r, "sorting");
    std::vector<Card> shown;
    for (const auto& c : cards())
        if (c.listed && (type.empty() || c.cardType == type)) shown.push_back(c);
    // Both sorts are stable, so equal cards keep the catalogue's order. With type "1", sorting by
    // price gives c4 (10), c2 (15), c1 (20), c6 (25); an unknown sorting leaves the catalogue's
    // order as it is.
    if (sorting == "price")
        std::stable_sort(shown.begin(), shown.end(),
                         [](const Card& a, const Card& b) { return fen(a.currentCost) < fen(b.currentCost); });
    else if (sorting == "new")
        std::stable_sort(shown.begin(), shown.end(), [](const Card& a, const Card& b) { return a.newFlag > b.newFlag; });
    Json list = Json::array();
    // Read once, so that the page's start and its length agree even if setPageSize() is called
    // meanwhile.
    const auto size = static_cast<std::size_t>(pageSize_.load());
    // With the six listed cards and a page size of 4, page 1 starts at index 4 and holds two
    // cards; page 2 starts at 8 and gives an empty list, which is still an OK reply.
    for (std::size_t i = static_cast<std::size_t>(page) * size; i < shown.size() && list.size() < size; ++i)
        list.push_back(cardRecord(shown[i]));
    return Reply::ok({{"cardLst", std::move(list)}});
}

// Searches the whole catalogue, unlisted items included. The stock goes out as text under
// "amount", like the other values of the reply.
Reply MallService::detail(const Received& r) const {
    const std::string id = parameter(r, "id");
    for (const auto& c : cards()) {
        if (c.id != id) continue;
        Json faces = Json::array();
        for (const auto& f : c.faces)
            faces.push_back({{"id", f.id}, {"picUrl", picturePath(c.id, f.id)}, {"title", f.title}});
        return Reply::ok({{"name", c.name},
                          {"currentCost", c.currentCost},
                          {"province", c.province},
                          {"postType", c.postType},
                          {"cardPost", c.cardPost},
                          {"defaultFare", kDefaultFare},
                          {"buyPeople", c.buyPeople},
                          {"defaultPic", picturePath(c.id, "")},
                          {"cardPicLst", std::move(faces)},
                          {"topup", c.topup},
                          {"amount", std::to_string(c.stock)},
                          {"descr", c.descr}});
    }
    return Reply::failure("ERR_CARD", kUnknownCardText);
}

// Must be called without the mutex, which it takes twice: once to draw a number and once to keep
// the record. The caller has already checked and priced the order; nothing is refused here.
Reply MallService::accept(const std::string& user, Json record, const std::string& referId, const std::string& amount,
                          std::string design, std::string picture) {
    Order order;
    {
        std::lock_guard lock(mutex_);
        const long n = nextOrder_++;
        order.orderId = "M" + std::to_string(n);
        // For n = 1 this gives "M1" and "CM2026100001". restore() reads n back from this
        // twelve-character form, so the two must change together.
        order.orderNo = "CM2026" + std::to_string(100000 + n);
    }
    order.kind = Order::Kind::CardPurchase;
    order.userId = user;
    order.createdTime = orders_.timeText();
    order.name = record.value("cardTitle", "");
    order.amount = amount;
    order.cardType = record.value("makeFlag", "") == "2" ? "DIY" : "";
    record["id"] = order.orderId;
    record["orderNo"] = order.orderNo;
    record["orderStatus"] = "1";
    std::function<void()> changed;
    {
        std::lock_guard lock(mutex_);
        // The files wait until here because their paths contain the order number. A mall order
        // passes neither, and its record keeps the "cardVectorUrl" and "cardPic" that submitMall()
        // gave it.
        if (!design.empty()) {
            const std::string path = "mall/diy/" + order.orderNo + ".card";
            keepFile(path, std::move(design));
            record["cardVectorUrl"] = path;
        }
        if (!picture.empty()) {
            const std::string path = "mall/diy/" + order.orderNo + ".jpg";
            keepFile(path, std::move(picture));
            record["cardPic"] = path;
        }
        // Kept only after the paths are filled in, so the kept record equals the one in the reply.
        // The callback is copied under the lock but called after it, because a callback that calls
        // state() would otherwise block on the same mutex.
        kept_.push_back({user, order.orderNo, referId, record});
        changed = changed_;
    }
    // The order is handed over before the callback runs, so a callback that saves finds both the
    // record here and the order in the order service.
    orders_.addOrder(order);
    if (changed) changed();
    return Reply::ok(record);
}

void MallService::keepFile(const std::string& path, std::string content) {
    // The server gets a copy first and the bytes are moved into `files_` afterwards; the other way
    // round would serve a moved-from string. The server takes its own lock inside this one, so
    // code holding the server's lock must not call this service.
    if (server_) server_->serveFile("/" + path, content);
    files_[path] = std::move(content);
}

// Writes the order and its record directly, without the checks of the submit handlers and without
// calling the change callback. The "CB" number does not match the "CM2026" form that restore()
// scans, so it has no effect on later numbering.
void MallService::addSampleOrder(const std::string& user, const std::string& name, const std::string& phone,
                                 const std::string& address) {
    Order order;
    order.kind = Order::Kind::CardPurchase;
    order.userId = user;
    order.orderId = "201";
    order.orderNo = "CB20261201001";
    order.name = "定制市民卡";
    order.amount = yuan(fen(kDiyPrice));
    order.cardType = "DIY";
    order.createdTime = orders_.sampleTime();
    Json record{{"makeFlag", "2"},           {"receiverName", name},      {"receiverPhone", phone},
                {"ogisticsAddr", address},    {"cardTitle", order.name},   {"cardPrice", order.amount},
                {"quantity", "1"},            {"topupPrice", "0.00"},      {"postage", "0.00"},
                {"totalPrice", order.amount}, {"cardPic", "mall/diy/" + order.orderNo + ".png"},
                {"referId", ""},              {"referTitle", ""},          {"referCost", ""},
                {"publicFlag", "0"},          {"auditFlag", "0"},          {"transNo", ""},
                {"cardVectorUrl", ""},        {"id", order.orderId},       {"orderNo", order.orderNo},
                {"orderStatus", "1"}};
    {
        std::lock_guard lock(mutex_);
        kept_.push_back({user, order.orderNo, "", std::move(record)});
    }
    orders_.addOrder(order);
}

// Everything is read under one lock, so records, stock, files and counter belong to the same
// moment. The files are binary and JSON text must be valid UTF-8, hence the base64.
Json MallService::state() const {
    std::lock_guard lock(mutex_);
    Json records = Json::array();
    for (const auto& k : kept_)
        records.push_back(Json{{"userId", k.userId}, {"orderNo", k.orderNo}, {"referId", k.referId}, {"record", k.record}});
    Json stock = Json::object();
    for (const auto& c : cards_) stock[c.id] = c.stock;
    Json files = Json::object();
    for (const auto& [path, content] : files_) files[path] = pf::crypto::base64Encode(std::string_view(content));
    return Json{{"records", std::move(records)}, {"stock", std::move(stock)}, {"files", std::move(files)},
                {"nextOrder", nextOrder_}};
}

// Reads everything into local variables first and takes the lock only once all of it has proved
// valid, so each `return false` leaves the service as it was. With null the locals stay empty,
// which gives the clean state.
bool MallService::restore(const Json& state) {
    std::vector<Kept> kept;
    std::map<std::string, int> stock;
    std::map<std::string, std::string> files;
    long nextOrder = 1;
    if (!state.is_null()) {
        if (!state.is_object()) return false;
        const auto records = state.find("records");
        const auto keptStock = state.find("stock");
        const auto keptFiles = state.find("files");
        const auto next = state.find("nextOrder");
        // The order of the conditions matters: each iterator is compared with end() before it is
        // used, and the number's type is tested before get(). The upper bound of 1,000,000,000
        // also fits a 32-bit long.
        if (records == state.end() || !records->is_array() || keptStock == state.end() || !keptStock->is_object() ||
            keptFiles == state.end() || !keptFiles->is_object() || next == state.end() ||
            !next->is_number_integer() || next->get<long long>() < 1 || next->get<long long>() > 1'000'000'000)
            return false;
        nextOrder = static_cast<long>(next->get<long long>());
        for (const auto& entry : *records) {
            Kept k;
            if (!readTexts(entry, {{"userId", &k.userId}, {"orderNo", &k.orderNo}, {"referId", &k.referId}}))
                return false;
            k.record = entry.value("record", Json());
            if (!k.record.is_object()) return false;
            // Orders made later are numbered after every kept one ("CM2026" and 100000 + n).
            const std::string& no = k.orderNo;
            // "CM2026100007" leaves 100007, so n was 7 and the next order is at least 8. This
            // keeps numbers unique even when the stored counter is lower than the records imply.
            if (no.size() == 12 && no.rfind("CM2026", 0) == 0 && no.find_first_not_of("0123456789", 6) == std::string::npos)
                nextOrder = std::max(nextOrder, std::stol(no.substr(6)) - 100000 + 1);
            kept.push_back(std::move(k));
        }
        for (const auto& [id, count] : keptStock->items()) {
            // The range keeps the cast to int exact and the stock from being negative. An id the
            // catalogue does not have is accepted here and has no effect below.
            if (!count.is_number_integer() || count.get<long long>() < 0 || count.get<long long>() > 1'000'000)
                return false;
            stock[id] = static_cast<int>(count.get<long long>());
        }
        for (const auto& [path, text] : keptFiles->items()) {
            if (!text.is_string()) return false;
            auto bytes = pf::crypto::base64Decode(text.get<std::string>());
            if (!bytes) return false;
            files[path].assign(bytes->begin(), bytes->end());
        }
    }
    std::lock_guard lock(mutex_);
    kept_ = std::move(kept);
    // The catalogue is rebuilt and only the stock is taken from the state, so a card without a
    // kept count starts with its built-in stock.
    cards_ = madeCards();
    for (auto& c : cards_)
        if (auto it = stock.find(c.id); it != stock.end()) c.stock = it->second;
    nextOrder_ = nextOrder;
    files_.clear();
    for (auto& [path, content] : files) keepFile(path, std::move(content));
    return true;
}

void MallService::onChange(std::function<void()> changed) {
    std::lock_guard lock(mutex_);
    changed_ = std::move(changed);
}

// Checks sign-in, delivery fields, card, face, stock, top-up and amounts in that order, and
// changes nothing until all have passed, so a refused order takes no stock.
Reply MallService::submitMall(const Received& r) {
    const std::string user = userOf_ ? userOf_(r) : std::string();
    if (user.empty()) return Reply::failure("ERR_AUTH", "请先登录");
    if (auto missing = missingDelivery(r)) return *missing;
    const auto quantity = pf::text::integerValue(parameter(r, "quantity"));
    const std::string topup = parameter(r, "topupPrice");
    // Held from the lookup to the taking of the stock, so two orders cannot both get the last
    // card. `card` and `face` point into `cards_`, so the record is built before the lock is
    // released.
    std::unique_lock lock(mutex_);
    auto card = std::find_if(cards_.begin(), cards_.end(), [&](const Card& c) { return c.id == parameter(r, "cardId"); });
    if (card == cards_.end()) return Reply::failure("ERR_CARD", kUnknownCardText);
    const std::string faceId = parameter(r, "cardPicId");
    const Face* face = nullptr;
    for (const auto& f : card->faces)
        if (f.id == faceId) face = &f;
    // A card with faces needs one of its own, and a card without faces must come with no face id:
    // c1 takes f1 or f2, c2 only "".
    if (!card->faces.empty() ? !face : !faceId.empty()) return Reply::failure("ERR_CARD", "卡面不存在");
    if (quantity < 1 || quantity > card->stock) return Reply::failure("ERR_STOCK", "库存不足");
    if (!offersTopup(card->topup, topup)) return Reply::failure("ERR_TOPUP", "充值金额有误");
    const long long postage = cardPostage(*card);
    // The top-up is paid per card, the postage once per order. Two c1 cards with a top-up of 50
    // give (2000 + 5000) * 2 + 800 = 14800 fen, so the request must say postage 8 and total 148.
    const long long total = (fen(card->currentCost) + fen(topup)) * quantity + postage;
    if (fen(parameter(r, "postage")) != postage || fen(parameter(r, "totalPrice")) != total)
        return Reply::failure("ERR_AMOUNT", kWrongAmountText);
    card->stock -= static_cast<int>(quantity);
    Json record{{"makeFlag", "1"},
                {"receiverName", parameter(r, "receiveName")},
                {"receiverPhone", parameter(r, "receivePhone")},
                {"ogisticsAddr", parameter(r, "receiveAddr")},
                {"cardTitle", card->name + (face ? "(" + face->title + ")" : std::string())},
                {"cardPrice", card->currentCost},
                {"quantity", std::to_string(quantity)},
                {"topupPrice", yuan(fen(topup))},
                {"postage", yuan(postage)},
                {"totalPrice", yuan(total)},
                {"cardPic", picturePath(card->id, faceId)},
                {"referId", ""},
                {"referTitle", ""},
                {"referCost", ""},
                {"publicFlag", "0"},
                {"auditFlag", "0"},
                {"transNo", ""},
                {"cardVectorUrl", ""}};
    if (!parameter(r, "msg").empty()) record["msg"] = parameter(r, "msg");
    // accept() locks the same mutex, so it has to be released first.
    lock.unlock();
    return accept(user, std::move(record), "", yuan(total));
}

// Tells whether the user has a paid order that used this template. The paid numbers (status "2")
// are collected before the lock is taken, so the order service is not called with the mutex held.
bool MallService::paidFor(const std::string& user, const std::string& designId) const {
    std::vector<std::string> paid;
    for (const auto& o : orders_.orders(user))
        if (o.status == "2") paid.push_back(o.orderNo);
    std::lock_guard lock(mutex_);
    return std::any_of(kept_.begin(), kept_.end(), [&](const Kept& k) {
        return k.userId == user && k.referId == designId &&
               std::find(paid.begin(), paid.end(), k.orderNo) != paid.end();
    });
}

Reply MallService::submitDiy(const Received& r) {
    const std::string user = userOf_ ? userOf_(r) : std::string();
    if (user.empty()) return Reply::failure("ERR_AUTH", "请先登录");
    if (auto missing = missingDelivery(r)) return *missing;
    // The server has already taken the envelope off the upload, so exactly two parts remain: the
    // picture first, then the design.
    if (r.parts.size() != 2 || !isJpeg(r.parts[0]) || r.parts[1].empty() || r.parts[1].size() > kMaxDesignBytes)
        return Reply::failure("ERR_FILE", "作品文件有误");
    const auto quantity = pf::text::integerValue(parameter(r, "quantity"));
    const std::string topup = parameter(r, "topupPrice"), referId = parameter(r, "referenceId");
    // Design orders have no stock behind them; a fixed range of 1 to 99 bounds the quantity
    // instead.
    if (quantity < 1 || quantity > 99) return Reply::failure("ERR_STOCK", "数量有误");
    if (!offersTopup(kTopups, topup)) return Reply::failure("ERR_TOPUP", "充值金额有误");
    // The request's card price is the plain DIY price, without the template's cost. That cost
    // shows up in the total and in the record's "cardPrice".
    if (fen(parameter(r, "cardPrice")) != fen(kDiyPrice)) return Reply::failure("ERR_AMOUNT", kWrongAmountText);
    std::string referCost;
    if (!referId.empty()) {
        // The cost comes from the callback, not from the request, and "" means there is no such
        // design.
        referCost = designCost_ ? designCost_(referId) : std::string();
        if (referCost.empty()) return Reply::failure("ERR_REF", "引用的作品不存在");
    }
    // With a template of 5 yuan, a top-up of 50, two cards and the default fare, the total is
    // (3000 + 500 + 5000) * 2 + 1000 = 18000 fen; once the user has paid for the template it is
    // 17000.
    const long long perCard = fen(kDiyPrice) + (referId.empty() || paidFor(user, referId) ? 0 : fen(referCost));
    const long long postage = fen(parameter(r, "postage"));
    if (postage != 0 && postage != fen(kDefaultFare)) return Reply::failure("ERR_AMOUNT", kWrongAmountText);
    const long long total = (perCard + fen(topup)) * quantity + postage;
    if (fen(parameter(r, "totalPrice")) != total) return Reply::failure("ERR_AMOUNT", kWrongAmountText);
    const bool published = parameter(r, "publicFlag") == "1";
    Json record{{"makeFlag", "2"},
                {"receiverName", parameter(r, "receiveName")},
                {"receiverPhone", parameter(r, "receivePhone")},
                {"ogisticsAddr", parameter(r, "receiveAddr")},
                {"cardTitle", parameter(r, "title").empty() ? std::string("我的定制卡") : parameter(r, "title")},
                {"cardPrice", yuan(perCard)},
                {"quantity", std::to_string(quantity)},
                {"topupPrice", yuan(fen(topup))},
                {"postage", yuan(postage)},
                {"totalPrice", yuan(total)},
                {"cardPic", ""},  // the uploaded picture's, once the order has its number
                {"referId", referId},
                {"referTitle", referId.empty() ? "" : "引用作品"},
                {"referCost", referCost},
                {"publicFlag", published ? "1" : "0"},
                {"auditFlag", "0"},
                {"transNo", ""},
                {"cardVectorUrl", ""}};
    if (!parameter(r, "msg").empty()) record["msg"] = parameter(r, "msg");
    // The parts change places here: accept() takes the design before the picture.
    return accept(user, std::move(record), referId, yuan(total), r.parts[1], r.parts[0]);
}

// Searches only the signed-in user's orders, so another user's number is answered as an unknown
// order.
Reply MallService::status(const Received& r) const {
    const std::string user = userOf_ ? userOf_(r) : std::string();
    if (user.empty()) return Reply::failure("ERR_AUTH", "请先登录");
    const std::string orderNo = parameter(r, "str");
    for (const auto& o : orders_.orders(user)) {
        if (o.orderNo != orderNo) continue;
        // Starts as an empty object so that an order without a record here still gets its number
        // and status. The status comes from the order service, because the kept record still says
        // "1" from the day it was made.
        Json record = Json::object();
        {
            std::lock_guard lock(mutex_);
            for (const auto& k : kept_)
                if (k.orderNo == orderNo) record = k.record;
        }
        record["orderNo"] = o.orderNo;
        record["orderStatus"] = o.status;
        return Reply::ok(record);
    }
    return Reply::failure("ERR_ORDER", "订单不存在");
}

}  // namespace sandbox
