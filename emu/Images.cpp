// Images: entry points registered with the platform, loaded and started as on firmware.
#include <cstring>

#include "efi/Protocol/HiiDatabase.h"
#include "emu/PlatformImpl.h"

namespace emu {

namespace {

// The file bytes that stand for a registered image: a magic and the registration number.
const char kImageMagic[8] = {'A', 'M', '4', 'E', 'M', 'U', 'I', 'M'};

// Gives 12 bytes, the magic and then the number with its low byte first: number 1 ends in 01 00 00
// 00. Bytes differ between numbers, which lets LoadImage tell from a buffer which registration is
// meant.
std::vector<UINT8> ImageBytesFor(UINT32 Number) {
  std::vector<UINT8> Bytes(kImageMagic, kImageMagic + sizeof(kImageMagic));
  for (int Shift = 0; Shift < 32; Shift += 8) {
    Bytes.push_back(static_cast<UINT8>(Number >> Shift));
  }
  return Bytes;
}

// Unwinds the running-image stack when the entry returns or throws.
struct RunningGuard {
  std::vector<LoadedImageRec *> &Stack;
  LoadedImageRec *Image;
  ~RunningGuard() {
    Image->Running = false;
    // Nested images unwind from the innermost outwards, so normally this image is on top; the test
    // keeps another image's entry from being popped.
    if (!Stack.empty() && Stack.back() == Image) {
      Stack.pop_back();
    }
  }
};

}  // namespace

// A registration handle is the address of its ImageReg. Comparing addresses finds it without
// dereferencing a handle that may be something else.
ImageReg *Platform::Impl::LookupImageReg(EFI_HANDLE Registration) const {
  for (auto &Reg : ImageRegs) {
    if (Reg.get() == Registration) {
      return Reg.get();
    }
  }
  return nullptr;
}

// Skips unloaded images, whose records stay in the list with their old handle value.
LoadedImageRec *Platform::Impl::LookupImage(EFI_HANDLE Handle) const {
  if (Handle == nullptr) {
    return nullptr;
  }
  for (auto &Image : Images) {
    if (Image->Handle == Handle && !Image->Unloaded) {
      return Image.get();
    }
  }
  return nullptr;
}

// Creates a new loaded image from a registration, so one registration can be loaded several times,
// each with its own handle and record.
EFI_STATUS Platform::Impl::LoadRegistered(ImageReg *Reg, EFI_HANDLE Parent, EFI_HANDLE *ImageHandle) {
  auto Image = std::make_unique<LoadedImageRec>();
  Image->Reg = Reg;
  // The record keeps its own copies because the protocols point into them; a later change to the
  // registration's package list does not reach this image.
  Image->FilePath = Reg->FilePath;
  Image->PackageList = Reg->PackageList;
  EFI_LOADED_IMAGE_PROTOCOL &Info = Image->Info;
  Info.Revision = EFI_LOADED_IMAGE_PROTOCOL_REVISION;
  Info.ParentHandle = Parent;
  Info.SystemTable = &St;
  Info.DeviceHandle = Reg->Device;
  Info.FilePath = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Image->FilePath.data());
  // No file is mapped: the entry function's address stands in as the image base.
  Info.ImageBase = reinterpret_cast<VOID *>(Reg->Entry);
  Info.ImageSize = 0x100000;
  Info.ImageCodeType = EfiBootServicesCode;
  Info.ImageDataType = EfiBootServicesData;
  std::vector<std::pair<EFI_GUID *, VOID *>> Pairs{{&gEfiLoadedImageProtocolGuid, &Info}};
  // DropImage builds the same pairs from the same condition, so the record's package list has to
  // stay unchanged while the image is loaded.
  if (!Image->PackageList.empty()) {
    Pairs.emplace_back(&gEfiHiiPackageListProtocolGuid, Image->PackageList.data());
  }
  EFI_HANDLE Handle = nullptr;
  EFI_STATUS Status = InstallMultiple(&Handle, Pairs);
  // On failure the unique_ptr frees the record and the caller's ImageHandle is left as it was.
  if (Status != EFI_SUCCESS) {
    return Status;
  }
  Image->Handle = Handle;
  *ImageHandle = Handle;
  // Moves only the owning pointer; the record keeps its address, on which the installed Info and
  // FilePath pointers depend.
  Images.push_back(std::move(Image));
  // A violation still leaves the image loaded and its handle returned, but StartImage will refuse
  // it. The caller can unload it, as it was never started.
  return Reg->SecurityViolation ? EFI_SECURITY_VIOLATION : EFI_SUCCESS;
}

