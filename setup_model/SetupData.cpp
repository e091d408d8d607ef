// Finding, checking and mapping the setup data section; the shared record lookups.
#include "setup_model/SetupData.h"

#include "efi/Guids.h"
#include "efi/Ifr.h"
#include "efi/HiiPackages.h"
#include "efi/Protocol/DevicePath.h"
#include "efi/Protocol/FirmwareVolume2.h"
#include "efi/Protocol/LoadedImage.h"
#include "setup_model/HelperLib.h"

// Reads the setup data out of the driver's own firmware file, checks it, points a set of tables
// into it and looks records up in them. LoadSetupDataSection must succeed first, since it sets
// SetupDataBase; MapSetupDataHeader then validates the offsets and fills the table pointers that
// the lookups use. The records are used in place, so these pointers are valid only while the
// section buffer lives. Offsets have different bases: page offsets count from SetupDataBase,
// control offsets from the control blob, and variable, page-class and special-control offsets from
// the start of their own table.
UINT8 *SetupDataBase = NULL;
OffsetTable *PageTable = NULL;
UINT8 *ControlBlob = NULL;
OffsetTable *VariableTable = NULL;
OffsetTable *PageClassTable = NULL;

// The section's own lists. Mapping sets the page, variable and page-class pairs to the same
// address, so these keep the originals reachable when the current pointers above are moved to
// other lists.
OffsetTable *SectionPageTable = NULL;
UINT8 *SectionControlBlob = NULL;
OffsetTable *SectionVariableTable = NULL;
OffsetTable *SectionPageClassTable = NULL;

PackageLengthEntry *PackageLengthTable = NULL;
UINT32 PackageLengthCount = 0;
OffsetTable *SpecialControlTable = NULL;

FormSetEntry *FormSetList = NULL;
UINT32 FormSetCount = 0;
EFI_HII_HANDLE EngineHiiHandle = NULL;
UINT16 DynamicParentPage = 0;

// State private to this file; other code reads it through the accessors below. SectionBuffer is
// the pointer to free, not SetupDataBase, which lies one GUID further into the same block.
struct SetupDataState {
  // The pool block ReadSection gave: the sub-type GUID, then the header at SetupDataBase.
  VOID *SectionBuffer;
  UINT64 SetupDataSectionSize;              // bytes behind the sub-type GUID
  UINT64 SectionControlBlobSize;            // end of the furthest control record the pages name
  PageClassEntry *SectionPageClassRecords;  // the page-class record that offset 0 names
  ScreenTitleRecord *ScreenTitle;
  ProgressBarState *ProgressBar;  // the record MapSetupDataHeader allocated
};

static SetupDataState Loaded = {NULL, 0, 0, NULL, NULL, NULL};

UINT64 SetupDataSectionSize(VOID) { return Loaded.SetupDataSectionSize; }
UINT64 SectionControlBlobSize(VOID) { return Loaded.SectionControlBlobSize; }
PageClassEntry *SectionPageClassRecords(VOID) { return Loaded.SectionPageClassRecords; }
ScreenTitleRecord *ScreenTitle(VOID) { return Loaded.ScreenTitle; }
ProgressBarState *ProgressBar(VOID) { return Loaded.ProgressBar; }

// ---------------------------------------------------------------------------
// Loading

