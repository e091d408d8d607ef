// Special option lists and control actions. A special control's options are not in its form
// package: they are built when its page is expanded, from the boot options, the driver
// options, the devices of the selected legacy group or the languages. The builders write
// them as ONE_OF_OPTION opcodes into a private copy of the control's IFR (CloneControlIfr),
// so the form package never changes; the copy stays with this unit until the control is
// filled again or the unit is reset. Some special controls start an action instead
// (RunSpecialControlAction): boot now, an exit action, a firmware file or a shell path.
#ifndef ENGINE_UI_SPECIAL_OPTIONS_H
#define ENGINE_UI_SPECIAL_OPTIONS_H

#include "efi/Uefi.h"
#include "setup_model/SetupData.h"

// The special-control record as the setup data carries it (a SpecialControlRecord, then
// what the special-control code reads).
#pragma pack(push, 1)
struct SpecialControlInfo {
  EFI_GUID VarStoreGuid;  // the varstore whose question the condition tests
  UINT32 Kind;            // SpecialKind...
  UINT32 Flags;           // SPECIAL_FLAG_...
  EFI_GUID FileGuid;      // the firmware file to launch (flag bit 1)
  CHAR16 Paths[1];        // NUL-terminated file paths separated by '|' (flag bit 2)
};
#pragma pack(pop)
static_assert(__builtin_offsetof(SpecialControlInfo, Paths) == 0x28, "special-control record");

enum : UINT32 {
  SpecialKindBootNow = 1,
  SpecialKindExitAction = 2,
  SpecialKindChangedCallback = 3,
  SpecialKindLegacyGroup = 7,
  SpecialKindHddSecurity = 8,
  SpecialKindHealthCount = 16,
  SpecialKindHealthRepair = 17,
};
#define SPECIAL_FLAG_ACTION_BY_KIND 0x1U
#define SPECIAL_FLAG_LAUNCH_FILE    0x2U
#define SPECIAL_FLAG_LAUNCH_PATHS   0x4U

// The option flags the builders write: the current entry is also the default.
#define SPECIAL_OPTION_FLAGS         0x01
#define SPECIAL_OPTION_FLAGS_CURRENT 0x11

// The special-control record of the question the control's condition tests (its variable
// index through VariableIndex), or null when the control is not special.
SpecialControlInfo *FindSpecialControl(SetupControl *Control, UINT32 *VariableIndex);

// Rebuild the control's options; the control keeps its own options when the copy cannot be
// made. Current: the index (in the list written) of the entry marked as default.
VOID FillBootOrderOptions(SetupControl *Control, UINTN Current);
VOID FillDriverOrderOptions(SetupControl *Control, UINTN Current);
VOID FillLegacyOrderOptions(SetupControl *Control, UINTN Current);
VOID FillLanguageOptions(SetupControl *Control);
// Frees the private copy the builders made for the control and gives its slot back (for a
// control record that is about to be freed; nothing for a control without a copy).
VOID ReleaseSpecialOptionsCopy(const SetupControl *Control);

// The string id of the option's display name in that handle (0xFFFF when there is none).
// The name cache keeps one id per option for the handle it last filled, renamed in place
// when the option's name changed; the "Disabled" entry and the language list's prompt and
// help keep their ids across fills too, so that a list filled again adds no strings.
EFI_STRING_ID GetBootOptionNameId(EFI_HII_HANDLE HiiHandle, UINTN OptionIndex);
EFI_STRING_ID GetDriverOptionNameId(EFI_HII_HANDLE HiiHandle, UINTN OptionIndex);

// The action of a special control (the text application's submenu control): TRUE when the
// action took over (a boot, a table handler), FALSE otherwise.
BOOLEAN RunSpecialControlAction(SetupControl *Control);

// One row of the exit-action table (SpecialFunctionTable): the low byte of the id is
// compared; the row with id 0xFF ends the table. The handler gets the table's address.
struct SpecialFunctionRow {
  UINT64 ActionId;
  VOID (*Handler)(const SpecialFunctionRow *Table);
};
// The setup pages' table (null until the pages set it at start).
VOID SetSpecialFunctionTable(const SpecialFunctionRow *Table);

VOID SpecialOptionsResetGlobals(VOID);

#endif  // ENGINE_UI_SPECIAL_OPTIONS_H
