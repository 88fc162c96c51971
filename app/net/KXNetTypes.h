#pragma once
// The three-block convention of the API wrappers: success with the parsed reply, error with
// the server's reply when its code is not 0, failure with the transport error. Every block
// may be empty; all run on the main loop.
#include <functional>

#include <json/value.h>

#include "platform/io/HttpClient.h"
#include "platform/io/NetError.h"

using NetError = io::NetError;
using KXSuccessBlock = std::function<void(const Json::Value& reply)>;
using KXErrorBlock = std::function<void(const Json::Value& reply)>;
using KXFailureBlock = std::function<void(const NetError& error)>;

// A request in flight (what a wrapper "returns as its operation"); id 0 when none was sent.
struct KXRequest {
    int clientType = 0;
    io::RequestId id = 0;
    bool isValid() const { return id != 0; }
};
