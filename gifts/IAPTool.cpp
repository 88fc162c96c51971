/*
 * Takes a purchase from the product list through the paid transaction to a confirmed receipt.
 * buy() tags a payment with its order and buyer; its updates, and transactions no handler claims,
 * lead to keepPurchase, which saves the receipt, finishes the transaction and then calls submit.
 * submit records orders in flight in submitting_ and writes the answer's status to the receipt
 * table. Callbacks that outlive a call carry the generation_ they started under, so reset() can
 * cut them off. initProducts must run before buy(), which refuses to start without the wrapper.
 */
#include "gifts/IAPTool.h"

#include <cstdlib>

#include "app/net/KXNetWorkManager.h"
#include "app/store/KXReceiptTable.h"
#include "app/ui/CommonFunc.h"
#include "app/ui/KXAppConfig.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"

namespace {

struct ProductRow {
    int price;
    int gold;
    const char* productId;
};
constexpr ProductRow kProducts[] = {
    {6, 420, "com.pelkora.korvelHD.420gold"},     {12, 840, "com.pelkora.korvelHD.840gold"},
    {30, 2100, "com.pelkora.korvelHD.2100gold"},  {50, 3500, "com.pelkora.korvelHD.3500gold"},
    {98, 6860, "com.pelkora.korvelHD.6860gold"},  {518, 36260, "com.pelkora.korvelHD.36260gold"},
};

Json::Value entryOf(const ProductRow& row) {
    Json::Value entry;
    entry["price"] = row.price;
    entry["gold"] = row.gold;
    entry["productId"] = row.productId;
    return entry;
}

// When pathWithSid gives nothing, the path still gets an empty sid parameter, for example
// "api/user/charge.itunes.order?sid=".
std::string withSid(const char* path) {
    std::string full = KXNetWorkManager::pathWithSid(path);
    return full.empty() ? std::string(path) + "?sid=" : full;
}

}  // namespace

IAPTool& IAPTool::sharedIAPTool() {
    static IAPTool tool;
    return tool;
}

Json::Value IAPTool::getProducts() {
    Json::Value list(Json::arrayValue);
    for (const auto& row : kProducts) list.append(entryOf(row));
    return list;
}

std::set<std::string> IAPTool::getProductesIDs() {
    std::set<std::string> ids;
    for (const auto& row : kProducts) ids.insert(row.productId);
    return ids;
}

bool IAPTool::productesIDContainsID(const std::string& identifier) {
    return !identifier.empty() && getProductesIDs().count(identifier) > 0;
}

Json::Value IAPTool::productEntry(const std::string& productId) {
    for (const auto& row : kProducts) {
        if (productId == row.productId) return entryOf(row);
    }
    return Json::Value();
}

std::optional<Json::Value> IAPTool::toJSON(const std::string& text) {
    Json::Value value;
    std::string error;
    if (!base::parseJson(text, value, &error)) {
        base::log(base::LogLevel::Warning, "purchase tool: not JSON: " + error);
        return std::nullopt;
    }
    return value;
}

void IAPTool::step(const char* name) const {
    if (stepObserver) stepObserver(name);
}

void IAPTool::initProducts() {
    // A repeated call keeps the wrapper and its unclaimed-transaction callback and only observes
    // again.
    if (!iap_) {
        iap_ = KXPurchaseWrapper::create(getProductesIDs());
        iap_->unclaimedTransaction = [this](const ext::PurchaseTransaction& t) { unclaimedTransaction(t); };
    } else {
        iap_->observe();
    }
    iap_->production = false;
    uint64_t generation = generation_;
    iap_->requestProducts([this, generation](const ext::ProductsReply& reply) {
        // A reply that arrives after reset() is dropped; otherwise it would refill the response
        // that reset() has just cleared.
        if (generation != generation_) return;
        base::logf(base::LogLevel::Debug, "可用:%ld, 不可用:%ld", long(reply.products.size()),
                   long(reply.invalidProductIds.size()));
        for (const auto& p : reply.products) {
            base::logf(base::LogLevel::Debug, "[商品名:%s, 商品价格:%lf]", p.title.c_str(), std::atof(p.price.c_str()));
        }
        for (const auto& id : reply.invalidProductIds) base::logf(base::LogLevel::Debug, "[商品ID:%s]", id.c_str());
        response = reply;
    });
}

std::optional<ext::PurchaseProduct> IAPTool::getSKProductByProductId(const std::string& identifier) const {
    if (!response) return std::nullopt;
    for (const auto& p : response->products) {
        if (p.productId == identifier) return p;
    }
    return std::nullopt;
}

