#pragma once
// The engine logger: off until switched on; a level word and the local time start each line;
// output to standard output and/or a file under <INI root>/log/.
#include <cstdint>
#include <string>

// Levels: 0 INFO, 1 FAIL, 2 STOP, 3 SERIOUS, 4 ERROR1, 5 INEED.
void TammWriteLog(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

void TammEnableLog(bool enabled);
bool TammIsLogEnabled();
void TammSetLogLevel(int level);
// Output modes ([GLOBALINFO] outdebuginfo): 0 nowhere, 1 standard output, 2 both, 3+ file only.
void TammSetLogMode(unsigned short mode);
unsigned short TammGetLogMode();
// The INI root (config folder); the log folder is its "log/".
void TammSetIniRoot(const std::string& root);
std::string TammGetIniRoot();
// Closes the log file; the next file line opens a new one.
void TammCloseLog();

// Writes the level's word ("INFO " ...; nothing outside 0..5) into `buffer` (at least 10 bytes).
void TammLogLevelWord(int level, char* buffer);
// Local time now. Form 0: "YYYY-MM-DD hh:mm:ss " (with the blank); 1: "YYYY-MM-DD-hh-mm-ss";
// other forms write nothing. `buffer` holds at least 21 bytes.
void TammFormatLocalTime(char* buffer, int form);

// Replaces the values of secret-looking query parameters (key, sign, token, secret, auth, ...)
// by "***", so that a signed stream URL never reaches a log in full.
void TammMaskSecrets(std::string& text);
