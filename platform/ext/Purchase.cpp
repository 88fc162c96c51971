#include "platform/ext/Purchase.h"

#include <chrono>
#include <random>

#include "platform/base/Dispatch.h"
#include "platform/base/Files.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"

namespace ext {

namespace {

int64_t nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Unique across runs and documents folders: the time in ms and a random tail.
std::string newTransactionId() {
    static std::mt19937_64 random{std::random_device{}()};
    return std::to_string(nowMs()) + std::to_string(100000 + random() % 900000);
}

std::vector<uint8_t> makeReceipt(const PurchaseTransaction& t) {
    Json::Value r;
    r["environment"] = "standin";
    r["transaction_id"] = t.transactionIdentifier;
    r["product_id"] = t.payment.productId;
    r["quantity"] = std::to_string(t.payment.quantity);
    r["purchase_date_ms"] = std::to_string(t.transactionDateMs);
    std::string text = base::toJsonString(r);
    return {text.begin(), text.end()};
}

constexpr const char* kNoConnection = "无法连接到 iTunes Store";

// The queued transaction with that id while it is in that state; null otherwise.
PurchaseTransaction* queued(std::vector<PurchaseTransaction>& queue, const std::string& id, TransactionState state) {
    for (auto& t : queue) {
        if (t.transactionIdentifier == id && t.transactionState == state) return &t;
    }
    return nullptr;
}

void charge(PurchaseTransaction& t) {
    t.transactionState = TransactionState::Purchased;
    t.error.reset();
    t.transactionReceipt = makeReceipt(t);
}

}  // namespace

Json::Value PurchaseTransaction::toJson() const {
    Json::Value j;
    j["id"] = transactionIdentifier;
    j["productId"] = payment.productId;
    j["quantity"] = payment.quantity;
    j["applicationUsername"] = payment.applicationUsername;
    j["state"] = static_cast<int>(transactionState);
    if (error) {
        j["error"]["code"] = error->code;
        j["error"]["description"] = error->localizedDescription;
    }
    j["receipt"] = std::string(transactionReceipt.begin(), transactionReceipt.end());
    j["date"] = Json::Int64(transactionDateMs);
    return j;
}

std::optional<PurchaseTransaction> PurchaseTransaction::fromJson(const Json::Value& j) {
    if (!j.isObject() || !j["id"].isString() || !j["productId"].isString() || !j["state"].isInt()) return std::nullopt;
    int state = j["state"].asInt();
    if (state < 0 || state > 4) return std::nullopt;
    PurchaseTransaction t;
    t.transactionIdentifier = j["id"].asString();
    t.payment.productId = j["productId"].asString();
    t.payment.quantity = j["quantity"].isInt() ? j["quantity"].asInt() : 1;
    t.payment.applicationUsername = j["applicationUsername"].isString() ? j["applicationUsername"].asString() : "";
    t.transactionState = static_cast<TransactionState>(state);
    if (j["error"].isObject()) {
        t.error = PurchaseError{j["error"]["code"].isInt() ? j["error"]["code"].asInt() : 0,
                                j["error"]["description"].isString() ? j["error"]["description"].asString() : ""};
    }
    if (j["receipt"].isString()) {
        std::string r = j["receipt"].asString();
        t.transactionReceipt.assign(r.begin(), r.end());
    }
    t.transactionDateMs = j["date"].isInt64() ? j["date"].asInt64() : 0;
    return t;
}

Purchase& Purchase::shared() {
    static Purchase purchase;
    return purchase;
}

std::string Purchase::filePath() { return base::joinPath(base::documentsDir(), "purchase-queue.json"); }

Purchase::State Purchase::load() const {
    State state;
    auto text = base::readFile(filePath());
    if (!text) return state;
    Json::Value root;
    if (!base::parseJson(*text, root) || !root.isObject()) {
        base::log(base::LogLevel::Error, "purchase store: the queue file is unreadable");
        return state;
    }
    for (const char* key : {"queue", "charges"}) {
        auto& list = std::string(key) == "queue" ? state.queue : state.charges;
        for (const auto& item : root[key]) {
            if (auto t = PurchaseTransaction::fromJson(item)) list.push_back(*t);
        }
    }
    return state;
}

bool Purchase::store(const State& state) const {
    Json::Value root(Json::objectValue);
    root["queue"] = Json::Value(Json::arrayValue);
    root["charges"] = Json::Value(Json::arrayValue);
    for (const auto& t : state.queue) root["queue"].append(t.toJson());
    for (const auto& t : state.charges) root["charges"].append(t.toJson());
    if (base::writeFileAtomic(filePath(), base::toJsonString(root))) return true;
    base::log(base::LogLevel::Error, "purchase store: cannot write the queue file");
    return false;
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

PaymentOutcome Purchase::takeOutcome() {
    if (outcomes_.empty()) return PaymentOutcome::Purchase;
    PaymentOutcome o = outcomes_.front();
    outcomes_.erase(outcomes_.begin());
    return o;
}

void Purchase::deliver(std::vector<PurchaseTransaction> transactions) {
    uint64_t generation;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        generation = observerGeneration_;
    }
    base::dispatchMain([this, generation, transactions = std::move(transactions)] {
        TransactionObserver observer;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (generation != observerGeneration_) return;
            observer = observer_;
        }
        if (observer) observer(transactions);
    });
}

