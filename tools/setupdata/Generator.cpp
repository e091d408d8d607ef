// The generator's top level: inputs in order, the work lists, and the root page.
#define SETUP_DATA_RECORDS_ONLY
#include <algorithm>
#include <cctype>

#include "efi/HiiPackages.h"
#include "setup_model/SetupData.h"
#include "tools/setupdata/FixedVariables.h"
#include "tools/setupdata/Generator_private.h"

namespace setupdata {

// Grows with the default width and the number of extra defaults: a width of 2 with one extra gives
// 64 + 4 + 4 = 72. AppendControl lays out the blob from this value, so Extras and DefaultWidth
// must be final before a record is appended.
UINT32 ControlRecord::Size() const {
  return 64 + 2 * static_cast<UINT32>(DefaultWidth) + (static_cast<UINT32>(DefaultWidth) + 2) *
                                                          static_cast<UINT32>(Extras.size());
}

// Binary search, which works because AppendControl hands out rising offsets and appends in that
// order; reordering Controls would break it. An offset that falls inside a record, not at its
// start, gives null.
const ControlRecord *SetupDataModel::ControlAt(UINT32 BlobOffset) const {
  const auto Found = std::lower_bound(
      Controls.begin(), Controls.end(), BlobOffset,
      [](const ControlRecord &Control, UINT32 Offset) { return Control.BlobOffset < Offset; });
  return (Found != Controls.end() && Found->BlobOffset == BlobOffset) ? &*Found : nullptr;
}

// ---------------------------------------------------------------------------
// Work lists

UINT32 GeneratorState::AppendControl(ControlRecord Control) {
  // Rounds up to a multiple of 8, so a 66-byte record takes 72. The 64-bit type also keeps the sum
  // in the next check from wrapping.
  const UINT64 Stride = (static_cast<UINT64>(Control.Size()) + 7) & ~7ULL;
  if (NextBlobOffset + Stride > 0xFFFFFFFFULL) throw InputError("the control blob outgrows 32-bit offsets");
  Control.BlobOffset = NextBlobOffset;
  NextBlobOffset += static_cast<UINT32>(Stride);
  Model->Controls.push_back(std::move(Control));
  // Read from the stored record, since Control has been moved from.
  return Model->Controls.back().BlobOffset;
}

UINT16 GeneratorState::AddPageClass(const EFI_GUID &Guid, UINT16 Class, UINT16 SubClass,
                                    const PackageLengthRecord &Package) {
  std::vector<PageClassRecord> &Classes = Model->PageClasses;
  // Guid, class and subclass must all match. A match returns the old index and leaves
  // PackageLengths alone, so the package that first brought the class keeps its entry.
  for (size_t Index = 0; Index < Classes.size(); Index++)
    if (SameGuid(Classes[Index].FormSetGuid, Guid) && Classes[Index].Class == Class &&
        Classes[Index].SubClass == SubClass)
      return static_cast<UINT16>(Index);
  if (Classes.size() == 0xFFFF) throw InputError("more page classes than 16-bit indexes hold");
  Classes.push_back({Guid, Class, SubClass});
  // The shift by one comes from Generate, which pushes class 0 without a package length. Both
  // lists must grow together here to keep it.
  Model->PackageLengths.push_back(Package);  // pair k-1 of page class k
  return static_cast<UINT16>(Classes.size() - 1);
}

UINT32 GeneratorState::AppendVariable(const VariableRecord &Variable) {
  Model->Variables.push_back(Variable);
  // The count includes the fixed variables, so the 300th entry triggers this. The flag limits it
  // to one warning per run, and the variable is kept.
  if (Model->Variables.size() > 299 && !VariableLimitReported) {
    VariableLimitReported = true;
    Warnings->push_back("more than 299 variables: the driver reports \"Reached DUX Maximum supported variables\"");
  }
  return static_cast<UINT32>(Model->Variables.size() - 1);
}

// Counts the root page, so before a page is appended this is the number it will get.
UINT16 GeneratorState::PageCount() const { return static_cast<UINT16>(Model->Pages.size()); }

// ---------------------------------------------------------------------------

namespace {

bool SameLanguage(const std::string &A, const std::string &B) {
  // The sizes are compared first because this form of std::equal reads as many characters from B
  // as A has. The casts matter because tolower is undefined for negative char values.
  return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](char X, char Y) {
           return std::tolower(static_cast<unsigned char>(X)) == std::tolower(static_cast<unsigned char>(Y));
         });
}

// The strings of the list in the wanted language, else of its first string package.
StringMap PickStrings(const PackageListInput &Input, const std::vector<PackageSpan> &Packages,
                      const std::string &Language) {
  StringMap First;
  bool HaveFirst = false;
  for (const PackageSpan &Package : Packages) {
    if (Package.Type != EFI_HII_PACKAGE_STRINGS) continue;
    StringPackageStrings Decoded;
    std::string Why;
    // A package that fails to decode ends the whole run, even if its language is not the wanted
    // one; packages after a match are not decoded.
    if (!DecodeStrings(Input.Data.data() + Package.Offset, Package.Length, &Decoded, &Why))
      throw InputError(Input.Name + ": string package at " + std::to_string(Package.Offset) + ": " + Why);
    if (SameLanguage(Decoded.Language, Language)) return Decoded.Strings;
    if (!HaveFirst) First = Decoded.Strings, HaveFirst = true;
  }
  // Empty when the list has no string package.
  return First;
}

