// The pointer device component of the emulated platform ({C7A7030C-...}, laid out in
// efi/Protocol/PointerDevice.h), fed from a pointer script.
//
// The device holds a current report (x, y, state code). Each Refresh (member 1) takes the
// next scripted report once its time has come (a "wait:N" before it delays it by N ms of
// virtual time); GetPosition (6) and GetStateCode (9) read the current report. A wheel
// notch is an event: after it has been taken, the next Refresh without a scripted report
// drops the code back to 0 (no button). Every member call is counted.
#ifndef EMU_POINTER_H
#define EMU_POINTER_H

#include <array>
#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include "efi/Uefi.h"
#include "efi/Protocol/PointerDevice.h"

namespace emu {

class Platform;

// One scripted report.
struct PointerReport {
  UINT32 X = 0;
  UINT32 Y = 0;
  UINT32 Code = 0;  // POINTER_STATE_*, 0 = no button
  UINT64 DelayBefore100ns = 0;
};

// A pointer script: reports separated by blanks. "X,Y" (no button) or "X,Y,BUTTON" with
// BUTTON one of primary, secondary, tertiary, wheelup, wheeldown, none or a decimal code;
// "wait:N" pauses N milliseconds of virtual time before the next report.
bool ParsePointerScript(const std::string &Script, std::vector<PointerReport> *Reports, std::string *Error);

class PointerDevice {
 public:
  explicit PointerDevice(Platform &Owner);
  PointerDevice(const PointerDevice &) = delete;
  PointerDevice &operator=(const PointerDevice &) = delete;

  POINTER_DEVICE_PROTOCOL *Protocol() { return &block_.Proto; }
  EFI_HANDLE Handle() const { return handle_; }
  void SetHandle(EFI_HANDLE Handle) { handle_ = Handle; }

  // Appends the script's reports (false and nothing queued on a parse error).
  bool Script(const std::string &Script, std::string *Error = nullptr);
  void Push(UINT32 X, UINT32 Y, UINT32 Code, UINT64 DelayBefore100ns = 0);
  size_t Pending() const { return queue_.size(); }
  // Sets the current report at once (no Refresh needed).
  void SetCurrent(UINT32 X, UINT32 Y, UINT32 Code);
  UINT32 X() const { return x_; }
  UINT32 Y() const { return y_; }
  UINT32 Code() const { return code_; }

  // What member 19 answers.
  void SetBusy(bool Busy) { busy_ = Busy; }
  // Calls of member N since the device was added.
  size_t MemberCalls(size_t Member) const { return Member < calls_.size() ? calls_[Member] : 0; }
  // The last SetRange, SetMode and SetIndicator arguments.
  std::array<UINT32, 4> Range() const { return range_; }
  UINT32 Mode() const { return mode_; }
  UINT32 Indicator() const { return indicator_; }

  // The members, reached from the EFIAPI thunks.
  void Count(size_t Member) { if (Member < calls_.size()) calls_[Member]++; }
  EFI_STATUS Refresh();
  EFI_STATUS SetRange(UINT32 Left, UINT32 Top, UINT32 Width, UINT32 Height);
  EFI_STATUS GetPosition(UINT32 *X, UINT32 *Y, UINT32 *Z) const;
  EFI_STATUS SetMode(UINT32 Mode);
  EFI_STATUS GetStateCode(UINT32 *Code) const;
  EFI_STATUS SetIndicator(UINT32 Value);
  BOOLEAN IsBusy() const { return busy_ ? TRUE : FALSE; }

  struct Block {
    POINTER_DEVICE_PROTOCOL Proto;
    UINT64 Magic;
    PointerDevice *Owner;
  };

 private:
  Platform &owner_;
  Block block_{};
  EFI_HANDLE handle_ = nullptr;
  std::deque<PointerReport> queue_;
  UINT64 lastTaken_ = 0;  // virtual time of the last report taken
  UINT32 x_ = 0, y_ = 0, code_ = 0;
  bool busy_ = false;
  std::array<size_t, 21> calls_{};
  std::array<UINT32, 4> range_{};
  UINT32 mode_ = 0;
  UINT32 indicator_ = 0;
};

}  // namespace emu

#endif  // EMU_POINTER_H
