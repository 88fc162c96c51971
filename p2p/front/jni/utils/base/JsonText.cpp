/*
 * Parses JSON text with jsoncpp and turns syntax errors and exceptions alike into a plain false.
 */
#include "p2p/front/jni/utils/base/JsonText.h"

#include <json/reader.h>

#include <exception>
#include <memory>
#include <string>

namespace front {

bool parseJsonText(const char* text, size_t length, Json::Value& out) {
  if (!text) return false;
  Json::CharReaderBuilder builder;
  builder["collectComments"] = false;
  builder["stackLimit"] = kJsonMaxDepth;  // jsoncpp throws past it
  // Parsing fills a local value first, so a failure halfway cannot leave a partial result in out.
  Json::Value value;
  std::string errors;
  try {
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    if (!reader->parse(text, text + length, &value, &errors)) return false;
  } catch (const std::exception&) {
    return false;
  }
  out = std::move(value);
  return true;
}

}  // namespace front
