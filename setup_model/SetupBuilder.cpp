// The setup data builder: the current lists from the section and the live form packages.
#include "setup_model/SetupBuilder.h"

#include "efi/Guids.h"
#include "efi/Ifr.h"
#include "efi/Protocol/DevicePathToText.h"
#include "efi/Protocol/HiiDatabase.h"
#include "setup_model/ControlValue.h"
#include "setup_model/FormParse.h"
#include "setup_model/FormParse_private.h"
#include "setup_model/HelperLib.h"
#include "setup_model/HiiStrings.h"
#include "setup_model/Ifr.h"
#include "setup_model/VarCache.h"
#include "setup_model/Callback.h"
#include "setup_model/Defaults.h"
#include "setup_model/DynamicPackage.h"

// A macro and not only the constant, because TAB_ROW needs it as a braced initializer for the GUID
// member of each row. Both macros are undefined after the table, so the rest of the code uses
// TopLevelTabFormSetGuid.
#define TOP_LEVEL_TAB_FORMSET_GUID SETUP_TAB_FORMSET_GUID
const EFI_GUID TopLevelTabFormSetGuid = TOP_LEVEL_TAB_FORMSET_GUID;

#define TAB_ROW(FormId) {TOP_LEVEL_TAB_FORMSET_GUID, FormId, 0}
// MatchesTopLevelTab searches these rows for a formset GUID and form id. The third member is an
// HII handle, and 0 there accepts a page of any handle. The closing row has a zero GUID and is
// skipped by the search, so it matches no page.
TopLevelTabRow TopLevelTabTable[TOP_LEVEL_TAB_ROWS] = {
    TAB_ROW(0x2713), TAB_ROW(0x2714), TAB_ROW(0x2719), TAB_ROW(0x271A), TAB_ROW(0x271D),
    TAB_ROW(0x271F), TAB_ROW(0x2721), TAB_ROW(0x2722), {{0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}}, 0, 0},
};
#undef TAB_ROW
#undef TOP_LEVEL_TAB_FORMSET_GUID

// Pool array grown by ParseSetupData and lent to the parser through ParserSectionFormSetGuids.
// ResetSetupData frees it and zeroes its count in Builder, so pointer and count have to change
// together.
EFI_GUID *SectionFormSetGuids = NULL;

struct SetupBuilderState {
  // The joined lists this module owns, and the section's base that the page table's offsets
  // are relative to before the join.
  UINT8 *JoinedPages;
  UINT8 *JoinedVariables;
  UINT8 *JoinedPageClasses;
  // Taken from SetupDataBase by ParseSetupData before JoinPageList points SetupDataBase at the
  // joined buffer. ResetSetupData writes it back, which is what lets the next run start from the
  // section again.
  UINT8 *SectionBase;
  // Set before the first step of a run that can fail. A run that stops halfway is therefore still
  // cleaned up by the next ParseSetupData or by SetupBuilderResetGlobals.
  BOOLEAN RunActive;
  // Separates the root controls that still hold section page numbers from the links AddRootRef
  // appends after them, which already hold new ones. RenumberSectionPages stops at this count.
  UINT32 RootSectionControls;  // controls of the root page taken from the section
  // Located on the first DevicePathToText call that succeeds and kept from then on; ResetSetupData
  // leaves it alone.
  EFI_DEVICE_PATH_TO_TEXT_PROTOCOL *PathToText;
  UINT32 SectionFormSetGuidCount;       // entries at SectionFormSetGuids
  EFI_HANDLE PackageNotifyHandles[3];   // the package notifications (new, remove, add)
  SetupBuilderLists Lists;
};

static SetupBuilderState Builder = {
    NULL, NULL, NULL, NULL, FALSE, 0, NULL, 0, {NULL, NULL, NULL}, {NULL, 0, NULL, NULL, 0, NULL, 0, 0}};

SetupBuilderLists *BuilderLists(VOID) { return &Builder.Lists; }

// These helpers read and write little-endian values a byte at a time, because opcode fields and
// package headers can sit at odd addresses.
static UINT16 ReadU16(const UINT8 *P) { return (UINT16)(P[0] | (P[1] << 8)); }
static UINT32 ReadU24(const UINT8 *P) { return (UINT32)P[0] | ((UINT32)P[1] << 8) | ((UINT32)P[2] << 16); }
static VOID WriteU16(UINT8 *P, UINT16 V) {
  P[0] = (UINT8)V;
  P[1] = (UINT8)(V >> 8);
}
// The low seven bits of an opcode's second byte are its length, header included. Bit 7 is the
// scope flag, tested separately with 0x80, so an opcode byte of 0x8E means 14 bytes and an opened
// scope.
static UINT8 OpLength(const UINT8 *Op) { return (UINT8)(Op[1] & 0x7F); }
static BOOLEAN SameGuid(const EFI_GUID *A, const EFI_GUID *B) { return BytesCompare(A, B, sizeof(EFI_GUID)) == 0; }
static BOOLEAN IsZeroGuid(const EFI_GUID *G) {
  const UINT8 *B = (const UINT8 *)G;
  for (UINTN I = 0; I < sizeof(EFI_GUID); I++) {
    if (B[I] != 0) return FALSE;
  }
  return TRUE;
}

// CRC-32 (IEEE 802.3, reflected, as the section generator computes it); the table is
// built by the compiler.
struct Crc32Table {
  UINT32 Entry[256];
};

// Each entry is the remainder of one byte value after eight shift steps. For N = 0x80 seven plain
// shifts bring C down to 1, and the eighth sees the low bit set and gives Entry[0x80] =
// 0xEDB88320.
static constexpr Crc32Table MakeCrc32Table(VOID) {
  Crc32Table Table = {};
  for (UINT32 N = 0; N < 256; N++) {
    UINT32 C = N;
    for (UINTN K = 0; K < 8; K++) C = (C & 1) ? (0xEDB88320U ^ (C >> 1)) : (C >> 1);
    Table.Entry[N] = C;
  }
  return Table;
}

static constexpr Crc32Table Crc32Entries = MakeCrc32Table();

// Starts from all ones and inverts at the end. For zero bytes the two cancel and the result is 0.
// The start value, the final inversion and the table must all agree with the stored checksums, or
// DecideSectionUse would treat every recorded formset as changed.
static UINT32 Crc32(const UINT8 *Data, UINTN Length) {
  UINT32 Crc = 0xFFFFFFFFU;
  for (UINTN I = 0; I < Length; I++) Crc = Crc32Entries.Entry[(Crc ^ Data[I]) & 0xFF] ^ (Crc >> 8);
  return Crc ^ 0xFFFFFFFFU;
}

// 24-bit length of a form package copy (4 for the engine's own empty one).
static UINT32 PackageLength(const FormSetEntry *Entry) {
  // The fourth header byte is the package type and is left out of the length. An entry without a
  // package yields 0, which fails the minimum length test in FindFormSetForForm.
  return Entry->FormPackage == NULL ? 0 : ReadU24(Entry->FormPackage);
}

// Page offsets count from the section's base, while those of SectionPageClass count from the page
// class table itself. Using one base for the other would give a pointer to unrelated bytes. An
// index past the table gives NULL.
static SetupPage *SectionPage(UINT32 Index) {
  if (SectionPageTable == NULL || Builder.SectionBase == NULL || Index >= SectionPageTable->Count) return NULL;
  return (SetupPage *)(Builder.SectionBase + SectionPageTable->Offset[Index]);
}

// Expects an offset taken from a section page's ControlOffsets, or 0 for the spacer record at the
// start of the blob. The bounds are not tested here.
static SetupControl *SectionControl(UINT32 Offset) { return (SetupControl *)(SectionControlBlob + Offset); }

static PageClassEntry *SectionPageClass(UINT32 Index) {
  if (SectionPageClassTable == NULL || Index >= SectionPageClassTable->Count) return NULL;
  return (PageClassEntry *)((UINT8 *)SectionPageClassTable + SectionPageClassTable->Offset[Index]);
}

// ---------------------------------------------------------------------------
// Handles and packages

EFI_HII_HANDLE *ListHiiHandles(UINTN *Count) {
  // Cleared before any other test, so every early NULL return also reports zero handles. On
  // success the caller owns the returned array and has to free it.
  if (Count != NULL) *Count = 0;
  if (HiiDatabaseProtocol() == NULL || Count == NULL) return NULL;
  // Room for eight handles is a first guess. When the list is longer, the database writes the
  // needed byte count into Size and the second call uses a buffer of that size.
  UINTN Size = sizeof(EFI_HII_HANDLE) * 8;
  EFI_HII_HANDLE *Handles = (EFI_HII_HANDLE *)PoolAllocZeroed(Size);
  if (Handles == NULL) return NULL;
  EFI_STATUS Status =
      HiiDatabaseProtocol()->ListPackageLists(HiiDatabaseProtocol(), EFI_HII_PACKAGE_TYPE_ALL, NULL, &Size, Handles);
  if (Status == EFI_BUFFER_TOO_SMALL) {
    FreeAndNull((VOID **)&Handles);
    Handles = (EFI_HII_HANDLE *)PoolAllocZeroed(Size);
    if (Handles == NULL) return NULL;
    Status =
        HiiDatabaseProtocol()->ListPackageLists(HiiDatabaseProtocol(), EFI_HII_PACKAGE_TYPE_ALL, NULL, &Size, Handles);
  }
  // A successful call that returns less than one whole handle counts as an empty list. Callers
  // thus get either NULL with 0 or an array with at least one handle.
  if (EFI_ERROR(Status) || Size < sizeof(EFI_HII_HANDLE)) {
    FreeAndNull((VOID **)&Handles);
    return NULL;
  }
  *Count = Size / sizeof(EFI_HII_HANDLE);
  return Handles;
}

