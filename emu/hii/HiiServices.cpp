// The emulated HII services object: installation, the call log, failure injection and the
// helpers the four protocols share.
#include <cstdint>
#include <cstring>
#include <map>

#include "efi/Guids.h"
#include "efi/Protocol/DevicePath.h"
#include "emu/Platform.h"
#include "emu/hii/HiiServicesImpl.h"

namespace emu {

namespace {

// Bounds the log's memory in long runs; later calls still work but are not recorded.
constexpr size_t kMaxCallLog = 200000;
// An installed device path comes without a length, so this is the furthest DevicePathOf will walk
// to find the end node.
constexpr size_t kMaxDevicePath = 64 * 1024;

// A function-local static is built on first use, so it does not depend on the initialization order
// of other globals. The map does not own the services; their constructor and destructor keep it up
// to date.
std::map<const Platform *, HiiServices *> &Registry() {
  static std::map<const Platform *, HiiServices *> Map;
  return Map;
}

}  // namespace

std::vector<UINT8> HiiListRecord::Export() const {
  std::vector<UINT8> Out(sizeof(EFI_HII_PACKAGE_LIST_HEADER));
  std::memcpy(Out.data(), &Guid, sizeof(EFI_GUID));
  // Data() brings an edited string package up to date. Whichever of the two calls runs first does
  // the rewrite and the other finds the flag cleared, so both iterators belong to the same bytes.
  for (auto &Package : Packages) Out.insert(Out.end(), Package.Data().begin(), Package.Data().end());
  const UINT8 End[4] = {4, 0, 0, EFI_HII_PACKAGE_END};
  Out.insert(Out.end(), End, End + 4);
  UINT32 Length = (UINT32)Out.size();
  // The total is known only now. It goes at offset 16, after the GUID, where ParsePackageList
  // reads it.
  std::memcpy(Out.data() + 16, &Length, sizeof(Length));
  return Out;
}

HiiServices::Impl::Impl(HiiServices &Outer, Platform &P) : Outer(Outer), Plat(P) {
  // The clearing must come before Self is set, or it would wipe the pointers again. It also
  // requires these four members to stay plain data.
  std::memset(&Db, 0, sizeof(Db));
  std::memset(&Str, 0, sizeof(Str));
  std::memset(&Fnt, 0, sizeof(Fnt));
  std::memset(&Routing, 0, sizeof(Routing));
  Db.Self = Str.Self = Fnt.Self = Routing.Self = this;
}

// Returns the slot that EndCall and AppendDetail need later. A full log gives SIZE_MAX, which
// fails their range checks and turns them into no-ops. Until EndCall runs, the record shows
// EFI_SUCCESS.
size_t HiiServices::Impl::BeginCall(const char *Member, std::string Detail) {
  if (CallLog.size() >= kMaxCallLog) return SIZE_MAX;
  CallLog.push_back(HiiCallRecord{Member, std::move(Detail), EFI_SUCCESS});
  return CallLog.size() - 1;
}

// Hands the status back so that a caller can log and return in one statement. The range check also
// covers a log emptied by ClearCalls in the meantime.
EFI_STATUS HiiServices::Impl::EndCall(size_t Slot, EFI_STATUS Status) {
  if (Slot < CallLog.size()) CallLog[Slot].Status = Status;
  return Status;
}

void HiiServices::Impl::AppendDetail(size_t Slot, const std::string &More) {
  if (Slot < CallLog.size()) CallLog[Slot].Detail += More;
}

// Uses up one injected failure for Member. After FailNext with a count of 2, two calls return
// true, the second erases the entry, and the third returns false. *Status is written only on true.
bool HiiServices::Impl::TakeFailure(const char *Member, EFI_STATUS *Status) {
  auto Found = Failures.find(Member);
  if (Found == Failures.end() || Found->second.second == 0) return false;
  *Status = Found->second.first;
  if (--Found->second.second == 0) Failures.erase(Found);
  return true;
}

HiiListRecord *HiiServices::Impl::FindList(EFI_HII_HANDLE Handle) {
  for (auto &List : Lists) {
    if (List->Handle == Handle) return List.get();
  }
  return nullptr;
}

const HiiListRecord *HiiServices::Impl::FindList(EFI_HII_HANDLE Handle) const {
  for (auto &List : Lists) {
    if (List->Handle == Handle) return List.get();
  }
  return nullptr;
}

void *HiiServices::Impl::AllocatePool(size_t Size) {
  VOID *Buffer = nullptr;
  EFI_BOOT_SERVICES *Bs = Plat.BootServices();
  if (EFI_ERROR(Bs->AllocatePool(EfiBootServicesData, Size, &Buffer))) return nullptr;
  return Buffer;
}

void HiiServices::Impl::FreePool(void *Buffer) {
  if (Buffer != nullptr) Plat.BootServices()->FreePool(Buffer);
}

// Allocates room for the terminator and sets it separately, since only the text's own units are
// copied. The result is pool memory, to be released with FreePool; null means the allocation
// failed.
CHAR16 *HiiServices::Impl::PoolString(const std::u16string &Text) {
  size_t Bytes = (Text.size() + 1) * sizeof(CHAR16);
  CHAR16 *Out = static_cast<CHAR16 *>(AllocatePool(Bytes));
  if (Out == nullptr) return nullptr;
  std::memcpy(Out, Text.data(), Text.size() * sizeof(CHAR16));
  Out[Text.size()] = 0;
  return Out;
}

// An empty result covers a null handle, a handle without the protocol, and a path that
// DevicePathSize finds malformed.
std::vector<UINT8> HiiServices::Impl::DevicePathOf(EFI_HANDLE Handle) const {
  if (Handle == nullptr) return {};
  VOID *Interface = nullptr;
  if (EFI_ERROR(Plat.BootServices()->HandleProtocol(Handle, &gEfiDevicePathProtocolGuid, &Interface)) ||
      Interface == nullptr)
    return {};
  const UINT8 *Path = static_cast<const UINT8 *>(Interface);
  size_t Size = hii::DevicePathSize(Path, kMaxDevicePath);
  return std::vector<UINT8>(Path, Path + Size);
}

EFI_HANDLE HiiServices::Impl::HandleByDevicePath(const std::vector<UINT8> &Path) const {
  for (EFI_HANDLE Handle : Plat.HandlesWith(gEfiDevicePathProtocolGuid)) {
    // Compares whole paths byte for byte, end node included; a path that is merely a prefix does
    // not match.
    if (DevicePathOf(Handle) == Path) return Handle;
  }
  return nullptr;
}

// Works in two passes because a notify function may register or unregister others while it runs.
// Matching records are first copied out, then called from the copy, so changes to Notifies cannot
// disturb the loop.
void HiiServices::Impl::Notify(EFI_HII_HANDLE List, const hii::Package &Package, UINTN Type) {
  std::vector<HiiNotifyRecord> Matching;
  for (auto &Record : Notifies) {
    if ((Record.Mask & Type) == 0) continue;
    if (Record.PackageType != EFI_HII_PACKAGE_TYPE_ALL && Record.PackageType != Package.Type) continue;
    if (Record.HasGuid && std::memcmp(&Record.Guid, &Package.Guid, sizeof(EFI_GUID)) != 0) continue;
    Matching.push_back(Record);
  }
  if (Matching.empty()) return;
  // The functions receive pointers to these copies and not into the stored package, whose bytes
  // may be replaced if a function edits it.
  std::vector<UINT8> Copy = Package.Data();
  EFI_GUID Guid = Package.Guid;
  for (auto &Record : Matching) {
    bool Still = false;
    // A registration removed by an earlier function in this round is skipped. One added during the
    // round is not called, as it is not in Matching.
    for (auto &Live : Notifies) Still = Still || Live.Handle == Record.Handle;
    if (!Still) continue;
    // Above zero while a notify function runs; nested notifications raise it further.
    NotifyDepth++;
    Record.Function(Package.Type, Package.Type == EFI_HII_PACKAGE_TYPE_GUID ? &Guid : nullptr,
                    reinterpret_cast<const EFI_HII_PACKAGE_HEADER *>(Copy.data()), List, Type);
    NotifyDepth--;
  }
}

// ---------------------------------------------------------------------------

HiiServices::HiiServices(Platform &P) : impl_(std::make_unique<Impl>(*this, P)) {
  // Set-up precedes installation because other code can find and call the interfaces as soon as
  // they are installed.
  impl_->InitDatabase();
  impl_->InitString();
  impl_->InitFont();
  impl_->InitRouting();
  EFI_BOOT_SERVICES *Bs = P.BootServices();
  // A null handle makes the first install create one and store it here; the other three protocols
  // then join the same handle.
  EFI_HANDLE Handle = nullptr;
  Bs->InstallProtocolInterface(&Handle, &gEfiHiiDatabaseProtocolGuid, EFI_NATIVE_INTERFACE, &impl_->Db.Protocol);
  Bs->InstallProtocolInterface(&Handle, &gEfiHiiStringProtocolGuid, EFI_NATIVE_INTERFACE, &impl_->Str.Protocol);
  Bs->InstallProtocolInterface(&Handle, &gEfiHiiFontProtocolGuid, EFI_NATIVE_INTERFACE, &impl_->Fnt.Protocol);
  Bs->InstallProtocolInterface(&Handle, &gEfiHiiConfigRoutingProtocolGuid, EFI_NATIVE_INTERFACE,
                               &impl_->Routing.Protocol);
  impl_->Handle = Handle;
  Registry()[&P] = this;
}

HiiServices::~HiiServices() {
  Platform &P = impl_->Plat;
  auto Found = Registry().find(&P);
  // Removes the entry only if it is still this object's, since a later service for the same
  // platform may have replaced it.
  if (Found != Registry().end() && Found->second == this) Registry().erase(Found);
  // The interfaces live inside impl_, which is destroyed after this body, so they are withdrawn
  // first. This happens only while the platform is the current one.
  if (Platform::Current() == &P && impl_->Handle != nullptr) {
    EFI_BOOT_SERVICES *Bs = P.BootServices();
    Bs->UninstallProtocolInterface(impl_->Handle, &gEfiHiiConfigRoutingProtocolGuid, &impl_->Routing.Protocol);
    Bs->UninstallProtocolInterface(impl_->Handle, &gEfiHiiFontProtocolGuid, &impl_->Fnt.Protocol);
    Bs->UninstallProtocolInterface(impl_->Handle, &gEfiHiiStringProtocolGuid, &impl_->Str.Protocol);
    Bs->UninstallProtocolInterface(impl_->Handle, &gEfiHiiDatabaseProtocolGuid, &impl_->Db.Protocol);
  }
}

HiiServices *HiiServices::Of(const Platform &P) {
  auto Found = Registry().find(&P);
  return Found == Registry().end() ? nullptr : Found->second;
}

Platform &HiiServices::Owner() { return impl_->Plat; }
EFI_HANDLE HiiServices::Handle() const { return impl_->Handle; }
EFI_HII_DATABASE_PROTOCOL *HiiServices::Database() { return &impl_->Db.Protocol; }
EFI_HII_STRING_PROTOCOL *HiiServices::String() { return &impl_->Str.Protocol; }
EFI_HII_FONT_PROTOCOL *HiiServices::Font() { return &impl_->Fnt.Protocol; }
EFI_HII_CONFIG_ROUTING_PROTOCOL *HiiServices::ConfigRouting() { return &impl_->Routing.Protocol; }
HiiServices::Impl &HiiServices::Internal() { return *impl_; }

// A reference to the live log, not a snapshot: later calls extend it and ClearCalls empties it.
const std::vector<HiiCallRecord> &HiiServices::Calls() const { return impl_->CallLog; }

size_t HiiServices::CallCount(const std::string &Member) const {
  size_t Count = 0;
  for (auto &Record : impl_->CallLog) Count += Record.Member == Member;
  return Count;
}

void HiiServices::ClearCalls() { impl_->CallLog.clear(); }

// A count of 0 cancels a pending failure. Otherwise the new status and count replace the old ones
// and are not added to them.
void HiiServices::FailNext(const std::string &Member, EFI_STATUS Status, unsigned Count) {
  if (Count == 0) {
    impl_->Failures.erase(Member);
  } else {
    impl_->Failures[Member] = {Status, Count};
  }
}

std::vector<EFI_HII_HANDLE> HiiServices::PackageListHandles() const {
  std::vector<EFI_HII_HANDLE> Handles;
  for (auto &List : impl_->Lists) Handles.push_back(List->Handle);
  return Handles;
}

// An unknown handle gives an empty vector, which cannot be confused with an empty list, as that
// still exports a header and END.
std::vector<UINT8> HiiServices::ExportList(EFI_HII_HANDLE Handle) const {
  const HiiListRecord *List = impl_->FindList(Handle);
  return List == nullptr ? std::vector<UINT8>() : List->Export();
}

bool HiiServices::LookupString(EFI_HII_HANDLE Handle, const std::string &Language, EFI_STRING_ID Id,
                               std::u16string *Text) const {
  const HiiListRecord *List = impl_->FindList(Handle);
  if (List == nullptr) return false;
  for (auto &Package : List->Packages) {
    if (!Package.Strings || !hii::LanguageEqual(Package.Strings->Primary(), Language)) continue;
    auto Found = Package.Strings->Strings.find(Id);
    // The first package of the language decides, so a missing id ends the search. *Text is left
    // alone on failure.
    if (Found == Package.Strings->Strings.end()) return false;
    *Text = Found->second.Text;
    return true;
  }
  return false;
}

size_t HiiServices::NotifyRegistrationCount() const { return impl_->Notifies.size(); }

void HiiServices::SetUnknownGlyphWithoutImage(bool Set) { impl_->UnknownGlyphWithoutImage = Set; }

// Runs the full parse and throws the result away, so it accepts exactly what ParsePackageList
// accepts. A null List is refused with a reason.
EFI_STATUS HiiServices::ValidatePackageList(const void *List, size_t BufferSize, std::string *Why) {
  return hii::ParsePackageList(static_cast<const UINT8 *>(List), BufferSize, nullptr, nullptr, Why);
}

}  // namespace emu
