#pragma once
// Stand-in for the platform's in-app purchase store: product requests are answered from a
// local catalogue (set by tests and the demo); nothing leaves the machine.
#include <functional>
#include <mutex>
#include <string>
#include <vector>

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

class Purchase {
public:
    static Purchase& shared();

    // Completion runs on the main loop.
    void requestProducts(const std::vector<std::string>& productIds, std::function<void(const ProductsReply&)> completion);

    // --- for tests ---
    void setCatalogue(std::vector<PurchaseProduct> products);
    std::vector<std::vector<std::string>> requests() const;
    void reset();

private:
    mutable std::mutex mutex_;
    std::vector<PurchaseProduct> catalogue_;
    std::vector<std::vector<std::string>> requests_;
};

}  // namespace ext
