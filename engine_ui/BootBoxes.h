// The box functions the boot-time manager protocol offers the platform and other drivers:
// message box, extended message box with custom buttons and ending keys, info box with an
// optional time-out, progress box, boot-time menu and entry-fields box, and the key reader
// of every engine action source. Each box runs in the caller's flow on the text screen.
#ifndef ENGINE_UI_BOOT_BOXES_H
#define ENGINE_UI_BOOT_BOXES_H

#include "setup_model/BootTimeManagerProtocol.h"  // EntryFieldCheckFunction
#include "efi/Uefi.h"
#include "setup_model/InputTypes.h"
#include "engine_ui/Popup.h"

#pragma pack(push, 1)
// One field of the entry-fields box (16 bytes).
struct EntryFieldItem {
  UINT16 PromptId;
  UINT8 MaxLength;  // characters
  UINT8 Filter;     // ENTRY_FILTER_*
  UINT8 Masked;     // non-zero: shown as '*'
  UINT8 Reserved[3];
  CHAR16 *Buffer;   // initial text on entry, the result on return (MaxLength + 1 characters)
};
#pragma pack(pop)
static_assert(sizeof(EntryFieldItem) == 16, "EntryFieldItem is 16 bytes");

#define ENTRY_FILTER_DIGITS     1
#define ENTRY_FILTER_LETTERS    2
#define ENTRY_FILTER_ALPHANUM   3
#define ENTRY_FILTER_CALLER     4  // the caller's check function decides

// Kind flag of ShowMessageBoxEx: clear the screen before the box.
#define MSGBOX_KIND_CLEAR_SCREEN 0x1000

// The progress box's title and message strings in the engine's package.
#define STRING_PROGRESS_TITLE   0x76
#define STRING_PROGRESS_MESSAGE 0x77

// A modal message box of ButtonType (MessageBox::SetType) with the two texts. *Selection
// (optional) receives the chosen button, or 255 when no box could be shown; the failure is
// then returned (null texts: EFI_INVALID_PARAMETER).
EFI_STATUS ShowMessageBox(const CHAR16 *Title, const CHAR16 *Message, UINT32 ButtonType, UINT8 *Selection);

// A message box with a legend, a colour kind (MSGBOX_KIND_CLEAR_SCREEN clears the screen
// first), up to four custom buttons (type 4) and keys that end it. It ends when a button is
// chosen (*Selection), when a key of EndKeys is pressed (*Key), or, without buttons and
// ending keys, at any key. No ConOut: EFI_NOT_READY; null texts, type 4 without options,
// options or keys counted but missing: EFI_INVALID_PARAMETER; more than four options:
// EFI_UNSUPPORTED, nothing drawn. Otherwise the status of creating and initializing the box.
EFI_STATUS ShowMessageBoxEx(const CHAR16 *Title, const CHAR16 *Message, const CHAR16 *Legend, UINT32 Kind,
                            UINT32 ButtonType, const UINT16 *OptionIds, UINT16 OptionCount, const KeyBinding *EndKeys,
                            UINT16 EndKeyCount, UINT8 *Selection, KeyBinding *Key);

// Shows the single info box (a box already shown is replaced). With a time-out it closes
// that many seconds later: its timer only marks it expired, and the loop that waits closes
// it (the screen under it restored) through ServiceInfoBox: the handshake's hot-key wait
// and the key reader call it. *TimerEvent (optional) receives the timer, which the box closes itself.
// A box that cannot be made returns the failure and shows nothing.
EFI_STATUS ShowInfoBox(const CHAR16 *Title, const CHAR16 *Message, UINT64 TimeoutSeconds, EFI_EVENT *TimerEvent);

// Closes the info box when its time is up. Returns TRUE when it did.
BOOLEAN ServiceInfoBox(VOID);

// The message boxes, the progress box and the boot-time menu begin with the keys already
// typed dropped, so that a key meant for the post screen or an earlier prompt does not answer
// them; the entry-fields box and the password prompts keep them (a password typed ahead
// loses no character).

// Progress box: operation 1 opens one (*Box receives it; Footer is shown on the bottom
// border), 2 sets the percent and an optional new message, draws it and reads one key into
// *Key (optional; all zero when none), 3 closes it (*Box cleared). Other operations do
// nothing. Operation 2 or 3 without a box: EFI_UNSUPPORTED or EFI_SUCCESS.
EFI_STATUS ShowProgressBox(UINT32 Operation, const CHAR16 *Title, const CHAR16 *Message, const CHAR16 *Footer,
                           UINT64 Percent, VOID **Box, KeyBinding *Key);

// The boot-time menu: Items (Count of them) in a scrolling list; *Selected is the caller's
// index in and out. EFI_SUCCESS when an item without callback was chosen; EFI_ABORTED by
// Esc (when no item is an abort key) or by an abort-key item's key; EFI_UNSUPPORTED at once
// when no item can be selected; EFI_INVALID_PARAMETER for null items or selection.
EFI_STATUS ShowBootTimeMenu(EFI_HII_HANDLE HiiHandle, UINT16 TitleId, UINT16 LegendId, PopupMenuItem *Items,
                            UINT32 Count, UINT16 *Selected);

// Several text fields in one box; on Enter in the last field every field's text is copied to
// its item's buffer. EFI_ABORTED by Esc (buffers unchanged); EFI_UNSUPPORTED without HII
// handle or title, or for a box larger than the screen; EFI_INVALID_PARAMETER for a field
// without buffer or maximum length.
EFI_STATUS ShowEntryFieldsBox(EFI_HII_HANDLE HiiHandle, UINT16 TitleId, EntryFieldItem *Items, UINT16 Count,
                              EntryFieldCheckFunction Check);

// Reads one key from the key-code input protocol of the console-input handle (Simple Text
// Input Ex there, else the system table's Simple Text Input, when the platform has none),
// waiting at most 0.05 s: EFI_NOT_READY without a key or for a record that only reports a
// toggle change; EFI_NOT_FOUND with no key source at all. Keys typed ahead stay queued.
EFI_STATUS ReadKeyWithTimeout(KeyStroke *Key);

// Closes the info box and any state of the box functions (the load-time state).
VOID BootBoxesResetGlobals(VOID);

#endif  // ENGINE_UI_BOOT_BOXES_H
