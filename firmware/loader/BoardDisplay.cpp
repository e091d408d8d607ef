// The board display filter (see BoardDisplay.h).
#include "firmware/loader/BoardDisplay.h"

#include "efi/Guids.h"
#include "efi/Protocol/GraphicsOutput.h"
#include "firmware/loader/LoaderLog.h"
#include "setup_model/HelperLib.h"

namespace {

// Capacity of Map. The scan in InstallBoardDisplay stops once this many modes are taken, so an
// offered mode number below Count always indexes inside Map.
constexpr UINT32 kModeLimit = 16;

struct BoardDisplayRecord {
  EFI_GRAPHICS_OUTPUT_PROTOCOL Protocol;  // first: callers pass its address
  EFI_GRAPHICS_OUTPUT_PROTOCOL *Real;
  EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE Mode;
  UINT32 Map[kModeLimit];  // offered mode -> the firmware's mode
  UINT32 Count;
};

// One static record, because the handle database keeps the address of Display.Protocol after the
// install. The protocol functions ignore their This argument and work on this record.
BoardDisplayRecord Display = {};

// The offered mode's fields from the firmware's current mode.
VOID SyncMode(VOID) {
  // Translates backwards through Map: with Map {1, 2, 3} and the firmware in mode 2, the offered
  // mode is 1. It stays 0 when the firmware's mode is not in Map. Info is shared with the
  // firmware's structure, not copied.
  const EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE *Real = Display.Real->Mode;
  Display.Mode.MaxMode = Display.Count;
  Display.Mode.Mode = 0;
  for (UINT32 I = 0; I < Display.Count; I++) {
    if (Display.Map[I] == Real->Mode) {
      Display.Mode.Mode = I;
    }
  }
  Display.Mode.Info = Real->Info;
  Display.Mode.SizeOfInfo = Real->SizeOfInfo;
  Display.Mode.FrameBufferBase = Real->FrameBufferBase;
  Display.Mode.FrameBufferSize = Real->FrameBufferSize;
}

EFI_STATUS EFIAPI DisplayQueryMode(EFI_GRAPHICS_OUTPUT_PROTOCOL *, UINT32 ModeNumber, UINTN *SizeOfInfo,
                                   EFI_GRAPHICS_OUTPUT_MODE_INFORMATION **Info) {
  if (ModeNumber >= Display.Count) {
    return EFI_INVALID_PARAMETER;
  }
  // The firmware allocates Info, and the caller frees it just as it would without the filter.
  return Display.Real->QueryMode(Display.Real, Display.Map[ModeNumber], SizeOfInfo, Info);
}

EFI_STATUS EFIAPI DisplaySetMode(EFI_GRAPHICS_OUTPUT_PROTOCOL *, UINT32 ModeNumber) {
  if (ModeNumber >= Display.Count) {
    return EFI_UNSUPPORTED;
  }
  EFI_STATUS Status = Display.Real->SetMode(Display.Real, Display.Map[ModeNumber]);
  // Runs after a failed SetMode too, so the offered Mode fields follow whatever the firmware now
  // reports.
  SyncMode();
  return Status;
}

EFI_STATUS EFIAPI DisplayBlt(EFI_GRAPHICS_OUTPUT_PROTOCOL *, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Buffer,
                             EFI_GRAPHICS_OUTPUT_BLT_OPERATION Operation, UINTN SourceX, UINTN SourceY,
                             UINTN DestinationX, UINTN DestinationY, UINTN Width, UINTN Height, UINTN Delta) {
  return Display.Real->Blt(Display.Real, Buffer, Operation, SourceX, SourceY, DestinationX, DestinationY, Width,
                           Height, Delta);
}

BOOLEAN Offered(UINT32 Width, UINT32 Height, const DisplaySize *Sizes, UINTN Count) {
  for (UINTN I = 0; I < Count; I++) {
    if (Sizes[I].Width == Width && Sizes[I].Height == Height) {
      return TRUE;
    }
  }
  return FALSE;
}

}  // namespace

EFI_STATUS InstallBoardDisplay(const DisplaySize *Sizes, UINTN Count) {
  UINTN HandleCount = 0;
  EFI_HANDLE *Handles = nullptr;
  EFI_STATUS Status = gBS->LocateHandleBuffer(ByProtocol, &gEfiGraphicsOutputProtocolGuid, nullptr, &HandleCount,
                                              &Handles);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Only the first handle gets the filter. A successful LocateHandleBuffer returns at least one
  // handle, and the array itself is the caller's to free.
  EFI_HANDLE Handle = Handles[0];
  gBS->FreePool(Handles);
  VOID *Interface = nullptr;
  Status = gBS->HandleProtocol(Handle, &gEfiGraphicsOutputProtocolGuid, &Interface);
  if (EFI_ERROR(Status) || Interface == nullptr) {
    return EFI_ERROR(Status) ? Status : EFI_NOT_FOUND;
  }
  Display.Real = static_cast<EFI_GRAPHICS_OUTPUT_PROTOCOL *>(Interface);
  if (Display.Real->Mode == nullptr) {
    return EFI_NOT_FOUND;
  }
  Display.Count = 0;
  CHAR16 Line[300];
  UINTN Used = WideSPrintN(Line, 300, u"display offers:");
  for (UINT32 Mode = 0; Mode < Display.Real->Mode->MaxMode && Display.Count < kModeLimit; Mode++) {
    UINTN Size = 0;
    EFI_GRAPHICS_OUTPUT_MODE_INFORMATION *Info = nullptr;
    if (EFI_ERROR(Display.Real->QueryMode(Display.Real, Mode, &Size, &Info)) || Info == nullptr) {
      break;
    }
    // The current mode is taken even when its size is not listed, so that SyncMode can find it.
    // With sizes 1024x768 and 1920x1080 and firmware modes 640x480, 1024x768, 800x600 (current)
    // and 1920x1080, Map becomes {1, 2, 3}.
    if (Mode == Display.Real->Mode->Mode ||
        Offered(Info->HorizontalResolution, Info->VerticalResolution, Sizes, Count)) {
      Display.Map[Display.Count++] = Mode;
      Used += WideSPrintN(Line + Used, 300 - Used, u" %dx%d", Info->HorizontalResolution, Info->VerticalResolution);
    }
    gBS->FreePool(Info);
  }
  ConsoleLine(u"%s", Line);
  Display.Protocol.QueryMode = DisplayQueryMode;
  Display.Protocol.SetMode = DisplaySetMode;
  Display.Protocol.Blt = DisplayBlt;
  Display.Protocol.Mode = &Display.Mode;
  // Must come before the reinstall: that call reconnects the drivers bound to the handle, and they
  // may read Mode at once.
  SyncMode();
  return gBS->ReinstallProtocolInterface(Handle, &gEfiGraphicsOutputProtocolGuid, Interface, &Display.Protocol);
}
