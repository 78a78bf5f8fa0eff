// The track columns of the folder view, one row each: what the track sets ("general",
// "variant 4", "variant 7", "model m2", "variant 8") show of a track, and in which set.
// A row's place is the column's definition index, by which stored layouts ("Vc_..."),
// the column menu's commands and the cells are known: a new column goes at the end.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "device/kernel_device.h"
#include "shellext/folder/shell_item.h"

namespace shellext {

// The track sets, in the order of TrackColumn::sets' letters.
inline constexpr const char* kTrackSets[] = {"general", "variant 4", "variant 7", "model m2", "variant 8"};

struct TrackColumn {
  const char* title;
  int width;     // default, in pixels of the design's font (ScaleDesignWidth)
  int align;     // platform::LVCFMT_LEFT or LVCFMT_RIGHT
  int position;  // default display position
  // A letter per track set, in kTrackSets' order: S shown, h hidden but offered in the
  // column menu, - hidden and not offered, . not in the set (a set ends at its first).
  const char* sets;
  // The cell's text; null for the name column, which shows the item's display name.
  std::string (*text)(const ShellItemData& item, device::KernelDevice& device);
  // The value the text shows (a size, a time, a rate, a date), by which the column sorts;
  // null: it sorts by its text.
  std::optional<std::int64_t> (*value)(const ShellItemData& item);
};

std::span<const TrackColumn> TrackColumns();

}  // namespace shellext
