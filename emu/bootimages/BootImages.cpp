/*
 * Stands in for bootable images: each registered file shares one entry point, and its description
 * decides what a start does and returns. AddAt stores the description with its device and path and
 * registers the image with the platform. When an image starts, Run reads its loaded image
 * protocol, finds the entry with the same device and path, records the run, calls the optional
 * hook and returns the configured result. The collection is attached to the platform, so the entry
 * point and the tests reach the same one.
 */
#include "emu/bootimages/BootImages.h"

#include <cstring>

#include "efi/Guids.h"
#include "efi/Protocol/LoadedImage.h"
#include "emu/PlatformImpl.h"

namespace emu {

namespace {

const char kBootImagesTag = 0;

// An image entry receives no context pointer, so the collection is reached through the current
// platform.
EFI_STATUS EFIAPI BootImageEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  Platform *P = Platform::Current();
  return P == nullptr ? EFI_LOAD_ERROR : BootImagesOf(*P).Run(ImageHandle, SystemTable);
}

}  // namespace

std::vector<UINT8> FirmwareFileNode(const EFI_GUID &FileGuid) {
  // A 4-byte header plus a 16-byte GUID gives 20, which fits in the low length byte; the high byte
  // stays 0. No end node is added.
  std::vector<UINT8> Node(4 + sizeof(EFI_GUID));
  Node[0] = MEDIA_DEVICE_PATH;
  Node[1] = MEDIA_PIWG_FW_FILE_DP;
  Node[2] = static_cast<UINT8>(Node.size());
  std::memcpy(Node.data() + 4, &FileGuid, sizeof(EFI_GUID));
  return Node;
}

EFI_HANDLE BootImages::AddAt(EFI_HANDLE Device, const std::vector<UINT8> &FileNodes, BootImageDesc Desc) {
  Entry E{Device, FileNodes, std::move(Desc)};
  // Run compares whole paths including the end node, so the stored copy gets one, while
  // registration takes the bare nodes.
  std::vector<UINT8> End = EndNode();
  E.FilePath.insert(E.FilePath.end(), End.begin(), End.end());
  Entries_.push_back(std::move(E));
  return P_.RegisterImageAt(BootImageEntry, Device, FileNodes);
}

EFI_HANDLE BootImages::AddFile(EFI_HANDLE Volume, const std::u16string &FilePath, BootImageDesc Desc) {
  return AddAt(Volume, FilePathNode(FilePath), std::move(Desc));
}

// Changes every entry of that name; an unknown name has no effect. Run reads the result after the
// hook, so a hook can still change what its own start returns.
void BootImages::SetResult(const std::string &Name, EFI_STATUS Result) {
  for (auto &E : Entries_) {
    if (E.Desc.Name == Name) {
      E.Desc.Result = Result;
    }
  }
}

size_t BootImages::StartCount(const std::string &Name) const {
  size_t Count = 0;
  for (const auto &R : Runs_) {
    Count += R.Name == Name ? 1 : 0;
  }
  return Count;
}

EFI_STATUS BootImages::Run(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  EFI_LOADED_IMAGE_PROTOCOL *Info = nullptr;
  if (SystemTable->BootServices->HandleProtocol(ImageHandle, &gEfiLoadedImageProtocolGuid,
                                                reinterpret_cast<VOID **>(&Info)) != EFI_SUCCESS ||
      Info == nullptr) {
    return EFI_LOAD_ERROR;
  }
  size_t PathSize = DevicePathSize(Info->FilePath);
  for (auto &E : Entries_) {
    // Sizes are compared first, so memcmp never reads beyond the shorter path. An image that
    // matches no entry ends in EFI_LOAD_ERROR.
    if (E.Device != Info->DeviceHandle || E.FilePath.size() != PathSize ||
        std::memcmp(E.FilePath.data(), Info->FilePath, PathSize) != 0) {
      continue;
    }
    BootImageRun Run;
    Run.Name = E.Desc.Name;
    const auto *Options = static_cast<const UINT8 *>(Info->LoadOptions);
    if (Options != nullptr) {
      Run.LoadOptions.assign(Options, Options + Info->LoadOptionsSize);
    }
    UINT16 Current = 0;
    // The buffer holds exactly one UINT16, so a longer BootCurrent fails just as a missing one
    // does. Either way the run is recorded as not present, with number 0.
    UINTN Size = sizeof(Current);
    Run.BootCurrentPresent = SystemTable->RuntimeServices->GetVariable(const_cast<CHAR16 *>(u"BootCurrent"),
                                                                       &gEfiGlobalVariableGuid, nullptr, &Size,
                                                                       &Current) == EFI_SUCCESS;
    Run.BootCurrent = Run.BootCurrentPresent ? Current : 0;
    Run.At = P_.Now();
    // The run is recorded before the hook is called, because a hook may throw and never come back,
    // as the demo loader's does. StartCount therefore includes such starts.
    Runs_.push_back(Run);
    if (Services::Of(P_).LogOn) {
      Services::Of(P_).Log("BootImage", E.Desc.Name + " returns " + StatusName(E.Desc.Result));
    }
    if (E.Desc.OnStart) {
      E.Desc.OnStart(P_);
    }
    return E.Desc.Result;
  }
  return EFI_LOAD_ERROR;
}

BootImages &BootImagesOf(Platform &P) {
  auto &I = Services::Of(P);
  if (auto *Existing = static_cast<BootImages *>(I.FindAttachment(&kBootImagesTag))) {
    return *Existing;
  }
  auto Images = std::make_shared<BootImages>(P);
  // The reference is taken before the move empties the local pointer; the attachment then keeps
  // the object alive.
  BootImages &Ref = *Images;
  I.Attachments.emplace_back(&kBootImagesTag, std::move(Images));
  return Ref;
}

}  // namespace emu
