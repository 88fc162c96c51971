#pragma once
// The in-app purchase layer over the platform store: asks for a set of products, keeps the
// ones the store sells, buys a product and reports every update of its transaction. It is
// the store's transaction observer from creation on, so a transaction left unfinished by an
// earlier run arrives here too (unclaimedTransaction). It never finishes a transaction by
// itself: its owner does, once nothing can be lost by it.
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/ext/Purchase.h"

class KXPurchaseWrapper : public std::enable_shared_from_this<KXPurchaseWrapper> {
public:
    using TransactionHandler = std::function<void(const ext::PurchaseTransaction&)>;
    using ProductsCompletion = std::function<void(const ext::ProductsReply&)>;

    static std::shared_ptr<KXPurchaseWrapper> create(std::set<std::string> productIds);
    ~KXPurchaseWrapper();
    // Makes this wrapper the store's transaction observer (again); create() does it first.
    void observe();

    // Asks the store for the products; the reply's products become the product list.
    void requestProducts(ProductsCompletion completion);
    const std::vector<ext::PurchaseProduct>& products() const { return products_; }
    const std::set<std::string>& productIds() const { return productIds_; }

    // Only the wrapper's own receipt check with the store reads it; the app never does.
    bool production = true;

    // Starts a payment for the product carrying the tag; handler hears each update of its
    // transaction until it is purchased, failed or restored. False when the store refused it.
    bool buyProduct(const ext::PurchaseProduct& product, const std::string& applicationUsername,
                    TransactionHandler handler);
    void finishTransaction(const ext::PurchaseTransaction& transaction);

    // Updates of transactions no buyProduct of this run started (left from an earlier run).
    TransactionHandler unclaimedTransaction;

private:
    explicit KXPurchaseWrapper(std::set<std::string> productIds) : productIds_(std::move(productIds)) {}
    void updatedTransactions(const std::vector<ext::PurchaseTransaction>& transactions);

    std::set<std::string> productIds_;
    std::vector<ext::PurchaseProduct> products_;
    std::map<std::string, TransactionHandler> handlers_;
};
