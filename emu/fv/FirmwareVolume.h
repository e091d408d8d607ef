// The emulated Firmware Volume 2 protocol over firmware volume images.
//
// A volume is validated when it is installed (see FvImage.h); a malformed image is refused
// and nothing is installed. The protocol reads files and sections as PI firmware does:
//  - ReadFile returns the file's data (after its header); with Buffer NULL only the size,
//    type and attributes.
//  - ReadSection returns the section's data without its common header, searching through
//    GUID-defined sections (LZMA ones decoded) in depth-first order; a corrupt encapsulation
//    on the way gives EFI_VOLUME_CORRUPTED, a missing file or section EFI_NOT_FOUND.
//  - With *Buffer NULL the data goes to a new pool block (the caller frees it with
//    FreePool); with a caller buffer that is too small the data is cut to *BufferSize and
//    the call answers EFI_WARN_BUFFER_TOO_SMALL. *BufferSize is then the full size.
//  - GetNextFile walks the files (pad files left out) with a key of sizeof(UINTN) bytes,
//    zero to start; GetVolumeAttributes reports the header's capabilities and status; the
//    volume is read-only (WriteFile: EFI_WRITE_PROTECTED).
// Every call is logged in the volume's call log.
#ifndef EMU_FV_FIRMWARE_VOLUME_H
#define EMU_FV_FIRMWARE_VOLUME_H

#include <string>
#include <vector>

#include "efi/Uefi.h"
#include "emu/Platform.h"
#include "emu/fv/FvImage.h"

namespace emu {

// Installs the volume on a new handle carrying Firmware Volume 2 and a device path of one
// firmware-volume node (the volume's name from its extended header, else a made-up one).
// nullptr when the image is malformed (Error, when given, tells why) or the install fails.
EFI_HANDLE InstallFirmwareVolume(Platform &Platform, std::vector<UINT8> Image);
EFI_HANDLE InstallFirmwareVolume(Platform &Platform, std::vector<UINT8> Image, std::string *Error);
// The same for an image file.
EFI_HANDLE InstallFirmwareVolumeFile(Platform &Platform, const std::string &Path, std::string *Error);

// Registers the driver image of the FFS file FileGuid of the volume on FvHandle: the loaded
// image gets DeviceHandle = FvHandle and FilePath = a firmware-file node with the GUID. When
// a RAW section of the file holds an HII package list, the image carries it (Platform::
// SetImagePackageList), as an image's resource section does on firmware. Returns the
// registration (for Platform::LoadAndStartImage), or nullptr when FvHandle is not an
// emulated volume or it has no such file.
EFI_HANDLE RegisterDriverFromVolume(Platform &Platform, EFI_HANDLE FvHandle, const EFI_GUID &FileGuid,
                                    EFI_IMAGE_ENTRY_POINT Entry);

// The parsed image behind a volume handle, or nullptr.
const FvImage *FirmwareVolumeImage(Platform &Platform, EFI_HANDLE FvHandle);
// The volume's call log (service "FV2.ReadSection" etc. and a short detail).
std::vector<CallRecord> FirmwareVolumeCalls(Platform &Platform, EFI_HANDLE FvHandle);

// TRUE when Data is one whole, well-formed HII package list (lengths, END package last).
bool IsHiiPackageList(const UINT8 *Data, size_t Size);

}  // namespace emu

#endif  // EMU_FV_FIRMWARE_VOLUME_H
