// The setup data section and the records of the setup data model.
//
// Setup is described by flat lists of byte-exact records: pages (one per IFR form),
// controls (one per IFR statement, question or check), variables (one per varstore) and
// page classes (formset GUID, class, subclass). The firmware build stores one set of these
// lists in a FREEFORM_SUBTYPE_GUID section (type 0x18, sub-type gSetupDataSectionGuid) of
// the driver's own FFS file; at run time the form parser rebuilds the lists from that
// section and the HII form packages in the same layouts. Lists refer to records by 32-bit
// byte offsets and by index (page number, variable index, page-class index). All integers
// are little-endian.
//
// The record layouts below include only efi/ headers so that the build-time section
// generator (tools/setupdata) writes exactly what the driver reads. The functions and the
// run-time list state at the end of the file belong to the driver.
#ifndef SETUP_MODEL_SETUP_DATA_H
#define SETUP_MODEL_SETUP_DATA_H

#include "efi/Uefi.h"
#include "efi/Protocol/GraphicsOutput.h"

#pragma pack(push, 1)

// ---------------------------------------------------------------------------
// Section layout

// The header starts right behind the 16-byte sub-type GUID of the section's data. All
// offsets in it are byte offsets from the header's first byte.
struct SetupDataHeader {
  UINT8    Reserved00[20];             // 0x00 not read
  EFI_GUID EngineFormSetGuid;          // 0x14 the engine's own (synthesised) formset
  UINT8    Reserved24[4];              // 0x24 not read
  UINT32   ScreenTitleOffset;          // 0x28 ScreenTitleRecord
  UINT32   PageTableOffset;            // 0x2C OffsetTable of SetupPage, offsets relative to the header
  UINT32   ControlBlobOffset;          // 0x30 SetupControl records, addressed relative to the blob
  UINT32   VariableTableOffset;        // 0x34 OffsetTable of SetupVariable, offsets relative to the table
  UINT32   PackageLengthTableOffset;   // 0x38 PackageLengthEntry pairs ...
  UINT32   SpecialControlTableOffset;  // 0x3C ... up to here; OffsetTable of SpecialControlRecord
  UINT32   PageClassTableOffset;       // 0x40 OffsetTable of PageClassEntry, offsets relative to the table
};
static_assert(sizeof(SetupDataHeader) == 0x44, "setup data header");
static_assert(__builtin_offsetof(SetupDataHeader, EngineFormSetGuid) == 0x14, "setup data header");
static_assert(__builtin_offsetof(SetupDataHeader, ScreenTitleOffset) == 0x28, "setup data header");
static_assert(__builtin_offsetof(SetupDataHeader, PageClassTableOffset) == 0x40, "setup data header");

// A 32-bit count followed by that many 32-bit byte offsets. Entry i names record i, and
// the record's position is its index everywhere (page number, variable index, page-class
// index). What the offsets are relative to depends on the table (see the header).
struct OffsetTable {
  UINT32 Count;
  UINT32 Offset[];
};
static_assert(sizeof(OffsetTable) == 4, "offset table");

// Size in bytes of an offset table of Count entries.
constexpr UINT64 OffsetTableSize(UINT32 Count) { return 4 + 4 * (UINT64)Count; }

// Title lines of the text-mode setup screen. The module entry overwrites them with the
// system's own strings.
struct ScreenTitleRecord {
  UINT8  Reserved[8];
  UINT16 TitleId;     // +8
  UINT16 SubTitleId;  // +10: second title line (the version line)
};
static_assert(sizeof(ScreenTitleRecord) == 12, "screen title record");

// One pair of the package-length table; pair k-1 belongs to page-class entry k (k >= 1,
// entry 0 has none). The table runs from PackageLengthTableOffset to
// SpecialControlTableOffset.
struct PackageLengthEntry {
  UINT32 PackageLength;  // 24-bit length of the form package the page class was made from
  UINT32 Reserved;       // not read
};
static_assert(sizeof(PackageLengthEntry) == 8, "package length pair");

// A record of the special-control table. Only the leading varstore GUID is read by the
// data model; the owner of special controls reads what follows.
struct SpecialControlRecord {
  EFI_GUID VarStoreGuid;
};
static_assert(sizeof(SpecialControlRecord) == 16, "special control record");

