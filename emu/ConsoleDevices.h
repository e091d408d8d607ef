// The console control device of the emulated platform (text or graphics mode).
#ifndef EMU_CONSOLE_DEVICES_H
#define EMU_CONSOLE_DEVICES_H

#include <cstddef>

#include "efi/Uefi.h"
#include "efi/Protocol/ConsoleControl.h"

namespace emu {

// Holds the screen mode, the count of accepted mode changes and the handle of one console control
// device, and carries the protocol block whose address Protocol gives out.
class ConsoleControl {
 public:
  ConsoleControl();
  // block_.Owner points at this object, so a copied block would lead back to the original.
  ConsoleControl(const ConsoleControl &) = delete;
  ConsoleControl &operator=(const ConsoleControl &) = delete;

  UINT32 Mode() const { return mode_; }
  size_t SetModeCount() const { return setModeCount_; }
  EFI_HANDLE Handle() const { return handle_; }
  void SetHandle(EFI_HANDLE Handle) { handle_ = Handle; }
  ConsoleControlProtocol *Protocol() { return &block_.Proto; }

  EFI_STATUS GetMode(ConsoleControlScreenMode *Mode, BOOLEAN *GopUgaExists, BOOLEAN *StdInLocked) const;
  EFI_STATUS SetMode(ConsoleControlScreenMode Mode);

  // Proto has to stay first: Owner casts a protocol pointer straight to a Block.
  struct Block {
    ConsoleControlProtocol Proto;
    UINT64 Magic;
    ConsoleControl *Owner;
  };

 private:
  Block block_{};
  UINT32 mode_ = ConsoleControlScreenText;
  size_t setModeCount_ = 0;
  EFI_HANDLE handle_ = nullptr;
};

}  // namespace emu

#endif  // EMU_CONSOLE_DEVICES_H