// Returns a pool copy of the handle's first form package, header included, which the caller must
// free. ExportSize goes in as a size guess, with 0 for none, and comes out as the size of the
// whole package list, or 0 when nothing was copied. ResetSetupData relies on that nonzero size to
// tell which packages it has to free.
UINT8 *ExportFormPackage(EFI_HII_HANDLE HiiHandle, UINT64 *ExportSize) {
  if (HiiDatabaseProtocol() == NULL || ExportSize == NULL) return NULL;
  // Ten bytes cannot hold even the 20-byte list header, so without a guess the first export only
  // serves to learn the size.
  UINTN Size = *ExportSize != 0 ? (UINTN)*ExportSize : 10;
  UINT8 *List = (UINT8 *)PoolAllocZeroed(Size);
  if (List == NULL) return NULL;
  EFI_STATUS Status = HiiDatabaseProtocol()->ExportPackageLists(HiiDatabaseProtocol(), HiiHandle, &Size,
                                                                (EFI_HII_PACKAGE_LIST_HEADER *)List);
  if (Status == EFI_BUFFER_TOO_SMALL) {
    FreeAndNull((VOID **)&List);
    List = (UINT8 *)PoolAllocZeroed(Size);
    if (List == NULL) return NULL;
    Status = HiiDatabaseProtocol()->ExportPackageLists(HiiDatabaseProtocol(), HiiHandle, &Size,
                                                       (EFI_HII_PACKAGE_LIST_HEADER *)List);
  }
  UINT8 *Copy = NULL;
  *ExportSize = 0;
  if (!EFI_ERROR(Status) && Size >= sizeof(EFI_HII_PACKAGE_LIST_HEADER)) {
    UINT32 ListLength;
    // The list header is a 16-byte GUID followed by the total length. The walk below ends at the
    // smaller of that length and the bytes really exported, so a list that claims more than was
    // delivered is not read past its buffer.
    CopyBytes(&ListLength, List + 16, 4);
    const UINTN End = ListLength < Size ? ListLength : Size;
    for (UINTN At = sizeof(EFI_HII_PACKAGE_LIST_HEADER); At + 4 <= End;) {
      const UINT32 Length = ReadU24(List + At);
      const UINT8 Type = List[At + 3];
      // A length under 4 would not carry the walk past the package header, and one beyond End
      // would run out of the list. The loop condition keeps At below End, so the subtraction
      // cannot wrap.
      if (Length < 4 || Length > End - At || Type == EFI_HII_PACKAGE_END) break;
      if (Type == EFI_HII_PACKAGE_FORMS) {
        // The first form package decides: a copy when it starts with a whole FORM_SET.
        const UINT8 *Op = List + At + 4;
        // The shortest accepted package is 6 bytes, 4 of header and 2 of opcode header. The
        // opcode's own length must then fit in what follows the package header, since later code
        // reads FORM_SET fields from the copy.
        if (Length >= 4 + 2 && Op[0] == EFI_IFR_FORM_SET_OP && OpLength(Op) >= 2 && OpLength(Op) <= Length - 4) {
          Copy = (UINT8 *)PoolAlloc(Length);
          if (Copy != NULL) {
            CopyBytes(Copy, List + At, Length);
            *ExportSize = Size;
          }
        }
        break;
      }
      At += Length;
    }
  }
  FreeAndNull((VOID **)&List);
  return Copy;
}

// Calls Visit(op, length) for the opcodes inside the FORM_SET scope of a package copy,
// nested ones included; Visit returns FALSE to stop. Bounded by the package's length.
template <typename Visitor>
static VOID WalkFormSetScope(const UINT8 *Package, Visitor Visit) {
  // Packages without a whole FORM_SET at byte 4 are left without a single visit, so callers keep
  // the results they set beforehand. The engine's own formset has no scope bit and is also never
  // entered.
  if (Package == NULL) return;
  const UINT32 Length = ReadU24(Package);
  if (Length < 6) return;
  const UINT8 *End = Package + Length;
  const UINT8 *P = Package + 4;
  if (P[0] != EFI_IFR_FORM_SET_OP || OpLength(P) < 2 || OpLength(P) > (UINTN)(End - P)) return;
  // Depth counts open scopes, the formset's own included. For a FORM_SET holding one FORM with one
  // statement it goes 1, 2, then 1 and 0 at the two END opcodes, and the walk ends there even if
  // bytes remain.
  UINTN Depth = (P[1] & 0x80) ? 1 : 0;
  P += OpLength(P);
  while (Depth > 0 && End - P >= 2) {
    const UINT8 L = OpLength(P);
    // An opcode shorter than its own header would make no proper progress, and one longer than the
    // rest would be read past the package, so either ends the walk.
    if (L < 2 || L > (UINTN)(End - P)) return;
    if (P[0] == EFI_IFR_END_OP) {
      Depth--;
    } else {
      // The visitor sees an opcode before its scope is counted, and it is not called for END
      // opcodes.
      if (!Visit(P, L)) return;
      if (P[1] & 0x80) Depth++;
    }
    P += L;
  }
}

// Class and subclass come from vendor GUID opcodes in the formset's scope. Both are zeroed first,
// so a formset without them is matched as class 0, subclass 0. The walk ends at the first subclass
// opcode, so the class is picked up only from opcodes ahead of it.
EFI_STATUS ReadFormSetClass(FormSetEntry *Entry) {
  if (Entry == NULL) return EFI_INVALID_PARAMETER;
  Entry->Class = 0;
  Entry->SubClass = 0;
  WalkFormSetScope(Entry->FormPackage, [&](const UINT8 *Op, UINT8 Length) -> BOOLEAN {
    // The 21 bytes are 2 of header, 16 of GUID, 1 of extended opcode at offset 18 and 2 of value
    // at offset 19. Shorter opcodes or other GUIDs are passed over and the walk goes on.
    if (Op[0] != EFI_IFR_GUID_OP || Length < 21 || !SameGuid((const EFI_GUID *)(Op + 2), &gEfiIfrTianoGuid)) {
      return TRUE;
    }
    if (Op[18] == EFI_IFR_EXTEND_OP_CLASS) {
      Entry->Class = GetIfrField16(Op, 19);
    } else if (Op[18] == EFI_IFR_EXTEND_OP_SUBCLASS) {
      Entry->SubClass = GetIfrField16(Op, 19);
      return FALSE;
    }
    return TRUE;
  });
  return EFI_SUCCESS;
}

// Builds the list of handles that really carry a usable form package and sets FormSetCount from
// it. ParseSetupData sizes FormSetList by that count, so this has to run first.
EFI_STATUS CollectHiiHandles(VOID) {
  FreeAndNull((VOID **)&Builder.Lists.HiiHandleList);
  Builder.Lists.HiiHandleCount = 0;
  UINTN Count = 0;
  EFI_HII_HANDLE *All;
  if (Builder.Lists.SendFormHandleList != NULL && Builder.Lists.SendFormHandleCount > 0) {
    // The SendForm handles are copied so that All can be freed below in either case; the original
    // list stays with whoever set it.
    All = (EFI_HII_HANDLE *)PoolAlloc(Builder.Lists.SendFormHandleCount * sizeof(EFI_HII_HANDLE));
    if (All == NULL) return EFI_OUT_OF_RESOURCES;
    CopyBytes(All, Builder.Lists.SendFormHandleList, Builder.Lists.SendFormHandleCount * sizeof(EFI_HII_HANDLE));
    Count = Builder.Lists.SendFormHandleCount;
  } else {
    All = ListHiiHandles(&Count);
  }
  // One element more than needed keeps the request above zero bytes when there are no handles, so
  // that case is not mistaken for a failed allocation.
  Builder.Lists.HiiHandleList = (EFI_HII_HANDLE *)PoolAllocZeroed((Count + 1) * sizeof(EFI_HII_HANDLE));
  if (Builder.Lists.HiiHandleList == NULL) {
    FreeAndNull((VOID **)&All);
    return EFI_OUT_OF_RESOURCES;
  }
  for (UINTN I = 0; I < Count; I++) {
    UINT64 Size = 0;
    // The export is only a test here and is dropped at once. ParseSetupData exports the package
    // again when it fills the formset entries.
    UINT8 *Package = ExportFormPackage(All[I], &Size);
    if (Package != NULL) {
      Builder.Lists.HiiHandleList[Builder.Lists.HiiHandleCount++] = All[I];
      FreeAndNull((VOID **)&Package);
    }
  }
  FreeAndNull((VOID **)&All);
  // The extra entry is the last one, which ParseSetupData gives to the engine's own formset. Its
  // index, FormSetCount - 1, also stands for "no live formset" throughout this module. With three
  // usable handles the count is 4, the live entries are 0 to 2, and index 3 means none.
  FormSetCount = (UINT32)Builder.Lists.HiiHandleCount + 1;
  return EFI_SUCCESS;
}

// Returns the index of the live formset with this GUID, class and subclass that also contains the
// form, or FormSetCount - 1 when there is none. ReadFormSetClass must have run on the entries. If
// several entries fit, the lowest index wins.
UINT32 FindFormSetForForm(const EFI_GUID *Guid, UINT16 Class, UINT16 SubClass, UINT16 FormId) {
  if (FormSetList == NULL || FormSetCount == 0) return 0;
  // Written as I + 1 < FormSetCount to leave out the engine's own entry at the end.
  for (UINT32 I = 0; I + 1 < FormSetCount; I++) {
    FormSetEntry *Entry = &FormSetList[I];
    // The 4 + 22 bytes cover the package header and the FORM_SET fields up to the help string. The
    // GUID compared next lies at 6, behind the 4-byte package header and the 2-byte opcode header.
    if (Entry->FormPackage == NULL || PackageLength(Entry) <= 4 + 22) continue;
    if (!SameGuid((const EFI_GUID *)(Entry->FormPackage + 6), Guid) || Entry->Class != Class ||
        Entry->SubClass != SubClass) {
      continue;
    }
    BOOLEAN Found = FALSE;
    WalkFormSetScope(Entry->FormPackage, [&](const UINT8 *Op, UINT8 Length) -> BOOLEAN {
      // FORM and FORM_MAP both keep their form id right after the opcode header, so one test
      // serves both kinds.
      if ((Op[0] == EFI_IFR_FORM_OP || Op[0] == EFI_IFR_FORM_MAP_OP) && Length >= 4 && GetIfrField16(Op, 2) == FormId) {
        Found = TRUE;
        return FALSE;
      }
      return TRUE;
    });
    if (Found) return I;
  }
  return FormSetCount - 1;
}

