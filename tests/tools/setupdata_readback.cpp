// The generated section read back by the driver: packed into the driver's own file of an
// emulated firmware volume, found and mapped by the driver's loader, and compared record by
// record and field by field with what the generator made; and a damaged section refused.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "efi/Guids.h"
#include "efi/Ifr.h"
#include "efi/Protocol/FirmwareVolume2.h"
#include "emu/fv/FirmwareVolume.h"
#include "setup_model/SetupData.h"
#include "tests/common/PlatformTest.h"
#include "tools/board/DemoBoard.h"
#include "tools/fvbuild/FvBuild.h"
#include "tools/hiibuild/IfrWriter.h"
#include "tools/hiibuild/PackageList.h"
#include "tools/hiibuild/StringPackage.h"
#include "tools/setupdata/SetupDataGen.h"

namespace {

using setupdata::Bytes;

const EFI_GUID kFormSet = {0x1E5A7C32, 0x4B6D, 0x4F80, {0x91, 0xA2, 0xB3, 0xC4, 0xD5, 0xE6, 0xF7, 0x08}};
const EFI_GUID kStore = {0x2F6B8D43, 0x5C7E, 0x4091, {0xA2, 0xB3, 0xC4, 0xD5, 0xE6, 0xF7, 0x08, 0x19}};
const EFI_GUID kOtherSubType = {0x3A7C9E54, 0x6D8F, 0x41A2, {0xB3, 0xC4, 0xD5, 0xE6, 0xF7, 0x08, 0x19, 0x2A}};

// Set by CaptureImageHandle and read by LoadAndMap, which needs the started image's handle to pass
// to the loader.
EFI_HANDLE gStartedImage = nullptr;

// Registered as the driver's entry point. It just keeps its handle and returns success, so
// starting the image does not yet load setup data; LoadAndMap calls the loader itself and can look
// at its status.
EFI_STATUS EFIAPI CaptureImageHandle(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *) {
  gStartedImage = ImageHandle;
  return EFI_SUCCESS;
}

hiibuild::QuestionHeader Q(UINT16 Id, UINT16 Store, UINT16 Offset, UINT8 Flags = 0) {
  hiibuild::QuestionHeader q;
  q.Prompt = static_cast<EFI_STRING_ID>(0x40 + Id);
  q.Help = static_cast<EFI_STRING_ID>(0x80 + Id);
  q.QuestionId = Id;
  q.VarStoreId = Store;
  q.VarOffset = Offset;
  q.Flags = Flags;
  return q;
}

// A small formset built with the IFR writer: two forms, defaults of widths 1, 2, 4 and a
// 6-byte buffer, extra defaults, a check record, a name/value store.
Bytes SmallPackageList() {
  hiibuild::IfrWriter w;
  w.FormSet(kFormSet, 2, 3);
  w.VarStore(kStore, 1, 32, "Small");
  w.VarStoreNameValue(2, kOtherSubType);
  w.Form(1, 4);
  w.OneOf(Q(1, 1, 0, EFI_IFR_FLAG_CALLBACK), EFI_IFR_NUMERIC_SIZE_1);
  w.OneOfOption(5, EFI_IFR_OPTION_DEFAULT | EFI_IFR_OPTION_DEFAULT_MFG, hiibuild::IfrValue::U8(1));
  w.OneOfOption(6, 0, hiibuild::IfrValue::U8(2));
  w.End();
  w.Numeric(Q(2, 1, 2), EFI_IFR_NUMERIC_SIZE_2, 0, 9999, 1);
  w.Default(0, hiibuild::IfrValue::U16(1234));
  w.Default(0x20, hiibuild::IfrValue::U16(4321));
  // Third DEFAULT, with id 1. Together with ids 0 and 0x20 it gives three extras of 4 bytes each
  // (2 for the id, 2 for the value), so stepping from one extra to the next is exercised.
  w.Default(1, hiibuild::IfrValue::U16(7));
  w.InconsistentIf(7);
  w.EqIdVal(2, 0);
  w.End();
  w.End();
  w.Numeric(Q(3, 1, 4), EFI_IFR_NUMERIC_SIZE_4, 0, 0xFFFFFF, 1);
  w.Default(0, hiibuild::IfrValue::U32(0xA1B2C3D4));
  w.End();
  w.OrderedList(Q(4, 1, 8), 6);
  w.OneOfOption(8, 0, hiibuild::IfrValue::U8(1));
  w.Default(0, hiibuild::IfrValue::Buffer({1, 2, 3, 4, 5, 6}));
  w.End();
  w.Ref(Q(5, 0, 0), 2);
  w.End();
  w.Form(2, 9);
  // For the name/value store 10 is a string id and not a byte offset. It names the "Hostname"
  // entry in the string package below; both numbers have to stay equal.
  w.String(Q(6, 2, 10), 0, 12);
  w.Text(11, 12, 13);
  w.End();
  w.End();
  hiibuild::StringPackageWriter Strings("en-US");
  Strings.Set(10, u"Hostname");
  return hiibuild::PackageList(kFormSet, {hiibuild::FormPackage(w.Finish()), Strings.Build()});
}

// Generates and serializes in one step. The checks are non-fatal because GoogleTest's fatal ones
// need a void function, so after a failure the caller still gets a model, possibly an empty one.
setupdata::SetupDataModel Generate(const std::vector<setupdata::PackageListInput> &Inputs, Bytes *Section) {
  setupdata::SetupDataModel Model;
  std::vector<std::string> Warnings;
  std::string Error;
  EXPECT_TRUE(setupdata::Generate(Inputs, setupdata::Options(), &Model, &Warnings, &Error)) << Error;
  EXPECT_TRUE(setupdata::Serialize(Model, Section, &Error)) << Error;
  return Model;
}

class SetupDataReadBack : public PlatformTest {
 protected:
  // The driver's globals are reset before the base class tears the platform down, so its pointers
  // are dropped while the platform still exists and the next test starts from unset tables.
  void TearDown() override {
    SetupDataResetGlobals();
    PlatformTest::TearDown();
  }

