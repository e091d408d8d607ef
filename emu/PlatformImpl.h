// The emulated platform's inner state, shared by the files that implement it
// (pool, events, protocol database, images, runtime, devices). Not for tests.
#ifndef EMU_PLATFORM_IMPL_H
#define EMU_PLATFORM_IMPL_H

#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "efi/Uefi.h"
#include "efi/Guids.h"
#include "efi/Protocol/CpuIo2.h"
#include "efi/Protocol/DevicePath.h"
#include "efi/Protocol/LoadedImage.h"
#include "efi/Protocol/MsrAccess.h"
#include "efi/Protocol/StatusCode.h"
#include "emu/ConsoleDevices.h"
#include "emu/GraphicsOutput.h"
#include "emu/Names.h"
#include "emu/Pointer.h"
#include "emu/Platform.h"
#include "emu/PoolIndex.h"
#include "emu/PoolSlab.h"
#include "emu/TextConsole.h"
#include "emu/VariableStore.h"

namespace emu {

// Thrown by Exit() of the image that is running; StartImage catches it.
struct ImageExitSignal {
  EFI_HANDLE Image;
  EFI_STATUS Status;
};

// How many closed events and removed handles stay reserved so that their addresses are
// not handed out again at once (a stale pointer then fails cleanly).
constexpr size_t kQuarantine = 4096;
// Freed pool blocks are also kept only up to this many bytes (a few large pictures would
// otherwise hold gigabytes).
constexpr size_t kQuarantineBytes = 64u << 20;
// A timer period of 0 fires on every tick of the platform timer.
constexpr UINT64 kTimerTick = 100000;  // 10 ms
constexpr size_t kMaxCallLog = 200000;
constexpr size_t kMaxDevicePathBytes = 64 * 1024;

struct EventRec {
  UINT64 Seq = 0;
  UINT32 Type = 0;
  EFI_TPL NotifyTpl = 0;
  EFI_EVENT_NOTIFY Notify = nullptr;
  VOID *Context = nullptr;
  bool HasGroup = false;
  EFI_GUID Group{};
  bool Signaled = false;
  bool Queued = false;
  bool Closed = false;
  // Timer
  bool TimerArmed = false;
  UINT64 Due = 0;
  UINT64 Period = 0;  // 0: one shot
  UINT64 ArmSeq = 0;
};

struct OpenRec {
  EFI_HANDLE Agent;
  EFI_HANDLE Controller;
  UINT32 Attributes;
  UINT32 Count;
};

struct ProtoEntry {
  const EFI_GUID *Guid;  // interned, stable
  VOID *Interface;
  UINT64 InstallSeq;
  std::vector<OpenRec> Opens;
};

struct HandleRec {
  UINT64 Seq = 0;
  bool Removed = false;
  std::vector<ProtoEntry> Protocols;
};

// A GUID as a key of the protocol database's per-protocol index.
struct GuidKey {
  UINT64 Low;
  UINT64 High;
  explicit GuidKey(const EFI_GUID &Guid) {
    std::memcpy(&Low, &Guid, sizeof(Low));
    std::memcpy(&High, reinterpret_cast<const UINT8 *>(&Guid) + sizeof(Low), sizeof(High));
  }
  bool operator==(const GuidKey &Other) const { return Low == Other.Low && High == Other.High; }
};
struct GuidKeyHash {
  size_t operator()(const GuidKey &Key) const {
    return static_cast<size_t>((Key.Low ^ (Key.High * 0x9E3779B97F4A7C15ULL)) * 0xC2B2AE3D27D4EB4FULL >> 17);
  }
};

// A protocol-notify registration walks the protocol's installs in install order, from the
// first one (as the reference firmware does): Position is the install sequence number of the
// last install handed out, 0 before the first.
struct NotifyReg {
  const EFI_GUID *Guid;
  EventRec *Event;
  UINT64 Position = 0;
};

struct ImageReg {
  EFI_IMAGE_ENTRY_POINT Entry = nullptr;
  EFI_HANDLE Device = nullptr;
  std::vector<UINT8> FilePath;  // nodes and end node
  std::vector<UINT8> FileBytes;
  std::vector<UINT8> PackageList;
  UINT32 Number = 0;
  bool SecurityViolation = false;  // loads, answers EFI_SECURITY_VIOLATION, never starts
};

struct LoadedImageRec {
  ImageReg *Reg = nullptr;
  EFI_HANDLE Handle = nullptr;
  EFI_LOADED_IMAGE_PROTOCOL Info{};
  std::vector<UINT8> FilePath;
  std::vector<UINT8> PackageList;
  bool Started = false;
  bool Running = false;
  bool Unloaded = false;
};

// A freed block kept out of the host allocator, and its bytes with the guard.
struct PoolFreed {
  void *Block;
  size_t Bytes;
};

struct Platform::Impl {
  explicit Impl(Platform &Self);
  ~Impl();

