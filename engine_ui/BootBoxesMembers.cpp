// The box members of the boot-time manager protocol: each checks for a console, hands the
// call to the platform's post-screen override when there is one, and otherwise runs the
// engine's own box.
#include "setup_model/BootTimeManagerProtocol.h"
#include "setup_model/PostPhase.h"
#include "efi/Guids.h"
#include "efi/Protocol/GraphicsOutput.h"
#include "efi/Protocol/PostScreenOverride.h"
#include "engine_ui/BootBoxes_private.h"
#include "setup_model/HelperLib.h"

// A copy of the whole graphics screen, or null (no Graphics Output or no memory).
static EFI_GRAPHICS_OUTPUT_BLT_PIXEL *CopyGraphicsScreen(EFI_GRAPHICS_OUTPUT_PROTOCOL **GopOut, UINTN *Width,
                                                         UINTN *Height) {
  // A null return leaves *GopOut unset, so a caller must test the returned copy before it uses the
  // protocol pointer. The caller owns the copy and frees it.
  EFI_GRAPHICS_OUTPUT_PROTOCOL *Gop = NULL;
  if (EFI_ERROR(gBS->LocateProtocol(&gEfiGraphicsOutputProtocolGuid, NULL, (VOID **)&Gop)) || Gop == NULL ||
      Gop->Mode == NULL || Gop->Mode->Info == NULL) {
    return NULL;
  }
  UINTN Pixels = 0;
  UINTN Bytes = 0;
  *Width = Gop->Mode->Info->HorizontalResolution;
  *Height = Gop->Mode->Info->VerticalResolution;
  // The size is worked out with overflow checks, because a wrapped product would give a buffer
  // smaller than what Blt writes. An 800 x 600 mode gives 480000 pixels and, at 4 bytes each,
  // 1920000 bytes; a mode with a zero side ends here too.
  if (!SafeMulUintn(*Width, *Height, &Pixels) ||
      !SafeMulUintn(Pixels, sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL), &Bytes) || Bytes == 0) {
    return NULL;
  }
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Copy = static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL *>(PoolAlloc(Bytes));
  if (Copy == NULL) {
    return NULL;
  }
  // The final 0 (Delta) tells Blt that the buffer rows are exactly *Width pixels long, which
  // matches the size allocated above. When the read fails the buffer is freed here, as the caller
  // only sees null.
  if (EFI_ERROR(Gop->Blt(Gop, Copy, EfiBltVideoToBltBuffer, 0, 0, 0, 0, *Width, *Height, 0))) {
    FreeAndNull(reinterpret_cast<VOID **>(&Copy));
    return NULL;
  }
  *GopOut = Gop;
  return Copy;
}

EFI_STATUS EFIAPI BootTimeManagerMessageBox(CHAR16 *Title, CHAR16 *Message, UINT32 BoxType, UINT8 *Answer) {
  if (!HaveConsoleOut()) {
    // The caller's answer is set even though no box appears, so that one who looks only at *Answer
    // does not mistake an old value for a chosen button.
    if (Answer != NULL) {
      *Answer = MSGBOX_NO_SELECTION;
    }
    return EFI_NOT_READY;
  }
  // A connected override replaces a box only when it fills in that member; a null member falls
  // back to the engine's own box. The other box members below choose in the same way.
  POST_SCREEN_OVERRIDE_PROTOCOL *Override = ConnectedPostScreenOverride();
  if (Override != NULL && Override->MessageBox != NULL) {
    return Override->MessageBox(Title, Message, BoxType, Answer);
  }
  // Over the text post screen the graphics picture (sign-on image) is kept and put back.
  EFI_GRAPHICS_OUTPUT_PROTOCOL *Gop = NULL;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Picture = NULL;
  UINTN Width = 0;
  UINTN Height = 0;
  // Only the text post screen needs the copy. When it cannot be made, Picture stays null and the
  // box is still shown, just without putting the picture back.
  if (PostStatus == PostPhaseTextScreen) {
    Picture = CopyGraphicsScreen(&Gop, &Width, &Height);
  }
  EFI_STATUS Status = ShowMessageBox(Title, Message, BoxType, Answer);
  if (Picture != NULL) {
    // The phase is tested again because the box is modal and PostStatus may have moved on
    // meanwhile; an old picture must not be painted over a later screen. Gop is valid here, since
    // a non-null Picture means the copy succeeded.
    if (PostStatus == PostPhaseTextScreen) {
      Gop->Blt(Gop, Picture, EfiBltBufferToVideo, 0, 0, 0, 0, Width, Height, 0);
    }
    // The copy is released whether or not it was drawn.
    FreeAndNull(reinterpret_cast<VOID **>(&Picture));
  }
  return Status;
}

