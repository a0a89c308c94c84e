// Escaping of hostile texts (titles, URLs, headers from crawled pages) for the HTML
// report: as HTML text or attribute values, and as JSON strings inside a
// <script type="application/json"> block.
#pragma once

#include <string>
#include <string_view>

namespace spider {

// Appends `text` as HTML text that is also safe inside a quoted attribute value:
// & < > " ' become character references, invalid UTF-8 and control characters other
// than tab, line feed and carriage return become U+FFFD.
void AppendEscapedHTML(std::string& out, std::string_view text);

// AppendEscapedHTML into a new string.
std::string EscapeHTML(std::string_view text);

// Appends `text` as a double-quoted JSON string (RFC 8259). Besides the required
// escapes, < > & and U+2028/U+2029 are written as \u escapes, so no "</script" or
// "<!--" can appear in the output and the block never ends early; invalid UTF-8
// becomes U+FFFD.
void AppendJSONString(std::string& out, std::string_view text);

}  // namespace spider
