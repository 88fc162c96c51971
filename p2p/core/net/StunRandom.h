#pragma once
// The engine's random source: frame keys and pads of the scrambled framings, random ports.
// Not for secrets: it is the C library's random(), seeded once from the system's entropy.

// A non-negative random number; the first call seeds the generator.
long StunRandomValue();
// A port from 4096 to 8191.
int StunRandomLocalPort();
