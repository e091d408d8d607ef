// Helpers shared by the firmware volume tests: GUIDs, byte searches and checksum repair
// after a deliberate edit of a built image.
#ifndef TESTS_EMU_FV_TEST_IMAGES_H
#define TESTS_EMU_FV_TEST_IMAGES_H

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "efi/Pi/FirmwareVolume.h"
#include "tools/fvbuild/FvBuild.h"

namespace fvtest {

inline const EFI_GUID kFileA = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x01}};
inline const EFI_GUID kFileB = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x02}};
inline const EFI_GUID kSubTypeOther = {0xA0A0A0A0, 0xB1B1, 0xC2C2, {0xD3, 0xD3, 0xE4, 0xE4, 0xE4, 0xE4, 0xE4, 0xE4}};
inline const EFI_GUID kUnknown = {0xDEADBEEF, 0x0000, 0x1111, {0x22, 0x22, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33}};

inline fvbuild::Bytes Text(const std::string &S) {
  return fvbuild::Bytes(S.begin(), S.end());
}

inline fvbuild::Bytes Repeated(size_t Size) {
  fvbuild::Bytes Data(Size);
  for (size_t Index = 0; Index < Size; Index++) Data[Index] = static_cast<uint8_t>("firmware volume "[Index % 16]);
  return Data;
}

// Offset of the first occurrence of Pattern in Image (npos when absent).
inline size_t Find(const fvbuild::Bytes &Image, const fvbuild::Bytes &Pattern, size_t From = 0) {
  auto It = std::search(Image.begin() + static_cast<std::ptrdiff_t>(From), Image.end(), Pattern.begin(), Pattern.end());
  return It == Image.end() ? std::string::npos : static_cast<size_t>(It - Image.begin());
}

inline size_t FileOffset(const fvbuild::Bytes &Image, const EFI_GUID &Name) {
  return Find(Image, fvbuild::GuidBytes(Name));
}

// Recomputes both checksums of the file at Offset after its bytes were edited.
inline void RefreshFileChecksums(fvbuild::Bytes &Image, size_t Offset) {
  EFI_FFS_FILE_HEADER Header;
  std::memcpy(&Header, Image.data() + Offset, sizeof(Header));
  size_t Size = FfsSize24(Header.Size);
  // A damaged size may point anywhere: only a file that fits gets its data checksum.
  if ((Header.Attributes & FFS_ATTRIB_CHECKSUM) && Size >= sizeof(Header) && Size <= Image.size() - Offset) {
    Image[Offset + offsetof(EFI_FFS_FILE_HEADER, IntegrityCheck) + 1] =
        fvbuild::Checksum8(Image.data() + Offset + sizeof(Header), Size - sizeof(Header));
  }
  fvbuild::RefreshFileHeaderChecksum(Image, Offset);
}

}  // namespace fvtest

#endif  // TESTS_EMU_FV_TEST_IMAGES_H
