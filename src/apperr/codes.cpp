#include "apperr/codes.h"

#include <pcre2.h>

#include <array>
#include <cstdint>
#include <utility>

namespace apperr {
namespace {

struct Entry {
  std::string_view code;
  std::string_view message;
};

// Sized by its entries, so that adding a code is one line.
constexpr auto kCatalogue = std::to_array<Entry>({
    {kEmptyInput, "Please enter at least one URL or domain to audit."},
    {kReadFile, "Could not read the selected file."},
    {kNoValidURLs, "No valid URLs or domains were found in your input."},
    {kCreateResultsDir, "Could not create the results folder."},
    {kSaveSettings, "Could not save the settings."},
    {kSaveExport, "Could not save the export file."},
    {kInvalidLimits, "Invalid worker count or crawl limit."},
    {kSaveHTMLReport, "Could not save the HTML report."},
    {kSaveWorkbook, "Could not save the Excel workbook."},
    {kInvalidURLPattern, "Invalid include or exclude pattern."},
    {kInvalidHeader, "Invalid request header."},
    {kInvalidStripParam, "Invalid URL parameter name."},
    {kReadPassword, "Could not read the password."},
    {kProtectPassword, "Could not protect or unprotect the stored password."},
    {kUnknownFailOn, "Unknown finding for --fail-on; use broken, dead, redirects, seo or noindex."},
    {kWriteOutput, "Could not write the output file."},
    {kUnknownFormat,
     "Unknown output format for --format; use text, json, jsonl, markdown or junit."},
    {kCrawlDbCreate, "Could not create the crawl database."},
    {kCrawlDbWrite, "Could not write the crawl database."},
    {kCrawlDbRead, "Could not read the crawl database."},
    {kCompareRun, "The run to compare with has no readable crawl database."},
    {kCompareOther, "The run to compare with audited another site or mode."},
    {kFileAccess, "Could not read or write a file."},
    {kInternal, "Crawl aborted due to an unexpected internal error."},
    {kInvalidProxy, "Invalid proxy configuration."},
    {kSitemapXML, "Could not parse sitemap XML."},
    {kProxyUnreachable, "Could not reach the proxy."},
    {kSitemapFileLimit, "Sitemap limit reached; further sitemaps were not read."},
});

// A compiled byte-wise pattern shared by all threads; match data is made per call.
class Pattern {
 public:
  Pattern(const char* expr, uint32_t options) {
    int err = 0;
    PCRE2_SIZE offset = 0;
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(expr), PCRE2_ZERO_TERMINATED, options, &err,
                          &offset, nullptr);
    if (code_ != nullptr) pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE);
  }
  ~Pattern() { pcre2_code_free(code_); }
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;

  // Replaces every non-overlapping match, left to right, by what `replace` makes of the
  // match's group spans. The subject is never copied into a fixed-size buffer.
  template <typename Replace>
  std::string ReplaceAll(std::string_view subject, Replace replace) const {
    if (code_ == nullptr) return std::string(subject);
    pcre2_match_data* md = pcre2_match_data_create_from_pattern(code_, nullptr);
    std::string out;
    out.reserve(subject.size());
    PCRE2_SIZE pos = 0;
    const auto* s = reinterpret_cast<PCRE2_SPTR>(subject.data());
    while (pos <= subject.size()) {
      int rc = pcre2_match(code_, s, subject.size(), pos, 0, md, nullptr);
      if (rc < 0) break;
      PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
      out.append(subject.substr(pos, ov[0] - pos));
      replace(out, subject, ov);
      // Every pattern here matches at least one character, so this always advances.
      pos = ov[1];
    }
    if (pos < subject.size()) out.append(subject.substr(pos));
    pcre2_match_data_free(md);
    return out;
  }

 private:
  pcre2_code* code_ = nullptr;
};

const Pattern& tokenPattern() {
  static const Pattern p("[A-Z0-9]{4}-[A-Z0-9]{4}-[A-Z0-9]{4}-[A-Z0-9]{4}", 0);
  return p;
}

const Pattern& secretPattern() {
  // White space is the ASCII set \t \n \f \r and blank. Byte-wise matching lets a value
  // run over any non-ASCII or invalid byte, so no part of a secret survives.
  static const Pattern p(
      R"((bearer|token|secret|password|apikey|api_key)[\t\n\f\r :=]+[^\t\n\f\r ,;"]+)",
      PCRE2_CASELESS);
  return p;
}

// Length of the Unicode white-space character that starts s, or 0.
size_t spaceAtFront(std::string_view s) {
  auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  if (s.empty()) return 0;
  if ((b(0) >= 0x09 && b(0) <= 0x0D) || b(0) == 0x20) return 1;
  if (s.size() >= 2 && b(0) == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;
  if (s.size() < 3) return 0;
  uint32_t cp = ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
  if ((b(0) & 0xF0) != 0xE0 || (b(1) & 0xC0) != 0x80 || (b(2) & 0xC0) != 0x80) return 0;
  bool space = cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 ||
               cp == 0x202F || cp == 0x205F || cp == 0x3000;
  return space ? 3 : 0;
}

// Length of the Unicode white-space character that ends s, or 0.
size_t spaceAtBack(std::string_view s) {
  for (size_t n = 1; n <= 3 && n <= s.size(); ++n) {
    if (spaceAtFront(s.substr(s.size() - n)) == n) return n;
  }
  return 0;
}

std::string_view trimUnicodeSpace(std::string_view s) {
  while (size_t n = spaceAtFront(s))
    s.remove_prefix(n);
  while (size_t n = spaceAtBack(s))
    s.remove_suffix(n);
  return s;
}

// Build the patterns before any thread can ask for them.
const bool kPatternsReady = (tokenPattern(), secretPattern(), true);

// The catalogue's sentence for `code`, or the one for a code outside it.
std::string_view messageOf(std::string_view code) {
  for (const Entry& e : kCatalogue) {
    if (e.code == code) return e.message;
  }
  return "Unexpected error. Please check logs or contact support.";
}

}  // namespace

std::string Format(std::string_view code) {
  if (code.empty()) return {};
  return std::string(code) + ": " + std::string(messageOf(code));
}

Error WithReason(std::string_view code, std::string_view reason) {
  std::string detail(messageOf(code));
  if (!reason.empty()) detail += " (" + std::string(reason) + ")";
  return Error{std::string(code), std::move(detail)};
}

std::string Mask(std::string_view text) {
  (void)kPatternsReady;
  std::string tokensHidden =
      tokenPattern().ReplaceAll(text, [](std::string& out, std::string_view s, PCRE2_SIZE* ov) {
        out.append(s.substr(ov[0], 4));
        out.append("-****-****-");
        out.append(s.substr(ov[1] - 4, 4));
      });
  std::string secretsHidden = secretPattern().ReplaceAll(
      tokensHidden, [](std::string& out, std::string_view s, PCRE2_SIZE* ov) {
        out.append(s.substr(ov[2], ov[3] - ov[2]));
        out.append("=[REDACTED]");
      });
  return std::string(trimUnicodeSpace(secretsHidden));
}

}  // namespace apperr
