#pragma once
// The app's folders and whole-file reads and writes.
#include <optional>
#include <string>

namespace base {

// The documents folder: $KORVEL_HOME, else ~/.local/share/korvel. Created on first use.
std::string documentsDir();
// $TMPDIR or /tmp.
std::string temporaryDir();
// The folder of the app's read-only resources `relative` (say "chat/resources"): the first
// that exists of $KORVEL_SOURCE_DIR/<relative> (the source tree, for tests and development),
// <executable's folder>/<relative> (a build tree) and <executable's folder>/../share/korvel/
// <relative> (an install prefix); else <relative> under the working folder, as before.
std::string resourceDir(const std::string& relative);
// The same search from a given executable folder (tests).
std::string resourceDirFrom(const std::string& executableDir, const std::string& relative);
// The folder of the running executable ("" when it cannot be read).
std::string executableDir();
// Joins two path parts with one '/'.
std::string joinPath(const std::string& dir, const std::string& name);

// mkdir -p, each folder it creates owner-only (0700); true when the folder exists afterwards.
bool makeDirs(const std::string& path);
bool fileExists(const std::string& path);
bool removeFile(const std::string& path);

// Whole file, or nullopt when it cannot be read.
std::optional<std::string> readFile(const std::string& path);
// Writes path + ".tmp", fsyncs it, renames it over path and syncs the folder, so a crash
// leaves either the old file or the new one, never a torn mix. Creates the parent folder.
bool writeFileAtomic(const std::string& path, const std::string& bytes);

}  // namespace base