  Platform &Self;

  // --- Tables
  EFI_SYSTEM_TABLE St{};
  EFI_BOOT_SERVICES Bs{};
  EFI_RUNTIME_SERVICES Rt{};
  std::u16string Vendor = u"Emulated AM4 Platform";
  std::vector<EFI_CONFIGURATION_TABLE> ConfigTables;
  void RefreshCrcs();

  // --- Call log
  bool LogOn = true;
  std::vector<CallRecord> CallLog;
  std::unordered_map<std::string, size_t> CallCounts;
  void Log(const char *Service, std::string Detail = std::string());

  // --- Pool (Pool.cpp)
  PoolIndex Blocks;        // the live blocks the slab does not serve
  size_t SlabBlocks = 0;   // the live blocks it serves (marked in it)
  std::deque<PoolFreed> FreedQuarantine;
  size_t FreedQuarantineBytes = 0;  // bytes held in the quarantine
  bool PoolPatterns = true;         // fresh and freed blocks filled, freed ones quarantined
  size_t AllocNumber = 0;
  size_t SuccessfulAllocs = 0;
  size_t InvalidFrees = 0;
  size_t GuardOverwrites = 0;
  long FailAfter = -1;        // allocations left before all fail; -1: off
  size_t FailNumber = 0;      // counts down to the one allocation that fails; 0: off
  std::unordered_map<void *, UINTN> Pages;
  PoolSlab Slab;  // host memory of the small blocks
  void *TakeHostBlock(size_t Bytes);
  void GiveHostBlock(void *Block, size_t Bytes);
  // The record of the live block at Address; false when there is none.
  bool FindPoolBlock(const void *Address, PoolBlock *Block) const;
  void ForEachPoolBlock(const std::function<void(void *, const PoolBlock &)> &Visit) const;
  EFI_STATUS AllocatePool(EFI_MEMORY_TYPE Type, UINTN Size, VOID **Buffer);
  EFI_STATUS FreePool(VOID *Buffer);
  EFI_STATUS AllocatePages(EFI_ALLOCATE_TYPE Type, EFI_MEMORY_TYPE MemoryType, UINTN Count,
                           EFI_PHYSICAL_ADDRESS *Memory);
  EFI_STATUS FreePages(EFI_PHYSICAL_ADDRESS Memory, UINTN Count);
  void ReleaseAllPool();
  // A pool block of Size bytes for a service's answer (the caller frees it); nullptr on failure.
  void *PoolForAnswer(size_t Size);

  // --- Time, TPL and events (Events.cpp)
  UINT64 Clock = 0;
  UINT64 PollStep = 10000;                   // 1 ms
  UINT64 WaitLimit = 6000000000ULL;          // 10 minutes
  size_t WaitGiveUps = 0;
  EFI_TPL Tpl = TPL_APPLICATION;
  size_t TplViolations = 0;
  UINT64 EventSeq = 0;
  UINT64 ArmSeq = 0;
  std::map<UINT64, std::unique_ptr<EventRec>> Events;  // live, by creation order
  std::unordered_set<EventRec *> LiveEvents;
  std::deque<std::unique_ptr<EventRec>> ClosedEvents;
  std::deque<EventRec *> NotifyQueue[TPL_HIGH_LEVEL + 1];
  // Sources of future wake-ups besides timers (scripted keys): each gives the next time or false.
  std::vector<std::function<bool(UINT64 *)>> WakeSources;
  // Host actions at given virtual times (scripted screen shots): Due gives the next time or
  // false; the clock stops there, in order with the timers, and Fire runs (it must move Due on).
  struct ClockAlarm {
    std::function<bool(UINT64 *)> Due;
    std::function<void()> Fire;
  };
  std::vector<ClockAlarm> ClockAlarms;
  UINT64 MonotonicCount = 0;

