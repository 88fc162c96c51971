#pragma once
// Stand-in for the platform's in-app purchase store: product requests answered from a local
// catalogue, and a payment queue whose transactions go purchasing -> purchased / failed /
// restored / deferred. Like the real store, a transaction stays in the queue until the app
// finishes it, and the queue outlives the process (an owner-only file in the documents
// folder), so an unfinished purchase is delivered again at the next start. Nothing leaves the
// machine; what a payment ends in is scripted (setNextOutcomes), purchased by default.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <json/value.h>

namespace ext {

struct PurchaseProduct {
    std::string productId;
    std::string title;
    std::string price;  // display price, e.g. "6.00"
};

struct ProductsReply {
    std::vector<PurchaseProduct> products;      // known ids, in request order
    std::vector<std::string> invalidProductIds;  // ids the store does not sell
};

enum class TransactionState { Purchasing = 0, Purchased = 1, Failed = 2, Restored = 3, Deferred = 4 };

struct PurchaseError {
    int code = 0;  // 2: cancelled by the user
    std::string localizedDescription;
};

struct PurchasePayment {
    std::string productId;
    int quantity = 1;
    // The app's own tag, carried back unchanged with every update of the transaction.
    std::string applicationUsername;
};

struct PurchaseTransaction {
    std::string transactionIdentifier;
    PurchasePayment payment;
    TransactionState transactionState = TransactionState::Purchasing;
    std::optional<PurchaseError> error;
    // The store receipt (ASCII text) of a purchased or restored transaction.
    std::vector<uint8_t> transactionReceipt;
    int64_t transactionDateMs = 0;

    Json::Value toJson() const;
    static std::optional<PurchaseTransaction> fromJson(const Json::Value& json);
};

// What the stand-in makes of the next payments.
enum class PaymentOutcome {
    Purchase,              // charged; purchased with a receipt
    Fail,                  // failed with an error
    FailWithoutError,      // failed, no error attached
    Cancel,                // failed with the cancelled error (code 2)
    Defer,                 // deferred until approveDeferred
    Restore,               // restored (not charged)
    ErrorWhilePurchasing,  // a purchasing update carrying an error, then failed with it
};

class Purchase {
public:
    using TransactionObserver = std::function<void(const std::vector<PurchaseTransaction>&)>;

    static Purchase& shared();

    // Completion runs on the main loop.
    void requestProducts(const std::vector<std::string>& productIds, std::function<void(const ProductsReply&)> completion);

    // The payment queue's observer (one; null removes it). Every transaction left unfinished
    // in the queue is delivered to it on the next turns of the main loop; a payment that was
    // still being decided when the last run ended is decided now.
    void setTransactionObserver(TransactionObserver observer);
    // Queues a payment (kept on disk before this returns) and returns its transaction id;
    // "" when there is no observer or the quantity is not positive. Updates go to the
    // observer on the main loop: purchasing, then the outcome.
    std::string addPayment(const PurchasePayment& payment);
    // Takes a transaction off the queue for good; a purchasing one cannot be finished.
    bool finishTransaction(const std::string& transactionId);
    // The unfinished transactions, oldest first.
    std::vector<PurchaseTransaction> transactions() const;

    // --- for tests ---
    void setCatalogue(std::vector<PurchaseProduct> products);
    std::vector<PurchaseProduct> catalogue() const;
    std::vector<std::vector<std::string>> requests() const;
    // Outcomes of the next payments, in order; once used up, payments are purchased.
    void setNextOutcomes(std::vector<PaymentOutcome> outcomes);
    // Decides a deferred transaction: purchased (charged) or failed.
    bool approveDeferred(const std::string& transactionId, bool approve = true);
    // Every payment the store charged, kept across runs (the money side of the ledger).
    std::vector<PurchaseTransaction> charges() const;
    // <documents folder>/purchase-queue.json (looked up at every call).
    static std::string filePath();
    // Forgets the catalogue, requests, outcomes and observer; the queue file stays.
    void reset();

private:
    struct State {
        std::vector<PurchaseTransaction> queue;
        std::vector<PurchaseTransaction> charges;
    };
    State load() const;
    bool store(const State& state) const;
    void decide(const std::string& transactionId, PaymentOutcome outcome);
    void deliver(std::vector<PurchaseTransaction> transactions);
    PaymentOutcome takeOutcome();

    mutable std::mutex mutex_;
    std::vector<PurchaseProduct> catalogue_;
    std::vector<std::vector<std::string>> requests_;
    std::vector<PaymentOutcome> outcomes_;
    TransactionObserver observer_;
    // Bumped by every observer change, so deliveries queued for an earlier one are dropped.
    uint64_t observerGeneration_ = 0;
};

}  // namespace ext
