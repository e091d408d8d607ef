// The default key, pointer and colour mappings of the engine's input hooks.
#include <gtest/gtest.h>

#include "boot/HookTable.h"
#include "boot/KeyDefaults.h"
#include "efi/Protocol/SimpleTextIn.h"
#include "tests/common/PlatformTest.h"

namespace {

// Runs the default mappings from key strokes and pointer events to engine actions, and the default
// colour hand-out, against fixed tables of inputs and results. Key and pointer rows go through the
// default function and then through the hook-point function, and both must give the same action.
// The colour check calls its function once and compares the output by position.
class EngineKeyDefaultsTest : public PlatformTest {};

struct KeyCase {
  UINT16 Scan;
  CHAR16 Char;
  UINT32 Shift;
  ActionCode Expected;
};

// Shift belongs to the match: Tab alone and Tab with Shift have different actions, while Tab with
// Control matches nothing and is not a letter or digit, so it gives ActionNone. Letter case counts
// too: 'k' is ActionHelpUp, but 'K' falls through to ActionLetter.
TEST_F(EngineKeyDefaultsTest, KeysMapToActionsByTableRowThenLetterOrDigit) {
  const UINT32 Valid = EFI_SHIFT_STATE_VALID;
  const KeyCase Cases[] = {
      {0, 0x09, 0, ActionTab},
      {0, 0x09, Valid | EFI_LEFT_SHIFT_PRESSED, ActionShiftTab},
      {0, 0x09, Valid | EFI_RIGHT_SHIFT_PRESSED | EFI_LEFT_SHIFT_PRESSED, ActionShiftTab},
      {0, 0x09, Valid | EFI_LEFT_CONTROL_PRESSED, ActionNone},
      {0, u'k', 0, ActionHelpUp},
      {0, u'K', 0, ActionLetter},
      {0, u'm', 0, ActionHelpDown},
      {0, 0x0D, 0, ActionSelect},
      {0, 0x0D, Valid, ActionSelect},  // only the valid bit: no modifier
      {SCAN_ESC, 0, 0, ActionAbort},
      {SCAN_UP, 0, 0, ActionUp},
      {SCAN_DOWN, 0, 0, ActionDown},
      {SCAN_LEFT, 0, 0, ActionLeft},
      {SCAN_RIGHT, 0, 0, ActionRight},
      {SCAN_PAGE_UP, 0, 0, ActionPageUp},
      {SCAN_PAGE_DOWN, 0, 0, ActionPageDown},
      {SCAN_HOME, 0, 0, ActionHome},
      {SCAN_END, 0, 0, ActionEnd},
      {0, 0x08, 0, ActionBackspace},
      {0, u'-', 0, ActionMinus},
      {0, u'+', 0, ActionPlus},
      {0, u' ', 0, ActionSpace},
      {0, u'7', 0, ActionDigit},
      {0, u'z', Valid | EFI_LEFT_SHIFT_PRESSED, ActionLetter},
      {SCAN_F1, 0, 0, ActionNone},
      {0, u'!', 0, ActionNone},
  };
  for (const auto &Case : Cases) {
    KeyStroke Key{};
    Key.ScanCode = Case.Scan;
    Key.UnicodeChar = Case.Char;
    Key.ShiftState = Case.Shift;
    EXPECT_EQ(MapKeyToActionDefault(&Key), Case.Expected)
        << "scan " << Case.Scan << " char " << (int)Case.Char << " shift " << std::hex << Case.Shift;
    EXPECT_EQ(MapKeyToAction(&Key), Case.Expected);  // the hook point runs the default
  }
  // A null key yields no action instead of being read.
  EXPECT_EQ(MapKeyToActionDefault(nullptr), ActionNone);
}

// Kinds 0, 3, 5 and 10 have no action of their own and must give ActionNone, not the action of a
// neighbouring kind.
TEST_F(EngineKeyDefaultsTest, PointerKindsMapToTheirActions) {
  const struct {
    UINT32 Kind;
    ActionCode Expected;
  } Cases[] = {{1, ActionAbort}, {2, ActionPointerClick}, {4, ActionSelect}, {6, ActionPointerDrag},
               {9, ActionPointerOther}, {0, ActionNone}, {3, ActionNone}, {5, ActionNone}, {10, ActionNone}};
  for (const auto &Case : Cases) {
    PointerPayload Pointer{3, 4, Case.Kind};
    EXPECT_EQ(MapPointerToActionDefault(&Pointer), Case.Expected) << Case.Kind;
    EXPECT_EQ(MapPointerToAction(&Pointer), Case.Expected);
  }
  EXPECT_EQ(MapPointerToActionDefault(nullptr), ActionNone);
}

TEST_F(EngineKeyDefaultsTest, ColoursAreHandedOutByPositionToTheGivenPointersOnly) {
  UINT8 C[15];
  for (auto &Colour : C) {
    // 0xEE is a marker that is not among the handed-out colours, so a position that was not
    // written can be told apart.
    Colour = 0xEE;
  }
  ASSERT_EQ(GetEngineColors(&C[0], &C[1], &C[2], &C[3], &C[4], &C[5], &C[6], &C[7], &C[8], &C[9], &C[10], nullptr,
                            &C[12], &C[13], &C[14]),
            EFI_SUCCESS);
  // The twelfth pointer is null, so C[11] keeps 0xEE. The three after it still get their own
  // values, which shows that a null does not shift the later positions.
  const UINT8 Expected[15] = {0x70, 0x08, 0x70, 0x01, 0x70, 0x0F, 0x70, 0x01,
                              0x70, 0x0F, 0x01, 0xEE, 0x0F, 0x0F, 0x10};
  for (int Index = 0; Index < 15; Index++) {
    EXPECT_EQ(C[Index], Expected[Index]) << "position " << Index + 1;
  }
}

}  // namespace
