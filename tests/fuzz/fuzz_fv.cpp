// Firmware volumes: the volume and file headers, FFS files and their section streams,
// through GUID-defined LZMA sections and other encapsulations, every section read back.
#include <memory>
#include <string>

#include "emu/fv/FvImage.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  fuzz::Input In = fuzz::SplitInput(Data, Size);
  std::unique_ptr<emu::FvImage> Image;
  std::string Error;
  if (emu::FvImage::Parse(In.Body, &Image, &Error) != EFI_SUCCESS) return 0;
  if (Image == nullptr) __builtin_trap();
  size_t Files = 0;
  for (const emu::FvFile &File : Image->Files()) {
    if (File.DataOffset + File.DataSize > Image->Bytes().size()) __builtin_trap();
    if (++Files > 16) break;
    std::vector<UINT8> Section;
    for (size_t Instance = 0; Instance < 8; Instance++) {
      if (Image->ReadSection(File, EFI_SECTION_ALL, Instance, &Section, &Error) != EFI_SUCCESS) break;
    }
    (void)Image->ReadSection(File, EFI_SECTION_RAW, 0, &Section, &Error);
    (void)Image->ReadSection(File, EFI_SECTION_FREEFORM_SUBTYPE_GUID, 1, &Section, &Error);
    if (Image->FindFile(File.Name) == nullptr) __builtin_trap();
  }
  return 0;
}
