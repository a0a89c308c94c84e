// The plain-text reports: line files, the duplicate report and the escaping of page
// text in them.
#include <cstdio>
#include <string>

#include <utf8proc.h>

#include "spider/base/platform.h"
#include "spider/base/utf8.h"
#include "spider/report/output.h"

namespace spider {
namespace {

// Letters, marks, numbers, punctuation, symbols and the ASCII space.
bool isPrintable(utf8proc_int32_t cp) {
  // Unicode puts the space in a separator category, outside the range tested below, so it needs
  // its own check.
  if (cp == ' ') return true;
  const utf8proc_category_t c = utf8proc_category(cp);
  // This relies on the order of the utf8proc constants: letters, marks, numbers, punctuation and
  // symbols lie side by side, with unassigned before them and separators, controls and format
  // characters after.
  return c >= UTF8PROC_CATEGORY_LU && c <= UTF8PROC_CATEGORY_SO;
}

// Writes lower-case hex, padded with zeros to at least `digits`. The largest width used here is 8,
// which fits the buffer.
void appendHex(std::string& out, const char* prefix, unsigned long v, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*lx", digits, v);
  out += prefix;
  out += buf;
}

void appendGroups(std::string& out, const duplicateGroups& groups, const char* label) {
  if (groups.empty()) {
    out += "(none)\n";
    return;
  }
  for (const auto& [text, urls] : groups) {
    out += "\n";
    out += label;
    out += " (" + std::to_string(urls.size()) + " pages): " + escapeLiteral(text) + "\n";
    for (const std::string& u : urls)
      out += "  - " + u + "\n";
  }
}

}  // namespace

std::string escapeLiteral(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const UTF8Char ch = decodeUTF8(text.substr(i));
    const std::string_view seq = text.substr(i, ch.Len);
    i += ch.Len;
    if (!ch.Valid) {
      for (const char b : seq)
        appendHex(out, "\\x", static_cast<unsigned char>(b), 2);
      continue;
    }
    const auto cp = static_cast<utf8proc_int32_t>(ch.CodePoint);
    switch (cp) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\a':
        out += "\\a";
        continue;
      case '\b':
        out += "\\b";
        continue;
      case '\f':
        out += "\\f";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\v':
        out += "\\v";
        continue;
      default:
        break;
    }
    if (isPrintable(cp)) {
      out += seq;
    } else if (cp < ' ' || cp == 0x7F) {
      appendHex(out, "\\x", static_cast<unsigned long>(cp), 2);
    } else if (cp < 0x10000) {
      appendHex(out, "\\u", static_cast<unsigned long>(cp), 4);
    } else {
      appendHex(out, "\\U", static_cast<unsigned long>(cp), 8);
    }
  }
  return out;
}

std::string quoteLiteral(std::string_view text) {
  return "\"" + escapeLiteral(text) + "\"";
}

std::expected<void, apperr::Error> writeLines(const std::filesystem::path& path,
                                              const std::vector<std::string>& lines) {
  // The lines go to the file one by one: a million of them are not joined first. Each
  // ends with a line break, except that the one empty line of a one-line list is no text.
  const bool noText = lines.empty() || (lines.size() == 1 && lines[0].empty());
  return asExportError(WriteFileInPieces(path, [&](const PieceSink& put) {
    // Returning without a put still leaves an empty file behind.
    if (noText) return;
    for (const std::string& line : lines) {
      put(line);
      put("\n");
    }
  }));
}

std::expected<void, apperr::Error> writeDuplicatesTxt(const std::filesystem::path& path,
                                                      const duplicateGroups& titles,
                                                      const duplicateGroups& metas) {
  std::string out = "=== DUPLICATE TITLES ===\n";
  appendGroups(out, titles, "Title");
  out += "\n=== DUPLICATE META DESCRIPTIONS ===\n";
  appendGroups(out, metas, "Meta");
  return asExportError(WriteWholeFile(path, out));
}

}  // namespace spider
