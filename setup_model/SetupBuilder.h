// The setup data builder: makes the current lists (SetupData.h) from the setup data section
// and the HII form packages the drivers have registered.
//
// A formset that the section describes is taken from the section, its control records
// pointed at the live package; a formset the section does not describe, or whose package
// has changed since the firmware was built, is parsed. A package counts as changed when its
// 24-bit length differs from the one in the section's package-length table, or, with an
// equal length, when its CRC-32 differs from the one the section generator keeps in the
// pair's second value. The builder also makes the engine's own formset and its root page
// (the top-level REFs), joins the work lists into the current lists, resolves REF targets
// and publishes the number of parsed formsets in "DynamicPageCount".
#ifndef SETUP_MODEL_SETUP_BUILDER_H
#define SETUP_MODEL_SETUP_BUILDER_H

#include "efi/Uefi.h"
#include "efi/Guids.h"
#include "efi/Protocol/DevicePath.h"
#include "setup_model/SetupData.h"
#include "setup_model/VarCache.h"

// {7B59104A-C00D-4158-87FF-F04D6396A915}: the formset whose forms are the top-level tabs.
extern const EFI_GUID TopLevelTabFormSetGuid;

#pragma pack(push, 1)
struct TopLevelTabRow {
  EFI_GUID FormSetGuid;
  UINT16   FormId;
  UINT64   HiiHandle;  // 0 matches any handle
};
#pragma pack(pop)
static_assert(sizeof(TopLevelTabRow) == 26, "top-level tab row");
#define TOP_LEVEL_TAB_ROWS 9
extern TopLevelTabRow TopLevelTabTable[TOP_LEVEL_TAB_ROWS];

// Size of one synthesised REF opcode and of the engine formset's part before the REFs.
#define ENGINE_REF_SIZE        15
#define ENGINE_FORMSET_HEADER  27
#define ROOT_REF_BUFFER_SIZE   (9 * ENGINE_REF_SIZE)

// Page-class GUIDs of the section's pages (appended once per run).
extern EFI_GUID *SectionFormSetGuids;

// What the builder makes and keeps between runs; SetupBuilderResetGlobals frees it.
struct SetupBuilderLists {
  // The engine's own formset (27 + 15 x section pages) and the REF opcodes of the root
  // REFs.
  UINT8 *EngineFormSet;
  UINT32 EngineFormSetSize;
  UINT8 *RootRefBuffer;
  // The handles being parsed (CollectHiiHandles), and SendForm's own list when it set one.
  EFI_HII_HANDLE *HiiHandleList;
  UINTN HiiHandleCount;
  EFI_HII_HANDLE *SendFormHandleList;
  UINTN SendFormHandleCount;
  // Formsets parsed by the last run (the value written as "DynamicPageCount").
  UINT64 DynamicPageCount;
};

// The builder's lists, for the dynamic package handling, SendForm and the GUI's SendForm
// pages.
SetupBuilderLists *BuilderLists(VOID);

// Builds the current lists. EFI_OUT_OF_RESOURCES when an allocation fails; the status of a
// failed notification registration or handle listing; EFI_NOT_READY when no section is
// mapped; otherwise the status of the last join.
EFI_STATUS ParseSetupData(VOID);
// Frees what the previous run built, restores the section's lists and unregisters the
// package notifications. Always EFI_SUCCESS.
EFI_STATUS ResetSetupData(VOID);
// Parses again and rebuilds the value caches (callbacks, defaults, current values).
EFI_STATUS ReloadSetupData(VOID);

// Fills HiiHandleList with the handles that have a form package; FormSetCount = kept + 1.
EFI_STATUS CollectHiiHandles(VOID);
// Every HII package-list handle (pool array, the caller frees it); null when none.
EFI_HII_HANDLE *ListHiiHandles(UINTN *Count);
// A pool copy of the handle's first form package when its first opcode is a FORM_SET;
// *ExportSize holds the package list size asked for and gets the size exported (0 when
// null is returned).
UINT8 *ExportFormPackage(EFI_HII_HANDLE HiiHandle, UINT64 *ExportSize);
// Class and subclass from the formset's class-extension GUID opcodes.
EFI_STATUS ReadFormSetClass(FormSetEntry *Entry);
// Index of the FormSetList entry (not the last) that holds the form; FormSetCount - 1 when
// none.
UINT32 FindFormSetForForm(const EFI_GUID *Guid, UINT16 Class, UINT16 SubClass, UINT16 FormId);

EFI_STATUS JoinPageIdList(VOID);
EFI_STATUS JoinVariableList(VOID);
EFI_STATUS JoinPageList(VOID);

// DestinationPage and TargetQuestionId of a REF control of that page. EFI_INVALID_PARAMETER
// for a control that is not a REF with a handle and an opcode.
EFI_STATUS ResolveRefTarget(SetupPage *Page, SetupControl *Control);

// The device path of the driver that registered the package list.
EFI_STATUS GetHandleDevicePath(EFI_HII_HANDLE HiiHandle, EFI_DEVICE_PATH_PROTOCOL **DevicePath);
// The device path as text (pool, the caller frees it).
EFI_STATUS DevicePathToText(const EFI_DEVICE_PATH_PROTOCOL *DevicePath, CHAR16 **Text);

// A defaults cache from the control records (Selector 0x20 manufacturing, else standard).
#define DEFAULTS_SELECTOR_MANUFACTURING 0x20
EFI_STATUS ComputeControlDefaults(VarCacheEntry **Defaults, UINTN Selector);

// Frees everything the builder keeps. ResetDriverGlobals calls it.
VOID SetupBuilderResetGlobals(VOID);

#endif  // SETUP_MODEL_SETUP_BUILDER_H