// ---------------------------------------------------------------------------
// Section formsets: unchanged, changed, or unusable

enum SectionUse : UINT8 { SectionUseUnknown = 0, SectionUseKeep = 1, SectionUseParse = 2 };

// TRUE when the opcode offset (0 for none) names a whole opcode inside the package.
static BOOLEAN OpcodeOffsetFits(UINT64 Offset, UINT32 Length, const UINT8 *Package) {
  if (Offset == 0) return TRUE;
  // Offsets count from the start of the package, so anything below 4 would point into its header.
  // In a 30-byte package a two-byte opcode fits at offset 28, but offset 29 is refused before its
  // length byte is read.
  if (Offset < 4 || Offset + 2 > Length) return FALSE;
  const UINT8 L = OpLength(Package + Offset);
  return L >= 2 && Offset + L <= Length;
}

// Decides whether the formset of entry F can be taken from the section: every page class
// of its GUID, class and subclass records the live package's length and CRC-32, and every
// control of its section pages names opcodes inside the live package and variables and page
// classes of the section.
static SectionUse DecideSectionUse(UINT32 F, const UINT32 *PageFormSet, UINT32 PageCount) {
  FormSetEntry *Entry = &FormSetList[F];
  const UINT32 Length = PackageLength(Entry);
  const EFI_GUID *Guid = (const EFI_GUID *)(Entry->FormPackage + 6);
  // The checksum is computed at most once per call, and only after a recorded length has matched,
  // since it has to read the whole package.
  UINT32 LiveCrc = 0;
  BOOLEAN CrcDone = FALSE;
  const UINT32 ClassCount = SectionPageClassTable != NULL ? SectionPageClassTable->Count : 0;
  // Page class 0 has no row in the length table, so class K is described by row K - 1; class 3,
  // for example, uses row 2. A matching class without a row cannot be verified, and its formset is
  // parsed instead.
  for (UINT32 K = 1; K < ClassCount; K++) {
    PageClassEntry *Class = SectionPageClass(K);
    if (Class == NULL || Class->Class != Entry->Class || Class->SubClass != Entry->SubClass ||
        !SameGuid(&Class->FormSetGuid, Guid)) {
      continue;
    }
    if (K - 1 >= PackageLengthCount) return SectionUseParse;
    const PackageLengthEntry *Recorded = &PackageLengthTable[K - 1];
    if ((Recorded->PackageLength & 0xFFFFFF) != Length) return SectionUseParse;
    if (!CrcDone) {
      LiveCrc = Crc32(Entry->FormPackage, Length);
      CrcDone = TRUE;
    }
    // The live package's CRC-32 is compared with the field named Reserved. Equal length alone is
    // not enough, because the section's controls name opcodes by byte offset and any edit may have
    // moved or replaced them.
    if (Recorded->Reserved != LiveCrc) return SectionUseParse;
  }
  const UINT32 VariableCount = SectionVariableTable != NULL ? SectionVariableTable->Count : 0;
  for (UINT32 J = 1; J < PageCount; J++) {
    if (PageFormSet[J] != F) continue;
    SetupPage *Page = SectionPage(J);
    // With no page class table ClassCount is 0, so every page index fails here and the formset is
    // parsed.
    if (Page == NULL || Page->PageClassIndex >= ClassCount) return SectionUseParse;
    for (UINT32 C = 0; C < Page->ControlCount; C++) {
      SetupControl *Control = SectionControl(Page->ControlOffsets[C]);
      // Both offsets are turned into pointers by CopySectionPage without further tests, so one
      // misfit rejects the whole formset. The limit of at least 1 lets index 0 pass when the
      // section has no variables.
      if (!OpcodeOffsetFits(Control->Opcode, Length, Entry->FormPackage) ||
          !OpcodeOffsetFits(Control->ConditionScope, Length, Entry->FormPackage) ||
          Control->VariableIndex >= (VariableCount > 0 ? VariableCount : 1)) {
        return SectionUseParse;
      }
    }
  }
  return SectionUseKeep;
}

// ---------------------------------------------------------------------------
// Joins

static EFI_STATUS JoinTable(WorkBuffer *Offsets, WorkBuffer *Records, UINT8 **Joined, OffsetTable **Table) {
  // Packs an offset table and its records into one pool block and publishes it through Table,
  // while Joined keeps the pointer to free. An empty table is published as NULL, so readers must
  // test for it.
  if (Offsets->Data == NULL || ((OffsetTable *)Offsets->Data)->Count == 0) {
    *Table = NULL;
  } else {
    const OffsetTable *Work = (const OffsetTable *)Offsets->Data;
    const UINT32 Head = (UINT32)OffsetTableSize(Work->Count);
    UINT8 *Buffer = (UINT8 *)PoolAllocZeroed((UINTN)Head + Records->Used);
    if (Buffer == NULL) return EFI_OUT_OF_RESOURCES;
    CopyBytes(Buffer, Work, Head);
    if (Records->Used > 0) CopyBytes(Buffer + Head, Records->Data, Records->Used);
    OffsetTable *New = (OffsetTable *)Buffer;
    // Work offsets count from the start of the record list, while joined ones count from the
    // table. If Head is 16, a record at offset 40 ends up at 56.
    for (UINT32 I = 0; I < New->Count; I++) New->Offset[I] += Head;
    // The previous block is released only once the new one is complete, so a failed allocation
    // leaves the old table usable.
    FreeAndNull((VOID **)Joined);
    *Joined = Buffer;
    *Table = New;
  }
  // The work lists are used up by the join. Calling it again without refilling them would find no
  // data and set the table to NULL.
  FreeAndNull((VOID **)&Offsets->Data);
  Offsets->Used = Offsets->Size = 0;
  FreeAndNull((VOID **)&Records->Data);
  Records->Used = Records->Size = 0;
  return EFI_SUCCESS;
}

EFI_STATUS JoinPageIdList(VOID) {
  return JoinTable(&FormParseWork()->ParsedPageClassOffsets, &FormParseWork()->ParsedPageClassRecords,
                   &Builder.JoinedPageClasses, &PageClassTable);
}

// Moves the entries of a cache array into one of Count entries (extra entries freed).
static EFI_STATUS ResizeCacheArray(VarCacheEntry **Array, UINTN Count) {
  if (*Array == NULL) return EFI_SUCCESS;
  // A cache array that does not exist yet is left alone above; only existing ones have to follow
  // the variable count.
  const UINTN Old = VarCacheArrayCount(*Array);
  if (Old == Count) return EFI_SUCCESS;
  VarCacheEntry *New = AllocVarCacheArray(Count);
  if (New == NULL && Count != 0) return EFI_OUT_OF_RESOURCES;
  for (UINTN I = 0; I < Old && I < Count; I++) {
    // The entry's data buffer changes owner here. The old entry is cleared right after, or freeing
    // the old array would also release the buffer the new entry now uses.
    New[I] = (*Array)[I];
    (*Array)[I].Data = NULL;
    (*Array)[I].Size = 0;
  }
  FreeVarCacheArray(Array);
  *Array = New;
  return EFI_SUCCESS;
}

EFI_STATUS JoinVariableList(VOID) {
  const UINTN NewCount = ParsedVariableCount();
  // The caches are indexed by variable index, so they have to grow or shrink along with the
  // variable table. This comes before the join because VariableTableCount still reports the old
  // table at this point.
  if (NewCount != VariableTableCount()) {
    VarCacheEntry **Arrays[] = {&CurrentValues, &StdDefaultValues, &MfgDefaultValues};
    for (VarCacheEntry **Array : Arrays) {
      if (EFI_ERROR(ResizeCacheArray(Array, NewCount))) return EFI_OUT_OF_RESOURCES;
    }
  }
  return JoinTable(&FormParseWork()->ParsedVariableOffsets, &FormParseWork()->ParsedVariableRecords,
                   &Builder.JoinedVariables, &VariableTable);
}