  EventRec *LookupEvent(EFI_EVENT Event) const;
  EFI_STATUS CreateEvent(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY Notify, VOID *Context,
                         const EFI_GUID *Group, EFI_EVENT *Event);
  EFI_STATUS CloseEvent(EFI_EVENT Event);
  EFI_STATUS SignalEvent(EFI_EVENT Event);
  EFI_STATUS CheckEvent(EFI_EVENT Event, bool AdvanceForPoll);
  EFI_STATUS WaitForEvent(UINTN Count, EFI_EVENT *Events, UINTN *Index);
  EFI_STATUS SetTimer(EFI_EVENT Event, EFI_TIMER_DELAY Type, UINT64 Trigger);
  EFI_TPL RaiseTpl(EFI_TPL NewTpl);
  void RestoreTpl(EFI_TPL OldTpl);
  void SignalOne(EventRec *Ev);    // sets the state and queues the notify, no dispatch
  void SignalGroup(const EFI_GUID &Group);  // every member, then dispatch
  static const EFI_GUID &ExitBootServicesGroup();
  void QueueNotify(EventRec *Ev);
  void DispatchAbove(EFI_TPL Level);
  void Dispatch() { DispatchAbove(Tpl); }
  void AdvanceTo(UINT64 Target);   // fires due timers in order on the way
  bool NextWake(UINT64 *When) const;
  void StallUnits(UINT64 Units);

  // --- Protocol database (ProtocolDb.cpp)
  UINT64 HandleSeq = 0;
  UINT64 InstallSeq = 0;
  std::map<UINT64, std::unique_ptr<HandleRec>> Handles;  // live, by creation order
  std::unordered_set<HandleRec *> LiveHandles;
  std::deque<std::unique_ptr<HandleRec>> RemovedHandles;
  std::deque<EFI_GUID> InternedGuids;
  // Per protocol, the handles that carry it in the order of their installs (a reinstall
  // moves its handle to the end): the first is what LocateProtocol answers.
  std::unordered_map<GuidKey, std::vector<HandleRec *>, GuidKeyHash> Installs;
  // The handles carrying Guid in install order, or nullptr when none does.
  const std::vector<HandleRec *> *InstallsOf(const EFI_GUID *Guid) const {
    auto It = Installs.find(GuidKey(*Guid));
    return It == Installs.end() || It->second.empty() ? nullptr : &It->second;
  }
  void DropInstall(HandleRec *H, const EFI_GUID *Guid);
  std::vector<std::unique_ptr<NotifyReg>> NotifyRegs;
  std::function<EFI_STATUS(EFI_HANDLE, bool)> ConnectHandler;

  const EFI_GUID *Intern(const EFI_GUID &Guid);
  HandleRec *LookupHandle(EFI_HANDLE Handle) const;
  ProtoEntry *FindProto(HandleRec *H, const EFI_GUID *Guid);
  HandleRec *NewHandle();
  void RemoveHandleIfEmpty(HandleRec *H);
  NotifyReg *LookupReg(VOID *Registration) const;
  // The registration's next install after its position, or nullptr.
  ProtoEntry *NextForReg(NotifyReg *Reg, HandleRec **Handle);
  // The device path on a handle, or nullptr; its size with the end node through Size.
  const UINT8 *HandleDevicePath(HandleRec *H, size_t *Size);
  EFI_STATUS InstallOne(EFI_HANDLE *Handle, const EFI_GUID *Guid, VOID *Interface, bool Notify);
  // The handle's entry for Guid when it carries Interface and no driver holds it open:
  // EFI_INVALID_PARAMETER (no such handle), EFI_NOT_FOUND or EFI_ACCESS_DENIED otherwise.
  EFI_STATUS FindReleasable(EFI_HANDLE Handle, const EFI_GUID *Guid, VOID *Interface, HandleRec **H, ProtoEntry **E);
  EFI_STATUS UninstallOne(EFI_HANDLE Handle, const EFI_GUID *Guid, VOID *Interface);
  EFI_STATUS Reinstall(EFI_HANDLE Handle, const EFI_GUID *Guid, VOID *Old, VOID *New);
  EFI_STATUS InstallMultiple(EFI_HANDLE *Handle, const std::vector<std::pair<EFI_GUID *, VOID *>> &Pairs);
  EFI_STATUS UninstallMultiple(EFI_HANDLE Handle, const std::vector<std::pair<EFI_GUID *, VOID *>> &Pairs);
  void NotifyInstall(HandleRec *H, ProtoEntry *E);
  EFI_STATUS OpenProtocol(EFI_HANDLE Handle, const EFI_GUID *Guid, VOID **Interface, EFI_HANDLE Agent,
                          EFI_HANDLE Controller, UINT32 Attributes);
  EFI_STATUS CloseProtocol(EFI_HANDLE Handle, const EFI_GUID *Guid, EFI_HANDLE Agent, EFI_HANDLE Controller);
  EFI_STATUS OpenProtocolInformation(EFI_HANDLE Handle, const EFI_GUID *Guid,
                                     EFI_OPEN_PROTOCOL_INFORMATION_ENTRY **Entries, UINTN *Count);
  EFI_STATUS RegisterProtocolNotify(const EFI_GUID *Guid, EFI_EVENT Event, VOID **Registration);
  EFI_STATUS Search(EFI_LOCATE_SEARCH_TYPE Type, const EFI_GUID *Guid, VOID *Key, std::vector<EFI_HANDLE> *Out,
                    NotifyReg **Reg);
  EFI_STATUS LocateHandle(EFI_LOCATE_SEARCH_TYPE Type, const EFI_GUID *Guid, VOID *Key, UINTN *Size,
                          EFI_HANDLE *Buffer);
  EFI_STATUS LocateHandleBuffer(EFI_LOCATE_SEARCH_TYPE Type, const EFI_GUID *Guid, VOID *Key, UINTN *Count,
                                EFI_HANDLE **Buffer);
  EFI_STATUS LocateProtocol(const EFI_GUID *Guid, VOID *Registration, VOID **Interface);
  EFI_STATUS ProtocolsPerHandle(EFI_HANDLE Handle, EFI_GUID ***Buffer, UINTN *Count);
  EFI_STATUS LocateDevicePath(const EFI_GUID *Guid, EFI_DEVICE_PATH_PROTOCOL **Path, EFI_HANDLE *Device);
  EFI_STATUS InstallConfigurationTable(const EFI_GUID *Guid, VOID *Table);
  // Platform-owned device path storage (kept for the platform's lifetime).
  std::deque<std::vector<UINT8>> OwnedPaths;
  EFI_DEVICE_PATH_PROTOCOL *OwnPath(std::vector<UINT8> Bytes);

