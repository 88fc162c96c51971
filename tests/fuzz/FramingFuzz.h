#pragma once
// Shared by the framing fuzz targets: feeds a stream to one dispatcher in chunks of a size the
// input chooses and checks what every framing promises: no message above the engine's maximum,
// nothing kept beyond the bound, nothing queued after the connection was given up.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "p2p/core/net/DataPool.h"
#include "p2p/core/peers/Dispatch.h"

// Input: byte 0 the chunk size (0: all at once), byte 1 flags (bit 0 the handshake already seen,
// bit 1 reliable UDP, bit 2 CRC checks on), then the stream. Gives the messages queued.
template <class D>
size_t FeedFraming(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const size_t chunk = data[0] ? data[0] : size;
    CDataPool pool;
    D dispatch(&pool);
    ConnRecord record;
    record.protocol = 1;
    record.handshakeSeen = data[1] & 1;
    record.transport = (data[1] & 2) ? TRANSPORT_TUDP : TRANSPORT_TCP;
    record.crcMode = (data[1] & 4) ? 1 : 0;
    KEY key(0x0100007F, 0x1234, 5);
    const uint8_t* stream = data + 2;
    const size_t n = size - 2;
    size_t queuedAfterFailure = 0;
    for (size_t at = 0; at < n; at += chunk) {
        size_t before = pool.GetCount();
        bool failed = record.failed;
        if (!failed) record.Append(stream + at, uint32_t(chunk < n - at ? chunk : n - at));
        dispatch.OnRecv(key, record);
        if (failed) queuedAfterFailure += pool.GetCount() - before;
        if (record.length > kMaxConnectionBuffer) abort();
        if (record.length && record.capacity <= record.length) abort();  // the zero after the data
    }
    if (queuedAfterFailure) abort();
    size_t messages = 0;
    DataMsg m;
    int32_t length = 0;
    while (pool.PopMsg(&m, &length)) {
        if (m.length <= 0 || uint32_t(m.length) > kMaxFramedMessage) abort();
        delete[] m.data;
        ++messages;
    }
    return messages;
}

// A framed message of the given id whose body is `body`.
inline std::vector<uint8_t> FuzzMessage(uint8_t id, const uint8_t* body, size_t n) {
    std::vector<uint8_t> msg(5 + n);
    uint32_t length = uint32_t(n + 1);
    msg[0] = uint8_t(length >> 24);
    msg[1] = uint8_t(length >> 16);
    msg[2] = uint8_t(length >> 8);
    msg[3] = uint8_t(length);
    msg[4] = id;
    if (n) std::memcpy(msg.data() + 5, body, n);
    return msg;
}

// The input FeedFraming takes for a frame fed in chunks of `chunk`, after the handshake.
inline std::vector<uint8_t> FuzzFrameInput(const std::vector<uint8_t>& frame, uint8_t chunk, uint8_t flags) {
    std::vector<uint8_t> input(2 + frame.size());
    input[0] = chunk;
    input[1] = flags;
    std::memcpy(input.data() + 2, frame.data(), frame.size());
    return input;
}
