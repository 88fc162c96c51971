/*
 * Answers STUN Binding Requests over UDP, with deliberate variations chosen by mode. onReadable
 * counts and stores each datagram, then passes its bytes and sender to buildAnswer, which keeps no
 * state. Mode, threshold and count are atomics, and lock_ guards only the stored request.
 */
#include "tools/standin/StunServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <memory>

#include "tools/standin/StunBytes.h"
#include "tools/standin/Datagrams.h"

namespace standin {
namespace {

constexpr uint32_t kCookie = 0x2112A442;

using stunbytes::addressAttribute;
using stunbytes::put16;

}  // namespace

StunServer::StunServer(Service&) {}

std::string StunServer::lastRequest() const {
    std::lock_guard<std::mutex> g(lock_);
    return lastRequest_;
}

std::string StunServer::buildAnswer(Mode mode, const std::string& request, uint32_t ip, uint16_t port) {
    // A STUN header is 20 bytes, and type 0x0001 is a Binding Request; anything else gets no
    // answer.
    if (request.size() < 20 || uint8_t(request[0]) != 0x00 || uint8_t(request[1]) != 0x01) return "";
    if (mode == Mode::Silent) return "";
    // These 16 bytes are the request's cookie and its 12-byte transaction id, echoed together.
    // Index 15 is thus the id's last byte, and changing it leaves the cookie intact.
    std::string txid = request.substr(4, 16);
    if (mode == Mode::WrongTransaction) txid[15] = char(txid[15] ^ 0x01);
    // The port is XORed with the cookie's upper half: 0x1234 becomes 0x3326.
    const uint16_t xport = uint16_t(port ^ (kCookie >> 16));
    const uint32_t xip = ip ^ kCookie;
    std::string attrs;
    switch (mode) {
    case Mode::XorAndMapped:
    case Mode::WrongTransaction:
        addressAttribute(attrs, 0x0020, xip, xport);
        addressAttribute(attrs, 0x0001, ip, port);
        break;
    case Mode::XorWithDecoy:
        addressAttribute(attrs, 0x0001, 0x0A000001, 9);
        addressAttribute(attrs, 0x0020, xip, xport);
        break;
    case Mode::OldXorType:
        addressAttribute(attrs, 0x8020, xip, xport);
        break;
    case Mode::MappedOnly:
        addressAttribute(attrs, 0x0001, ip, port);
        break;
    case Mode::BadAttributeLength:
        addressAttribute(attrs, 0x0020, xip, xport);
        // Bytes 2 and 3 hold the attribute's length. The message length below stays at the real 12
        // bytes, so the attribute claims to run past the end.
        attrs[2] = char(781 >> 8);
        attrs[3] = char(781 & 0xFF);
        break;
    case Mode::NoAddress:
        put16(attrs, 0x8022);  // SOFTWARE
        put16(attrs, 4);
        attrs += "stub";
        break;
    case Mode::Silent:
        break;
    }
    std::string out;
    put16(out, 0x0101);  // Binding success response
    put16(out, uint16_t(attrs.size()));
    out += txid;
    out += attrs;
    return out;
}

void StunServer::onReadable(int fd) {
    readDatagrams(fd, [&](const std::string& request, const sockaddr_in& from) {
        // Every datagram counts, even one that buildAnswer rejects. With answerFrom(3) the first
        // two are stored but not answered.
        int seen = ++requests_;
        {
            std::lock_guard<std::mutex> g(lock_);
            lastRequest_ = request;
        }
        if (seen < answerFrom_.load()) return;
        sendDatagram(fd, buildAnswer(Mode(mode_.load()), request, ntohl(from.sin_addr.s_addr), ntohs(from.sin_port)),
                     from);
    });
}

void StunServer::install(Service& service) {
    auto server = std::make_shared<StunServer>(service);
    // The callback holds a bare pointer, so the server must outlive the socket's last callback.
    StunServer* raw = server.get();
    server->port_ = service.addUdpSocket("stun", [raw](int fd) { raw->onReadable(fd); });
    service.setFeatureState("stun", server);
}

STANDIN_FEATURE(stun, StunServer::install)

}  // namespace standin
