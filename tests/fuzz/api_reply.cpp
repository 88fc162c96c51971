// fuzz-deps: app_net account browse room gifts
// A reply of the web API as the network manager hands it to a request's blocks, for every
// client, and the models the pages build from what reaches them.
#include <cstddef>
#include <cstdint>
#include <string>

#include "account/KXUser.h"
#include "account/KXUserRich.h"
#include "app/net/KXNetWorkManager.h"
#include "browse/KXRoomItem.h"
#include "gifts/KXGiftModel.h"
#include "room/KXRoomInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The first byte picks the HTTP status, the rest is the body.
    static const int kStatuses[] = {200, 201, 204, 301, 400, 404, 500, 502};
    io::HttpResponse response;
    response.status = kStatuses[data[0] % 8];
    response.body.assign(reinterpret_cast<const char*>(data + 1), size - 1);
    int blocks = 0;
    auto models = [&blocks](const Json::Value& reply) {
        ++blocks;
        const Json::Value& payload = reply.isObject() ? reply["data"] : Json::Value::nullSingleton();
        (void)KXUser::fromJson(payload);
        (void)KXUserRich::fromJson(payload);
        (void)KXRoomInfo::fromJson(payload);
        (void)KXRoomItem::listFromJson(payload.isObject() ? payload["rooms"] : payload);
        (void)KXGiftModel::listFromJson(payload);
    };
    for (int client : {KXNetWorkManager::kMainClient, KXNetWorkManager::kSilentClient, KXNetWorkManager::kStaticClient}) {
        const int before = blocks;
        KXNetWorkManager::deliver(client, response, models, models, [&blocks](const NetError&) { ++blocks; });
        if (blocks != before + 1) __builtin_trap();  // exactly one block, whatever came
    }
    return 0;
}
