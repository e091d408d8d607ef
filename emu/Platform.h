// The emulated platform: a small, faithful UEFI boot and runtime environment on the host.
//
// One Platform at a time is current; the EFIAPI service thunks dispatch to it.
// Tests build a fresh Platform per case; the emulator program builds one per run.
//
// This header is the contract that tests and the emulator program use. Members
// may be added; existing ones keep their meaning.
//
// Time. The platform has a virtual clock in 100 ns units that only moves when told to:
// Stall, WaitForEvent, CheckEvent and the input protocols' polls advance it (the last
// two by the poll step, 1 ms unless changed), tests advance it with AdvanceClock. Timer
// events fire in due-time order as the clock passes them, and their notify functions run
// at once when the current TPL allows, as a real timer interrupt would deliver them.
//
// WaitForEvent never hangs the host: when none of the events is signalled it advances the
// clock to the next timer or scripted input; when nothing can ever fire, or the wait has
// lasted longer than the wait limit (10 virtual minutes unless changed), it returns
// EFI_NOT_READY and counts the give-up in WaitGiveUpCount. Real firmware would wait for ever.
//
// Reset. A UEFI ResetSystem never returns. Here the runtime service (and a CPU I/O write
// of port 0xCF9 with bit 2 set) records the reset and throws ResetException, which unwinds
// through the driver's frames (the driver is built with unwind tables) back to
// LoadAndStartImage or to the program's run loop, which catch it. Image Exit() works the
// same way inside StartImage.
#ifndef EMU_PLATFORM_H
#define EMU_PLATFORM_H

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "efi/Uefi.h"
#include "efi/Protocol/SimpleTextIn.h"

namespace emu {

class VariableStore;
class TextConsole;
class GraphicsOutput;
struct GopModeSize;
class PointerDevice;

// One ReportStatusCode call.
struct StatusCodeRecord {
  UINT32   Type;
  UINT32   Value;
  UINT32   Instance;
  bool     HasCallerId;
  EFI_GUID CallerId;
  std::vector<UINT8> Data;  // the EFI_STATUS_CODE_DATA header and its payload, when given
};

// One entry of the platform's call log (service name and a short text of its arguments).
// One write through the MSR access protocol: the register and the value asked for.
struct MsrWriteRecord {
  UINT32 Index;
  UINT64 Value;
  bool operator==(const MsrWriteRecord &Other) const { return Index == Other.Index && Value == Other.Value; }
};

struct CallRecord {
  std::string Service;
  std::string Detail;
};

// Thrown by ResetSystem (and a reset through port 0xCF9); see the header comment.
class ResetException : public std::exception {
 public:
  ResetException(EFI_RESET_TYPE Type, EFI_STATUS Status) : Type(Type), Status(Status) {}
  const char *what() const noexcept override { return "system reset"; }
  EFI_RESET_TYPE Type;
  EFI_STATUS Status;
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
  // How far CheckEvent and an input poll move the clock (100 ns units; 0: not at all).
  void SetPollStep(UINT64 Units100ns);
  // The longest virtual time one WaitForEvent call may wait before it gives up.
  void SetWaitLimit(UINT64 Units100ns);
  size_t WaitGiveUpCount() const;
  size_t LiveEventCount() const;
  // RaiseTPL to a lower level or RestoreTPL to a higher one (a driver fault; the call is ignored).
  size_t TplViolationCount() const;

  // --- Time-stamp counter: what the processor's RDTSC reads (AsmReadTsc of efi/Cpu.h). It
  // runs with the virtual clock, 3 GHz unless changed, so Stall and AdvanceClock move it;
  // tests may also set it or move it alone (timers then do not fire).
  UINT64 TimeStampCounter() const;
  void SetTimeStampCounter(UINT64 Value);
  void AdvanceTimeStampCounter(UINT64 Ticks);
  // Ticks per second, a multiple of 10,000,000 (others are rounded down, at least 1 tick
  // per 100 ns); the counter keeps its current value.
  void SetTimeStampFrequency(UINT64 TicksPerSecond);
  UINT64 TimeStampFrequency() const;