EFI_STATUS JoinPageList(VOID) {
  // Lays out one block as offset table, root page, then all other pages, and makes it the current
  // page data. The root is kept in its own work buffer until now because links are still being
  // added to it while other pages are appended.
  if (FormParseWork()->ParsedPageOffsets.Data == NULL || FormParseWork()->ParsedRootPage.Data == NULL)
    return EFI_NOT_READY;
  const OffsetTable *Work = (const OffsetTable *)FormParseWork()->ParsedPageOffsets.Data;
  const UINT32 Head = (UINT32)OffsetTableSize(Work->Count);
  const UINT32 Root = FormParseWork()->ParsedRootPage.Used;
  const UINT64 Total = (UINT64)Head + Root + FormParseWork()->ParsedPageRecords.Used;
  // The sum is formed in 64 bits because page offsets are 32-bit; a total that would not fit is
  // refused before anything is allocated.
  if (Total > 0xFFFFFFF0ULL) return EFI_OUT_OF_RESOURCES;
  UINT8 *Buffer = (UINT8 *)PoolAllocZeroed((UINTN)Total);
  if (Buffer == NULL) return EFI_OUT_OF_RESOURCES;
  CopyBytes(Buffer, Work, Head);
  CopyBytes(Buffer + Head, FormParseWork()->ParsedRootPage.Data, Root);
  if (FormParseWork()->ParsedPageRecords.Used > 0)
    CopyBytes(Buffer + Head + Root, FormParseWork()->ParsedPageRecords.Data, FormParseWork()->ParsedPageRecords.Used);
  OffsetTable *Table = (OffsetTable *)Buffer;
  // Page 0 sits directly behind the table, so its offset is set outright, and the other pages move
  // by table and root together. With Head 40 and Root 200, the root is at 40 and a page with work
  // offset 0 lands at 240.
  Table->Offset[0] = Head;
  for (UINT32 I = 1; I < Table->Count; I++) Table->Offset[I] += Head + Root;
  FreeAndNull((VOID **)&Builder.JoinedPages);
  Builder.JoinedPages = Buffer;
  // Page offsets now count from the new block, so base and table have to switch together.
  SetupDataBase = Buffer;
  PageTable = Table;
  WorkBuffer *Lists[] = {&FormParseWork()->ParsedPageOffsets, &FormParseWork()->ParsedPageRecords,
                         &FormParseWork()->ParsedRootPage};
  for (WorkBuffer *List : Lists) {
    FreeAndNull((VOID **)&List->Data);
    List->Used = List->Size = 0;
  }
  // Links are resolved only now, after PageTable is published, because a target may be any page,
  // including one that comes later, and the search runs over the finished table.
  for (UINT32 P = 0; P < Table->Count; P++) {
    SetupPage *Page = (SetupPage *)(Buffer + Table->Offset[P]);
    for (UINT32 C = 0; C < Page->ControlCount; C++) {
      // The status is ignored on purpose: controls that are not REFs, or have no opcode or handle,
      // answer EFI_INVALID_PARAMETER and simply stay as they are.
      ResolveRefTarget(Page, (SetupControl *)(ControlBlob + Page->ControlOffsets[C]));
    }
  }
  return EFI_SUCCESS;
}

// ---------------------------------------------------------------------------
// REF targets

static SetupPage *CurrentPage(UINT32 Number) {
  SetupPage *Page = NULL;
  return EFI_ERROR(GetPageRecord(Number, &Page)) ? NULL : Page;
}

// The first page whose driver device path, as text, equals Text.
static BOOLEAN FindPageByDevicePath(const CHAR16 *Text, UINT32 *PageNumber) {
  if (Text == NULL || Text[0] == 0 || PageTable == NULL) return FALSE;
  for (UINT32 P = 0; P < PageTable->Count; P++) {
    SetupPage *Page = CurrentPage(P);
    // Only pages backed by a live package list can have a driver path, so pages without a handle
    // and pages marked as removed are passed over.
    if (Page == NULL || Page->HiiHandle == 0 || Page->HiiHandle == SETUP_PAGE_REMOVED_HANDLE) continue;
    EFI_DEVICE_PATH_PROTOCOL *Path = NULL;
    CHAR16 *PathText = NULL;
    // A page whose driver has no device path, or whose path cannot be converted, is skipped and
    // the search goes on with the next one.
    if (EFI_ERROR(GetHandleDevicePath((EFI_HII_HANDLE)(UINTN)Page->HiiHandle, &Path)) ||
        EFI_ERROR(DevicePathToText(Path, &PathText))) {
      continue;
    }
    const BOOLEAN Same = WideStrCmp(PathText, Text) == 0;
    FreeAndNull((VOID **)&PathText);
    if (Same) {
      *PageNumber = P;
      return TRUE;
    }
  }
  return FALSE;
}

static BOOLEAN FindPageByDevicePathString(EFI_HII_HANDLE Handle, UINT16 StringId, UINT32 *PageNumber) {
  // String id 0 means that the REF names no device path. A string that cannot be fetched arrives
  // as NULL in FindPageByDevicePath and also counts as not found.
  if (StringId == 0) return FALSE;
  CHAR16 *Text = FetchHiiString(Handle, StringId, NULL);
  const BOOLEAN Found = FindPageByDevicePath(Text, PageNumber);
  FreeAndNull((VOID **)&Text);
  return Found;
}

static BOOLEAN PageHoldsQuestion(UINT32 PageNumber, UINT16 QuestionId) {
  SetupPage *Page = CurrentPage(PageNumber);
  if (Page == NULL) return FALSE;
  for (UINT32 C = 0; C < Page->ControlCount; C++) {
    if (((SetupControl *)(ControlBlob + Page->ControlOffsets[C]))->QuestionId == QuestionId) return TRUE;
  }
  return FALSE;
}

// Fills in the destination page, and where known the target question, of a REF. The opcode's
// length tells its form: 13 bytes has no target fields, 15 adds a form id at 13, 17 a question id
// at 15, 33 a formset GUID at 17 and 35 a device path string id at 33. For 15 and 17 bytes the
// destination already in the control is kept.
EFI_STATUS ResolveRefTarget(SetupPage *Page, SetupControl *Control) {
  if (Page == NULL || Control == NULL || Control->HiiHandle == 0 || Control->Opcode == 0) {
    return EFI_INVALID_PARAMETER;
  }
  const UINT8 *Op = (const UINT8 *)(UINTN)Control->Opcode;
  if (Op[0] != EFI_IFR_REF_OP) return EFI_INVALID_PARAMETER;
  const UINT8 Length = OpLength(Op);
  const EFI_HII_HANDLE Handle = (EFI_HII_HANDLE)(UINTN)Control->HiiHandle;
  const UINT32 OwnPage = Page->PageNumber;
  UINT32 Target = 0;

  // The 22-byte value holds the question id at 0, the form id at 2, the formset GUID at 4 and the
  // device path string id at 20.
  if (Length == 13 && Control->DefaultWidth == 22) {
    // The target is the REF's value, kept as its standard default (an EFI_HII_REF).
    const UINT8 *Ref = ControlStdDefault(Control);
    const UINT16 QuestionId = ReadU16(Ref);
    const UINT16 FormId = ReadU16(Ref + 2);
    EFI_GUID FormSetCopy;  // aligned copy of the default's GUID
    CopyBytes(&FormSetCopy, Ref + 4, sizeof(FormSetCopy));
    const EFI_GUID *FormSet = &FormSetCopy;
    // The device path is tried first. The GUID and form id are used only when it finds no page and
    // the GUID is not zero.
    BOOLEAN Found = FindPageByDevicePathString(Handle, ReadU16(Ref + 20), &Target);
    if (!Found && !IsZeroGuid(FormSet)) Found = !EFI_ERROR(FindPageByFormSetGuid(FormSet, FormId, &Target));
    if (Found) {
      Control->DestinationPage = (UINT16)Target;
      if (PageHoldsQuestion(Target, QuestionId)) Control->TargetQuestionId = QuestionId;
    } else {
      // Without a target the link leads back to the page it stands on, so the destination still
      // names an existing page.
      Control->DestinationPage = (UINT16)OwnPage;
      Control->TargetQuestionId = Control->PromptId;
    }
    return EFI_SUCCESS;
  }
  if (Length > 16) Control->TargetQuestionId = GetIfrField16(Op, 15);
  if (Length > 32) {
    const UINT16 FormId = GetIfrField16(Op, 13);
    EFI_GUID FormSetCopy;  // aligned copy of the opcode's GUID
    CopyBytes(&FormSetCopy, Op + 17, sizeof(FormSetCopy));
    const EFI_GUID *FormSet = &FormSetCopy;
    BOOLEAN Found = !IsZeroGuid(FormSet) && !EFI_ERROR(FindPageByFormSetGuid(FormSet, FormId, &Target));
    // A REF without a usable GUID is looked up in the formset of its own page. The 35-byte form is
    // left out because the device path step below sets its destination in any case.
    if (!Found && Length < 35) {
      PageClassEntry *Class = GetPageClassRecord(Page->PageClassIndex);
      Found = Class != NULL && !EFI_ERROR(FindPageByFormSetGuid(&Class->FormSetGuid, FormId, &Target));
    }
    if (Found) {
      Control->DestinationPage = (UINT16)Target;
      SetupPage *Destination = CurrentPage(Target);
      // The page reached becomes a child of the page holding the link. A link to its own page is
      // excluded, since that would make the page its own parent. When several pages link to one
      // target, the last one resolved is its parent.
      if (Destination != NULL && Target != OwnPage) Destination->ParentPage = (UINT16)OwnPage;
    }
  }
  // For the longest form the device path string has the last word: its result replaces whatever
  // the GUID lookup stored, and with no match the link stays on its own page.
  if (Length >= 35) {
    if (FindPageByDevicePathString(Handle, GetIfrField16(Op, 33), &Target)) {
      Control->DestinationPage = (UINT16)Target;
    } else {
      Control->DestinationPage = (UINT16)OwnPage;
    }
  }
  return EFI_SUCCESS;
}

// Goes from the HII handle to the driver handle that registered the package list, then to that
// handle's device path protocol. The returned path is the installed interface, so callers must not
// free it.
EFI_STATUS GetHandleDevicePath(EFI_HII_HANDLE HiiHandle, EFI_DEVICE_PATH_PROTOCOL **DevicePath) {
  if (DevicePath == NULL) return EFI_INVALID_PARAMETER;
  *DevicePath = NULL;
  if (HiiDatabaseProtocol() == NULL) return EFI_NOT_READY;
  EFI_HANDLE Driver = NULL;
  EFI_STATUS Status = HiiDatabaseProtocol()->GetPackageListHandle(HiiDatabaseProtocol(), HiiHandle, &Driver);
  if (EFI_ERROR(Status)) return Status;
  return gBS->HandleProtocol(Driver, &gEfiDevicePathProtocolGuid, (VOID **)DevicePath);
}