  // Puts the section into the driver's own file (behind a type 0x18 section of another
  // sub-type), starts the driver image from the volume and runs the driver's loader and
  // mapper on it.
  EFI_STATUS LoadAndMap(const Bytes &Section) {
    // One test calls this many times, so the tables of the previous section are dropped first.
    // Without this a pointer left from an earlier successful call could be taken for a result of
    // this one.
    SetupDataResetGlobals();
    if (!Initialised_) InitDriverLibrary(), Initialised_ = true;
    // Both sections have the same section type, so the loader must tell them apart by sub-type
    // GUID. The decoy comes first so that taking the first match would fail. The second is made
    // with the plain MakeSection because Section already begins with its 16-byte sub-type GUID.
    const fvbuild::Bytes File = fvbuild::MakeFfsSectionFile(
        gAm4SetupDriverFileGuid, EFI_FV_FILETYPE_DRIVER,
        {fvbuild::MakeFreeformSubtypeGuidSection(kOtherSubType, fvbuild::Bytes(24, 0x5A)),
         fvbuild::MakeSection(EFI_SECTION_FREEFORM_SUBTYPE_GUID, Section)});
    std::string Error;
    const EFI_HANDLE Volume = emu::InstallFirmwareVolume(P(), fvbuild::MakeVolume({File}), &Error);
    EXPECT_NE(Volume, nullptr) << Error;
    const EFI_HANDLE Registration = emu::RegisterDriverFromVolume(P(), Volume, gAm4SetupDriverFileGuid,
                                                                  CaptureImageHandle);
    EXPECT_NE(Registration, nullptr);
    // Cleared before the start so the check below proves that the entry point ran in this call and
    // does not just see the handle of an earlier image.
    gStartedImage = nullptr;
    EFI_HANDLE Image = nullptr;
    EXPECT_EQ(P().LoadAndStartImage(Registration, &Image), EFI_SUCCESS);
    EXPECT_NE(gStartedImage, nullptr);
    const EFI_STATUS Loaded = LoadSetupDataSection(gStartedImage);
    if (EFI_ERROR(Loaded)) return Loaded;
    ProgressBarState *State = nullptr;
    const EFI_STATUS Mapped = MapSetupDataHeader(&State);
    EXPECT_EQ(State != nullptr, !EFI_ERROR(Mapped));
    return Mapped;
  }

