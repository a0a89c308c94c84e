// Runs Debian's sqlite3 program on a database file, read-only, for tests that check what
// a database holds with a reader other than the program's own. The Windows tests run
// under Wine, which starts the Linux program directly.
#pragma once

#include <filesystem>
#include <string>

namespace testsupport {

// The output of `sqlite3 -readonly -batch -noheader DB SQL`: rows one per line, columns
// joined by "|". An empty text when the program could not be run.
std::string SqliteCli(const std::filesystem::path& db, const std::string& sql);

}  // namespace testsupport