// Finds the registration by file bytes when a source buffer is given, otherwise by device path,
// and hands it to LoadRegistered. The parent has to be a handle that carries the Loaded Image
// protocol.
EFI_STATUS Platform::Impl::LoadImage(BOOLEAN BootPolicy, EFI_HANDLE Parent, EFI_DEVICE_PATH_PROTOCOL *Path,
                                     VOID *Source, UINTN SourceSize, EFI_HANDLE *ImageHandle) {
  (void)BootPolicy;
  if (ImageHandle == nullptr || LookupHandle(Parent) == nullptr ||
      FindProto(LookupHandle(Parent), &gEfiLoadedImageProtocolGuid) == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Source != nullptr) {
    const auto *Bytes = static_cast<const UINT8 *>(Source);
    for (auto &Reg : ImageRegs) {
      // The size is compared first, so memcmp does not read past the end of either buffer.
      if (SourceSize == Reg->FileBytes.size() && std::memcmp(Bytes, Reg->FileBytes.data(), SourceSize) == 0) {
        return LoadRegistered(Reg.get(), Parent, ImageHandle);
      }
    }
    // A buffer that matches nothing ends the search here, even when a path was given too.
    return EFI_LOAD_ERROR;
  }
  if (Path == nullptr) {
    return EFI_NOT_FOUND;
  }
  size_t Size = DevicePathSize(Path);
  if (Size == 0) {
    return EFI_INVALID_PARAMETER;
  }
  // The device part of the path names the device handle; the rest must be the image's file path.
  EFI_DEVICE_PATH_PROTOCOL *Remaining = Path;
  EFI_HANDLE Device = nullptr;
  // Moves Remaining past the nodes that belong to the device found, leaving the part to compare
  // with the registered file paths.
  if (LocateDevicePath(&gEfiDevicePathProtocolGuid, &Remaining, &Device) != EFI_SUCCESS) {
    return EFI_NOT_FOUND;
  }
  size_t RemainingSize = DevicePathSize(Remaining);
  for (auto &Reg : ImageRegs) {
    // The stored FilePath includes the end node that RegisterImageAt appends, and its size counts
    // that node. With equal paths on one device, the earliest registration wins.
    if (Reg->Device == Device && Reg->FilePath.size() == RemainingSize &&
        std::memcmp(Reg->FilePath.data(), Remaining, RemainingSize) == 0) {
      return LoadRegistered(Reg.get(), Parent, ImageHandle);
    }
  }
  return EFI_NOT_FOUND;
}

void Platform::Impl::DropImage(LoadedImageRec *Image) {
  // A second drop does nothing. This can happen when a running image is unloaded by its own call
  // and its entry then returns an error.
  if (Image->Unloaded) {
    return;
  }
  std::vector<std::pair<EFI_GUID *, VOID *>> Pairs{{&gEfiLoadedImageProtocolGuid, &Image->Info}};
  if (!Image->PackageList.empty()) {
    Pairs.emplace_back(&gEfiHiiPackageListProtocolGuid, Image->PackageList.data());
  }
  for (auto &Pair : Pairs) {
    UninstallOne(Image->Handle, Pair.first, Pair.second);
  }
  // The record is only marked, not erased, so raw pointers to it, such as those in RunningImages,
  // remain valid.
  Image->Unloaded = true;
}

// Runs the entry on the caller's stack and returns its status, whether it came by a plain return
// or through Exit.
EFI_STATUS Platform::Impl::StartImage(EFI_HANDLE Handle, UINTN *ExitDataSize, CHAR16 **ExitData) {
  LoadedImageRec *Image = LookupImage(Handle);
  // An image can be started once; to run it again it has to be loaded again.
  if (Image == nullptr || Image->Started) {
    return EFI_INVALID_PARAMETER;
  }
  // Refused before Started is set, so the image can still be unloaded as one that never ran.
  if (Image->Reg != nullptr && Image->Reg->SecurityViolation) {
    return EFI_SECURITY_VIOLATION;
  }
  if (ExitDataSize != nullptr) {
    *ExitDataSize = 0;
  }
  if (ExitData != nullptr) {
    *ExitData = nullptr;
  }
  // Set before the entry runs: Exit called from inside the entry would otherwise take the image
  // for one not yet started and merely drop it.
  Image->Started = true;
  Image->Running = true;
  RunningImages.push_back(Image);
  EFI_STATUS Status;
  {
    // The inner block ends the guard before the error check below, so the image is off the stack
    // and no longer marked running when it is dropped.
    RunningGuard Guard{RunningImages, Image};
    try {
      Status = Image->Reg->Entry(Handle, &St);
    } catch (const ImageExitSignal &Signal) {
      // A signal for another image travels on to an outer StartImage. Exceptions of other types
      // also pass through, with the guard still cleaning up.
      if (Signal.Image != Handle) {
        throw;
      }
      Status = Signal.Status;
    }
  }
  // Success and warning codes are not errors, so the image then stays loaded after its entry has
  // returned.
  if (EFI_ERROR(Status)) {
    DropImage(Image);  // a driver whose entry fails is unloaded
  }
  return Status;
}