// ---------------------------------------------------------------------------
// Records

struct PageClassEntry {
  EFI_GUID FormSetGuid;  // +0
  UINT16   Class;        // +16
  UINT16   SubClass;     // +18
};
static_assert(sizeof(PageClassEntry) == 20, "page class entry");

// PageFlags
#define PAGE_FLAG_NOT_TOP_LEVEL      0x00000001U  // a top-level page not offered as a tab of its own
#define PAGE_FLAG_MODAL              0x00000010U  // the form holds a MODAL_TAG
#define PAGE_FLAG_DYNAMIC_TOP        0x00000020U  // formset top page placed under DynamicParentPage
#define PAGE_FLAG_STANDARD_FORM_MAP  0x00000040U  // FORM_MAP listing the standard form method
#define PAGE_FLAG_VACANT             0x00000080U  // left by a formset removed while setup runs (handle 0)

// HiiHandle of a page whose package list was removed while setup runs.
#define SETUP_PAGE_REMOVED_HANDLE    ((UINT64)0xFFFF)

// One page: a 32-byte header followed by ControlCount control offsets (relative to the
// control blob), in display order.
struct SetupPage {
  UINT64 HiiHandle;       // 0x00 formset's HII handle; 0 root page / absent formset
  UINT16 PageClassIndex;  // 0x08 index into the page-class table
  UINT16 FormId;          // 0x0A IFR form id (or FORM_MAP form id)
  UINT16 Reserved0C;      // 0x0C
  UINT16 TitleId;         // 0x0E form title string id
  UINT16 PageNumber;      // 0x10 the page's own index in the page table
  UINT16 ParentPage;      // 0x12 page that leads here; 0 for a top-level page
  UINT32 Flags;           // 0x14 PAGE_FLAG_*
  UINT32 Reserved18;      // 0x18
  UINT32 ControlCount;    // 0x1C
  UINT32 ControlOffsets[];  // 0x20
};
static_assert(sizeof(SetupPage) == 32, "setup page header");
static_assert(__builtin_offsetof(SetupPage, TitleId) == 0x0E, "setup page");
static_assert(__builtin_offsetof(SetupPage, ParentPage) == 0x12, "setup page");
static_assert(__builtin_offsetof(SetupPage, Flags) == 0x14, "setup page");
static_assert(__builtin_offsetof(SetupPage, ControlCount) == 0x1C, "setup page");

// Size in bytes of a page with Count control offsets.
constexpr UINT64 SetupPageSize(UINT32 Count) { return 32 + 4 * (UINT64)Count; }

// ControlType
enum ControlType : UINT16 {
  ControlTypeLockedMarker   = 0,   // an IFR LOCKED met at form level
  ControlTypeRef            = 1,
  ControlTypeText           = 3,
  ControlTypeDate           = 4,
  ControlTypeTime           = 5,
  ControlTypeOneOf          = 6,
  ControlTypeSubtitle       = 8,
  ControlTypeInconsistentIf = 9,
  ControlTypeCheckbox       = 10,
  ControlTypeNumeric        = 11,
  ControlTypePassword       = 13,
  ControlTypeOrderedList    = 15,
  ControlTypeString         = 19,
  ControlTypeNoSubmitIf     = 22,
  ControlTypeAction         = 27,
  ControlTypeResetButton    = 28,
  ControlTypeRule           = 29,
  ControlTypePageLink       = 30,  // only in the section's records
  ControlTypeMarkedCheckbox = 31,  // CHECKBOX whose scope holds the marker GUID opcode
};

// ControlFlags
#define CONTROL_FLAG_PARSED              0x00000001U  // made by the parser (cleared on linked top pages)
#define CONTROL_FLAG_ACCESS_MASK         0x00000006U  // access level 0..3, section records only
#define CONTROL_FLAG_ACCESS_SHIFT        1
#define CONTROL_FLAG_RESET_REQUIRED      0x00000008U
#define CONTROL_FLAG_READ_ONLY           0x00000010U
#define CONTROL_FLAG_INTERACTIVE         0x00000020U  // CALLBACK: the driver is called
#define CONTROL_FLAG_DEFAULT_EXPRESSION  0x00000040U
#define CONTROL_FLAG_REFRESH_MASK        0x0000FF00U  // refresh byte
#define CONTROL_FLAG_REFRESH_SHIFT       8
#define CONTROL_FLAG_REFRESH_ID          0x00010000U
#define CONTROL_FLAG_FORM_MAP_EXPRESSION 0x00020000U

