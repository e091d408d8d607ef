// The demo board on an emulated platform: every platform driver of
// tools/board as an EmuConfigDriver with its varstores, its package list
// registered in the HII database and its NVRAM variables written.
//
// Initial NVRAM variables (EFI varstores and NVRAM-backed buffer stores such as
// "Setup") are written only when the variable does not exist yet, so a loaded
// variable store file keeps its values. Each interactive question answers
// CHANGING, CHANGED, RETRIEVE, FORM_OPEN and FORM_CLOSE with EFI_SUCCESS (CHANGED
// with the board's action request for it); other callbacks answer EFI_UNSUPPORTED.
// Tests replace that with Driver(name).SetCallback.
#ifndef EMU_BOARD_DEMOBOARD_H
#define EMU_BOARD_DEMOBOARD_H

#include <memory>
#include <string>
#include <vector>

#include "efi/Uefi.h"
#include "tools/board/DemoBoard.h"

namespace emu {

class Platform;
class HiiServices;
class EmuConfigDriver;

class DemoBoard {
 public:
  // Uses the HII services of P, or installs them when P has none.
  explicit DemoBoard(Platform &P);
  // Destroys the drivers, then the HII services when this board installed them.
  ~DemoBoard();
  DemoBoard(const DemoBoard &) = delete;
  DemoBoard &operator=(const DemoBoard &) = delete;

  HiiServices &Hii();
  size_t DriverCount() const;
  // The board's data of the Index-th driver (the order of board::DemoBoardDrivers()).
  const board::PlatformDriver &DriverData(size_t Index) const;
  EmuConfigDriver &Driver(size_t Index);
  // The driver of that name (board::PlatformDriver::Name), or nullptr.
  EmuConfigDriver *Driver(const std::string &Name);
  // The HII handle of a driver's package list (nullptr when it was refused).
  EFI_HII_HANDLE HiiHandle(size_t Index) const;
  // The status RegisterPackageList gave each driver's list.
  EFI_STATUS RegisterStatus(size_t Index) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The demo board installed on P; keep it alive while P runs.
std::unique_ptr<DemoBoard> InstallDemoBoard(Platform &P);

}  // namespace emu

#endif  // EMU_BOARD_DEMOBOARD_H
