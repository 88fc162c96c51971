#pragma once
// The process-wide purchase tool behind buying gold: the six gold products, their store
// descriptions (asked once at start-up), the service's order id before each payment, the
// receipt of a finished payment kept in the receipt table and submitted to the service, and
// the resubmission of stored receipts.
//
// A paid purchase is never lost: a payment carries its order id and buyer, a purchased
// transaction is finished with the store only once its receipt row is saved and synced (the
// store delivers an unfinished one again at the next start, where this tool keeps it the same
// way), and a row stays until the service confirms it. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <json/value.h>

#include "app/net/KXNetTypes.h"
#include "gifts/KXPurchaseWrapper.h"
#include "platform/ext/Purchase.h"

class IAPTool {
public:
    static constexpr const char* kOrderPath = "api/user/charge.itunes.order";
    static constexpr const char* kNotifyPath = "api/user/charge.itunes.notify";

    static IAPTool& sharedIAPTool();

    // The six products in grid order, each {"price" (yuan), "gold", "productId"}; a new
    // array on each call.
    static Json::Value getProducts();
    static std::set<std::string> getProductesIDs();
    static bool productesIDContainsID(const std::string& identifier);
    // The table entry of a product; null when it is not one of the six.
    static Json::Value productEntry(const std::string& productId);
    // The text parsed as JSON; nothing (and a log line) when it does not parse.
    static std::optional<Json::Value> toJSON(const std::string& text);

    // Start-up: creates the store wrapper (from then on the store's transaction observer),
    // turns its production flag off and asks the store for the six products.
    void initProducts();
    // The store's product with that identifier; nothing before the store answered.
    std::optional<ext::PurchaseProduct> getSKProductByProductId(const std::string& identifier) const;

    // POST api/user/charge.itunes.order?sid=<token>, "param" = the scrambled pretty JSON
    // {askid, product, payFrom "ipad"}. Success carries data.orderId.
    KXRequest getOrderId(const ext::PurchaseProduct& product, KXSuccessBlock success, KXErrorBlock error,
                         KXFailureBlock failure);
    // POST api/user/charge.itunes.notify?sid=<token>, "param" = {askid, orderId, receipt
    // (Base64 of the receipt text)}.
    KXRequest checkReceipt(const std::string& orderId, const std::vector<uint8_t>& receipt, KXSuccessBlock success,
                           KXErrorBlock error, KXFailureBlock failure);
    // Submits again every stored receipt of the signed-in user that is not confirmed yet (and
    // rows kept without a buyer), all at once; each answer updates its own row: confirmed 1,
    // otherwise 0 (a confirmed row never goes back). A row already being submitted is skipped.
    // Nothing without a signed-in user; nothing is shown.
    void subimtFailedReceipt();

    // What one purchase tells its page. Exactly one of notKept, kept, success, error and
    // failure follows a purchased update.
    struct PurchaseEvents {
        // Every update of the transaction, before the tool acts on it.
        KXPurchaseWrapper::TransactionHandler update;
        // The receipt could not be saved: nothing submitted, the store keeps the transaction
        // and delivers it again at the next start.
        std::function<void()> notKept;
        // Saved and finished, but not submitted now (its buyer is not the signed-in user, or
        // it is being submitted already).
        std::function<void()> kept;
        // The receipt check's answer, after the row's status was saved.
        KXSuccessBlock success;
        KXErrorBlock error;
        KXFailureBlock failure;
    };
    // Pays for the product under the order id, for the buyer uid. False, with nothing started,
    // without an order id, before start-up, or when the store refused the payment.
    bool buy(const ext::PurchaseProduct& product, const std::string& orderId, const std::string& uid,
             PurchaseEvents events);

    // The store wrapper (null before initProducts).
    std::shared_ptr<KXPurchaseWrapper> iap() const { return iap_; }
    // The order id of the purchase under way, as the recharge page last set it.
    std::string orderId;
    // The store's answer to the product request (nothing until it came).
    std::optional<ext::ProductsReply> response;

    // The tag a payment carries, binding it to its order and buyer.
    struct Binding {
        std::string orderId;
        std::string uid;
    };
    static std::string bindingTag(const Binding& binding);
    static std::optional<Binding> parseBinding(const std::string& tag);

    bool isSubmitting(const std::string& orderId) const { return submitting_.count(orderId) > 0; }
    size_t submittingCount() const { return submitting_.size(); }

    // Hears the steps of a purchase as they pass: "order", "payment", "purchased", "saved",
    // "finished", "submitted", "answered", "confirmed" (tests).
    std::function<void(const std::string& step)> stepObserver;
    // Back to a fresh tool with no wrapper (tests; ext::Purchase keeps its queue).
    void reset();

private:
    IAPTool() = default;
    IAPTool(const IAPTool&) = delete;
    IAPTool& operator=(const IAPTool&) = delete;

    void keepPurchase(const ext::PurchaseTransaction& transaction, const PurchaseEvents& events);
    void unclaimedTransaction(const ext::PurchaseTransaction& transaction);
    // False when that order is already being submitted.
    bool submit(const std::string& orderId, const std::vector<uint8_t>& receipt, KXSuccessBlock success,
                KXErrorBlock error, KXFailureBlock failure);
    KXRequest postScrambled(const std::string& path, const Json::Value& object, KXSuccessBlock success,
                            KXErrorBlock error, KXFailureBlock failure);
    void step(const char* name) const;

    std::shared_ptr<KXPurchaseWrapper> iap_;
    std::set<std::string> submitting_;
    // Bumped by reset(), so answers meant for an earlier tool change nothing.
    uint64_t generation_ = 0;
};
