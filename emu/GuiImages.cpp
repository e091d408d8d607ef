/*
 * Serves encoded pictures to GUI code through a protocol on a handle of its own, and draws and
 * encodes the demo cursors. The pictures lie in one map keyed by GUID bytes, id, set and index:
 * the Add methods fill it, and the static protocol entries check their pointers, find the object
 * behind the interface pointer and look up in the same map. The demo cursors go from pixel words
 * through the PNG encoder into that map. AddGuiImages keeps one component per platform and has to
 * be the way to reach it, since constructing another installs a second protocol.
 */
#include "emu/GuiImages.h"

#include <png.h>

#include <cstring>
#include <memory>

#include "efi/Guids.h"
#include "emu/PlatformImpl.h"

namespace emu {
namespace {

// Only the address counts: it is the key of the platform attachment, and the value is not read.
const char kGuiImagesTag = 0;

void WriteToVector(png_structp Png, png_bytep Data, png_size_t Length) {
  // The io pointer is the address of EncodePng's Out vector, set by png_set_write_fn.
  auto *Out = static_cast<std::vector<UINT8> *>(png_get_io_ptr(Png));
  Out->insert(Out->end(), Data, Data + Length);
}

// A vector needs no flushing, but a null callback would make libpng use its default one, which
// takes the io pointer for a FILE.
void FlushNothing(png_structp) {}

// A 32 x 32 cursor: white with a black outline. Arrow: the usual pointer triangle with a
// tail; hand: a finger above a palm.
std::vector<UINT32> CursorPixels(bool Hand) {
  const UINT32 Clear = 0x00000000, White = 0xFFFFFFFF, Black = 0xFF000000;
  std::vector<UINT32> Pixels(32 * 32, Clear);
  auto Inside = [Hand](int X, int Y) {
    if (!Hand) {
      // Integer division makes the slanted side: row 0 covers only X 0, row 16 covers X 0 to 11.
      bool Head = Y >= 0 && Y < 17 && X >= 0 && X <= Y * 11 / 16;
      // The tail moves one pixel right every three rows: X 5 to 8 at row 12, X 8 to 11 at row 23.
      bool Tail = Y >= 12 && Y < 24 && X >= 5 + (Y - 12) / 3 && X <= 8 + (Y - 12) / 3;
      return Head || Tail;
    }
    bool Finger = X >= 10 && X <= 14 && Y >= 0 && Y < 14;
    bool Palm = X >= 4 && X <= 22 && Y >= 12 && Y < 28;
    return Finger || Palm;
  };
  for (int Y = 0; Y < 32; Y++) {
    for (int X = 0; X < 32; X++) {
      if (!Inside(X, Y)) {
        continue;
      }
      // A pixel with an outside neighbour on one of its four sides is outline. Inside takes signed
      // coordinates, so asking for -1 or 32 at the border needs no bounds check.
      bool Edge = !Inside(X - 1, Y) || !Inside(X + 1, Y) || !Inside(X, Y - 1) || !Inside(X, Y + 1);
      Pixels[static_cast<size_t>(Y) * 32 + X] = Edge ? Black : White;
    }
  }
  return Pixels;
}

}  // namespace

std::vector<UINT8> EncodePng(UINT32 Width, UINT32 Height, const std::vector<UINT32> &Argb) {
  std::vector<UINT8> Out;
  // The product is formed in size_t. A longer vector is accepted and its surplus ignored.
  if (Width == 0 || Height == 0 || Argb.size() < static_cast<size_t>(Width) * Height) {
    return Out;
  }
  png_structp Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop Info = Png != nullptr ? png_create_info_struct(Png) : nullptr;
  if (Png == nullptr || Info == nullptr) {
    png_destroy_write_struct(&Png, &Info);
    return Out;
  }
  // Allocated before setjmp, so the jump back on an error does not skip the vector's construction
  // and its destructor still runs.
  std::vector<UINT8> Row(static_cast<size_t>(Width) * 4);
  // libpng reports an error in the calls below by jumping back here with a nonzero value; the
  // partly written Out is then dropped for an empty result.
  if (setjmp(png_jmpbuf(Png)) != 0) {
    png_destroy_write_struct(&Png, &Info);
    return {};
  }
  png_set_write_fn(Png, &Out, WriteToVector, FlushNothing);
  png_set_IHDR(Png, Info, Width, Height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(Png, Info);
  for (UINT32 Y = 0; Y < Height; Y++) {
    for (UINT32 X = 0; X < Width; X++) {
      UINT32 C = Argb[static_cast<size_t>(Y) * Width + X];
      // Shifts pick the bytes, so host byte order does not matter: 0xFF102030 becomes 10 20 30 FF.
      Row[X * 4 + 0] = static_cast<UINT8>(C >> 16);
      Row[X * 4 + 1] = static_cast<UINT8>(C >> 8);
      Row[X * 4 + 2] = static_cast<UINT8>(C);
      Row[X * 4 + 3] = static_cast<UINT8>(C >> 24);
    }
    png_write_row(Png, Row.data());
  }
  png_write_end(Png, nullptr);
  png_destroy_write_struct(&Png, &Info);
  return Out;
}

EmulatedGuiImages::EmulatedGuiImages(Platform &P) {
  std::memset(&Interface_, 0, sizeof(Interface_));
  // Reserved slots get a real function, so calling one returns EFI_UNSUPPORTED instead of jumping
  // through null.
  for (auto &Member : Interface_.Protocol.Reserved) {
    Member = Unsupported;
  }
  Interface_.Protocol.Reserved18 = Unsupported;
  Interface_.Protocol.GetImage = GetImage;
  Interface_.Protocol.GetIndexedImage = GetIndexedImage;
  // Has to be set before the install: from then on a caller can find the protocol, and the entries
  // need Self.
  Interface_.Self = this;
  EFI_HANDLE Handle = nullptr;
  P.BootServices()->InstallProtocolInterface(&Handle, &gGuiImageProtocolGuid, EFI_NATIVE_INTERFACE,
                                             &Interface_.Protocol);
}

// The GUID becomes a byte vector because the map needs keys with an order, which a vector has.
EmulatedGuiImages::Key EmulatedGuiImages::MakeKey(const EFI_GUID *Package, UINT16 Id, UINT32 Set, UINT32 Index) {
  const UINT8 *G = reinterpret_cast<const UINT8 *>(Package);
  return Key(std::vector<UINT8>(G, G + sizeof(EFI_GUID)), Id, Set, Index);
}

// Set and index 0xFFFFFFFF mark a plain picture, so both kinds share one map. Adding under an
// existing key replaces the bytes.
void EmulatedGuiImages::Add(const EFI_GUID &Package, UINT16 Id, std::vector<UINT8> Encoded) {
  Images_[MakeKey(&Package, Id, 0xFFFFFFFF, 0xFFFFFFFF)] = std::move(Encoded);
}

void EmulatedGuiImages::AddIndexed(const EFI_GUID &Package, UINT16 Id, UINT32 Set, UINT32 Index,
                                   std::vector<UINT8> Encoded) {
  Images_[MakeKey(&Package, Id, Set, Index)] = std::move(Encoded);
}

// Counts the request before the lookup. Empty bytes count as missing, so a picture whose encoding
// failed is reported as not found. The result points into the map's own vector and holds until the
// same key is added again.
EFI_STATUS EmulatedGuiImages::Find(const Key &K, VOID **Data, UINTN *Size) {
  Requests_++;
  auto It = Images_.find(K);
  if (It == Images_.end() || It->second.empty()) {
    return EFI_NOT_FOUND;
  }
  *Data = It->second.data();
  *Size = It->second.size();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI EmulatedGuiImages::GetImage(GUI_IMAGE_PROTOCOL *This, const EFI_GUID *Package, UINT16 Id,
                                               VOID **Data, UINTN *Size) {
  // Calls refused here do not reach Find and so are not counted as requests.
  if (This == nullptr || Package == nullptr || Data == nullptr || Size == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The cast works because Protocol is the first member of Interface.
  auto *Self = reinterpret_cast<Interface *>(This)->Self;
  return Self->Find(MakeKey(Package, Id, 0xFFFFFFFF, 0xFFFFFFFF), Data, Size);
}

EFI_STATUS EFIAPI EmulatedGuiImages::GetIndexedImage(GUI_IMAGE_PROTOCOL *This, const EFI_GUID *Package, UINT16 Id,
                                                      UINT32 Set, UINT32 Index, VOID **Data, UINTN *Size) {
  if (This == nullptr || Package == nullptr || Data == nullptr || Size == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto *Self = reinterpret_cast<Interface *>(This)->Self;
  return Self->Find(MakeKey(Package, Id, Set, Index), Data, Size);
}

EFI_STATUS EFIAPI EmulatedGuiImages::Unsupported(GUI_IMAGE_PROTOCOL *) { return EFI_UNSUPPORTED; }

EmulatedGuiImages &AddGuiImages(Platform &P) {
  auto &I = Services::Of(P);
  // The cast from the attachment relies on this tag being used for EmulatedGuiImages only.
  if (auto *Existing = static_cast<EmulatedGuiImages *>(I.FindAttachment(&kGuiImagesTag))) {
    return *Existing;
  }
  auto Images = std::make_shared<EmulatedGuiImages>(P);
  EmulatedGuiImages &Ref = *Images;
  // The attachment takes over the shared pointer; the object itself does not move, so Ref stays
  // valid.
  I.Attachments.emplace_back(&kGuiImagesTag, std::move(Images));
  return Ref;
}

void AddDemoGuiImages(Platform &P) {
  EmulatedGuiImages &Images = AddGuiImages(P);
  Images.Add(gGuiImagePackageGuid, 2560, EncodePng(32, 32, CursorPixels(false)));
  Images.Add(gGuiImagePackageGuid, 2561, EncodePng(32, 32, CursorPixels(true)));
}

}  // namespace emu
