/*
 * Answers Graphics Output calls from a list of sizes: the constructor wires the protocol to the
 * handlers, and the query and set handlers cast the protocol pointer back to its object.
 */
#include "tests/common/ModeListGop.h"

#include "setup_model/HelperLib.h"

namespace {

// The protocol is the first member: the instance is found from it.
ModeListGop *Of(EFI_GRAPHICS_OUTPUT_PROTOCOL *This) { return reinterpret_cast<ModeListGop *>(This); }

EFI_STATUS EFIAPI ListQueryMode(EFI_GRAPHICS_OUTPUT_PROTOCOL *This, UINT32 Mode, UINTN *SizeOfInfo,
                                EFI_GRAPHICS_OUTPUT_MODE_INFORMATION **Info) {
  ModeListGop *Self = Of(This);
  if (Mode >= Self->Sizes.size()) {
    return EFI_INVALID_PARAMETER;
  }
  // Each query hands out a fresh pool block for the caller to free; fields other than the
  // resolution stay zero.
  auto *Copy = static_cast<EFI_GRAPHICS_OUTPUT_MODE_INFORMATION *>(PoolAllocZeroed(sizeof(**Info)));
  if (Copy == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Copy->HorizontalResolution = Self->Sizes[Mode].first;
  Copy->VerticalResolution = Self->Sizes[Mode].second;
  *Info = Copy;
  *SizeOfInfo = sizeof(**Info);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ListSetMode(EFI_GRAPHICS_OUTPUT_PROTOCOL *This, UINT32 Mode) {
  ModeListGop *Self = Of(This);
  if (Mode >= Self->Sizes.size()) {
    return EFI_UNSUPPORTED;
  }
  Self->SetTo = Mode;
  // Mode.Info points at Info, so the new size shows through the protocol at once.
  Self->Info.HorizontalResolution = Self->Sizes[Mode].first;
  Self->Info.VerticalResolution = Self->Sizes[Mode].second;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ListBlt(EFI_GRAPHICS_OUTPUT_PROTOCOL *, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *,
                          EFI_GRAPHICS_OUTPUT_BLT_OPERATION, UINTN, UINTN, UINTN, UINTN, UINTN, UINTN, UINTN) {
  return EFI_SUCCESS;
}

}  // namespace

ModeListGop::ModeListGop(std::vector<std::pair<UINT32, UINT32>> ModeSizes) : Sizes(std::move(ModeSizes)) {
  static_assert(__builtin_offsetof(ModeListGop, Proto) == 0, "the protocol comes first");
  // With two sizes MaxMode is 2, and modes 0 and 1 pass the handlers' checks.
  Mode.MaxMode = static_cast<UINT32>(Sizes.size());
  // Points into this same object, as Proto.Mode does, so the object must keep its address while in
  // use.
  Mode.Info = &Info;
  Proto.QueryMode = ListQueryMode;
  Proto.SetMode = ListSetMode;
  Proto.Blt = ListBlt;
  Proto.Mode = &Mode;
}
