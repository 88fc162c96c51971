#include "platform/ui/Device.h"

#include <cstdio>
#include <random>
#include <sstream>
#include <vector>

#include "platform/base/NotificationCenter.h"

namespace ui {

const char* const kDeviceOrientationDidChange = "ui.deviceOrientationDidChange";

Device& Device::current() {
    static Device d;
    return d;
}

const std::string& Device::identifierForVendor() {
    if (vendorId_.empty()) {
        std::random_device rd;
        std::mt19937_64 gen(((uint64_t)rd() << 32) ^ rd());
        uint64_t a = gen(), b = gen();
        a = (a & ~0xF000ull) | 0x4000ull;                 // version 4
        b = (b & 0x3FFFFFFFFFFFFFFFull) | 0x8000000000000000ull;  // variant
        char buf[40];
        std::snprintf(buf, sizeof buf, "%08X-%04X-%04X-%04X-%012llX", (unsigned)(a >> 32),
                      (unsigned)((a >> 16) & 0xFFFF), (unsigned)(a & 0xFFFF), (unsigned)(b >> 48),
                      (unsigned long long)(b & 0xFFFFFFFFFFFFull));
        vendorId_ = buf;
    }
    return vendorId_;
}

static std::vector<long> parts(const std::string& v) {
    std::vector<long> out;
    std::stringstream ss(v);
    std::string item;
    while (std::getline(ss, item, '.')) out.push_back(std::strtol(item.c_str(), nullptr, 10));
    return out;
}

int Device::compareVersions(const std::string& a, const std::string& b) {
    auto pa = parts(a), pb = parts(b);
    size_t n = std::max(pa.size(), pb.size());
    for (size_t i = 0; i < n; ++i) {
        long x = i < pa.size() ? pa[i] : 0, y = i < pb.size() ? pb[i] : 0;
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

void Device::setOrientation(InterfaceOrientation o) {
    if (o == orientation_) return;
    orientation_ = o;
    Json::Value info;
    info["orientation"] = (int)o;
    base::NotificationCenter::defaultCenter().post(kDeviceOrientationDidChange, info);
}

void Device::reset() { *this = Device(); }

}  // namespace ui
