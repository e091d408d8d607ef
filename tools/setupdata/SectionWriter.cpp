// The section's bytes: sub-type GUID, header and tables in the driver's record layouts.
#define SETUP_DATA_RECORDS_ONLY
#include <algorithm>
#include <cstring>
#include <string>

#include "efi/Guids.h"
#include "setup_model/SetupData.h"
#include "tools/setupdata/SetupDataGen.h"

namespace setupdata {

namespace {

// Turns a finished SetupDataModel into the bytes of the setup data section and supplies the CRC-32
// stored in it. Serialize checks the counts that must fit narrow fields, writes the GUID and a
// blank header, then appends each table through Writer, noting its offset in a local header.
// Offset tables go out with zero slots that are patched as each record's place becomes known. The
// completed header is copied over the blank one last, and the checksum is taken after that, so the
// order of these steps matters.
const EFI_GUID kSetupDataSectionGuid = gSetupDataSectionGuid;

// Appends to the section; offsets are taken relative to the header (16 bytes in).
class Writer {
 public:
  // The GUID must already be in the buffer, because HeaderOffset subtracts its 16 bytes from the
  // size and would wrap on an empty one.
  explicit Writer(Bytes *Out) : Out_(Out) {}

  size_t HeaderOffset() const { return Out_->size() - kHeaderStart; }
  void Align8() {
    while (HeaderOffset() % 8) Out_->push_back(0);
  }
  // Appending can move the buffer, so a pointer from At is good only until the next append.
  void Put(const void *Data, size_t Size) {
    const UINT8 *Bytes = static_cast<const UINT8 *>(Data);
    Out_->insert(Out_->end(), Bytes, Bytes + Size);
  }
  void PutU32(UINT32 Value) { Put(&Value, sizeof(Value)); }
  // Overwrites four bytes in place; they must have been appended before, as the buffer is not
  // grown.
  void PatchU32(size_t HeaderRelative, UINT32 Value) {
    std::memcpy(Out_->data() + kHeaderStart + HeaderRelative, &Value, sizeof(Value));
  }
  UINT8 *At(size_t HeaderRelative) { return Out_->data() + kHeaderStart + HeaderRelative; }

  static constexpr size_t kHeaderStart = sizeof(EFI_GUID);

