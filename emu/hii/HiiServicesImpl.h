// The inner state of the emulated HII services, shared by the files that implement the
// four protocols. Not for tests.
#ifndef EMU_HII_HII_SERVICES_IMPL_H
#define EMU_HII_HII_SERVICES_IMPL_H

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "efi/Uefi.h"
#include "emu/hii/EmuHii.h"
#include "emu/hii/HiiPackageList.h"

namespace emu {

// One registered package list.
struct HiiListRecord {
  EFI_HII_HANDLE Handle = nullptr;
  EFI_GUID Guid{};
  EFI_HANDLE Driver = nullptr;
  std::vector<hii::Package> Packages;  // END excluded
  std::vector<UINT8> Export() const;   // list header, packages, END
};

struct HiiNotifyRecord {
  EFI_HANDLE Handle = nullptr;
  UINT8 PackageType = 0;
  bool HasGuid = false;
  EFI_GUID Guid{};
  EFI_HII_DATABASE_NOTIFY Function = nullptr;
  UINTN Mask = 0;
};

struct HiiServices::Impl {
  Impl(HiiServices &Outer, Platform &P);

  HiiServices &Outer;
  Platform &Plat;
  EFI_HANDLE Handle = nullptr;

  // Each protocol instance leads with the protocol so that This leads back here.
  struct DatabaseInstance {
    EFI_HII_DATABASE_PROTOCOL Protocol;
    Impl *Self;
  } Db;
  struct StringInstance {
    EFI_HII_STRING_PROTOCOL Protocol;
    Impl *Self;
  } Str;
  struct FontInstance {
    EFI_HII_FONT_PROTOCOL Protocol;
    Impl *Self;
  } Fnt;
  struct RoutingInstance {
    EFI_HII_CONFIG_ROUTING_PROTOCOL Protocol;
    Impl *Self;
  } Routing;

  std::vector<HiiCallRecord> CallLog;
  std::map<std::string, std::pair<EFI_STATUS, unsigned>> Failures;
  std::vector<std::unique_ptr<HiiListRecord>> Lists;
  std::vector<HiiNotifyRecord> Notifies;
  UINTN ListCounter = 0;
  UINTN NotifyCounter = 0;
  unsigned NotifyDepth = 0;
  bool UnknownGlyphWithoutImage = false;

  // --- Shared helpers.
  // A call enters the log when it starts (nested calls follow it) and gets its status at the end.
  size_t BeginCall(const char *Member, std::string Detail);
  EFI_STATUS EndCall(size_t Slot, EFI_STATUS Status);
  void AppendDetail(size_t Slot, const std::string &More);
  bool TakeFailure(const char *Member, EFI_STATUS *Status);
  HiiListRecord *FindList(EFI_HII_HANDLE Handle);
  const HiiListRecord *FindList(EFI_HII_HANDLE Handle) const;
  void *AllocatePool(size_t Size);  // nullptr on failure
  void FreePool(void *Buffer);
  std::vector<UINT8> DevicePathOf(EFI_HANDLE Handle) const;  // empty when none
  EFI_HANDLE HandleByDevicePath(const std::vector<UINT8> &Path) const;
  // Calls the registered notify functions for one package (a copy lives during the calls).
  void Notify(EFI_HII_HANDLE List, const hii::Package &Package, UINTN Type);

  // --- HII Database (HiiDatabase.cpp).
  EFI_STATUS NewPackageList(const EFI_HII_PACKAGE_LIST_HEADER *List, EFI_HANDLE Driver, EFI_HII_HANDLE *Handle);
  EFI_STATUS RemovePackageList(EFI_HII_HANDLE Handle);
  EFI_STATUS UpdatePackageList(EFI_HII_HANDLE Handle, const EFI_HII_PACKAGE_LIST_HEADER *List);
  EFI_STATUS ListPackageLists(UINT8 Type, const EFI_GUID *Guid, UINTN *Length, EFI_HII_HANDLE *Handles);
  EFI_STATUS ExportPackageLists(EFI_HII_HANDLE Handle, UINTN *Size, EFI_HII_PACKAGE_LIST_HEADER *Buffer);
  EFI_STATUS RegisterPackageNotify(UINT8 Type, const EFI_GUID *Guid, EFI_HII_DATABASE_NOTIFY Function, UINTN Mask,
                                   EFI_HANDLE *NotifyHandle);
  EFI_STATUS UnregisterPackageNotify(EFI_HANDLE NotifyHandle);
  EFI_STATUS GetPackageListHandle(EFI_HII_HANDLE Handle, EFI_HANDLE *Driver);
  void InitDatabase();

  // --- HII String (HiiString.cpp).
  void InitString();

  // --- HII Font (HiiFont.cpp).
  void InitFont();

  // --- HII Config Routing (HiiConfigRouting.cpp).
  void InitRouting();
  EFI_STATUS BlockToConfig(const std::u16string &Request, const UINT8 *Block, UINTN BlockSize,
                           std::u16string *Config, size_t *Progress);
  EFI_STATUS ConfigToBlock(const std::u16string &Resp, UINT8 *Block, UINTN *BlockSize, size_t *Progress);
  // A pool copy of Text with its terminator; nullptr on failure.
  CHAR16 *PoolString(const std::u16string &Text);
};

}  // namespace emu

#endif  // EMU_HII_HII_SERVICES_IMPL_H