// DestinationPage of a control that leads nowhere.
#define CONTROL_NO_DESTINATION           0xFFFF

// One statement, question or check: a 64-byte header followed by the defaults:
//   +0x40         w bytes            MfgDefault
//   +0x40 + w     w bytes            StdDefault
//   +0x40 + 2w    (2 + w) x n bytes  ExtraDefaults: {16-bit DefaultId, w bytes value}
// where w = DefaultWidth and n = ExtraDefaultCount. Records lie at 8-byte-aligned offsets
// in the control blob.
struct SetupControl {
  UINT64 HiiHandle;          // 0x00 HII handle of the control's formset
  UINT32 VariableIndex;      // 0x08 storage in the variable table, 0 when none
  UINT16 QuestionId;         // 0x0C (for a RULE the rule id)
  UINT16 DeviceStringId;     // 0x0E VARSTORE_DEVICE string id in scope, 0 when none
  UINT8  ExtraDefaultCount;  // 0x10 n
  UINT8  Reserved11;         // 0x11
  UINT16 TargetQuestionId;   // 0x12 REF: question to focus on the destination page
  UINT16 Type;               // 0x14 ControlType
  UINT16 Page;               // 0x16 page number holding the control
  UINT16 DestinationPage;    // 0x18 REF / page link target; CONTROL_NO_DESTINATION when none
  UINT16 Reserved1A;         // 0x1A
  UINT32 Flags;              // 0x1C CONTROL_FLAG_*
  UINT16 HelpId;             // 0x20
  UINT16 Reserved22;         // 0x22
  UINT16 SequenceKey;        // 0x24 opcodes inside the scopes of the preceding questions
  UINT16 Reserved26;         // 0x26
  UINT64 Opcode;             // 0x28 address of the IFR opcode; in the section an offset into
                             //      the formset's form package (0 for none)
  UINT64 ConditionScope;     // 0x30 where the condition walk starts; addressed like Opcode
  UINT16 DefaultWidth;       // 0x38 w
  UINT16 DefaultWidth2;      // 0x3A w again
  UINT16 PromptId;           // 0x3C
  UINT16 Reserved3E;         // 0x3E
  UINT8  Defaults[];         // 0x40
};
static_assert(sizeof(SetupControl) == 64, "setup control header");
static_assert(__builtin_offsetof(SetupControl, Type) == 0x14, "setup control");
static_assert(__builtin_offsetof(SetupControl, Flags) == 0x1C, "setup control");
static_assert(__builtin_offsetof(SetupControl, SequenceKey) == 0x24, "setup control");
static_assert(__builtin_offsetof(SetupControl, Opcode) == 0x28, "setup control");
static_assert(__builtin_offsetof(SetupControl, ConditionScope) == 0x30, "setup control");
static_assert(__builtin_offsetof(SetupControl, DefaultWidth) == 0x38, "setup control");
static_assert(__builtin_offsetof(SetupControl, PromptId) == 0x3C, "setup control");

// Size in bytes of a control record: 64 + 2w + (w + 2) n.
constexpr UINT32 SetupControlSize(UINT16 DefaultWidth, UINT8 ExtraDefaultCount) {
  return 64 + 2 * (UINT32)DefaultWidth + ((UINT32)DefaultWidth + 2) * (UINT32)ExtraDefaultCount;
}
// The same rounded up to the 8-byte alignment of the records in the blob.
constexpr UINT32 SetupControlStride(UINT16 DefaultWidth, UINT8 ExtraDefaultCount) {
  return (SetupControlSize(DefaultWidth, ExtraDefaultCount) + 7) & ~7U;
}
static_assert(SetupControlSize(0, 0) == 64 && SetupControlStride(1, 0) == 72, "control sizes");
static_assert(SetupControlSize(0xFFFF, 0xFF) < 0x01100000, "a control record size fits 32 bits");

