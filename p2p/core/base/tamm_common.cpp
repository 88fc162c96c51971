#include "p2p/core/base/tamm_common.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <algorithm>
#include <string>

#include "p2p/core/base/EngineSettings.h"
#include "p2p/core/base/tamm_log.h"
#include "p2p/core/base/thread.h"

namespace {

std::atomic<IDnsCache*> g_dnsCache{nullptr};

constexpr uint32_t kTeaDelta = 0x9E3779B9u;
constexpr int kBufferCycles = 16;

uint32_t resolveDirect(const char* host) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &result) != 0 || !result) return 0;
    uint32_t ip = reinterpret_cast<sockaddr_in*>(result->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(result);
    return ip;
}

void bufferKey(uint32_t seed, uint32_t key[4]) {
    CEngineSettings settings = CEngineSettings::Get();
    key[0] = seed;
    for (int i = 0; i < 3; ++i) key[i + 1] = seed + settings.teaKeyWords[i];
}

uint32_t readLe32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

void writeLe32(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

template <class BlockFn>
unsigned char* cipherBuffer(unsigned char* buffer, int length, uint32_t seed, BlockFn block) {
    if (!buffer || length <= 0) return buffer;
    uint32_t key[4];
    bufferKey(seed, key);
    int whole = length / 8 * 8;
    for (int i = 0; i < whole; i += 8) {
        uint32_t v[2] = {readLe32(buffer + i), readLe32(buffer + i + 4)};
        block(v, key, kBufferCycles);
        writeLe32(buffer + i, v[0]);
        writeLe32(buffer + i + 4, v[1]);
    }
    for (int i = whole; i < length; ++i) buffer[i] = static_cast<unsigned char>(~buffer[i]);
    return buffer;
}

}  // namespace

void TammSetDnsCache(IDnsCache* cache) { g_dnsCache.store(cache); }

char* IpToStr(uint32_t ip, char* buffer) {
    if (!buffer) return nullptr;
    in_addr addr{};
    addr.s_addr = ip;
    return inet_ntop(AF_INET, &addr, buffer, 16) ? buffer : nullptr;
}

unsigned int ParseDecimalRange(const char* text, int first, int last) {
    if (!text || first < 0 || last < first) return 0;
    unsigned int value = 0;
    for (int i = first; i <= last; ++i) {
        char c = text[i];
        if (c < '0' || c > '9') return 0;
        value = value * 10 + static_cast<unsigned int>(c - '0');
    }
    return value;
}

uint32_t DnsParse(const char* hostPort) {
    if (!hostPort) return 0;
    std::string host(hostPort);
    size_t colon = host.find(':');
    if (colon != std::string::npos) host.resize(colon);
    if (host.empty()) return 0;

    in_addr addr{};
    if (inet_pton(AF_INET, host.c_str(), &addr) == 1 && addr.s_addr != 0 && addr.s_addr != INADDR_NONE)
        return addr.s_addr;

    IDnsCache* cache = g_dnsCache.load();
    if (!cache) {
        uint32_t ip = resolveDirect(host.c_str());
        if (ip == 0) TammWriteLog(1, "DNS parse %s failed,ip = 0!\n", host.c_str());
        return ip;
    }
    cache->AddHost(host.c_str());
    for (int attempt = 0; attempt < 500; ++attempt) {
        uint32_t ip = 0;
        if (cache->GetIp(host.c_str(), &ip) == 0) {
            if (ip == 0) TammWriteLog(1, "DNS parse %s failed,ip = 0!\n", host.c_str());
            return ip;
        }
        TammSleep(10);
    }
    TammWriteLog(0, "DNS parse %s failed!\n", host.c_str());
    return 0;
}

int DnsParseNoWait(const char* hostPort, uint32_t* ip) {
    if (!hostPort || !ip) return 0;
    *ip = 0;
    std::string host(hostPort);
    host.resize(std::min(host.size(), host.find(':')));
    if (host.empty()) return 0;
    in_addr addr{};
    if (inet_pton(AF_INET, host.c_str(), &addr) == 1 && addr.s_addr != INADDR_NONE) {
        *ip = addr.s_addr;
        return 0;
    }
    IDnsCache* cache = g_dnsCache.load();
    if (!cache) {
        *ip = resolveDirect(host.c_str());
        return 0;
    }
    cache->AddHost(host.c_str());
    return cache->GetIp(host.c_str(), ip) == 0 ? 0 : 1;
}

