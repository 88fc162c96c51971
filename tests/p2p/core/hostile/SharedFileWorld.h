#pragma once
// A task-mode victim: the stand-in's CDN holds a file, its URL tracker knows the file's hash and
// its vendor tracker takes the engine's shares; args() starts korvel-engine on that task.
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "p2p/core/base/tamm_common.h"
#include "p2p/core/base/tamm_string.h"
#include "p2p/core/hostile/HostileWorld.h"
#include "p2p/core/swarm/SharedContent.h"
#include "tests/support/LanSearchPort.h"
#include "tools/standin/Files.h"
#include "tools/standin/UrlTracker.h"

namespace hostile {

constexpr uint64_t kFileBytes = 8u << 20;

class SharedFile {
public:
    SharedFile() : standin(options()) {
        files = standin.service().feature<standin::Files>("files");
        urls = standin.service().feature<standin::UrlTracker>("urltracker");
        tracker = standin.service().feature<standin::VendorTracker>("tracker");
        if (!ok()) return;
        const std::string content = coreswarm::RandomContent(kFileBytes, 41);
        hash = coreswarm::SharedHashOfContent(content);
        files->put("shared.bin", content);
        url = files->url(standin.service(), "shared.bin");
        urls->setKnown(url, {HashToHex(hash), int64_t(kFileBytes), "", ""});
    }
    bool ok() const { return files && urls && tracker; }
    static standin::Service::Options options() {
        standin::Service::Options o;
        o.features = {"files", "urltracker", "tracker"};
        return o;
    }
    std::vector<std::string> args() {
        const std::string folder = home.path() + "/victim";
        ::mkdir(folder.c_str(), 0700);
        // A LAN search port of its own: engines of other tests on this host are no peers of it.
        return {"--home", folder, "--task", url, "--url-tracker-port", std::to_string(urls->port()),
                "--tracker-port", std::to_string(tracker->port()), "--lan-port",
                std::to_string(testsupport::FreeLanSearchPort())};
    }
    std::string hashBytes() const { return std::string(reinterpret_cast<const char*>(hash.data), 20); }

    testsupport::TempDir home;
    testsupport::StandinFixture standin;
    std::shared_ptr<standin::Files> files;
    std::shared_ptr<standin::UrlTracker> urls;
    std::shared_ptr<standin::VendorTracker> tracker;
    std::string url;
    HASH hash;
};

}  // namespace hostile
