#pragma once
// A task that shares a file already complete on the device: every piece is held, nothing is
// downloaded, byte ranges are read for peers and for the local HTTP server. Type 3 for a seed of
// the engine's own tracker, 4 for a foreign seed (one data file per file it lists).
#include <string>

#include "p2p/core/tasks/CTask.h"

class CUpLoadTask : public CTask {
public:
    CUpLoadTask(const std::string& path, const std::string& adUrl);

    // 0, or -1 on every failure. `noBuild`: a seed that cannot be loaded is not built.
    int Init(bool noBuild) override;
    // Bytes read; 0 when the position lies beyond the listed files; -2 for a range starting at
    // or past the end of the content, or empty; a negative read result.
    int ReadData(uint8_t* buffer, uint32_t length, uint32_t index, uint32_t offset, bool countUpload) override;
    // An upload task takes no data: -1.
    int WriteData(const uint8_t* data, uint32_t length, uint32_t index, uint32_t offset) override;
    int WriteHttpData(const uint8_t* data, uint64_t start, uint32_t length) override;
    // Removes the seed and progress files; the shared files belong to the user and stay.
    void RemoveTaskFiles() override;

    const std::string& GetAdUrl() const { return m_adUrl; }
    std::string GetSeedName() const { return m_seedName; }
    // The shared path with every ':' and '/' replaced by '_'.
    static std::string SeedNameOf(const std::string& path);

private:
    int RemoveSeedAndMem(int result);
    bool BuildSeedFile();
    bool ListDataFiles(bool ownTracker);

    std::string m_adUrl;
    std::string m_textAdUrl;
    std::string m_pauseAdUrl;
    std::string m_seedName;
};
