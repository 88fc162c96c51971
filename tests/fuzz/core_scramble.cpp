// fuzz-deps: p2p_core
// The packet scramblers over arbitrary bytes and keys (both pairs must round-trip without
// reading or writing outside the buffer), and the fragment queue's copy-out over arbitrary
// lengths and capacities.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "p2p/core/net/FragmentPool.h"
#include "p2p/core/net/Scrambler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    uint32_t key;
    std::memcpy(&key, data, 4);
    const uint8_t* body = data + 4;
    const int32_t length = static_cast<int32_t>(size - 4);

    std::vector<uint8_t> out(static_cast<size_t>(length)), back(static_cast<size_t>(length));
    EncodeBuffer(body, out.data(), length, key);
    DecodeBuffer(out.data(), back.data(), length, key);
    if (length && std::memcmp(back.data(), body, static_cast<size_t>(length)) != 0) abort();
    EncodeBufferEx(body, out.data(), length, key);
    DecodeBufferEx(out.data(), back.data(), length, key);
    if (length && std::memcmp(back.data(), body, static_cast<size_t>(length)) != 0) abort();
    // Decoding outside bytes (what a sniffer does with a new connection) must stay in bounds.
    DecodeBuffer(body, out.data(), length, key);
    DecodeBufferEx(body, out.data(), length, key);

    // A data block of the input's length, read back through a buffer of a capacity taken from
    // the key: refused with the exact length when too small, copied whole otherwise.
    CFragmentPool pool;
    pool.Start();
    Fragment f;
    f.kind = FRAGMENT_DATA;
    f.length = static_cast<uint32_t>(length);
    f.data = length ? new uint8_t[static_cast<size_t>(length)] : nullptr;
    if (f.data) std::memcpy(f.data, body, static_cast<size_t>(length));
    if (!pool.PushFragment(f)) {
        delete[] f.data;
        return 0;
    }
    uint32_t capacity = key % (static_cast<uint32_t>(length) + 2);
    std::vector<uint8_t> buffer(capacity ? capacity : 1);
    Fragment taken;
    taken.data = buffer.data();
    if (!pool.GetFragment(taken, capacity)) {
        if (capacity != static_cast<uint32_t>(length)) abort();
    } else if (std::memcmp(buffer.data(), body, static_cast<size_t>(length)) != 0) {
        abort();
    }
    return 0;
}
