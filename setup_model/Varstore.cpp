// Varstores and page numbering of the form parser.
#include "setup_model/Varstore.h"

#include "efi/Ifr.h"
#include "setup_model/FormParse.h"
#include "setup_model/HelperLib.h"
#include "setup_model/HiiStrings.h"
#include "setup_model/Ifr.h"
#include "setup_model/VarCache.h"

// Turns a formset's varstore opcodes and forms into two lookup tables. ParseVarstoreOpcode claims
// or appends a variable record and notes its index in VarStoreMap, and MapVarstoreIdToVariable
// later resolves a question's varstore id through that map, so the varstores must be parsed before
// their questions. BuildFormIdMap walks a FORM_SET twice to fill FormIdMap, which the form lookups
// then read. The variable records and page classes live in the parser's lists and outlast both
// maps.
VarStoreMapEntry *VarStoreMap = NULL;
UINT32 VarStoreMapCount = 0;

FormIdMapEntry *FormIdMap = NULL;
UINT16 FormIdMapCount = 0;

// Allocated sizes, kept apart from the exported counts. A map's pointer, count and capacity have
// to change together, because the append code compares count with capacity before it writes.
struct VarstoreState {
  UINT32 VarStoreMapCapacity;  // entries allocated at VarStoreMap
  UINT32 FormIdMapCapacity;    // entries allocated at FormIdMap
};

static VarstoreState Maps = {0, 0};

// One less than the name field, which leaves the last place for the terminator.
#define MAX_NAME_CHARS (SETUP_VARIABLE_NAME_LENGTH - 1)

// Assembled byte by byte in little-endian order, so P needs no alignment; opcode fields can start
// at odd addresses.
static UINT32 ReadU32(const UINT8 *P) { return (UINT32)P[0] | ((UINT32)P[1] << 8) | ((UINT32)P[2] << 16) | ((UINT32)P[3] << 24); }
// The second opcode byte holds the length in its low 7 bits and the scope flag in the top bit:
// 0x86 is a 6-byte opcode that opens a scope.
static UINT8 OpLength(const UINT8 *Op) { return (UINT8)(Op[1] & 0x7F); }
static BOOLEAN OpScope(const UINT8 *Op) { return (Op[1] & 0x80) != 0; }

static BOOLEAN SameGuid(const EFI_GUID *A, const EFI_GUID *B) { return BytesCompare(A, B, sizeof(EFI_GUID)) == 0; }

// The ASCII name from Start up to its NUL or End, widened and cut to 39 characters.
static VOID WidenName(const UINT8 *Start, const UINT8 *End, CHAR16 *Name) {
  UINTN Count = 0;
  for (const UINT8 *P = Start; P < End && *P != 0 && Count < MAX_NAME_CHARS; P++) {
    Name[Count++] = (CHAR16)*P;
  }
  Name[Count] = 0;
}

// Just these two spellings match; "SETUP" does not.
static BOOLEAN IsSetupName(const CHAR16 *Name) {
  return WideStrCmp(Name, u"Setup") == 0 || WideStrCmp(Name, u"setup") == 0;
}

// ---------------------------------------------------------------------------
// Varstores

static EFI_STATUS AddMapEntry(UINT32 VarStoreId, UINT32 Index, EFI_HII_HANDLE HiiHandle) {
  // Grows by 16 entries when full. Pointer and capacity are replaced after the resize has
  // succeeded, so a failure leaves the fields describing the map as it was.
  if (VarStoreMapCount == Maps.VarStoreMapCapacity) {
    UINT32 NewCapacity = Maps.VarStoreMapCapacity + 16;
    VarStoreMapEntry *Grown = (VarStoreMapEntry *)ResizePool(
        VarStoreMap, Maps.VarStoreMapCapacity * sizeof(VarStoreMapEntry), NewCapacity * sizeof(VarStoreMapEntry));
    if (Grown == NULL) {
      return EFI_OUT_OF_RESOURCES;
    }
    VarStoreMap = Grown;
    Maps.VarStoreMapCapacity = NewCapacity;
  }
  VarStoreMap[VarStoreMapCount].VarStoreId = VarStoreId;
  VarStoreMap[VarStoreMapCount].VariableIndex = (UINT16)Index;
  VarStoreMap[VarStoreMapCount].HiiHandle = HiiHandle;
  VarStoreMapCount++;
  return EFI_SUCCESS;
}

