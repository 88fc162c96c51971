#pragma once
// FIFO of demuxed packets for one stream, tagged with the seek serial they belong to.
// Not locked itself: the player guards its queues with its own mutex, so that buffering
// decisions see the queues and the clock together.
#include <cstddef>
#include <deque>

struct AVPacket;

namespace media {

class PacketQueue {
public:
    PacketQueue() = default;
    ~PacketQueue() { clear(); }
    PacketQueue(const PacketQueue&) = delete;
    PacketQueue& operator=(const PacketQueue&) = delete;

    // Takes ownership of packet.
    void push(AVPacket* packet, int serial);
    // Null when empty; the caller owns the result.
    AVPacket* pop(int& serial);
    void clear();

    bool empty() const { return items_.empty(); }
    size_t count() const { return items_.size(); }
    size_t bytes() const { return bytes_; }

private:
    struct Item {
        AVPacket* packet;
        int serial;
    };
    std::deque<Item> items_;
    size_t bytes_ = 0;
};

}  // namespace media
