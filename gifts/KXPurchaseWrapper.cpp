/*
 * Connects the platform store with the blocks of its callers. buyProduct files a handler under the
 * transaction id the store returns, and updatedTransactions looks each update up by that id,
 * falling back to unclaimedTransaction. The blocks given to the store hold the wrapper weakly, so
 * they do not prolong its life.
 */
#include "gifts/KXPurchaseWrapper.h"

std::shared_ptr<KXPurchaseWrapper> KXPurchaseWrapper::create(std::set<std::string> productIds) {
    std::shared_ptr<KXPurchaseWrapper> wrapper(new KXPurchaseWrapper(std::move(productIds)));
    // Done after construction because weak_from_this yields an empty pointer until a shared_ptr
    // owns the object.
    wrapper->observe();
    return wrapper;
}

void KXPurchaseWrapper::observe() {
    std::weak_ptr<KXPurchaseWrapper> weak = weak_from_this();
    ext::Purchase::shared().setTransactionObserver([weak](const std::vector<ext::PurchaseTransaction>& transactions) {
        if (auto self = weak.lock()) self->updatedTransactions(transactions);
    });
}

KXPurchaseWrapper::~KXPurchaseWrapper() = default;

void KXPurchaseWrapper::requestProducts(ProductsCompletion completion) {
    std::weak_ptr<KXPurchaseWrapper> weak = weak_from_this();
    std::vector<std::string> ids(productIds_.begin(), productIds_.end());
    ext::Purchase::shared().requestProducts(ids, [weak, completion](const ext::ProductsReply& reply) {
        // The list is stored before completion runs, so the caller can already read products()
        // there. completion is called even if the wrapper is gone.
        if (auto self = weak.lock()) self->products_ = reply.products;
        if (completion) completion(reply);
    });
}

bool KXPurchaseWrapper::buyProduct(const ext::PurchaseProduct& product, const std::string& applicationUsername,
                                   TransactionHandler handler) {
    ext::PurchasePayment payment;
    payment.productId = product.productId;
    payment.applicationUsername = applicationUsername;
    std::string id = ext::Purchase::shared().addPayment(payment);
    // An empty id means that no payment was started, so the handler is dropped and will not be
    // called.
    if (id.empty()) return false;
    handlers_[id] = std::move(handler);
    return true;
}

void KXPurchaseWrapper::finishTransaction(const ext::PurchaseTransaction& transaction) {
    ext::Purchase::shared().finishTransaction(transaction.transactionIdentifier);
}

void KXPurchaseWrapper::updatedTransactions(const std::vector<ext::PurchaseTransaction>& transactions) {
    for (const auto& t : transactions) {
        auto it = handlers_.find(t.transactionIdentifier);
        // Copied out of the map, because the entry may be erased before the call.
        TransactionHandler handler = it != handlers_.end() ? it->second : unclaimedTransaction;
        bool settled = t.transactionState == ext::TransactionState::Purchased ||
                       t.transactionState == ext::TransactionState::Failed ||
                       t.transactionState == ext::TransactionState::Restored;
        // Other states keep the entry, as more updates follow. Erasing before the call lets the
        // handler start a new purchase without disturbing this step.
        if (settled && it != handlers_.end()) handlers_.erase(it);
        if (handler) handler(t);
    }
}
