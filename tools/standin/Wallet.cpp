/*
 * Plays the server side of in-app purchases. order() hands out an order id, notify() checks the
 * receipt for that order and credits its gold once, and rich() and the log pages show the result
 * on top of JSON fixtures. Orders, used transactions, credits and log entries live in memory under
 * mutex_, which each method takes for itself, so none may be called with it held. installWallet()
 * hooks the handlers into the API feature and does nothing without it.
 */
#include "tools/standin/Wallet.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>

#include "tools/standin/Api.h"
#include "tools/standin/HttpMessage.h"

extern "C" {
#include <libavutil/base64.h>
}

namespace standin {

namespace {

constexpr const char* kOrderPath = "api/user/charge.itunes.order";
constexpr const char* kNotifyPath = "api/user/charge.itunes.notify";

// gold is what notify() credits; price only appears as the text in totalFee. The first product
// credits 420 and reports "6".
struct Product {
    const char* id;
    int64_t price, gold;
};
constexpr Product kProducts[] = {
    {"com.pelkora.korvelHD.420gold", 6, 420},     {"com.pelkora.korvelHD.840gold", 12, 840},
    {"com.pelkora.korvelHD.2100gold", 30, 2100},  {"com.pelkora.korvelHD.3500gold", 50, 3500},
    {"com.pelkora.korvelHD.6860gold", 98, 6860},  {"com.pelkora.korvelHD.36260gold", 518, 36260},
};

// The pointer goes into a constant table, so it stays valid and needs no freeing. Null means an
// unknown id.
const Product* product(const std::string& id) {
    for (const auto& p : kProducts) {
        if (id == p.id) return &p;
    }
    return nullptr;
}

// Refusals carry code 1 and accepted requests code 0, so a client must tell them apart by the
// code.
Reply refuse(const std::string& message) { return Reply::envelope(1, message); }

std::string base64Decode(const std::string& text) {
    // Three bytes per four characters plus some room for rounding: 8 characters get a 9-byte
    // buffer, cut to the decoded size below. Undecodable text gives an empty string, which callers
    // treat as a failure.
    std::string out(text.size() * 3 / 4 + 3, '\0');
    int n = av_base64_decode(reinterpret_cast<uint8_t*>(out.data()), text.c_str(), static_cast<int>(out.size()));
    if (n < 0) return {};
    out.resize(static_cast<size_t>(n));
    return out;
}

std::string now(const char* format) {
    std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    char buf[32];
    std::strftime(buf, sizeof buf, format, &local);
    return buf;
}

// The user id behind a token: the fixtures' tokens are "standin-token-<uid>".
std::string uidOf(const std::string& sid) {
    const std::string prefix = "standin-token-";
    return sid.rfind(prefix, 0) == 0 ? sid.substr(prefix.size()) : sid;
}

// The whole value must be a number: "20" gives 20, while "20x", an empty value and a missing key
// give the fallback.
int64_t intParam(const StringMap& params, const std::string& key, int64_t fallback) {
    auto it = params.find(key);
    if (it == params.end() || it->second.empty()) return fallback;
    char* end = nullptr;
    long long v = std::strtoll(it->second.c_str(), &end, 10);
    return end && *end == '\0' ? v : fallback;
}

}  // namespace

Wallet::Wallet(Service& service) : service_(service) {
    std::mt19937 random{std::random_device{}()};
    // Always six digits, from 100000 to 999999, so that ids from separate runs are unlikely to
    // meet.
    orderPrefix_ = "KV" + std::to_string(100000 + random() % 900000);
}

int64_t Wallet::goldOf(const std::string& productId) {
    const Product* p = product(productId);
    return p ? p->gold : 0;
}

// Returns a null value for every failure, from a missing parameter to JSON that is not an object,
// so callers need only one isObject() check.
Json::Value Wallet::param(const Request& request) const {
    auto params = request.params();
    auto it = params.find("param");
    if (it == params.end()) return Json::Value();
    std::string key = service_.flag("api.scramblerKey", "key.korvel.io");
    std::string bytes = base64Decode(it->second);
    if (bytes.empty() || key.empty()) return Json::Value();
    // Each byte is a text unit plus the key's unit at that place; ASCII text comes back whole.
    std::string text(bytes.size(), '\0');
    // The subtraction wraps within one byte and the key repeats. With the key "ab", the bytes DC
    // DF give 7B 7D, the text "{}".
    for (size_t i = 0; i < bytes.size(); ++i) {
        unsigned c = (static_cast<unsigned char>(bytes[i]) - static_cast<unsigned char>(key[i % key.size()])) & 0xFF;
        // Anything outside ASCII means other text or another key, so the whole parameter is
        // refused.
        if (c >= 0x80) return Json::Value();
        text[i] = static_cast<char>(c);
    }
    Json::Value value;
    if (!parseJsonText(text, value) || !value.isObject()) return Json::Value();
    return value;
}

Reply Wallet::order(const Request& request) {
    std::string sid = request.query.count("sid") ? request.query.at("sid") : "";
    if (sid.empty()) return refuse("请先登录");
    Json::Value p = param(request);
    // isObject() has to come first, since param() may have returned null. askid must be a string
    // but is not used further.
    if (!p.isObject() || !p["askid"].isString() || !p["product"].isString()) return refuse("参数错误");
    // Only known products get into orders_; notify() relies on that when it looks up the price and
    // gold.
    if (!product(p["product"].asString())) return refuse("商品不存在");
    Order o;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The counter is what makes ids differ within a day: prefix KV345678, date 20240501 and
        // counter 7 give KV345678202405017. It must be advanced under the lock, or two requests
        // could get the same id.
        o.orderId = orderPrefix_ + now("%Y%m%d") + std::to_string(nextOrder_++);
        o.sid = sid;
        o.productId = p["product"].asString();
        orders_[o.orderId] = o;
    }
    Json::Value data;
    data["orderId"] = o.orderId;
    return Reply::envelope(0, "ok", data);
}