// Encodes the object as styled JSON, scrambles it and posts it as the single parameter "param". If
// scrambling fails, nothing is sent: the caller gets an empty request back and the failure block
// runs through dispatchMain.
KXRequest IAPTool::postScrambled(const std::string& path, const Json::Value& object, KXSuccessBlock success,
                                 KXErrorBlock error, KXFailureBlock failure) {
    auto scrambled = CommonFunc::dateEncode(base::toStyledJsonString(object), KXAppConfig::shared().scramblerKey());
    if (!scrambled) {
        // Never an empty parameter: the caller hears a failure.
        base::dispatchMain([failure] {
            if (failure) failure(NetError::make(NetError::Kind::Other, 0, "request parameter could not be encoded"));
        });
        return {};
    }
    return KXNetWorkManager::defaultManager().post(path, KXNetWorkManager::kMainClient, io::OrderedParams{{"param", *scrambled}},
                                                   std::move(success), std::move(error), std::move(failure));
}

KXRequest IAPTool::getOrderId(const ext::PurchaseProduct& product, KXSuccessBlock success, KXErrorBlock error,
                              KXFailureBlock failure) {
    Json::Value object;
    object["askid"] = CommonFunc::getAskID();
    object["product"] = product.productId;
    object["payFrom"] = "ipad";
    return postScrambled(
        withSid(kOrderPath), object,
        [this, success](const Json::Value& reply) {
            step("order");
            if (success) success(reply);
        },
        std::move(error), std::move(failure));
}

KXRequest IAPTool::checkReceipt(const std::string& orderId, const std::vector<uint8_t>& receipt, KXSuccessBlock success,
                                KXErrorBlock error, KXFailureBlock failure) {
    Json::Value object;
    object["askid"] = CommonFunc::getAskID();
    object["orderId"] = orderId;
    object["receipt"] = CommonFunc::base64Encode(std::string(receipt.begin(), receipt.end()));
    return postScrambled(withSid(kNotifyPath), object, std::move(success), std::move(error), std::move(failure));
}

std::string IAPTool::bindingTag(const Binding& binding) {
    Json::Value tag;
    tag["orderId"] = binding.orderId;
    tag["uid"] = binding.uid;
    return base::toJsonString(tag);
}

// Reads back what bindingTag wrote. The order id is required, the buyer is not: {"orderId":"A1"}
// gives A1 with an empty uid, while {"uid":"7"} gives nothing. The object check has to come before
// the key lookups, which JsonCpp does not allow on other value types such as arrays or strings.
std::optional<IAPTool::Binding> IAPTool::parseBinding(const std::string& tag) {
    Json::Value value;
    if (!base::parseJson(tag, value) || !value.isObject() || !value["orderId"].isString() ||
        value["orderId"].asString().empty()) {
        return std::nullopt;
    }
    return Binding{value["orderId"].asString(), value["uid"].isString() ? value["uid"].asString() : ""};
}

bool IAPTool::buy(const ext::PurchaseProduct& product, const std::string& orderId, const std::string& uid,
                  PurchaseEvents events) {
    // No payment without the order it pays for.
    if (orderId.empty() || product.productId.empty() || !iap_) return false;
    uint64_t generation = generation_;
    auto handler = [this, generation, events](const ext::PurchaseTransaction& t) {
        // The page hears each update even after a reset; only the tool's own handling below
        // depends on the generation.
        if (events.update) events.update(t);
        // After reset() iap_ is null until the next initProducts, so going on here could call
        // finishTransaction on a null wrapper.
        if (generation != generation_) return;
        switch (t.transactionState) {
            case ext::TransactionState::Purchased: keepPurchase(t, events); break;
            // Neither state leads to a receipt being kept, so the transaction is finished at once.
            // Purchasing and Deferred are left open for a later update.
            case ext::TransactionState::Failed:
            case ext::TransactionState::Restored: iap_->finishTransaction(t); break;
            case ext::TransactionState::Purchasing:
            case ext::TransactionState::Deferred: break;
        }
    };
    // The tag travels with the payment, so a transaction delivered in a later run can still be
    // matched to its order without any state from this call.
    if (!iap_->buyProduct(product, bindingTag({orderId, uid}), handler)) return false;
    step("payment");
    return true;
}

// Handles transactions as buy() does but with no page listening: the events are empty, which is
// why keepPurchase tests each callback before calling it.
void IAPTool::unclaimedTransaction(const ext::PurchaseTransaction& t) {
    switch (t.transactionState) {
        case ext::TransactionState::Purchased: keepPurchase(t, {}); break;
        case ext::TransactionState::Failed:
        case ext::TransactionState::Restored: iap_->finishTransaction(t); break;
        case ext::TransactionState::Purchasing:
        case ext::TransactionState::Deferred: break;
    }
}

