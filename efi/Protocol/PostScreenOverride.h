// The platform's post-screen override {113FD31A-BE8B-418B-B034-7EAFE5C60C99}: a platform
// component that, when present, draws the boot-time boxes, the progress bar, the list
// selection and the POST password box in place of the engine's own text-mode ones. Each box
// member receives exactly the arguments of the boot-time manager member that forwards to it.
#ifndef EFI_PROTOCOL_POST_SCREEN_OVERRIDE_H
#define EFI_PROTOCOL_POST_SCREEN_OVERRIDE_H

#include "efi/Uefi.h"
#include "efi/Protocol/SimpleTextIn.h"


struct PopupMenuItem;
struct EntryFieldItem;
struct KeyBinding;

// Checks one typed character of an entry field (the boot-time manager's check function).
typedef BOOLEAN (EFIAPI *POST_OVERRIDE_ENTRY_CHECK)(UINT16 FieldIndex, CHAR16 Character, CHAR16 *CurrentText);

// Engine values the override may read (slot 14, SetEngineGlobal). The addresses handed over
// point at the engine's copies for the override; they are refreshed before every forwarded
// call and nothing the override writes there is read back, except the fourth flag byte.
#define POST_OVERRIDE_GLOBAL_HII_HANDLE         0   // first: the engine's HII handle
#define POST_OVERRIDE_GLOBAL_LANGUAGE_TABLE     3   // first: the language table, second: its count
#define POST_OVERRIDE_GLOBAL_GRAPHICS_OUTPUT    4   // first: the post screen's Graphics Output
#define POST_OVERRIDE_GLOBAL_POST_STATUS        5   // second: the 64-bit post status
#define POST_OVERRIDE_GLOBAL_QUIET_BOOT         6   // second: the quiet-boot byte
#define POST_OVERRIDE_GLOBAL_FLAGS              7   // second: four flag bytes (see below)
#define POST_OVERRIDE_GLOBAL_BOOT_ORDER_MARKER  8   // second: the 16-bit disabled marker of BootOrder
#define POST_OVERRIDE_GLOBAL_DRIVER_ORDER_MARKER 9  // second: the 16-bit disabled marker of DriverOrder
#define POST_OVERRIDE_GLOBAL_LOGO_TABLE         12  // second: the boot-logo table pointer
#define POST_OVERRIDE_GLOBAL_LOGO_TABLE_KEY     13  // second: that table's ACPI table key

// The four flag bytes of POST_OVERRIDE_GLOBAL_FLAGS: byte 2 "stay in setup", byte 3 "the
// override answers the post status" (the only byte the override may set).
#define POST_OVERRIDE_FLAG_STAY_IN_SETUP     2
#define POST_OVERRIDE_FLAG_ANSWERS_STATUS    3
#define POST_OVERRIDE_FLAG_COUNT             4

// Kind of the password member's prompt.
#define POST_OVERRIDE_PASSWORD_POWER_ON 0
#define POST_OVERRIDE_PASSWORD_SETUP    1

struct POST_SCREEN_OVERRIDE_PROTOCOL {
  // 0: message box (boot-time manager slot 4).
  EFI_STATUS (EFIAPI *MessageBox)(CHAR16 *Title, CHAR16 *Message, UINT32 BoxType, UINT8 *Answer);
  // 1, 2: progress bar (slots 8 and 9).
  EFI_STATUS (EFIAPI *ProgressInit)(UINT64 X, UINT64 Y, UINT64 Width, UINT64 Height, UINT64 StepCount);
  EFI_STATUS (EFIAPI *ProgressUpdate)(VOID);
  // 3: post status (slot 10).
  UINT64 (EFIAPI *QueryPostStatus)(UINT64 Value1, UINT64 Value2, UINT64 Value3, UINT64 Value4);
  // 4: info box (slot 11).
  EFI_STATUS (EFIAPI *InfoBox)(CHAR16 *Title, CHAR16 *Message, UINT64 TimeoutSeconds, EFI_EVENT *BoxHandle);
  // 5: list selection (slot 13).
  EFI_STATUS (EFIAPI *SelectFromList)(EFI_HII_HANDLE HiiHandle, UINT16 TitleId, UINT16 HelpId, PopupMenuItem *Entries,
                                      UINT32 Count, UINT16 *Chosen);
  // 6: extended message box (slot 14).
  EFI_STATUS (EFIAPI *MessageBoxEx)(CHAR16 *Title, CHAR16 *Message, CHAR16 *Legend, UINT32 Kind, UINT32 ButtonType,
                                    UINT16 *OptionIds, UINT16 OptionCount, KeyBinding *EndKeys, UINT16 EndKeyCount,
                                    UINT8 *Selection, KeyBinding *Key);
  // 7: progress box (slot 15).
  EFI_STATUS (EFIAPI *ProgressBox)(UINT32 Operation, CHAR16 *Title, CHAR16 *Message, CHAR16 *Text, UINT64 Percent,
                                   VOID **BoxHandle, KeyBinding *Key);
  // 8: entry-fields box (slot 17).
  EFI_STATUS (EFIAPI *EntryFieldsBox)(EFI_HII_HANDLE HiiHandle, UINT16 TitleId, EntryFieldItem *Items, UINT16 Count,
                                      POST_OVERRIDE_ENTRY_CHECK Check);
  // 9: masked password input into Buffer (MaxChars + 1 characters).
  EFI_STATUS (EFIAPI *ReadPasswordInput)(CHAR16 *Buffer, UINTN MaxChars, UINTN Column, UINTN Row, UINTN Reserved);
  // 10: opens the password box; the input cell goes to *Column, *Row.
  EFI_STATUS (EFIAPI *OpenPasswordBox)(UINT16 TitleId, UINTN Width, UINTN *Column, UINTN *Row);
  // 11: a line of the password box (WaitForEnter: waits for Enter, then blanks it).
  EFI_STATUS (EFIAPI *ShowPasswordBoxLine)(UINTN Width, UINT16 StringId, UINTN Column, UINTN Row,
                                           BOOLEAN WaitForEnter);
  // 12: initialise with this driver's image handle and the system table.
  EFI_STATUS (EFIAPI *Initialize)(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
  // 13: not used by the engine.
  VOID *Reserved13;
  // 14: hands over an engine value (POST_OVERRIDE_GLOBAL_*); Kind is 1.
  EFI_STATUS (EFIAPI *SetEngineGlobal)(UINTN Index, UINTN Kind, VOID *First, VOID *Second);
  // 15: the POST password prompt (POST_OVERRIDE_PASSWORD_*) with Tries tries; returns the
  // access level granted: 1 user, 2 administrator, 0 every try failed.
  UINT32 (EFIAPI *PromptPassword)(UINTN Kind, UINTN Tries);
};
static_assert(sizeof(POST_SCREEN_OVERRIDE_PROTOCOL) == 16 * 8, "16 slots");
static_assert(__builtin_offsetof(POST_SCREEN_OVERRIDE_PROTOCOL, ReadPasswordInput) == 9 * 8, "slot order");
static_assert(__builtin_offsetof(POST_SCREEN_OVERRIDE_PROTOCOL, SetEngineGlobal) == 14 * 8, "slot order");

#endif  // EFI_PROTOCOL_POST_SCREEN_OVERRIDE_H
