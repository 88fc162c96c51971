#include "Network/Barrage/BarragePacketReader.h"

#include <algorithm>
#include <array>
#include <climits>

#include <exception>

#include <zlib.h>

#include "Network/Barrage/BarragePacket.h"
#include "platform/base/Log.h"

namespace {

void dispatch(Json::Value& value, const BarragePacketReader::ObjectHandler& onObject) {
    if (value.isObject()) {
        onObject(value);
    } else if (value.isArray()) {
        for (auto& element : value)
            if (element.isObject()) onObject(element);
    }
}

}  // namespace

struct BarragePacketReader::Inflater {
    z_stream stream{};
    bool ready = false;
    ~Inflater() {
        if (ready) inflateEnd(&stream);
    }
};

BarragePacketReader::BarragePacketReader() = default;
BarragePacketReader::~BarragePacketReader() = default;

// The same outcome as zlib's uncompress into textLength bytes: the whole stream must end
// within them (bytes after its end are ignored). Finishing in one call also spares zlib
// keeping a window of the text.
bool BarragePacketReader::inflateBody(const uint8_t* body, uint32_t bodyLength, uint32_t textLength,
                                      size_t& produced) {
    if (!inflater_) inflater_ = std::make_unique<Inflater>();
    z_stream& s = inflater_->stream;
    if (!inflater_->ready) {
        if (inflateInit(&s) != Z_OK) return false;
        inflater_->ready = true;
    } else if (inflateReset(&s) != Z_OK) {
        return false;
    }
    s.next_in = const_cast<Bytef*>(body);
    s.avail_in = bodyLength;
    s.next_out = uncompressBuf.GetBuffer();
    s.avail_out = textLength;
    int rc = inflate(&s, Z_FINISH);
    produced = s.total_out;
    return rc == Z_STREAM_END;
}

void BarragePacketReader::handleBody(const uint8_t* body, uint32_t bodyLength, uint32_t uncompressedLength,
                                     const ObjectHandler& onObject, const FlatHandler* onFlat) {
    const uint8_t* text = body;
    size_t textLength = bodyLength;
    if (uncompressedLength != 0) {
        if (uncompressedLength > kMaxBodyLength) {
            ++skippedBodies_;
            return;
        }
        uncompressBuf.SetSize(int32_t(uncompressedLength));
        if (!inflateBody(body, bodyLength, uncompressedLength, textLength)) return;
        text = uncompressBuf.GetBuffer();
    }
    // Plain text is checked whole first and its objects are offered as text: a tree is built
    // only for those the handler asks for. Anything else takes the full parse.
    const bool flat = onFlat && flat_.read(std::string_view(reinterpret_cast<const char*>(text), textLength),
                                           BarrageJson::kMaxValues - 1);
    if (!flat && !BarrageJson::parseReusing(text, textLength, tree_, json_)) return;
    // The tree stays for the next packet to reuse, unless it came from a big one.
    struct Release {
        BarragePacketReader& reader;
        bool big;
        ~Release() {
            if (!big) return;
            reader.tree_ = Json::Value();
            reader.otherTree_ = CommandTree();
            reader.commandTrees_.clear();
            reader.json_.releaseStorage();
        }
    } release{*this, textLength > kMaxKeptText};
    if (flat)
        dispatchFlat(onObject, *onFlat);
    else
        dispatch(tree_, onObject);
}

void BarragePacketReader::dispatchFlat(const ObjectHandler& onObject, const FlatHandler& onFlat) {
    for (const BarrageFlatReader::Object& object : flat_.objects()) {
        if (onFlat(object)) continue;
        if (Json::Value* tree = buildTree(object)) onObject(*tree);
    }
}

Json::Value* BarragePacketReader::buildTree(const BarrageFlatReader::Object& object) {
    // The whole text parsed, so each of its objects does.
    const auto* text = reinterpret_cast<const uint8_t*>(object.text.data());
    CommandTree& kept = treeFor(object);
    Json::Value& tree = kept.tree;
    if (!buildFlatObject(object, tree, kept.shape) && !BarrageJson::parseReusing(text, object.text.size(), tree, json_))
        return nullptr;
    return &tree;
}