EFI_STATUS DevicePathToText(const EFI_DEVICE_PATH_PROTOCOL *DevicePath, CHAR16 **Text) {
  if (DevicePath == NULL || Text == NULL) return EFI_INVALID_PARAMETER;
  *Text = NULL;
  // The protocol is looked up once and reused. A failed lookup resets the pointer, so the next
  // call tries again. The text returned below belongs to the caller, who frees it.
  if (Builder.PathToText == NULL) {
    EFI_STATUS Status = gBS->LocateProtocol(&gEfiDevicePathToTextProtocolGuid, NULL, (VOID **)&Builder.PathToText);
    if (EFI_ERROR(Status)) {
      Builder.PathToText = NULL;
      return Status;
    }
  }
  *Text = Builder.PathToText->ConvertDevicePathToText(DevicePath, FALSE, FALSE);
  return *Text == NULL ? EFI_NOT_FOUND : EFI_SUCCESS;
}

// ---------------------------------------------------------------------------
// Building

static EFI_STATUS EFIAPI PackageNotifyThunk(UINT8 PackageType, const EFI_GUID *PackageGuid,
                                            const EFI_HII_PACKAGE_HEADER *Package, EFI_HII_HANDLE Handle,
                                            EFI_HII_DATABASE_NOTIFY_TYPE NotifyType) {
  // This wrapper carries the EFIAPI calling convention that the HII database needs for a
  // notification function and passes its arguments on unchanged.
  return PackageNotifyCallback(PackageType, PackageGuid, Package, Handle, NotifyType);
}

// Registers for form packages only, one registration per notification type. If a later one fails,
// the earlier handles stay in Builder, where ResetSetupData finds and unregisters them.
static EFI_STATUS RegisterNotifications(VOID) {
  if (HiiDatabaseProtocol() == NULL) return EFI_NOT_READY;
  const EFI_HII_DATABASE_NOTIFY_TYPE Types[3] = {EFI_HII_DATABASE_NOTIFY_NEW_PACK, EFI_HII_DATABASE_NOTIFY_REMOVE_PACK,
                                                 EFI_HII_DATABASE_NOTIFY_ADD_PACK};
  for (UINTN I = 0; I < 3; I++) {
    EFI_STATUS Status =
        HiiDatabaseProtocol()->RegisterPackageNotify(HiiDatabaseProtocol(), EFI_HII_PACKAGE_FORMS, NULL,
                                                     PackageNotifyThunk, Types[I], &Builder.PackageNotifyHandles[I]);
    if (EFI_ERROR(Status)) return Status;
  }
  return EFI_SUCCESS;
}

static BOOLEAN MatchesTopLevelTab(const SetupPage *Page, UINT64 Handle) {
  // Uses the parser's work list and not PageClassTable, because the page classes are joined only
  // at the end of ParseSetupData.
  PageClassEntry *Class = ParsedPageClass(Page->PageClassIndex);
  if (Class == NULL) return FALSE;
  for (UINTN R = 0; R < TOP_LEVEL_TAB_ROWS; R++) {
    const TopLevelTabRow *Row = &TopLevelTabTable[R];
    if (IsZeroGuid(&Row->FormSetGuid)) continue;
    if (SameGuid(&Row->FormSetGuid, &Class->FormSetGuid) && Row->FormId == Page->FormId &&
        (Row->HiiHandle == 0 || Row->HiiHandle == Handle)) {
      return TRUE;
    }
  }
  return FALSE;
}

// Adds a root REF to page PageNumber (the page just appended).
static EFI_STATUS AddRootRef(const SetupPage *Page, UINT32 PageNumber, UINT64 Handle, UINT32 *RefsUsed) {
  // At most nine links are added. Further matching pages are still kept as pages but get no root
  // link, and that is not an error.
  if (*RefsUsed >= 9) return EFI_SUCCESS;
  // The control's Opcode will point at these bytes, so RootRefBuffer has to live as long as the
  // parsed data; ResetSetupData frees it.
  UINT8 *Ref = Builder.Lists.RootRefBuffer + ENGINE_REF_SIZE * *RefsUsed;
  Ref[0] = EFI_IFR_REF_OP;
  Ref[1] = ENGINE_REF_SIZE;
  WriteU16(Ref + 2, Page->TitleId);
  (*RefsUsed)++;
  // Offset 0 names the spacer record, so each link is preceded by a spacer. When RootRefCount is 7
  // a second one is added.
  EFI_STATUS Status = AppendRootControlOffset(0);
  if (!EFI_ERROR(Status) && FormParseWork()->RootRefCount == 7) Status = AppendRootControlOffset(0);
  if (EFI_ERROR(Status)) return Status;
  SetupControl Control;
  SetBytes(&Control, sizeof(Control), 0);
  Control.HiiHandle = Handle;
  Control.Type = ControlTypeRef;
  Control.DestinationPage = (UINT16)PageNumber;
  Control.Flags = CONTROL_FLAG_PARSED;
  Control.Opcode = (UINT64)(UINTN)Ref;
  Control.PromptId = Page->TitleId;
  UINT32 Offset = 0;
  Status = AppendControl(&Control, sizeof(Control), &Offset);
  // The control record itself goes to the shared control blob; the root page only receives its
  // offset. The count rises only when both steps succeeded.
  if (!EFI_ERROR(Status)) Status = AppendRootControlOffset(Offset);
  if (!EFI_ERROR(Status)) FormParseWork()->RootRefCount++;
  return Status;
}

// The GUID of the varstore opcode (buffer, name/value or EFI) with that id in the formset's
// scope, or NULL. Points into the package: compare it bytewise.
static const UINT8 *FormSetStoreGuid(const FormSetEntry *Entry, UINT16 VarStoreId) {
  const UINT8 *Guid = NULL;
  WalkFormSetScope(Entry->FormPackage, [&](const UINT8 *Op, UINT8 Length) -> BOOLEAN {
    // A buffer varstore keeps its GUID at 2 and its id at 18, while the name/value and EFI kinds
    // have the id at 2 and the GUID at 4. The first store with the wanted id ends the walk.
    if (Op[0] == EFI_IFR_VARSTORE_OP && Length >= EFI_IFR_VARSTORE_FIXED_SIZE && GetIfrField16(Op, 18) == VarStoreId) {
      Guid = Op + 2;
    } else if ((Op[0] == EFI_IFR_VARSTORE_NAME_VALUE_OP || Op[0] == EFI_IFR_VARSTORE_EFI_OP) && Length >= 20 &&
               GetIfrField16(Op, 2) == VarStoreId) {
      Guid = Op + 4;
    }
    return Guid == NULL;
  });
  return Guid;
}

// TRUE when a section control of a live formset stores its value in Variable. Index 0 is
// both "no storage" and the main "Setup" store, so a control of variable 0 names it only
// when its question's varstore is that variable's: the same varstore id, declared in the
// live formset with the variable's GUID. Text, subtitles and the real-time clock's date and
// time (varstore id 0) claim nothing.
static BOOLEAN ControlNamesVariable(const FormSetEntry *Entry, const SetupControl *Control,
                                    const SetupVariable *Variable) {
  if (Control->VariableIndex != 0) return TRUE;
  const UINT8 *Op = (const UINT8 *)(UINTN)Control->Opcode;
  // The varstore id is at bytes 8 and 9 of a question opcode, behind header, prompt, help and
  // question id, hence the minimum of 10 bytes.
  if (Op == NULL || !IsIfrQuestionOpcode(Op[0]) || OpLength(Op) < 10) return FALSE;
  const UINT16 VarStoreId = GetIfrField16(Op, 8);
  if (VarStoreId == 0 || VarStoreId != Variable->VarStoreId) return FALSE;
  const UINT8 *Guid = FormSetStoreGuid(Entry, VarStoreId);
  return Guid != NULL && BytesCompare(Guid, &Variable->Guid, sizeof(EFI_GUID)) == 0;
}