inline UINT8 *ControlMfgDefault(SetupControl *Control) { return Control->Defaults; }
inline UINT8 *ControlStdDefault(SetupControl *Control) { return Control->Defaults + Control->DefaultWidth; }
// Entry Index of the extra defaults: 16-bit DefaultId followed by DefaultWidth bytes.
inline UINT8 *ControlExtraDefault(SetupControl *Control, UINT32 Index) {
  return Control->Defaults + 2 * (UINT32)Control->DefaultWidth + ((UINT32)Control->DefaultWidth + 2) * Index;
}

// SetupVariable Flags
#define SETUP_VARIABLE_NO_WRITE    0x00000002U  // never written
#define SETUP_VARIABLE_NO_READ     0x00000004U  // never read from storage
#define SETUP_VARIABLE_EFI         0x00001000U  // read and written as a UEFI variable
#define SETUP_VARIABLE_NAME_VALUE  0x00002000U  // name/value varstore
// A buffer varstore has none of these and is reached through HII configuration strings.

#define SETUP_VARIABLE_NAME_LENGTH 40

// One varstore. Its position in the variable table is the variable index.
struct SetupVariable {
  EFI_GUID Guid;                              // 0x00
  CHAR16   Name[SETUP_VARIABLE_NAME_LENGTH];  // 0x10 NUL-terminated
  UINT32   Attributes;                        // 0x60 UEFI attributes used when written
  UINT32   VarStoreId;                        // 0x64 within its formset
  UINT32   Flags;                             // 0x68 SETUP_VARIABLE_*
  UINT32   Reserved6C;                        // 0x6C
  UINT64   HiiHandle;                         // 0x70 owning formset; 0 while unclaimed
  UINT16   Size;                              // 0x78 bytes
  UINT8    Reserved7A[6];                     // 0x7A
};
static_assert(sizeof(SetupVariable) == 128, "setup variable");
static_assert(__builtin_offsetof(SetupVariable, Attributes) == 0x60, "setup variable");
static_assert(__builtin_offsetof(SetupVariable, VarStoreId) == 0x64, "setup variable");
static_assert(__builtin_offsetof(SetupVariable, Flags) == 0x68, "setup variable");
static_assert(__builtin_offsetof(SetupVariable, HiiHandle) == 0x70, "setup variable");
static_assert(__builtin_offsetof(SetupVariable, Size) == 0x78, "setup variable");

#pragma pack(pop)

// ---------------------------------------------------------------------------
// In-memory records (not part of the section)

// One formset being shown. The last entry of FormSetList is the engine's own formset.
struct FormSetEntry {
  UINT8         *FormPackage;      // pool copy of the form package (header, then FORM_SET ...)
  EFI_HII_HANDLE HiiHandle;
  UINT16         Class;
  UINT64         PackageListSize;  // size of the exported package list; 0: FormPackage not owned
  UINT8          Parsed;
  UINT16         SubClass;
  UINT8          Vacant;           // the formset was removed; it takes the entry back on return
  EFI_GUID       VacantFormSetGuid;  // the removed formset's GUID (valid while Vacant)
};

// The boot-time progress bar, allocated zeroed when the section is mapped and drawn by the
// post screen.
struct ProgressBarState {
  UINT64                        X;
  UINT64                        Y;
  UINT64                        Width;
  UINT64                        Height;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Background;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Frame;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Fill;
  UINT64                        StepWidth;
  UINT64                        FillWidth;
  UINT8                         Visible;
  UINT8                         Initialised;
};

#ifndef SETUP_DATA_RECORDS_ONLY
// ---------------------------------------------------------------------------
// Run-time list state of the driver (one instance each, for the whole run)

// Base that PageTable's offsets are relative to: the section's header, and after the
// builder has joined the pages, the joined page blob. A page lies at SetupDataBase + offset.
extern UINT8 *SetupDataBase;
extern OffsetTable *PageTable;          // current pages
extern UINT8 *ControlBlob;              // current control blob (empty until the parser fills it)
extern OffsetTable *VariableTable;      // current variables, offsets relative to the table
extern OffsetTable *PageClassTable;     // current page classes, offsets relative to the table

// The section's own lists, kept unchanged so that the builder can start again from them.
extern OffsetTable *SectionPageTable;
extern UINT8 *SectionControlBlob;
UINT64 SectionControlBlobSize(VOID);  // end of the furthest control record the pages name
extern OffsetTable *SectionVariableTable;
extern OffsetTable *SectionPageClassTable;
PageClassEntry *SectionPageClassRecords(VOID);  // the page-class record that offset 0 names