  // --- Images (Images.cpp)
  std::vector<std::unique_ptr<ImageReg>> ImageRegs;
  std::vector<std::unique_ptr<LoadedImageRec>> Images;
  std::vector<LoadedImageRec *> RunningImages;
  EFI_HANDLE CoreImage = nullptr;
  EFI_HANDLE ImageDevice = nullptr;  // the device handle of RegisterImage's images
  EFI_LOADED_IMAGE_PROTOCOL CoreImageInfo{};
  ImageReg *LookupImageReg(EFI_HANDLE Registration) const;
  LoadedImageRec *LookupImage(EFI_HANDLE Handle) const;
  EFI_STATUS LoadImage(BOOLEAN BootPolicy, EFI_HANDLE Parent, EFI_DEVICE_PATH_PROTOCOL *Path, VOID *Source,
                       UINTN SourceSize, EFI_HANDLE *ImageHandle);
  EFI_STATUS LoadRegistered(ImageReg *Reg, EFI_HANDLE Parent, EFI_HANDLE *ImageHandle);
  EFI_STATUS StartImage(EFI_HANDLE Handle, UINTN *ExitDataSize, CHAR16 **ExitData);
  EFI_STATUS Exit(EFI_HANDLE Handle, EFI_STATUS Status);
  EFI_STATUS UnloadImage(EFI_HANDLE Handle);
  void DropImage(LoadedImageRec *Image);

  // --- Runtime (Runtime.cpp)
  VariableStore Vars;
  INT64 RtcBaseSeconds = 0;   // seconds since 1900-01-01 at virtual time RtcBaseAt
  UINT32 RtcBaseNanos = 0;
  UINT64 RtcBaseAt = 0;
  INT16 RtcTimeZone = EFI_UNSPECIFIED_TIMEZONE;
  UINT8 RtcDaylight = 0;
  bool WakeEnabled = false;
  EFI_TIME WakeTime{};
  bool ResetWanted = false;
  EFI_RESET_TYPE ResetKind = EfiResetCold;
  EFI_STATUS ResetCode = EFI_SUCCESS;
  unsigned ResetFailuresLeft = 0;  // ResetSystem calls that still return (FailResets)
  unsigned FailedResets = 0;
  bool ExitBootServicesDone = false;
  EFI_TIME CurrentTime() const;
  void SetRtc(const EFI_TIME &Time);
  [[noreturn]] void Reset(EFI_RESET_TYPE Type, EFI_STATUS Status);

