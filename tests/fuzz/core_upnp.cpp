// fuzz-deps: p2p_core
// The UPnP readers on hostile gateway bytes: SSDP answer, device description, SOAP answer.
#include <cstddef>
#include <cstdint>
#include <string>

#include "p2p/core/net/Upnp.h"

// The same bytes go to each reader in turn, since the input carries no mark of its kind.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  upnp::SearchReply reply;
  if (upnp::ParseSearchReply(text, size, reply)) {
    if (reply.host.size() > 15 || reply.st.size() > 254 || reply.path.empty() || reply.path[0] != '/') __builtin_trap();
  }
  const std::string url = upnp::ParseControlUrl(text, size);
  if (url.size() > 254) __builtin_trap();
  // The URL may be empty or malformed; an empty path is accepted as a refusal, and any other must
  // start with a slash.
  const std::string path = upnp::ControlPath(url, "127.0.0.1", 5000);
  if (!path.empty() && path[0] != '/') __builtin_trap();
  std::string value;
  upnp::TagValue(text, size, "NewExternalIPAddress", value);
  upnp::IsOk(text, size);
  return 0;
}