EFI_STATUS LoadSetupDataSection(EFI_HANDLE ImageHandle) {
  EFI_LOADED_IMAGE_PROTOCOL *LoadedImage = NULL;
  EFI_STATUS Status = gBS->HandleProtocol(ImageHandle, &gEfiLoadedImageProtocolGuid, (VOID **)&LoadedImage);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (LoadedImage == NULL) {
    return EFI_NOT_FOUND;
  }
  EFI_FIRMWARE_VOLUME2_PROTOCOL *Fv = NULL;
  Status = gBS->HandleProtocol(LoadedImage->DeviceHandle, &gEfiFirmwareVolume2ProtocolGuid, (VOID **)&Fv);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Fv == NULL) {
    return EFI_NOT_FOUND;
  }

  // The image's file path is the firmware-volume file node that names the driver's file.
  const EFI_DEVICE_PATH_PROTOCOL *Node = LoadedImage->FilePath;
  // The node length is two little-endian bytes. It has to cover the whole file-path node, 4 header
  // bytes plus the 16-byte GUID, before FvFileName may be read.
  if (Node == NULL || Node->Type != MEDIA_DEVICE_PATH || Node->SubType != MEDIA_PIWG_FW_FILE_DP ||
      (UINT32)(Node->Length[0] | (Node->Length[1] << 8)) < sizeof(MEDIA_FW_VOL_FILEPATH_DEVICE_PATH)) {
    return EFI_NOT_FOUND;
  }
  EFI_GUID FileGuid = ((const MEDIA_FW_VOL_FILEPATH_DEVICE_PATH *)Node)->FvFileName;

  // Reached only after the protocols and the file path have been obtained, so an earlier failure
  // keeps the previous section. From here on, table pointers from an older mapping refer to freed
  // memory until MapSetupDataHeader has run again.
  FreeAndNull(&Loaded.SectionBuffer);
  SetupDataBase = NULL;
  Loaded.SetupDataSectionSize = 0;

  // A file can hold several freeform sections, so each instance is read until the sub-type GUID
  // matches. The loop has no bound of its own: it ends when ReadSection fails, which it does once
  // Instance passes the last such section, and that status is returned.
  for (UINTN Instance = 0;; Instance++) {
    // A null Buffer asks ReadSection to allocate the block from pool. It must be reset on each
    // pass, because a non-null pointer would be taken as a caller's buffer of Size bytes.
    VOID *Buffer = NULL;
    UINTN Size = 0;
    UINT32 AuthenticationStatus = 0;
    Status = Fv->ReadSection(Fv, &FileGuid, EFI_SECTION_FREEFORM_SUBTYPE_GUID, Instance, &Buffer, &Size,
                             &AuthenticationStatus);
    if (EFI_ERROR(Status)) {
      FreeAndNull(&Buffer);
      return Status;
    }
    if (Buffer != NULL && Size >= sizeof(EFI_GUID) && GuidEqual((const EFI_GUID *)Buffer, &gSetupDataSectionGuid)) {
      // Ownership of the block passes to Loaded here; blocks that do not match are freed before
      // the next instance.
      Loaded.SectionBuffer = Buffer;
      SetupDataBase = (UINT8 *)Buffer + sizeof(EFI_GUID);
      Loaded.SetupDataSectionSize = Size - sizeof(EFI_GUID);
      return EFI_SUCCESS;
    }
    FreeAndNull(&Buffer);
  }
}

// ---------------------------------------------------------------------------
// Mapping. Every check below works in 64-bit arithmetic on 32-bit section values, so no
// sum or product of them can wrap.

static BOOLEAN RangeInSection(UINT64 Offset, UINT64 Length) {
  // Comparing Length with the space left avoids adding the two values, and the first test keeps
  // the subtraction from going below zero. With a section of 100 bytes, offset 96 and length 8
  // fail because 8 > 4, while offset 100 with length 0 passes.
  return Offset <= Loaded.SetupDataSectionSize && Length <= Loaded.SetupDataSectionSize - Offset;
}

// The offset table at Offset with its entries, inside the section.
static OffsetTable *SectionOffsetTable(UINT32 Offset) {
  // Two steps: the fixed part must be inside the section before Count can be read, and only then
  // can the size that Count implies be checked.
  if (!RangeInSection(Offset, sizeof(OffsetTable))) {
    return NULL;
  }
  OffsetTable *Table = (OffsetTable *)(SetupDataBase + Offset);
  if (!RangeInSection(Offset, OffsetTableSize(Table->Count))) {
    return NULL;
  }
  return Table;
}

// Every entry of Table names a record of RecordSize bytes at TableOffset + entry.
static BOOLEAN RecordsInSection(UINT32 TableOffset, const OffsetTable *Table, UINT64 RecordSize) {
  for (UINT32 Index = 0; Index < Table->Count; Index++) {
    // The cast comes before the addition, so the sum is formed in 64 bits. An empty table passes.
    if (!RangeInSection((UINT64)TableOffset + Table->Offset[Index], RecordSize)) {
      return FALSE;
    }
  }
  return TRUE;
}

