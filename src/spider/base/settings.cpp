#include "spider/base/settings.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <initializer_list>
#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>
#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>

#include "apperr/codes.h"
#include "spider/base/ascii.h"
#include "spider/base/cpugate.h"
#include "spider/base/platform.h"
#include "spider/base/secret_store.h"
#include "spider/base/setting_table.h"
#include "spider/base/settings_access.h"

namespace spider {
namespace {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

const SettingRow* findField(std::string_view key) {
  for (const SettingRow& row : kSettingRows) {
    if (EqualsIgnoreCaseASCII(row.Key, key)) return &row;
  }
  return nullptr;
}

// The end of the string literal that starts with the quote at `open`, or npos when the
// text ends first. Escapes are skipped whole, so an escaped quote does not end it.
std::size_t literalEnd(std::string_view text, std::size_t open) {
  for (std::size_t i = open + 1; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == '"') {
      return i;
    }
  }
  return std::string_view::npos;
}

// True when the next character after `at` other than JSON white space is a colon,
// which makes the literal before `at` a key.
bool colonFollows(std::string_view text, std::size_t at) {
  const std::size_t next = text.find_first_not_of(" \t\r\n", at);
  return next != std::string_view::npos && text[next] == ':';
}

// The text with every string literal that JSON does not accept (invalid UTF-8, a lone
// surrogate escape, a raw control character, an unknown escape) replaced: a key by "",
// which names no field, and a value by null, which leaves its field at the default.
// So one bad text costs only its own field. An unterminated literal is left as it is,
// and the parse then fails as it should for a cut-off file.
std::string repairLiterals(std::string_view text) {
  std::string out;
  std::size_t copied = 0;
  for (std::size_t i = text.find('"'); i != std::string_view::npos;) {
    const std::size_t end = literalEnd(text, i);
    if (end == std::string_view::npos) break;
    const std::string_view literal = text.substr(i, end + 1 - i);
    if (!json::accept(literal)) {
      out.append(text.substr(copied, i - copied));
      out += colonFollows(text, end + 1) ? "\"\"" : "null";
      copied = end + 1;
    }
    i = text.find('"', end + 1);
  }
  if (copied == 0) return std::string(text);
  out.append(text.substr(copied));
  return out;
}

// Streams the document and assigns the members of the top-level object in document
// order, so that of two keys naming one field the later one wins. Values of the wrong
// type, nested values and keys of nested objects are skipped. Nothing here throws:
// syntax errors arrive through parse_error, which stops the parse.
class decoder {
 public:
  Settings settings;

  bool null() { return skip(); }
  bool boolean(bool v) { return assign(v); }
  bool number_integer(json::number_integer_t v) { return assign(static_cast<int64_t>(v)); }
  bool number_unsigned(json::number_unsigned_t v) {
    if (v > static_cast<json::number_unsigned_t>(std::numeric_limits<int64_t>::max())) {
      return skip();
    }
    return assign(static_cast<int64_t>(v));
  }
  bool number_float(json::number_float_t, const json::string_t&) { return skip(); }
  bool string(json::string_t& v) { return assign(std::move(v)); }
  bool binary(json::binary_t&) { return skip(); }
  bool key(json::string_t& k) {
    if (depth_ == 1) current_ = findField(k);
    return true;
  }
  bool start_object(std::size_t) { return open(); }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

 private:
  int depth_ = 0;
  const SettingRow* current_ = nullptr;

  bool open() {
    if (depth_ == 1) current_ = nullptr;
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }

  // A value that no field takes.
  bool skip() {
    current_ = nullptr;
    return true;
  }

  // Stores a value of a known key of the top-level object when its type fits.
  template <typename T>
  bool assign(T&& v) {
    if (depth_ == 1 && current_ != nullptr) {
      std::visit(
          [&](auto ptr) {
            if constexpr (std::is_same_v<std::remove_reference_t<decltype(settings.*ptr)>,
                                         std::remove_cvref_t<T>>) {
              settings.*ptr = std::forward<T>(v);
            }
          },
          current_->Member);
    }
    return skip();
  }
};

// The clean join of `base` and the relative `parts`, without doubled separators.
std::string joinClean(std::string_view base, std::initializer_list<std::string_view> parts) {
  std::filesystem::path p = PathFromUTF8(base);
  for (std::string_view part : parts)
    p /= PathFromUTF8(part);
  return PathToUTF8(p.lexically_normal());
}

std::atomic<uint64_t> saveCounter{0};

// Serialises the final rename of concurrent saves: Windows refuses to replace a file
// that another rename is replacing at the same moment. Held only for that one call.
std::mutex renameMu;

}  // namespace

