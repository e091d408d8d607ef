// The fixed variable indexes and the default special controls.
#define SETUP_DATA_RECORDS_ONLY
#include "tools/setupdata/FixedVariables.h"
#include "efi/Guids.h"
#include "tools/setupdata/ExitKeys.h"

#include <cstdio>

#include "setup_model/SetupData.h"

namespace setupdata {

const EFI_GUID kEngineFormSetGuid = {0xE4871FE4, 0xF4FC, 0x4DDC, {0xA7, 0xBF, 0xB9, 0x26, 0xDB, 0x82, 0xA2, 0xAC}};
// FormParser.cpp compares against this GUID too, so it stays outside the unnamed namespace. A GUID
// opcode carrying it inside a question's scope holds the access level in the byte after the GUID.
const EFI_GUID kAccessLevelGuid = {0xC5586EB3, 0xF31F, 0x432E, {0xAC, 0xF2, 0x26, 0xED, 0xB3, 0x7B, 0xC9, 0x6C}};
const EFI_GUID kPlaceholderVariableGuid = {0xEF52D2DB, 0xACCE, 0x4F20, {0xB8, 0x07, 0x96, 0x0C, 0x9F, 0xBE, 0xE8, 0xE2}};

namespace {

const EFI_GUID kSetupGuid = gSetupVariableGuid;
const EFI_GUID kGlobalVariableGuid = gEfiGlobalVariableGuid;
const EFI_GUID kUserDefaultsGuid = {0x9C591D38, 0xD76D, 0x4865, {0x95, 0xDD, 0x13, 0x3A, 0x87, 0xAB, 0x38, 0xF1}};
const EFI_GUID kPasswordGuid = PasswordRecordGuid;
const EFI_GUID kIdeSecDevGuid = IdeSecDevGuid;
const EFI_GUID kLegacyDevGuid = gLegacyDevOrderGuid;
const EFI_GUID kBootManagerGuid = gDisabledDevsGuid;
const EFI_GUID kBootNowCountGuid = gBootNowCountVariableGuid;
const EFI_GUID kDynamicPageCountGuid = DynamicPageCountGuid;
const EFI_GUID kDriverManagerGuid = gDriverManagerVariableGuid;

constexpr UINT32 kNvBsRt = 7;  // non-volatile, boot-service and runtime access
constexpr UINT32 kNvBs = 0x3;  // non-volatile, boot-service access only (secrets)
constexpr UINT32 kBs = 2;      // boot-service access
// Boot-service (2) plus runtime (4) access without the non-volatile bit (1), so such a variable
// does not survive a reset.
constexpr UINT32 kBsRt = 6;

// Index is used unchecked as a position in the table that FixedVariables sizes, so it must not
// exceed kLastFixedVariableIndex; Guid is dereferenced there and must not be null.
struct FixedRow {
  UINT32 Index;
  const char16_t *Name;
  const EFI_GUID *Guid;
  UINT32 Attributes;
  UINT16 Size;
  UINT32 Flags;
};

// Fixed roles (the engine's use in the comment). Indexes not listed are placeholders:
// 4 (the engine's own list of driver formsets), 9, 10, 24, 25 (option add/delete lists),
// 16, 17, 19-21 and 26-54.
const FixedRow kFixedRows[] = {
    {0,  u"Setup",             &kSetupGuid,            kNvBsRt, 452, 0},  // main setup store
    {1,  u"PlatformLang",      &kGlobalVariableGuid,   kNvBsRt, 6,   0},  // language code
    {2,  u"Timeout",           &kGlobalVariableGuid,   kNvBsRt, 2,   0},  // boot time-out, s
    {3,  u"UserDefaults",      &kUserDefaultsGuid,     kNvBsRt, 0,   0},  // user-defaults snapshot
    {5,  u"XOVDUXSetup",       &kPasswordGuid,         kNvBs,   81,  0},  // password record: no runtime access
    {6,  u"IDESecDev",         &kIdeSecDevGuid,        kBs,     146, 0},  // hard-disk security
    {7,  u"BootOrder",         &kGlobalVariableGuid,   kNvBsRt, 0,   0},
    {8,  u"LegacyDevOrder",    &kLegacyDevGuid,        kNvBsRt, 0,   0},
    {11, u"BootManager",       &kBootManagerGuid,      kBs,     2,   0},  // boot option count
    {12, u"BootNowCount",      &kBootNowCountGuid,     kBs,     2,   0},  // bootable devices
    {13, u"LegacyDev",         &kLegacyDevGuid,        kBs,     2,   0},  // legacy group count
    {14, u"PlatformLangCodes", &kGlobalVariableGuid,   kBsRt,   0,   SETUP_VARIABLE_NO_WRITE},
    {15, u"LegacyGroup",       &kLegacyDevGuid,        kBs,     2,   0},  // selected group's devices
    {18, u"DynamicPageCount",  &kDynamicPageCountGuid, kBs,     8,   0},
    {22, u"DriverManager",     &kDriverManagerGuid,    kBs,     2,   0},  // driver option count
    {23, u"DriverOrder",       &kGlobalVariableGuid,   kNvBsRt, 0,   0},
};

}  // namespace

// Works in two passes: placeholders fill all 55 slots, then kFixedRows overwrites the slots that
// have a variable. An index without a row still occupies its place, so the varstores that follow
// do not shift.
std::vector<VariableRecord> FixedVariables() {
  std::vector<VariableRecord> Table(kLastFixedVariableIndex + 1);
  for (UINT32 Index = 0; Index <= kLastFixedVariableIndex; Index++) {
    char Name[16];
    // Index 4 becomes Reserved04; with its terminator such a name takes 11 of the 16 bytes.
    std::snprintf(Name, sizeof(Name), "Reserved%02u", Index);
    VariableRecord &Record = Table[Index];
    Record.Guid = kPlaceholderVariableGuid;
    // The name is plain ASCII, so copying it character by character widens it correctly to 16-bit
    // characters.
    Record.Name.assign(Name, Name + std::char_traits<char>::length(Name));
    Record.Flags = SETUP_VARIABLE_NO_READ | SETUP_VARIABLE_NO_WRITE;
  }
  for (const FixedRow &Row : kFixedRows) {
    VariableRecord &Record = Table[Row.Index];
    Record.Guid = *Row.Guid;
    Record.Name = Row.Name;
    Record.Attributes = Row.Attributes;
    Record.Size = Row.Size;
    // This also replaces the placeholder's NO_READ and NO_WRITE: a row with 0 clears both, while
    // PlatformLangCodes sets NO_WRITE again.
    Record.Flags = Row.Flags;
  }
  return Table;
}

// Each record ties a store's GUID to an action kind. The first three GUIDs also appear in
// kFixedRows; the last is the exit-key store, which has no fixed row.
std::vector<SpecialControl> DefaultSpecialControls() {
  std::vector<SpecialControl> Records(4);
  Records[0].VarStoreGuid = kBootNowCountGuid;
  Records[0].Kind = 1;
  Records[0].Flags = kSpecialActionByKind;
  Records[1].VarStoreGuid = kLegacyDevGuid;
  Records[1].Kind = 7;
  Records[1].Flags = kSpecialActionByKind;
  Records[2].VarStoreGuid = kIdeSecDevGuid;
  Records[2].Kind = 8;
  Records[2].Flags = kSpecialActionByKind;
  Records[3].VarStoreGuid = kExitKeysGuid;
  Records[3].Kind = kExitActionKind;
  Records[3].Flags = kSpecialActionByKind;
  return Records;
}

// Options that a caller leaves untouched therefore already hold the four records above.
Options::Options() : SpecialControls(DefaultSpecialControls()) {}

}  // namespace setupdata
