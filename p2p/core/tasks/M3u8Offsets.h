#pragma once
// Playlist texts as the task manager takes them from the CDN: which lines are segments, whether
// every URI stays on http(s), and the origin playlist rewritten with the byte range of each
// segment ("#nxstart=" / "#nxend=" lines) taken from a reference playlist.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A line whose first byte is none of '#', line feed, blank, tab and NUL.
bool IsM3u8SegmentLine(const std::string& line);
// The line up to its first '?'.
std::string M3u8SegmentName(const std::string& line);
// Index of the segment line `name` stands for: the line whose name (without query) equals the
// name's; else the one line whose last path part does (the HTTP agent names a segment by the
// last part of its URL). -1 when none, or when the last part is shared by several lines.
int M3u8FindSegment(const std::vector<std::string>& lines, const std::string& name);
// true when every segment line and every URI="..." attribute is a relative reference or an
// http:// or https:// URL, and no line holds a control byte (a CR before the line feed aside).
bool M3u8UrisAllowed(const char* text, size_t length);
// The origin text with two offset lines before its j-th segment line, from the reference's
// names (compared without their queries) and end offsets. Every line ends with a line feed.
// Empty when the reference does not fit: a name differs, the counts differ, the lists differ in
// length, or an offset line would exceed 31 characters.
std::string M3u8WithOffsets(const char* text, size_t length, const std::vector<std::string>& names,
                            const std::vector<int64_t>& ends);
