/*
 * Guesses the protocol of a connection from the first bytes received, without changing them.
 * SniffProtocol expects the opening of a conversation and looks for handshakes, while
 * ResniffProtocol accepts data that starts with an ordinary message. Both try the scrambled forms
 * on a decoded copy before falling back to plain BitTorrent framing, and the first match wins. A
 * result of 0 means not recognised, and does not tell too few bytes from a foreign protocol.
 */
#include "p2p/core/peers/ProtocolSniffer.h"

#include <cstring>

#include "p2p/core/net/Scrambler.h"
#include "p2p/core/peers/BtDispatch.h"
#include "p2p/core/peers/Dispatch.h"
#include "p2p/core/peers/ScrambledFrame.h"
#include "p2p/core/peers/TliveDispatch.h"

namespace {

bool startsWith(const uint8_t* bytes, uint32_t n, const char* text) {
    size_t m = std::strlen(text);
    return n >= m && std::memcmp(bytes, text, m) == 0;
}

// A complete request head with a Content-Length that is a number other than 0.
bool httpRule(const uint8_t* bytes, uint32_t n) {
    if (n < 5 || !startsWith(bytes, n, "POST ")) return false;
    const void* end = memmem(bytes, n, "\r\n\r\n", 4);
    if (!end) return false;
    uint32_t head = uint32_t(static_cast<const uint8_t*>(end) - bytes);
    static const char kField[] = "Content-Length: ";
    // The search stops at the blank line, so a matching text in the request body is not taken for
    // the header.
    const uint8_t* field = static_cast<const uint8_t*>(memmem(bytes, head, kField, sizeof kField - 1));
    if (!field) return false;
    uint64_t value = 0;
    bool any = false;
    for (const uint8_t* d = field + sizeof kField - 1; d < bytes + head && *d >= '0' && *d <= '9'; ++d) {
        // Digits past this bound are skipped, so a very long number can neither overflow nor wrap
        // round to 0; leading zeros are harmless.
        if (value < 1000000000ull) value = value * 10 + uint64_t(*d - '0');
        any = true;
    }
    return any && value != 0;
}

// A whole scrambled frame at the start whose message is `messageBytes` long (the handshake
// frames), decoded into `copy`; the message then starts at 17 + pad. Its pad must keep the frame
// within the sniff window (W + 8 bytes).
bool handshakeFrame(const uint8_t* bytes, uint32_t n, const ScrambleScheme& scheme, uint32_t messageBytes,
                    uint8_t* copy, uint32_t& messageAt) {
    uint8_t plain[1024], scratch[1028];
    ScrambledHead head = DecodeScrambledHead(bytes, n, scheme, plain, scratch, 5);
    if (head.state != ScrambledHead::kValid) return false;
    uint32_t total = kScrambledHeadFixed + head.pad + messageBytes;
    // A frame that has not fully arrived fails like a wrong one. The limit of 108 is also the size
    // of the callers' `copy` buffers, so the copy below relies on it.
    if (total > n || total > 108) return false;
    std::memcpy(copy, bytes, total);
    WriteBackScrambledHead(copy, total, scheme, plain, scratch);
    messageAt = kScrambledHeadFixed + head.pad;
    return true;
}

bool peerWireFrame(const uint8_t* bytes, uint32_t n, ScrambleFunc decode) {
    const ScrambleScheme scheme{100, nullptr, decode, 108};
    uint8_t copy[108];
    uint32_t at = 0;
    if (!handshakeFrame(bytes, n, scheme, kPeerHandshakeSize, copy, at)) return false;
    const uint8_t* m = copy + at;
    if (m[0] == 19 && ContainsText(m, kPeerHandshakeSize, "protocol")) return true;
    // Besides a handshake, two short messages may open the connection: id 12 with length field 25,
    // or id 13 with 2. The frame must still hold kPeerHandshakeSize bytes after the pad.
    uint32_t length = ReadBe32(m);
    return (length == 25 && m[4] == 12) || (length == 2 && m[4] == 13);
}

}  // namespace

int SniffProtocol(const uint8_t* bytes, uint32_t n, int32_t transport) {
    if (!bytes || n == 0) return 0;
    // Live peers connect over TCP or reliable UDP alike.
    if ((transport == TRANSPORT_TCP || transport == TRANSPORT_TUDP) && n >= kScrambledHeadFixed + kLiveHandshakeSize) {
        uint8_t copy[108];
        uint32_t at = 0;
        if (handshakeFrame(bytes, n, ScrambleScheme100(), kLiveHandshakeSize, copy, at) &&
            ContainsText(copy + at + 5, kLiveHandshakeSize - 5, "TLIVE protocol"))
            return PROTOCOL_TLIVE;
    }
    if (transport == TRANSPORT_TCP) {
        if (httpRule(bytes, n)) return PROTOCOL_TAMM_HTTP;
        if (startsWith(bytes, n, kPolicyRequest)) return PROTOCOL_BT;
        if (n >= kScrambledHeadFixed + kPeerHandshakeSize) {
            // The two vendor variants differ here only in the decoding function, so the same bytes
            // are tried with each in turn.
            if (peerWireFrame(bytes, n, &DecodeBuffer)) return PROTOCOL_TAMM;
            if (peerWireFrame(bytes, n, &DecodeBufferEx)) return PROTOCOL_TAMM_PLUS;
        }
    }
    // A partial handshake is enough: the byte 19 followed by "BitTorrent protocol" already matches
    // at 20 bytes. This runs for every transport.
    if (bytes[0] == 19 && ContainsText(bytes, n < kPeerHandshakeSize ? n : kPeerHandshakeSize, "protocol"))
        return PROTOCOL_BT;
    return 0;
}

int ResniffProtocol(const uint8_t* bytes, uint32_t n, int32_t transport) {
    if (!bytes || n == 0) return 0;
    if (transport == TRANSPORT_TCP) {
        if (httpRule(bytes, n)) return PROTOCOL_TAMM_HTTP;
        if (n >= kScrambledMinFrame) {
            uint8_t plain[1024], scratch[1028];
            // A valid scrambled head alone decides here; the message inside is not examined.
            if (DecodeScrambledHead(bytes, n, ScrambleScheme100(), plain, scratch, 4).state == ScrambledHead::kValid)
                return PROTOCOL_TAMM;
            if (DecodeScrambledHead(bytes, n, ScrambleScheme1024(), plain, scratch, 4).state == ScrambledHead::kValid)
                return PROTOCOL_TAMM_PLUS;
        }
    }
    if (n >= 5 && bytes[4] >= 1 && bytes[4] <= 11) {
        // The first message must be there whole: a length field of 5 needs 9 bytes. The 64-bit sum
        // matters, since 0xFFFFFFFF + 4 would wrap to 3 in 32 bits and pass the test.
        uint64_t total = uint64_t(ReadBe32(bytes)) + 4;
        if (total <= n) return PROTOCOL_BT;
    }
    return 0;
}
