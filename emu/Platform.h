// The emulated platform: a small, faithful UEFI boot and runtime environment on the host.
//
// One Platform at a time is current; the EFIAPI service thunks dispatch to it.
// Tests build a fresh Platform per case; the emulator program builds one per run.
//
// This header is the contract that tests and the emulator program use. Members
// may be added; existing ones keep their meaning.
#ifndef EMU_PLATFORM_H
#define EMU_PLATFORM_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "efi/Uefi.h"
#include "efi/Protocol/SimpleTextIn.h"

namespace emu {

class VariableStore;
class TextConsole;

// One ReportStatusCode call.
struct StatusCodeRecord {
  UINT32   Type;
  UINT32   Value;
  UINT32   Instance;
  bool     HasCallerId;
  EFI_GUID CallerId;
};

// One entry of the platform's call log (service name and a short text of its arguments).
struct CallRecord {
  std::string Service;
  std::string Detail;
};

class Platform {
 public:
  Platform();
  ~Platform();
  Platform(const Platform &) = delete;
  Platform &operator=(const Platform &) = delete;

  // The current platform (the last one constructed and not yet destroyed), or nullptr.
  static Platform *Current();

  EFI_SYSTEM_TABLE *SystemTable();
  EFI_BOOT_SERVICES *BootServices();
  EFI_RUNTIME_SERVICES *RuntimeServices();

  // --- Time: a virtual clock in 100 ns units. Timer events fire when the clock passes
  // their due time; the clock's pending events are delivered inside Stall,
  // WaitForEvent, CheckEvent, RestoreTPL and the input protocols' polls.
  UINT64 Now() const;
  void AdvanceClock(UINT64 Units100ns);
  EFI_TPL CurrentTpl() const;

  // --- Pool: every AllocatePool block is tracked.
  size_t LiveAllocationCount() const;
  size_t LiveAllocationBytes() const;
  std::string LeakReport() const;            // one line per live block (size, allocation number)
  size_t InvalidFreeCount() const;           // FreePool of an unknown or already freed block
  void FailAllocationsAfter(long Count);     // the next Count allocations succeed, then all fail; -1: never fail
  void FailAllocationNumber(size_t Number);  // only the Number-th allocation from now (1 = the next) fails

  // --- Variables (runtime services); non-volatile ones can be persisted to a file.
  VariableStore &Variables();
  bool LoadVariableFile(const std::string &Path);  // false: unreadable or malformed (store unchanged)
  bool SaveVariableFile(const std::string &Path) const;

  // --- Status codes reported through the Status Code Runtime protocol.
  const std::vector<StatusCodeRecord> &StatusCodes() const;

  // --- Reset: ResetSystem is recorded and ends the run (the call returns to the
  // platform's run loop through ResetRequested; tests just read it).
  bool ResetRequested() const;
  EFI_RESET_TYPE ResetType() const;

  // --- I/O ports (CPU I/O 2 protocol). Reads of a port never written give 0xFF.
  UINT8 ReadPort(UINT16 Port) const;
  void WritePort(UINT16 Port, UINT8 Value);
  // Extended CMOS behind ports 0x72/0x73.
  UINT8 ExtendedCmos(UINT8 Index) const;
  void SetExtendedCmos(UINT8 Index, UINT8 Value);

  // --- Call log of services and protocols, for tests.
  const std::vector<CallRecord> &Calls() const;
  void ClearCalls();

  // --- Protocol database helpers (they go through the boot services).
  EFI_HANDLE InstallProtocol(EFI_HANDLE Handle, const EFI_GUID &Guid, VOID *Interface);
  std::vector<EFI_GUID> ProtocolsOn(EFI_HANDLE Handle) const;
  std::vector<EFI_HANDLE> HandlesWith(const EFI_GUID &Guid) const;
  // A handle that carries only a device path, made from the given node bytes (an end node is added).
  EFI_HANDLE NewHandleWithDevicePath(const std::vector<UINT8> &Nodes);

  // --- Consoles. AddTextConsole installs Simple Text Input, Input Ex and Output on one
  // handle and sets ConIn/ConOut (and their handles) in the system table.
  TextConsole &AddTextConsole(bool SetSystemTable = true);
  TextConsole *Console();  // the first text console, or nullptr
  // Placeholder consoles for devices the later issues emulate fully.
  EFI_HANDLE AddGraphicsOutput(UINT32 Width, UINT32 Height, bool WithDevicePath);
  EFI_HANDLE AddConsoleControl();
  EFI_HANDLE AddPointerDevice();

  // --- Images. A driver image is an entry point registered with the platform; LoadImage
  // of its device path (or of its registration handle) works as on firmware.
  EFI_HANDLE RegisterImage(EFI_IMAGE_ENTRY_POINT Entry, const std::u16string &FileName);
  // LoadImage + StartImage of a registered image; returns the entry point's status.
  EFI_STATUS LoadAndStartImage(EFI_HANDLE Registration, EFI_HANDLE *ImageHandle);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  friend struct Services;
};

// A key script: one key per token, separated by blanks. Tokens: a single printable
// character; ENTER, ESC, TAB, BS, SPACE, UP, DOWN, LEFT, RIGHT, HOME, END, PGUP, PGDN,
// INS, DEL, F1..F12; "wait:N" pauses N milliseconds of virtual time before the next key;
// a prefix "shift+", "ctrl+" or "alt+" sets the shift state.
struct ScriptedKey {
  EFI_KEY_DATA Key;
  UINT64       DelayBefore100ns;
};
bool ParseKeyScript(const std::string &Script, std::vector<ScriptedKey> *Keys, std::string *Error);

}  // namespace emu

#endif  // EMU_PLATFORM_H