ScreenTitleRecord *ScreenTitle(VOID);
extern PackageLengthEntry *PackageLengthTable;
extern UINT32 PackageLengthCount;          // pairs in PackageLengthTable
extern OffsetTable *SpecialControlTable;   // offsets relative to the table

// Section bytes the lists above point into: SetupDataSectionSize bytes from SetupDataBase
// (the section's data less its 16-byte sub-type GUID).
UINT64 SetupDataSectionSize(VOID);

extern FormSetEntry *FormSetList;
extern UINT32 FormSetCount;
extern EFI_HII_HANDLE EngineHiiHandle;  // the system's own string packages
extern UINT16 DynamicParentPage;
ProgressBarState *ProgressBar(VOID);  // the record MapSetupDataHeader allocated (null before)

// Finds the setup data section (type 0x18, sub-type gSetupDataSectionGuid) in the FFS file
// the image was loaded from, through the Firmware Volume 2 protocol of the loaded image's
// device, and sets SetupDataBase to its header and SetupDataSectionSize to the bytes behind
// the sub-type GUID. Sections of another sub-type are freed and skipped. Returns the status
// of the failing ReadSection when no section matches (normally EFI_NOT_FOUND), the status
// of the protocol look-ups, or EFI_NOT_FOUND when the image's file path is not a
// firmware-volume file node. The buffer lives until SetupDataResetGlobals.
EFI_STATUS LoadSetupDataSection(EFI_HANDLE ImageHandle);

// Derives every section list from the header and allocates the zeroed ProgressBarState.
// Every offset and count of the section is checked against SetupDataSectionSize first: the
// header, each offset table with its entries, every page with its control offsets, every
// control record those offsets name in the blob (walked to its full size), every variable,
// page-class and special-control record, and the package-length table. A section that
// fails any check is refused with EFI_VOLUME_CORRUPTED and no list pointer is set;
// EFI_NOT_READY when no section is loaded; EFI_OUT_OF_RESOURCES when the progress bar
// record cannot be allocated. On success *State (when State is not null) receives the new
// record, which ProgressBar also keeps.
EFI_STATUS MapSetupDataHeader(ProgressBarState **State);

// Address of page PageNumber: EFI_NOT_READY when there is no page table,
// EFI_INVALID_PARAMETER when PageNumber is not below the table's Count.
EFI_STATUS GetPageRecord(UINT32 PageNumber, SetupPage **Page);

// PAGE_FLAG_MODAL of the page; FALSE when the page cannot be found.
BOOLEAN IsModalPage(UINT32 PageNumber);

// First variable whose HiiHandle is the control's and whose VarStoreId matches;
// EFI_NOT_FOUND otherwise (also for an empty or missing table).
EFI_STATUS FindVariableByStoreId(UINT32 VarStoreId, const SetupControl *Control, UINT32 *VariableIndex);

// First page with a non-zero HiiHandle, the given FormId and a page class of that formset
// GUID; EFI_INVALID_PARAMETER when none (or when no lists exist).
EFI_STATUS FindPageByFormSetGuid(const EFI_GUID *FormSetGuid, UINT16 FormId, UINT32 *PageNumber);

// First page whose page class has that formset GUID; EFI_INVALID_PARAMETER when none.
EFI_STATUS FindFirstPageOfFormSet(const EFI_GUID *FormSetGuid, UINT32 *PageNumber);

// FormSetTitle and Help of the FORM_SET opcode of the FormSetList entry with that handle;
// EFI_INVALID_PARAMETER when no entry has the handle (or its package holds no FORM_SET).
EFI_STATUS GetFormSetTitle(EFI_HII_HANDLE HiiHandle, EFI_STRING_ID *TitleId, EFI_STRING_ID *HelpId);

// Page-class record Index of the current page-class table, or null when out of range.
PageClassEntry *GetPageClassRecord(UINT32 Index);

// Frees the section buffer and the progress bar record and returns every list pointer and
// count above to its load-time value. The parser's own buffers (ControlBlob, FormSetList,
// joined tables) are released by the parser's teardown, which must run before this.
VOID SetupDataResetGlobals(VOID);
#endif  // SETUP_DATA_RECORDS_ONLY

#endif  // SETUP_MODEL_SETUP_DATA_H