  // Every list the driver mapped, field by field against the generator's records.
  void ExpectSameRecords(const setupdata::SetupDataModel &Model) {
    ASSERT_NE(SetupDataBase, nullptr);
    // SetupDataBase points at the header, behind the section's sub-type GUID, so offsets taken
    // from the header do not count those 16 bytes.
    const SetupDataHeader *Header = reinterpret_cast<const SetupDataHeader *>(SetupDataBase);
    EXPECT_EQ(std::memcmp(&Header->EngineFormSetGuid, &Model.EngineFormSetGuid, sizeof(EFI_GUID)), 0);
    ASSERT_NE(ScreenTitle(), nullptr);
    EXPECT_EQ(ScreenTitle()->TitleId, Model.TitleStringId);
    EXPECT_EQ(ScreenTitle()->SubTitleId, Model.SubTitleStringId);

    ASSERT_NE(PageTable, nullptr);
    ASSERT_EQ(PageTable->Count, Model.Pages.size());
    for (UINT32 Number = 0; Number < Model.Pages.size(); Number++) {
      SCOPED_TRACE("page " + std::to_string(Number));
      const setupdata::PageRecord &Want = Model.Pages[Number];
      SetupPage *Page = nullptr;
      ASSERT_EQ(GetPageRecord(Number, &Page), EFI_SUCCESS);
      EXPECT_EQ(Page->HiiHandle, 0u);
      EXPECT_EQ(Page->PageClassIndex, Want.PageClassIndex);
      EXPECT_EQ(Page->FormId, Want.FormId);
      EXPECT_EQ(Page->TitleId, Want.TitleId);
      EXPECT_EQ(Page->PageNumber, Want.PageNumber);
      EXPECT_EQ(Page->ParentPage, Want.ParentPage);
      EXPECT_EQ(Page->Flags, Want.Flags);
      ASSERT_EQ(Page->ControlCount, Want.ControlOffsets.size());
      for (UINT32 Index = 0; Index < Page->ControlCount; Index++) {
        UINT32 Offset;
        // The offsets are an array of 4-byte values directly behind the fixed part of the page
        // record. memcpy reads them without assuming alignment.
        std::memcpy(&Offset, reinterpret_cast<const UINT8 *>(Page) + sizeof(SetupPage) + 4 * Index, 4);
        ASSERT_EQ(Offset, Want.ControlOffsets[Index]);
        // A control offset counts from the start of the control blob and not from the header. The
        // same number finds the mapped record and the generator's record.
        ExpectSameControl(reinterpret_cast<SetupControl *>(SectionControlBlob + Offset), *Model.ControlAt(Offset));
      }
    }
    SetupPage *Page = nullptr;
    // Pages are numbered from 0, so the page count itself is the first number that must be
    // refused.
    EXPECT_EQ(GetPageRecord(static_cast<UINT32>(Model.Pages.size()), &Page), EFI_INVALID_PARAMETER);

    ASSERT_NE(VariableTable, nullptr);
    ASSERT_EQ(VariableTable->Count, Model.Variables.size());
    for (UINT32 Index = 0; Index < Model.Variables.size(); Index++) {
      SCOPED_TRACE("variable " + std::to_string(Index));
      const setupdata::VariableRecord &Want = Model.Variables[Index];
      SetupVariable Got;
      // Variable offsets count from the start of the variable table, unlike control offsets, which
      // count from the blob.
      std::memcpy(&Got, reinterpret_cast<const UINT8 *>(VariableTable) + VariableTable->Offset[Index], sizeof(Got));
      EXPECT_EQ(std::memcmp(&Got.Guid, &Want.Guid, sizeof(EFI_GUID)), 0);
      EXPECT_EQ(std::u16string(Got.Name), Want.Name);
      EXPECT_EQ(Got.Attributes, Want.Attributes);
      EXPECT_EQ(Got.VarStoreId, Want.VarStoreId);
      EXPECT_EQ(Got.Flags, Want.Flags);
      EXPECT_EQ(Got.HiiHandle, 0u);
      EXPECT_EQ(Got.Size, Want.Size);
    }

    ASSERT_NE(PageClassTable, nullptr);
    ASSERT_EQ(PageClassTable->Count, Model.PageClasses.size());
    for (UINT32 Index = 0; Index < Model.PageClasses.size(); Index++) {
      const PageClassEntry *Got = GetPageClassRecord(Index);
      ASSERT_NE(Got, nullptr);
      EXPECT_EQ(std::memcmp(&Got->FormSetGuid, &Model.PageClasses[Index].FormSetGuid, sizeof(EFI_GUID)), 0);
      EXPECT_EQ(Got->Class, Model.PageClasses[Index].Class);
      EXPECT_EQ(Got->SubClass, Model.PageClasses[Index].SubClass);
    }
    EXPECT_EQ(SectionPageClassRecords(), GetPageClassRecord(0));

    ASSERT_EQ(PackageLengthCount, Model.PackageLengths.size());
    for (UINT32 Index = 0; Index < PackageLengthCount; Index++) {
      EXPECT_EQ(PackageLengthTable[Index].PackageLength, Model.PackageLengths[Index].Length);
      // The field called Reserved carries the CRC-32 of the form package.
      EXPECT_EQ(PackageLengthTable[Index].Reserved, Model.PackageLengths[Index].Crc32);
    }

    ASSERT_NE(SpecialControlTable, nullptr);
    ASSERT_EQ(SpecialControlTable->Count, Model.SpecialControls.size());
    for (UINT32 Index = 0; Index < Model.SpecialControls.size(); Index++) {
      const UINT8 *Record = reinterpret_cast<const UINT8 *>(SpecialControlTable) + SpecialControlTable->Offset[Index];
      const setupdata::SpecialControl &Want = Model.SpecialControls[Index];
      UINT32 Kind, Flags;
      std::memcpy(&Kind, Record + 16, 4);
      std::memcpy(&Flags, Record + 20, 4);
      EXPECT_EQ(std::memcmp(Record, &Want.VarStoreGuid, sizeof(EFI_GUID)), 0);
      EXPECT_EQ(Kind, Want.Kind);
      EXPECT_EQ(Flags, Want.Flags);
    }
  }

