#pragma once
// Keyed scrambling of peer traffic, stored peer ids and metainfo, so that simple inspection does
// not recognise them. Not cryptography: the tables are fixed and the keys are protocol constants.
// Each routine copies `source` to `destination` (they may be the same buffer) and transforms it
// in place; the length never changes.
#include <cstdint>

void EncodeBuffer(const uint8_t* source, uint8_t* destination, int32_t length, uint32_t key);
void DecodeBuffer(const uint8_t* source, uint8_t* destination, int32_t length, uint32_t key);
// The stronger pair: also mixes the two 16-bit halves of every word.
void EncodeBufferEx(const uint8_t* source, uint8_t* destination, int32_t length, uint32_t key);
void DecodeBufferEx(const uint8_t* source, uint8_t* destination, int32_t length, uint32_t key);
