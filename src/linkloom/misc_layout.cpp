#include "linkloom/misc_layout.h"

namespace linkloom {

std::array<uiRect, kSettingsCtrlCount> settingsPlaces(int w, int top, int m, int dpi) {
  auto s = [dpi](int length) { return scaled(length, dpi); };
  std::array<uiRect, kSettingsCtrlCount> p{};
  std::size_t i = 0;
  int y = top + s(4);
  auto row = [&](int labelW, int boxW) {
    p[i++] = {m, y + s(3), s(labelW), s(20)};
    p[i++] = {m + s(labelW) + s(10), y, s(boxW), s(24)};
    y += s(32);
  };
  // A number row's label carries the range its box takes.
  for (std::size_t n = 0; n < kSettingsNumberRows; ++n)
    row(310, 70);
  const std::array<int, kSettingsCheckRows> checkWidths = {360, 360, 400};
  const std::array<int, kSettingsCheckRows> checkSteps = {28, 28, 34};
  for (std::size_t n = 0; n < kSettingsCheckRows; ++n) {
    p[i++] = {m, y, s(checkWidths[n]), s(22)};
    y += s(checkSteps[n]);
  }
  for (std::size_t n = 0; n < kSettingsTextRows; ++n)
    row(270, 420);
  // The lists fill the column right of the number rows and end above the text rows.
  const int columnX = m + s(410);
  const int columnW = w - columnX - m;
  int cy = top + s(4);
  for (std::size_t n = 0; n < kSettingsListRows; ++n) {
    p[i++] = {columnX, cy, columnW, s(18)};
    p[i++] = {columnX, cy + s(18), columnW, s(44)};
    cy += s(68);
  }
  p[i++] = {columnX, cy, columnW, s(22)};
  // Login user, password and request rate share one line.
  const int pairs[][3] = {{0, 90, 150}, {260, 75, 150}, {505, 250, 70}};
  for (const auto& [x, labelW, boxW] : pairs) {
    p[i++] = {m + s(x), y + s(3), s(labelW), s(20)};
    p[i++] = {m + s(x) + s(labelW) + s(5), y, s(boxW), s(24)};
  }
  y += s(32);
  row(270, 420);
  y += s(8);
  p[i++] = {m, y, s(130), s(28)};
  p[i++] = {m + s(144), y + s(5), w - 2 * m - s(150), s(20)};
  return p;
}

std::array<uiRect, kLogsCtrlCount> logsPlaces(int w, int h, int top, int m, int dpi) {
  auto s = [dpi](int length) { return scaled(length, dpi); };
  const int viewTop = top + s(36);
  // The view takes the remaining height down to the bottom margin.
  return {uiRect{m, top, s(96), s(28)}, uiRect{m + s(104), top, s(136), s(28)},
          uiRect{m, viewTop, w - 2 * m, h - viewTop - m}};
}

uiRect aboutPlace(int w, int top, int m, int dpi) {
  return {m, top + scaled(8, dpi), w - 2 * m, scaled(180, dpi)};
}

std::string aboutText(std::string_view product, std::string_view version) {
  std::string text;
  text.append(product).append(" v").append(version).append("\r\n");
  text +=
      "Native Windows 64-bit Technical SEO, Broken-Link, Redirect-Chain, Sitemap & SSL "
      "Crawler\r\n";
  text += "\r\n";
  text += "Published by Marrowby - https://www.marrowby.com/linkloom\r\n";
  text +=
      "Multi-instance ready \u2022 Unlimited workers \u2022 Tiny RAM footprint \u2022 Pure "
      "HTTPS/DNS\r\n";
  return text;
}

std::string joinCRLF(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Separators go only between lines: "a" and "b" give "a\r\nb", and an empty list gives an
    // empty string.
    if (i) out += "\r\n";
    out += lines[i];
  }
  return out;
}

}  // namespace linkloom
