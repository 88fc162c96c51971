#include "tools/standin/Gateway.h"
#include "tools/standin/Datagrams.h"

#include <arpa/inet.h>
#include <event2/buffer.h>
#include <event2/event.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>

namespace standin {
namespace {

std::string between(const std::string& s, const std::string& tag) {
    const std::string open = "<" + tag + ">", close = "</" + tag + ">";
    size_t a = s.find(open);
    if (a == std::string::npos) return "";
    a += open.size();
    size_t b = s.find(close, a);
    return b == std::string::npos ? "" : s.substr(a, b - a);
}

std::string soapReply(const std::string& action, const std::string& args) {
    return "<?xml version=\"1.0\"?>\r\n<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
           "<u:" + action + "Response xmlns:u=\"urn:schemas-upnp-org:service:WANIPConnection:1\">" + args + "</u:" +
           action + "Response></s:Body></s:Envelope>\r\n";
}

std::string description(const std::string& controlUrl) {
    return "<?xml version=\"1.0\"?>\r\n<root xmlns=\"urn:schemas-upnp-org:device-1-0\"><device>"
           "<deviceType>urn:schemas-upnp-org:device:InternetGatewayDevice:1</deviceType><deviceList><device>"
           "<deviceType>urn:schemas-upnp-org:device:WANDevice:1</deviceType><deviceList><device>"
           "<deviceType>urn:schemas-upnp-org:device:WANConnectionDevice:1</deviceType><serviceList>"
           "<service><serviceType>urn:schemas-upnp-org:service:WANCommonInterfaceConfig:1</serviceType>"
           "<controlURL>/igd/common</controlURL></service>"
           "<service><serviceType>urn:schemas-upnp-org:service:WANIPConnection:1</serviceType>"
           "<controlURL>" + controlUrl + "</controlURL></service>"
           "</serviceList></device></deviceList></device></deviceList></device></root>\r\n";
}

Reply soapError(int code, const std::string& description) {
    return Reply::text(soapReply("Error", "<errorCode>" + std::to_string(code) + "</errorCode><errorDescription>" +
                                              description + "</errorDescription>"),
                       500, "text/xml");
}

}  // namespace

Gateway::~Gateway() {
    if (ssdpGroupFd_ >= 0) close(ssdpGroupFd_);
    if (ssdpReplyFd_ >= 0) close(ssdpReplyFd_);
}

std::string Gateway::lastNftError() const {
    std::lock_guard<std::mutex> g(lock_);
    return lastNftError_;
}

void Gateway::configure() {
    const std::string table = service_.flag("gateway.nftTable"), wan = service_.flag("gateway.wanIp");
    uint32_t wanIp = 0;
    if (!wan.empty() && !gatewaynft::parseIpv4(wan, wanIp)) throw std::runtime_error("WAN address is no IPv4 literal: " + wan);
    wanIp_ = wan;
    if (table.empty()) return;
    if (!gatewaynft::validName(table)) throw std::runtime_error("bad nft table name: " + table);
    if (wan.empty()) throw std::runtime_error("an nft table needs the WAN address (gateway.wanIp)");
    nft_ = service_.flag("gateway.nft", gatewaynft::findNft());
    if (nft_.empty()) throw std::runtime_error("no nft program found");
    std::string error;
    uint32_t self = 0;
    const std::string lan = service_.flag("gateway.lan");
    if (!lan.empty()) {
        if (!gatewaynft::parseIpv4(service_.host(), self) || !gatewaynft::parseLan(lan, self, lan_))
            throw std::runtime_error("bad LAN (a.b.c.d/n): " + lan);
    } else if (!gatewaynft::lanOfAddress(service_.bindIp(), lan_, error)) {
        throw std::runtime_error("cannot tell the LAN: " + error);
    }
    nftTable_ = table;
    std::lock_guard<std::mutex> g(lock_);
    if (!applyRules()) {
        nftTable_.clear();
        throw std::runtime_error("nft cannot empty chain " + std::string(gatewaynft::kChain) + " of table ip " + table +
                                 ": " + lastNftError_);
    }
}

bool Gateway::applyRules() {
    std::vector<gatewaynft::Rule> rules;
    for (const auto& [key, rule] : rules_) rules.push_back(rule);
    std::string output;
    if (gatewaynft::run(gatewaynft::rulesetArgv(nft_, nftTable_, wanIp_, rules), output)) return true;
    lastNftError_ = output.empty() ? "nft failed" : output;
    std::fprintf(stderr, "korvel-standin: gateway: %s\n", lastNftError_.c_str());
    return false;
}

bool Gateway::joinSsdpGroup() {
    in_addr iface{};
    inet_pton(AF_INET, service_.bindIp().c_str(), &iface);
    ssdpGroupFd_ = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ssdpReplyFd_ = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (ssdpGroupFd_ < 0 || ssdpReplyFd_ < 0) return false;
    const int one = 1;
    setsockopt(ssdpGroupFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Port 1900 on every address: searches come to the group and to the gateway's own address.
    sockaddr_in group{};
    group.sin_family = AF_INET;
    group.sin_port = htons(1900);
    ip_mreq join{};
    inet_pton(AF_INET, "239.255.255.250", &join.imr_multiaddr);
    join.imr_interface = iface;
    // Answers leave from the bind address, so the searcher's description fetch reaches us.
    sockaddr_in replyFrom{};
    replyFrom.sin_family = AF_INET;
    replyFrom.sin_addr = iface;
    return bind(ssdpGroupFd_, reinterpret_cast<sockaddr*>(&group), sizeof group) == 0 &&
           setsockopt(ssdpGroupFd_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof join) == 0 &&
           bind(ssdpReplyFd_, reinterpret_cast<sockaddr*>(&replyFrom), sizeof replyFrom) == 0;
}

std::map<std::string, Gateway::Mapping> Gateway::mappings() const {
    std::lock_guard<std::mutex> g(lock_);
    return mappings_;
}

void Gateway::setMapping(const std::string& key, const Mapping& m) {
    std::lock_guard<std::mutex> g(lock_);
    mappings_[key] = m;
}

std::vector<std::string> Gateway::actions() const {
    std::lock_guard<std::mutex> g(lock_);
    return actions_;
}

void Gateway::onSearch(int fd, int replyFd) {
    readDatagrams(fd, [&](const std::string& request, const sockaddr_in& from) {
        if (request.rfind("M-SEARCH * HTTP/1.1\r\n", 0) != 0) return;
        // On port 1900 only the home network is answered, not the WAN side of the router.
        if (fd == ssdpGroupFd_ && (ntohl(from.sin_addr.s_addr) & ssdpLan_.mask) != ssdpLan_.network) return;
        ++searches_;
        const Mode mode = Mode(mode_.load());
        if (mode == Mode::Silent) return;
        const size_t st = request.find("\r\nST: ");
        if (st == std::string::npos) return;
        const std::string service = request.substr(st + 6, request.find("\r\n", st + 2) - st - 6);
        const std::string host = mode == Mode::ForeignLocation ? "127.0.0.9" : service_.host();
        const int port = mode == Mode::TrickleDescription ? tricklePort_ : service_.httpPort();
        const std::string answer = "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=120\r\nLOCATION: http://" + host + ":" +
                                   std::to_string(port) + "/igd/desc.xml\r\nSERVER: standin UPnP/1.0\r\n"
                                   "ST: " + service + "\r\nUSN: uuid:standin::" + service + "\r\n\r\n";
        sendDatagram(replyFd, answer, from);
    });
}

Reply Gateway::control(const Request& request) {
    const Mode mode = Mode(mode_.load());
    const std::string soapAction = request.header("soapaction");
    const size_t hash = soapAction.find('#');
    std::string action = hash == std::string::npos ? "" : soapAction.substr(hash + 1);
    if (!action.empty() && action.back() == '"') action.pop_back();
    {
        std::lock_guard<std::mutex> g(lock_);
        actions_.push_back(action);
    }
    if (mode == Mode::Garbage) return Reply::text(std::string(300, '\x7f') + "<NewExternalIPAddress>", 200);
    const std::string key = between(request.body, "NewProtocol") + ":" + between(request.body, "NewExternalPort");
    std::lock_guard<std::mutex> g(lock_);
    if (action == "GetExternalIPAddress") {
        const std::string ip = mode == Mode::PrivateExternal ? "192.168.1.1" : wanIp_.empty() ? "203.0.113.7" : wanIp_;
        return Reply::text(soapReply(action, "<NewExternalIPAddress>" + ip + "</NewExternalIPAddress>"), 200, "text/xml");
    }
    if (action == "GetSpecificPortMappingEntry") {
        auto it = mappings_.find(key);
        if (it == mappings_.end()) return Reply::text(soapReply("Error", "<errorCode>714</errorCode>"), 500, "text/xml");
        return Reply::text(soapReply(action, "<NewInternalPort>" + std::to_string(it->second.internalPort) +
                                                 "</NewInternalPort><NewInternalClient>" + it->second.client +
                                                 "</NewInternalClient><NewEnabled>1</NewEnabled>"
                                                 "<NewPortMappingDescription>" + it->second.description +
                                                 "</NewPortMappingDescription><NewLeaseDuration>0</NewLeaseDuration>"),
                           200, "text/xml");
    }
    if (action == "DeletePortMapping") {
        if (mappings_.erase(key) == 0) return Reply::text(soapReply("Error", "<errorCode>714</errorCode>"), 500, "text/xml");
        if (forwarding() && rules_.erase(key) && !applyRules()) return soapError(501, "Action Failed");
        return Reply::text(soapReply(action, ""), 200, "text/xml");
    }
    if (action == "AddPortMapping") {
        if (mode == Mode::RefuseAdd) return Reply::text(soapReply("Error", "<errorCode>718</errorCode>"), 500, "text/xml");
        if (forwarding()) return addMapping(request);
        Mapping m;
        m.client = between(request.body, "NewInternalClient");
        m.description = between(request.body, "NewPortMappingDescription");
        m.internalPort = std::atoi(between(request.body, "NewInternalPort").c_str());
        mappings_[key] = m;
        return Reply::text(soapReply(action, ""), 200, "text/xml");
    }
    return Reply::text(soapReply("Error", "<errorCode>401</errorCode>"), 500, "text/xml");
}

Reply Gateway::addMapping(const Request& request) {
    gatewaynft::Rule rule;
    const auto check = gatewaynft::checkMapping(
        between(request.body, "NewProtocol"), between(request.body, "NewExternalPort"),
        between(request.body, "NewInternalClient"), between(request.body, "NewInternalPort"),
        between(request.body, "NewRemoteHost"), lan_, rule);
    if (check.code) return soapError(check.code, check.reason);
    // The key from the rule's own values: "TCP:5000", never "TCP:05000".
    const std::string ruleKey = rule.protocol + ":" + std::to_string(rule.externalPort);
    auto it = rules_.find(ruleKey);
    if (it != rules_.end() && it->second.client != rule.client) return soapError(718, "ConflictInMappingEntry");
    if (it == rules_.end() && rules_.size() >= gatewaynft::kMaxMappings) return soapError(728, "NoPortMapsAvailable");
    const auto previous = it == rules_.end() ? std::optional<gatewaynft::Rule>() : std::optional<gatewaynft::Rule>(it->second);
    rules_[ruleKey] = rule;
    if (!applyRules()) {
        if (previous) rules_[ruleKey] = *previous;
        else rules_.erase(ruleKey);
        return soapError(501, "Action Failed");
    }
    Mapping m;
    m.client = rule.client;
    m.description = between(request.body, "NewPortMappingDescription");
    m.internalPort = rule.internalPort;
    mappings_[ruleKey] = m;
    return Reply::text(soapReply("AddPortMapping", ""), 200, "text/xml");
}

void Gateway::trickle(const std::shared_ptr<TrickleConn>& conn, int64_t endMs) {
    if (!conn->bev) return;
    const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now().time_since_epoch()).count();
    static const std::string text = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 100000\r\n\r\n" +
                                    description("/igd/control");
    if (now >= endMs) {
        trickles_->drop(conn);
        return;
    }
    bufferevent_write(conn->bev, text.data() + conn->sent % text.size(), 1);
    ++conn->sent;
    std::weak_ptr<TrickleConn> weak = conn;
    service_.callLater(std::max(1, trickleMs_.load()), [this, weak, endMs] {
        if (auto c = weak.lock()) trickle(c, endMs);
    });
}

void Gateway::install(Service& service) {
    auto gw = std::make_shared<Gateway>(service);
    Gateway* raw = gw.get();
    gw->configure();
    gw->ssdpPort_ = service.addUdpSocket("gateway", [raw](int fd) { raw->onSearch(fd, fd); });
    if (service.bindIp().rfind("127.", 0) != 0 && service.bindIp() != "0.0.0.0") {
        std::string error;
        if (!gatewaynft::lanOfAddress(service.bindIp(), raw->ssdpLan_, error))
            throw std::runtime_error("cannot tell the LAN for SSDP: " + error);
        if (!raw->joinSsdpGroup())
            throw std::runtime_error("cannot join the SSDP group on " + service.bindIp() + " (port 1900 busy?)");
        raw->ssdpGroupEvent_ = event_new(
            service.base(), raw->ssdpGroupFd_, EV_READ | EV_PERSIST,
            [](evutil_socket_t fd, short, void* arg) {
                auto* self = static_cast<Gateway*>(arg);
                self->onSearch(int(fd), self->ssdpReplyFd_);
            },
            raw);
        event_add(static_cast<event*>(raw->ssdpGroupEvent_), nullptr);
        service.notePort("gatewayssdp", 1900);
    }
    service.onStop([raw]() {
        if (raw->ssdpGroupEvent_) event_free(static_cast<event*>(raw->ssdpGroupEvent_));
        raw->ssdpGroupEvent_ = nullptr;
        if (!raw->forwarding()) return;
        // The router keeps no rule of ours once we are gone.
        std::lock_guard<std::mutex> g(raw->lock_);
        raw->rules_.clear();
        raw->applyRules();
    });
    // The request is never read: the answer starts at once and goes on a byte at a time.
    raw->trickles_ = std::make_unique<TcpConnections<TrickleConn>>([](const std::shared_ptr<TrickleConn>& c) {
        evbuffer_drain(bufferevent_get_input(c->bev), evbuffer_get_length(bufferevent_get_input(c->bev)));
    });
    raw->tricklePort_ = service.addTcpListener("gatewaytrickle", [raw](bufferevent* bev) {
        ++raw->trickleConnections_;
        auto conn = raw->trickles_->add(bev);
        const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now().time_since_epoch()).count();
        raw->trickle(conn, now + 30000);
    });
    service.onStop([raw]() { raw->trickles_->closeAll(); });
    service.addHttpHandler("/igd/desc.xml", [raw](const Request&) {
        const Mode mode = Mode(raw->mode_.load());
        if (mode == Mode::HugeDescription) return Reply::text(std::string(65536, ' ') + description("/igd/control"), 200, "text/xml");
        const std::string url = mode == Mode::ControlElsewhere
                                    ? "http://127.0.0.9:" + std::to_string(raw->service_.httpPort()) + "/igd/control"
                                    : "/igd/control";
        return Reply::text(description(url), 200, "text/xml");
    });
    service.addHttpHandler("/igd/control", [raw](const Request& r) { return raw->control(r); });
    service.setFeatureState("gateway", gw);
}

STANDIN_FEATURE(gateway, Gateway::install)

}  // namespace standin
