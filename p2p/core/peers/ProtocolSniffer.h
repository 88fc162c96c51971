#pragma once
// Recognises the framing of a connection that a remote side opened, from its first bytes.
// Pure functions of the bytes and the transport; a result of 0 means "not yet": the bytes stay
// buffered and are looked at again when more arrive.
#include <cstdint>

// The first matching rule, for a connection of protocol 0:
//   TCP only: "POST " with a complete head and a Content-Length that is not 0 -> 1;
//             "<policy-file-request/>" -> 3;
//             a scrambled frame (W 100) carrying the live handshake -> 4;
//             a scrambled frame (W 100) carrying a handshake, or an id-12 or id-13 message -> 2
//             (decoded with DecodeBuffer), or -> 10 (with DecodeBufferEx);
//   any transport: byte 19 followed by a text containing "protocol" -> 3.
int SniffProtocol(const uint8_t* bytes, uint32_t n, int32_t transport);
// For a plain connection (protocol 3) whose dispatcher made no progress:
//   TCP only: the HTTP rule -> 1; a valid scrambled head (W 100) -> 2; (W 1024, Ex) -> 10;
//   any transport: a message id 1..11 whose whole message has arrived -> 3.
int ResniffProtocol(const uint8_t* bytes, uint32_t n, int32_t transport);
