// A Graphics Output device of the emulated platform: a list of modes over a host
// framebuffer (FrameBufferBase points at it), the four Blt operations bounds-checked, a log
// of every Blt call and a PNG dump of the screen.
#ifndef EMU_GRAPHICS_OUTPUT_H
#define EMU_GRAPHICS_OUTPUT_H

#include <cstddef>
#include <string>
#include <vector>

#include "efi/Uefi.h"
#include "efi/Protocol/GraphicsOutput.h"

namespace emu {

struct GopModeSize {
  UINT32 Width;
  UINT32 Height;
};

// One Blt call as the driver made it, with the status it got.
struct GopBltCall {
  EFI_GRAPHICS_OUTPUT_BLT_OPERATION Operation;
  UINTN SourceX;
  UINTN SourceY;
  UINTN DestinationX;
  UINTN DestinationY;
  UINTN Width;
  UINTN Height;
  UINTN Delta;
  EFI_STATUS Status;
};

class GraphicsOutput {
 public:
  // One mode of the given size.
  GraphicsOutput(UINT32 Width, UINT32 Height);
  // The given modes (at least one), starting in InitialMode.
  GraphicsOutput(const std::vector<GopModeSize> &Modes, UINT32 InitialMode);
  GraphicsOutput(const GraphicsOutput &) = delete;
  GraphicsOutput &operator=(const GraphicsOutput &) = delete;

  // Mode sets of the usual boards: mode 0 1920x1080 (the start mode), 1 1024x768, 2 800x600;
  // and one without any 1024-pixel-wide mode: 1920x1080, 1280x1024, 800x600.
  static std::vector<GopModeSize> StandardModes();
  static std::vector<GopModeSize> ModesWithout1024();

  UINT32 Width() const { return info_.HorizontalResolution; }
  UINT32 Height() const { return info_.VerticalResolution; }
  UINT32 CurrentMode() const { return mode_.Mode; }
  UINT32 ModeCount() const { return mode_.MaxMode; }
  // Pixel as 0x00RRGGBB (the framebuffer's blue-green-red-reserved bytes).
  UINT32 PixelAt(UINT32 X, UINT32 Y) const;
  const std::vector<UINT32> &Pixels() const { return frame_; }
  size_t BltCount() const { return bltCount_; }
  size_t SetModeCount() const { return setModeCount_; }

  // The Blt calls since the start or the last ClearBltLog, in order: a bounded window that
  // keeps at least the last kBltLogWindow calls (at most twice that), so a long scripted run
  // does not grow without limit.
  static constexpr size_t kBltLogWindow = 16384;
  const std::vector<GopBltCall> &BltLog() const { return bltLog_; }
  void ClearBltLog() { bltLog_.clear(); }
  // Only the BufferToVideo calls of the log.
  std::vector<GopBltCall> BufferToVideoCalls() const;

  // Writes the screen as an 8-bit RGB PNG (alpha is not kept: every pixel is opaque).
  // False (with Error set when given) when the file cannot be written.
  bool SavePng(const std::string &Path, std::string *Error = nullptr) const;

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
  void Init(const std::vector<GopModeSize> &Modes, UINT32 InitialMode);
  void EnterMode(UINT32 ModeNumber);
  EFI_STATUS DoBlt(EFI_GRAPHICS_OUTPUT_BLT_PIXEL *BltBuffer, EFI_GRAPHICS_OUTPUT_BLT_OPERATION Operation,
                   UINTN SourceX, UINTN SourceY, UINTN DestinationX, UINTN DestinationY, UINTN Width,
                   UINTN Height, UINTN Delta);

  Block block_{};
  EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE mode_{};
  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION info_{};
  std::vector<GopModeSize> modes_;
  std::vector<UINT32> frame_;
  std::vector<GopBltCall> bltLog_;
  EFI_HANDLE handle_ = nullptr;
  size_t bltCount_ = 0;
  size_t setModeCount_ = 0;
};

}  // namespace emu

#endif  // EMU_GRAPHICS_OUTPUT_H
