/*
 * Gathers outgoing datagrams per thread for sendmmsg, and reads incoming ones with recvmmsg into
 * slots that are cut back into datagrams. UdpSend and UdpSendHeld queue while a UdpSendScope is
 * open; closing the outermost scope first lets listed owners send, then flushes. Flush joins
 * neighbours of one address into segmented messages and falls back to plain sends when the kernel
 * refuses them. On the way in, full packets can reach a run sink together with their payload
 * block, which the sink may keep; other sizes are reassembled and split. Probe results and offload
 * switches are shared by all threads.
 */
#include "p2p/core/net/UdpBatch.h"

#include <netinet/udp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace {
// One GSO send at most: what an IPv4 datagram holds, and the kernel's oldest segment limit.
constexpr uint32_t kGsoMaxBytes = 65000;
constexpr int kGsoMaxSegments = 64;
constexpr int kCoalescedSlots = 8;
constexpr int kCoalescedSlotSize = 65536;
constexpr int kPlainSlots = 32;
constexpr int kPlainSlotSize = 2048;
// Room per slot for the control message in which the kernel reports the segment size of a
// coalesced read.
constexpr int kControlSize = 64;

std::once_flag g_probeOnce;
UdpOffload g_probed;
std::atomic<bool> g_gsoAllowed{true};
std::atomic<bool> g_groAllowed{true};
std::atomic<bool> g_gsoFailed{false};  // the kernel refused a segmented send it could not route

// Setting each option on a throwaway socket shows whether the kernel knows it. If no socket can be
// made, both stay false, and call_once does not probe again.
void Probe() {
    int fd = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (fd < 0) return;
    int size = 1400;
    g_probed.gso = ::setsockopt(fd, IPPROTO_UDP, UDP_SEGMENT, &size, sizeof size) == 0;
    int on = 1;
    g_probed.gro = ::setsockopt(fd, IPPROTO_UDP, UDP_GRO, &on, sizeof on) == 0;
    ::close(fd);
}

// Adds the refusal recorded by Flush to the probe and the switch; GetUdpOffload itself does not
// reflect that refusal.
bool GsoUsable() { return GetUdpOffload().gso && !g_gsoFailed.load(std::memory_order_relaxed); }

// Both values are stored as they come, so the caller passes them in network order.
sockaddr_in Address(uint32_t ip, uint16_t port) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = ip;
    to.sin_port = port;
    return to;
}
}  // namespace

UdpOffload GetUdpOffload() {
    std::call_once(g_probeOnce, Probe);
    UdpOffload o = g_probed;
    o.gso = o.gso && g_gsoAllowed.load(std::memory_order_relaxed);
    o.gro = o.gro && g_groAllowed.load(std::memory_order_relaxed);
    return o;
}

void SetUdpOffloadAllowed(bool gso, bool gro) {
    g_gsoAllowed = gso;
    g_groAllowed = gro;
    // Allowing segmentation again also forgets an earlier refusal, so the next flush tries it
    // anew.
    if (gso) g_gsoFailed = false;
}

bool EnableUdpGro(int fd) {
    if (fd < 0 || !GetUdpOffload().gro) return false;
    int on = 1;
    return ::setsockopt(fd, IPPROTO_UDP, UDP_GRO, &on, sizeof on) == 0;
}

CUdpSendBatch::CUdpSendBatch() : m_buffer(new uint8_t[size_t(kMaxDatagrams) * kMaxDatagram]) {}

CUdpSendBatch::~CUdpSendBatch() = default;

namespace {
// What one thread has waiting: its batch, the number of open nested scopes, and the owners to call
// when the outermost one closes. No lock is needed, since no other thread reaches it.
struct ThreadSends {
    CUdpSendBatch batch;
    int depth = 0;
    std::vector<IUdpPendingSends*> owners;
};
ThreadSends& Sends() {
    thread_local std::unique_ptr<ThreadSends> sends;
    // Made on the thread's first use and destroyed when the thread ends; a batch not flushed by
    // then is dropped.
    if (!sends) sends.reset(new ThreadSends);
    return *sends;
}
}  // namespace

UdpSendScope::UdpSendScope() { ++Sends().depth; }

