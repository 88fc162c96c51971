// fuzz-deps: gifts
// What the wallet reads from outside: log pages from the service (the recharge and gift-use
// entries and their datelines), the order a store payment carries back, and the store's
// transaction records kept on disk.
#include <cstddef>
#include <cstdint>
#include <string>

#include "gifts/IAPTool.h"
#include "gifts/KXGiftUseLogModel.h"
#include "gifts/KXLogDate.h"
#include "gifts/KXRechargeLogModel.h"
#include "platform/base/Json.h"
#include "platform/ext/Purchase.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    KXLogDate::parse(text);
    IAPTool::parseBinding(text);
    Json::Value value;
    if (!base::parseJson(text, value)) return 0;
    const Json::Value& list = value.isObject() && value["data"].isObject() ? value["data"]["list"] : value;
    for (const auto& r : KXRechargeLogModel::listFromJson(list)) {
        r.stringYearMonthDay();
        r.stringTime();
    }
    for (const auto& g : KXGiftUseLogModel::listFromJson(list)) g.stringTime();
    if (value.isObject()) {
        for (const char* key : {"queue", "charges"}) {
            for (const auto& t : value[key]) ext::PurchaseTransaction::fromJson(t);
        }
    }
    return 0;
}
