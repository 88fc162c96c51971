/*
 * Writes views to PNG files under names made from page classes, and remembers each path written so
 * that a repeated name gets a number. The window and tab walks both go through write(), which
 * alone cleans names, resolves repeats and records results. The walks ignore its result, so one
 * failed picture does not stop the rest.
 */
#include "platform/ui/render/PageSnapshots.h"

#include <cxxabi.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <typeinfo>

#include "platform/base/RunLoop.h"
#include "platform/ui/render/Snapshot.h"

namespace ui {

namespace {
// Bytes from 0x80 up are kept so UTF-8 names stay whole; other characters not listed are dropped.
// "..a/b c?" becomes "a_b_c".
std::string safeFileName(const std::string& name) {
    std::string out;
    for (unsigned char c : name) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c >= 0x80) out += (char)c;
        else if (c == ':' || c == ' ' || c == '/') out += '_';
    }
    while (!out.empty() && out.front() == '.') out.erase(out.begin());  // no hidden or ".." names
    return out.empty() ? "page" : out;
}
}  // namespace

std::string PageSnapshots::pageName(const ViewController& page) {
    const char* mangled = typeid(page).name();
    int status = 0;
    char* readable = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = status == 0 && readable ? readable : mangled;
    // The demangled text is allocated with malloc and has been copied into name by now; free
    // accepts null.
    std::free(readable);
    if (auto pos = name.rfind("::"); pos != std::string::npos) name = name.substr(pos + 2);
    return name;
}

std::string PageSnapshots::write(View& view, const std::string& name) {
    namespace fs = std::filesystem;
    std::string stem = safeFileName(name);
    fs::path path = fs::path(dir_) / (stem + ".png");
    // Looks only at paths this object has written, not at files already in the folder. A failed
    // picture is not recorded, so its name stays available.
    for (int n = 2; std::find(written_.begin(), written_.end(), path.string()) != written_.end(); ++n)
        path = fs::path(dir_) / (stem + "-" + std::to_string(n) + ".png");
    if (!snapshot(view, path.string())) return {};
    written_.push_back(path.string());
    return path.string();
}

void PageSnapshots::writeWindow(Window& window, const std::string& name) {
    write(window, name);
    for (auto vc = window.rootViewController() ? window.rootViewController()->presentedViewController() : nullptr; vc;
         vc = vc->presentedViewController())
        if (vc->isViewLoaded()) write(*vc->view(), "presented-" + pageName(*vc));
}

void PageSnapshots::writeTabs(Window& window, int count,
                              const std::function<std::shared_ptr<ViewController>(int)>& show, int settleMs) {
    for (int i = 0; i < count; ++i) {
        std::shared_ptr<ViewController> page = show(i);
        // The condition is never true, so the time limit ends the wait. page is held meanwhile,
        // which keeps it alive for pageName below.
        if (settleMs > 0) base::RunLoop::main().runUntil([] { return false; }, settleMs);
        else base::RunLoop::main().runUntilIdle();
        write(window, "tab" + std::to_string(i) + (page ? "-" + pageName(*page) : ""));
    }
}

}  // namespace ui
