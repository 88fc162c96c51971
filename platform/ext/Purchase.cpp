#include "platform/ext/Purchase.h"

#include "platform/base/Dispatch.h"

namespace ext {

Purchase& Purchase::shared() {
    static Purchase purchase;
    return purchase;
}

void Purchase::requestProducts(const std::vector<std::string>& productIds,
                               std::function<void(const ProductsReply&)> completion) {
    ProductsReply reply;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(productIds);
        for (const auto& id : productIds) {
            bool found = false;
            for (const auto& p : catalogue_) {
                if (p.productId == id) {
                    reply.products.push_back(p);
                    found = true;
                    break;
                }
            }
            if (!found) reply.invalidProductIds.push_back(id);
        }
    }
    if (completion) base::dispatchMain([completion = std::move(completion), reply] { completion(reply); });
}

void Purchase::setCatalogue(std::vector<PurchaseProduct> products) {
    std::lock_guard<std::mutex> lock(mutex_);
    catalogue_ = std::move(products);
}

std::vector<std::vector<std::string>> Purchase::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

void Purchase::reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    catalogue_.clear();
    requests_.clear();
}

}  // namespace ext
