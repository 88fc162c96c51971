#include "platform/base/Json.h"

#include <json/reader.h>
#include <json/writer.h>

#include <exception>
#include <memory>

namespace base {

namespace {

bool parseWith(Json::CharReaderBuilder& builder, std::string_view text, Json::Value& out, std::string* error) {
    builder["collectComments"] = false;
    // jsoncpp throws past this depth; the throw is caught below.
    builder["stackLimit"] = kJsonMaxDepth;
    std::string errs;
    Json::Value value;
    bool ok = false;
    try {
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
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

}  // namespace

bool parseJson(std::string_view text, Json::Value& out, std::string* error) {
    Json::CharReaderBuilder builder;
    return parseWith(builder, text, out, error);
}

bool parseStrictJson(std::string_view text, Json::Value& out, std::string* error) {
    Json::CharReaderBuilder builder;
    Json::CharReaderBuilder::strictMode(&builder.settings_);
    builder["rejectDupKeys"] = false;
    return parseWith(builder, text, out, error);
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
