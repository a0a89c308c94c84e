#include "spider/base/setting_table.h"

#include <algorithm>
#include <type_traits>

namespace spider {
namespace {

const Settings kDefaults{};

template <typename T>
using memberValue = std::remove_cvref_t<decltype(std::declval<Settings&>().*std::declval<T>())>;

}  // namespace

// The pointer refers to the table itself, so it stays valid for the whole run.
const SettingRow* SettingByKey(std::string_view key) {
  for (const SettingRow& row : kSettingRows) {
    if (row.Key == key) return &row;
  }
  return nullptr;
}

std::string DefaultText(const SettingRow& row) {
  return std::visit(
      [](auto ptr) -> std::string {
        const auto& v = kDefaults.*ptr;
        using T = memberValue<decltype(ptr)>;
        if constexpr (std::is_same_v<T, bool>) {
          return v ? "on" : "off";
        } else if constexpr (std::is_same_v<T, int64_t>) {
          return std::to_string(v);
        } else {
          return v;
        }
      },
      row.Member);
}

void NormalizeField(const SettingRow& row, Settings& s) {
  std::visit(
      [&](auto ptr) {
        auto& v = s.*ptr;
        using T = memberValue<decltype(ptr)>;
        if constexpr (std::is_same_v<T, int64_t>) {
          v = ClampInteger(row, v);
        } else if constexpr (std::is_same_v<T, std::string>) {
          const TextRule& r = row.Text;
          const bool allowed = r.Allowed.empty() ||
                               std::find(r.Allowed.begin(), r.Allowed.end(), v) != r.Allowed.end();
          if (!allowed || (r.EmptyIsDefault && v.empty())) v = kDefaults.*ptr;
        }
      },
      row.Member);
}

int64_t ClampInteger(const SettingRow& row, int64_t v) {
  const IntegerRule& r = row.Integer;
  if (v < r.Min) {
    const auto* member = std::get_if<int64_t Settings::*>(&row.Member);
    return r.BelowMinIsDefault && member != nullptr ? kDefaults.**member : r.Min;
  }
  return v > r.Max ? r.Max : v;
}

std::string RangeText(int64_t min, int64_t max) {
  if (max == kNoUpperLimit) return std::to_string(min) + " or more";
  return std::to_string(min) + " - " + std::to_string(max);
}

std::string SettingsLabel(const SettingRow& row) {
  if (row.Member.index() != kIntegerSetting) return std::string(row.Label);
  return std::string(row.Label) + " (" + RangeText(row.Integer.Min, row.Integer.EntryLimit()) +
         "):";
}

}  // namespace spider