Reply Wallet::notify(const Request& request) {
    std::string sid = request.query.count("sid") ? request.query.at("sid") : "";
    if (sid.empty()) return refuse("请先登录");
    Json::Value p = param(request);
    if (!p.isObject() || !p["orderId"].isString() || !p["receipt"].isString()) return refuse("参数错误");
    Json::Value receipt;
    std::string receiptText = base64Decode(p["receipt"].asString());
    // Worked out before the lock is taken, but acted on only after the order has been found and
    // its owner checked.
    bool readable = !receiptText.empty() && parseJsonText(receiptText, receipt) && receipt.isObject() &&
                    receipt["transaction_id"].isString() && receipt["product_id"].isString();

    std::lock_guard<std::mutex> lock(mutex_);
    auto it = orders_.find(p["orderId"].asString());
    if (it == orders_.end()) return refuse("订单不存在");
    Order& o = it->second;
    if (o.sid != sid) return refuse("订单不属于当前用户");
    // Counts each attempt by the order's owner, including those refused below for a bad receipt.
    ++o.notifies;
    if (!readable) return refuse("收据无效");
    const std::string transaction = receipt["transaction_id"].asString();
    if (receipt["product_id"].asString() != o.productId) return refuse("收据与订单不符");
    auto used = usedTransactions_.find(transaction);
    // A transaction pays for one order only. The same receipt sent again for its own order passes
    // here and reaches the next check.
    if (used != usedTransactions_.end() && used->second != o.orderId) return refuse("收据已使用");
    // Makes repeats harmless: an order already credited is answered with success, but no gold or
    // log entry is added.
    if (o.credits > 0) return Reply::envelope(0, "已到账");

    // Cannot be null, because order() accepted the product id from the same table.
    const Product* bought = product(o.productId);
    o.credits = 1;
    o.transactionId = transaction;
    usedTransactions_[transaction] = o.orderId;
    credited_[sid] += bought->gold;
    Json::Value entry;
    entry["amount"] = Json::Int64(bought->gold);
    entry["channel"] = 1;
    entry["dateline"] = now("%Y-%m-%d %H:%M:%S");
    entry["uid"] = uidOf(sid);
    entry["orderId"] = o.orderId;
    entry["tradeNo"] = transaction;
    entry["note"] = "";
    entry["totalFee"] = std::to_string(bought->price);
    entry["status"] = 2;
    chargeEntries_[sid].push_back(entry);
    // Comes after all the bookkeeping: the gold is credited though the client sees a 502. When it
    // retries with the same receipt, the credits check above answers with success.
    if (fault_ == NotifyFault::CreditThenDrop) return Reply::text("<html>busy</html>", 502);
    return Reply::envelope(0, "充值成功");
}

Json::Value Wallet::fixtureData(const std::string& relative) const {
    std::ifstream in(std::filesystem::path(service_.fixturePath("api")) / relative, std::ios::binary);
    if (!in) return Json::Value();
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Json::Value value;
    if (!parseJsonText(text, value)) return Json::Value();
    // A fixture may be a full reply envelope or just its data; one with a "code" member is
    // unwrapped. A missing or unreadable file gives null.
    return value.isObject() && value.isMember("code") ? value["data"] : value;
}

Reply Wallet::rich(const Request& request) {
    std::string sid = request.query.count("sid") ? request.query.at("sid") : "";
    Json::Value data = fixtureData("user/rich.get.json");
    // Indexing by name below needs an object, so any other fixture content is replaced by an empty
    // one.
    if (!data.isObject()) data = Json::Value(Json::objectValue);
    // A fixture count that is not an integer is taken as 0. With 100 gold and 5 coins in the
    // fixture and 420 credited, the reply shows 520 and 425.
    int64_t extra = creditedGold(sid);
    // Every gold bought brings as many service coins.
    data["gold"]["count"] = Json::Int64(data["gold"]["count"].isInt64() ? data["gold"]["count"].asInt64() + extra : extra);
    data["coin"]["count"] = Json::Int64(data["coin"]["count"].isInt64() ? data["coin"]["count"].asInt64() + extra : extra);
    return Reply::envelope(0, "ok", data);
}

