#pragma once
// Text helpers shared across the engine: hash text, URL encoding, UTF-8 to UCS-2, line
// splitting, file-name cleaning, byte order and the engine's version numbers.
#include <cstdint>
#include <string>

#include "p2p/core/base/Hash.h"

// Reads up to 40 hex digits (either case) as 20 bytes into `out`, stopping at the first pair that
// holds any other character; bytes after that point are left as they were.
void HexToHash(const char* text, HASH& out);
// 40 upper-case hex digits.
std::string HashToHex(const HASH& hash);

// Keeps A-Z, a-z, 0-9 and writes every other byte as "%XX"; `output` holds 3n + 1 bytes and is
// terminated; `outLength` gets the characters written.
void UrlEncode(const unsigned char* input, int n, char* output, int* outLength);
std::string UrlEncode(const std::string& input);
// Each 2- or 3-byte UTF-8 sequence becomes one 16-bit unit stored little-endian in two bytes;
// single bytes (and a sequence cut off by the end of the input) are copied as they are. `output`
// holds n bytes and is not terminated; `outLength` gets the bytes written.
void Utf8ToUcs2(const unsigned char* input, int n, unsigned char* output, int* outLength);
// Terminates the line at the cursor, moves the cursor past its '\n' and returns its start; the
// last call on a text returns its rest (an empty line after a final '\n').
char* GetNextLine(char** cursor);
// Replaces ? / \ | : * < > and '"' by a blank, in place.
void ValidateFileName(char* text);
int TammCopyMemory(void* destination, const void* source, int n);

uint16_t ByteSwap16(uint16_t x);
uint32_t ByteSwap32(uint32_t x);
uint64_t Htonll(uint64_t x);
uint64_t Ntohll(uint64_t x);

// The engine's version text and numbers.
extern const char* const kEngineVersion;  // "1.0.0.1"
extern uint16_t MaxVersion;
extern uint16_t MinVersion;
extern const uint16_t ProtocolVersion;  // 121
// MaxVersion and MinVersion from the first and fourth numbers of the version text.
void InitVersion();
// Versions of peers that exchange scrambled data.
bool IsEncryptVersion(int version);