namespace {

bool isScalar(BarrageFlatReader::Kind kind) {
    using Kind = BarrageFlatReader::Kind;
    return kind == Kind::String || kind == Kind::Integer || kind == Kind::True || kind == Kind::False ||
           kind == Kind::Null;
}

// Fills tree with the object's members, in place when it has the same keys; inner is the one
// member whose value is the object innerObject. Offsets count from base.
// Finds the tree's slot for each member when the tree has the members of the object shape
// was made from, in one walk over the tree: true when every key matched.
bool slotsByShape(const BarrageFlatReader::Object& object, Json::Value& tree, const std::vector<uint8_t>& shape,
                  std::array<Json::Value*, BarrageFlatReader::kMaxMembers>& slots) {
    if (shape.size() != object.count || !tree.isObject() || tree.size() != object.count) return false;
    size_t j = 0;
    for (auto it = tree.begin(), end = tree.end(); it != end; ++it, ++j) {
        const char* keyEnd = nullptr;
        const char* key = it.memberName(&keyEnd);
        const size_t i = shape[j];
        // shape is a permutation, so matching every key also rules out a repeated one.
        if (object.members[i].key != std::string_view(key, size_t(keyEnd - key))) return false;
        slots[i] = &*it;
    }
    return true;
}

// The shape of the tree just filled: for each of its members in order, the member's place in
// the text. Empty when two members shared a slot (a repeated key).
void noteShape(const BarrageFlatReader::Object& object, Json::Value& tree,
               const std::array<Json::Value*, BarrageFlatReader::kMaxMembers>& slots, std::vector<uint8_t>& shape) {
    shape.clear();
    if (tree.size() != object.count) return;
    for (auto it = tree.begin(), end = tree.end(); it != end; ++it) {
        const Json::Value* slot = &*it;
        size_t i = 0;
        while (i < object.count && slots[i] != slot) ++i;
        if (i == object.count) {
            shape.clear();
            return;
        }
        shape.push_back(uint8_t(i));
    }
}

void fillFlatObject(const BarrageFlatReader::Object& object, Json::Value& tree, const char* base,
                    const BarrageFlatReader::Member* inner, const BarrageFlatReader::Object* innerObject,
                    std::vector<uint8_t>& shape, std::vector<uint8_t>* innerShape) {
    using Kind = BarrageFlatReader::Kind;
    std::array<Json::Value*, BarrageFlatReader::kMaxMembers> slots{};
    const bool known = slotsByShape(object, tree, shape, slots);
    bool inPlace = known || (tree.isObject() && tree.size() == object.count);
    for (size_t i = 0; i < object.count && inPlace && !known; ++i) {
        const std::string_view key = object.members[i].key;
        // find is const only; the tree is ours to write.
        slots[i] = const_cast<Json::Value*>(tree.find(key.data(), key.data() + key.size()));
        inPlace = slots[i] != nullptr;
        for (size_t j = 0; j < i && inPlace; ++j) inPlace = slots[j] != slots[i];  // a repeated key
    }
    if (!inPlace) {
        tree = Json::Value(Json::objectValue);
        // A repeated key gets one slot, written last by its last value, as the parse does.
        for (size_t i = 0; i < object.count; ++i) {
            const std::string_view key = object.members[i].key;
            slots[i] = tree.demand(key.data(), key.data() + key.size());
        }
    }
    if (!known) noteShape(object, tree, slots, shape);
    for (size_t i = 0; i < object.count; ++i) {
        const BarrageFlatReader::Member& m = object.members[i];
        Json::Value& slot = *slots[i];
        if (&m == inner) {
            fillFlatObject(*innerObject, slot, base, nullptr, nullptr, *innerShape, nullptr);
            continue;
        }
        const char* start = m.value.data();
        const char* limit = start + m.value.size();
        switch (m.kind) {
        case Kind::String: {
            const char* b = nullptr;
            const char* e = nullptr;
            if (!slot.isString() || !slot.getString(&b, &e) || std::string_view(b, size_t(e - b)) != m.value) {
                Json::Value fresh(start, limit);
                slot.swapPayload(fresh);
            }
            --start;  // the quotes
            ++limit;
            break;
        }
        // A slot that already holds the value (a type or a room that stays) is left as it is.
        case Kind::Integer: {
            const Json::Int64 value = BarrageFlatReader::integer(m);
            if (slot.type() == Json::intValue && slot.asInt64() == value) break;
            Json::Value fresh(value);
            slot.swapPayload(fresh);
            break;
        }
        case Kind::True:
        case Kind::False: {
            const bool value = m.kind == Kind::True;
            if (slot.type() == Json::booleanValue && slot.asBool() == value) break;
            Json::Value fresh(value);
            slot.swapPayload(fresh);
            break;
        }
        default: {
            if (slot.type() == Json::nullValue) break;
            Json::Value fresh;
            slot.swapPayload(fresh);
        }
        }
        slot.setOffsetStart(start - base);
        slot.setOffsetLimit(limit - base);
    }
    tree.setOffsetStart(object.text.data() - base);
    tree.setOffsetLimit(object.text.data() + object.text.size() - base);
}

}  // namespace