EFI_STATUS ParseVarstoreOpcode(const UINT8 *Opcode, EFI_HII_HANDLE HiiHandle) {
  if (Opcode == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  const UINT8 Length = OpLength(Opcode);
  const UINT8 *End = Opcode + Length;
  SetupVariable Record;
  // Fields an opcode does not carry stay 0. A plain VARSTORE therefore gets Attributes 0, which
  // the variable cache takes as its default access.
  SetBytes(&Record, sizeof(Record), 0);
  switch (Opcode[0]) {
    case EFI_IFR_VARSTORE_OP:
      if (Length < EFI_IFR_VARSTORE_FIXED_SIZE) {
        return EFI_INVALID_PARAMETER;
      }
      // VARSTORE has the GUID first and the id behind it at byte 18; the other two opcodes have
      // the id at byte 2 and the GUID at byte 4.
      CopyBytes(&Record.Guid, Opcode + 2, sizeof(EFI_GUID));
      Record.VarStoreId = GetIfrField16(Opcode, 18);
      Record.Size = GetIfrField16(Opcode, 20);
      WidenName(Opcode + 22, End, Record.Name);
      break;
    case EFI_IFR_VARSTORE_NAME_VALUE_OP:
      if (Length < sizeof(EFI_IFR_VARSTORE_NAME_VALUE)) {
        return EFI_INVALID_PARAMETER;
      }
      // The opcode carries neither size nor name; both come from the questions, in
      // MapVarstoreIdToVariable.
      Record.VarStoreId = GetIfrField16(Opcode, 2);
      CopyBytes(&Record.Guid, Opcode + 4, sizeof(EFI_GUID));
      Record.Flags = SETUP_VARIABLE_NAME_VALUE;
      break;
    case EFI_IFR_VARSTORE_EFI_OP:
      // The short form ends behind Attributes: no Size and no name.
      if (Length < EFI_IFR_VARSTORE_EFI_SHORT_SIZE) {
        return EFI_INVALID_PARAMETER;
      }
      Record.VarStoreId = GetIfrField16(Opcode, 2);
      CopyBytes(&Record.Guid, Opcode + 4, sizeof(EFI_GUID));
      Record.Attributes = ReadU32(Opcode + 20);
      if (Length >= EFI_IFR_VARSTORE_EFI_FIXED_SIZE) {
        Record.Size = GetIfrField16(Opcode, 24);
        WidenName(Opcode + 26, End, Record.Name);
      }
      Record.Flags = SETUP_VARIABLE_EFI;
      break;
    default:
      return EFI_INVALID_PARAMETER;
  }
  Record.HiiHandle = (UINT64)(UINTN)HiiHandle;

  // Reuse a record of the same storage: for a name/value store the first with the GUID;
  // otherwise the same GUID and name and then one of this formset, the one at index 0, a
  // direct variable, or one no formset has claimed with the same size.
  const BOOLEAN NameValue = Opcode[0] == EFI_IFR_VARSTORE_NAME_VALUE_OP;
  const UINT32 Count = ParsedVariableCount();
  // Count doubles as "none found": the loop ends at the first record taken, and a value still
  // equal to Count leads to the append below.
  UINT32 Taken = Count;
  for (UINT32 Index = 0; Index < Count && Taken == Count; Index++) {
    SetupVariable *Candidate = ParsedVariable(Index);
    if (Candidate == NULL || !SameGuid(&Candidate->Guid, &Record.Guid)) {
      continue;
    }
    if (NameValue) {
      Taken = Index;
    } else if (WideStrCmp(Candidate->Name, Record.Name) == 0) {
      if (Candidate->HiiHandle == Record.HiiHandle || Index == 0 || IsDirectNvramVariable(Index, Candidate) ||
          (Candidate->HiiHandle == 0 && Candidate->Size == Record.Size)) {
        Taken = Index;
      }
    }
  }
  if (Taken < Count) {
    SetupVariable *Claimed = ParsedVariable(Taken);
    Claimed->HiiHandle = Record.HiiHandle;
    Claimed->Flags = Record.Flags;
    Claimed->VarStoreId = Record.VarStoreId;
    if (NameValue) {
      // An empty name marks the record as not yet named, so the next question that refers to this
      // store gives it its name and size.
      Claimed->Name[0] = 0;
    } else {
      Claimed->Size = Record.Size;
    }
  } else {
    // Taken receives the new record's index, so the map entry below is made the same way for a
    // claimed and an appended record.
    EFI_STATUS Status = AppendVariable(&Record, &Taken);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  return AddMapEntry(Record.VarStoreId, Taken, HiiHandle);
}

UINT32 MapVarstoreIdToVariable(UINT32 VarStoreId, EFI_HII_HANDLE HiiHandle, const UINT8 *QuestionOpcode) {
  const VarStoreMapEntry *Entry = NULL;
  // Id and handle must both match, since different formsets may use the same varstore id. The
  // first entry wins when an id was declared twice.
  for (UINT32 I = 0; I < VarStoreMapCount; I++) {
    if (VarStoreMap[I].VarStoreId == VarStoreId && VarStoreMap[I].HiiHandle == HiiHandle) {
      Entry = &VarStoreMap[I];
      break;
    }
  }
  if (Entry == NULL) {
    return 0;
  }
  SetupVariable *Store = ParsedVariable(Entry->VariableIndex);
  if (Store == NULL || (Store->Flags & SETUP_VARIABLE_NAME_VALUE) == 0) {
    return Entry->VariableIndex;
  }
  // Each named value of a name/value store is a variable of its own.
  if (QuestionOpcode == NULL || OpLength(QuestionOpcode) < 12) {
    return Entry->VariableIndex;
  }
  CHAR16 *Text = FetchHiiString(HiiHandle, GetIfrField16(QuestionOpcode, 10), NULL);
  if (Text == NULL) {
    return Entry->VariableIndex;
  }
  // The name is cut before it is compared or stored, so two names that agree in their first 39
  // characters count as the same value. The local copy also lets the fetched string be freed
  // before the returns below.
  CHAR16 Name[SETUP_VARIABLE_NAME_LENGTH];
  UINTN Chars = 0;
  for (; Text[Chars] != 0 && Chars < MAX_NAME_CHARS; Chars++) {
    Name[Chars] = Text[Chars];
  }
  Name[Chars] = 0;
  FreeAndNull((VOID **)&Text);
  const UINT16 Width = GetIfrValueWidth(QuestionOpcode);

  // The first named value takes over the store's own record instead of leaving it unnamed beside
  // the copies.
  if (Store->Name[0] == 0) {
    CopyBytes(Store->Name, Name, (Chars + 1) * sizeof(CHAR16));
    Store->Size = Width;
    return Entry->VariableIndex;
  }
  // Questions that name the same value share its variable, so that an edit of one is not
  // overwritten by the other's copy when both are written back.
  const UINT32 Count = ParsedVariableCount();
  // The store's own record is among the candidates, so a second question with the first name gets
  // that index back.
  for (UINT32 Index = 0; Index < Count; Index++) {
    SetupVariable *Candidate = ParsedVariable(Index);
    if (Candidate != NULL && (Candidate->Flags & SETUP_VARIABLE_NAME_VALUE) != 0 &&
        (Candidate->HiiHandle == Store->HiiHandle || Candidate->HiiHandle == 0) &&
        SameGuid(&Candidate->Guid, &Store->Guid) && WideStrCmp(Candidate->Name, Name) == 0) {
      Candidate->HiiHandle = Store->HiiHandle;  // a value its formset let go is taken back
      // The shared variable keeps the widest width asked for: questions of 1, 2 and 1 bytes leave
      // it at 2.
      if (Candidate->Size < Width) {
        Candidate->Size = Width;
      }
      return Index;
    }
  }
  // The copy inherits the store's GUID, id, flags and handle; name and size are its own. The whole
  // name field is cleared first so that no tail of the store's name remains behind a shorter one.
  SetupVariable Copy;
  CopyBytes(&Copy, Store, sizeof(Copy));
  SetBytes(Copy.Name, sizeof(Copy.Name), 0);
  CopyBytes(Copy.Name, Name, (Chars + 1) * sizeof(CHAR16));
  Copy.Size = Width;
  UINT32 NewIndex = 0;
  if (EFI_ERROR(AppendVariable(&Copy, &NewIndex))) {
    return Entry->VariableIndex;
  }
  return NewIndex;
}

// *Index is written on a match alone, so a caller that gets FALSE still has its old value there.
BOOLEAN FindSetupVariable(const EFI_GUID *Guid, UINT32 *Index) {
  if (Guid == NULL) {
    return FALSE;
  }
  const UINT32 Count = ParsedVariableCount();
  for (UINT32 I = 0; I < Count; I++) {
    SetupVariable *Variable = ParsedVariable(I);
    if (Variable != NULL && SameGuid(&Variable->Guid, Guid) && IsSetupName(Variable->Name)) {
      if (Index != NULL) {
        *Index = I;
      }
      return TRUE;
    }
  }
  return FALSE;
}

EFI_STATUS AddPageId(const EFI_GUID *Guid, UINT16 Class, UINT16 SubClass, UINT16 *Index) {
  if (Guid == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  // Taken before the append, the count is also the index the new entry will have: with 3 entries
  // present the new one is number 3.
  const UINT32 Count = ParsedPageClassCount();
  for (UINT32 I = 0; I < Count; I++) {
    PageClassEntry *Entry = ParsedPageClass(I);
    if (Entry != NULL && Entry->Class == Class && Entry->SubClass == SubClass && SameGuid(&Entry->FormSetGuid, Guid)) {
      if (Index != NULL) {
        *Index = (UINT16)I;
      }
      return EFI_SUCCESS;
    }
  }
  PageClassEntry Record;
  CopyBytes(&Record.FormSetGuid, Guid, sizeof(EFI_GUID));
  Record.Class = Class;
  Record.SubClass = SubClass;
  EFI_STATUS Status = AppendPageIdEntry(&Record);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Index != NULL) {
    *Index = (UINT16)Count;
  }
  return EFI_SUCCESS;
}

// ---------------------------------------------------------------------------
// Page numbering

static FormIdMapEntry *FindFormEntry(UINT16 FormId) {
  for (UINT16 I = 0; I < FormIdMapCount; I++) {
    if (FormIdMap[I].FormId == FormId) {
      return &FormIdMap[I];
    }
  }
  return NULL;
}

// Page 0 stands for an entry without a FORM, so callers must not ask for it; the parent walk stops
// at 0 before it gets here.
static FormIdMapEntry *FindPageEntry(UINT16 Page) {
  for (UINT16 I = 0; I < FormIdMapCount; I++) {
    if (FormIdMap[I].PageNumber == Page) {
      return &FormIdMap[I];
    }
  }
  return NULL;
}

// Calls Visit for every opcode inside the FORM_SET's scope (nested scopes included), in
// order; stops at the END that closes the FORM_SET, at the package end or at an opcode
// whose length is below 2 or that runs past the package.
template <typename Visitor>
static VOID WalkFormSet(const UINT8 *FormSet, const UINT8 *PackageEnd, Visitor Visit) {
  // The FORM_SET's own scope counts as 1, so its closing END brings the depth to 0.
  UINTN Depth = 1;
  const UINT8 *P = FormSet + OpLength(FormSet);
  while (P + 2 <= PackageEnd && Depth > 0) {
    const UINT8 Length = OpLength(P);
    // A length of 0 would leave P in place and the loop would never end; the second test keeps the
    // visitor's reads inside the package.
    if (Length < 2 || Length > (UINTN)(PackageEnd - P)) {
      return;
    }
    if (P[0] == EFI_IFR_END_OP) {
      Depth--;
    } else {
      Visit(P, Length);
      if (OpScope(P)) {
        Depth++;
      }
    }
    P += Length;
  }
}

EFI_STATUS BuildFormIdMap(const UINT8 *FormSetOpcode, const UINT8 *PackageEnd, UINT16 FirstPage) {
  // The old map goes first, so a failure below leaves an empty map, not the previous formset's
  // pages.
  FreeFormIdMap();
  if (FormSetOpcode == NULL || PackageEnd == NULL || PackageEnd < FormSetOpcode + 2 ||
      FormSetOpcode[0] != EFI_IFR_FORM_SET_OP || OpLength(FormSetOpcode) < 2 ||
      OpLength(FormSetOpcode) > (UINTN)(PackageEnd - FormSetOpcode)) {
    return EFI_INVALID_PARAMETER;
  }
  // Pass 1: the distinct form ids of forms and REF targets, for the map's room.
  UINTN IdCapacity = 100;
  UINTN IdCount = 0;
  UINT16 *Ids = (UINT16 *)PoolAlloc(IdCapacity * sizeof(UINT16));
  if (Ids == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  // The visitor cannot stop the walk, so a failed resize is remembered here and reported once the
  // list has been freed.
  BOOLEAN Failed = FALSE;
  WalkFormSet(FormSetOpcode, PackageEnd, [&](const UINT8 *Op, UINT8 Length) {
    UINT16 Id;
    if ((Op[0] == EFI_IFR_FORM_OP || Op[0] == EFI_IFR_FORM_MAP_OP) && Length >= 4) {
      Id = GetIfrField16(Op, 2);
    } else if (Op[0] == EFI_IFR_REF_OP && Length >= sizeof(EFI_IFR_REF)) {
      // A REF's target form id follows the 13 bytes of opcode and question header.
      Id = GetIfrField16(Op, 13);
    } else {
      return;
    }
    for (UINTN I = 0; I < IdCount; I++) {
      if (Ids[I] == Id) {
        return;
      }
    }
    if (IdCount == IdCapacity) {
      UINT16 *Grown = (UINT16 *)ResizePool(Ids, IdCapacity * sizeof(UINT16), (IdCapacity + 50) * sizeof(UINT16));
      if (Grown == NULL) {
        Failed = TRUE;
        return;
      }
      Ids = Grown;
      IdCapacity += 50;
    }
    Ids[IdCount++] = Id;
  });
  FreeAndNull((VOID **)&Ids);
  if (Failed) {
    return EFI_OUT_OF_RESOURCES;
  }
  // A second FORM with an id that already has a page takes an entry of its own, beyond the
  // distinct ids counted. The 20 spare entries hold such repeats, and the adds below check the
  // capacity once those are used up.
  Maps.FormIdMapCapacity = (UINT32)IdCount + 20;
  FormIdMap = (FormIdMapEntry *)PoolAllocZeroed(Maps.FormIdMapCapacity * sizeof(FormIdMapEntry));
  if (FormIdMap == NULL) {
    Maps.FormIdMapCapacity = 0;
    return EFI_OUT_OF_RESOURCES;
  }

  // Pass 2: page numbers in form order, parents from the REFs.
  UINT32 Next = FirstPage;
  BOOLEAN HaveFirstForm = FALSE;
  UINT16 FirstFormId = 0;
  UINT16 CurrentFormId = 0;
  WalkFormSet(FormSetOpcode, PackageEnd, [&](const UINT8 *Op, UINT8 Length) {
    if ((Op[0] == EFI_IFR_FORM_OP || Op[0] == EFI_IFR_FORM_MAP_OP) && Length >= 4) {
      const UINT16 FormId = GetIfrField16(Op, 2);
      if (!HaveFirstForm) {
        HaveFirstForm = TRUE;
        FirstFormId = FormId;
      }
      FormIdMapEntry *Entry = FindFormEntry(FormId);
      // Page 0 means that a REF named this form before its FORM came. Filling in the page keeps
      // the parent that REF recorded.
      if (Entry != NULL && Entry->PageNumber == 0) {
        Entry->PageNumber = (UINT16)Next;  // completes the entry an earlier REF added
      } else if (FormIdMapCount < Maps.FormIdMapCapacity) {
        FormIdMap[FormIdMapCount++] = {FormId, 0, (UINT16)Next};
      }
      CurrentFormId = FormId;
      // Advances even when no entry could be added, so later forms keep the number that their
      // position gives them.
      Next++;
    } else if (Op[0] == EFI_IFR_REF_OP && Length >= sizeof(EFI_IFR_REF)) {
      const UINT16 Target = GetIfrField16(Op, 13);
      // Next is already one past the current form. With FirstPage 10 the first form gets 10, Next
      // becomes 11, and a REF inside that form records parent 10.
      const UINT16 Holder = (UINT16)(Next - 1);  // the page that holds the REF
      FormIdMapEntry *Entry = FindFormEntry(Target);
      if (Entry == NULL) {
        if (FormIdMapCount < Maps.FormIdMapCapacity) {
          FormIdMap[FormIdMapCount++] = {Target, Holder, 0};
        }
      } else if (!(HaveFirstForm && Target == FirstFormId) && Target != CurrentFormId) {
        Entry->ParentPage = Holder;
      }
    }
  });

  // A parent chain that runs in a circle without reaching the first form's page is cut:
  // the first form's page becomes the parent of the entry where the walk began. A chain is
  // at most FormIdMapCount long unless it circles.
  for (UINT16 I = 0; I < FormIdMapCount; I++) {
    FormIdMapEntry *Start = &FormIdMap[I];
    if (Start->PageNumber == 0) {
      continue;
    }
    const FormIdMapEntry *Current = Start;
    UINT32 Steps = 0;
    while (Current != NULL && Current->ParentPage != 0 && Current->ParentPage != FirstPage) {
      // With first page 10 and pages 11 and 12 as each other's parent, the walk from 11 meets 11
      // again and sets its parent to 10; the walk from 12 then ends at 10. The step limit catches
      // a start that leads into a circle without being part of it, such as 13 to 11 to 12 to 11.
      if (Current->ParentPage == Start->PageNumber || Steps > FormIdMapCount) {
        Start->ParentPage = FirstPage;
        break;
      }
      Steps++;
      Current = FindPageEntry(Current->ParentPage);
    }
  }
  return EFI_SUCCESS;
}

UINT16 LookupFormPage(UINT16 FormId) {
  FormIdMapEntry *Entry = FindFormEntry(FormId);
  return Entry != NULL ? Entry->PageNumber : 0;
}

UINT16 LookupFormParent(UINT16 FormId) {
  FormIdMapEntry *Entry = FindFormEntry(FormId);
  return Entry != NULL ? Entry->ParentPage : 0;
}

VOID FreeVarStoreMap(VOID) {
  FreeAndNull((VOID **)&VarStoreMap);
  // Count and capacity return to 0 with the pointer; a capacity left behind would let AddMapEntry
  // write without allocating.
  VarStoreMapCount = 0;
  Maps.VarStoreMapCapacity = 0;
}

VOID FreeFormIdMap(VOID) {
  FreeAndNull((VOID **)&FormIdMap);
  // With the count at 0 the form lookups find nothing and return 0 without touching the array.
  FormIdMapCount = 0;
  Maps.FormIdMapCapacity = 0;
}

VOID VarstoreResetGlobals(VOID) {
  FreeVarStoreMap();
  FreeFormIdMap();
}
