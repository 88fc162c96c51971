#include "p2p/core/base/tamm_string.h"

#include <cstdio>
#include <cstring>

#include "p2p/core/base/tamm_log.h"

const char* const kEngineVersion = "1.0.0.1";
uint16_t MaxVersion = 0;
uint16_t MinVersion = 0;
const uint16_t ProtocolVersion = 121;

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool isAlnum(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

}  // namespace

void HexToHash(const char* text, HASH& out) {
    if (!text) return;
    // A terminator is "another character", so a short text is never read past its end.
    for (int i = 0; i < 20; ++i) {
        int high = hexValue(text[2 * i]);
        if (high < 0) return;
        int low = hexValue(text[2 * i + 1]);
        if (low < 0) return;
        out.data[i] = static_cast<uint8_t>(high << 4 | low);
    }
}

std::string HashToHex(const HASH& hash) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text(40, '0');
    for (int i = 0; i < 20; ++i) {
        text[2 * i] = kDigits[hash.data[i] >> 4];
        text[2 * i + 1] = kDigits[hash.data[i] & 15];
    }
    return text;
}

void UrlEncode(const unsigned char* input, int n, char* output, int* outLength) {
    int length = 0;
    if (output) output[0] = '\0';
    if (input && output) {
        for (int i = 0; i < n; ++i) {
            if (isAlnum(input[i])) {
                output[length++] = static_cast<char>(input[i]);
                output[length] = '\0';
            } else {
                length += snprintf(output + length, 4, "%%%02X", input[i]);
            }
        }
    }
    if (outLength) *outLength = length;
}

std::string UrlEncode(const std::string& input) {
    std::string output(input.size() * 3 + 1, '\0');
    int length = 0;
    UrlEncode(reinterpret_cast<const unsigned char*>(input.data()), static_cast<int>(input.size()), &output[0],
              &length);
    output.resize(static_cast<size_t>(length));
    return output;
}

void Utf8ToUcs2(const unsigned char* input, int n, unsigned char* output, int* outLength) {
    int length = 0;
    if (input && output) {
        int i = 0;
        while (i < n) {
            unsigned char b0 = input[i];
            unsigned unit = 0;
            int take = 1;
            if (b0 >= 0xC0 && b0 <= 0xDF && i + 1 < n) {
                unit = ((b0 & 0x1Fu) << 6) + (input[i + 1] & 0x3Fu);
                take = 2;
            } else if (b0 >= 0xE0 && i + 2 < n) {
                unit = ((b0 & 0x0Fu) << 12) + ((input[i + 1] & 0x3Fu) << 6) + (input[i + 2] & 0x3Fu);
                take = 3;
            }
            if (take == 1) {
                output[length++] = b0;
            } else {
                output[length++] = static_cast<unsigned char>(unit & 0xFF);
                output[length++] = static_cast<unsigned char>(unit >> 8);
            }
            i += take;
        }
    }
    if (outLength) *outLength = length;
}

char* GetNextLine(char** cursor) {
    if (!cursor || !*cursor) return nullptr;
    char* start = *cursor;
    char* newline = strchr(start, '\n');
    if (newline) {
        *newline = '\0';
        *cursor = newline + 1;
    } else {
        *cursor = start + strlen(start);
    }
    return start;
}

void ValidateFileName(char* text) {
    if (!text) return;
    for (; *text; ++text) {
        if (strchr("?/\\|:*<>\"", *text)) *text = ' ';
    }
}

int TammCopyMemory(void* destination, const void* source, int n) {
    auto* d = static_cast<unsigned char*>(destination);
    const auto* s = static_cast<const unsigned char*>(source);
    for (int i = 0; d && s && i < n; ++i) d[i] = s[i];
    return 0;
}

uint16_t ByteSwap16(uint16_t x) { return static_cast<uint16_t>((x >> 8) | (x << 8)); }

uint32_t ByteSwap32(uint32_t x) {
    return (x >> 24) | ((x >> 8) & 0x0000FF00u) | ((x << 8) & 0x00FF0000u) | (x << 24);
}

uint64_t Htonll(uint64_t x) {
    return static_cast<uint64_t>(ByteSwap32(static_cast<uint32_t>(x))) << 32 | ByteSwap32(static_cast<uint32_t>(x >> 32));
}

uint64_t Ntohll(uint64_t x) { return Htonll(x); }

void InitVersion() {
    int a = 0, b = 0, c = 0, d = 0;
    sscanf(kEngineVersion, "%d.%d.%d.%d", &a, &b, &c, &d);
    MaxVersion = static_cast<uint16_t>(a);
    MinVersion = static_cast<uint16_t>(d);
    TammWriteLog(0, "MaxVersion = %d,MinVersion = %d,ProtocolVersion = %d\n", MaxVersion, MinVersion, ProtocolVersion);
}

bool IsEncryptVersion(int v) {
    return (v >= 22 && v <= 28) || (v >= 32 && v <= 38) || (v >= 42 && v <= 44) || (v >= 76 && v <= 98) ||
           (v >= 103 && v <= 108);
}