Reply Wallet::logPage(const Request& request, const std::map<std::string, std::vector<Json::Value>>& entries,
                      const std::string& fixture) const {
    auto params = request.params();
    std::string sid = params.count("sid") ? params.at("sid") : "";
    std::vector<Json::Value> list;
    {
        // The list is copied so that filtering and paging run without the lock.
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = entries.find(sid);
        if (it != entries.end()) list = it->second;
    }
    if (list.empty()) {
        for (const auto& e : fixtureData(fixture)["list"]) list.push_back(e);
    }
    // Dates compare as text: "yyyy-MM-dd" bounds take whole days.
    std::string from = params.count("stime") ? params.at("stime") : "";
    std::string to = params.count("etime") ? params.at("etime") : "";
    std::vector<Json::Value> kept;
    // Entries are stored in the order they were added, so walking backwards puts the newest first.
    for (auto e = list.rbegin(); e != list.rend(); ++e) {
        std::string when = (*e)["dateline"].isString() ? (*e)["dateline"].asString() : "";
        // Only as many characters as the bound has are compared, so "2024-05-01 18:30:00" still
        // falls within an etime of "2024-05-01". An entry without a dateline fails any stime but
        // passes any etime.
        if (!from.empty() && when.substr(0, from.size()) < from) continue;
        if (!to.empty() && when.substr(0, to.size()) > to) continue;
        kept.push_back(*e);
    }
    int64_t nums = std::clamp<int64_t>(intParam(params, "nums", 20), 1, 100);
    int64_t start = std::max<int64_t>(0, intParam(params, "start", 0));
    Json::Value data;
    // cnt is the number of entries after the date filter, not the size of the page: with 45 kept,
    // start 40 and nums 20, the list has 5 entries and cnt is 45.
    data["cnt"] = Json::Int64(kept.size());
    data["list"] = Json::Value(Json::arrayValue);
    for (int64_t i = start; i < static_cast<int64_t>(kept.size()) && i < start + nums; ++i) data["list"].append(kept[i]);
    return Reply::envelope(0, "ok", data);
}

// The map is passed by reference without the lock; logPage() takes it before the first look
// inside.
Reply Wallet::chargeLog(const Request& request) { return logPage(request, chargeEntries_, "user/log.charge.json"); }
Reply Wallet::giftUseLog(const Request& request) { return logPage(request, giftEntries_, "user/log.giftuse.json"); }

void Wallet::setNotifyFault(NotifyFault fault) {
    std::lock_guard<std::mutex> lock(mutex_);
    fault_ = fault;
}

std::vector<Wallet::Order> Wallet::orders() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Order> out;
    for (const auto& [id, o] : orders_) out.push_back(o);
    return out;
}

// An unknown id gives a default Order, so callers can recognise it by the empty orderId.
Wallet::Order Wallet::orderFor(const std::string& orderId) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = orders_.find(orderId);
    return it == orders_.end() ? Order() : it->second;
}

int64_t Wallet::creditedGold(const std::string& sid) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = credited_.find(sid);
    return it == credited_.end() ? 0 : it->second;
}

// Adds only a log line: the credited gold and the orders stay as they are.
void Wallet::addChargeEntry(const std::string& sid, const Json::Value& entry) {
    std::lock_guard<std::mutex> lock(mutex_);
    chargeEntries_[sid].push_back(entry);
}

void Wallet::addGiftUseEntry(const std::string& sid, const Json::Value& entry) {
    std::lock_guard<std::mutex> lock(mutex_);
    giftEntries_[sid].push_back(entry);
}

// The order counter and prefix are kept, so an id handed out before the reset does not come back
// for a new order.
void Wallet::reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    orders_.clear();
    usedTransactions_.clear();
    credited_.clear();
    chargeEntries_.clear();
    giftEntries_.clear();
    fault_ = NotifyFault::None;
}

namespace {
void installWallet(Service& service) {
    auto api = service.feature<Api>("api");
    if (!api) return;  // the wallet answers through the API feature
    auto wallet = std::make_shared<Wallet>(service);
    // Each handler holds its own shared pointer, so the wallet lives as long as any of them can
    // still be called.
    api->setBuiltin(kOrderPath, [wallet](const Request& r) { return wallet->order(r); });
    api->setBuiltin(kNotifyPath, [wallet](const Request& r) { return wallet->notify(r); });
    api->setBuiltin("api/user/rich.get", [wallet](const Request& r) { return wallet->rich(r); });
    api->setBuiltin("api/user/log.charge", [wallet](const Request& r) { return wallet->chargeLog(r); });
    api->setBuiltin("api/user/log.giftuse", [wallet](const Request& r) { return wallet->giftUseLog(r); });
    service.setFeatureState("wallet", wallet);
}
}  // namespace

STANDIN_FEATURE(wallet, installWallet)

}  // namespace standin
