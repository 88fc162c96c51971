#pragma once
// Building the seed of a shared HTTP download that finished without one: the content is cut into
// pieces of GetPieceSize(length), each hashed with SHA-1; when the SHA-1 of those digests is the
// task hash the seed file is written into the data folder and the task is shared, otherwise a
// type-13 task becomes a plain HTTP task (type 12).
#include <cstdint>
#include <string>
#include <vector>

class CDownLoadTask;

// The three advertisement URLs a shared file's seed carries.
struct SeedAdUrls {
    std::string adUrl;
    std::string textAdUrl;
    std::string pauseAdUrl;
};

// The seed file's bytes: the info dictionary (length, name, piece length, pieces) under
// "encoding" GBK, then "announce", the ad URLs when given ("adurl", "textadurl", "pauseadurl")
// and "creation date" (a byte string), in that order.
std::string FormatSeedFile(uint64_t length, const std::string& name, uint32_t pieceSize,
                           const std::vector<uint8_t>& digests, const std::string& announce, const std::string& date,
                           const SeedAdUrls* ads = nullptr);

// The media extensions a shared file may have, each followed by a dot.
extern const char* const kMediaExtensions;

// The seed of a file to share: `dataPath` is hashed in pieces of GetPieceSize(length) and the
// seed written to `seedStem` + ".torrent" (announce = `trackerUrl` + "/"). `fileName` decides
// the kind: a media extension (plain content), or 40 hex digits of the task hash + ".data"
// (scrambled in 16 KiB blocks) or + ".qdata" (8 KiB blocks), which is unscrambled before hashing
// and must hash to its name (else the data file is deleted). 0, or -1 with nothing written.
int BuildSeedFile(const std::string& dataPath, const std::string& fileName, const std::string& seedStem,
                  const std::string& adUrl, const std::string& trackerUrl, const std::string& textAdUrl,
                  const std::string& pauseAdUrl);

// Starts BuildSeed on a thread of its own, holding a counted reference to the task for it.
// false when the thread cannot start.
bool StartBuildSeed(CDownLoadTask* task);
// The thread routine; takes over the reference StartBuildSeed added.
void* BuildSeed(void* task);
// Waits for every seed build still running (engine shutdown; they stop within one piece).
void JoinSeedBuilds();
