// The places and texts of the Settings, Logs and About pages: pure arithmetic over the
// client size, the page top and margin (already scaled) and the UI scale, plus the texts
// those pages show, so both are testable without a window. Lengths are given at 96 DPI
// and scaled one by one.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "linkloom/ui_layout.h"

namespace linkloom {

// The rows of the Settings page: label-and-number-box rows, check boxes, then
// label-and-text-box rows.
inline constexpr std::size_t kSettingsNumberRows = 7;
inline constexpr std::size_t kSettingsCheckRows = 3;
inline constexpr std::size_t kSettingsTextRows = 2;

// The crawl scope and access controls: four label-and-list pairs (include and exclude
// patterns, stripped parameters, request headers) and the strip-query check box in a
// column right of the number rows, then one line of login user, password and request
// rate, each a label and a box, and a line of the CA certificates file's label and box.
inline constexpr std::size_t kSettingsListRows = 4;
inline constexpr std::size_t kSettingsAccessCtrlCount = 2 * kSettingsListRows + 1 + 3 * 2 + 2;

// Number of controls on the Settings page, in creation order: the number rows, the
// check boxes, the text rows, the scope and access controls, the Save Settings button,
// the save status.
inline constexpr std::size_t kSettingsCtrlCount = 2 * kSettingsNumberRows + kSettingsCheckRows +
                                                  2 * kSettingsTextRows + kSettingsAccessCtrlCount +
                                                  2;

// The rectangle of every Settings control, in creation order, in a client area `w`
// wide whose page starts at `top` with side margin `margin`, at `dpi`.
std::array<uiRect, kSettingsCtrlCount> settingsPlaces(int w, int top, int margin, int dpi);

// Number of controls on the Logs page: Copy Logs, Open Logs Folder, the log view.
inline constexpr std::size_t kLogsCtrlCount = 3;

// The rectangles of the Logs page's controls, in creation order, in a client area
// w × h.
std::array<uiRect, kLogsCtrlCount> logsPlaces(int w, int h, int top, int margin, int dpi);

// The rectangle of the About page's one text control.
uiRect aboutPlace(int w, int top, int margin, int dpi);

// The About page's text: name and version, a description, an empty line, the
// publisher, and the feature line, each ended by CR LF.
std::string aboutText(std::string_view product, std::string_view version);

// `lines` joined with CR LF between them (no line end after the last).
std::string joinCRLF(const std::vector<std::string>& lines);

}  // namespace linkloom
