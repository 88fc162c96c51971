#pragma once
// Cover and avatar pictures for the fixture rooms and users, drawn at run time:
// GET /pictures/cover/<id>.png (320 x 180) and /pictures/avatar/<id>.png (120 x 120). The same
// id always gives the same picture; fixtures name them as "{standin}/pictures/...".
#include <cstdint>
#include <string>

namespace standin {

class Service;

void installPictures(Service& service);

// A PNG of `width` x `height` straight RGBA pixels (row after row); empty on bad sizes.
std::string encodePng(int width, int height, const std::string& rgba);
// The generated picture for a path below /pictures/ ("cover/10001.png"); empty when unknown.
std::string picturePng(const std::string& path);

}  // namespace standin
