#include "Network/Barrage/BarragePacketReader.h"

#include <algorithm>
#include <climits>

#include <exception>

#include <zlib.h>

#include "Network/Barrage/BarragePacket.h"
#include "platform/base/Log.h"

namespace {

void dispatch(const Json::Value& value, const BarragePacketReader::ObjectHandler& onObject) {
    if (value.isObject()) {
        onObject(value);
    } else if (value.isArray()) {
        for (const auto& element : value)
            if (element.isObject()) onObject(element);
    }
}

}  // namespace

void BarragePacketReader::handleBody(const uint8_t* body, uint32_t bodyLength,
                                     uint32_t uncompressedLength, const ObjectHandler& onObject) {
    Json::Value value;
    if (uncompressedLength == 0) {
        if (!BarrageJson::parse(body, bodyLength, value)) return;
    } else {
        if (uncompressedLength > kMaxBodyLength) {
            ++skippedBodies_;
            return;
        }
        uncompressBuf.SetSize(int32_t(uncompressedLength));
        uLongf produced = uncompressedLength;
        int rc = uncompress(uncompressBuf.GetBuffer(), &produced, body, bodyLength);
        if (rc != Z_OK) return;
        if (!BarrageJson::parse(uncompressBuf.GetBuffer(), produced, value)) return;
    }
    dispatch(value, onObject);
}

void BarragePacketReader::handleOne(const uint8_t* packet, const BarragePacketHeader& header,
                                    const ObjectHandler& onObject) {
    // Whatever one packet or its handler does, the packets after it are still read.
    try {
        handleBody(packet + BarragePacketHeader::kSize, header.bodyLength, header.uncompressedLength, onObject);
    } catch (const std::exception& e) {
        base::log(base::LogLevel::Warning, std::string("chat packet dropped: ") + e.what());
    } catch (...) {
        base::log(base::LogLevel::Warning, "chat packet dropped");
    }
}

void BarragePacketReader::receive(const uint8_t* chunk, size_t size, const ObjectHandler& onObject) {
    if (receiving_ || size == 0) return;
    if (skipRemaining_ > 0) {
        // The rest of a packet too long to read: dropped, the stream goes on after it.
        size_t skipped = size_t(std::min<uint64_t>(skipRemaining_, size));
        skipRemaining_ -= skipped;
        chunk += skipped;
        size -= skipped;
        if (size == 0) return;
    }
    receiving_ = true;
    discardRequested_ = false;

    // A chunk is worked where it lies unless a partial packet is pending.
    const bool buffered = !baseBuf.IsEmpty();
    if (buffered) {
        if (size > size_t(XWBaseBuffer::kMaxCapacity - baseBuf.GetSize())) {
            // More than a buffer may hold: no packet of legal length needs it.
            baseBuf.Clean();
            uncompressBuf.Clean();
            receiving_ = false;
            return;
        }
        baseBuf.Append(chunk, int32_t(size));
    }
    const uint8_t* data = buffered ? baseBuf.GetBuffer() : chunk;
    const size_t total = buffered ? size_t(baseBuf.GetSize()) : size;

    size_t pos = 0;
    while (total - pos > BarragePacketHeader::kSize) {
        BarragePacketHeader header = BarragePacketHeader::readFrom(data + pos);
        uint64_t packetLength = BarragePacketHeader::kSize + uint64_t(header.bodyLength);
        if (packetLength > kMaxPacketLength) {
            ++oversizeDrops_;
            baseBuf.Clean();
            uncompressBuf.Clean();
            receiving_ = false;
            return;
        }
        if (header.bodyLength > kMaxBodyLength) {
            ++skippedBodies_;
            if (total - pos < packetLength) {
                skipRemaining_ = packetLength - (total - pos);
                pos = total;
                break;
            }
            pos += size_t(packetLength);
            continue;
        }
        if (total - pos < packetLength) break;
        handleOne(data + pos, header, onObject);
        pos += size_t(packetLength);
        if (discardRequested_) break;
    }

    receiving_ = false;
    if (discardRequested_) {
        discardRequested_ = false;
        baseBuf.RemoveAll();
        return;
    }
    const size_t remaining = total - pos;
    if (remaining == 0) {
        baseBuf.RemoveAll();
    } else if (!buffered) {
        // kMaxPacketLength bounds what can be left over, so the tail fits a buffer.
        baseBuf.Alloc(int32_t(remaining));
        baseBuf.Append(chunk + pos, int32_t(remaining));
    } else if (pos > 0) {
        baseBuf.Remove(baseBuf.GetBuffer() + pos);
    }
}

void BarragePacketReader::discardPending() {
    skipRemaining_ = 0;
    if (receiving_) {
        discardRequested_ = true;
        return;
    }
    baseBuf.RemoveAll();
}
