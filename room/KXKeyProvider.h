#pragma once
// The stream-signing key of a CDN line, from the room's encoded key list ("ak2": one "|" item
// per CDN section, section N at index N-1).
//
// Keys are always derived here: key = hex(HMAC-MD5(secret, item)), the secret being the
// setting "signing.keySecret". A newer provider bundle named by the version file on the
// static host is downloaded and unpacked (every entry checked) into
// <documents>/KXKeyProvider/<version>/, but it is code from the network and is never loaded.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace io {
class HttpClient;
}

class KXKeyProvider {
public:
    static constexpr const char* kDefaultKeySecret = "korvel-stream-key-v1";
    static constexpr int64_t kBuiltInVersion = 1;
    static constexpr size_t kMaxBundleBytes = 8 * 1024 * 1024;
    static constexpr size_t kMaxEntries = 256;
    static constexpr uint64_t kMaxUnpackedBytes = 32 * 1024 * 1024;

    static KXKeyProvider& shared();

    // The signing key for a section index of a key list; "" when the item is missing or empty.
    std::string decyptToken(const std::string& token, int64_t index) const;
    static std::string deriveKey(const std::string& secret, const std::string& item);
    static std::string keySecret();

    // The newest version present: the built-in one or the last bundle unpacked.
    int64_t currentVersion() const;
    // Reads the version file ("signing.versionPath", default "api/static/keyprovider.version.json"
    // on the static host: {"version": n, "url": bundle}, bare or inside the API envelope); when n
    // is newer, downloads the bundle (same host, or the URL given), unpacks and records it.
    // done(true) when a new bundle was installed; it runs on the main loop.
    void checkUpdate(std::function<void(bool installed)> done = nullptr);

    // Unpacks a zip into destDir (created). Refuses the whole archive, leaving nothing behind,
    // when an entry is absolute, climbs with "..", holds a backslash or drive colon, is a link,
    // or when the archive passes the entry or size limits.
    static bool unpackBundle(const std::string& zipPath, const std::string& destDir, std::string* error = nullptr);
    static bool isSafeEntryName(const std::string& name);
    // <documents>/KXKeyProvider
    static std::string bundleRoot();

    // Drops the download client (tests, before replacing the main loop).
    void reset();

private:
    KXKeyProvider() = default;
    void install(int64_t version, const std::string& bytes, const std::function<void(bool)>& done);

    std::unique_ptr<io::HttpClient> client_;
};