// An object of plain scalar members (a system line, most small commands), or of such members
// and one object of them (a gift and its data), is built from what the text check found, into
// the tree of its command. The tree is what the full parse of the object's text gives (offsets
// counted from its '{').
bool BarragePacketReader::buildFlatObject(const BarrageFlatReader::Object& object, Json::Value& tree, Shape& shape) {
    if (!object.members) return false;
    const BarrageFlatReader::Member* inner = nullptr;
    for (size_t i = 0; i < object.count; ++i) {
        const BarrageFlatReader::Member& m = object.members[i];
        if (isScalar(m.kind)) continue;
        if (m.kind != BarrageFlatReader::Kind::Object || inner) return false;
        inner = &m;
    }
    BarrageFlatReader::Object innerObject{};
    if (inner) {
        // The text check lists the members of an object's first inner object.
        if (inner != object.inner || !object.innerMembers) return false;
        innerObject = {inner->value, object.innerMembers, object.innerCount};
        for (size_t i = 0; i < innerObject.count; ++i)
            if (!isScalar(innerObject.members[i].kind)) return false;
    }
    fillFlatObject(object, tree, object.text.data(), inner, inner ? &innerObject : nullptr, shape.outer,
                   &shape.inner);
    return true;
}

BarragePacketReader::CommandTree& BarragePacketReader::treeFor(const BarrageFlatReader::Object& object) {
    const BarrageFlatReader::Member* cmdid = object.members ? object.find("cmdid") : nullptr;
    if (!cmdid || cmdid->kind != BarrageFlatReader::Kind::String || cmdid->value.size() > kMaxCommandName)
        return otherTree_;
    for (CommandTree& kept : commandTrees_)
        if (kept.name == cmdid->value) return kept;
    if (commandTrees_.size() == kMaxCommandTrees) return otherTree_;
    commandTrees_.push_back(CommandTree{std::string(cmdid->value), Json::Value(), Shape()});
    return commandTrees_.back();
}

void BarragePacketReader::handleOne(const uint8_t* packet, const BarragePacketHeader& header,
                                    const ObjectHandler& onObject, const FlatHandler* onFlat) {
    // Whatever one packet or its handler does, the packets after it are still read.
    try {
        handleBody(packet + BarragePacketHeader::kSize, header.bodyLength, header.uncompressedLength, onObject, onFlat);
    } catch (const std::exception& e) {
        base::log(base::LogLevel::Warning, std::string("chat packet dropped: ") + e.what());
    } catch (...) {
        base::log(base::LogLevel::Warning, "chat packet dropped");
    }
}

void BarragePacketReader::receive(const uint8_t* chunk, size_t size, const ObjectHandler& onObject) {
    receiveChunk(chunk, size, onObject, nullptr);
}

void BarragePacketReader::receive(const uint8_t* chunk, size_t size, const ObjectHandler& onObject,
                                  const FlatHandler& onFlat) {
    receiveChunk(chunk, size, onObject, &onFlat);
}

void BarragePacketReader::receiveChunk(const uint8_t* chunk, size_t size, const ObjectHandler& onObject,
                                       const FlatHandler* onFlat) {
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
        handleOne(data + pos, header, onObject, onFlat);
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