// Page 0: a page link to every top-level page, each behind a zero offset (two before the
// eighth), naming the REF the builder writes for it into the engine's own formset.
void BuildRootPage(SetupDataModel *Model, GeneratorState &State) {
  PageRecord &Root = Model->Pages[0];
  // Counts links written, not pages visited, because pages with another parent are skipped.
  UINT32 Links = 0;
  for (size_t Number = 1; Number < Model->Pages.size(); Number++) {
    if (Model->Pages[Number].ParentPage != 0) continue;
    const FormSetInfo *FormSet = nullptr;
    // The range is half open: FirstPage 1 with PageCount 3 covers pages 1 to 3.
    for (const FormSetInfo &Info : Model->FormSets)
      if (Number >= Info.FirstPage && Number < static_cast<size_t>(Info.FirstPage) + Info.PageCount) FormSet = &Info;
    ControlRecord Link;
    Link.Type = ControlTypePageLink;
    Link.Page = 0;
    Link.DestinationPage = static_cast<UINT16>(Number);
    Link.Flags = CONTROL_FLAG_PARSED;
    // Advances by 15 per link written: 27, 42, 57 and so on.
    Link.Opcode = 27 + 15 * static_cast<UINT64>(Links);
    if (FormSet) Link.PromptId = FormSet->TitleId, Link.HelpId = FormSet->HelpId;
    // Links is still 7 while the eighth link is built, so that one gets two zeros before its
    // offset.
    if (Links == 7) Root.ControlOffsets.push_back(0);
    Root.ControlOffsets.push_back(0);
    Root.ControlOffsets.push_back(State.AppendControl(std::move(Link)));
    Links++;
  }
}

}  // namespace

// On success Warnings may still hold entries. On InputError the result is false, Error is set and
// Model is reset, while warnings gathered so far stay. Other exceptions pass through to the
// caller.
bool Generate(const std::vector<PackageListInput> &Inputs, const Options &Opts, SetupDataModel *Model,
              std::vector<std::string> *Warnings, std::string *Error) {
  *Model = SetupDataModel();
  Warnings->clear();
  Error->clear();
  Model->EngineFormSetGuid = Opts.EngineFormSetGuid;
  Model->TitleStringId = Opts.TitleStringId;
  Model->SubTitleStringId = Opts.SubTitleStringId;
  Model->SpecialControls = Opts.SpecialControls;
  // Seeded before any parsing, so variables appended later are numbered after the fixed ones.
  Model->Variables = FixedVariables();
  Model->PageClasses.push_back({Opts.EngineFormSetGuid, 0, 0});
  // Reserves number 0 now, so formset pages start at 1.
  Model->Pages.emplace_back();  // the root page, filled last

  GeneratorState State;
  State.Opts = &Opts;
  State.Model = Model;
  State.Warnings = Warnings;
  try {
    // The first record of the blob: the spacer that the root page's zero offsets name.
    ControlRecord Spacer;
    Spacer.Type = ControlTypeLockedMarker;
    // Must be the first append: NextBlobOffset is still 0, so the spacer takes offset 0 and real
    // controls get nonzero offsets.
    State.AppendControl(Spacer);

    for (size_t Index = 0; Index < Inputs.size(); Index++) {
      const PackageListInput &Input = Inputs[Index];
      std::vector<PackageSpan> Packages;
      std::string Why;
      if (!SplitPackageList(Input.Data.data(), Input.Data.size(), &Packages, &Why))
        throw InputError(Input.Name + ": " + Why);
      // The list's first form package is its formset, as the builder exports it.
      const auto Forms = std::find_if(Packages.begin(), Packages.end(),
                                      [](const PackageSpan &P) { return P.Type == EFI_HII_PACKAGE_FORMS; });
      // Only this list is dropped; the run goes on.
      if (Forms == Packages.end()) {
        Warnings->push_back(Input.Name + ": no form package");
        continue;
      }
      const StringMap Strings = PickStrings(Input, Packages, Opts.Language);
      const FormPackage Package(Input.Data.data() + Forms->Offset, Forms->Length, Input.Name);
      // The handle is the 1-based position in Inputs, and skipped lists count too: if the first is
      // skipped, the second still gets 2. The parser keeps references to State, Package and
      // Strings, so they must outlive it.
      FormSetParser Parser(State, Package, Strings, static_cast<UINT32>(Index + 1));
      FormSetInfo Info;
      Info.Input = Input.Name;
      // A false return skips just this input, whereas an InputError thrown while parsing ends the
      // run.
      if (!Parser.Parse(&Info, &Why)) {
        Warnings->push_back(Input.Name + ": " + Why + "; not in the section");
        continue;
      }
      // Runs before the push_back so that a formset is not compared with itself. A duplicate is
      // reported but still added.
      for (const FormSetInfo &Earlier : Model->FormSets)
        if (SameGuid(Earlier.Guid, Info.Guid))
          Warnings->push_back(Input.Name + ": formset " + FormatGuid(Info.Guid) + " is also in " + Earlier.Input +
                              "; the builder matches the first");
      Model->FormSets.push_back(Info);
    }
    // Runs last because it needs the finished page and formset lists; its links therefore end the
    // blob.
    BuildRootPage(Model, State);
  } catch (const InputError &Failure) {
    *Error = Failure.what();
    *Model = SetupDataModel();
    return false;
  }
  return true;
}

}  // namespace setupdata
