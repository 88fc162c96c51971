#include "platform/base/Json.h"

#include <json/reader.h>
#include <json/writer.h>

#include <exception>
#include <memory>

namespace base {

namespace {

// Building a reader costs as much as parsing a short packet, so each thread keeps one per mode.
Json::CharReader& reader(bool strict) {
    auto make = [](bool strictMode) {
        Json::CharReaderBuilder builder;
        if (strictMode) {
            Json::CharReaderBuilder::strictMode(&builder.settings_);
            builder["rejectDupKeys"] = false;
        }
        builder["collectComments"] = false;
        // jsoncpp throws past this depth; the throw is caught below.
        builder["stackLimit"] = kJsonMaxDepth;
        return std::unique_ptr<Json::CharReader>(builder.newCharReader());
    };
    thread_local std::unique_ptr<Json::CharReader> lenient = make(false);
    thread_local std::unique_ptr<Json::CharReader> strictReader = make(true);
    return strict ? *strictReader : *lenient;
}

bool parseWith(bool strict, std::string_view text, Json::Value& out, std::string* error) {
    std::string errs;
    Json::Value value;
    bool ok = false;
    try {
        ok = reader(strict).parse(text.data(), text.data() + text.size(), &value, &errs);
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
    return parseWith(false, text, out, error);
}

bool parseStrictJson(std::string_view text, Json::Value& out, std::string* error) {
    return parseWith(true, text, out, error);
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
