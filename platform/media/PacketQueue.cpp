#include "platform/media/PacketQueue.h"

extern "C" {
#include <libavcodec/packet.h>
}

namespace media {

void PacketQueue::push(AVPacket* packet, int serial) {
    bytes_ += static_cast<size_t>(packet->size) + sizeof(AVPacket);
    items_.push_back({packet, serial});
}

AVPacket* PacketQueue::pop(int& serial) {
    if (items_.empty()) return nullptr;
    Item item = items_.front();
    items_.pop_front();
    bytes_ -= static_cast<size_t>(item.packet->size) + sizeof(AVPacket);
    serial = item.serial;
    return item.packet;
}

void PacketQueue::clear() {
    for (Item& item : items_) av_packet_free(&item.packet);
    items_.clear();
    bytes_ = 0;
}

}  // namespace media
