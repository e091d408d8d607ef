// Boot images: EFI applications that lie on a volume (or in a firmware volume) as
// in-process images. LoadImage finds one by its device path (the volume's path followed by
// the file node); StartImage records the start (with the load options and "BootCurrent" as
// the image saw them) and returns the status the test chose.
#ifndef EMU_BOOTIMAGES_BOOT_IMAGES_H
#define EMU_BOOTIMAGES_BOOT_IMAGES_H

#include <functional>
#include <string>
#include <vector>

#include "efi/Uefi.h"
#include "emu/Platform.h"

namespace emu {

// One start of a boot image.
struct BootImageRun {
  std::string Name;
  std::vector<UINT8> LoadOptions;
  bool BootCurrentPresent = false;
  UINT16 BootCurrent = 0;
  UINT64 At = 0;  // the virtual clock at the start
};

struct BootImageDesc {
  std::string Name;                       // for logs and lookups
  EFI_STATUS Result = EFI_SUCCESS;        // what the image's entry returns
  std::function<void(Platform &)> OnStart;  // runs inside the image (e.g. installs a shell protocol)
};

class BootImages {
 public:
  explicit BootImages(Platform &P) : P_(P) {}

  // An image at the file path FilePath ("\EFI\BOOT\BOOTX64.EFI") of the volume handle.
  // Returns the platform's registration token.
  EFI_HANDLE AddFile(EFI_HANDLE Volume, const std::u16string &FilePath, BootImageDesc Desc);
  // An image at any file path nodes (without end node) under a device handle: a firmware
  // file node under a firmware volume's handle, say.
  EFI_HANDLE AddAt(EFI_HANDLE Device, const std::vector<UINT8> &FileNodes, BootImageDesc Desc);

  // Changes what the named image returns from now on.
  void SetResult(const std::string &Name, EFI_STATUS Result);
  // Every start in order, and the starts of one image.
  const std::vector<BootImageRun> &Runs() const { return Runs_; }
  size_t StartCount(const std::string &Name) const;

  // Called by the images' common entry point.
  EFI_STATUS Run(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

 private:
  struct Entry {
    EFI_HANDLE Device;
    std::vector<UINT8> FilePath;  // with end node
    BootImageDesc Desc;
  };
  Platform &P_;
  std::vector<Entry> Entries_;
  std::vector<BootImageRun> Runs_;
};

// The platform's boot-image registry (made on first use; the platform owns it).
BootImages &BootImagesOf(Platform &P);
// A firmware-file node (type 4, subtype 6) for a file GUID.
std::vector<UINT8> FirmwareFileNode(const EFI_GUID &FileGuid);

}  // namespace emu

#endif  // EMU_BOOTIMAGES_BOOT_IMAGES_H
