#pragma once
// Cuts the chat server's byte stream into packets, inflates compressed bodies and parses
// the JSON, handing every object on. Pure bytes in, objects out: no socket here.
#include <cstddef>
#include <cstdint>
#include <functional>

#include <json/value.h>

#include "Network/Barrage/XWBaseBuffer.h"

class BarragePacketReader {
public:
    // A packet longer than this (header included) drops everything buffered.
    static constexpr uint64_t kMaxPacketLength = 104857600;  // 100 MiB
    // The largest inflated body the reader allocates; a packet stating more is skipped.
    static constexpr uint32_t kMaxUncompressedLength = 16u << 20;  // 16 MiB

    using ObjectHandler = std::function<void(const Json::Value& object)>;

    // Handles one chunk from the socket: every complete packet's object (or each object of
    // its array, in order) goes to onObject; an incomplete tail waits for the next chunk.
    void receive(const uint8_t* chunk, size_t size, const ObjectHandler& onObject);

    // Drops a pending partial packet (a new connection starts a new stream). Safe to call
    // from inside onObject: the current chunk then stops after that packet.
    void discardPending();

    // Times an oversized length dropped the buffered bytes (for diagnostics and tests).
    uint64_t oversizeDrops() const { return oversizeDrops_; }

    // Bytes waiting for the rest of their packet.
    int32_t pendingSize() const { return baseBuf.GetSize(); }
    const XWBaseBuffer& receiveBuffer() const { return baseBuf; }
    const XWBaseBuffer& decompressBuffer() const { return uncompressBuf; }

private:
    void handleBody(const uint8_t* body, uint32_t bodyLength, uint32_t uncompressedLength,
                    const ObjectHandler& onObject);

    XWBaseBuffer baseBuf;        // unconsumed bytes of the stream
    XWBaseBuffer uncompressBuf;  // one inflated body at a time, reused
    uint64_t oversizeDrops_ = 0;
    bool receiving_ = false;
    bool discardRequested_ = false;
};
