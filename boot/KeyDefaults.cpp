/*
 * Turns raw key strokes and pointer events into the engine's action codes and fills in the default
 * colours. The three functions serve as both table members and defaults of HookMapKey,
 * HookMapPointer and HookGetColors. Keys are looked up in KeyActionMap first and only then sorted
 * into letters and digits.
 */
#include "boot/KeyDefaults.h"

#include "efi/Protocol/SimpleTextIn.h"
#include "setup_model/HiiStrings.h"

// The valid bit plus both shift bits, 0x80000003; MatchKeyShiftState decides how a key's state is
// held against it.
#define EITHER_SHIFT (EFI_SHIFT_STATE_VALID | EFI_RIGHT_SHIFT_PRESSED | EFI_LEFT_SHIFT_PRESSED)

// clang-format off
const KeyActionRow KeyActionMap[KEY_ACTION_ROWS] = {
  // Action            Zero  Char   Scan            Zero  Shift pattern
  {ActionSelect,       0,    0x0D,  SCAN_NULL,      0,    0},
  {ActionTab,          0,    0x09,  SCAN_NULL,      0,    0},
  {ActionShiftTab,     0,    0x09,  SCAN_NULL,      0,    EITHER_SHIFT},
  {ActionBackspace,    0,    0x08,  SCAN_NULL,      0,    0},
  {ActionMinus,        0,    u'-',  SCAN_NULL,      0,    0},
  {ActionSpace,        0,    u' ',  SCAN_NULL,      0,    0},
  {ActionPlus,         0,    u'+',  SCAN_NULL,      0,    0},
  {ActionLeft,         0,    0,     SCAN_LEFT,      0,    0},
  {ActionRight,        0,    0,     SCAN_RIGHT,     0,    0},
  {ActionUp,           0,    0,     SCAN_UP,        0,    0},
  {ActionDown,         0,    0,     SCAN_DOWN,      0,    0},
  {ActionAbort,        0,    0,     SCAN_ESC,       0,    0},
  {ActionPageUp,       0,    0,     SCAN_PAGE_UP,   0,    0},
  {ActionPageDown,     0,    0,     SCAN_PAGE_DOWN, 0,    0},
  {ActionHelpUp,       0,    u'k',  SCAN_NULL,      0,    0},
  {ActionHelpDown,     0,    u'm',  SCAN_NULL,      0,    0},
  {ActionHome,         0,    0,     SCAN_HOME,      0,    0},
  {ActionEnd,          0,    0,     SCAN_END,       0,    0},
};
// clang-format on

ActionCode MapKeyToActionDefault(KeyStroke *Key) {
  if (Key == NULL) {
    return ActionNone;
  }
  // The first matching row wins. Tab and Shift+Tab share character 0x09, so only the shift pattern
  // separates them.
  for (UINTN Index = 0; Index < KEY_ACTION_ROWS; Index++) {
    const KeyActionRow *Row = &KeyActionMap[Index];
    if (Row->UnicodeChar == Key->UnicodeChar && Row->ScanCode == Key->ScanCode &&
        MatchKeyShiftState(Key->ShiftState, Row->ShiftPattern)) {
      return Row->Action;
    }
  }
  CHAR16 Char = Key->UnicodeChar;
  // Must stay behind the table search: an unshifted 'k' is meant to give ActionHelpUp, while 'K'
  // has no row and ends here as ActionLetter.
  if ((Char >= u'A' && Char <= u'Z') || (Char >= u'a' && Char <= u'z')) {
    return ActionLetter;
  }
  if (Char >= u'0' && Char <= u'9') {
    return ActionDigit;
  }
  return ActionNone;
}

ActionCode MapPointerToActionDefault(PointerPayload *Pointer) {
  if (Pointer == NULL) {
    return ActionNone;
  }
  // Kinds without a case, such as 3 or 5, give ActionNone.
  switch (Pointer->Kind) {
    case 1:
      return ActionAbort;
    case 2:
      return ActionPointerClick;
    case 4:
      return ActionSelect;
    case 6:
      return ActionPointerDrag;
    case 9:
      return ActionPointerOther;
    default:
      return ActionNone;
  }
}

EFI_STATUS GetEngineColorsDefault(UINT8 *C1, UINT8 *C2, UINT8 *C3, UINT8 *C4, UINT8 *C5, UINT8 *C6, UINT8 *C7,
                                  UINT8 *C8, UINT8 *C9, UINT8 *C10, UINT8 *C11, UINT8 *C12, UINT8 *C13, UINT8 *C14,
                                  UINT8 *C15) {
  UINT8 *Out[ENGINE_COLOR_COUNT] = {C1, C2, C3, C4, C5, C6, C7, C8, C9, C10, C11, C12, C13, C14, C15};
  for (UINTN Index = 0; Index < ENGINE_COLOR_COUNT; Index++) {
    // A caller may pass null for a colour it does not want; the index still advances, so the
    // remaining colours keep their positions.
    if (Out[Index] != NULL) {
      *Out[Index] = EngineColor(Index);
    }
  }
  return EFI_SUCCESS;
}