// Copies the section page J (whose formset is entry F, or none) into the work lists.
static EFI_STATUS CopySectionPage(UINT32 J, SetupPage *Page, FormSetEntry *Entry, const UINT32 *TopSlot,
                                  const UINT32 *PageFormSet, UINT32 PageCount, UINT32 *RefsUsed) {
  const UINT64 Handle = Entry != NULL ? (UINT64)(UINTN)Entry->HiiHandle : 0;
  // Room for at least one control offset is reserved, because a page without controls is given a
  // spacer record further down.
  SetupPage *Copy = (SetupPage *)PoolAllocZeroed((UINTN)SetupPageSize(Page->ControlCount > 0 ? Page->ControlCount : 1));
  if (Copy == NULL) return EFI_OUT_OF_RESOURCES;
  CopyBytes(Copy, Page, (UINTN)SetupPageSize(Page->ControlCount));
  Copy->HiiHandle = Handle;
  EFI_STATUS Status = EFI_SUCCESS;
  for (UINT32 C = 0; C < Page->ControlCount && !EFI_ERROR(Status); C++) {
    if (Page->ControlOffsets[C] == 0) {
      Copy->ControlOffsets[C] = 0;  // the spacer, copied first to blob offset 0
      continue;
    }
    SetupControl *Source = SectionControl(Page->ControlOffsets[C]);
    const UINT32 Size = SetupControlSize(Source->DefaultWidth, Source->ExtraDefaultCount);
    SetupControl *Control = (SetupControl *)PoolAlloc(Size);
    if (Control == NULL) {
      Status = EFI_OUT_OF_RESOURCES;
      break;
    }
    CopyBytes(Control, Source, Size);
    if (J == 0) {
      // The links of the root page name the REFs of the engine's own formset.
      Control->Flags &= ~CONTROL_FLAG_PARSED;
      // For the root page Opcode is an offset into the engine's formset. An offset of
      // ENGINE_FORMSET_HEADER + 2 * ENGINE_REF_SIZE gives slot 2 and belongs to the page whose
      // TopSlot is 3. Offsets between two slots or past the end are not accepted.
      const UINT64 At = Control->Opcode;
      if (At != 0) {
        Control->Opcode = 0;
        if (At >= ENGINE_FORMSET_HEADER && (At - ENGINE_FORMSET_HEADER) % ENGINE_REF_SIZE == 0 &&
            At + ENGINE_REF_SIZE <= Builder.Lists.EngineFormSetSize) {
          const UINT32 Slot = (UINT32)((At - ENGINE_FORMSET_HEADER) / ENGINE_REF_SIZE);
          for (UINT32 P = 1; P < PageCount; P++) {
            if (TopSlot[P] == Slot + 1 && PageFormSet[P] + 1 < FormSetCount) {
              Control->Opcode = (UINT64)(UINTN)(Builder.Lists.EngineFormSet + At);
              Control->HiiHandle = (UINT64)(UINTN)FormSetList[PageFormSet[P]].HiiHandle;
            }
          }
        }
        // Opcode was cleared above and is set again only when the linked top page has a live
        // formset. Otherwise the link is kept as a control but leads nowhere.
        if (Control->Opcode == 0) Control->DestinationPage = CONTROL_NO_DESTINATION;
      }
      Control->ConditionScope = 0;
    } else if (Entry != NULL) {
      // Controls of a linked top page are the section's, not the parser's.
      if (Page->ParentPage == 0) Control->Flags &= ~CONTROL_FLAG_PARSED;
      Control->HiiHandle = Handle;
      // Section controls store offsets into the package, and from here on these are pointers into
      // the live copy. That copy must therefore outlive the controls. DecideSectionUse has already
      // checked that both offsets fit.
      if (Control->Opcode != 0) Control->Opcode = (UINT64)(UINTN)(Entry->FormPackage + Control->Opcode);
      if (Control->ConditionScope != 0) {
        Control->ConditionScope = (UINT64)(UINTN)(Entry->FormPackage + Control->ConditionScope);
      }
      if ((Control->Flags & CONTROL_FLAG_REFRESH_ID) != 0 && Control->Opcode != 0) {
        const UINT8 *Op = (const UINT8 *)(UINTN)Control->Opcode;
        if (Op[1] & 0x80) {
          const UINT8 *End = Entry->FormPackage + PackageLength(Entry);
          // Looks for a refresh group opcode directly inside the question's scope. Depth 1 is that
          // scope, so one nested deeper belongs to another statement and is ignored. The 18 bytes
          // are 2 of header and 16 of GUID.
          UINTN Depth = 1;
          for (const UINT8 *P = Op + OpLength(Op); Depth > 0 && End - P >= 2 && OpLength(P) >= 2 &&
                                                   OpLength(P) <= (UINTN)(End - P);
               P += OpLength(P)) {
            if (P[0] == EFI_IFR_END_OP) {
              Depth--;
            } else {
              if (Depth == 1 && P[0] == EFI_IFR_REFRESH_ID_OP && OpLength(P) >= 18) {
                EFI_GUID Group;  // aligned for the event services
                CopyBytes(&Group, P + 2, sizeof(Group));
                CreateRefreshEvent(Control, &Group);
                break;
              }
              if (P[1] & 0x80) Depth++;
            }
          }
        }
      }
      if (Control->Type == ControlTypeCheckbox) Control->Type = ClassifyCheckbox(Control);
      SetupVariable *Variable = ParsedVariable(Control->VariableIndex);
      // The first control that really uses the variable ties it to its formset's handle; later
      // controls from other formsets do not change it.
      if (Variable != NULL && Variable->HiiHandle == 0 && ControlNamesVariable(Entry, Control, Variable)) {
        Variable->HiiHandle = Handle;
      }
    }
    UINT32 Offset = 0;
    Status = AppendControl(Control, Size, &Offset);
    FreeAndNull((VOID **)&Control);
    if (!EFI_ERROR(Status)) Copy->ControlOffsets[C] = Offset;
  }
  if (!EFI_ERROR(Status) && Page->ControlCount == 0) {
    // A page without controls still names one record: a copy of the blob's spacer.
    SetupControl *Spacer = SectionControl(0);
    UINT32 Offset = 0;
    Status = AppendControl(Spacer, SetupControlSize(Spacer->DefaultWidth, Spacer->ExtraDefaultCount), &Offset);
    Copy->ControlOffsets[0] = Offset;
    Copy->ControlCount = 1;
  }
  // Taken before AddRootRef can append any link, so it covers exactly the root controls copied
  // from the section, spacers included.
  if (J == 0) Builder.RootSectionControls = Copy->ControlCount;
  if (!EFI_ERROR(Status)) {
    if (J == 0) {
      for (UINT32 C = 0; C < Copy->ControlCount && !EFI_ERROR(Status); C++) {
        Status = AppendRootControlOffset(Copy->ControlOffsets[C]);
      }
      if (!EFI_ERROR(Status)) {
        // The root pointer is fetched after the offsets were appended, since appending may move
        // the buffer. The header copy would overwrite the control count kept by the work list, so
        // that count is saved and put back.
        SetupPage *Root = (SetupPage *)FormParseWork()->ParsedRootPage.Data;
        const UINT32 Count = Root->ControlCount;
        CopyBytes(Root, Copy, sizeof(SetupPage));
        Root->HiiHandle = 0;
        Root->PageNumber = 0;
        Root->ControlCount = Count;
      }
    } else {
      // AppendPage adds at the end, so the current count is the number the new page will get.
      // ParseSetupData stores the same value in NewNumber before calling.
      const UINT32 Number = ParsedPageCount();
      Copy->PageNumber = (UINT16)Number;
      Status = AppendPage(Copy);
      if (!EFI_ERROR(Status) && Entry != NULL && MatchesTopLevelTab(Copy, Handle)) {
        Status = AddRootRef(Copy, Number, Handle, RefsUsed);
      }
    }
  }
  FreeAndNull((VOID **)&Copy);
  return Status;
}

// Section page numbers of the pages taken from the section became new numbers: fix the
// numbers that name pages (page, parent, destinations) of every copied page's records.
static VOID RenumberSectionPages(const UINT16 *NewNumber, UINT32 PageCount) {
  const UINT32 Count = ParsedPageCount();
  // Turns a section page number into a work list number. If pages 1 and 2 were dropped and nothing
  // replaced them, old page 3 may be new page 1, while 1 and 2 map to CONTROL_NO_DESTINATION.
  // Numbers outside the section also map there.
  auto Map = [&](UINT16 Old) -> UINT16 {
    if (Old == CONTROL_NO_DESTINATION) return Old;
    return Old < PageCount ? NewNumber[Old] : (UINT16)CONTROL_NO_DESTINATION;
  };
  for (UINT32 P = 0; P < Count; P++) {
    SetupPage *Page = P == 0 ? (SetupPage *)FormParseWork()->ParsedRootPage.Data : ParsedPage(P);
    // Only pages marked by ParseSetupData came from the section. Pages made by the parser already
    // use new numbers and would be damaged by a second mapping. The root is always handled.
    if (Page == NULL || (P != 0 && Page->Reserved18 != 1)) continue;
    Page->Reserved18 = 0;
    if (P != 0) {
      const UINT16 Parent = Map(Page->ParentPage);
      // A page whose parent has no replacement becomes a top page, since 0 is the root and not a
      // missing number.
      Page->ParentPage = Parent == CONTROL_NO_DESTINATION ? 0 : Parent;
    }
    const UINT32 Controls = P == 0 ? Builder.RootSectionControls : Page->ControlCount;
    for (UINT32 C = 0; C < Controls && C < Page->ControlCount; C++) {
      if (Page->ControlOffsets[C] == 0) continue;  // the spacer
      SetupControl *Control = (SetupControl *)(FormParseWork()->ParsedControls.Data + Page->ControlOffsets[C]);
      Control->Page = (UINT16)P;
      if (Control->Type == ControlTypeRef || Control->Type == ControlTypePageLink) {
        Control->DestinationPage = Map(Control->DestinationPage);
      }
    }
  }
}

