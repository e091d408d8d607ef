/*
 * Emulates an on-screen panel whose protocol members store what callers hand over and answer with
 * the panel's own position and size. Each table entry is a static thunk that goes through Called
 * to log the call, find the panel and count it before touching its state. The constructor fills
 * the table, and Install then publishes it on a platform.
 */
#include "emu/PointerPanel.h"

#include "efi/Guids.h"
#include "emu/PlatformImpl.h"

namespace emu {

namespace {

constexpr UINT64 kPanelMagic = 0x4C4E5050554D4545ULL;  // "EEMUPPNL"

// Returns null for a null This or a wrong Magic; such a call is logged but not counted.
PointerPanel *Called(MOUSE_POINTER_PROTOCOL *This, size_t Member, const char *Name) {
  Services::Cur().Log(Name);
  auto *B = reinterpret_cast<PointerPanel::Block *>(This);
  if (This == nullptr || B->Magic != kPanelMagic) {
    return nullptr;
  }
  B->Owner->Count(Member);
  return B->Owner;
}

template <size_t N>
EFI_STATUS EFIAPI PanelPlain(MOUSE_POINTER_PROTOCOL *This) {
  static const std::string Name = "MousePointer.Member" + std::to_string(N);
  return Called(This, N, Name.c_str()) != nullptr ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
}

EFI_STATUS EFIAPI PanelShow(MOUSE_POINTER_PROTOCOL *This) {
  PointerPanel *P = Called(This, 3, "MousePointer.Show");
  if (P == nullptr) return EFI_INVALID_PARAMETER;
  // The flag lives in the protocol structure itself, so code holding the protocol pointer can read
  // it there without a call.
  P->SetShown(true);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PanelHide(MOUSE_POINTER_PROTOCOL *This) {
  PointerPanel *P = Called(This, 4, "MousePointer.Hide");
  if (P == nullptr) return EFI_INVALID_PARAMETER;
  P->SetShown(false);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PanelSetMode(MOUSE_POINTER_PROTOCOL *This, UINT32 Mode) {
  PointerPanel *P = Called(This, 7, "MousePointer.SetMode");
  if (P == nullptr) return EFI_INVALID_PARAMETER;
  P->SetMode(Mode);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PanelGetSize(MOUSE_POINTER_PROTOCOL *This, UINT32 *W, UINT32 *H) {
  PointerPanel *P = Called(This, 8, "MousePointer.GetSize");
  // Both outputs are checked before either is written, so a failed call leaves them untouched,
  // though it has already been counted.
  if (P == nullptr || W == nullptr || H == nullptr) return EFI_INVALID_PARAMETER;
  P->Size(W, H);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PanelGetPosition(MOUSE_POINTER_PROTOCOL *This, UINT32 Reserved, INT32 *X, INT32 *Y) {
  (void)Reserved;
  PointerPanel *P = Called(This, 10, "MousePointer.GetPosition");
  if (P == nullptr || X == nullptr || Y == nullptr) return EFI_INVALID_PARAMETER;
  P->Position(X, Y);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PanelSetPointer(MOUSE_POINTER_PROTOCOL *This, POINTER_DEVICE_PROTOCOL *Pointer) {
  PointerPanel *P = Called(This, 11, "MousePointer.SetPointer");
  if (P == nullptr) return EFI_INVALID_PARAMETER;
  // Only the pointer is kept, without taking ownership, and a null replaces the earlier one.
  P->SetPointer(Pointer);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PanelSetGraphics(MOUSE_POINTER_PROTOCOL *This, EFI_GRAPHICS_OUTPUT_PROTOCOL *Gop, UINT32 Flag) {
  (void)Flag;
  PointerPanel *P = Called(This, 14, "MousePointer.SetGraphicsOutput");
  if (P == nullptr) return EFI_INVALID_PARAMETER;
  P->SetGraphics(Gop);
  return EFI_SUCCESS;
}

}  // namespace

PointerPanel::PointerPanel(INT32 X, INT32 Y, UINT32 Width, UINT32 Height) : x_(X), y_(Y), width_(Width), height_(Height) {
  block_.Magic = kPanelMagic;
  block_.Owner = this;
  auto &P = block_.Proto;
  // Each template number must equal its slot, because it indexes the call counters: Stop is slot
  // 13 and counts under 13.
  P.Start = PanelPlain<0>;
  P.Reserved1 = PanelPlain<1>;
  P.Reserved2 = PanelPlain<2>;
  P.Show = PanelShow;
  P.Hide = PanelHide;
  P.Reserved5 = PanelPlain<5>;
  P.Reserved6 = PanelPlain<6>;
  P.SetMode = PanelSetMode;
  P.GetSize = PanelGetSize;
  P.Reserved9 = PanelPlain<9>;
  P.GetPosition = PanelGetPosition;
  P.SetPointer = PanelSetPointer;
  P.Reserved12 = PanelPlain<12>;
  P.Stop = PanelPlain<13>;
  P.SetGraphicsOutput = PanelSetGraphics;
}

EFI_HANDLE PointerPanel::Install(Platform &Owner) {
  // The address of this object's own table is published, so the panel must outlive every use of
  // the installed protocol.
  return Owner.InstallProtocol(nullptr, gMousePointerProtocolGuid, &block_.Proto);
}

}  // namespace emu
