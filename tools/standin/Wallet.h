// Feature "wallet": the service's side of buying gold, served through the "api" feature's
// built-in paths (test overrides on the same paths still win, so any of them can be told to
// fail with Api::setError / setRawReply / setDelay).
//
//   api/user/charge.itunes.order?sid=T   form "param" = the scrambled JSON {askid, product,
//                                        payFrom}: a new order id for one of the six products
//   api/user/charge.itunes.notify?sid=T  "param" = {askid, orderId, receipt (Base64 of the
//                                        store receipt)}: checks the order belongs to T, the
//                                        receipt names the order's product and no other order
//                                        used it, then credits the gold and as many coins once;
//                                        a repeat for a credited order answers code 0 again
//   api/user/rich.get?sid=T              the fixture's balances plus what T was credited
//   api/user/log.charge, log.giftuse     POST stime, etime, nums, start, sid: the user's
//                                        entries, newest first, {cnt, list}; a user without
//                                        entries of their own gets the fixture's list
//
// "param" is unscrambled with flag "api.scramblerKey" (default the client's "key.korvel.io");
// only ASCII JSON is accepted. Refusals are code 1 with a message.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <json/value.h>

#include "tools/standin/Standin.h"

namespace standin {

class Wallet {
public:
    enum class NotifyFault {
        None,
        CreditThenDrop,  // credits, then answers a 502 page the client cannot read
    };
    struct Order {
        std::string orderId, sid, productId, transactionId;
        int credits = 0;  // times the gold was credited (never more than 1)
        int notifies = 0;  // receipt submissions seen
    };

    explicit Wallet(Service& service);

    Reply order(const Request& request);
    Reply notify(const Request& request);
    Reply rich(const Request& request);
    Reply chargeLog(const Request& request);
    Reply giftUseLog(const Request& request);

    // --- for tests (any thread) ---
    void setNotifyFault(NotifyFault fault);
    std::vector<Order> orders() const;
    Order orderFor(const std::string& orderId) const;  // empty orderId when unknown
    // Gold credited to a token's user so far.
    int64_t creditedGold(const std::string& sid) const;
    // Log entries of a user (objects with the keys the client reads), oldest first.
    void addChargeEntry(const std::string& sid, const Json::Value& entry);
    void addGiftUseEntry(const std::string& sid, const Json::Value& entry);
    void reset();

    static int64_t goldOf(const std::string& productId);  // 0 for an unknown product

private:
    // The "param" form field unscrambled and parsed; null when it is not an ASCII JSON object.
    Json::Value param(const Request& request) const;
    Json::Value fixtureData(const std::string& relative) const;
    Reply logPage(const Request& request, const std::map<std::string, std::vector<Json::Value>>& entries,
                  const std::string& fixture) const;

    Service& service_;
    mutable std::mutex mutex_;
    std::map<std::string, Order> orders_;
    std::map<std::string, std::string> usedTransactions_;  // transaction id -> order id
    std::map<std::string, int64_t> credited_;               // sid -> gold
    std::map<std::string, std::vector<Json::Value>> chargeEntries_, giftEntries_;
    NotifyFault fault_ = NotifyFault::None;
    uint64_t nextOrder_ = 1;
    std::string orderPrefix_;
};

}  // namespace standin
