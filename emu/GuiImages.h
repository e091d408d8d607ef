// The emulated GUI image package component {DE97C321-...}: encoded pictures (PNG, JPEG or
// BMP bytes) by image package GUID and image id, and indexed sets of them. The demo board's
// component carries the pointer cursors.
#ifndef EMU_GUI_IMAGES_H
#define EMU_GUI_IMAGES_H

#include <map>
#include <tuple>
#include <vector>

#include "efi/Protocol/GuiImage.h"
#include "emu/Platform.h"

namespace emu {

class EmulatedGuiImages {
 public:
  explicit EmulatedGuiImages(Platform &P);
  EmulatedGuiImages(const EmulatedGuiImages &) = delete;
  EmulatedGuiImages &operator=(const EmulatedGuiImages &) = delete;

  void Add(const EFI_GUID &Package, UINT16 Id, std::vector<UINT8> Encoded);
  void AddIndexed(const EFI_GUID &Package, UINT16 Id, UINT32 Set, UINT32 Index, std::vector<UINT8> Encoded);
  // Requests answered so far (found or not).
  size_t Requests() const { return Requests_; }

 private:
  using Key = std::tuple<std::vector<UINT8>, UINT16, UINT32, UINT32>;  // GUID bytes, id, set, index
  static Key MakeKey(const EFI_GUID *Package, UINT16 Id, UINT32 Set, UINT32 Index);
  static EFI_STATUS EFIAPI GetImage(GUI_IMAGE_PROTOCOL *This, const EFI_GUID *Package, UINT16 Id, VOID **Data,
                                    UINTN *Size);
  static EFI_STATUS EFIAPI GetIndexedImage(GUI_IMAGE_PROTOCOL *This, const EFI_GUID *Package, UINT16 Id, UINT32 Set,
                                           UINT32 Index, VOID **Data, UINTN *Size);
  static EFI_STATUS EFIAPI Unsupported(GUI_IMAGE_PROTOCOL *This);
  EFI_STATUS Find(const Key &K, VOID **Data, UINTN *Size);

  struct Interface {
    GUI_IMAGE_PROTOCOL Protocol;
    EmulatedGuiImages *Self;
  } Interface_;
  std::map<Key, std::vector<UINT8>> Images_;
  size_t Requests_ = 0;
};

// The platform's component, installed on first use.
EmulatedGuiImages &AddGuiImages(Platform &P);

// The demo board's pictures: the arrow (2560) and hand (2561) pointer cursors of the GUI's
// image package, 32 x 32 PNGs.
void AddDemoGuiImages(Platform &P);

// RGBA rows (unpremultiplied 0xAARRGGBB words) as PNG bytes; empty when libpng fails.
std::vector<UINT8> EncodePng(UINT32 Width, UINT32 Height, const std::vector<UINT32> &Argb);

}  // namespace emu

#endif  // EMU_GUI_IMAGES_H