int ParseServerIp(uint32_t* ip, const char* host) {
    uint32_t resolved = DnsParse(host);
    if (resolved == 0) return -1;
    if (ip) *ip = resolved;
    return 0;
}

uint32_t CalcCrc32(const unsigned char* data, uint8_t length) {
    static const uint32_t kTable[16] = {
        0x00000000u, 0x1DB71064u, 0x3B6E20C8u, 0x26D930ACu, 0x76DC4190u, 0x6B6B51F4u, 0x4DB26158u, 0x5005713Cu,
        0xEDB88320u, 0xF00F9344u, 0xD6D6A3E8u, 0xCB61B38Cu, 0x9B64C2B0u, 0x86D3D2D4u, 0xA00AE278u, 0xBDBDF21Cu};
    uint32_t crc = 0xFFFFFFFFu;
    if (!data) return crc;
    for (unsigned i = 0; i < length; ++i) {
        crc = kTable[(crc ^ data[i]) & 15] ^ (crc >> 4);
        crc = kTable[(crc ^ (data[i] >> 4)) & 15] ^ (crc >> 4);
    }
    return crc;
}

uint32_t GetPieceSize(int64_t length) {
    constexpr uint32_t kSmall = 16384;
    if (length <= 2097152) return kSmall;
    float root = std::sqrt(static_cast<float>(length / 4096));
    uint16_t n = static_cast<uint16_t>(static_cast<uint32_t>(root));
    for (int bit = 12; bit >= 0; --bit) {
        if (n & (1u << bit)) return (1u << bit) * 1024u;
    }
    return kSmall;
}

void TammTeaEncryptBlock(uint32_t v[2], const uint32_t key[4], int cycles) {
    uint32_t l = v[0], r = v[1], sum = 0;
    for (int i = 0; i < cycles; ++i) {
        sum += kTeaDelta;
        l += ((r << 4) + key[0]) ^ (r + sum) ^ ((r >> 5) + key[1]);
        r += ((l << 4) + key[2]) ^ (l + sum) ^ ((l >> 5) + key[3]);
    }
    v[0] = l;
    v[1] = r;
}

void TammTeaDecryptBlock(uint32_t v[2], const uint32_t key[4], int cycles) {
    uint32_t l = v[0], r = v[1], sum = kTeaDelta * static_cast<uint32_t>(cycles);
    for (int i = 0; i < cycles; ++i) {
        r -= ((l << 4) + key[2]) ^ (l + sum) ^ ((l >> 5) + key[3]);
        l -= ((r << 4) + key[0]) ^ (r + sum) ^ ((r >> 5) + key[1]);
        sum -= kTeaDelta;
    }
    v[0] = l;
    v[1] = r;
}

unsigned char* TammEncryptBuffer(unsigned char* buffer, int length, uint32_t seed) {
    return cipherBuffer(buffer, length, seed, TammTeaEncryptBlock);
}

unsigned char* TammDecryptBuffer(unsigned char* buffer, int length, uint32_t seed) {
    return cipherBuffer(buffer, length, seed, TammTeaDecryptBlock);
}

char* TammItoa(unsigned long long value, char* buffer, int radix) {
    thread_local char shared[72];
    if (radix < 2 || radix > 16) radix = 10;
    char digits[72];
    int count = 0;
    do {
        digits[count++] = "0123456789abcdef"[value % static_cast<unsigned>(radix)];
        value /= static_cast<unsigned>(radix);
    } while (value != 0);
    for (int i = 0; i < count; ++i) shared[i] = digits[count - 1 - i];
    shared[count] = '\0';
    if (buffer) memcpy(buffer, shared, static_cast<size_t>(count) + 1);
    return shared;
}

int TammMemcpyS(void* destination, size_t size, const void* source, size_t length) {
    if (length > size || (!destination && length) || (!source && length)) return -1;
    if (length) memmove(destination, source, length);
    return 0;
}

int TammStrcpyS(char* destination, size_t size, const char* text) {
    if (!destination || !text) return -1;
    size_t length = strlen(text);
    if (length + 1 > size) return -1;
    memcpy(destination, text, length + 1);
    return 0;
}

int TammStrupr(char* text) {
    if (!text) return 0;
    for (; *text; ++text)
        if (*text >= 'a' && *text <= 'z') *text = static_cast<char>(*text - 'a' + 'A');
    return 0;
}

int TammGetLastError() { return errno; }