void Normalize(Settings& s) {
  for (const SettingRow& row : kSettingRows)
    NormalizeField(row, s);
  for (std::vector<std::string>* list :
       {&s.IncludePatterns, &s.ExcludePatterns, &s.StripParamNames, &s.RequestHeaders}) {
    std::vector<std::string> kept;
    for (const std::string& entry : *list) {
      std::string_view t = TrimASCIISpace(entry);
      if (!t.empty()) kept.emplace_back(t);
    }
    *list = std::move(kept);
  }
}

int CPULimitFor(int64_t pct, int processors) {
  const int n = std::max(processors, 1);
  if (pct <= 0) return 1;
  if (pct >= 100) return n;
  const int64_t k = (pct * n + 99) / 100;
  return static_cast<int>(std::clamp<int64_t>(k, 1, n));
}

int ApplyCPULimit(const Settings& s) {
  const int k = CPULimitFor(s.CPULimitPct, LogicalProcessors());
  CpuGate::Process().Resize(k);
  return k;
}

Settings DecodeSettings(std::string_view text) {
  const std::string repaired = repairLiterals(text);
  decoder d;
  if (!json::sax_parse(repaired.begin(), repaired.end(), &d)) return Settings{};
  detail::DecodeAccessKeys(repaired, d.settings);
  Normalize(d.settings);
  return d.settings;
}

std::string EncodeSettings(const Settings& s) {
  ordered_json obj = ordered_json::object();
  for (const SettingRow& row : kSettingRows) {
    std::visit([&](auto ptr) { obj[std::string(row.Key)] = s.*ptr; }, row.Member);
  }
  detail::EncodeAccessKeys(s, obj);
  const std::string dumped = obj.dump(2, ' ', false, ordered_json::error_handler_t::replace);
  // The three characters occur only inside strings, so escaping them here is exact.
  std::string out;
  out.reserve(dumped.size());
  for (char c : dumped) {
    switch (c) {
      case '<':
        out += "\\u003c";
        break;
      case '>':
        out += "\\u003e";
        break;
      case '&':
        out += "\\u0026";
        break;
      default:
        out += c;
    }
  }
  return out;
}

Settings LoadSettings(const std::string& dir) {
  if (dir.empty()) return Settings{};
  auto text = ReadWholeFile(PathFromUTF8(dir) / "settings.json", kMaxSettingsFileBytes);
  if (!text) return Settings{};
  return DecodeSettings(*text);
}

std::expected<void, apperr::Error> SaveSettings(const std::string& dir, const Settings& s) {
  auto failed = [](std::string detail) {
    return std::unexpected(apperr::Error{std::string(apperr::kSaveSettings), std::move(detail)});
  };
  Settings copy = s;
  Normalize(copy);
  if (dir.empty()) return failed("create folder: no data folder given");
  const std::filesystem::path folder = PathFromUTF8(dir);
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return failed("create folder " + dir + ": " + ec.message());
  // A password that cannot be protected is never written; saving says so instead of
  // dropping it silently.
  if (!copy.AuthPassword.empty() && CanProtectSecrets()) {
    if (auto stored = ProtectSecret(copy.AuthPassword); !stored)
      return std::unexpected(std::move(stored.error()));
  }
  const std::string data = EncodeSettings(copy);

  const std::filesystem::path target = folder / "settings.json";
  const uint64_t n = saveCounter.fetch_add(1) + 1;
  const std::filesystem::path tmp = PathFromUTF8(
      PathToUTF8(target) + ".tmp." + std::to_string(ProcessID()) + "." + std::to_string(n));
  std::expected<void, apperr::Error> written = WriteWholeFile(tmp, data);
  if (written) {
    std::lock_guard lock(renameMu);
    written = RenameReplacing(tmp, target);
  }
  if (written) return {};
  std::filesystem::remove(tmp, ec);
  return failed(std::move(written.error().Detail));
}

std::string DataDir() {
  if (auto v = LookupEnv("VELDRAN_DATA_DIR"); v && !v->empty()) return *v;
  if (auto appdata = LookupEnv("APPDATA"); appdata && !appdata->empty()) {
    return joinClean(*appdata, {"Marrowby Linkloom"});
  }
  return joinClean(HomeDir(), {".config", "Marrowby Linkloom"});
}

}  // namespace spider