  // --- Pool: every AllocatePool block is tracked.
  size_t LiveAllocationCount() const;
  size_t LiveAllocationBytes() const;
  std::string LeakReport() const;            // one line per live block (size, allocation number)
  size_t InvalidFreeCount() const;           // FreePool of an unknown or already freed block
  void FailAllocationsAfter(long Count);     // the next Count allocations succeed, then all fail; -1: never fail
  void FailAllocationNumber(size_t Number);  // only the Number-th allocation from now (1 = the next) fails
  size_t TotalAllocations() const;           // AllocatePool calls that succeeded since start
  size_t GuardOverwriteCount() const;        // blocks freed with the bytes past their end overwritten
  size_t LivePageAllocationCount() const;    // AllocatePages blocks not yet freed
  // The uninitialised-memory and use-after-free checks (on by default): fresh blocks filled
  // with 0xAF, freed blocks with 0xDF and held back from reuse for a while. Benchmarks that
  // time the driver as on a board turn them off (blocks are then handed out as the host
  // allocator gives them and returned to it at once); guard bytes are still checked.
  void SetPoolPatterns(bool On);

  // --- Variables (runtime services); non-volatile ones can be persisted to a file.
  VariableStore &Variables();
  bool LoadVariableFile(const std::string &Path);  // false: unreadable or malformed (store unchanged)
  bool SaveVariableFile(const std::string &Path) const;

  // --- Real-time clock: the wall time GetTime reports is this base plus the virtual clock.
  void SetRtcTime(const EFI_TIME &Time);  // not validated; use SetTime for the checked path
  EFI_TIME RtcTime() const;
  bool WakeupEnabled() const;
  EFI_TIME WakeupTime() const;

  // --- Status codes reported through the Status Code Runtime protocol.
  const std::vector<StatusCodeRecord> &StatusCodes() const;

  // --- Reset: ResetSystem is recorded and ends the run (it throws ResetException, which
  // LoadAndStartImage and the program's run loop catch; tests read the record here).
  bool ResetRequested() const;
  EFI_RESET_TYPE ResetType() const;
  EFI_STATUS ResetStatus() const;
  // A board whose reset does not take: the next Count ResetSystem calls are logged and
  // return to their caller (the CF9 port still resets). FailedResetCount counts them.
  void FailResets(unsigned Count);
  unsigned FailedResetCount() const;

  // --- I/O ports (CPU I/O 2 protocol). Reads of a port never written give 0xFF.
  UINT8 ReadPort(UINT16 Port) const;
  void WritePort(UINT16 Port, UINT8 Value);
  // Standard CMOS behind ports 0x70/0x71 (index 0-127).
  UINT8 Cmos(UINT8 Index) const;
  void SetCmos(UINT8 Index, UINT8 Value);
  // Extended CMOS behind ports 0x72/0x73.
  UINT8 ExtendedCmos(UINT8 Index) const;
  void SetExtendedCmos(UINT8 Index, UINT8 Value);
  // Every value written to port 0xCF9 through the CPU I/O protocol, in order.
  const std::vector<UINT8> &ResetPortWrites() const;
  // Memory as the CPU I/O protocol sees it, read and written from the host side (no log, no
  // legacy-region rule). Bytes never written read 0xFF.
  UINT8 ReadMemory(UINT64 Address) const;
  void WriteMemory(UINT64 Address, UINT8 Value);

  // --- Model-specific registers (MSR access protocol). The processor has SYSCFG (0xC0010010)
  // and the fixed-range MTRRs (0x250, 0x258, 0x259, 0x268-0x26F); other registers are
  // unsupported. The fixed-range types' DRAM bits (0x18 of each byte) change only while
  // SYSCFG bit 19 is set. At power-on C0000-DFFFF is DRAM (0x18 in every byte) and the BIOS
  // region E0000-FFFFF is write-protected (0x05): the CPU I/O protocol's memory writes there
  // are dropped unless the range's type has the write-to-DRAM bit (0x10).
  UINT64 Msr(UINT32 Index) const;  // 0 for a register the processor does not have
  void SetMsr(UINT32 Index, UINT64 Value);  // host side: as is (a new index adds the register), not logged
  // The driver's writes through the protocol, in order.
  const std::vector<MsrWriteRecord> &MsrWrites() const;

  // --- Call log of services and protocols, for tests.
  const std::vector<CallRecord> &Calls() const;
  void ClearCalls();
  void SetCallLogEnabled(bool Enabled);
  // How often the named service was called since the last ClearCalls.
  size_t CallCount(const std::string &Service) const;

  // --- Protocol database helpers (they go through the boot services).
  EFI_HANDLE InstallProtocol(EFI_HANDLE Handle, const EFI_GUID &Guid, VOID *Interface);
  std::vector<EFI_GUID> ProtocolsOn(EFI_HANDLE Handle) const;
  std::vector<EFI_HANDLE> HandlesWith(const EFI_GUID &Guid) const;
  // Every live handle, in creation order.
  std::vector<EFI_HANDLE> AllHandles() const;
  // A handle that carries only a device path, made from the given node bytes (an end node is added).
  EFI_HANDLE NewHandleWithDevicePath(const std::vector<UINT8> &Nodes);
  // What ConnectController does (default: EFI_NOT_FOUND for a valid handle, no driver connects).
  void SetConnectControllerHandler(std::function<EFI_STATUS(EFI_HANDLE Controller, bool Recursive)> Handler);
  bool ExitBootServicesCalled() const;

