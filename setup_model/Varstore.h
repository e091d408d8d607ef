// Varstores and page numbering: two services of the form parser.
//
// The varstore services turn a formset's varstore opcodes into SetupVariable records of the
// parser's work lists, reusing a record of the setup data section when it describes the
// same storage, and map each question's varstore id to its variable index; every named
// value of a name/value store becomes a variable of its own.
//
// The page numbering computes, before a formset's forms are walked, the page number each
// form will get and the parent page of each form, so that REFs can name their destination
// pages before those pages exist.
//
// Both maps are built per formset and freed when the formset is done (FreeVarStoreMap,
// FreeFormIdMap). Opcodes come from a package the parser has checked; every field read is
// still bounded by the opcode's own length.
#ifndef SETUP_MODEL_VARSTORE_H
#define SETUP_MODEL_VARSTORE_H

#include "efi/Uefi.h"
#include "setup_model/SetupData.h"

// One varstore opcode of the formset being parsed.
struct VarStoreMapEntry {
  UINT32         VarStoreId;
  UINT16         VariableIndex;
  EFI_HII_HANDLE HiiHandle;
};
extern VarStoreMapEntry *VarStoreMap;
extern UINT32 VarStoreMapCount;

// One form of the formset being parsed: {form id, parent page, page number}.
#pragma pack(push, 1)
struct FormIdMapEntry {
  UINT16 FormId;
  UINT16 ParentPage;
  UINT16 PageNumber;
};
#pragma pack(pop)
static_assert(sizeof(FormIdMapEntry) == 6, "form id map entry");
extern FormIdMapEntry *FormIdMap;
extern UINT16 FormIdMapCount;

// Makes (or reuses) the variable record of a VARSTORE (0x24), VARSTORE_NAME_VALUE (0x25) or
// VARSTORE_EFI (0x26) opcode and adds its entry to the VarStoreMap.
//   EFI_INVALID_PARAMETER  null opcode, another opcode, or one too short for its fixed
//                          fields (a VARSTORE_EFI without Size and Name is accepted and
//                          read as size 0 with an empty name);
//   EFI_OUT_OF_RESOURCES   the record or the map entry could not be allocated.
EFI_STATUS ParseVarstoreOpcode(const UINT8 *Opcode, EFI_HII_HANDLE HiiHandle);

// The variable index for a question's varstore id (0 when the formset declared no such
// varstore). For a name/value store the question's VarName string (byte 10) names the
// value: the store's own record takes the first name; later names get a copy of the record
// each (a question naming a value already given a record shares that record).
UINT32 MapVarstoreIdToVariable(UINT32 VarStoreId, EFI_HII_HANDLE HiiHandle, const UINT8 *QuestionOpcode);

// TRUE when a variable of the work lists has that GUID and the name "Setup" or "setup";
// *Index (may be null) gets the first such index.
BOOLEAN FindSetupVariable(const EFI_GUID *Guid, UINT32 *Index);

// The index of the page class {Guid, Class, SubClass} in the work lists, appended when no
// entry has all three. EFI_OUT_OF_RESOURCES when the append fails.
EFI_STATUS AddPageId(const EFI_GUID *Guid, UINT16 Class, UINT16 SubClass, UINT16 *Index);

// Builds the FormIdMap of the FORM_SET at FormSetOpcode (whose package ends at
// PackageEnd), numbering its forms from FirstPage on. EFI_INVALID_PARAMETER for a null or
// non-FORM_SET opcode or one that does not fit before PackageEnd; EFI_OUT_OF_RESOURCES when
// the map cannot be allocated.
EFI_STATUS BuildFormIdMap(const UINT8 *FormSetOpcode, const UINT8 *PackageEnd, UINT16 FirstPage);

// Page number of the form id in the map; 0 when no FORM of the formset has it.
UINT16 LookupFormPage(UINT16 FormId);
// Parent page of the form id in the map; 0 when it has none (or is not in the map).
UINT16 LookupFormParent(UINT16 FormId);

VOID FreeVarStoreMap(VOID);
VOID FreeFormIdMap(VOID);

// Frees both maps. ResetDriverGlobals calls it.
VOID VarstoreResetGlobals(VOID);

#endif  // SETUP_MODEL_VARSTORE_H
