// The emulated HII Database protocol.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "efi/Protocol/DevicePath.h"
#include "emu/Names.h"
#include "emu/hii/HiiServicesImpl.h"

namespace emu {

namespace {

using Impl = HiiServices::Impl;

// Stores package lists under generated handles and serves them through a table of C function
// pointers. Each thunk recovers the implementation object from the protocol pointer and most pass
// straight on to an Impl method, which opens a log slot with BeginCall and closes it through
// EndCall on every return path. The methods share Lists, Notifies and NotifyDepth. Changing or
// exporting packages calls Notify, which may re-enter these same methods, so code that runs after
// a notification works on copies and looks the record up again by handle instead of keeping
// pointers.
constexpr UINTN kNotifyTypes = EFI_HII_DATABASE_NOTIFY_NEW_PACK | EFI_HII_DATABASE_NOTIFY_REMOVE_PACK |
                               EFI_HII_DATABASE_NOTIFY_EXPORT_PACK | EFI_HII_DATABASE_NOTIFY_ADD_PACK;

// The cast works only while the protocol table is the first member of DatabaseInstance, so that
// both share one address; a member placed before it would make every thunk read a wrong Self.
Impl *Self(const EFI_HII_DATABASE_PROTOCOL *This) {
  return reinterpret_cast<const Impl::DatabaseInstance *>(This)->Self;
}

// The longest result is "0x" plus 16 digits, which fits the 32-byte buffer. A null pointer prints
// as plain "0", because the # flag adds no prefix to zero.
std::string Hex(const void *Pointer) {
  char Text[32];
  std::snprintf(Text, sizeof(Text), "%#llx", (unsigned long long)(uintptr_t)Pointer);
  return Text;
}

std::string Num(unsigned long long Value) { return std::to_string(Value); }

bool SameGuid(const EFI_GUID &A, const EFI_GUID &B) { return std::memcmp(&A, &B, sizeof(EFI_GUID)) == 0; }

// Parses the list at List; its own header gives the extent that may be read.
EFI_STATUS ParseList(const EFI_HII_PACKAGE_LIST_HEADER *List, EFI_GUID *Guid, std::vector<hii::Package> *Packages,
                     std::string *Why) {
  // Bytes 0 to 15 hold the list GUID, and the 32-bit total length follows at offset 16. List must
  // not be null, which both callers check first.
  const UINT8 *Bytes = reinterpret_cast<const UINT8 *>(List);
  return hii::ParsePackageList(Bytes, hii::Get32(Bytes + 16), Guid, Packages, Why);
}

hii::Package DevicePathPackage(const std::vector<UINT8> &Path) {
  hii::Package Package;
  Package.Type = EFI_HII_PACKAGE_DEVICE_PATH;
  // The length counts the 4-byte package header as well as the path. It is stored as 24 bits, low
  // byte first, with the type in the fourth byte: a 20-byte path gives length 24 and the header
  // bytes 18 00 00 followed by the type.
  UINT32 Length = (UINT32)(Path.size() + sizeof(EFI_HII_PACKAGE_HEADER));
  Package.Bytes = {(UINT8)Length, (UINT8)(Length >> 8), (UINT8)(Length >> 16), EFI_HII_PACKAGE_DEVICE_PATH};
  Package.Bytes.insert(Package.Bytes.end(), Path.begin(), Path.end());
  return Package;
}

// A null Guid accepts any package of the type; otherwise the package's own GUID must match too.
// Callers pass a GUID just for GUID packages, whose type alone doesn't tell them apart.
bool HasType(const std::vector<hii::Package> &Packages, UINT8 Type, const EFI_GUID *Guid) {
  for (auto &Package : Packages) {
    if (Package.Type != Type) continue;
    if (Guid == nullptr || SameGuid(Package.Guid, *Guid)) return true;
  }
  return false;
}

// --- EFIAPI thunks.

EFI_STATUS EFIAPI DbNewPackageList(const EFI_HII_DATABASE_PROTOCOL *This, const EFI_HII_PACKAGE_LIST_HEADER *List,
                                   EFI_HANDLE Driver, EFI_HII_HANDLE *Handle) {
  return Self(This)->NewPackageList(List, Driver, Handle);
}
EFI_STATUS EFIAPI DbRemovePackageList(const EFI_HII_DATABASE_PROTOCOL *This, EFI_HII_HANDLE Handle) {
  return Self(This)->RemovePackageList(Handle);
}
EFI_STATUS EFIAPI DbUpdatePackageList(const EFI_HII_DATABASE_PROTOCOL *This, EFI_HII_HANDLE Handle,
                                      const EFI_HII_PACKAGE_LIST_HEADER *List) {
  return Self(This)->UpdatePackageList(Handle, List);
}
EFI_STATUS EFIAPI DbListPackageLists(const EFI_HII_DATABASE_PROTOCOL *This, UINT8 Type, const EFI_GUID *Guid,
                                     UINTN *Length, EFI_HII_HANDLE *Handles) {
  return Self(This)->ListPackageLists(Type, Guid, Length, Handles);
}
EFI_STATUS EFIAPI DbExportPackageLists(const EFI_HII_DATABASE_PROTOCOL *This, EFI_HII_HANDLE Handle, UINTN *Size,
                                       EFI_HII_PACKAGE_LIST_HEADER *Buffer) {
  return Self(This)->ExportPackageLists(Handle, Size, Buffer);
}
EFI_STATUS EFIAPI DbRegisterPackageNotify(const EFI_HII_DATABASE_PROTOCOL *This, UINT8 Type, const EFI_GUID *Guid,
                                          EFI_HII_DATABASE_NOTIFY Function, EFI_HII_DATABASE_NOTIFY_TYPE Mask,
                                          EFI_HANDLE *NotifyHandle) {
  return Self(This)->RegisterPackageNotify(Type, Guid, Function, Mask, NotifyHandle);
}
EFI_STATUS EFIAPI DbUnregisterPackageNotify(const EFI_HII_DATABASE_PROTOCOL *This, EFI_HANDLE NotifyHandle) {
  return Self(This)->UnregisterPackageNotify(NotifyHandle);
}
// No keyboard layouts are kept, so the three layout calls check one pointer, log the call and
// report EFI_NOT_FOUND. Length and Guids are left unwritten.
EFI_STATUS EFIAPI DbFindKeyboardLayouts(const EFI_HII_DATABASE_PROTOCOL *This, UINT16 *Length, EFI_GUID *Guids) {
  Impl *S = Self(This);
  (void)Guids;
  return S->EndCall(S->BeginCall("FindKeyboardLayouts", ""), Length == nullptr ? EFI_INVALID_PARAMETER : EFI_NOT_FOUND);
}
EFI_STATUS EFIAPI DbGetKeyboardLayout(const EFI_HII_DATABASE_PROTOCOL *This, const EFI_GUID *Guid, UINT16 *Length,
                                      EFI_HII_KEYBOARD_LAYOUT *Layout) {
  Impl *S = Self(This);
  (void)Guid;
  (void)Layout;
  return S->EndCall(S->BeginCall("GetKeyboardLayout", ""), Length == nullptr ? EFI_INVALID_PARAMETER : EFI_NOT_FOUND);
}
EFI_STATUS EFIAPI DbSetKeyboardLayout(const EFI_HII_DATABASE_PROTOCOL *This, const EFI_GUID *Guid) {
  Impl *S = Self(This);
  return S->EndCall(S->BeginCall("SetKeyboardLayout", ""), Guid == nullptr ? EFI_INVALID_PARAMETER : EFI_NOT_FOUND);
}
EFI_STATUS EFIAPI DbGetPackageListHandle(const EFI_HII_DATABASE_PROTOCOL *This, EFI_HII_HANDLE Handle,
                                         EFI_HANDLE *Driver) {
  return Self(This)->GetPackageListHandle(Handle, Driver);
}

}  // namespace

// Fills in the function pointers only. The thunks read Db.Self, so it has to be set before a
// client makes its first call through the table.
void Impl::InitDatabase() {
  Db.Protocol.NewPackageList = DbNewPackageList;
  Db.Protocol.RemovePackageList = DbRemovePackageList;
  Db.Protocol.UpdatePackageList = DbUpdatePackageList;
  Db.Protocol.ListPackageLists = DbListPackageLists;
  Db.Protocol.ExportPackageLists = DbExportPackageLists;
  Db.Protocol.RegisterPackageNotify = DbRegisterPackageNotify;
  Db.Protocol.UnregisterPackageNotify = DbUnregisterPackageNotify;
  Db.Protocol.FindKeyboardLayouts = DbFindKeyboardLayouts;
  Db.Protocol.GetKeyboardLayout = DbGetKeyboardLayout;
  Db.Protocol.SetKeyboardLayout = DbSetKeyboardLayout;
  Db.Protocol.GetPackageListHandle = DbGetPackageListHandle;
}

// Parses the caller's list into a new record, stores it, and only then announces its packages one
// by one. A refused list leaves Lists and *Handle unchanged.
EFI_STATUS Impl::NewPackageList(const EFI_HII_PACKAGE_LIST_HEADER *List, EFI_HANDLE Driver, EFI_HII_HANDLE *Handle) {
  size_t Slot = BeginCall("NewPackageList", "driver=" + Hex(Driver));
  EFI_STATUS Status;
  // A failure supplied by TakeFailure ends the call before the arguments are looked at, so it wins
  // over EFI_INVALID_PARAMETER. The other methods keep the same order.
  if (TakeFailure("NewPackageList", &Status)) return EndCall(Slot, Status);
  if (List == nullptr || Handle == nullptr) return EndCall(Slot, EFI_INVALID_PARAMETER);
  auto Record = std::make_unique<HiiListRecord>();
  std::string Why;
  Status = ParseList(List, &Record->Guid, &Record->Packages, &Why);
  // Logged before the status is checked, so that the entry of a refused list carries a GUID as
  // well as the reason.
  AppendDetail(Slot, " guid=" + GuidText(Record->Guid));
  if (EFI_ERROR(Status)) {
    AppendDetail(Slot, " refused: " + Why);
    return EndCall(Slot, Status);
  }
  // The key is the pair of list GUID and driver handle: the same GUID is accepted again from a
  // different driver.
  for (auto &Old : Lists) {
    if (SameGuid(Old->Guid, Record->Guid) && Old->Driver == Driver) {
      AppendDetail(Slot, " refused: list GUID already registered from this driver handle");
      return EndCall(Slot, EFI_INVALID_PARAMETER);
    }
  }
  // A driver with a device path gets it added as a package, unless the list already brings one.
  // This happens before the count is logged and the notifications go out, so the added package is
  // part of both.
  std::vector<UINT8> Path = DevicePathOf(Driver);
  if (!Path.empty() && !HasType(Record->Packages, EFI_HII_PACKAGE_DEVICE_PATH, nullptr))
    Record->Packages.push_back(DevicePathPackage(Path));
  Record->Driver = Driver;
  // The counter is raised before use and is not lowered on removal, so handles of removed lists
  // don't come back. With ListCounter at 0 the first handle is 0x48490010 and the next 0x48490020.
  Record->Handle = reinterpret_cast<EFI_HII_HANDLE>((uintptr_t)0x48490000 + 0x10 * ++ListCounter);
  // The handle and the packages are copied out here because Record is empty after the move below,
  // and because a callback may change or remove the stored list while the loop runs.
  EFI_HII_HANDLE NewHandle = Record->Handle;
  std::vector<hii::Package> Packages = Record->Packages;
  // The record is stored and *Handle written before any notification, so a callback can already
  // use the new handle.
  Lists.push_back(std::move(Record));
  *Handle = NewHandle;
  AppendDetail(Slot, " handle=" + Hex(NewHandle) + " packages=" + Num(Packages.size()));
  for (auto &Package : Packages) {
    // A callback may have removed the new list; its remaining packages are then no longer
    // announced, but the call still succeeds.
    if (FindList(NewHandle) == nullptr) break;
    Notify(NewHandle, Package, EFI_HII_DATABASE_NOTIFY_NEW_PACK);
  }
  return EndCall(Slot, EFI_SUCCESS);
}

// Listeners are told about each package while the list is still registered, so they can look at it
// one last time; the record is erased afterwards.
EFI_STATUS Impl::RemovePackageList(EFI_HII_HANDLE Handle) {
  size_t Slot = BeginCall("RemovePackageList", "handle=" + Hex(Handle));
  EFI_STATUS Status;
  if (TakeFailure("RemovePackageList", &Status)) return EndCall(Slot, Status);
  HiiListRecord *List = FindList(Handle);
  if (List == nullptr) return EndCall(Slot, EFI_NOT_FOUND);
  // A copy, since a callback may update or remove this list and so invalidate the vector being
  // walked.
  std::vector<hii::Package> Packages = List->Packages;
  for (auto &Package : Packages) {
    if (FindList(Handle) == nullptr) break;
    Notify(Handle, Package, EFI_HII_DATABASE_NOTIFY_REMOVE_PACK);
  }
  // The search starts afresh because callbacks may have changed Lists. If one of them already
  // removed this list, nothing is found and the result is still EFI_SUCCESS.
  for (auto It = Lists.begin(); It != Lists.end(); ++It) {
    if ((*It)->Handle == Handle) {
      Lists.erase(It);
      break;
    }
  }
  return EndCall(Slot, EFI_SUCCESS);
}

// Replaces packages type by type: with strings, forms and fonts stored, an update that carries
// only strings removes the old strings and leaves the rest. The record keeps its handle, driver
// and list GUID.
EFI_STATUS Impl::UpdatePackageList(EFI_HII_HANDLE Handle, const EFI_HII_PACKAGE_LIST_HEADER *List) {
  size_t Slot = BeginCall("UpdatePackageList", "handle=" + Hex(Handle));
  EFI_STATUS Status;
  if (TakeFailure("UpdatePackageList", &Status)) return EndCall(Slot, Status);
  if (List == nullptr) return EndCall(Slot, EFI_INVALID_PARAMETER);
  if (FindList(Handle) == nullptr) return EndCall(Slot, EFI_NOT_FOUND);
  std::vector<hii::Package> Fresh;
  std::string Why;
  // The new list is parsed completely before anything is removed, so a refused update leaves the
  // record as it was. The GUID argument is null because the list's GUID is not taken over.
  Status = ParseList(List, nullptr, &Fresh, &Why);
  if (EFI_ERROR(Status)) {
    AppendDetail(Slot, " refused: " + Why);
    return EndCall(Slot, Status);
  }
  AppendDetail(Slot, " packages=" + Num(Fresh.size()));
  // Every existing package of a type the update carries goes first (GUID packages by GUID).
  for (;;) {
    // Each round removes at most one package and then searches again from the start, since the
    // notification in between may have changed the package vector or removed the whole list.
    HiiListRecord *Record = FindList(Handle);
    if (Record == nullptr) return EndCall(Slot, EFI_SUCCESS);
    size_t Index = 0;
    for (; Index < Record->Packages.size(); Index++) {
      const hii::Package &Old = Record->Packages[Index];
      if (HasType(Fresh, Old.Type, Old.Type == EFI_HII_PACKAGE_TYPE_GUID ? &Old.Guid : nullptr)) break;
    }
    // No stored package matches the update any more, which is the only way on to the adding step.
    if (Index == Record->Packages.size()) break;
    // Copied so that it outlives changes a callback makes, and so that the package can be
    // recognised after the notification.
    hii::Package Gone = Record->Packages[Index];
    Notify(Handle, Gone, EFI_HII_DATABASE_NOTIFY_REMOVE_PACK);
    Record = FindList(Handle);
    if (Record == nullptr) return EndCall(Slot, EFI_SUCCESS);
    // Index may be stale after the callback, so the package is found again by type and data. If
    // the callback has already removed it, nothing is erased here.
    for (size_t Look = 0; Look < Record->Packages.size(); Look++) {
      if (Record->Packages[Look].Data() == Gone.Data() && Record->Packages[Look].Type == Gone.Type) {
        Record->Packages.erase(Record->Packages.begin() + (long)Look);
        break;
      }
    }
  }
  for (auto &Package : Fresh) {
    HiiListRecord *Record = FindList(Handle);
    if (Record == nullptr) break;
    // Stored before the ADD_PACK notification, so that a listener which exports the list sees the
    // new package.
    Record->Packages.push_back(Package);
    Notify(Handle, Package, EFI_HII_DATABASE_NOTIFY_ADD_PACK);
  }
  return EndCall(Slot, EFI_SUCCESS);
}

// Collects the matching handles in registration order. *Length is in bytes both ways: the buffer
// size going in, the size used or needed coming out.
EFI_STATUS Impl::ListPackageLists(UINT8 Type, const EFI_GUID *Guid, UINTN *Length, EFI_HII_HANDLE *Handles) {
  size_t Slot = BeginCall("ListPackageLists", "type=" + Num(Type));
  EFI_STATUS Status;
  if (TakeFailure("ListPackageLists", &Status)) return EndCall(Slot, Status);
  // A length of 0 with a null buffer is a valid size query; it ends in EFI_BUFFER_TOO_SMALL with
  // the needed size.
  if (Length == nullptr || (*Length > 0 && Handles == nullptr)) return EndCall(Slot, EFI_INVALID_PARAMETER);
  // A GUID must be given for the GUID package type and must be null for any other type,
  // EFI_HII_PACKAGE_TYPE_ALL included.
  if ((Type == EFI_HII_PACKAGE_TYPE_GUID) != (Guid != nullptr)) return EndCall(Slot, EFI_INVALID_PARAMETER);
  std::vector<EFI_HII_HANDLE> Found;
  for (auto &List : Lists) {
    if (Type == EFI_HII_PACKAGE_TYPE_ALL || HasType(List->Packages, Type, Guid)) Found.push_back(List->Handle);
  }
  AppendDetail(Slot, " found=" + Num(Found.size()));
  // With no match the call returns before *Length is written, so the caller's value stays.
  if (Found.empty()) return EndCall(Slot, EFI_NOT_FOUND);
  UINTN Need = Found.size() * sizeof(EFI_HII_HANDLE);
  // Three matches with 8-byte handles need 24 bytes; a 16-byte buffer receives no handles at all,
  // only the value 24 in *Length.
  if (*Length < Need) {
    *Length = Need;
    return EndCall(Slot, EFI_BUFFER_TOO_SMALL);
  }
  std::memcpy(Handles, Found.data(), Need);
  *Length = Need;
  return EndCall(Slot, EFI_SUCCESS);
}

// Writes one list, or with a null handle all lists back to back in registration order. A null
// handle with no lists registered succeeds with size 0.
EFI_STATUS Impl::ExportPackageLists(EFI_HII_HANDLE Handle, UINTN *Size, EFI_HII_PACKAGE_LIST_HEADER *Buffer) {
  size_t Slot = BeginCall("ExportPackageLists", "handle=" + Hex(Handle));
  EFI_STATUS Status;
  if (TakeFailure("ExportPackageLists", &Status)) return EndCall(Slot, Status);
  if (Size == nullptr || (*Size > 0 && Buffer == nullptr)) return EndCall(Slot, EFI_INVALID_PARAMETER);
  std::vector<const HiiListRecord *> Chosen;
  if (Handle == nullptr) {
    for (auto &List : Lists) Chosen.push_back(List.get());
  } else {
    const HiiListRecord *List = FindList(Handle);
    if (List == nullptr) return EndCall(Slot, EFI_NOT_FOUND);
    Chosen.push_back(List);
  }
  std::vector<UINT8> Bytes;
  for (auto *List : Chosen) {
    std::vector<UINT8> One = List->Export();
    Bytes.insert(Bytes.end(), One.begin(), One.end());
  }
  AppendDetail(Slot, " size=" + Num(Bytes.size()));
  // Size queries and short buffers leave here, so export notifications go out only when data was
  // really delivered.
  if (*Size < Bytes.size()) {
    *Size = Bytes.size();
    return EndCall(Slot, EFI_BUFFER_TOO_SMALL);
  }
  if (!Bytes.empty()) std::memcpy(Buffer, Bytes.data(), Bytes.size());
  *Size = Bytes.size();
  // Export notifications, except for exports made from inside a notification.
  if (NotifyDepth == 0) {
    // Handles and packages are copied first, because Chosen holds pointers into Lists that a
    // callback may invalidate.
    std::vector<std::pair<EFI_HII_HANDLE, std::vector<hii::Package>>> Exported;
    for (auto *List : Chosen) Exported.emplace_back(List->Handle, List->Packages);
    for (auto &Item : Exported) {
      for (auto &Package : Item.second) Notify(Item.first, Package, EFI_HII_DATABASE_NOTIFY_EXPORT_PACK);
    }
  }
  return EndCall(Slot, EFI_SUCCESS);
}

EFI_STATUS Impl::RegisterPackageNotify(UINT8 Type, const EFI_GUID *Guid, EFI_HII_DATABASE_NOTIFY Function, UINTN Mask,
                                       EFI_HANDLE *NotifyHandle) {
  size_t Slot = BeginCall("RegisterPackageNotify", "type=" + Num(Type) + " mask=" + Num(Mask));
  EFI_STATUS Status;
  if (TakeFailure("RegisterPackageNotify", &Status)) return EndCall(Slot, Status);
  // Mask needs at least one of the four notification bits in kNotifyTypes and no bit outside them.
  if (Function == nullptr || NotifyHandle == nullptr || Mask == 0 || (Mask & ~kNotifyTypes) != 0)
    return EndCall(Slot, EFI_INVALID_PARAMETER);
  if ((Type == EFI_HII_PACKAGE_TYPE_GUID) != (Guid != nullptr)) return EndCall(Slot, EFI_INVALID_PARAMETER);
  HiiNotifyRecord Record;
  // Built like list handles but from another base, so the first handles of the two kinds differ:
  // with NotifyCounter at 0 this gives 0x4E4F0010.
  Record.Handle = reinterpret_cast<EFI_HANDLE>((uintptr_t)0x4E4F0000 + 0x10 * ++NotifyCounter);
  Record.PackageType = Type;
  // HasGuid records whether a GUID was given, as Record.Guid is filled in only in that case.
  Record.HasGuid = Guid != nullptr;
  if (Guid != nullptr) Record.Guid = *Guid;
  Record.Function = Function;
  Record.Mask = Mask;
  Notifies.push_back(Record);
  *NotifyHandle = Record.Handle;
  return EndCall(Slot, EFI_SUCCESS);
}

EFI_STATUS Impl::UnregisterPackageNotify(EFI_HANDLE NotifyHandle) {
  size_t Slot = BeginCall("UnregisterPackageNotify", "handle=" + Hex(NotifyHandle));
  EFI_STATUS Status;
  if (TakeFailure("UnregisterPackageNotify", &Status)) return EndCall(Slot, Status);
  if (NotifyHandle == nullptr) return EndCall(Slot, EFI_INVALID_PARAMETER);
  for (auto It = Notifies.begin(); It != Notifies.end(); ++It) {
    if (It->Handle == NotifyHandle) {
      // Erasing invalidates the iterator, so the method returns at once instead of going on with
      // the loop.
      Notifies.erase(It);
      return EndCall(Slot, EFI_SUCCESS);
    }
  }
  return EndCall(Slot, EFI_NOT_FOUND);
}

// Returns the driver handle that was given to NewPackageList; *Driver is written only on success.
EFI_STATUS Impl::GetPackageListHandle(EFI_HII_HANDLE Handle, EFI_HANDLE *Driver) {
  size_t Slot = BeginCall("GetPackageListHandle", "handle=" + Hex(Handle));
  EFI_STATUS Status;
  if (TakeFailure("GetPackageListHandle", &Status)) return EndCall(Slot, Status);
  if (Handle == nullptr || Driver == nullptr) return EndCall(Slot, EFI_INVALID_PARAMETER);
  const HiiListRecord *List = FindList(Handle);
  if (List == nullptr) return EndCall(Slot, EFI_NOT_FOUND);
  *Driver = List->Driver;
  return EndCall(Slot, EFI_SUCCESS);
}

}  // namespace emu
