#include "p2p/core/tasks/TaskFileFactory.h"

#include "p2p/core/tasks/BuildSeed.h"
#include "p2p/core/tasks/CM3u8.h"
#include "p2p/core/tasks/CMem.h"
#include "p2p/core/tasks/CSeed.h"

CTaskFileFactory* CTaskFileFactory::Instance() {
    static CTaskFileFactory factory;
    return &factory;
}

std::unique_ptr<ITaskSeed> CTaskFileFactory::CreateSeed(const std::string& name) {
    return std::make_unique<CSeed>(name);
}

std::unique_ptr<ITaskProgress> CTaskFileFactory::CreateProgress(const std::string& name) {
    return std::make_unique<CMem>(name);
}

std::unique_ptr<ITaskPlaylist> CTaskFileFactory::CreatePlaylist(const std::string& hashHex,
                                                                const std::string& saveFolder, const HASH& hash) {
    return std::make_unique<CM3u8>(hashHex, saveFolder, hash);
}

int CTaskFileFactory::BuildSeedFile(const std::string& dataPath, const std::string& fileName,
                                    const std::string& seedPath, const std::string& adUrl,
                                    const std::string& trackerUrl, const std::string& textAdUrl,
                                    const std::string& pauseAdUrl) {
    return ::BuildSeedFile(dataPath, fileName, seedPath, adUrl, trackerUrl, textAdUrl, pauseAdUrl);
}