// Each page with its control offsets, and each control record those offsets name (header
// first, then the defaults its widths announce). *BlobSize receives the end of the furthest
// record, relative to the blob.
static BOOLEAN PagesAndControlsInSection(const SetupDataHeader *Header, const OffsetTable *Pages,
                                         UINT64 *BlobSize) {
  // Stays 0 when no page has controls. Pages may name records in any order or share them, so the
  // maximum is kept rather than a sum.
  UINT64 BlobEnd = 0;
  for (UINT32 Index = 0; Index < Pages->Count; Index++) {
    UINT64 PageOffset = Pages->Offset[Index];
    if (!RangeInSection(PageOffset, sizeof(SetupPage))) {
      return FALSE;
    }
    const SetupPage *Page = (const SetupPage *)(SetupDataBase + PageOffset);
    if (!RangeInSection(PageOffset, SetupPageSize(Page->ControlCount))) {
      return FALSE;
    }
    for (UINT32 Slot = 0; Slot < Page->ControlCount; Slot++) {
      UINT64 ControlOffset = (UINT64)Header->ControlBlobOffset + Page->ControlOffsets[Slot];
      if (!RangeInSection(ControlOffset, sizeof(SetupControl))) {
        return FALSE;
      }
      const SetupControl *Control = (const SetupControl *)(SetupDataBase + ControlOffset);
      // The widths lie in the fixed part checked just above; the second range check then covers
      // the defaults that follow it.
      UINT32 RecordSize = SetupControlSize(Control->DefaultWidth, Control->ExtraDefaultCount);
      if (!RangeInSection(ControlOffset, RecordSize)) {
        return FALSE;
      }
      // Counted from the blob, not the header: a 30-byte record at control offset 40 ends at 70,
      // wherever the blob starts.
      UINT64 End = (UINT64)Page->ControlOffsets[Slot] + RecordSize;
      if (End > BlobEnd) {
        BlobEnd = End;
      }
    }
  }
  *BlobSize = BlobEnd;
  return TRUE;
}

// Validates everything the mapping and lookups will dereference. It changes no table pointer and
// stores the blob size only when all checks have passed.
static EFI_STATUS CheckSection(VOID) {
  if (!RangeInSection(0, sizeof(SetupDataHeader))) {
    return EFI_VOLUME_CORRUPTED;
  }
  const SetupDataHeader *Header = (const SetupDataHeader *)SetupDataBase;
  if (!RangeInSection(Header->ScreenTitleOffset, sizeof(ScreenTitleRecord)) ||
      !RangeInSection(Header->ControlBlobOffset, 0)) {
    return EFI_VOLUME_CORRUPTED;
  }
  // The package-length table carries no count; it runs up to the special-control table. The two
  // must therefore be in this order, and the gap must be a whole number of entries. Testing the
  // order first keeps the 32-bit difference in the last test from wrapping. Equal offsets mean an
  // empty table.
  if (Header->PackageLengthTableOffset > Header->SpecialControlTableOffset ||
      !RangeInSection(Header->PackageLengthTableOffset,
                      (UINT64)Header->SpecialControlTableOffset - Header->PackageLengthTableOffset) ||
      (Header->SpecialControlTableOffset - Header->PackageLengthTableOffset) % sizeof(PackageLengthEntry) != 0) {
    return EFI_VOLUME_CORRUPTED;
  }

  const OffsetTable *Pages = SectionOffsetTable(Header->PageTableOffset);
  const OffsetTable *Variables = SectionOffsetTable(Header->VariableTableOffset);
  const OffsetTable *Classes = SectionOffsetTable(Header->PageClassTableOffset);
  const OffsetTable *Specials = SectionOffsetTable(Header->SpecialControlTableOffset);
  if (Pages == NULL || Variables == NULL || Classes == NULL || Specials == NULL) {
    return EFI_VOLUME_CORRUPTED;
  }
  // Page offsets are relative to the header, the other tables' to the table itself.
  UINT64 BlobSize = 0;
  if (!PagesAndControlsInSection(Header, Pages, &BlobSize) ||
      !RecordsInSection(Header->VariableTableOffset, Variables, sizeof(SetupVariable)) ||
      !RecordsInSection(Header->PageClassTableOffset, Classes, sizeof(PageClassEntry)) ||
      !RecordsInSection(Header->SpecialControlTableOffset, Specials, sizeof(SpecialControlRecord))) {
    return EFI_VOLUME_CORRUPTED;
  }
  Loaded.SectionControlBlobSize = BlobSize;
  return EFI_SUCCESS;
}

