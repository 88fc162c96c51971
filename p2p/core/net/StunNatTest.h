#pragma once
// The NAT-type test of the classic STUN tests: Binding Requests with and without CHANGE-REQUEST,
// answered from the server's primary or alternate address. Answers count only when they carry the
// transaction id sent with their probe (secure random) and come from where that probe's answer
// may come from.
#include <cstddef>
#include <cstdint>
#include <string>

#include "p2p/core/net/NetworkInterface.h"

namespace stun {

// Host order throughout.
struct Address {
    uint16_t port = 0;
    uint32_t ip = 0;
};

struct Message {
    uint16_t type = 0;
    uint16_t length = 0;
    uint8_t id[16] = {};
    bool hasMapped = false, hasResponse = false, hasChangeRequest = false, hasSource = false, hasChanged = false,
         hasUsername = false, hasPassword = false, hasIntegrity = false, hasError = false, hasUnknown = false,
         hasReflected = false, hasXorMapped = false, hasXorOnly = false, hasServerName = false, hasSecondary = false;
    Address mapped, response, source, changed, reflected, xorMapped, secondary;
    uint32_t changeFlags = 0;
    std::string username, password, serverName, errorReason;
    uint8_t integrity[20] = {};
    int errorClass = 0, errorNumber = 0;
    uint16_t unknown[8] = {};
    int unknownCount = 0;
};

// Probe numbers (the first id byte).
enum Probe : uint8_t { kTestI = 1, kTestII = 2, kTestIII = 3, kTestI2 = 10, kHairpin = 11 };
constexpr uint32_t kChangeIp = 0x04;
constexpr uint32_t kChangePort = 0x02;

// Decodes one datagram; false (with a line on stderr) when it is not a whole STUN message. The
// header fields are set as soon as 20 bytes are there.
bool StunDecode(const uint8_t* data, size_t length, Message& out);
// The 28-byte Binding Request with CHANGE-REQUEST `flags` and the 16-byte id.
void StunBuildBindingRequest(const uint8_t id[16], uint32_t flags, uint8_t out[28]);
// "host[:port]" (port 3478 by default); false for a port below 1024 or above 65534. A host that
// does not resolve takes the configured fallback address.
bool StunResolveServer(const char* text, Address& out);

// A round of probes goes out every kRoundMs (at once first, and again at once when test I is first
// answered), seven rounds in all; the test ends after kTestDeadlineMs whatever arrives.
constexpr int kRoundMs = 300;
constexpr int kTestDeadlineMs = 5000;

// What the test sequence found.
struct Outcome {
    bool answeredI = false, answeredI2 = false, answeredII = false, answeredIII = false, hairpin = false;
    bool mappedSame = true, portPreserved = false, behindNat = true;
    Address mapped;
};
// The test sequence against the server; false when the sockets could not be opened.
bool StunDetectNatType(const Address& server, uint16_t localPort, Outcome& out);
// The engine's code for an outcome: 0..6, plus 8 without hairpin and 0x10 with the port kept.
int StunNatCode(const Outcome& outcome);

}  // namespace stun

// The NAT-type code with flags, or -1 when the test failed (also for a server text that gives no
// usable address).
int StunNatTest(const char* server, uint16_t localPort);

// The engine's test: the configured primary (0) or secondary (1) server; -1 when none is set.
class CStunNatTest : public INatTypeTest {
public:
    int NatTest(int server) override;
};
