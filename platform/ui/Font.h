#pragma once
// A font by family name and point size; the system font is the empty name.
#include <string>

namespace ui {

struct Font {
    std::string name;  // empty: the system font
    double size = 17;
    bool bold = false;
    bool italic = false;

    static Font system(double size) { return {"", size, false, false}; }
    static Font boldSystem(double size) { return {"", size, true, false}; }
    static Font italicSystem(double size) { return {"", size, false, true}; }
    static Font named(const std::string& name, double size) { return {name, size, false, false}; }

    // Height of one line of this font.
    double lineHeight() const { return size * 1.2; }
    bool operator==(const Font& o) const {
        return name == o.name && size == o.size && bold == o.bold && italic == o.italic;
    }
    bool operator!=(const Font& o) const { return !(*this == o); }
};

}  // namespace ui
