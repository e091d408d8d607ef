// A Graphics Output device of the emulated platform: one mode of a given size over a
// host framebuffer, with the four Blt operations bounds-checked.
#ifndef EMU_GRAPHICS_OUTPUT_H
#define EMU_GRAPHICS_OUTPUT_H

#include <cstddef>
#include <vector>

#include "efi/Uefi.h"
#include "efi/Protocol/GraphicsOutput.h"

namespace emu {

class GraphicsOutput {
 public:
  GraphicsOutput(UINT32 Width, UINT32 Height);
  GraphicsOutput(const GraphicsOutput &) = delete;
  GraphicsOutput &operator=(const GraphicsOutput &) = delete;

  UINT32 Width() const { return info_.HorizontalResolution; }
  UINT32 Height() const { return info_.VerticalResolution; }
  // Pixel as 0x00RRGGBB (the framebuffer's blue-green-red-reserved bytes).
  UINT32 PixelAt(UINT32 X, UINT32 Y) const;
  const std::vector<UINT32> &Pixels() const { return frame_; }
  size_t BltCount() const { return bltCount_; }
  size_t SetModeCount() const { return setModeCount_; }

  EFI_HANDLE Handle() const { return handle_; }
  void SetHandle(EFI_HANDLE Handle) { handle_ = Handle; }
  EFI_GRAPHICS_OUTPUT_PROTOCOL *Protocol() { return &block_.Proto; }

  // The protocol members, reached from the EFIAPI thunks.
  EFI_STATUS QueryMode(UINT32 ModeNumber, UINTN *SizeOfInfo, EFI_GRAPHICS_OUTPUT_MODE_INFORMATION **Info);
  EFI_STATUS SetMode(UINT32 ModeNumber);
  EFI_STATUS Blt(EFI_GRAPHICS_OUTPUT_BLT_PIXEL *BltBuffer, EFI_GRAPHICS_OUTPUT_BLT_OPERATION Operation,
                 UINTN SourceX, UINTN SourceY, UINTN DestinationX, UINTN DestinationY, UINTN Width,
                 UINTN Height, UINTN Delta);

  struct Block {
    EFI_GRAPHICS_OUTPUT_PROTOCOL Proto;
    UINT64 Magic;
    GraphicsOutput *Owner;
  };

 private:
  Block block_{};
  EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE mode_{};
  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION info_{};
  std::vector<UINT32> frame_;
  EFI_HANDLE handle_ = nullptr;
  size_t bltCount_ = 0;
  size_t setModeCount_ = 0;
};

}  // namespace emu

#endif  // EMU_GRAPHICS_OUTPUT_H
