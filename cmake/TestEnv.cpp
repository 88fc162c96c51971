// Gives every test executable the source and build folders unless the caller set them.
#include <cstdlib>

namespace {
struct TestEnvDefaults {
    TestEnvDefaults() {
        setenv("KORVEL_SOURCE_DIR", KORVEL_SOURCE_DIR_DEFAULT, 0);
        setenv("KORVEL_BINARY_DIR", KORVEL_BINARY_DIR_DEFAULT, 0);
    }
} testEnvDefaults;
}  // namespace
