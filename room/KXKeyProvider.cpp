#include "room/KXKeyProvider.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include <unzip.h>

#include "app/ui/KXAppConfig.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Files.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/base/ModelMap.h"
#include "platform/base/RunLoop.h"
#include "platform/io/HttpClient.h"
#include "room/KXVideoAccessTool.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kDefaultVersionPath = "api/static/keyprovider.version.json";

std::vector<std::string> splitKeys(const std::string& token) {
    std::vector<std::string> items;
    size_t start = 0;
    while (start <= token.size()) {
        size_t end = token.find('|', start);
        if (end == std::string::npos) end = token.size();
        items.push_back(token.substr(start, end - start));
        start = end + 1;
    }
    return items;
}

std::string trim(const std::string& text) {
    size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string::npos) return "";
    return text.substr(start, text.find_last_not_of(" \t\r\n") - start + 1);
}

bool fail(std::string* error, const std::string& reason) {
    if (error) *error = reason;
    base::log(base::LogLevel::Warning, "key provider bundle refused: " + reason);
    return false;
}

std::string installedFile() { return base::joinPath(KXKeyProvider::bundleRoot(), "installed.json"); }

}  // namespace

KXKeyProvider& KXKeyProvider::shared() {
    static KXKeyProvider provider;
    return provider;
}

std::string KXKeyProvider::keySecret() {
    return KXAppConfig::shared().string("signing.keySecret", kDefaultKeySecret);
}

std::string KXKeyProvider::deriveKey(const std::string& secret, const std::string& item) {
    return KXVideoAccessTool::hmacMd5Hex(secret, item);
}

std::string KXKeyProvider::decyptToken(const std::string& token, int64_t index) const {
    if (index < 0) return "";
    auto items = splitKeys(token);
    if (static_cast<uint64_t>(index) >= items.size()) return "";
    std::string item = trim(items[index]);
    if (item.empty()) return "";
    return deriveKey(keySecret(), item);
}

std::string KXKeyProvider::bundleRoot() { return base::joinPath(base::documentsDir(), "KXKeyProvider"); }

int64_t KXKeyProvider::currentVersion() const {
    int64_t version = kBuiltInVersion;
    if (auto text = base::readFile(installedFile())) {
        Json::Value json;
        int64_t installed = 0;
        if (base::parseJson(*text, json) && base::mapInt64(json, "version", installed) && installed > version) {
            version = installed;
        }
    }
    return version;
}

bool KXKeyProvider::isSafeEntryName(const std::string& name) {
    if (name.empty() || name.size() > 255) return false;
    if (name.front() == '/' || name.find('\\') != std::string::npos || name.find(':') != std::string::npos) return false;
    if (name.find('\0') != std::string::npos) return false;
    size_t start = 0;
    while (start < name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        std::string part = name.substr(start, end - start);
        if (part == ".." || part == ".") return false;
        if (part.empty() && end != name.size()) return false;  // "a//b"
        start = end + 1;
    }
    return true;
}

