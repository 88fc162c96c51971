#pragma once
// Stand-in for the script hot-patch service. It only records that it was started: patches
// would be code from the network, and this build never downloads or runs any.
#include <atomic>
#include <string>

namespace ext {

class HotPatch {
public:
    static HotPatch& shared();

    void start(const std::string& appKey);
    bool isStarted() const { return started_; }
    // Always 0: no patch is ever fetched or run.
    int patchesRun() const { return 0; }
    void reset() { started_ = false; }

private:
    std::atomic<bool> started_{false};
};

}  // namespace ext
