#include "platform/base/Json.h"

#include <json/reader.h>
#include <json/writer.h>

#include <exception>
#include <memory>

namespace base {

bool parseJson(const std::string& text, Json::Value& out, std::string* error) {
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    builder["stackLimit"] = 256;  // deep nesting from outside input must not exhaust the stack
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errs;
    Json::Value value;
    bool ok = false;
    try {
        ok = reader->parse(text.data(), text.data() + text.size(), &value, &errs);
    } catch (const std::exception& e) {
        errs = e.what();
        ok = false;
    }
    if (!ok) {
        if (error) *error = errs;
        return false;
    }
    out = std::move(value);
    return true;
}

std::string toJsonString(const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    return Json::writeString(builder, value);
}

std::string toStyledJsonString(const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "   ";
    builder["emitUTF8"] = true;
    return Json::writeString(builder, value);
}

}  // namespace base
