// Error codes shown to users, and the secret mask applied to every logged text.
#pragma once

#include <string>
#include <string_view>

#include "apperr/error.h"

namespace apperr {

// Codes of failures that reach the user: "LL-E" and three digits. 1xx concern input
// and local files, 4xx the crawl. kFileAccess is the code of the platform's file
// helpers; a caller that shows such a failure re-codes it for its task (kSaveSettings,
// kSaveExport, ...) and keeps the detail.
inline constexpr std::string_view kEmptyInput = "LL-E101";
inline constexpr std::string_view kReadFile = "LL-E102";
inline constexpr std::string_view kNoValidURLs = "LL-E103";
inline constexpr std::string_view kCreateResultsDir = "LL-E104";
inline constexpr std::string_view kSaveSettings = "LL-E105";
inline constexpr std::string_view kSaveExport = "LL-E106";
inline constexpr std::string_view kInvalidLimits = "LL-E107";
inline constexpr std::string_view kSaveHTMLReport = "LL-E150";
inline constexpr std::string_view kSaveWorkbook = "LL-E151";
inline constexpr std::string_view kInvalidURLPattern = "LL-E130";
inline constexpr std::string_view kInvalidHeader = "LL-E131";
inline constexpr std::string_view kInvalidStripParam = "LL-E132";
inline constexpr std::string_view kReadPassword = "LL-E133";
inline constexpr std::string_view kProtectPassword = "LL-E134";
inline constexpr std::string_view kCrawlDbCreate = "LL-E140";
inline constexpr std::string_view kCrawlDbWrite = "LL-E141";
inline constexpr std::string_view kCrawlDbRead = "LL-E142";
inline constexpr std::string_view kCompareRun = "LL-E143";
inline constexpr std::string_view kCompareOther = "LL-E144";
inline constexpr std::string_view kUnknownFailOn = "LL-E160";
inline constexpr std::string_view kWriteOutput = "LL-E161";
inline constexpr std::string_view kUnknownFormat = "LL-E162";
inline constexpr std::string_view kFileAccess = "LL-E180";
inline constexpr std::string_view kInternal = "LL-E401";
inline constexpr std::string_view kInvalidProxy = "LL-E402";
inline constexpr std::string_view kSitemapXML = "LL-E403";
inline constexpr std::string_view kProxyUnreachable = "LL-E404";
inline constexpr std::string_view kSitemapFileLimit = "LL-E420";

// Returns "CODE: message" for a catalogued code, the empty text for an empty code, and
// "CODE: Unexpected error. Please check logs or contact support." for any other code.
std::string Format(std::string_view code);

// The Error of a failure shown to the user as the catalogue's sentence with what went
// wrong in parentheses: its Text() is Format(code), " (", `reason` and ")", as in
// "LL-E131: Invalid request header. (a header needs a name)", or Format(code) alone
// when `reason` is empty. `code` is one of the codes above.
Error WithReason(std::string_view code, std::string_view reason);

// Hides secrets before a text is logged: the two middle groups of every
// XXXX-XXXX-XXXX-XXXX token become "****", and the value after a keyword such as
// "password=" or "Bearer " becomes "[REDACTED]". Trims surrounding white space.
// Linear in the input; safe for any length and any bytes.
std::string Mask(std::string_view text);

}  // namespace apperr
