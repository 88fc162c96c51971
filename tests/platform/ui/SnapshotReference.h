#pragma once
// Reference-picture checks for tests: EXPECT_SNAPSHOT(view, "name") draws the view and
// compares it with tests/platform/ui/reference/name.png; a mismatch writes name.actual.png
// and name.diff.png under $KORVEL_BINARY_DIR/snapshots and names them in the failure.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/ui/render/Snapshot.h"
#include "platform/ui/render/SnapshotCompare.h"

namespace snapshotref {

inline std::string env(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return v && *v ? v : fallback;
}
inline std::string referencePath(const std::string& name) {
    return env("KORVEL_SOURCE_DIR", ".") + "/tests/platform/ui/reference/" + name + ".png";
}
inline std::string outputDir() { return env("KORVEL_BINARY_DIR", ".") + "/snapshots"; }

inline ::testing::AssertionResult matchesReference(ui::View& view, const std::string& name,
                                                   const ui::render::CompareOptions& options = {}) {
    ui::render::ReferenceCheck check =
        ui::render::checkAgainstReference(ui::renderView(view), referencePath(name), outputDir(), options);
    if (check.ok) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << name << ": " << check.message;
}

}  // namespace snapshotref

#define EXPECT_SNAPSHOT(view, name) EXPECT_TRUE(snapshotref::matchesReference((view), (name)))
