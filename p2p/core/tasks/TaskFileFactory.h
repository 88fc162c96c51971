#pragma once
// The engine's per-task file objects: CSeed, CMem and CM3u8 behind ITaskFiles, and the seed
// builder of shared files. Start-up installs one (TaskLinks::SetFiles).
#include "p2p/core/tasks/TaskFiles.h"

class CTaskFileFactory : public ITaskFiles {
public:
    static CTaskFileFactory* Instance();
    std::unique_ptr<ITaskSeed> CreateSeed(const std::string& name) override;
    std::unique_ptr<ITaskProgress> CreateProgress(const std::string& name) override;
    std::unique_ptr<ITaskPlaylist> CreatePlaylist(const std::string& hashHex, const std::string& saveFolder,
                                                  const HASH& hash) override;
    int BuildSeedFile(const std::string& dataPath, const std::string& fileName, const std::string& seedPath,
                      const std::string& adUrl, const std::string& trackerUrl, const std::string& textAdUrl,
                      const std::string& pauseAdUrl) override;
};
