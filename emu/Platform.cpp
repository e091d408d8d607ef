// The platform: service tables, the current-platform stack, the call log, the devices
// it starts with and the consoles tests add.
#include "emu/Platform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "emu/PlatformImpl.h"

namespace emu {

namespace {

// Platforms in order of construction, the newest last. Services::Cur sends service calls to the
// last one, so a platform built inside another's lifetime takes over until it is destroyed.
std::vector<Platform *> &PlatformStack() {
  static std::vector<Platform *> Stack;
  return Stack;
}

const EFI_GUID kConsoleDeviceGuid = {0x3E1C52A9, 0x7D04, 0x4E58, {0xA1, 0x6B, 0x2F, 0x90, 0xC4, 0x5D, 0x83, 0x1E}};

}  // namespace

// --- Helpers

std::string Hex(UINT64 Value) {
  char Text[24];
  std::snprintf(Text, sizeof(Text), "0x%llX", static_cast<unsigned long long>(Value));
  return Text;
}

// Returns the size in bytes with the end node included, or 0 for a null path, a malformed node or
// a path that does not end within Max bytes.
size_t DevicePathSize(const void *Path, size_t Max) {
  if (Path == nullptr) {
    return 0;
  }
  const auto *Bytes = static_cast<const UINT8 *>(Path);
  size_t Offset = 0;
  for (;;) {
    // Offset never passes Max, because each node was checked to fit before it was added, so this
    // subtraction cannot wrap.
    if (Max - Offset < END_DEVICE_PATH_LENGTH) {
      return 0;
    }
    // The node length is stored low byte first and counts the 4-byte header too.
    size_t Length = static_cast<size_t>(Bytes[Offset + 2]) | (static_cast<size_t>(Bytes[Offset + 3]) << 8);
    // A length below 4 could not hold the header, and a length of 0 would keep the loop on the
    // same node forever.
    if (Length < END_DEVICE_PATH_LENGTH || Length > Max - Offset) {
      return 0;
    }
    // Only the end of the entire path stops the walk. An end-of-instance node has another subtype
    // and is stepped over, so a path with several instances is measured whole.
    if (Bytes[Offset] == END_DEVICE_PATH_TYPE && Bytes[Offset + 1] == END_ENTIRE_DEVICE_PATH_SUBTYPE) {
      return Offset + Length;
    }
    Offset += Length;
  }
}

std::vector<UINT8> EndNode() { return {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0}; }

std::vector<UINT8> VendorHwNode(const EFI_GUID &Guid, const std::vector<UINT8> &Data) {
  // The fixed part is a 4-byte header and a 16-byte GUID. With 4 bytes of data the length is 24,
  // stored as 0x18, 0x00.
  size_t Length = sizeof(VENDOR_DEVICE_PATH) + Data.size();
  std::vector<UINT8> Node{HARDWARE_DEVICE_PATH, HW_VENDOR_DP, static_cast<UINT8>(Length),
                          static_cast<UINT8>(Length >> 8)};
  const auto *G = reinterpret_cast<const UINT8 *>(&Guid);
  Node.insert(Node.end(), G, G + sizeof(EFI_GUID));
  Node.insert(Node.end(), Data.begin(), Data.end());
  return Node;
}

std::vector<UINT8> FilePathNode(const std::u16string &Name) {
  // Header, then two bytes for each character and for the closing zero: "A.efi" gives 4 + 6 * 2 =
  // 16.
  size_t Length = 4 + (Name.size() + 1) * 2;
  std::vector<UINT8> Node{MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, static_cast<UINT8>(Length),
                          static_cast<UINT8>(Length >> 8)};
  for (char16_t C : Name) {
    Node.push_back(static_cast<UINT8>(C));
    Node.push_back(static_cast<UINT8>(C >> 8));
  }
  Node.push_back(0);
  Node.push_back(0);
  return Node;
}

// A seed of 0 starts a new checksum. Passing an earlier result continues it over the next piece of
// data, because inverting the seed undoes the inversion done at the end.
UINT32 Crc32(const void *Data, size_t Size, UINT32 Seed) {
  static UINT32 Table[256];
  static bool Ready = false;
  if (!Ready) {
    for (UINT32 N = 0; N < 256; N++) {
      UINT32 C = N;
      for (int K = 0; K < 8; K++) {
        // Bits are taken lowest first, so the register shifts right and the polynomial constant is
        // in its bit-reversed form.
        C = (C & 1) != 0 ? 0xEDB88320U ^ (C >> 1) : C >> 1;
      }
      Table[N] = C;
    }
    Ready = true;
  }
  UINT32 Crc = ~Seed;
  const auto *Bytes = static_cast<const UINT8 *>(Data);
  for (size_t I = 0; I < Size; I++) {
    Crc = Table[(Crc ^ Bytes[I]) & 0xFF] ^ (Crc >> 8);
  }
  return ~Crc;
}

// --- Services

Platform::Impl &Services::Cur() {
  // UEFI service functions get no platform argument, so they find their state through the current
  // platform. This function returns a reference and has no way to report failure, hence the abort.
  Platform *P = Platform::Current();
  if (P == nullptr) {
    std::fprintf(stderr, "emu: a UEFI service was called with no platform\n");
    std::abort();
  }
  return *P->impl_;
}

void Platform::Impl::Log(const char *Service, std::string Detail) {
  if (!LogOn) {
    return;
  }
  // Counting comes before the size check, so CallCount stays exact after the list of records is
  // full. With logging off, neither is updated.
  CallCounts[Service]++;
  if (CallLog.size() < kMaxCallLog) {
    CallLog.push_back(CallRecord{Service, std::move(Detail)});
  }
}

// Each checksum covers its own header, so the CRC32 field must be zero while it is computed. Call
// this again after any change to the three tables, or their checksums no longer match.
void Platform::Impl::RefreshCrcs() {
  St.Hdr.CRC32 = 0;
  St.Hdr.CRC32 = Crc32(&St, sizeof(St));
  Bs.Hdr.CRC32 = 0;
  Bs.Hdr.CRC32 = Crc32(&Bs, sizeof(Bs));
  Rt.Hdr.CRC32 = 0;
  Rt.Hdr.CRC32 = Crc32(&Rt, sizeof(Rt));
}

static EFI_STATUS EFIAPI BsCalculateCrc32(VOID *Data, UINTN Size, UINT32 *Crc) {
  auto &I = Services::Cur();
  if (I.LogOn) {
    I.Log("CalculateCrc32", std::to_string(Size));
  }
  if (Data == nullptr || Size == 0 || Crc == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Crc = Crc32(Data, Size);
  return EFI_SUCCESS;
}

// CopyMem must allow overlapping buffers, so this uses memmove. Zero length is skipped because the
// C functions do not accept null pointers even then.
static VOID EFIAPI BsCopyMem(VOID *Destination, VOID *Source, UINTN Length) {
  if (Length != 0) {
    std::memmove(Destination, Source, Length);
  }
}

static VOID EFIAPI BsSetMem(VOID *Buffer, UINTN Size, UINT8 Value) {
  if (Size != 0) {
    std::memset(Buffer, Value, Size);
  }
}

// The request is logged and accepted, but no timer is started.
static EFI_STATUS EFIAPI BsSetWatchdogTimer(UINTN Timeout, UINT64 Code, UINTN DataSize, CHAR16 *Data) {
  auto &I = Services::Cur();
  if (I.LogOn) {
    I.Log("SetWatchdogTimer", std::to_string(Timeout));
  }
  (void)Code;
  (void)DataSize;
  (void)Data;
  return EFI_SUCCESS;
}

void FillMiscServices(EFI_BOOT_SERVICES *Bs) {
  Bs->CalculateCrc32 = BsCalculateCrc32;
  Bs->CopyMem = BsCopyMem;
  Bs->SetMem = BsSetMem;
  Bs->SetWatchdogTimer = BsSetWatchdogTimer;
}

// --- Construction

Platform::Impl::Impl(Platform &Owner) : Self(Owner) {
  std::memset(CmosBytes, 0, sizeof(CmosBytes));
  std::memset(ExtCmosBytes, 0, sizeof(ExtCmosBytes));

  Bs.Hdr = EFI_TABLE_HEADER{EFI_BOOT_SERVICES_SIGNATURE, EFI_2_70_SYSTEM_TABLE_REVISION, sizeof(Bs), 0, 0};
  FillPoolServices(&Bs);
  FillEventServices(&Bs);
  FillProtocolServices(&Bs);
  FillImageServices(&Bs);
  FillMiscServices(&Bs);
  Rt.Hdr = EFI_TABLE_HEADER{EFI_RUNTIME_SERVICES_SIGNATURE, EFI_2_70_SYSTEM_TABLE_REVISION, sizeof(Rt), 0, 0};
  FillRuntimeServices(&Rt);
  St.Hdr = EFI_TABLE_HEADER{EFI_SYSTEM_TABLE_SIGNATURE, EFI_2_70_SYSTEM_TABLE_REVISION, sizeof(St), 0, 0};
  // Points into Vendor's own storage, so Vendor must not be changed while the table is in use.
  St.FirmwareVendor = const_cast<CHAR16 *>(Vendor.c_str());
  St.FirmwareRevision = 0x00010000;
  St.BootServices = &Bs;
  St.RuntimeServices = &Rt;
  // Comes after the service pointers are filled in, since the checksums cover them.
  RefreshCrcs();

  EFI_TIME Start{};
  Start.Year = 2024;
  Start.Month = 1;
  Start.Day = 1;
  Start.Hour = 8;
  Start.TimeZone = EFI_UNSPECIFIED_TIMEZONE;
  SetRtc(Start);
}

Platform::Impl::~Impl() { ReleaseAllPool(); }

Platform::Platform() : impl_(std::make_unique<Impl>(*this)) {
  // Pushed before the installs below, so that service code they reach finds this platform. While
  // Impl was being constructed, the previous platform, if any, was still the current one.
  PlatformStack().push_back(this);
  InstallTimeStampCounter();
  Impl &I = *impl_;
  // The platform's own core image, the parent of the images it loads.
  I.CoreImageInfo.Revision = EFI_LOADED_IMAGE_PROTOCOL_REVISION;
  I.CoreImageInfo.SystemTable = &I.St;
  I.CoreImageInfo.ImageCodeType = EfiBootServicesCode;
  I.CoreImageInfo.ImageDataType = EfiBootServicesData;
  I.InstallOne(&I.CoreImage, &gEfiLoadedImageProtocolGuid, &I.CoreImageInfo, false);
  FillStatusCodeProtocol(&I.StatusCodeProto);
  I.InstallOne(&I.StatusCodeHandle, &gEfiStatusCodeRuntimeProtocolGuid, &I.StatusCodeProto, false);
  FillCpuIoProtocol(&I.CpuIo);
  I.InstallOne(&I.CpuIoHandle, &gEfiCpuIo2ProtocolGuid, &I.CpuIo, false);
  I.InitMsrs();
  I.InstallOne(&I.MsrAccessHandle, &gMsrAccessProtocolGuid, &I.MsrAccess, false);
  // Drops what the installs above may have logged, so Calls and CallCount start empty for the
  // user.
  I.CallLog.clear();
  I.CallCounts.clear();
}

Platform::~Platform() {
  auto &Stack = PlatformStack();
  // Searches instead of popping, since platforms may be destroyed in any order. impl_ is destroyed
  // after this body, when Services::Cur no longer leads to this platform.
  for (auto It = Stack.begin(); It != Stack.end(); ++It) {
    if (*It == this) {
      Stack.erase(It);
      break;
    }
  }
}

Platform *Platform::Current() {
  auto &Stack = PlatformStack();
  return Stack.empty() ? nullptr : Stack.back();
}

EFI_SYSTEM_TABLE *Platform::SystemTable() { return &impl_->St; }
EFI_BOOT_SERVICES *Platform::BootServices() { return &impl_->Bs; }
EFI_RUNTIME_SERVICES *Platform::RuntimeServices() { return &impl_->Rt; }

UINT64 Platform::Now() const { return impl_->Clock; }
void Platform::AdvanceClock(UINT64 Units100ns) { impl_->StallUnits(Units100ns); }
EFI_TPL Platform::CurrentTpl() const { return impl_->Tpl; }
void Platform::SetPollStep(UINT64 Units100ns) { impl_->PollStep = Units100ns; }
void Platform::SetWaitLimit(UINT64 Units100ns) { impl_->WaitLimit = Units100ns; }
size_t Platform::WaitGiveUpCount() const { return impl_->WaitGiveUps; }
size_t Platform::LiveEventCount() const { return impl_->Events.size(); }
size_t Platform::TplViolationCount() const { return impl_->TplViolations; }

const std::vector<CallRecord> &Platform::Calls() const { return impl_->CallLog; }
void Platform::ClearCalls() {
  impl_->CallLog.clear();
  impl_->CallCounts.clear();
}
void Platform::SetCallLogEnabled(bool Enabled) { impl_->LogOn = Enabled; }
size_t Platform::CallCount(const std::string &Service) const {
  auto It = impl_->CallCounts.find(Service);
  return It != impl_->CallCounts.end() ? It->second : 0;
}
bool Platform::ExitBootServicesCalled() const { return impl_->ExitBootServicesDone; }

// --- Consoles and devices

TextConsole &Platform::AddTextConsole(bool SetSystemTable) {
  Impl &I = *impl_;
  UINT32 Index = static_cast<UINT32>(I.Consoles.size());
  I.Consoles.push_back(std::make_unique<TextConsole>(*this, Index));
  // The console is held by unique_ptr, so this reference, which the lambdas below capture, stays
  // valid when the vector grows.
  TextConsole &Console = *I.Consoles.back();
  // The index makes each console's device path different: console 1 carries the bytes 1, 0, 0, 0.
  std::vector<UINT8> Data{static_cast<UINT8>(Index), static_cast<UINT8>(Index >> 8), 0, 0};
  EFI_HANDLE Handle = NewHandleWithDevicePath(VendorHwNode(kConsoleDeviceGuid, Data));
  Console.SetHandle(Handle);
  if (SetSystemTable) {
    // Set before the protocols arrive, so that their listeners find ConIn and ConOut.
    I.St.ConsoleInHandle = Handle;
    I.St.ConIn = Console.TextIn();
    I.St.ConsoleOutHandle = Handle;
    I.St.ConOut = Console.TextOut();
    I.St.StandardErrorHandle = Handle;
    I.St.StdErr = Console.TextOut();
    // The pointers just set are covered by the system table's checksum.
    I.RefreshCrcs();
  }
  I.InstallMultiple(&Handle, {{&gEfiSimpleTextInProtocolGuid, Console.TextIn()},
                              {&gEfiSimpleTextInputExProtocolGuid, Console.TextInEx()},
                              {&gEfiSimpleTextOutProtocolGuid, Console.TextOut()}});
  // Reports only a key that lies in the future. One already due gives false, as there is no later
  // time to wait for.
  I.WakeSources.push_back([&Console, &I](UINT64 *When) {
    UINT64 T = 0;
    if (Console.NextKeyTime(&T) && T > I.Clock) {
      *When = T;
      return true;
    }
    return false;
  });
  I.ClockAlarms.push_back({[&Console](UINT64 *When) { return Console.NextShotTime(When); },
                           [&Console] { Console.TakeDueShots(); }});
  return Console;
}

TextConsole *Platform::Console() { return impl_->Consoles.empty() ? nullptr : impl_->Consoles.front().get(); }

EFI_HANDLE Platform::AddGraphicsOutput(UINT32 Width, UINT32 Height, bool WithDevicePath) {
  return AddGraphicsOutputModes({{Width, Height}}, 0, WithDevicePath);
}

EFI_HANDLE Platform::AddGraphicsOutputModes(const std::vector<GopModeSize> &Modes, UINT32 InitialMode,
                                            bool WithDevicePath) {
  Impl &I = *impl_;
  I.Gops.push_back(std::make_unique<GraphicsOutput>(Modes, InitialMode));
  GraphicsOutput &Gop = *I.Gops.back();
  EFI_HANDLE Handle = nullptr;
  if (WithDevicePath) {
    // PciRoot(0)/Pci(0x0,n): the display controller behind the root bridge.
    std::vector<UINT8> Nodes{ACPI_DEVICE_PATH, ACPI_DP, 12, 0, 0xD0, 0x41, 0x03, 0x0A, 0, 0, 0, 0};
    // Gops already counts the new output, so the first gets PCI device 2 and the second device 3,
    // both as function 0.
    Nodes.insert(Nodes.end(), {HARDWARE_DEVICE_PATH, HW_PCI_DP, 6, 0, 0, static_cast<UINT8>(1 + I.Gops.size())});
    Handle = NewHandleWithDevicePath(Nodes);
  }
  // Without a device path Handle is still null here and the install supplies it, so SetHandle has
  // to come afterwards.
  I.InstallOne(&Handle, &gEfiGraphicsOutputProtocolGuid, Gop.Protocol(), true);
  Gop.SetHandle(Handle);
  return Handle;
}

GraphicsOutput *Platform::Graphics(size_t Index) {
  return Index < impl_->Gops.size() ? impl_->Gops[Index].get() : nullptr;
}

EFI_HANDLE Platform::AddConsoleControl() {
  Impl &I = *impl_;
  // A platform has at most one console control; a repeated call returns the existing handle.
  if (I.ConControl == nullptr) {
    I.ConControl = std::make_unique<ConsoleControl>();
    EFI_HANDLE Handle = nullptr;
    I.InstallOne(&Handle, &gConsoleControlProtocolGuid, I.ConControl->Protocol(), true);
    I.ConControl->SetHandle(Handle);
  }
  return I.ConControl->Handle();
}

UINT32 Platform::ConsoleControlMode() const {
  // Reports text mode when no console control has been added.
  return impl_->ConControl != nullptr ? impl_->ConControl->Mode() : ConsoleControlScreenText;
}

}  // namespace emu