bool KXKeyProvider::unpackBundle(const std::string& zipPath, const std::string& destDir, std::string* error) {
    unzFile zip = unzOpen64(zipPath.c_str());
    if (!zip) return fail(error, "not a zip archive");
    struct Closer {
        unzFile zip;
        ~Closer() { unzClose(zip); }
    } closer{zip};

    // First pass: check every entry before anything is written.
    struct Entry {
        std::string name;
        bool directory;
    };
    std::vector<Entry> entries;
    uint64_t total = 0;
    for (int rc = unzGoToFirstFile(zip); rc == UNZ_OK; rc = unzGoToNextFile(zip)) {
        unz_file_info64 info{};
        char name[512] = {0};
        if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name - 1, nullptr, 0, nullptr, 0) != UNZ_OK) {
            return fail(error, "unreadable entry");
        }
        std::string entryName(name, info.size_filename < sizeof name ? info.size_filename : sizeof name - 1);
        if (info.size_filename >= sizeof name - 1 || !isSafeEntryName(entryName)) return fail(error, "unsafe entry name: " + entryName);
        const unsigned host = static_cast<unsigned>(info.version >> 8);
        const unsigned mode = static_cast<unsigned>(info.external_fa >> 16);
        if (host == 3 && (S_ISLNK(mode) || (mode != 0 && !S_ISREG(mode) && !S_ISDIR(mode)))) {
            return fail(error, "link or special entry: " + entryName);
        }
        if (entries.size() >= kMaxEntries) return fail(error, "too many entries");
        total += info.uncompressed_size;
        if (total > kMaxUnpackedBytes) return fail(error, "archive too large");
        entries.push_back({entryName, entryName.back() == '/'});
    }
    if (entries.empty()) return fail(error, "empty archive");

    // Second pass into a staging folder beside the destination; renamed into place at the end.
    const std::string staging = destDir + ".staging";
    std::error_code ec;
    fs::remove_all(staging, ec);
    if (!base::makeDirs(staging)) return fail(error, "cannot create " + staging);
    auto abandon = [&](const std::string& reason) {
        std::error_code ignored;
        fs::remove_all(staging, ignored);
        return fail(error, reason);
    };
    const fs::path root = fs::weakly_canonical(staging);
    size_t index = 0;
    uint64_t written = 0;
    for (int rc = unzGoToFirstFile(zip); rc == UNZ_OK; rc = unzGoToNextFile(zip), ++index) {
        const Entry& entry = entries.at(index);
        fs::path target = (root / entry.name).lexically_normal();
        auto rel = target.lexically_relative(root);
        if (rel.empty() || *rel.begin() == "..") return abandon("entry outside its folder: " + entry.name);
        if (entry.directory) {
            base::makeDirs(target.string());
            continue;
        }
        base::makeDirs(target.parent_path().string());
        if (unzOpenCurrentFile(zip) != UNZ_OK) return abandon("cannot read " + entry.name);
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        std::error_code modeError;  // documents are the user's own
        fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write, modeError);
        char buffer[16384];
        int n = 0;
        while ((n = unzReadCurrentFile(zip, buffer, sizeof buffer)) > 0) {
            written += static_cast<uint64_t>(n);
            // The sizes in the directory can lie; the cap holds for what is really inflated.
            if (written > kMaxUnpackedBytes) {
                unzCloseCurrentFile(zip);
                return abandon("archive too large");
            }
            out.write(buffer, n);
        }
        bool crcOk = unzCloseCurrentFile(zip) == UNZ_OK;
        if (n < 0 || !crcOk || !out) return abandon("damaged entry " + entry.name);
    }
    fs::remove_all(destDir, ec);
    fs::rename(staging, destDir, ec);
    if (ec) return abandon("cannot move bundle into place");
    return true;
}

void KXKeyProvider::reset() { client_.reset(); }

void KXKeyProvider::checkUpdate(std::function<void(bool)> done) {
    auto finish = [done](bool installed) {
        if (done) done(installed);
    };
    auto& config = KXAppConfig::shared();
    const std::string base = config.staticBase();
    const std::string versionUrl = base + config.string("signing.versionPath", kDefaultVersionPath);
    client_ = std::make_unique<io::HttpClient>(base::RunLoop::main());
    client_->setDefaultTimeout(30);
    client_->get(versionUrl, {}, [this, base, finish](const io::HttpResponse& response) {
        Json::Value reply;
        if (!response.ok() || response.status != 200 || !response.json(reply) || !reply.isObject()) return finish(false);
        const Json::Value& doc = reply.isMember("data") && reply["data"].isObject() ? reply["data"] : reply;
        int64_t version = 0;
        std::string url;
        if (!base::mapInt64(doc, "version", version) || !base::mapString(doc, "url", url) || url.empty()) return finish(false);
        if (version <= currentVersion()) return finish(false);
        if (url.find("://") == std::string::npos) {
            url = base + (url.front() == '/' ? url.substr(1) : url);
        } else if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) {
            return finish(false);
        }
        client_->get(url, {}, [this, version, finish](const io::HttpResponse& bundle) {
            if (!bundle.ok() || bundle.status != 200 || bundle.body.empty() || bundle.body.size() > kMaxBundleBytes) {
                return finish(false);
            }
            install(version, bundle.body, finish);
        });
    });
}

void KXKeyProvider::install(int64_t version, const std::string& bytes, const std::function<void(bool)>& done) {
    const std::string root = bundleRoot();
    const std::string zipPath = base::joinPath(root, "download.zip");
    bool ok = base::makeDirs(root) && base::writeFileAtomic(zipPath, bytes) &&
              unpackBundle(zipPath, base::joinPath(root, std::to_string(version)));
    base::removeFile(zipPath);
    if (ok) {
        Json::Value record(Json::objectValue);
        record["version"] = Json::Int64(version);
        ok = base::writeFileAtomic(installedFile(), base::toJsonString(record));
        // Kept for the record only: signing always uses the built-in derivation.
        base::log(base::LogLevel::Info, "key provider bundle " + std::to_string(version) + " unpacked (not loaded)");
    }
    done(ok);
}
