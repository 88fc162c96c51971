#pragma once
// Cuts the chat server's byte stream into packets, inflates compressed bodies and parses
// the JSON, handing every object on. Pure bytes in, objects out: no socket here.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <json/value.h>

#include "Network/Barrage/BarrageFlatReader.h"
#include "Network/Barrage/XWBaseBuffer.h"
#include "platform/base/JsonStrictReader.h"

struct BarragePacketHeader;

class BarragePacketReader {
public:
    BarragePacketReader();
    ~BarragePacketReader();

    // A packet longer than this (header included) drops everything buffered.
    static constexpr uint64_t kMaxPacketLength = 104857600;  // 100 MiB
    // The longest body text the reader parses, as sent or inflated: far more than any batch
    // of chat lines needs. A longer packet is skipped as it streams in, never buffered, and a
    // compressed one stating a longer text is not inflated.
    static constexpr uint32_t kMaxBodyLength = 1u << 20;  // 1 MiB

    // The handler may take the object (swap it out, leaving another value in its place):
    // whatever it leaves is only storage for the next packet's tree to reuse.
    using ObjectHandler = std::function<void(Json::Value& object)>;
    // Offered each object of a plain packet before its tree is built: true when it was
    // handled from its text, false to have it built and given to onObject.
    using FlatHandler = std::function<bool(const BarrageFlatReader::Object& object)>;

    // Handles one chunk from the socket: every complete packet's object (or each object of
    // its array, in order) goes to onObject; an incomplete tail waits for the next chunk.
    void receive(const uint8_t* chunk, size_t size, const ObjectHandler& onObject);
    // The same, offering each object to onFlat first. Nothing of a packet is handed on
    // unless all of it parses.
    void receive(const uint8_t* chunk, size_t size, const ObjectHandler& onObject, const FlatHandler& onFlat);

    // Drops a pending partial packet (a new connection starts a new stream). Safe to call
    // from inside onObject: the current chunk then stops after that packet.
    void discardPending();

    // From inside onFlat: the tree of the object offered, as onObject would be given it (the
    // reader's storage, valid until the next object); null when it cannot be built. A handler
    // that reads an object from its text asks for the tree only when it hands the object on.
    Json::Value* buildTree(const BarrageFlatReader::Object& object);

    // Times an oversized length dropped the buffered bytes (for diagnostics and tests).
    uint64_t oversizeDrops() const { return oversizeDrops_; }
    // Packets skipped unread: longer than kMaxBodyLength, or text too big to parse.
    uint64_t skippedBodies() const { return skippedBodies_; }

    // Bytes waiting for the rest of their packet.
    int32_t pendingSize() const { return baseBuf.GetSize(); }
    // Bytes of a skipped packet still to come.
    uint64_t skipping() const { return skipRemaining_; }
    const XWBaseBuffer& receiveBuffer() const { return baseBuf; }
    const XWBaseBuffer& decompressBuffer() const { return uncompressBuf; }

private:
    void receiveChunk(const uint8_t* chunk, size_t size, const ObjectHandler& onObject, const FlatHandler* onFlat);
    void handleOne(const uint8_t* packet, const BarragePacketHeader& header, const ObjectHandler& onObject,
                   const FlatHandler* onFlat);
    void handleBody(const uint8_t* body, uint32_t bodyLength, uint32_t uncompressedLength,
                    const ObjectHandler& onObject, const FlatHandler* onFlat);
    void dispatchFlat(const ObjectHandler& onObject, const FlatHandler& onFlat);

    // One inflate stream, reset for each body: setting one up per packet costs more than
    // inflating a short batch.
    struct Inflater;
    bool inflateBody(const uint8_t* body, uint32_t bodyLength, uint32_t textLength, size_t& produced);

    // The last packet's value, whose storage the next one reuses (a text longer than this
    // lets it go).
    static constexpr size_t kMaxKeptText = 64 * 1024;

    // An object read on its own goes into the tree of the last object of its command, so it
    // mostly finds its own shape in place (lines of different commands alternate in a batch).
    static constexpr size_t kMaxCommandTrees = 8;
    static constexpr size_t kMaxCommandName = 32;
    // Where each member of a tree's object, in the tree's own (sorted) order, was in the text
    // of the object last built into it: an object of the same keys then finds its slots in one
    // walk over the tree instead of a lookup for each. Checked against the tree's keys before
    // use, so a tree the handler changed or took is only a miss.
    struct Shape {
        std::vector<uint8_t> outer;
        std::vector<uint8_t> inner;  // of its one inner object
    };
    struct CommandTree {
        std::string name;
        Json::Value tree;
        Shape shape;
    };
    CommandTree& treeFor(const BarrageFlatReader::Object& object);
    bool buildFlatObject(const BarrageFlatReader::Object& object, Json::Value& tree, Shape& shape);

    std::unique_ptr<Inflater> inflater_;
    Json::Value tree_;
    CommandTree otherTree_;  // of an object of no command kept in commandTrees_
    std::vector<CommandTree> commandTrees_;
    base::JsonStrictReader json_;  // and the values its arrays gave up
    BarrageFlatReader flat_;
    XWBaseBuffer baseBuf;        // unconsumed bytes of the stream
    XWBaseBuffer uncompressBuf;  // one inflated body at a time, reused
    uint64_t oversizeDrops_ = 0;
    uint64_t skippedBodies_ = 0;
    uint64_t skipRemaining_ = 0;  // of a packet too long to read, dropped as it arrives
    bool receiving_ = false;
    bool discardRequested_ = false;
};
