// A Graphics Output of several modes for tests: QueryMode answers each mode's size, SetMode
// records the mode set and takes its size as the current one, Blt answers without drawing.
#ifndef TESTS_COMMON_MODE_LIST_GOP_H
#define TESTS_COMMON_MODE_LIST_GOP_H

#include <utility>
#include <vector>

#include "efi/Protocol/GraphicsOutput.h"

struct ModeListGop {
  EFI_GRAPHICS_OUTPUT_PROTOCOL Proto{};
  EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE Mode{};
  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION Info{};
  std::vector<std::pair<UINT32, UINT32>> Sizes;
  INT64 SetTo = -1;  // the last mode set, -1 when none

  // The modes (width, height); the protocol's members are filled in.
  explicit ModeListGop(std::vector<std::pair<UINT32, UINT32>> ModeSizes = {});
};

#endif  // TESTS_COMMON_MODE_LIST_GOP_H