  // --- Consoles. AddTextConsole installs Simple Text Input, Input Ex and Output on one
  // handle and sets ConIn/ConOut (and their handles) in the system table.
  TextConsole &AddTextConsole(bool SetSystemTable = true);
  TextConsole *Console();  // the first text console, or nullptr
  // Placeholder consoles for devices the later issues emulate fully.
  EFI_HANDLE AddGraphicsOutput(UINT32 Width, UINT32 Height, bool WithDevicePath);
  // A graphics output with several modes (GraphicsOutput::StandardModes() and
  // ModesWithout1024() are the usual sets), starting in InitialMode.
  EFI_HANDLE AddGraphicsOutputModes(const std::vector<GopModeSize> &Modes, UINT32 InitialMode,
                                    bool WithDevicePath);
  EFI_HANDLE AddConsoleControl();
  // The pointer device protocol, fed from a pointer script (emu/Pointer.h).
  EFI_HANDLE AddPointerDevice();
  PointerDevice *Pointer(size_t Index = 0);  // the Index-th pointer device, or nullptr
  GraphicsOutput *Graphics(size_t Index = 0);  // the Index-th graphics output, or nullptr
  UINT32 ConsoleControlMode() const;           // 0 text, 1 graphics

  // --- Images. A driver image is an entry point registered with the platform; LoadImage
  // of its device path (or of its registration handle) works as on firmware.
  // The registration handle is a token for the calls below, not a handle of the database.
  // RegisterImage puts the image as a media file-path node under a device handle of its own.
  EFI_HANDLE RegisterImage(EFI_IMAGE_ENTRY_POINT Entry, const std::u16string &FileName);
  // The general form: the loaded image gets this DeviceHandle and this FilePath (node
  // bytes; the end node is added). LoadImage finds it by the device handle's path
  // followed by the file path, or by its file bytes.
  EFI_HANDLE RegisterImageAt(EFI_IMAGE_ENTRY_POINT Entry, EFI_HANDLE DeviceHandle,
                             const std::vector<UINT8> &FilePathNodes);
  // When set, LoadImage installs EFI_HII_PACKAGE_LIST_PROTOCOL (the interface points at a
  // copy of these bytes, kept by the platform) on the new image handle.
  void SetImagePackageList(EFI_HANDLE Registration, std::vector<UINT8> PackageList);
  // When set, LoadImage of the image answers EFI_SECURITY_VIOLATION the way the platform's
  // security check does: the image is loaded and its handle returned, but StartImage
  // refuses it; the caller must unload it.
  void SetImageSecurityViolation(EFI_HANDLE Registration, bool Violation);
  // Images loaded and not unloaded, the platform's own core left out.
  size_t LoadedImageCount() const;
  // The bytes that stand for the image's file (LoadImage from a source buffer takes them).
  std::vector<UINT8> ImageFileBytes(EFI_HANDLE Registration) const;
  // LoadImage + StartImage of a registered image; returns the entry point's status
  // (EFI_ABORTED when the entry reset the system: ResetRequested is then set).
  EFI_STATUS LoadAndStartImage(EFI_HANDLE Registration, EFI_HANDLE *ImageHandle);
  // The image handle of the platform's own core (parent of the images it loads).
  EFI_HANDLE CoreImageHandle() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  friend struct Services;
};

// A key script: one key per token, separated by blanks. Tokens: a single printable
// character; ENTER, ESC, TAB, BS, SPACE, UP, DOWN, LEFT, RIGHT, HOME, END, PGUP, PGDN,
// INS, DEL, F1..F12; "wait:N" pauses N milliseconds of virtual time before the next key;
// a prefix "shift+", "ctrl+" or "alt+" sets the shift state (prefixes combine).
// Key names are case-insensitive; a single character stands for itself. The token "shot"
// takes a picture of the screen instead of a key: it comes due like a key and is taken as
// soon as the clock reaches it (TextConsole::SetShotHandler says what happens then).
struct ScriptedKey {
  EFI_KEY_DATA Key;
  UINT64       DelayBefore100ns;
  bool         Shot = false;  // a screen shot, not a key
};
bool ParseKeyScript(const std::string &Script, std::vector<ScriptedKey> *Keys, std::string *Error);

}  // namespace emu

#endif  // EMU_PLATFORM_H