EFI_STATUS EFIAPI BootTimeManagerInfoBox(CHAR16 *Title, CHAR16 *Message, UINT64 TimeoutSeconds,
                                         EFI_EVENT *BoxHandle) {
  // Without a console *BoxHandle is not written, so the caller must go by the status before using
  // the event.
  if (!HaveConsoleOut()) {
    return EFI_NOT_READY;
  }
  POST_SCREEN_OVERRIDE_PROTOCOL *Override = ConnectedPostScreenOverride();
  if (Override != NULL && Override->InfoBox != NULL) {
    return Override->InfoBox(Title, Message, TimeoutSeconds, BoxHandle);
  }
  return ShowInfoBox(Title, Message, TimeoutSeconds, BoxHandle);
}

EFI_STATUS EFIAPI BootTimeManagerSelectFromList(EFI_HII_HANDLE HiiHandle, UINT16 TitleId, UINT16 HelpId,
                                                PopupMenuItem *Entries, UINT32 Count, UINT16 *Chosen) {
  // The menu also needs the handshake phase to be reached. This is tested before the override is
  // looked up, so an override cannot show a menu earlier either.
  if (!HaveConsoleOut() || PostStatus < PostPhaseHandshake) {
    return EFI_NOT_READY;
  }
  POST_SCREEN_OVERRIDE_PROTOCOL *Override = ConnectedPostScreenOverride();
  if (Override != NULL && Override->SelectFromList != NULL) {
    return Override->SelectFromList(HiiHandle, TitleId, HelpId, Entries, Count, Chosen);
  }
  return ShowBootTimeMenu(HiiHandle, TitleId, HelpId, Entries, Count, Chosen);
}

EFI_STATUS EFIAPI BootTimeManagerMessageBoxEx(CHAR16 *Title, CHAR16 *Message, CHAR16 *Legend, UINT32 Kind,
                                              UINT32 ButtonType, UINT16 *OptionIds, UINT16 OptionCount,
                                              KeyBinding *EndKeys, UINT16 EndKeyCount, UINT8 *Selection,
                                              KeyBinding *Key) {
  // Unlike the plain message box, this one leaves *Selection and *Key as they were when there is
  // no console; only the status tells the caller.
  if (!HaveConsoleOut()) {
    return EFI_NOT_READY;
  }
  POST_SCREEN_OVERRIDE_PROTOCOL *Override = ConnectedPostScreenOverride();
  if (Override != NULL && Override->MessageBoxEx != NULL) {
    return Override->MessageBoxEx(Title, Message, Legend, Kind, ButtonType, OptionIds, OptionCount, EndKeys,
                                  EndKeyCount, Selection, Key);
  }
  return ShowMessageBoxEx(Title, Message, Legend, Kind, ButtonType, OptionIds, OptionCount, EndKeys, EndKeyCount,
                          Selection, Key);
}

EFI_STATUS EFIAPI BootTimeManagerProgressBox(UINT32 Operation, CHAR16 *Title, CHAR16 *Message, CHAR16 *Text,
                                             UINT64 Percent, VOID **BoxHandle, KeyBinding *Key) {
  if (!HaveConsoleOut()) {
    return EFI_NOT_READY;
  }
  POST_SCREEN_OVERRIDE_PROTOCOL *Override = ConnectedPostScreenOverride();
  if (Override != NULL && Override->ProgressBox != NULL) {
    return Override->ProgressBox(Operation, Title, Message, Text, Percent, BoxHandle, Key);
  }
  // Text becomes the footer on the box's bottom border. *BoxHandle carries the box from operation
  // 1 to the later 2 and 3, so the caller must keep it between calls.
  return ShowProgressBox(Operation, Title, Message, Text, Percent, BoxHandle, Key);
}

EFI_STATUS EFIAPI BootTimeManagerEntryFieldsBox(EFI_HII_HANDLE HiiHandle, UINT16 TitleId, EntryFieldItem *Items,
                                                UINT16 Count, EntryFieldCheckFunction Check) {
  if (!HaveConsoleOut()) {
    return EFI_NOT_READY;
  }
  POST_SCREEN_OVERRIDE_PROTOCOL *Override = ConnectedPostScreenOverride();
  if (Override != NULL && Override->EntryFieldsBox != NULL) {
    return Override->EntryFieldsBox(HiiHandle, TitleId, Items, Count, Check);
  }
  // The override or the engine's box gets the caller's items themselves, so the results land
  // directly in the caller's buffers.
  return ShowEntryFieldsBox(HiiHandle, TitleId, Items, Count, Check);
}
