// The boot-time manager protocol {8A91B1E1-56C7-4ADC-ABEB-1C2CA1729EFF}: the system's own
// protocol through which the platform's boot manager runs the boot (member 0) and other
// drivers put messages, text, boxes and a progress bar on the boot-time screen.
//
// The interface is a writable table of 18 function pointers in slot order. While the
// graphical setup runs it replaces members 4, 8, 9, 13 and 15 with its own dialogs and
// no-ops and writes the engine's back afterwards.
//
// The layout sits at the model's layer: the model's message and info boxes call the
// installed interface; the members are defined on the boot side (boot/BootTimeManager.cpp)
// and, for the boxes, by the engine's boot-time boxes (engine_ui/BootBoxesMembers.cpp).
#ifndef SETUP_MODEL_BOOT_TIME_MANAGER_PROTOCOL_H
#define SETUP_MODEL_BOOT_TIME_MANAGER_PROTOCOL_H

#include "efi/Uefi.h"
#include "setup_model/InputTypes.h"

struct PopupMenuItem;   // an item of the boot-time menu (engine popups)
struct EntryFieldItem;  // a 16-byte field record of the entry-fields box (boot-time boxes)

// Checks one typed character of an entry field: TRUE accepts it.
typedef BOOLEAN (EFIAPI *EntryFieldCheckFunction)(UINT16 FieldIndex, CHAR16 Character, CHAR16 *CurrentText);

struct BootTimeManagerProtocol {
  // 0: runs the boot-time flow (hot keys, time-out, boot or setup).
  EFI_STATUS (EFIAPI *Handshake)(VOID);
  // 1: appends a post message on a new line.
  EFI_STATUS (EFIAPI *AppendPostLine)(CHAR16 *Text);
  // 2: appends a post message at the cursor; only mode 1 is accepted.
  EFI_STATUS (EFIAPI *AppendPostLineRaw)(CHAR16 *Text, UINT64 Mode);
  // 3: draws a text on the logo screen at a placement code with offsets and colours.
  EFI_STATUS (EFIAPI *DrawText)(CHAR16 *Text, UINT64 XOffset, UINT64 YOffset, UINT32 Placement, UINT32 Foreground,
                                UINT32 Background);
  // 4: message box; *Answer receives the selected button.
  EFI_STATUS (EFIAPI *MessageBox)(CHAR16 *Title, CHAR16 *Message, UINT32 BoxType, UINT8 *Answer);
  // 5: leaves the logo screen for the text post screen.
  EFI_STATUS (EFIAPI *LeaveLogoScreen)(VOID);
  // 6, 7: the post-message cursor.
  EFI_STATUS (EFIAPI *SetCursor)(UINT64 Column, UINT64 Row);
  EFI_STATUS (EFIAPI *GetCursor)(UINT64 *Column, UINT64 *Row);
  // 8, 9: the boot-time progress bar (8 refuses 0 steps with EFI_INVALID_PARAMETER).
  EFI_STATUS (EFIAPI *ProgressInit)(UINT64 X, UINT64 Y, UINT64 Width, UINT64 Height, UINT64 StepCount);
  EFI_STATUS (EFIAPI *ProgressUpdate)(VOID);
  // 10: the post status (the four values are passed on to the post-screen override).
  UINT64 (EFIAPI *QueryPostStatus)(UINT64 Value1, UINT64 Value2, UINT64 Value3, UINT64 Value4);
  // 11: info box with a time-out in seconds; *BoxHandle receives its timer.
  EFI_STATUS (EFIAPI *InfoBox)(CHAR16 *Title, CHAR16 *Message, UINT64 TimeoutSeconds, EFI_EVENT *BoxHandle);
  // 12: sets the post-message attribute (EFI_SUCCESS).
  EFI_STATUS (EFIAPI *SetAttribute)(UINT8 Attribute);
  // 13: list selection; *Chosen is the selected index in and out.
  EFI_STATUS (EFIAPI *SelectFromList)(EFI_HII_HANDLE HiiHandle, UINT16 TitleId, UINT16 HelpId, PopupMenuItem *Entries,
                                      UINT32 Count, UINT16 *Chosen);
  // 14: extended message box with custom buttons and ending keys.
  EFI_STATUS (EFIAPI *MessageBoxEx)(CHAR16 *Title, CHAR16 *Message, CHAR16 *Legend, UINT32 Kind, UINT32 ButtonType,
                                    UINT16 *OptionIds, UINT16 OptionCount, KeyBinding *EndKeys, UINT16 EndKeyCount,
                                    UINT8 *Selection, KeyBinding *Key);
  // 15: progress box: operation 1 open, 2 update, 3 close.
  EFI_STATUS (EFIAPI *ProgressBox)(UINT32 Operation, CHAR16 *Title, CHAR16 *Message, CHAR16 *Text, UINT64 Percent,
                                   VOID **BoxHandle, KeyBinding *Key);
  // 16: reads the post-message attribute (EFI_SUCCESS).
  EFI_STATUS (EFIAPI *GetAttribute)(UINT8 *Attribute);
  // 17: several text fields in one box.
  EFI_STATUS (EFIAPI *EntryFieldsBox)(EFI_HII_HANDLE HiiHandle, UINT16 TitleId, EntryFieldItem *Items, UINT16 Count,
                                      EntryFieldCheckFunction Check);
};
static_assert(sizeof(BootTimeManagerProtocol) == 18 * 8, "18 members");
static_assert(__builtin_offsetof(BootTimeManagerProtocol, QueryPostStatus) == 10 * 8, "slot order");
static_assert(__builtin_offsetof(BootTimeManagerProtocol, EntryFieldsBox) == 17 * 8, "slot order");

