// An on-screen input panel component of the emulated platform ({96FD60F3-...}, laid out
// in efi/Protocol/MousePointer.h): it keeps the pointer and graphics output it is handed,
// a position and a size, and draws and reads back through the handed Blt when a test asks.
#ifndef EMU_POINTER_PANEL_H
#define EMU_POINTER_PANEL_H

#include <array>
#include <cstddef>
#include <vector>

#include "efi/Uefi.h"
#include "efi/Protocol/MousePointer.h"

namespace emu {

class Platform;

class PointerPanel {
 public:
  PointerPanel(INT32 X, INT32 Y, UINT32 Width, UINT32 Height);
  PointerPanel(const PointerPanel &) = delete;
  PointerPanel &operator=(const PointerPanel &) = delete;

  // Installs the protocol on a new handle of the platform.
  EFI_HANDLE Install(Platform &Owner);
  MOUSE_POINTER_PROTOCOL *Protocol() { return &block_.Proto; }

  bool Shown() const { return block_.Proto.PanelShown != 0; }
  void Move(INT32 X, INT32 Y) { x_ = X; y_ = Y; }
  POINTER_DEVICE_PROTOCOL *HandedPointer() const { return pointer_; }
  EFI_GRAPHICS_OUTPUT_PROTOCOL *HandedGraphics() const { return gop_; }
  UINT32 LastMode() const { return mode_; }
  size_t MemberCalls(size_t Member) const { return Member < calls_.size() ? calls_[Member] : 0; }

  // The members, reached from the EFIAPI thunks.
  void Count(size_t Member) { if (Member < calls_.size()) calls_[Member]++; }
  void SetShown(bool Shown) { block_.Proto.PanelShown = Shown ? 1 : 0; }
  void SetMode(UINT32 Mode) { mode_ = Mode; }
  void Size(UINT32 *W, UINT32 *H) const { *W = width_; *H = height_; }
  void Position(INT32 *X, INT32 *Y) const { *X = x_; *Y = y_; }
  void SetPointer(POINTER_DEVICE_PROTOCOL *P) { pointer_ = P; }
  void SetGraphics(EFI_GRAPHICS_OUTPUT_PROTOCOL *G) { gop_ = G; }

  struct Block {
    MOUSE_POINTER_PROTOCOL Proto;
    UINT64 Magic;
    PointerPanel *Owner;
  };

 private:
  Block block_{};
  INT32 x_, y_;
  UINT32 width_, height_;
  UINT32 mode_ = 0;
  POINTER_DEVICE_PROTOCOL *pointer_ = nullptr;
  EFI_GRAPHICS_OUTPUT_PROTOCOL *gop_ = nullptr;
  std::array<size_t, 15> calls_{};
};

}  // namespace emu

#endif  // EMU_POINTER_PANEL_H
