#pragma once
// Values the engine used to build in (cipher seeds and key words, deployment hosts), kept in one
// settings object so a deployment can change them; the defaults are the engine's own values.
#include <cstdint>
#include <string>

struct CEngineSettings {
    // Seed of the immediate-statistics cipher; the statistics server shares it.
    uint32_t statisLogSeed = 0x5A3C96E1u;
    // Added to a cipher seed to form words 1..3 of the buffer cipher's 128-bit key.
    uint32_t teaKeyWords[3] = {0x1B873593u, 0xCC9E2D51u, 0x85EBCA6Bu};
    // Host name that ParseUrl answers from the tracker agent instead of the resolver (empty: none).
    std::string trackerHost;

    // A copy of the settings in force; safe from any thread.
    static CEngineSettings Get();
    // Replaces the settings in force (normally once, before the engine starts).
    static void Set(const CEngineSettings& settings);
};