// Runs a full build: live packages, engine formset, section copies or parsed replacements,
// formsets the section lacks, then the joins. An earlier run is reset first. On failure the
// partial data stays until the next reset.
EFI_STATUS ParseSetupData(VOID) {
  if (Builder.RunActive) ResetSetupData();
  if (Builder.SectionBase == NULL) Builder.SectionBase = SetupDataBase;
  if (SectionPageTable == NULL || Builder.SectionBase == NULL || SectionPageTable->Count == 0 ||
      SectionControlBlob == NULL) {
    return EFI_NOT_READY;
  }
  Builder.RunActive = TRUE;
  EFI_STATUS Status = RegisterNotifications();
  if (EFI_ERROR(Status)) return Status;

  // Formsets of the live packages.
  Status = CollectHiiHandles();
  if (EFI_ERROR(Status)) return Status;
  FormSetList = (FormSetEntry *)PoolAllocZeroed(FormSetCount * sizeof(FormSetEntry));
  if (FormSetList == NULL) return EFI_OUT_OF_RESOURCES;
  for (UINT32 I = 0; I + 1 < FormSetCount; I++) {
    FormSetEntry *Entry = &FormSetList[I];
    // PackageListSize is still 0 here, so the export starts without a guess and leaves the list
    // size in it.
    Entry->FormPackage = ExportFormPackage(Builder.Lists.HiiHandleList[I], &Entry->PackageListSize);
    if (Entry->FormPackage != NULL) {
      Entry->HiiHandle = Builder.Lists.HiiHandleList[I];
      ReadFormSetClass(Entry);
    }
  }

  // The engine's own formset and the root REFs.
  const UINT32 PageCount = SectionPageTable->Count;
  Builder.Lists.RootRefBuffer = (UINT8 *)PoolAllocZeroed(ROOT_REF_BUFFER_SIZE);
  // One REF slot per section page is reserved, which is always enough because only pages without a
  // parent take one.
  Builder.Lists.EngineFormSetSize = ENGINE_FORMSET_HEADER + ENGINE_REF_SIZE * PageCount;
  Builder.Lists.EngineFormSet = (UINT8 *)PoolAllocZeroed(Builder.Lists.EngineFormSetSize);
  UINT32 *PageFormSet = (UINT32 *)PoolAllocZeroed(PageCount * sizeof(UINT32));
  UINT32 *TopSlot = (UINT32 *)PoolAllocZeroed(PageCount * sizeof(UINT32));  // slot + 1 of a linked top page
  UINT16 *NewNumber = (UINT16 *)PoolAllocZeroed(PageCount * sizeof(UINT16));
  UINT8 *Use = (UINT8 *)PoolAllocZeroed(FormSetCount);
  if (Builder.Lists.RootRefBuffer == NULL || Builder.Lists.EngineFormSet == NULL || PageFormSet == NULL ||
      TopSlot == NULL || NewNumber == NULL || Use == NULL) {
    Status = EFI_OUT_OF_RESOURCES;
    goto Done;
  }
  {
    SetupDataHeader *Header = (SetupDataHeader *)Builder.SectionBase;
    // The package length is stored as three little-endian bytes; a size of 0x0123 becomes 23 01
    // 00. The type byte follows, and the FORM_SET opcode starts at byte 4.
    Builder.Lists.EngineFormSet[0] = (UINT8)Builder.Lists.EngineFormSetSize;
    Builder.Lists.EngineFormSet[1] = (UINT8)(Builder.Lists.EngineFormSetSize >> 8);
    Builder.Lists.EngineFormSet[2] = (UINT8)(Builder.Lists.EngineFormSetSize >> 16);
    Builder.Lists.EngineFormSet[3] = EFI_HII_PACKAGE_FORMS;
    Builder.Lists.EngineFormSet[4] = EFI_IFR_FORM_SET_OP;
    Builder.Lists.EngineFormSet[5] = ENGINE_FORMSET_HEADER - 4;
    CopyBytes(Builder.Lists.EngineFormSet + 6, &Header->EngineFormSetGuid, sizeof(EFI_GUID));
    // PackageListSize of this last entry stays 0, which tells ResetSetupData not to free the
    // package through it; EngineFormSet is freed on its own.
    FormSetList[FormSetCount - 1].FormPackage = Builder.Lists.EngineFormSet;
    // The engine formset has no package list, so it borrows the handle of the first live one.
    // Without live formsets entry 0 is this entry itself and the handle stays 0.
    FormSetList[FormSetCount - 1].HiiHandle = FormSetList[0].HiiHandle;
  }
  FormParseWork()->RootRefCount = 0;
  PageFormSet[0] = FormSetCount - 1;
  {
    UINT32 Slot = 0;
    for (UINT32 J = 1; J < PageCount; J++) {
      SetupPage *Page = SectionPage(J);
      PageClassEntry *Class = SectionPageClass(Page->PageClassIndex);
      PageFormSet[J] = Class == NULL
                           ? FormSetCount - 1
                           : FindFormSetForForm(&Class->FormSetGuid, Class->Class, Class->SubClass, Page->FormId);
      if (Page->ParentPage != 0) continue;
      FormParseWork()->RootRefCount++;
      if (PageFormSet[J] + 1 < FormSetCount) {
        FormSetEntry *Found = &FormSetList[PageFormSet[J]];
        UINT8 *Ref = Builder.Lists.EngineFormSet + ENGINE_FORMSET_HEADER + ENGINE_REF_SIZE * Slot;
        EFI_STRING_ID Title = 0, Help = 0;
        if (ReadU24(Found->FormPackage) >= 4 + 26) {
          Title = GetIfrField16(Found->FormPackage + 4, 18);
          Help = GetIfrField16(Found->FormPackage + 4, 20);
        }
        Ref[0] = EFI_IFR_REF_OP;
        Ref[1] = ENGINE_REF_SIZE;
        WriteU16(Ref + 2, Title);
        WriteU16(Ref + 4, Help);
        TopSlot[J] = Slot + 1;
      }
      // A top page without a live formset still uses up its slot, because the section's root
      // controls name slots by fixed offset. With three top pages of which the second is not live,
      // TopSlot holds 1, 0 and 3.
      Slot++;
    }
  }

  // The section's variables and page classes keep their indexes.
  Status = InitFormParseWorkLists();
  for (UINT32 I = 0; !EFI_ERROR(Status) && SectionVariableTable != NULL && I < SectionVariableTable->Count; I++) {
    Status = AppendVariable((SetupVariable *)((UINT8 *)SectionVariableTable + SectionVariableTable->Offset[I]), NULL);
  }
  for (UINT32 I = 0; !EFI_ERROR(Status) && SectionPageClassTable != NULL && I < SectionPageClassTable->Count; I++) {
    Status = AppendPageIdEntry(SectionPageClass(I));
  }
  if (!EFI_ERROR(Status)) {
    // Blob offset 0: the section's spacer, which zero control offsets name.
    SetupControl *Spacer = SectionControl(0);
    UINT32 Offset = 0;
    Status = AppendControl(Spacer, SetupControlSize(Spacer->DefaultWidth, Spacer->ExtraDefaultCount), &Offset);
  }
  if (EFI_ERROR(Status)) goto Done;
  {
    // Grown by one GUID per section page, so formsets with several pages appear repeatedly. The
    // parser must see the list before the first ParseFormSet below.
    EFI_GUID *Grown = (EFI_GUID *)ResizePool(SectionFormSetGuids, Builder.SectionFormSetGuidCount * sizeof(EFI_GUID),
                                             (Builder.SectionFormSetGuidCount + PageCount) * sizeof(EFI_GUID));
    if (Grown == NULL) {
      Status = EFI_OUT_OF_RESOURCES;
      goto Done;
    }
    SectionFormSetGuids = Grown;
    for (UINT32 J = 0; J < PageCount; J++) {
      PageClassEntry *Class = SectionPageClass(SectionPage(J)->PageClassIndex);
      if (Class != NULL)
        CopyBytes(&SectionFormSetGuids[Builder.SectionFormSetGuidCount], &Class->FormSetGuid, sizeof(EFI_GUID));
      Builder.SectionFormSetGuidCount++;
    }
    FormParseWork()->ParserSectionFormSetGuids = SectionFormSetGuids;
    FormParseWork()->ParserSectionFormSetGuidCount = Builder.SectionFormSetGuidCount;
  }

  // The section's pages, or the parsed formset in place of a changed one.
  {
    UINT32 RefsUsed = 0;
    for (UINT32 J = 0; J < PageCount && !EFI_ERROR(Status); J++) {
      SetupPage *Page = SectionPage(J);
      const UINT32 F = PageFormSet[J];
      // The root and pages without a live formset have no entry. They are still copied, with
      // handle 0, so that section numbers can be mapped.
      FormSetEntry *Entry = (J == 0 || F + 1 >= FormSetCount) ? NULL : &FormSetList[F];
      NewNumber[J] = CONTROL_NO_DESTINATION;
      if (Entry != NULL) {
        // The verdict holds for the whole formset and is remembered, so its pages are either all
        // copied or all replaced by parsed ones.
        if (Use[F] == SectionUseUnknown) Use[F] = DecideSectionUse(F, PageFormSet, PageCount);
        if (Use[F] == SectionUseParse) {
          if (!Entry->Parsed) ParseFormSet(Entry);
          continue;  // the section page is dropped
        }
        // Marks the formset as covered by the section, or the loop over the remaining formsets
        // would parse it a second time.
        Entry->Parsed = 1;
      }
      NewNumber[J] = (UINT16)(J == 0 ? 0 : ParsedPageCount());
      Status = CopySectionPage(J, Page, Entry, TopSlot, PageFormSet, PageCount, &RefsUsed);
      SetupPage *Copied = J == 0 ? NULL : ParsedPage(NewNumber[J]);
      if (Copied != NULL) Copied->Reserved18 = 1;  // renumbered below
    }
    // A dropped page's links lead to the page parsed for the same form.
    for (UINT32 J = 1; J < PageCount && !EFI_ERROR(Status); J++) {
      // Handles only dropped pages of live formsets. The replacement is the parsed page with the
      // same handle and form id; without one the number stays CONTROL_NO_DESTINATION and links to
      // it are cut.
      if (NewNumber[J] != CONTROL_NO_DESTINATION || PageFormSet[J] + 1 >= FormSetCount) continue;
      const UINT64 Handle = (UINT64)(UINTN)FormSetList[PageFormSet[J]].HiiHandle;
      const UINT16 FormId = SectionPage(J)->FormId;
      for (UINT32 N = 1; N < ParsedPageCount(); N++) {
        SetupPage *Parsed = ParsedPage(N);
        if (Parsed != NULL && Parsed->HiiHandle == Handle && Parsed->FormId == FormId) {
          NewNumber[J] = (UINT16)N;
          break;
        }
      }
    }
    if (!EFI_ERROR(Status)) {
      if (FormParseWork()->ParsedRootPage.Data != NULL)
        ((SetupPage *)FormParseWork()->ParsedRootPage.Data)->Reserved18 = 1;
      // Has to wait until dropped pages have their replacement numbers, because copied pages may
      // link to them.
      RenumberSectionPages(NewNumber, PageCount);
    }
  }
  if (EFI_ERROR(Status)) goto Done;

  // Formsets the section does not describe.
  {
    // Counts formsets parsed successfully in this loop, not single pages. Formsets parsed in place
    // of changed section pages are not included.
    UINT64 Parsed = 0;
    for (UINT32 I = 0; I + 1 < FormSetCount; I++) {
      FormSetEntry *Entry = &FormSetList[I];
      if (Entry->FormPackage == NULL || Entry->Parsed) continue;
      if (ParseFormSet(Entry) == EFI_SUCCESS) Parsed++;
    }
    Builder.Lists.DynamicPageCount = Parsed;
    EFI_GUID Guid = DynamicPageCountGuid;
    // Written without the non-volatile attribute, so it lasts only for this boot. If a value cache
    // exists already, its entry is refreshed so that it does not keep the earlier count.
    gRT->SetVariable((CHAR16 *)u"DynamicPageCount", &Guid, EFI_VARIABLE_BOOTSERVICE_ACCESS,
                     sizeof(Parsed), &Parsed);
    if (CurrentValues != NULL) RefreshCachedVariable(VAR_INDEX_DYNAMIC_PAGE_COUNT);
  }

  Status = JoinPageIdList();
  if (!EFI_ERROR(Status)) Status = JoinVariableList();
  if (!EFI_ERROR(Status)) Status = JoinPageList();

Done:
  // Only the scratch arrays are freed here, on success and failure alike; everything else belongs
  // to the run and is released by ResetSetupData.
  FreeAndNull((VOID **)&PageFormSet);
  FreeAndNull((VOID **)&TopSlot);
  FreeAndNull((VOID **)&NewNumber);
  FreeAndNull((VOID **)&Use);
  return Status;
}

