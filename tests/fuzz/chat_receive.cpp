// fuzz-deps: barrage
// Feeds arbitrary bytes to the chat client's receive procedure, cut into chunks by the
// input's first byte, so that split packets, oversize lengths and bad bodies all get tried.
#include <cstddef>
#include <cstdint>

#include "Network/Barrage/BarragePacketReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    size_t chunk = size_t(data[0] % 32) + 1;
    ++data;
    --size;
    BarragePacketReader reader;
    size_t objects = 0;
    auto onObject = [&objects](const Json::Value& object) {
        if (object.isObject()) ++objects;
    };
    for (size_t pos = 0; pos < size; pos += chunk) {
        size_t n = size - pos < chunk ? size - pos : chunk;
        reader.receive(data + pos, n, onObject);
        if (objects > 1000) reader.discardPending();
    }
    return 0;
}