// Needs a loaded section, otherwise EFI_NOT_READY. State may be null; when given, it receives a
// record that stays owned by this file, so the caller must not free it.
EFI_STATUS MapSetupDataHeader(ProgressBarState **State) {
  if (SetupDataBase == NULL) {
    return EFI_NOT_READY;
  }
  EFI_STATUS Status = CheckSection();
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Allocated before any pointer is changed, so running out of memory leaves the earlier table
  // pointers and progress-bar record in place.
  ProgressBarState *Bar = (ProgressBarState *)PoolAllocZeroed(sizeof(ProgressBarState));
  if (Bar == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }

  UINT8 *H = SetupDataBase;
  const SetupDataHeader *Header = (const SetupDataHeader *)H;
  Loaded.ScreenTitle = (ScreenTitleRecord *)(H + Header->ScreenTitleOffset);
  PageTable = SectionPageTable = (OffsetTable *)(H + Header->PageTableOffset);
  SectionControlBlob = H + Header->ControlBlobOffset;
  VariableTable = SectionVariableTable = (OffsetTable *)(H + Header->VariableTableOffset);
  PackageLengthTable = (PackageLengthEntry *)(H + Header->PackageLengthTableOffset);
  // Divides exactly, because CheckSection has refused a gap with a remainder.
  PackageLengthCount =
      (Header->SpecialControlTableOffset - Header->PackageLengthTableOffset) / (UINT32)sizeof(PackageLengthEntry);
  SpecialControlTable = (OffsetTable *)(H + Header->SpecialControlTableOffset);
  PageClassTable = SectionPageClassTable = (OffsetTable *)(H + Header->PageClassTableOffset);
  Loaded.SectionPageClassRecords =
      PageClassTable->Count > 0 ? (PageClassEntry *)((UINT8 *)PageClassTable + PageClassTable->Offset[0]) : NULL;

  // Mapping again frees the previous record, so pointers to it obtained earlier must be fetched
  // anew.
  FreeAndNull((VOID **)&Loaded.ProgressBar);
  Loaded.ProgressBar = Bar;
  if (State != NULL) {
    *State = Bar;
  }
  return EFI_SUCCESS;
}

// ---------------------------------------------------------------------------
// Lookups

static UINT16 ReadUnaligned16(const UINT8 *Bytes) { return (UINT16)(Bytes[0] | (Bytes[1] << 8)); }
// Package lengths are 24-bit little-endian: bytes 34 12 00 give 0x1234. The fourth header byte is
// the package type and is left out.
static UINT32 ReadUnaligned24(const UINT8 *Bytes) {
  return (UINT32)Bytes[0] | ((UINT32)Bytes[1] << 8) | ((UINT32)Bytes[2] << 16);
}

// Gives a pointer into the live page record, not a copy, so writes through it change the page. Any
// table installed as PageTable must hold offsets from SetupDataBase, even if its pages lie
// elsewhere.
EFI_STATUS GetPageRecord(UINT32 PageNumber, SetupPage **Page) {
  if (PageTable == NULL || SetupDataBase == NULL) {
    return EFI_NOT_READY;
  }
  if (Page == NULL || PageNumber >= PageTable->Count) {
    return EFI_INVALID_PARAMETER;
  }
  *Page = (SetupPage *)(SetupDataBase + PageTable->Offset[PageNumber]);
  return EFI_SUCCESS;
}

// A page number that cannot be looked up counts as not modal.
BOOLEAN IsModalPage(UINT32 PageNumber) {
  SetupPage *Page = NULL;
  if (EFI_ERROR(GetPageRecord(PageNumber, &Page))) {
    return FALSE;
  }
  return (Page->Flags & PAGE_FLAG_MODAL) != 0;
}

PageClassEntry *GetPageClassRecord(UINT32 Index) {
  if (PageClassTable == NULL || Index >= PageClassTable->Count) {
    return NULL;
  }
  return (PageClassEntry *)((UINT8 *)PageClassTable + PageClassTable->Offset[Index]);
}