  static void ExpectSameControl(SetupControl *Got, const setupdata::ControlRecord &Want) {
    SCOPED_TRACE("control at " + std::to_string(Want.BlobOffset));
    EXPECT_EQ(Got->HiiHandle, 0u);
    EXPECT_EQ(Got->VariableIndex, Want.VariableIndex);
    EXPECT_EQ(Got->QuestionId, Want.QuestionId);
    EXPECT_EQ(Got->DeviceStringId, Want.DeviceStringId);
    EXPECT_EQ(Got->ExtraDefaultCount, Want.Extras.size());
    EXPECT_EQ(Got->TargetQuestionId, Want.TargetQuestionId);
    EXPECT_EQ(Got->Type, Want.Type);
    EXPECT_EQ(Got->Page, Want.Page);
    EXPECT_EQ(Got->DestinationPage, Want.DestinationPage);
    EXPECT_EQ(Got->Flags, Want.Flags);
    EXPECT_EQ(Got->HelpId, Want.HelpId);
    EXPECT_EQ(Got->SequenceKey, Want.SequenceKey);
    EXPECT_EQ(Got->Opcode, Want.Opcode);
    EXPECT_EQ(Got->ConditionScope, Want.ConditionScope);
    EXPECT_EQ(Got->DefaultWidth, Want.DefaultWidth);
    EXPECT_EQ(Got->DefaultWidth2, Want.DefaultWidth);
    EXPECT_EQ(Got->PromptId, Want.PromptId);
    const size_t Width = Want.DefaultWidth;
    // Both defaults take Width bytes. For a control without defaults Width is 0, so the ranges are
    // empty and the generator's vectors must be empty too.
    EXPECT_EQ(Bytes(ControlMfgDefault(Got), ControlMfgDefault(Got) + Width), Want.MfgDefault);
    EXPECT_EQ(Bytes(ControlStdDefault(Got), ControlStdDefault(Got) + Width), Want.StdDefault);
    for (UINT32 Index = 0; Index < Want.Extras.size(); Index++) {
      const UINT8 *Extra = ControlExtraDefault(Got, Index);
      // An extra is a little-endian 16-bit default id followed by Width value bytes; with a width
      // of 2, each is 4 bytes long.
      EXPECT_EQ(static_cast<UINT16>(Extra[0] | (Extra[1] << 8)), Want.Extras[Index].DefaultId);
      EXPECT_EQ(Bytes(Extra + 2, Extra + 2 + Width), Want.Extras[Index].Value);
    }
  }