// The installed interface (writable: the graphical setup swaps members while it runs).
extern BootTimeManagerProtocol BootTimeManager;

// The members, in slot order.
EFI_STATUS EFIAPI BootTimeManagerHandshake(VOID);
EFI_STATUS EFIAPI BootTimeManagerAppendPostLine(CHAR16 *Text);
EFI_STATUS EFIAPI BootTimeManagerAppendPostLineRaw(CHAR16 *Text, UINT64 Mode);
EFI_STATUS EFIAPI BootTimeManagerDrawText(CHAR16 *Text, UINT64 XOffset, UINT64 YOffset, UINT32 Placement,
                                          UINT32 Foreground, UINT32 Background);
EFI_STATUS EFIAPI BootTimeManagerMessageBox(CHAR16 *Title, CHAR16 *Message, UINT32 BoxType, UINT8 *Answer);
EFI_STATUS EFIAPI BootTimeManagerLeaveLogoScreen(VOID);
EFI_STATUS EFIAPI BootTimeManagerSetCursor(UINT64 Column, UINT64 Row);
EFI_STATUS EFIAPI BootTimeManagerGetCursor(UINT64 *Column, UINT64 *Row);
EFI_STATUS EFIAPI BootTimeManagerProgressInit(UINT64 X, UINT64 Y, UINT64 Width, UINT64 Height, UINT64 StepCount);
EFI_STATUS EFIAPI BootTimeManagerProgressUpdate(VOID);
UINT64 EFIAPI BootTimeManagerQueryPostStatus(UINT64 Value1, UINT64 Value2, UINT64 Value3, UINT64 Value4);
EFI_STATUS EFIAPI BootTimeManagerInfoBox(CHAR16 *Title, CHAR16 *Message, UINT64 TimeoutSeconds, EFI_EVENT *BoxHandle);
EFI_STATUS EFIAPI BootTimeManagerSetAttribute(UINT8 Attribute);
EFI_STATUS EFIAPI BootTimeManagerSelectFromList(EFI_HII_HANDLE HiiHandle, UINT16 TitleId, UINT16 HelpId,
                                                PopupMenuItem *Entries, UINT32 Count, UINT16 *Chosen);
EFI_STATUS EFIAPI BootTimeManagerMessageBoxEx(CHAR16 *Title, CHAR16 *Message, CHAR16 *Legend, UINT32 Kind,
                                              UINT32 ButtonType, UINT16 *OptionIds, UINT16 OptionCount,
                                              KeyBinding *EndKeys, UINT16 EndKeyCount, UINT8 *Selection,
                                              KeyBinding *Key);
EFI_STATUS EFIAPI BootTimeManagerProgressBox(UINT32 Operation, CHAR16 *Title, CHAR16 *Message, CHAR16 *Text,
                                             UINT64 Percent, VOID **BoxHandle, KeyBinding *Key);
EFI_STATUS EFIAPI BootTimeManagerGetAttribute(UINT8 *Attribute);
EFI_STATUS EFIAPI BootTimeManagerEntryFieldsBox(EFI_HII_HANDLE HiiHandle, UINT16 TitleId, EntryFieldItem *Items,
                                                UINT16 Count, EntryFieldCheckFunction Check);

// ---------------------------------------------------------------------------
// The platform's post-screen override (efi/Protocol/PostScreenOverride.h)
//
// When the platform has one, the box, progress, list and post-status members (4, 8 to 11,
// 13 to 15 and 17) and the POST password box hand their calls to it unchanged and return
// its result; a member the override leaves null is served by the engine.

struct POST_SCREEN_OVERRIDE_PROTOCOL;

// Set (by the override, through the flag bytes it is handed) when member 10 asks the
// override for the post status.
extern UINT8 UseOverridePostStatus;

// Locates the override (once; a failure is returned and the next call tries again), hands
// it the engine values it may read and initialises it with this driver's image handle and
// the system table. The values are copies refreshed at every call: the override cannot
// change the engine's state through them; only its "answers the post status" flag byte is
// read back.
EFI_STATUS ConnectPostScreenOverride(VOID);
// ConnectPostScreenOverride, then the override's interface, or null when there is none.
POST_SCREEN_OVERRIDE_PROTOCOL *ConnectedPostScreenOverride(VOID);

#endif  // SETUP_MODEL_BOOT_TIME_MANAGER_PROTOCOL_H
