#pragma once
// libcurl's global initialisation, done once per process however many engines start.

namespace front {
void ensureCurlGlobalInit();
}  // namespace front