UdpSendScope::~UdpSendScope() {
    ThreadSends& s = Sends();
    if (s.depth == 1) {
        // Still inside the scope: what the owners send gathers in the batch (each flushes it
        // under its own lock). An owner may list itself again meanwhile, so the list is taken.
        while (!s.owners.empty()) {
            std::vector<IUdpPendingSends*> owners;
            owners.swap(s.owners);
            // The whole round sends before the first reference is given back. An owner is not
            // touched after its ReleasePending, which may have ended its life.
            for (IUdpPendingSends* o : owners) o->SendPending();
            for (IUdpPendingSends* o : owners) o->ReleasePending();
        }
    }
    // The depth drops before this last flush, which sends what plain UdpSend calls left in the
    // batch. An inner scope sends nothing here: closing from depth 2 to 1 just counts down.
    if (--s.depth == 0) s.batch.Flush();
}

void UdpSendNow() { Sends().batch.Flush(); }

bool UdpSendsDeferred() { return Sends().depth > 0; }

// Duplicates are not filtered: an owner listed twice gets both calls twice. One listed with no
// scope open waits until the thread's next outermost scope closes.
void UdpDeferSends(IUdpPendingSends* owner) { Sends().owners.push_back(owner); }

namespace {
// With a scope open the datagram is queued, copied or by pointer. Without one it leaves before the
// call returns, so even held bytes are free again at once. The result of sendto is ignored: a
// refused datagram counts as lost.
void Send(int fd, uint32_t ip, uint16_t port, const uint8_t* data, int length, bool copy) {
    ThreadSends& s = Sends();
    if (s.depth > 0) {
        if (copy) {
            s.batch.Add(fd, ip, port, data, length);
        } else {
            s.batch.AddHeld(fd, ip, port, data, length);
        }
        return;
    }
    const sockaddr_in to = Address(ip, port);
    ::sendto(fd, data, size_t(length), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}
}  // namespace

void UdpSend(int fd, uint32_t ip, uint16_t port, const uint8_t* data, int length) {
    Send(fd, ip, port, data, length, true);
}

void UdpSendHeld(int fd, uint32_t ip, uint16_t port, const uint8_t* data, int length) {
    Send(fd, ip, port, data, length, false);
}

void CUdpSendBatch::Add(int fd, uint32_t ip, uint16_t port, const uint8_t* data, int length) {
    Append(fd, ip, port, data, length, true);
}

void CUdpSendBatch::AddHeld(int fd, uint32_t ip, uint16_t port, const uint8_t* data, int length) {
    Append(fd, ip, port, data, length, false);
}

void CUdpSendBatch::Append(int fd, uint32_t ip, uint16_t port, const uint8_t* data, int length, bool copy) {
    // Length 0 passes, as an empty datagram is valid in UDP, but its pointer must still not be
    // null.
    if (!data || length < 0) return;
    if (length > kMaxDatagram) {
        // The queue goes first, so that the long datagram does not overtake earlier ones.
        Flush();
        const sockaddr_in to = Address(ip, port);
        ++m_calls;
        ::sendto(fd, data, size_t(length), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        return;
    }
    // Flushing at 64 items also bounds the buffer: it holds 64 times 1472 bytes, no copy is longer
    // than 1472, and Flush resets the item count and the used bytes together.
    if (m_count == kMaxDatagrams) Flush();
    Item& item = m_items[m_count++];
    item.fd = fd;
    item.ip = ip;
    item.port = port;
    item.length = uint16_t(length);
    if (copy) {
        uint8_t* at = m_buffer.get() + m_used;
        std::memcpy(at, data, size_t(length));
        m_used += uint32_t(length);
        item.data = at;
    } else {
        item.data = data;
    }
}

namespace {
// One kernel message of a flush: datagrams [first, first + count) of one address, segmented
// when count > 1.
struct Message {
    int first;
    int count;
    uint16_t segment;
};
}  // namespace

// Works in three steps: group the items into messages, build all headers, then send run by run.
// The batch ends empty whatever the kernel answered, so nothing is kept for a retry.
void CUdpSendBatch::Flush() {
    if (m_count == 0) return;
    const bool gso = GsoUsable();
    Message messages[kMaxDatagrams];
    int nMessages = 0;
    for (int i = 0; i < m_count;) {
        const Item& head = m_items[i];
        int n = 1;
        uint32_t bytes = head.length;
        // An empty datagram stays a message of its own, since a segment size of 0 could not mark
        // where to cut.
        if (gso && head.length > 0) {
            while (i + n < m_count && n < kGsoMaxSegments) {
                const Item& next = m_items[i + n];
                if (next.fd != head.fd || next.ip != head.ip || next.port != head.port) break;
                // The byte limit ends a run of 1413-byte packets at 46 of them, 64998 bytes,
                // before the segment limit is reached.
                if (next.length > head.length || next.length == 0 || bytes + next.length > kGsoMaxBytes) break;
                // Only the last segment may be shorter.
                if (m_items[i + n - 1].length != head.length) break;
                bytes += next.length;
                ++n;
            }
        }
        messages[nMessages++] = Message{i, n, head.length};
        i += n;
    }

    // Headers for every message, then sendmmsg until all went or were refused.
    mmsghdr headers[kMaxDatagrams];
    // One vector per datagram at most (a message's datagrams that lie end to end share one): the
    // kernel gathers them, so datagrams held by their owners leave without a copy here.
    iovec vectors[kMaxDatagrams];
    // Runs on across all messages; with at most one vector per datagram it cannot pass the array's
    // end.
    int usedVectors = 0;
    sockaddr_in addresses[kMaxDatagrams];
    alignas(cmsghdr) uint8_t control[kMaxDatagrams][CMSG_SPACE(sizeof(uint16_t))];
    // Fills header k and the address and control slots of the same index. The header points into
    // these arrays, so they must outlive the sendmmsg calls below.
    auto build = [&](int k, const Message& m, bool segmented) {
        const Item& head = m_items[m.first];
        addresses[k] = Address(head.ip, head.port);
        iovec* first = vectors + usedVectors;
        for (int j = 0; j < m.count; ++j) {
            const Item& item = m_items[m.first + j];
            if (j > 0) {
                iovec& last = vectors[usedVectors - 1];
                // Copied datagrams follow each other in m_buffer, so a whole run of them shrinks
                // to one vector. Held ones get a vector each unless they happen to touch in
                // memory.
                if (static_cast<const uint8_t*>(last.iov_base) + last.iov_len == item.data) {
                    last.iov_len += item.length;
                    continue;
                }
            }
            vectors[usedVectors].iov_base = const_cast<uint8_t*>(item.data);
            vectors[usedVectors].iov_len = item.length;
            ++usedVectors;
        }
        msghdr& h = headers[k].msg_hdr;
        std::memset(&h, 0, sizeof h);
        h.msg_name = &addresses[k];
        h.msg_namelen = sizeof addresses[k];
        h.msg_iov = first;
        h.msg_iovlen = size_t(vectors + usedVectors - first);
        // The control message tells the kernel where to cut. A single datagram goes without it and
        // leaves as it is.
        if (segmented) {
            std::memset(control[k], 0, sizeof control[k]);
            h.msg_control = control[k];
            h.msg_controllen = sizeof control[k];
            cmsghdr* c = CMSG_FIRSTHDR(&h);
            c->cmsg_level = IPPROTO_UDP;
            c->cmsg_type = UDP_SEGMENT;
            c->cmsg_len = CMSG_LEN(sizeof(uint16_t));
            std::memcpy(CMSG_DATA(c), &m.segment, sizeof m.segment);
        }
        headers[k].msg_len = 0;
    };
    int at = 0;
    for (int k = 0; k < nMessages; ++k) build(k, messages[k], messages[k].count > 1);
    while (at < nMessages) {
        // One call per run of messages on one descriptor.
        int end = at + 1;
        const int fd = m_items[messages[at].first].fd;
        while (end < nMessages && m_items[messages[end].first].fd == fd) ++end;
        ++m_calls;
        // sendmmsg reports an error just when its first message failed; after a partial success it
        // returns the count. So on an error the refused message is the one at index `at`.
        const int r = ::sendmmsg(fd, headers + at, unsigned(end - at), MSG_NOSIGNAL);
        if (r > 0) {
            at += r;
            continue;
        }
        const int e = errno;
        // Interrupted before anything left: the same messages are tried again.
        if (r < 0 && e == EINTR) continue;
        const Message& failed = messages[at];
        if (r < 0 && failed.count > 1 && (e == EIO || e == EINVAL || e == EOPNOTSUPP || e == EMSGSIZE)) {
            // The route cannot take segmented sends (no checksum offload, a small MTU): its
            // datagrams go one by one, and after a device refused, every later send too.
            if (e == EIO) g_gsoFailed = true;
            mmsghdr plain[kGsoMaxSegments];
            iovec plainVectors[kGsoMaxSegments];
            for (int j = 0; j < failed.count; ++j) {
                const Item& item = m_items[failed.first + j];
                plainVectors[j].iov_base = const_cast<uint8_t*>(item.data);
                plainVectors[j].iov_len = item.length;
                std::memset(&plain[j], 0, sizeof plain[j]);
                plain[j].msg_hdr.msg_name = &addresses[at];
                plain[j].msg_hdr.msg_namelen = sizeof addresses[at];
                plain[j].msg_hdr.msg_iov = &plainVectors[j];
                plain[j].msg_hdr.msg_iovlen = 1;
            }
            // Starts over after each partial success at the first datagram not yet sent. A refusal
            // other than an interruption skips one datagram, so the loop always ends.
            for (int j = 0; j < failed.count;) {
                ++m_calls;
                const int q = ::sendmmsg(fd, plain + j, unsigned(failed.count - j), MSG_NOSIGNAL);
                if (q > 0) {
                    j += q;
                } else if (q < 0 && errno == EINTR) {
                    continue;
                } else {
                    ++j;  // this datagram is lost; the reliable layer resends it
                }
            }
            ++at;
            continue;
        }
        // Skips to the next descriptor's run, whose socket may still have room.
        if (r < 0 && (e == EAGAIN || e == EWOULDBLOCK || e == ENOBUFS)) {
            // The socket is full: the rest for it would be refused the same way.
            at = end;
            continue;
        }
        ++at;  // refused (unreachable, bad descriptor): lost like a single sendto's
    }
    // From here on no held pointer is read again, so callers of AddHeld may change or free their
    // bytes.
    m_count = 0;
    m_used = 0;
}

// Undoes the split at kHead: 1413 bytes come back as 13 from the heads and 1400 from the bodies. A
// datagram of 10 bytes lies wholly in its head, and the body is not read.
int UdpRun::Assemble(int i, uint8_t* out) const {
    const int length = Length(i);
    const int head = length < kHead ? length : kHead;
    std::memcpy(out, Head(i), size_t(head));
    if (length > head) std::memcpy(out + kHead, Body(i), size_t(length - head));
    return length;
}

// Fixes the slot layout for the object's life; the buffers wait for the first read.
CUdpRecvBatch::CUdpRecvBatch(bool coalesced)
    : m_coalesced(coalesced),
      m_slots(coalesced ? kCoalescedSlots : kPlainSlots),
      m_slotSize(coalesced ? kCoalescedSlotSize : kPlainSlotSize) {}

CUdpRecvBatch::~CUdpRecvBatch() = default;

int CUdpRecvBatch::ReadPlain(int fd, const Sink& sink) {
    if (!m_buffer) m_buffer.reset(new uint8_t[size_t(m_slots) * size_t(m_slotSize)]);
    mmsghdr headers[kPlainSlots];
    iovec vectors[kPlainSlots];
    sockaddr_in from[kPlainSlots];
    for (int i = 0; i < m_slots; ++i) {
        vectors[i].iov_base = m_buffer.get() + size_t(i) * size_t(m_slotSize);
        vectors[i].iov_len = size_t(m_slotSize);
        msghdr& h = headers[i].msg_hdr;
        // Set up again for each read, because the kernel overwrites the name length and flags.
        h = msghdr{};
        h.msg_name = &from[i];
        h.msg_namelen = sizeof from[i];
        h.msg_iov = &vectors[i];
        h.msg_iovlen = 1;
        headers[i].msg_len = 0;
    }
    // MSG_TRUNC makes each message's length its real length, so a datagram longer than a
    // buffer is seen.
    const int n = ::recvmmsg(fd, headers, unsigned(m_slots), MSG_TRUNC, nullptr);
    if (n < 0) return (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : -1;
    for (int i = 0; i < n; ++i) {
        // No full IPv4 sender address means nothing to hand on, but the message still counts in
        // the returned number.
        if (headers[i].msg_hdr.msg_namelen < sizeof(sockaddr_in)) continue;
        const int length = int(headers[i].msg_len);
        // A datagram of 3000 bytes is reported with length 3000 and stored 2048, so the sink can
        // tell it was cut.
        sink(from[i], static_cast<const uint8_t*>(vectors[i].iov_base), length, length < m_slotSize ? length : m_slotSize);
    }
    return n;
}

void CUdpRecvBatch::Split(const sockaddr_in& from, const uint8_t* data, int length, int stored, int segment,
                          const Sink& sink) {
    // No segment size, or one that covers the whole message, means a single datagram. It is handed
    // on even when cut short.
    if (segment <= 0 || segment >= length) {
        sink(from, data, length, stored);
        return;
    }
    // Coalesced: equal segments, the last one may be shorter; only whole ones are handed on.
    for (int at = 0; at < stored; at += segment) {
        const int size = stored - at < segment ? stored - at : segment;
        // A short piece is good just at the true end. Length 2500 in segments of 1000 gives 1000,
        // 1000 and 500; had just 2300 bytes been stored, the last 300 would be dropped as a
        // fragment.
        if (at + size > stored || (size < segment && at + size < length)) break;
        sink(from, data + at, size, size);
    }
}

int CUdpRecvBatch::Read(int fd, const Sink& sink, const RunSink& runSink) {
    if (!m_coalesced) return ReadPlain(fd, sink);
    // Each slot: head, body, head, body ... and a tail, kCoalescedSlotSize bytes in all. A read of
    // full packets puts every header into the heads and the payloads end to end into the block.
    constexpr int kPacket = UdpRun::kHead + UdpRun::kBody;
    // With 1413 bytes per packet this is 46 pairs, 64998 bytes, leaving a tail of 538. That makes
    // 93 vectors per slot and a payload block of 64400 bytes.
    constexpr int kPairs = kCoalescedSlotSize / kPacket;
    constexpr int kTail = kCoalescedSlotSize - kPairs * kPacket;
    constexpr int kVectors = 2 * kPairs + 1;
    constexpr size_t kBodies = size_t(kPairs) * UdpRun::kBody;
    if (!m_buffer) {
        // One slot's size is enough here, as messages are put together one at a time.
        m_buffer.reset(new uint8_t[size_t(m_slotSize)]);
        m_control.reset(new uint8_t[size_t(m_slots) * kControlSize]);
        m_heads.reset(new uint8_t[size_t(m_slots) * kPairs * UdpRun::kHead]);
        m_tails.reset(new uint8_t[size_t(m_slots) * kTail]);
        m_blocks.reset(new std::unique_ptr<uint8_t[]>[size_t(m_slots)]);
        m_vectors.reset(new iovec[size_t(m_slots) * kVectors]);
        for (int i = 0; i < m_slots; ++i) {
            iovec* v = m_vectors.get() + size_t(i) * kVectors;
            uint8_t* heads = m_heads.get() + size_t(i) * kPairs * UdpRun::kHead;
            for (int k = 0; k < kPairs; ++k) {
                v[2 * k].iov_base = heads + size_t(k) * UdpRun::kHead;
                v[2 * k].iov_len = UdpRun::kHead;
                // The body's address is left open: it is set below whenever the slot gets a block.
                v[2 * k + 1].iov_len = UdpRun::kBody;
            }
            v[kVectors - 1].iov_base = m_tails.get() + size_t(i) * kTail;
            v[kVectors - 1].iov_len = kTail;
        }
    }
    mmsghdr headers[kCoalescedSlots];
    sockaddr_in from[kCoalescedSlots];
    for (int i = 0; i < m_slots; ++i) {
        iovec* v = m_vectors.get() + size_t(i) * kVectors;
        if (!m_blocks[i]) {
            // A block given away with a run is replaced (not zeroed: the kernel writes it).
            m_blocks[i].reset(new (std::nothrow) uint8_t[kBodies]);
            // Fails before the socket is read, so no datagram is lost. Slots already filled keep
            // their blocks for the next call.
            if (!m_blocks[i]) {
                errno = ENOMEM;
                return -1;
            }
            for (int k = 0; k < kPairs; ++k) v[2 * k + 1].iov_base = m_blocks[i].get() + size_t(k) * UdpRun::kBody;
        }
        msghdr& h = headers[i].msg_hdr;
        h = msghdr{};
        h.msg_name = &from[i];
        h.msg_namelen = sizeof from[i];
        h.msg_iov = v;
        h.msg_iovlen = kVectors;
        h.msg_control = m_control.get() + size_t(i) * kControlSize;
        // The kernel replaces this with the length it used, so it must be restored before every
        // read.
        h.msg_controllen = kControlSize;
        headers[i].msg_len = 0;
    }
    const int n = ::recvmmsg(fd, headers, unsigned(m_slots), MSG_TRUNC, nullptr);
    if (n < 0) return (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : -1;
    for (int i = 0; i < n; ++i) {
        const msghdr& h = headers[i].msg_hdr;
        const int length = int(headers[i].msg_len);
        const int stored = length < m_slotSize ? length : m_slotSize;
        if (h.msg_namelen < sizeof(sockaddr_in)) continue;
        // Stays 0 when the kernel attached no size, which means the message is one datagram.
        int segment = 0;
        for (cmsghdr* c = CMSG_FIRSTHDR(const_cast<msghdr*>(&h)); c; c = CMSG_NXTHDR(const_cast<msghdr*>(&h), c)) {
            if (c->cmsg_level == IPPROTO_UDP && c->cmsg_type == UDP_GRO && c->cmsg_len >= CMSG_LEN(sizeof(int))) {
                std::memcpy(&segment, CMSG_DATA(c), sizeof segment);
            }
        }
        const bool single = segment <= 0 || segment >= length;
        // A run needs every header to fall into a head. That holds for segments of exactly 1413
        // bytes, or for one datagram up to that length; segments of 1000 would start in the middle
        // of a body. Empty messages take the path below.
        if (length > 0 && stored == length && (single ? length <= kPacket : segment == kPacket)) {
            UdpRun run;
            run.heads = static_cast<const uint8_t*>(headers[i].msg_hdr.msg_iov[0].iov_base);
            run.bodies = m_blocks[i].get();
            run.capacity = kBodies;
            run.segment = single ? length : segment;
            // Rounds up for a shorter last datagram: length 3326 in segments of 1413 gives count 3
            // and last 3326 - 2826 = 500.
            run.count = single ? 1 : (length + segment - 1) / segment;
            run.last = length - (run.count - 1) * run.segment;
            if (runSink) {
                runSink(from[i], run);
                // Giving up the pointer leaves the slot empty, and the next Read puts a new block
                // there. If the sink did not take it, the block is overwritten by the next read,
                // so its bytes hold just for the call.
                if (run.taken) (void)m_blocks[i].release();  // the sink's now
            } else {
                for (int k = 0; k < run.count; ++k) {
                    // The buffer is reused for the next datagram, so the sink must finish with the
                    // bytes before it returns.
                    const int size = run.Assemble(k, m_buffer.get());
                    sink(from[i], m_buffer.get(), size, size);
                }
            }
            continue;
        }
        // Other sizes: the message put together again from its pieces.
        int at = 0;
        const iovec* pieces = headers[i].msg_hdr.msg_iov;
        // Walks the vectors in the order the kernel filled them: 3000 bytes come back as 13, 1400,
        // 13, 1400, 13 and 161. The minimum stops the copy at what was stored.
        for (int v = 0; v < kVectors && at < stored; ++v) {
            const int piece = std::min(int(pieces[v].iov_len), stored - at);
            std::memcpy(m_buffer.get() + at, pieces[v].iov_base, size_t(piece));
            at += piece;
        }
        Split(from[i], m_buffer.get(), length, stored, segment, sink);
    }
    // Counts kernel messages, including those skipped for lack of an address, so it can differ
    // from the number of datagrams handed on.
    return n;
}