// Saves, finishes and submits, in that order. Both early returns come before finishTransaction, so
// a purchase whose receipt could not be stored stays open with the store.
void IAPTool::keepPurchase(const ext::PurchaseTransaction& t, const PurchaseEvents& events) {
    step("purchased");
    auto binding = parseBinding(t.payment.applicationUsername);
    if (!binding) {
        // Not ours to lose: without its order the receipt cannot be submitted, so the store keeps it.
        base::log(base::LogLevel::Error, "purchase tool: a purchased transaction carries no order id");
        if (events.notKept) events.notKept();
        return;
    }
    auto& table = KXReceiptTable::shared();
    auto row = table.find(binding->orderId);
    // A redelivered transaction whose receipt is already stored skips the save and keeps its row
    // as it is. A row without a receipt is written again with its old status, and a new row starts
    // at -1.
    if (!row || row->receipt.empty()) {
        KXReceiptRecord record{binding->uid, binding->orderId, t.transactionReceipt, row ? row->status : -1};
        if (record.receipt.empty() || !table.save(record)) {
            base::log(base::LogLevel::Error, "purchase tool: the receipt of order " + binding->orderId + " could not be saved");
            if (events.notKept) events.notKept();
            return;
        }
        row = record;
    }
    step("saved");
    // The row is on disk: the store's copy is no longer the only one.
    iap_->finishTransaction(t);
    step("finished");

    const KXSession session = KXNetWorkManager::session();
    // The stored row's buyer decides, not the tag's. A row for uid "7" is not submitted while "8"
    // is signed in; a row with an empty uid goes out under whoever is signed in.
    bool buyerSignedIn = !session.token.empty() && (row->uid.empty() || row->uid == session.uid);
    // submit() comes last because it has side effects: a confirmed order or one of another buyer
    // must not reach it. Its false, for an order already in flight, also ends in kept.
    if (row->status == 1 || !buyerSignedIn ||
        !submit(row->orderId, row->receipt, events.success, events.error, events.failure)) {
        if (events.kept) events.kept();
    }
}

bool IAPTool::submit(const std::string& orderId, const std::vector<uint8_t>& receipt, KXSuccessBlock success,
                     KXErrorBlock error, KXFailureBlock failure) {
    // Inserting doubles as the check: a second call for an order in flight gets false, and its
    // callbacks are never called.
    if (!submitting_.insert(orderId).second) return false;
    uint64_t generation = generation_;
    // Each answer saves its row's status before anyone hears of it.
    auto settle = [this, generation, orderId](int64_t status) {
        // After a reset the set and the table are left alone, so a late answer cannot clear an
        // order submitted since. The caller's block below still runs.
        if (generation != generation_) return;
        // Released before the caller's block runs, so that block may submit the same order again.
        submitting_.erase(orderId);
        step("answered");
        // A failed write is only logged. The caller still hears the service's answer, and
        // "confirmed" is reported only when status 1 was really stored.
        if (!KXReceiptTable::shared().setStatus(orderId, status)) {
            base::log(base::LogLevel::Error, "purchase tool: the status of order " + orderId + " could not be saved");
        } else if (status == 1) {
            step("confirmed");
        }
    };
    step("submitted");
    checkReceipt(
        orderId, receipt,
        [settle, success](const Json::Value& reply) {
            settle(1);
            if (success) success(reply);
        },
        [settle, error](const Json::Value& reply) {
            // A refusal by the service and a failed request are stored alike as 0, which leaves
            // the order unconfirmed and open to another submission.
            settle(0);
            if (error) error(reply);
        },
        [settle, failure](const NetError& e) {
            settle(0);
            if (failure) failure(e);
        });
    return true;
}

// Walks the unconfirmed rows and starts a request for each without waiting for the one before.
void IAPTool::subimtFailedReceipt() {
    const KXSession session = KXNetWorkManager::session();
    if (session.token.empty()) return;
    for (const auto& row : KXReceiptTable::shared().search(KXReceiptFilter::unconfirmedFor(session.uid))) {
        if (row.orderId.empty() || row.receipt.empty()) {
            // Its receipt file is gone: nothing to submit, the row stays for inspection.
            base::log(base::LogLevel::Warning, "purchase tool: stored order " + row.orderId + " has no receipt to submit");
            continue;
        }
        // The result is ignored: false means an earlier request for that order is still out, and
        // its answer will settle the row. With null blocks, an answer changes just the row and the
        // log.
        submit(row.orderId, row.receipt, nullptr, nullptr, nullptr);
    }
}

// Raising the generation is what disarms callbacks still in flight, since they cannot be recalled.
// Dropping the wrapper makes buy() return false until initProducts runs again.
void IAPTool::reset() {
    ++generation_;
    iap_.reset();
    submitting_.clear();
    orderId.clear();
    response.reset();
    stepObserver = nullptr;
    ext::Purchase::shared().setTransactionObserver(nullptr);
}
