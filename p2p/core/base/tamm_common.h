#pragma once
// Shared conversions of the engine: address text, host resolution with waiting, the CRC of the
// live protocol, piece sizes, bounded copies and the statistics buffer cipher.
#include <cstddef>
#include <cstdint>

// The background resolver that DnsParse waits on (the network layer's DNS cache registers itself).
class IDnsCache {
public:
    virtual ~IDnsCache() = default;
    // Queues the name for resolution; 1 queued, 0 already known.
    virtual int AddHost(const char* host) = 0;
    // 0 when resolved (address in network order, 0 when it failed), 1 when not yet.
    virtual int GetIp(const char* host, uint32_t* ip) = 0;
};
// Without a registered cache DnsParse asks the system resolver itself.
void TammSetDnsCache(IDnsCache* cache);

// Dotted text of an IPv4 address in network order into a 16-byte buffer; the buffer or null.
char* IpToStr(uint32_t ip, char* buffer);
// Decimal value of text[first..last] (both included); 0 as soon as one is not a digit.
unsigned int ParseDecimalRange(const char* text, int first, int last);
// "host" or "host:port" -> IPv4 in network order, or 0. Waits up to 5 s on the DNS cache.
uint32_t DnsParse(const char* host);
// The address of "host[:port]" without waiting: 0 with `ip` set when it is known (0 when the
// lookup failed), 1 while the DNS cache is still resolving it (it has been asked to).
int DnsParseNoWait(const char* host, uint32_t* ip);
// DnsParse into `ip`; -1 when it gives 0.
int ParseServerIp(uint32_t* ip, const char* host);
// Reflected CRC-32 (0xEDB88320), four bits at a time, start 0xFFFFFFFF, no final inversion.
uint32_t CalcCrc32(const unsigned char* data, uint8_t length);
// Piece size in bytes for a file of `length` bytes (16 KB up to 2 MB, at most 4 MB).
uint32_t GetPieceSize(int64_t length);
// TEA with 16 cycles over each whole 8-byte block (little-endian words), key {seed, seed + w1,
// seed + w2, seed + w3} with the settings' key words; the 1..7 tail bytes are bit-inverted.
unsigned char* TammEncryptBuffer(unsigned char* buffer, int length, uint32_t seed);
// The inverse of TammEncryptBuffer (the statistics server's side; also for tests).
unsigned char* TammDecryptBuffer(unsigned char* buffer, int length, uint32_t seed);
// One TEA block (v[0], v[1]) in place with `cycles` cycles.
void TammTeaEncryptBlock(uint32_t v[2], const uint32_t key[4], int cycles);
void TammTeaDecryptBlock(uint32_t v[2], const uint32_t key[4], int cycles);
// Digits of `value` in `radix` (2..16, 'a'-'f'); copied into `buffer` and returned in a buffer
// of the calling thread, overwritten by its next call.
char* TammItoa(unsigned long long value, char* buffer, int radix);
// -1 without copying when `length` exceeds `size`.
int TammMemcpyS(void* destination, size_t size, const void* source, size_t length);
// -1 without copying when the text and its terminator do not fit.
int TammStrcpyS(char* destination, size_t size, const char* text);
// Upper-cases a..z in place; 0.
int TammStrupr(char* text);
int TammGetLastError();