// An image not yet started is simply unloaded. For the running image a successful call does not
// return: the exception unwinds the entry's frames back to StartImage, which takes the status from
// it.
EFI_STATUS Platform::Impl::Exit(EFI_HANDLE Handle, EFI_STATUS Status) {
  LoadedImageRec *Image = LookupImage(Handle);
  if (Image == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (!Image->Started) {
    DropImage(Image);
    return EFI_SUCCESS;
  }
  if (RunningImages.empty() || RunningImages.back() != Image) {
    return EFI_INVALID_PARAMETER;  // only the image that runs now may exit
  }
  throw ImageExitSignal{Handle, Status};
}

EFI_STATUS Platform::Impl::UnloadImage(EFI_HANDLE Handle) {
  LoadedImageRec *Image = LookupImage(Handle);
  if (Image == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (!Image->Started) {
    DropImage(Image);
    return EFI_SUCCESS;
  }
  // A started image can go only through the Unload function in its Loaded Image data, and is
  // dropped only if that function returns EFI_SUCCESS.
  if (Image->Info.Unload == nullptr) {
    return EFI_UNSUPPORTED;
  }
  EFI_STATUS Status = Image->Info.Unload(Handle);
  if (Status == EFI_SUCCESS) {
    DropImage(Image);
  }
  return Status;
}

// --- Thunks

static EFI_STATUS EFIAPI BsLoadImage(BOOLEAN BootPolicy, EFI_HANDLE Parent, EFI_DEVICE_PATH_PROTOCOL *Path,
                                     VOID *Source, UINTN SourceSize, EFI_HANDLE *ImageHandle) {
  auto &I = Services::Cur();
  if (I.LogOn) {
    I.Log("LoadImage", Source != nullptr ? "buffer" : "path");
  }
  return I.LoadImage(BootPolicy, Parent, Path, Source, SourceSize, ImageHandle);
}

static EFI_STATUS EFIAPI BsStartImage(EFI_HANDLE Handle, UINTN *ExitDataSize, CHAR16 **ExitData) {
  auto &I = Services::Cur();
  I.Log("StartImage");
  return I.StartImage(Handle, ExitDataSize, ExitData);
}

// Exit data is accepted but not passed on; StartImage has already set the starter's size to 0 and
// pointer to null.
static EFI_STATUS EFIAPI BsExit(EFI_HANDLE Handle, EFI_STATUS Status, UINTN ExitDataSize, CHAR16 *ExitData) {
  auto &I = Services::Cur();
  if (I.LogOn) {
    I.Log("Exit", StatusName(Status));
  }
  (void)ExitDataSize;
  (void)ExitData;
  return I.Exit(Handle, Status);
}

static EFI_STATUS EFIAPI BsUnloadImage(EFI_HANDLE Handle) {
  auto &I = Services::Cur();
  I.Log("UnloadImage");
  return I.UnloadImage(Handle);
}

static EFI_STATUS EFIAPI BsExitBootServices(EFI_HANDLE Handle, UINTN MapKey) {
  auto &I = Services::Cur();
  I.Log("ExitBootServices");
  (void)Handle;
  (void)MapKey;
  // The event group is signalled only on the first call. The flag is set beforehand, so a notify
  // function that calls this service again does not signal the group a second time.
  if (!I.ExitBootServicesDone) {
    I.ExitBootServicesDone = true;
    I.SignalGroup(I.ExitBootServicesGroup());
  }
  return EFI_SUCCESS;
}

void FillImageServices(EFI_BOOT_SERVICES *Bs) {
  Bs->LoadImage = BsLoadImage;
  Bs->StartImage = BsStartImage;
  Bs->Exit = BsExit;
  Bs->UnloadImage = BsUnloadImage;
  Bs->ExitBootServices = BsExitBootServices;
}

// --- Platform members

EFI_HANDLE Platform::RegisterImageAt(EFI_IMAGE_ENTRY_POINT Entry, EFI_HANDLE DeviceHandle,
                                     const std::vector<UINT8> &FilePathNodes) {
  auto Reg = std::make_unique<ImageReg>();
  Reg->Entry = Entry;
  Reg->Device = DeviceHandle;
  Reg->FilePath = FilePathNodes;
  std::vector<UINT8> End = EndNode();
  Reg->FilePath.insert(Reg->FilePath.end(), End.begin(), End.end());
  // Numbers follow the order of registration from 1, so the file bytes made from them differ
  // between images.
  Reg->Number = static_cast<UINT32>(impl_->ImageRegs.size() + 1);
  Reg->FileBytes = ImageBytesFor(Reg->Number);
  // Taken before the move, which empties Reg. The object stays where it is, so its address remains
  // usable as the registration handle.
  EFI_HANDLE Token = Reg.get();
  impl_->ImageRegs.push_back(std::move(Reg));
  return Token;
}

EFI_HANDLE Platform::RegisterImage(EFI_IMAGE_ENTRY_POINT Entry, const std::u16string &FileName) {
  // The device handle is made on first use and shared by later registrations, so file names tell
  // the images apart.
  if (impl_->ImageDevice == nullptr) {
    // The device the images lie on: a vendor node of the platform's own.
    static const EFI_GUID kImageDeviceGuid = {0x5C2A6F0E, 0x41D3, 0x4B7A, {0x9E, 0x1F, 0x6D, 0x2B, 0x8A, 0x44, 0x17, 0xC3}};
    impl_->ImageDevice = NewHandleWithDevicePath(VendorHwNode(kImageDeviceGuid, {}));
  }
  return RegisterImageAt(Entry, impl_->ImageDevice, FilePathNode(FileName));
}

// Affects images loaded from now on, as LoadRegistered copies the list. An unknown registration is
// ignored.
void Platform::SetImagePackageList(EFI_HANDLE Registration, std::vector<UINT8> PackageList) {
  ImageReg *Reg = impl_->LookupImageReg(Registration);
  if (Reg != nullptr) {
    Reg->PackageList = std::move(PackageList);
  }
}

// Unlike the package list, the flag is read through the registration at start as well, so a change
// also affects images that are loaded but not yet started.
void Platform::SetImageSecurityViolation(EFI_HANDLE Registration, bool Violation) {
  ImageReg *Reg = impl_->LookupImageReg(Registration);
  if (Reg != nullptr) {
    Reg->SecurityViolation = Violation;
  }
}

size_t Platform::LoadedImageCount() const {
  size_t Count = 0;
  for (const auto &Image : impl_->Images) {
    // The platform's own core image is left out, as are records kept after an unload.
    Count += !Image->Unloaded && Image->Handle != impl_->CoreImage ? 1 : 0;
  }
  return Count;
}

// The result can be given to LoadImage as the source buffer; an unknown registration gives an
// empty vector.
std::vector<UINT8> Platform::ImageFileBytes(EFI_HANDLE Registration) const {
  ImageReg *Reg = impl_->LookupImageReg(Registration);
  return Reg != nullptr ? Reg->FileBytes : std::vector<UINT8>();
}

// Loads and starts with the core image as parent, calling the implementation directly instead of
// through the boot services table.
EFI_STATUS Platform::LoadAndStartImage(EFI_HANDLE Registration, EFI_HANDLE *ImageHandle) {
  ImageReg *Reg = impl_->LookupImageReg(Registration);
  if (Reg == nullptr) {
    return EFI_NOT_FOUND;
  }
  EFI_HANDLE Handle = nullptr;
  EFI_STATUS Status = impl_->LoadRegistered(Reg, impl_->CoreImage, &Handle);
  if (Status != EFI_SUCCESS) {
    return Status;
  }
  // Handed out before the start, so the caller gets it even if the entry fails; by then the image
  // has been dropped and the handle no longer finds it.
  if (ImageHandle != nullptr) {
    *ImageHandle = Handle;
  }
  // Logged here because the thunk that normally logs the start is bypassed.
  impl_->Log("StartImage", "platform");
  // A reset raised while the entry runs ends here as EFI_ABORTED. The exception skips the drop in
  // StartImage, so the image stays loaded.
  try {
    return impl_->StartImage(Handle, nullptr, nullptr);
  } catch (const ResetException &) {
    return EFI_ABORTED;
  }
}

EFI_HANDLE Platform::CoreImageHandle() const { return impl_->CoreImage; }

}  // namespace emu
