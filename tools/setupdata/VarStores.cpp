// Varstores: variable records from VARSTORE, VARSTORE_NAME_VALUE and VARSTORE_EFI, the
// claim of an existing record, and each question's variable index.
#define SETUP_DATA_RECORDS_ONLY
#include <algorithm>

#include "efi/Ifr.h"
#include "setup_model/SetupData.h"
#include "tools/setupdata/Generator_private.h"

namespace setupdata {

namespace {

constexpr size_t kMaxNameLength = SETUP_VARIABLE_NAME_LENGTH - 1;

// The ASCII name from Offset up to its NUL or the opcode's end, widened and cut.
std::u16string AsciiName(const FormPackage &Pkg, size_t Offset, size_t End) {
  std::u16string Name;
  for (; Offset < End && Pkg.U8(Offset) != 0 && Name.size() < kMaxNameLength; Offset++)
    Name.push_back(static_cast<CHAR16>(Pkg.U8(Offset)));
  return Name;
}

}  // namespace

bool IsDirectVariable(UINT32 Index, const VariableRecord &Variable) {
  return (Variable.Flags & SETUP_VARIABLE_EFI) != 0 || (Index >= 1 && Index <= 15) || (Index >= 22 && Index <= 25) ||
         (Index >= 47 && Index <= 54);
}

bool FormSetParser::HasSetupVariable(const EFI_GUID &Guid) const {
  for (const VariableRecord &Variable : State_.Model->Variables)
    if (SameGuid(Variable.Guid, Guid) && (Variable.Name == u"Setup" || Variable.Name == u"setup")) return true;
  return false;
}

void FormSetParser::ParseVarstoreOpcode(const IfrOp &Op) {
  VariableRecord Record;
  UINT16 VarStoreId = 0;
  const size_t End = Op.Offset + Op.Length;
  switch (Op.Code) {
    case EFI_IFR_VARSTORE_OP:
      Pkg_.Need(Op, EFI_IFR_VARSTORE_FIXED_SIZE, "VARSTORE");
      Record.Guid = Pkg_.Guid(Op.Offset + 2);
      VarStoreId = Pkg_.U16(Op.Offset + 18);
      Record.Size = Pkg_.U16(Op.Offset + 20);
      Record.Name = AsciiName(Pkg_, Op.Offset + 22, End);
      break;
    case EFI_IFR_VARSTORE_NAME_VALUE_OP:
      Pkg_.Need(Op, sizeof(EFI_IFR_VARSTORE_NAME_VALUE), "VARSTORE_NAME_VALUE");
      VarStoreId = Pkg_.U16(Op.Offset + 2);
      Record.Guid = Pkg_.Guid(Op.Offset + 4);
      Record.Flags = SETUP_VARIABLE_NAME_VALUE;
      break;
    default:  // VARSTORE_EFI; the short form has no Size and no name
      Pkg_.Need(Op, EFI_IFR_VARSTORE_EFI_SHORT_SIZE, "VARSTORE_EFI");
      VarStoreId = Pkg_.U16(Op.Offset + 2);
      Record.Guid = Pkg_.Guid(Op.Offset + 4);
      Record.Attributes = Pkg_.U32(Op.Offset + 20);
      if (Op.Length >= EFI_IFR_VARSTORE_EFI_FIXED_SIZE) {
        Record.Size = Pkg_.U16(Op.Offset + 24);
        Record.Name = AsciiName(Pkg_, Op.Offset + 26, End);
      }
      Record.Flags = SETUP_VARIABLE_EFI;
      break;
  }
  Record.VarStoreId = VarStoreId;
  Record.ClaimedBy = Handle_;

  // Reuse a record of the same storage: the first with the GUID for a name/value store;
  // for the others the same GUID and name, and then one of this formset, the one at index
  // 0, a direct variable, or an unclaimed one of the same size.
  std::vector<VariableRecord> &Variables = State_.Model->Variables;
  const bool NameValue = Op.Code == EFI_IFR_VARSTORE_NAME_VALUE_OP;
  UINT32 Taken = 0;
  bool Found = false;
  for (UINT32 Index = 0; Index < Variables.size() && !Found; Index++) {
    VariableRecord &Candidate = Variables[Index];
    if (!SameGuid(Candidate.Guid, Record.Guid)) continue;
    if (NameValue) {
      Found = true;
    } else if (Candidate.Name == Record.Name) {
      Found = Candidate.ClaimedBy == Handle_ || Index == 0 || IsDirectVariable(Index, Candidate) ||
              (Candidate.ClaimedBy == 0 && Candidate.Size == Record.Size);
    }
    if (Found) Taken = Index;
  }
  if (Found) {
    VariableRecord &Claimed = Variables[Taken];
    Claimed.ClaimedBy = Handle_;
    Claimed.Flags = Record.Flags;
    Claimed.VarStoreId = VarStoreId;
    if (NameValue)
      Claimed.Name.clear();
    else
      Claimed.Size = Record.Size;
  } else {
    Taken = State_.AppendVariable(Record);
  }
  VarStores_.push_back({VarStoreId, Taken});
}

UINT32 FormSetParser::MapVarstoreIdToVariable(UINT16 VarStoreId, const IfrOp &Question) {
  const VarStoreMapEntry *Entry = nullptr;
  for (const VarStoreMapEntry &Candidate : VarStores_)
    if (Candidate.VarStoreId == VarStoreId) {
      Entry = &Candidate;
      break;
    }
  if (Entry == nullptr) return 0;
  std::vector<VariableRecord> &Variables = State_.Model->Variables;
  if (!(Variables[Entry->Index].Flags & SETUP_VARIABLE_NAME_VALUE)) return Entry->Index;

  // Each named value of a name/value store is a variable of its own.
  const auto Text = Strings_.find(Pkg_.U16(Question.Offset + 10));
  if (Text == Strings_.end()) return Entry->Index;
  const std::u16string Name = Text->second.substr(0, kMaxNameLength);
  const UINT16 Width = IfrValueWidth(Pkg_, Question);
  VariableRecord &Store = Variables[Entry->Index];
  if (Store.Name.empty()) {
    Store.Name = Name;
    Store.Size = Width;
    return Entry->Index;
  }
  // Questions that share a named value share its variable, so that an edit of one is not
  // overwritten by the other's copy when both are written back.
  for (UINT32 Index = 0; Index < Variables.size(); Index++) {
    VariableRecord &Candidate = Variables[Index];
    if ((Candidate.Flags & SETUP_VARIABLE_NAME_VALUE) && Candidate.ClaimedBy == Handle_ &&
        SameGuid(Candidate.Guid, Store.Guid) && Candidate.Name == Name) {
      Candidate.Size = std::max(Candidate.Size, Width);
      return Index;
    }
  }
  VariableRecord Copy = Store;
  Copy.Name = Name;
  Copy.Size = Width;
  return State_.AppendVariable(Copy);
}

}  // namespace setupdata