  // --- Status codes (StatusCode.cpp)
  std::vector<StatusCodeRecord> StatusCodes;
  EFI_STATUS_CODE_PROTOCOL StatusCodeProto{};
  EFI_HANDLE StatusCodeHandle = nullptr;

  // --- CPU I/O (CpuIo.cpp)
  EFI_CPU_IO2_PROTOCOL CpuIo{};
  EFI_HANDLE CpuIoHandle = nullptr;
  std::unordered_map<UINT16, UINT8> Ports;
  UINT8 CmosBytes[128];
  UINT8 ExtCmosBytes[256];
  UINT8 CmosIndex = 0;
  UINT8 ExtCmosIndex = 0;
  std::vector<UINT8> Cf9Writes;
  std::unordered_map<UINT64, UINT8> Memory;
  UINT8 PortIn(UINT16 Port);
  // Returns true when the write asks for a reset.
  bool PortOut(UINT16 Port, UINT8 Value);
  // Whether a memory write at Address reaches memory: in C0000-FFFFF only where the
  // fixed-range type of its 4-KB range sends writes to DRAM (Msr.cpp).
  bool MemoryWritable(UINT64 Address) const;

  // --- Model-specific registers (Msr.cpp)
  MSR_ACCESS_PROTOCOL MsrAccess{};
  EFI_HANDLE MsrAccessHandle = nullptr;
  std::map<UINT32, UINT64> Msrs;  // the processor's registers; any other index is unsupported
  std::vector<MsrWriteRecord> MsrWriteLog;
  // Applies a write as the processor does; false for a register it does not have.
  bool WriteMsr(UINT32 Index, UINT64 Value);
  // Fills the protocol and gives the registers their power-on values.
  void InitMsrs();

  // --- Consoles and devices (Platform.cpp, GraphicsOutput.cpp, ConsoleDevices.cpp)
  std::vector<std::unique_ptr<TextConsole>> Consoles;
  std::vector<std::unique_ptr<GraphicsOutput>> Gops;
  std::unique_ptr<ConsoleControl> ConControl;
  std::vector<std::unique_ptr<PointerDevice>> PointerDevices;

  // --- Devices of the emu/ subfolders (legacy BIOS, boot images, driver health, ACPI
  // tables, HOB list), kept for the platform's lifetime: {the owning unit's tag, object}.
  std::vector<std::pair<const void *, std::shared_ptr<void>>> Attachments;
  // The object attached under Tag, or nullptr.
  void *FindAttachment(const void *Tag) const {
    for (const auto &Entry : Attachments) {
      if (Entry.first == Tag) return Entry.second.get();
    }
    return nullptr;
  }

  // --- Time-stamp counter (TimeStampCounter.cpp): Clock x TscPer100ns + TscOffset.
  UINT64 TscPer100ns = 300;  // 3 GHz
  UINT64 TscOffset = 0;
  UINT64 TimeStampCounter() const { return Clock * TscPer100ns + TscOffset; }
};

// The platform the thunks serve (aborts when there is none).
struct Services {
  static Platform::Impl &Cur();
  static Platform::Impl &Of(Platform &P) { return *P.impl_; }
};

// Each file fills the table members it implements.
void FillPoolServices(EFI_BOOT_SERVICES *Bs);
void FillEventServices(EFI_BOOT_SERVICES *Bs);
void FillProtocolServices(EFI_BOOT_SERVICES *Bs);
void FillImageServices(EFI_BOOT_SERVICES *Bs);
void FillMiscServices(EFI_BOOT_SERVICES *Bs);
void FillRuntimeServices(EFI_RUNTIME_SERVICES *Rt);
void FillStatusCodeProtocol(EFI_STATUS_CODE_PROTOCOL *Proto);
void FillCpuIoProtocol(EFI_CPU_IO2_PROTOCOL *Proto);
// Makes AsmReadTsc read the current platform's counter (TimeStampCounter.cpp).
void InstallTimeStampCounter();

// --- Helpers shared by the files.
std::string Hex(UINT64 Value);
// Size of a device path including its end node, or 0 when it is malformed or longer than Max.
size_t DevicePathSize(const void *Path, size_t Max = kMaxDevicePathBytes);
std::vector<UINT8> EndNode();
std::vector<UINT8> VendorHwNode(const EFI_GUID &Guid, const std::vector<UINT8> &Data);
std::vector<UINT8> FilePathNode(const std::u16string &Name);
UINT32 Crc32(const void *Data, size_t Size, UINT32 Seed = 0);

}  // namespace emu

#endif  // EMU_PLATFORM_IMPL_H