// Store ids are unique only within one formset, so the control's HII handle has to match too. The
// first match wins, and *VariableIndex is left untouched on failure.
EFI_STATUS FindVariableByStoreId(UINT32 VarStoreId, const SetupControl *Control, UINT32 *VariableIndex) {
  if (VariableTable == NULL || Control == NULL || VariableIndex == NULL) {
    return EFI_NOT_FOUND;
  }
  for (UINT32 Index = 0; Index < VariableTable->Count; Index++) {
    const SetupVariable *Variable = (const SetupVariable *)((UINT8 *)VariableTable + VariableTable->Offset[Index]);
    if (Variable->HiiHandle == Control->HiiHandle && Variable->VarStoreId == VarStoreId) {
      *VariableIndex = Index;
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

// The page's page class has FormSetGuid.
static BOOLEAN PageOfFormSet(const SetupPage *Page, const EFI_GUID *FormSetGuid) {
  const PageClassEntry *Class = GetPageClassRecord(Page->PageClassIndex);
  return Class != NULL && GuidEqual(&Class->FormSetGuid, FormSetGuid);
}

EFI_STATUS FindPageByFormSetGuid(const EFI_GUID *FormSetGuid, UINT16 FormId, UINT32 *PageNumber) {
  if (PageTable == NULL || SetupDataBase == NULL || FormSetGuid == NULL || PageNumber == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  for (UINT32 Index = 0; Index < PageTable->Count; Index++) {
    const SetupPage *Page = (const SetupPage *)(SetupDataBase + PageTable->Offset[Index]);
    // Pages without a handle are skipped here, whereas FindFirstPageOfFormSet accepts them.
    if (Page->HiiHandle != 0 && Page->FormId == FormId && PageOfFormSet(Page, FormSetGuid)) {
      *PageNumber = Index;
      return EFI_SUCCESS;
    }
  }
  return EFI_INVALID_PARAMETER;
}

// Returns the lowest page number of the formset, whatever its form id.
EFI_STATUS FindFirstPageOfFormSet(const EFI_GUID *FormSetGuid, UINT32 *PageNumber) {
  if (PageTable == NULL || SetupDataBase == NULL || FormSetGuid == NULL || PageNumber == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  for (UINT32 Index = 0; Index < PageTable->Count; Index++) {
    const SetupPage *Page = (const SetupPage *)(SetupDataBase + PageTable->Offset[Index]);
    if (PageOfFormSet(Page, FormSetGuid)) {
      *PageNumber = Index;
      return EFI_SUCCESS;
    }
  }
  return EFI_INVALID_PARAMETER;
}

// Reads the ids from the package copy held by the first entry with this handle. If that copy is
// missing or malformed the search stops with an error instead of trying later entries.
EFI_STATUS GetFormSetTitle(EFI_HII_HANDLE HiiHandle, EFI_STRING_ID *TitleId, EFI_STRING_ID *HelpId) {
  if (FormSetList == NULL || TitleId == NULL || HelpId == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  for (UINT32 Index = 0; Index < FormSetCount; Index++) {
    const FormSetEntry *Entry = &FormSetList[Index];
    if (Entry->HiiHandle != HiiHandle) {
      continue;
    }
    // The copy is a form package: its header, then the FORM_SET opcode.
    const UINT8 *Package = Entry->FormPackage;
    if (Package == NULL) {
      return EFI_INVALID_PARAMETER;
    }
    UINT32 PackageLength = ReadUnaligned24(Package);
    // The end of the Help field within the opcode: 2 header bytes, a 16-byte GUID and two 2-byte
    // string ids make 22. With the 4-byte package header, a package needs at least 26 bytes.
    const UINT32 TitleEnd = __builtin_offsetof(EFI_IFR_FORM_SET, Help) + sizeof(EFI_STRING_ID);
    if (Package[3] != EFI_HII_PACKAGE_FORMS || PackageLength < sizeof(EFI_HII_PACKAGE_HEADER) + TitleEnd) {
      return EFI_INVALID_PARAMETER;
    }
    const UINT8 *Opcode = Package + sizeof(EFI_HII_PACKAGE_HEADER);
    // The low seven bits are the opcode length and the top bit is the scope flag, so 0xA7 means 39
    // bytes with a scope opened.
    UINT32 OpcodeLength = Opcode[1] & 0x7F;
    // The subtraction cannot wrap, since PackageLength was shown above to be at least 26.
    if (Opcode[0] != EFI_IFR_FORM_SET_OP || OpcodeLength < TitleEnd ||
        OpcodeLength > PackageLength - sizeof(EFI_HII_PACKAGE_HEADER)) {
      return EFI_INVALID_PARAMETER;
    }
    *TitleId = ReadUnaligned16(Opcode + __builtin_offsetof(EFI_IFR_FORM_SET, FormSetTitle));
    *HelpId = ReadUnaligned16(Opcode + __builtin_offsetof(EFI_IFR_FORM_SET, Help));
    return EFI_SUCCESS;
  }
  return EFI_INVALID_PARAMETER;
}

// ---------------------------------------------------------------------------

VOID SetupDataResetGlobals(VOID) {
  // Frees only the two blocks this file owns. The table pointers lead into the section buffer or
  // to lists built elsewhere, so they are just cleared.
  FreeAndNull(&Loaded.SectionBuffer);
  FreeAndNull((VOID **)&Loaded.ProgressBar);
  SetupDataBase = NULL;
  Loaded.SetupDataSectionSize = 0;
  PageTable = NULL;
  ControlBlob = NULL;
  VariableTable = NULL;
  PageClassTable = NULL;
  SectionPageTable = NULL;
  SectionControlBlob = NULL;
  Loaded.SectionControlBlobSize = 0;
  SectionVariableTable = NULL;
  SectionPageClassTable = NULL;
  Loaded.SectionPageClassRecords = NULL;
  Loaded.ScreenTitle = NULL;
  PackageLengthTable = NULL;
  PackageLengthCount = 0;
  SpecialControlTable = NULL;
  // Dropped without being freed, so whoever allocated the list must release it before this runs.
  FormSetList = NULL;
  FormSetCount = 0;
  EngineHiiHandle = NULL;
  DynamicParentPage = 0;
}