// Undoes a run and makes the section tables current again. It also copes with a run that stopped
// early, since the pointers it frees are NULL until they are filled.
EFI_STATUS ResetSetupData(VOID) {
  FreeAndNull((VOID **)&Builder.Lists.HiiHandleList);
  Builder.Lists.HiiHandleCount = 0;
  if (FormSetList != NULL) {
    for (UINT32 I = 0; I < FormSetCount; I++) {
      // Only exported packages have a list size. The engine formset has none and is freed below,
      // so it is not released twice.
      if (FormSetList[I].PackageListSize != 0) FreeAndNull((VOID **)&FormSetList[I].FormPackage);
    }
    FreeAndNull((VOID **)&FormSetList);
  }
  FormSetCount = 0;
  FreeAndNull((VOID **)&Builder.Lists.EngineFormSet);
  Builder.Lists.EngineFormSetSize = 0;
  FreeAndNull((VOID **)&Builder.Lists.RootRefBuffer);
  FreeAndNull((VOID **)&SectionFormSetGuids);
  Builder.SectionFormSetGuidCount = 0;
  // The base returns to the section before the joined pages are freed, so it does not point at
  // released memory.
  if (Builder.SectionBase != NULL) SetupDataBase = Builder.SectionBase;
  FreeAndNull((VOID **)&Builder.JoinedPages);
  FreeAndNull((VOID **)&Builder.JoinedVariables);
  FreeAndNull((VOID **)&Builder.JoinedPageClasses);
  PageTable = SectionPageTable;
  VariableTable = SectionVariableTable;
  PageClassTable = SectionPageClassTable;
  // The work lists and refresh events go; SendForm's choice of formsets stays.
  const BOOLEAN SendForm = FormParseWork()->SendFormMode;
  const EFI_GUID *SendFormGuid = FormParseWork()->SendFormFormSetGuid;
  const BOOLEAN Dynamic = FormParseWork()->DynamicParseMode;
  FormParseResetGlobals();
  FormParseWork()->SendFormMode = SendForm;
  FormParseWork()->SendFormFormSetGuid = SendFormGuid;
  FormParseWork()->DynamicParseMode = Dynamic;
  ControlBlob = NULL;
  for (UINTN I = 0; I < 3; I++) {
    // Unregistering keeps the database from calling back for a finished run, and the next
    // ParseSetupData registers anew. Handles that were never obtained are NULL and skipped.
    if (Builder.PackageNotifyHandles[I] != NULL && HiiDatabaseProtocol() != NULL) {
      HiiDatabaseProtocol()->UnregisterPackageNotify(HiiDatabaseProtocol(), Builder.PackageNotifyHandles[I]);
    }
    Builder.PackageNotifyHandles[I] = NULL;
  }
  Builder.RunActive = FALSE;
  return EFI_SUCCESS;
}

// ---------------------------------------------------------------------------
// Defaults and reload

EFI_STATUS ComputeControlDefaults(VarCacheEntry **Defaults, UINTN Selector) {
  // Starts from a clone of the initial values and writes every control's default over it. On
  // success the caller receives the new cache array; Defaults is not touched on failure.
  if (Defaults == NULL) return EFI_INVALID_PARAMETER;
  VarCacheEntry *Saved = CurrentValues;
  // The live values are hidden only while the clone is made. They are put back before the status
  // is tested, so a failure does not lose them.
  CurrentValues = NULL;
  VarCacheEntry *Cache = NULL;
  EFI_STATUS Status = CloneInitialValues(&Cache);
  CurrentValues = Saved;
  if (EFI_ERROR(Status)) return Status;
  for (UINT32 P = 0; PageTable != NULL && P < PageTable->Count; P++) {
    SetupPage *Page = CurrentPage(P);
    if (Page == NULL || Page->HiiHandle == 0) continue;
    for (UINT32 C = 0; C < Page->ControlCount; C++) {
      SetupControl *Control = (SetupControl *)(ControlBlob + Page->ControlOffsets[C]);
      SetupVariable *Variable = GetSetupVariable(Control->VariableIndex);
      if (Control->DefaultWidth == 0 || Control->Opcode == 0 || Variable == NULL ||
          IsDirectNvramVariable(Control->VariableIndex, Variable)) {
        continue;
      }
      const UINT8 *Op = (const UINT8 *)(UINTN)Control->Opcode;
      UINT16 Width = GetIfrValueWidth(Op);
      // No more bytes are taken than the control stores for a default: with an opcode width of 8
      // and a DefaultWidth of 2, only 2 are written.
      if (Width > Control->DefaultWidth) Width = Control->DefaultWidth;
      if (Width == 0) continue;
      UINT8 *Value =
          Selector == DEFAULTS_SELECTOR_MANUFACTURING ? ControlMfgDefault(Control) : ControlStdDefault(Control);
      AccessCacheValue(TRUE, Cache, Control->VariableIndex, GetIfrVarOffset(Op, Control->VariableIndex), Width, Value);
    }
  }
  *Defaults = Cache;
  return EFI_SUCCESS;
}

// Rebuilds the data and then the value caches. The form-open callbacks run on the fresh pages
// before the caches are built, and the retrieve callbacks run afterwards. The result is that of
// BuildVariableCache; the password step does not change it.
EFI_STATUS ReloadSetupData(VOID) {
  EFI_STATUS Status = ParseSetupData();
  if (EFI_ERROR(Status)) return Status;
  CallbackAllQuestions(BROWSER_ACTION_FORM_OPEN);
  InitDefaultCaches();
  Status = BuildVariableCache(StdDefaultValues);
  CallbackAllQuestions(BROWSER_ACTION_RETRIEVE);
  UINTN Size = 0;
  UINT8 *Password = (UINT8 *)ReadVariableCached(VAR_INDEX_PASSWORD, &Size);
  // A record of up to 80 bytes is padded with zeros to 81 and written back. Once stored it is 81
  // bytes long and fails this test, so later reloads leave it alone.
  if (Password != NULL && Size <= 80) {
    UINT8 Record[81];
    SetBytes(Record, sizeof(Record), 0);
    CopyBytes(Record, Password, Size);
    if (!EFI_ERROR(WriteVariableByIndex(VAR_INDEX_PASSWORD, Record, sizeof(Record)))) {
      // The default caches may still hold the shorter record, so this entry is loaded again in
      // each cache that exists and reaches that index.
      if (StdDefaultValues != NULL && VarCacheArrayCount(StdDefaultValues) > VAR_INDEX_PASSWORD) {
        ReloadCacheEntry(&StdDefaultValues[VAR_INDEX_PASSWORD], VAR_INDEX_PASSWORD);
      }
      if (MfgDefaultValues != NULL && VarCacheArrayCount(MfgDefaultValues) > VAR_INDEX_PASSWORD) {
        ReloadCacheEntry(&MfgDefaultValues[VAR_INDEX_PASSWORD], VAR_INDEX_PASSWORD);
      }
    }
  }
  FreeAndNull((VOID **)&Password);
  FreeInitialValues();
  return Status;
}

VOID SetupBuilderResetGlobals(VOID) {
  // Tests more than RunActive so that joined pages or a formset list left without an active run
  // are released too.
  if (Builder.RunActive || Builder.JoinedPages != NULL || FormSetList != NULL) ResetSetupData();
  FreeAndNull((VOID **)&Builder.Lists.HiiHandleList);
  Builder.Lists.HiiHandleCount = 0;
  // The SendForm handle list is only forgotten, not freed, because this module did not allocate
  // it.
  Builder.Lists.SendFormHandleList = NULL;
  Builder.Lists.SendFormHandleCount = 0;
  Builder.Lists.DynamicPageCount = 0;
  FreeAndNull((VOID **)&Builder.JoinedPages);
  FreeAndNull((VOID **)&Builder.JoinedVariables);
  FreeAndNull((VOID **)&Builder.JoinedPageClasses);
  // Comes last, since it wipes every pointer in the state. SectionBase is cleared as well, so the
  // next ParseSetupData takes it from SetupDataBase again.
  SetBytes(&Builder, sizeof(Builder), 0);
}
