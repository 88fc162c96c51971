#include "platform/ext/Keychain.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "platform/base/Files.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"

namespace ext {
namespace {

Json::Value readItems() {
    Json::Value items(Json::objectValue);
    if (auto text = base::readFile(Keychain::filePath())) {
        Json::Value parsed;
        if (base::parseJson(*text, parsed) && parsed.isObject()) items = parsed;
    }
    return items;
}

// Owner-only from the first byte: the temporary file is created 0600, then renamed over.
bool writeItems(const Json::Value& items) {
    const std::string path = Keychain::filePath();
    const std::string tmp = path + ".tmp";
    const std::string bytes = base::toJsonString(items);
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::fchmod(fd, 0600);
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            ::close(fd);
            ::unlink(tmp.c_str());
            return false;
        }
        done += static_cast<size_t>(n);
    }
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        base::log(base::LogLevel::Error, "keychain: cannot write the secrets file");
        return false;
    }
    return true;
}

}  // namespace

Keychain& Keychain::shared() {
    static Keychain keychain;
    return keychain;
}

std::string Keychain::filePath() { return base::joinPath(base::documentsDir(), "keychain.json"); }

bool Keychain::set(const std::string& service, const std::string& account, const std::string& value) {
    std::lock_guard<std::mutex> lock(mutex_);
    Json::Value items = readItems();
    items[service][account] = value;
    return writeItems(items);
}

std::optional<std::string> Keychain::get(const std::string& service, const std::string& account) const {
    std::lock_guard<std::mutex> lock(mutex_);
    Json::Value items = readItems();
    const Json::Value& group = items[service];
    if (!group.isObject() || !group[account].isString()) return std::nullopt;
    return group[account].asString();
}

bool Keychain::remove(const std::string& service, const std::string& account) {
    std::lock_guard<std::mutex> lock(mutex_);
    Json::Value items = readItems();
    if (!items[service].isObject() || !items[service].isMember(account)) return true;
    items[service].removeMember(account);
    return writeItems(items);
}

bool Keychain::removeAll(const std::string& service) {
    std::lock_guard<std::mutex> lock(mutex_);
    Json::Value items = readItems();
    if (!items.isMember(service)) return true;
    items.removeMember(service);
    return writeItems(items);
}

}  // namespace ext
