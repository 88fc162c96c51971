#include "p2p/core/services/TammJsonStatistic.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include <json/writer.h>

#include "p2p/core/base/EngineSettings.h"
#include "p2p/core/services/Statis_V2.h"
#include "p2p/core/base/tamm_common.h"
#include "p2p/core/base/tamm_log.h"
#include "p2p/core/base/thread.h"

namespace {

constexpr int kCycles = 16;

uint32_t ReadLe32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void WriteLe32(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

void KeyWords(uint32_t words[4]) {
    unsigned char key[16];
    CTammJsonStatistic::MakeKey(key);
    for (int i = 0; i < 4; ++i) words[i] = ReadLe32(key + 4 * i);
}

void SetSocketTimeouts(int sock, int timeoutMs) {
    timeval tv{};
    tv.tv_sec = timeoutMs / 1000;
    tv.tv_usec = (timeoutMs % 1000) * 1000;
    setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

}  // namespace

CTammJsonStatistic& CTammJsonStatistic::Instance() {
    static CTammJsonStatistic instance;
    return instance;
}

CTammJsonStatistic::CTammJsonStatistic() = default;

CTammJsonStatistic::~CTammJsonStatistic() {
    // The engine never stops this sender; at process exit its thread must not outlive it.
    Stop();
    CAutoLock guard(&m_queueLock);
    for (CTammStc* report : m_queue) delete report;
    m_queue.clear();
}

void CTammJsonStatistic::MakeKey(unsigned char key[16]) {
    CEngineSettings settings = CEngineSettings::Get();
    const uint8_t* table = settings.reportKeyTable;
    for (int i = 0; i < 16; ++i) {
        unsigned t = table[i];
        unsigned pos = static_cast<unsigned>(i);
        unsigned b = 0;
        switch (i % 4) {
            case 0: b = t ^ (0x5Au + pos); break;
            case 1: b = t + pos * 29u; break;
            case 2: b = 0xFFu - t - pos; break;
            default: b = ((t << 3) | (t >> 5)) ^ 0xC3u; break;
        }
        key[i] = static_cast<unsigned char>(b);
    }
}

namespace {
// TEA over each whole 8-byte block (little-endian halves); the tail bytes move by 64.
void CipherReport(unsigned char* data, int length, bool encrypt) {
    if (!data || length <= 0) return;
    uint32_t k[4];
    KeyWords(k);
    int blocks = length / 8;
    for (int b = 0; b < blocks; ++b) {
        unsigned char* p = data + 8 * b;
        uint32_t v[2] = {ReadLe32(p), ReadLe32(p + 4)};
        if (encrypt)
            TammTeaEncryptBlock(v, k, kCycles);
        else
            TammTeaDecryptBlock(v, k, kCycles);
        WriteLe32(p, v[0]);
        WriteLe32(p + 4, v[1]);
    }
    unsigned char tailDelta = encrypt ? static_cast<unsigned char>(256 - 64) : 64;
    for (int i = blocks * 8; i < length; ++i) data[i] = static_cast<unsigned char>(data[i] + tailDelta);
}
}  // namespace

void CTammJsonStatistic::Encrypt(unsigned char* data, int length) { CipherReport(data, length, true); }

void CTammJsonStatistic::Decrypt(unsigned char* data, int length) { CipherReport(data, length, false); }

uint32_t CTammJsonStatistic::CalcCrc(CTammStc* report, uint32_t key) {
    if (!report) return 0;
    const Json::Value& records = report->GetJson()["static"];
    if (!records.isArray() || records.empty()) return 0;
    const Json::Value& record = records[key % records.size()];
    if (!record.isObject()) return 0;
    std::string text;
    char number[24];
    for (const std::string& name : record.getMemberNames()) {
        const Json::Value& value = record[name];
        text += name;
        text += '=';
        switch (value.type()) {
            case Json::uintValue:
                snprintf(number, sizeof number, "%u", value.asUInt());
                text += number;
                break;
            case Json::intValue:
                snprintf(number, sizeof number, "%d", value.asInt());
                text += number;
                break;
            case Json::stringValue:
                text += value.asString();
                break;
            default:
                break;  // records hold no other kinds
        }
        text += '&';
    }
    if (!text.empty()) text.pop_back();
    return Crc32Update(0, reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
}

std::string CTammJsonStatistic::BuildBody(CTammStc* report, uint32_t key) {
    Json::Value root = report->GetJson();
    uint32_t crc = CalcCrc(report, key);
    root["key"] = Json::UInt(key);
    root["crc"] = Json::UInt(crc);
    if (report->GetType() == CTammStc::kMinerReport) {
        root["type"] = 101;
        root["encrypt"] = 1;
        std::string records = Json::StyledWriter().write(root["static"]);
        std::vector<unsigned char> bytes(records.begin(), records.end());
        Encrypt(bytes.data(), static_cast<int>(bytes.size()));
        std::string base64(static_cast<size_t>(Base64EncodedLength(static_cast<int>(bytes.size()))), '\0');
        base64.resize(static_cast<size_t>(Base64Encode(bytes.data(), static_cast<int>(bytes.size()), base64.data())));
        root.removeMember("static");
        root["static"] = base64;
        TammWriteLog(5, "Json Miner Stc:%s\n", Json::StyledWriter().write(root).c_str());
    }
    return Json::StyledWriter().write(root);
}

std::string CTammJsonStatistic::BuildRequest(const std::string& host, const std::string& body) {
    std::string request = "POST /report/ HTTP/1.1\r\nAccept-Language: zh-cn,zh;\r\nUser-Agent: TammTerminal 5.2.79\r\n"
                          "Content-Length: " +
                          std::to_string(body.size()) + "\r\nHost: " + host + "\r\nConnection: keep-alive\r\n\r\n";
    request += body;
    return request;
}

int CTammJsonStatistic::Start() {
    if (m_running.load()) return 1;
    CEngineSettings settings = CEngineSettings::Get();
    uint32_t ip = DnsParse(settings.statisHost.c_str());
    if (ip == 0) {
        in_addr fallback{};
        if (inet_pton(AF_INET, settings.statisFallbackAddress.c_str(), &fallback) == 1) ip = fallback.s_addr;
    }
    {
        CAutoLock guard(&m_queueLock);
        m_serverAddress = sockaddr_in{};
        m_serverAddress.sin_family = AF_INET;
        m_serverAddress.sin_port = htons(settings.statisPort);
        m_serverAddress.sin_addr.s_addr = ip;
    }
    m_running.store(true);
    m_hasThread = TammCreateThread(&m_thread, &CTammJsonStatistic::SendRoutine, this) == 0;
    if (!m_hasThread) m_running.store(false);
    return 0;
}

int CTammJsonStatistic::Stop() {
    if (!m_running.exchange(false)) return 1;
    Wake();
    if (m_hasThread) TammJoinThread(m_thread, nullptr);
    m_hasThread = false;
    m_thread = pthread_t{};
    return 0;
}

void CTammJsonStatistic::AddStc(CTammStc* report) {
    if (!report) return;
    {
        CAutoLock guard(&m_queueLock);
        m_queue.push_back(report);
    }
    Wake();
}

void CTammJsonStatistic::Wake() {
    {
        std::lock_guard<std::mutex> lock(m_wakeMutex);
        m_wakePending = true;
    }
    m_wakeCv.notify_all();
}

CTammStc* CTammJsonStatistic::TakeStc(bool* nowEmpty) {
    CAutoLock guard(&m_queueLock);
    CTammStc* report = nullptr;
    if (!m_queue.empty()) {
        report = m_queue.front();
        m_queue.pop_front();
    }
    if (nowEmpty) *nowEmpty = m_queue.empty();
    return report;
}

size_t CTammJsonStatistic::QueuedCount() {
    CAutoLock guard(&m_queueLock);
    return m_queue.size();
}

void* CTammJsonStatistic::SendRoutine(void* arg) {
    static_cast<CTammJsonStatistic*>(arg)->Run();
    return nullptr;
}

void CTammJsonStatistic::Run() {
    while (m_running.load()) {
        if (QueuedCount() == 0) {
            // A report or Stop wakes it: looking every second found nothing nearly always.
            std::unique_lock<std::mutex> lock(m_wakeMutex);
            m_wakeCv.wait(lock, [this] { return m_wakePending || !m_running.load(); });
            m_wakePending = false;
            continue;
        }
        // Every report taken up is finished, whatever Stop says meanwhile.
        bool nowEmpty = false;
        while (!nowEmpty) {
            CTammStc* report = TakeStc(&nowEmpty);
            if (!report) break;
            const Json::Value& records = report->GetJson()["static"];
            if (!records.isArray() || records.empty()) {
                delete report;
                continue;
            }
            uint32_t key = static_cast<uint32_t>(time(nullptr));
            std::string body = BuildBody(report, key);
            delete report;
            std::string request = BuildRequest(CEngineSettings::Get().statisHost, body);
            SendData(request.data(), static_cast<int>(request.size()));
        }
    }
}

void CTammJsonStatistic::SendData(const char* buffer, int length) {
    int sock = socket(AF_INET, SOCK_STREAM, 0);
    if (sock < 0) {
        TammWriteLog(0, "--------Json Connect Server Failed!!ErrorCode:%d--------\n", errno);
        return;
    }
    sockaddr_in address{};
    {
        CAutoLock guard(&m_queueLock);
        address = m_serverAddress;
    }
    // Bounded, so the sender cannot hold up the process's exit (the send limit also bounds connect).
    SetSocketTimeouts(sock, CEngineSettings::Get().statisTimeoutMs);
    if (connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        TammWriteLog(0, "--------Json Connect Server Failed!!ErrorCode:%d--------\n", errno);
        close(sock);
        return;
    }
    int sent = 0;
    while (sent < length) {
        ssize_t n = send(sock, buffer + sent, static_cast<size_t>(length - sent), MSG_NOSIGNAL);
        if (n <= 0) {
            TammWriteLog(0, "--------Json Send Data Failed!!ErrorCode:%d--------\n", errno);
            close(sock);
            return;
        }
        sent += static_cast<int>(n);
    }
    char reply[256] = {};
    ssize_t got = recv(sock, reply, sizeof reply - 1, 0);
    if (got <= 0) {
        TammWriteLog(0, "--------Json Recv Data Failed!!ErrorCode:%d--------\n", errno);
    } else {
        TammWriteLog(5, "%s\n", buffer);
        TammWriteLog(5, "%s\n", reply);
    }
    close(sock);
}