 private:
  Bytes *Out_;
};

// An offset table of Count entries whose values are patched in later; returns its offset.
size_t PutOffsetTable(Writer &W, size_t Count) {
  // The count comes first, so slot k lies at Table + 4 + 4 * k: for a table at 0x80, slot 2 is at
  // 0x8C.
  const size_t Table = W.HeaderOffset();
  W.PutU32(static_cast<UINT32>(Count));
  for (size_t Index = 0; Index < Count; Index++) W.PutU32(0);
  return Table;
}

void PutControl(Writer &W, const ControlRecord &Control) {
  SetupControl Header;
  // Clears reserved fields and any padding, so the same model gives the same bytes and CRC.
  std::memset(&Header, 0, sizeof(Header));
  Header.VariableIndex = Control.VariableIndex;
  Header.QuestionId = Control.QuestionId;
  Header.DeviceStringId = Control.DeviceStringId;
  // The cast loses nothing, as Serialize has refused more than 255 extras.
  Header.ExtraDefaultCount = static_cast<UINT8>(Control.Extras.size());
  Header.TargetQuestionId = Control.TargetQuestionId;
  Header.Type = Control.Type;
  Header.Page = Control.Page;
  Header.DestinationPage = Control.DestinationPage;
  Header.Flags = Control.Flags;
  Header.HelpId = Control.HelpId;
  Header.SequenceKey = Control.SequenceKey;
  Header.Opcode = Control.Opcode;
  Header.ConditionScope = Control.ConditionScope;
  Header.DefaultWidth = Control.DefaultWidth;
  Header.DefaultWidth2 = Control.DefaultWidth;
  Header.PromptId = Control.PromptId;
  W.Put(&Header, sizeof(Header));
  const size_t Width = Control.DefaultWidth;
  auto PutValue = [&](const Bytes &Value) {
    // Each value takes exactly Width bytes, cut or zero-filled: with width 2, the single byte 05
    // is written as 05 00. A width of 0 writes nothing.
    Bytes Fitted(Width, 0);
    std::copy_n(Value.begin(), std::min(Width, Value.size()), Fitted.begin());
    if (Width) W.Put(Fitted.data(), Width);
  };
  PutValue(Control.MfgDefault);
  PutValue(Control.StdDefault);
  for (const ExtraDefault &Extra : Control.Extras) {
    // An extra default is a 2-byte id followed by its value, with no padding between entries.
    W.Put(&Extra.DefaultId, sizeof(Extra.DefaultId));
    PutValue(Extra.Value);
  }
}

}  // namespace

// Works a byte at a time from a table built on the first call. An empty input gives 0, as the
// initial and final XOR cancel.
UINT32 Crc32(const UINT8 *Data, size_t Size) {
  static UINT32 Table[256];
  static bool Ready = false;
  if (!Ready) {
    for (UINT32 Index = 0; Index < 256; Index++) {
      UINT32 Value = Index;
      // Shifts out one bit and folds in the polynomial when that bit was 1. Index 128 shifts down
      // to 1 in seven steps, and the eighth makes Table[128] equal 0xEDB88320.
      for (int Bit = 0; Bit < 8; Bit++) Value = (Value & 1) ? (Value >> 1) ^ 0xEDB88320U : Value >> 1;
      Table[Index] = Value;
    }
    Ready = true;
  }
  UINT32 Crc = 0xFFFFFFFFU;
  for (size_t Index = 0; Index < Size; Index++) Crc = Table[(Crc ^ Data[Index]) & 0xFF] ^ (Crc >> 8);
  return Crc ^ 0xFFFFFFFFU;
}

bool Serialize(const SetupDataModel &Model, Bytes *Section, std::string *Error) {
  Section->clear();
  Error->clear();
  if (Model.Pages.size() > 0xFFFF || Model.PageClasses.size() > 0xFFFF) {
    *Error = "more pages or page classes than 16-bit numbers hold";
    return false;
  }
  for (const ControlRecord &Control : Model.Controls)
    if (Control.Extras.size() > 0xFF) {
      *Error = "a control has more than 255 extra defaults";
      return false;
    }
  // The name must be shorter than its array so that at least one zero stays behind it as
  // terminator.
  for (const VariableRecord &Variable : Model.Variables)
    if (Variable.Name.size() >= SETUP_VARIABLE_NAME_LENGTH) {
      *Error = "a variable name is longer than 39 characters";
      return false;
    }

  Bytes &Out = *Section;
  Out.insert(Out.end(), reinterpret_cast<const UINT8 *>(&kSetupDataSectionGuid),
             reinterpret_cast<const UINT8 *>(&kSetupDataSectionGuid) + sizeof(EFI_GUID));
  Writer W(&Out);
  SetupDataHeader Header;
  std::memset(&Header, 0, sizeof(Header));
  // Reserves the header's space; its real contents are known only once the tables are placed.
  W.Put(&Header, sizeof(Header));

  W.Align8();
  Header.ScreenTitleOffset = static_cast<UINT32>(W.HeaderOffset());
  ScreenTitleRecord Title;
  std::memset(&Title, 0, sizeof(Title));
  Title.TitleId = Model.TitleStringId;
  Title.SubTitleId = Model.SubTitleStringId;
  W.Put(&Title, sizeof(Title));

  // Pages: the offset table, then the pages; offsets relative to the header.
  W.Align8();
  const size_t Pages = PutOffsetTable(W, Model.Pages.size());
  Header.PageTableOffset = static_cast<UINT32>(Pages);
  for (size_t Index = 0; Index < Model.Pages.size(); Index++) {
    const PageRecord &Page = Model.Pages[Index];
    W.Align8();
    W.PatchU32(Pages + 4 + 4 * Index, static_cast<UINT32>(W.HeaderOffset()));
    SetupPage Record;
    std::memset(&Record, 0, sizeof(Record));
    Record.PageClassIndex = Page.PageClassIndex;
    Record.FormId = Page.FormId;
    Record.TitleId = Page.TitleId;
    Record.PageNumber = Page.PageNumber;
    Record.ParentPage = Page.ParentPage;
    Record.Flags = Page.Flags;
    Record.ControlCount = static_cast<UINT32>(Page.ControlOffsets.size());
    W.Put(&Record, sizeof(Record));
    // These offsets count from the start of the control blob, not from the header, and so need no
    // patching.
    for (UINT32 Offset : Page.ControlOffsets) W.PutU32(Offset);
  }

  // The control blob, each record at its own 8-byte-aligned blob offset.
  W.Align8();
  const size_t Blob = W.HeaderOffset();
  Header.ControlBlobOffset = static_cast<UINT32>(Blob);
  // Controls must come in ascending BlobOffset order. Gaps are filled with zeros: a 69-byte record
  // at 64 ends at 133, so three zeros precede one at 136. A record that would start before the end
  // of the last one fails.
  for (const ControlRecord &Control : Model.Controls) {
    while (W.HeaderOffset() < Blob + Control.BlobOffset) Out.push_back(0);
    if (W.HeaderOffset() != Blob + Control.BlobOffset) {
      *Error = "control blob offsets overlap";
      Section->clear();
      return false;
    }
    PutControl(W, Control);
  }

  // Variables: offsets relative to the table.
  W.Align8();
  const size_t Variables = PutOffsetTable(W, Model.Variables.size());
  Header.VariableTableOffset = static_cast<UINT32>(Variables);
  for (size_t Index = 0; Index < Model.Variables.size(); Index++) {
    const VariableRecord &Variable = Model.Variables[Index];
    W.Align8();
    // Unlike page offsets, these count from the table itself: with two variables and the table at
    // 0x200, the slots end at 0x20C, the first record is aligned to 0x210, and its entry is 0x10.
    W.PatchU32(Variables + 4 + 4 * Index, static_cast<UINT32>(W.HeaderOffset() - Variables));
    SetupVariable Record;
    std::memset(&Record, 0, sizeof(Record));
    Record.Guid = Variable.Guid;
    if (!Variable.Name.empty())
      std::memcpy(Record.Name, Variable.Name.data(), Variable.Name.size() * sizeof(CHAR16));
    Record.Attributes = Variable.Attributes;
    Record.VarStoreId = Variable.VarStoreId;
    Record.Flags = Variable.Flags;
    Record.Size = Variable.Size;
    W.Put(&Record, sizeof(Record));
  }

  // Package lengths, ended by the special-control table that follows at once.
  W.Align8();
  Header.PackageLengthTableOffset = static_cast<UINT32>(W.HeaderOffset());
  for (const PackageLengthRecord &Length : Model.PackageLengths) {
    PackageLengthEntry Entry;
    // The length is kept to 24 bits, the width of a package header's length field; the CRC goes in
    // the second word.
    Entry.PackageLength = Length.Length & 0xFFFFFF;
    Entry.Reserved = Length.Crc32;
    W.Put(&Entry, sizeof(Entry));
  }

  // No Align8 before this table: padding here would look like part of the length table, which has
  // no count of its own.
  const size_t Special = PutOffsetTable(W, Model.SpecialControls.size());
  Header.SpecialControlTableOffset = static_cast<UINT32>(Special);
  for (size_t Index = 0; Index < Model.SpecialControls.size(); Index++) {
    const SpecialControl &Record = Model.SpecialControls[Index];
    W.Align8();
    W.PatchU32(Special + 4 + 4 * Index, static_cast<UINT32>(W.HeaderOffset() - Special));
    // The fixed part is 16 + 4 + 4 + 16 = 40 bytes, which puts the paths at +0x28.
    W.Put(&Record.VarStoreGuid, sizeof(EFI_GUID));
    W.PutU32(Record.Kind);
    W.PutU32(Record.Flags);
    W.Put(&Record.FileGuid, sizeof(EFI_GUID));
    if (!Record.Paths.empty()) W.Put(Record.Paths.data(), Record.Paths.size() * sizeof(CHAR16));
    // The terminator is written even without paths, so a reader always finds an end to the list.
    const CHAR16 Nul = 0;
    W.Put(&Nul, sizeof(Nul));
  }

  // Page classes: offsets relative to the table, records contiguous.
  W.Align8();
  const size_t Classes = PutOffsetTable(W, Model.PageClasses.size());
  Header.PageClassTableOffset = static_cast<UINT32>(Classes);
  for (size_t Index = 0; Index < Model.PageClasses.size(); Index++) {
    const PageClassRecord &Class = Model.PageClasses[Index];
    W.PatchU32(Classes + 4 + 4 * Index, static_cast<UINT32>(W.HeaderOffset() - Classes));
    PageClassEntry Entry;
    Entry.FormSetGuid = Class.FormSetGuid;
    Entry.Class = Class.Class;
    Entry.SubClass = Class.SubClass;
    W.Put(&Entry, sizeof(Entry));
  }
  // The tail padding is part of the data, so it is counted in DataSize and covered by the CRC.
  W.Align8();

  const size_t DataSize = W.HeaderOffset();
  // Offsets cast to 32 bits above may have been cut if the section grew this large, so the whole
  // result is dropped.
  if (Out.size() > 0xFFFFFFFFULL) {
    *Error = "the section outgrows 32-bit offsets";
    Section->clear();
    return false;
  }
  // Bytes the driver does not read: signature, version, size of the data from the header
  // on, the CRC-32 of that data (taken with this field 0), and the formset count.
  std::memcpy(Header.Reserved00, kSetupDataSignature, sizeof(kSetupDataSignature));
  const UINT32 Version = kSetupDataVersion, Size = static_cast<UINT32>(DataSize);
  std::memcpy(Header.Reserved00 + 8, &Version, 4);
  std::memcpy(Header.Reserved00 + 12, &Size, 4);
  Header.EngineFormSetGuid = Model.EngineFormSetGuid;
  const UINT32 FormSets = static_cast<UINT32>(Model.FormSets.size());
  std::memcpy(Header.Reserved24, &FormSets, 4);
  // The CRC field at +16 is still 0 in this copy, and the checksum must be taken in that state.
  // The CRC is then written straight into the buffer; a reader has to zero the field again to
  // check it.
  std::memcpy(W.At(0), &Header, sizeof(Header));
  const UINT32 Crc = Crc32(W.At(0), DataSize);
  std::memcpy(W.At(16), &Crc, 4);
  return true;
}

}  // namespace setupdata
