// fuzz-deps: p2p_core
// The engine's INI reader and writer over arbitrary file text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "p2p/core/base/IniFile.h"

namespace {

// A name taken from the input, without the line breaks that the writer refuses.
std::string nameFrom(const std::string& text, size_t at) {
    std::string name;
    for (size_t i = at; i < text.size() && name.size() < 12; ++i) {
        char c = text[i];
        if (c == '\n' || c == '\r' || c == '\0') break;
        name += c;
    }
    return name.empty() ? "k" : name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string section = nameFrom(text, 0);
    const std::string key = nameFrom(text, size / 2);

    std::string value;
    IniFindValue(text, "GLOBALINFO", "loglevel", &value);
    IniFindValue(text, section.c_str(), key.c_str(), &value);

    const char* pairs[][2] = {{"GLOBALINFO", "starttime"}, {"TERMINAL", "UserID"}, {section.c_str(), key.c_str()}};
    for (const auto& pair : pairs) {
        std::string written = IniApplyWrite(text, pair[0], pair[1], "v=1");
        // Whatever the old text, the new entry is in the result as a whole line.
        std::string entry = std::string(pair[1]) + "=v=1\n";
        if (written.find(entry) == std::string::npos) abort();
        IniFindValue(written, pair[0], pair[1], &value);
    }
    return 0;
}
