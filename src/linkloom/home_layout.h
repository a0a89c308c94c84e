// The places of the Home page's controls: pure arithmetic over the client size, the
// page top and margin (already scaled) and the UI scale, so it is testable without a
// window. Every length is given at 96 DPI and scaled one by one.
#pragma once

#include <array>
#include <cstddef>

#include "linkloom/ui_layout.h"

namespace linkloom {

// The placed controls of the Home page, as indices into homePlaces.
enum homeSlot : std::size_t {
  kModeLabel,
  kModeBox,
  kWorkersLabel,
  kWorkersBox,
  kLimitLabel,
  kLimitBox,
  kDepthLabel,
  kDepthBox,
  kClearButton,
  kLoadButton,
  kInputBox,
  kStartButton,
  kPauseButton,
  kStopButton,
  kRetryButton,
  kOpenButton,
  kReportButton,
  kCopyButton,
  kStatusLine,
  kFilterAll,  // the six filter buttons follow in order
  kFilterBroken,
  kFilterRedirects,
  kFilterSEO,
  kFilterNoindex,
  kFilterDead,
  kSearchBox,
  kSearchLabel,
  kResultsList,
  kDetailLine,
  kHomeSlotCount
};

// The number of filter buttons.
inline constexpr std::size_t kFilterButtons = 6;

// The rectangle of every slot in a client area w × h whose page starts at `top` with
// side margin `margin`, at `dpi`. A filter button is as wide as its entry of
// `captionWidths` (its caption's width in pixels with the button's padding) when that
// is wider than its usual width; the buttons after it move right.
std::array<uiRect, kHomeSlotCount> homePlaces(
    int w, int h, int top, int margin, int dpi,
    const std::array<int, kFilterButtons>& captionWidths = {});

}  // namespace linkloom