void Purchase::setTransactionObserver(TransactionObserver observer) {
    std::vector<PurchaseTransaction> pending;
    std::vector<std::pair<std::string, PaymentOutcome>> undecided;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        observer_ = std::move(observer);
        ++observerGeneration_;
        if (!observer_) return;
        for (auto& t : load().queue) {
            if (t.transactionState == TransactionState::Purchasing) {
                undecided.emplace_back(t.transactionIdentifier, takeOutcome());
            } else {
                pending.push_back(t);
            }
        }
    }
    if (!pending.empty()) deliver(std::move(pending));
    for (auto& [id, outcome] : undecided) {
        base::dispatchMain([this, id = id, outcome = outcome] { decide(id, outcome); });
    }
}

std::string Purchase::addPayment(const PurchasePayment& payment) {
    PurchaseTransaction t;
    PaymentOutcome outcome;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!observer_ || payment.quantity <= 0) return "";
        t.transactionIdentifier = newTransactionId();
        t.payment = payment;
        t.transactionDateMs = nowMs();
        State state = load();
        state.queue.push_back(t);
        if (!store(state)) return "";
        outcome = takeOutcome();
    }
    PurchaseTransaction update = t;
    if (outcome == PaymentOutcome::ErrorWhilePurchasing) update.error = PurchaseError{0, kNoConnection};
    deliver({update});
    base::dispatchMain([this, id = t.transactionIdentifier, outcome] { decide(id, outcome); });
    return t.transactionIdentifier;
}

void Purchase::decide(const std::string& transactionId, PaymentOutcome outcome) {
    PurchaseTransaction decided;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        State state = load();
        PurchaseTransaction* t = queued(state.queue, transactionId, TransactionState::Purchasing);
        if (!t) return;
        switch (outcome) {
            case PaymentOutcome::Purchase:
                charge(*t);
                state.charges.push_back(*t);
                break;
            case PaymentOutcome::Fail:
            case PaymentOutcome::ErrorWhilePurchasing:
                t->transactionState = TransactionState::Failed;
                t->error = PurchaseError{0, kNoConnection};
                break;
            case PaymentOutcome::FailWithoutError: t->transactionState = TransactionState::Failed; break;
            case PaymentOutcome::Cancel:
                t->transactionState = TransactionState::Failed;
                t->error = PurchaseError{2, "已取消"};
                break;
            case PaymentOutcome::Defer: t->transactionState = TransactionState::Deferred; break;
            case PaymentOutcome::Restore:
                t->transactionState = TransactionState::Restored;
                t->transactionReceipt = makeReceipt(*t);
                break;
        }
        decided = *t;
        store(state);
    }
    deliver({decided});
}

bool Purchase::approveDeferred(const std::string& transactionId, bool approve) {
    PurchaseTransaction decided;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        State state = load();
        PurchaseTransaction* t = queued(state.queue, transactionId, TransactionState::Deferred);
        if (!t) return false;
        if (approve) {
            charge(*t);
            state.charges.push_back(*t);
        } else {
            t->transactionState = TransactionState::Failed;
            t->error = PurchaseError{0, "购买未获批准"};
        }
        decided = *t;
        if (!store(state)) return false;
    }
    deliver({decided});
    return true;
}

bool Purchase::finishTransaction(const std::string& transactionId) {
    std::lock_guard<std::mutex> lock(mutex_);
    State state = load();
    for (auto it = state.queue.begin(); it != state.queue.end(); ++it) {
        if (it->transactionIdentifier != transactionId) continue;
        if (it->transactionState == TransactionState::Purchasing) return false;
        state.queue.erase(it);
        return store(state);
    }
    return false;
}

std::vector<PurchaseTransaction> Purchase::transactions() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return load().queue;
}

std::vector<PurchaseTransaction> Purchase::charges() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return load().charges;
}

void Purchase::setCatalogue(std::vector<PurchaseProduct> products) {
    std::lock_guard<std::mutex> lock(mutex_);
    catalogue_ = std::move(products);
}

std::vector<PurchaseProduct> Purchase::catalogue() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return catalogue_;
}

std::vector<std::vector<std::string>> Purchase::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

void Purchase::setNextOutcomes(std::vector<PaymentOutcome> outcomes) {
    std::lock_guard<std::mutex> lock(mutex_);
    outcomes_ = std::move(outcomes);
}

void Purchase::reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    catalogue_.clear();
    requests_.clear();
    outcomes_.clear();
    observer_ = nullptr;
    ++observerGeneration_;
}

}  // namespace ext
