// Feature "fronttracker": the front client's HTTP tracker on the service's HTTP port.
//   "/fronttracker?src=<source>_<station>&msg=join|htbt|rqstpeer|exit&id=<Base64>&srcidx=&uidx=&key="
// It keeps, per source, the clients that joined (their Base64 "pub:port:lan:port" ids) and
// answers in the binary forms the client reads (big-endian): join and peer requests with the
// two indices and the other clients as entries (16-bit lengths for join, 32-bit for peers),
// heartbeats with the indices and {"r_ij_r":share} (NUL-terminated). A heartbeat or peer request
// from a client it does not know gets -1 indices. The request key is checked against the salt
// both sides share; a wrong key gets 403.
//
//     auto tracker = service.feature<standin::FrontTracker>("fronttracker");
//     std::string url = tracker->url();          // the "tracker" of the FLV configuration
//     tracker->setShare(0.02);                   // r_ij_r of every heartbeat answer
//     tracker->setDeadPeers(3);                  // three addresses nobody answers at, in every list
//     tracker->setSilent(true);                  // holds every request unanswered
//
// Every method may be called from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tools/standin/Standin.h"

namespace standin {

class FrontTracker {
public:
    static constexpr const char* kPath = "/fronttracker";
    static constexpr const char* kKeySalt = "korvels";

    struct Client {
        std::string id;     // Base64, as sent
        std::string plain;  // decoded "pub:port:lan:port"
        int32_t uidx = 0;
        int64_t heardMs = 0;
    };
    struct Seen {
        std::string msg, src, id;
        int32_t srcidx = 0, uidx = 0;
        long long key = 0;
        bool keyOk = false;
        int64_t atMs = 0;  // steady clock
    };

    explicit FrontTracker(Service& service);

    std::string url() const;  // "http://127.0.0.1:PORT/fronttracker"

    void setShare(double share);      // r_ij_r; default 0.05
    void setDeadPeers(int count);     // entries for loopback ports nobody answers at
    void setSilent(bool silent);
    void setRefuseJoin(bool refuse);  // join answers with -1 indices
    void setMaxPeers(size_t n);       // entries per answer (default 40)
    void forgetClients();             // as if the tracker restarted: later heartbeats get -1
    void reset();

    std::vector<Client> clients(const std::string& src) const;
    std::vector<Seen> seen() const;
    std::vector<Seen> seen(const std::string& msg) const;

    // The key both sides compute: K(id + salt) + K(key text + salt).
    static long long requestKey(const std::string& id, const std::string& keyText);
    // The Base64 entry for "pub:port:lan:port".
    static std::string entryFor(const std::string& plain);

    static void install(Service& service);
    void handle(const Request& request, std::shared_ptr<Responder> responder);

private:
    std::string answer(const std::string& msg, const std::string& src, const std::string& id, bool* ok);

    Service& service_;
    mutable std::mutex mutex_;
    double share_ = 0.05;
    int deadPeers_ = 0;
    bool silent_ = false;
    bool refuseJoin_ = false;
    size_t maxPeers_ = 40;
    int32_t nextSource_ = 1;
    int32_t nextClient_ = 1;
    std::map<std::string, int32_t> sources_;
    std::map<std::string, std::vector<Client>> clients_;
    std::vector<Seen> seen_;
    std::vector<std::shared_ptr<Responder>> held_;  // loop thread
};

}  // namespace standin