 private:
  bool Initialised_ = false;
};

TEST_F(SetupDataReadBack, TheDriverReadsBackEveryRecordOfASmallFormSet) {
  Bytes Section;
  const setupdata::SetupDataModel Model = Generate({{"small.hpk", SmallPackageList()}}, &Section);
  ASSERT_EQ(Model.Pages.size(), 3u);
  ASSERT_EQ(LoadAndMap(Section), EFI_SUCCESS);
  ExpectSameRecords(Model);

  // The widths the record layout depends on made it through: 1, 2 (with three DEFAULTs),
  // 4, and a 6-byte buffer whose extra default stays zero.
  SetupPage *Page = nullptr;
  ASSERT_EQ(GetPageRecord(1, &Page), EFI_SUCCESS);
  ASSERT_EQ(Page->ControlCount, 6u);
  // In page order: ONE_OF, NUMERIC, its INCONSISTENT_IF check, the second NUMERIC, ORDERED_LIST
  // and REF. The check and the REF have no value and so no defaults.
  const UINT16 Widths[] = {1, 2, 0, 4, 6, 0};
  for (UINT32 Index = 0; Index < 6; Index++) {
    const SetupControl *Control = reinterpret_cast<const SetupControl *>(SectionControlBlob + Page->ControlOffsets[Index]);
    EXPECT_EQ(Control->DefaultWidth, Widths[Index]) << Index;
  }
  UINT32 First = 0;
  EXPECT_EQ(FindFirstPageOfFormSet(&kFormSet, &First), EFI_SUCCESS);
  EXPECT_EQ(First, 1u);
}

TEST_F(SetupDataReadBack, TheDriverReadsBackEveryRecordOfTheDemoBoard) {
  std::vector<setupdata::PackageListInput> Inputs;
  // The input name is built from the driver's name; the loop further down builds it again to find
  // the package list a formset came from, so both places must use the same form.
  for (const board::PlatformDriver &Driver : board::DemoBoardDrivers())
    Inputs.push_back({Driver.Name + ".hpk", Driver.PackageList});
  Bytes Section;
  const setupdata::SetupDataModel Model = Generate(Inputs, &Section);
  EXPECT_FALSE(Model.FormSets.empty());
  ASSERT_EQ(LoadAndMap(Section), EFI_SUCCESS);
  ExpectSameRecords(Model);

  // Every control's Opcode names an opcode of its formset's package whose kind matches.
  for (const setupdata::FormSetInfo &FormSet : Model.FormSets) {
    const board::PlatformDriver *Driver = nullptr;
    for (const board::PlatformDriver &Candidate : board::DemoBoardDrivers())
      if (FormSet.Input == Candidate.Name + ".hpk") Driver = &Candidate;
    ASSERT_NE(Driver, nullptr);
    std::vector<hiibuild::PackageRef> Packages;
    EFI_GUID ListGuid;
    std::string Why;
    ASSERT_TRUE(hiibuild::SplitPackageList(Driver->PackageList.data(), Driver->PackageList.size(), &ListGuid,
                                           &Packages, &Why));
    const UINT8 *Forms = nullptr;
    // Package type 2 is a form package. Only the first one is taken, and Forms points at its
    // header, not at the IFR behind it.
    for (const hiibuild::PackageRef &Ref : Packages)
      if (Ref.Type == 2 && Forms == nullptr) Forms = Driver->PackageList.data() + Ref.Offset;
    ASSERT_NE(Forms, nullptr);
    for (UINT16 Number = FormSet.FirstPage; Number < FormSet.FirstPage + FormSet.PageCount; Number++)
      for (UINT32 Offset : Model.Pages[Number].ControlOffsets) {
        const setupdata::ControlRecord &Control = *Model.ControlAt(Offset);
        // Check records have Opcode 0 and name no opcode, so there is nothing to look up; offset 0
        // would hit the package header.
        if (Control.Opcode == 0) continue;
        // The bound comes before the lookup. Opcode counts from the package header, so it indexes
        // Forms without adding the 4 header bytes.
        ASSERT_LT(Control.Opcode, FormSet.PackageLength);
        const UINT8 Code = Forms[Control.Opcode];
        switch (Control.Type) {
          case ControlTypeOneOf: EXPECT_EQ(Code, EFI_IFR_ONE_OF_OP); break;
          case ControlTypeCheckbox: case ControlTypeMarkedCheckbox: EXPECT_EQ(Code, EFI_IFR_CHECKBOX_OP); break;
          case ControlTypeNumeric: EXPECT_EQ(Code, EFI_IFR_NUMERIC_OP); break;
          case ControlTypeRef: EXPECT_EQ(Code, EFI_IFR_REF_OP); break;
          case ControlTypeText: EXPECT_EQ(Code, EFI_IFR_TEXT_OP); break;
          case ControlTypeSubtitle: EXPECT_EQ(Code, EFI_IFR_SUBTITLE_OP); break;
          default: break;
        }
      }
  }
}

TEST_F(SetupDataReadBack, TheHeaderCarriesTheSignatureTheSizeAndTheCrcOfTheData) {
  Bytes Section;
  Generate({{"small.hpk", SmallPackageList()}}, &Section);
  ASSERT_GT(Section.size(), 16u + sizeof(SetupDataHeader));
  EXPECT_EQ(std::memcmp(Section.data(), &gSetupDataSectionGuid, sizeof(EFI_GUID)), 0);
  EXPECT_EQ(std::memcmp(Section.data() + 16, setupdata::kSetupDataSignature, 8), 0);
  UINT32 Size, Crc;
  std::memcpy(&Size, Section.data() + 16 + 12, 4);
  std::memcpy(&Crc, Section.data() + 16 + 16, 4);
  // Size and CRC cover the data from the header on, without the 16-byte GUID.
  EXPECT_EQ(Size, Section.size() - 16);
  Bytes Data(Section.begin() + 16, Section.end());
  // The CRC field is part of the data it covers. It is counted as zero, so the copy has to be
  // cleared there before computing.
  std::memset(Data.data() + 16, 0, 4);
  EXPECT_EQ(setupdata::Crc32(Data.data(), Data.size()), Crc);
  // The package-length table ends where the special-control table starts.
  const SetupDataHeader *Header = reinterpret_cast<const SetupDataHeader *>(Section.data() + 16);
  EXPECT_EQ(Header->SpecialControlTableOffset - Header->PackageLengthTableOffset, 8u * 1);
}

// One damage to a well-formed section, at a header-relative offset of its data.
struct Damage {
  const char *Name;
  // Data is the copy to damage, GUID included. Header is taken from the undamaged section, so a
  // case can still find the tables after changing an offset.
  std::function<void(Bytes &Data, const SetupDataHeader &Header)> Apply;
};

// The cases address the tables from the header, so 16 is added here to step over the sub-type
// GUID. Values go in with memcpy because an offset need not be aligned in the byte vector.
void Put32(Bytes &Data, size_t HeaderOffset, UINT32 Value) { std::memcpy(Data.data() + 16 + HeaderOffset, &Value, 4); }
void Put16(Bytes &Data, size_t HeaderOffset, UINT16 Value) { std::memcpy(Data.data() + 16 + HeaderOffset, &Value, 2); }
UINT32 Get32(const Bytes &Data, size_t HeaderOffset) {
  UINT32 Value;
  std::memcpy(&Value, Data.data() + 16 + HeaderOffset, 4);
  return Value;
}
// The first header-relative offset past the data: a table placed there is already outside, and one
// placed 4 bytes earlier starts inside but runs out.
UINT32 DataSize(const Bytes &Data) { return static_cast<UINT32>(Data.size() - 16); }

const std::vector<Damage> &Damages() {
  // Fields 0x28 to 0x40 of the header hold the offsets of the title, the blob and the tables. The
  // page table starts with a 4-byte count and then the offsets, so PageTableOffset + 8 is the
  // entry of page 1. Some values are large enough to wrap in 32 bits: a page count of 0x40000001
  // times 4 bytes is 0x100000004, which truncates to 4 and would look small enough.
  static const std::vector<Damage> kDamages = {
      {"section shorter than its header", [](Bytes &D, const SetupDataHeader &) { D.resize(16 + 0x30); }},
      {"screen title past the end",
       [](Bytes &D, const SetupDataHeader &) { Put32(D, 0x28, DataSize(D) - 4); }},
      {"page table past the end", [](Bytes &D, const SetupDataHeader &) { Put32(D, 0x2C, DataSize(D)); }},
      {"control blob far past the end", [](Bytes &D, const SetupDataHeader &) { Put32(D, 0x30, 0xFFFFFFF0); }},
      {"variable table past the end", [](Bytes &D, const SetupDataHeader &) { Put32(D, 0x34, DataSize(D) - 2); }},
      {"package lengths ending before they start",
       [](Bytes &D, const SetupDataHeader &H) { Put32(D, 0x38, H.SpecialControlTableOffset + 8); }},
      {"special controls past the end", [](Bytes &D, const SetupDataHeader &) { Put32(D, 0x3C, DataSize(D) + 8); }},
      {"page classes past the end", [](Bytes &D, const SetupDataHeader &) { Put32(D, 0x40, DataSize(D)); }},
      {"page count whose offsets overflow",
       [](Bytes &D, const SetupDataHeader &H) { Put32(D, H.PageTableOffset, 0x40000001); }},
      {"page offset past the end",
       [](Bytes &D, const SetupDataHeader &H) { Put32(D, H.PageTableOffset + 8, DataSize(D) - 8); }},
      {"page whose control offsets run past the end",
       [](Bytes &D, const SetupDataHeader &H) {
         // Offset 0x1C of a page record is its control count and the control offsets begin at
         // 0x20. 0xFFFFFFFF entries of 4 bytes wrap to 0xFFFFFFFC in 32 bits.
         Put32(D, Get32(D, H.PageTableOffset + 8) + 0x1C, 0xFFFFFFFF);
       }},
      {"control offset past the blob",
       [](Bytes &D, const SetupDataHeader &H) { Put32(D, Get32(D, H.PageTableOffset + 8) + 0x20, 0x7FFFFFF8); }},
      {"control record straddling the end",
       [](Bytes &D, const SetupDataHeader &H) {
         // Three steps lead to the record: the page table gives page 1, its first control offset
         // is read from 0x20, and the blob's start is added. That offset stays good; the enlarged
         // fields make the record itself run past the end.
         const UINT32 Control = H.ControlBlobOffset + Get32(D, Get32(D, H.PageTableOffset + 8) + 0x20);
         Put16(D, Control + 0x38, 0xFFFF);
         Put16(D, Control + 0x3A, 0xFFFF);
         D[16 + Control + 0x10] = 0xFF;
       }},
      {"variable count whose offsets run past the end",
       [](Bytes &D, const SetupDataHeader &H) { Put32(D, H.VariableTableOffset, 0x3FFFFFFF); }},
      {"variable offset past the end",
       [](Bytes &D, const SetupDataHeader &H) { Put32(D, H.VariableTableOffset + 4, DataSize(D)); }},
      {"special-control offset past the end",
       [](Bytes &D, const SetupDataHeader &H) { Put32(D, H.SpecialControlTableOffset + 4, 0x80000000); }},
      {"page-class count past the end",
       [](Bytes &D, const SetupDataHeader &H) { Put32(D, H.PageClassTableOffset, 0x00100000); }},
      {"page-class offset past the end",
       [](Bytes &D, const SetupDataHeader &H) { Put32(D, H.PageClassTableOffset + 4, DataSize(D)); }},
  };
  return kDamages;
}

TEST_F(SetupDataReadBack, TheDriverRefusesASectionWithABadOffsetOrCount) {
  Bytes Section;
  Generate({{"small.hpk", SmallPackageList()}}, &Section);
  SetupDataHeader Header;
  std::memcpy(&Header, Section.data() + 16, sizeof(Header));
  ASSERT_EQ(LoadAndMap(Section), EFI_SUCCESS);  // the undamaged section maps
  for (const Damage &Case : Damages()) {
    SCOPED_TRACE(Case.Name);
    Bytes Damaged = Section;
    Case.Apply(Damaged, Header);
    EXPECT_EQ(LoadAndMap(Damaged), EFI_VOLUME_CORRUPTED);
    // A refusal must leave no table published, since code that follows the pointer would read the
    // bad section. LoadAndMap reset the globals first, so a pointer found here would come from
    // this call.
    EXPECT_EQ(PageTable, nullptr);
    EXPECT_EQ(VariableTable, nullptr);
  }
}

}  // namespace
