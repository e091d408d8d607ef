// The emulator program's view of setup's data model: page tree and variable table.
#include "emu/program/SetupReport.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

#include "efi/HiiPackages.h"
#include "efi/Ifr.h"
#include "emu/Names.h"
#include "emu/hii/EmuHii.h"
#include "setup_model/ControlValue.h"
#include "setup_model/FormParse.h"
#include "setup_model/FormsReport.h"
#include "setup_model/HelperLib.h"
#include "setup_model/HiiStrings.h"
#include "setup_model/Ifr.h"
#include "setup_model/Callback.h"
#include "setup_model/Defaults.h"
#include "setup_model/SetupBuilder.h"
#include "setup_model/SetupData.h"
#include "setup_model/VarCache.h"
#include "tools/hiibuild/IfrCheck.h"
#include "tools/hiibuild/PackageList.h"

namespace emu {
namespace {

// Digits is a minimum without the prefix: 0x1A with 4 gives "0x001A", and a larger value simply
// prints longer.
std::string Hex(UINT64 Value, int Digits) {
  char Text[32];
  std::snprintf(Text, sizeof(Text), "0x%0*llX", Digits, static_cast<unsigned long long>(Value));
  return Text;
}

std::string HexBytes(const UINT8 *Bytes, size_t Count) {
  std::string Text;
  char Byte[4];
  for (size_t I = 0; I < Count; I++) {
    std::snprintf(Byte, sizeof(Byte), "%02X", Bytes[I]);
    if (I != 0) {
      Text += ' ';
    }
    Text += Byte;
  }
  return Text;
}

// A value of up to 8 bytes as its little-endian number, longer ones as bytes.
std::string ValueText(const UINT8 *Bytes, size_t Count) {
  if (Count == 0) {
    return "-";
  }
  if (Count <= 8) {
    UINT64 Value = 0;
    // Going from the last byte to the first puts the lowest byte at the bottom: 34 12 becomes
    // 0x1234 and prints as "4660 (34 12)".
    for (size_t I = Count; I-- > 0;) {
      Value = (Value << 8) | Bytes[I];
    }
    return std::to_string(Value) + " (" + HexBytes(Bytes, Count) + ")";
  }
  return HexBytes(Bytes, Count);
}

// Converts to UTF-8; null gives an empty string. Control characters become spaces, so a line break
// inside a setup string cannot split a report line.
std::string Narrow(const CHAR16 *Text) {
  std::string Out;
  if (Text == nullptr) {
    return Out;
  }
  for (; *Text != 0; Text++) {
    CHAR16 C = *Text;
    if (C < 0x80) {
      Out += C >= 0x20 ? static_cast<char>(C) : ' ';
    } else if (C < 0x800) {
      // Two bytes carry 5 and 6 bits: 0xE9 becomes C3 A9.
      Out += static_cast<char>(0xC0 | (C >> 6));
      Out += static_cast<char>(0x80 | (C & 0x3F));
    } else {
      Out += static_cast<char>(0xE0 | (C >> 12));
      Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
      Out += static_cast<char>(0x80 | (C & 0x3F));
    }
  }
  return Out;
}

// Id 0 means no string and gives an empty text. An id whose string cannot be fetched stays visible
// as "?" and its number, such as "?57".
std::string HiiText(EFI_HII_HANDLE Handle, EFI_STRING_ID Id) {
  if (Handle == nullptr || Id == 0) {
    return "";
  }
  CHAR16 *Text = FetchHiiString(Handle, Id, nullptr);
  std::string Out = Text != nullptr ? Narrow(Text) : "?" + std::to_string(Id);
  // The fetched string belongs to the caller, so it is freed once it has been converted.
  FreeAndNull(reinterpret_cast<VOID **>(&Text));
  return Out;
}

// The raw number comes first, so bits without a name here still show.
std::string ControlFlagText(UINT32 Flags) {
  std::string Text = Hex(Flags, 8);
  std::string Names;
  auto Add = [&Names](const char *Name) { Names += Names.empty() ? Name : std::string(",") + Name; };
  if (Flags & CONTROL_FLAG_READ_ONLY) Add("read-only");
  if (Flags & CONTROL_FLAG_INTERACTIVE) Add("interactive");
  if (Flags & CONTROL_FLAG_RESET_REQUIRED) Add("reset");
  if (Flags & CONTROL_FLAG_REFRESH_MASK) Add("refresh");
  if (Flags & CONTROL_FLAG_REFRESH_ID) Add("refresh-id");
  return Names.empty() ? Text : Text + " " + Names;
}

// Offset and width of a control's value in its variable; false for controls without one.
bool ValuePlace(const SetupControl *Control, UINTN *Offset, UINTN *Width) {
  // Controls keep addresses as integers, hence the casts. The null test below has to come before
  // the opcode byte is read.
  const UINT8 *Op = reinterpret_cast<const UINT8 *>(static_cast<UINTN>(Control->Opcode));
  if (Op == nullptr || !IsIfrQuestionOpcode(Op[0])) {
    return false;
  }
  switch (Control->Type) {
    case ControlTypeOneOf:
    case ControlTypeCheckbox:
    case ControlTypeMarkedCheckbox:
    case ControlTypeNumeric:
    case ControlTypePassword:
    case ControlTypeString:
    case ControlTypeDate:
    case ControlTypeTime:
      *Width = GetIfrValueWidth(Op);
      break;
    // The width of an ordered list comes from the control's default width, not from its opcode.
    case ControlTypeOrderedList:
      *Width = Control->DefaultWidth;
      break;
    default:
      return false;
  }
  *Offset = GetIfrVarOffset(Op, Control->VariableIndex);
  // A width of 0 counts as no value, so callers that get true can size a buffer by it.
  return *Width != 0;
}

std::string CurrentValueText(SetupControl *Control) {
  // A date or time kept in a varstore is handled as plain bytes further down; the others have to
  // be read through GetDateTimeValue, because no variable holds them.
  if ((Control->Type == ControlTypeDate || Control->Type == ControlTypeTime) &&
      GetDateTimeStorageKind(Control) != DATE_TIME_STORAGE_VARSTORE) {
    EFI_TIME Time{};
    if (EFI_ERROR(GetDateTimeValue(Control, &Time))) {
      return "(clock unreadable)";
    }
    char Text[48];
    if (Control->Type == ControlTypeDate) {
      std::snprintf(Text, sizeof(Text), "%04u-%02u-%02u", Time.Year, Time.Month, Time.Day);
    } else {
      std::snprintf(Text, sizeof(Text), "%02u:%02u:%02u", Time.Hour, Time.Minute, Time.Second);
    }
    // The varstore kind was ruled out above, so whatever is not the real-time clock is labelled as
    // the wakeup alarm.
    return std::string(Text) +
           (GetDateTimeStorageKind(Control) == DATE_TIME_STORAGE_RTC ? " (real-time clock)" : " (wakeup alarm)");
  }
  UINTN Offset = 0;
  UINTN Width = 0;
  if (!ValuePlace(Control, &Offset, &Width)) {
    return "";
  }
  std::vector<UINT8> Bytes(Width);
  EFI_STATUS Status = GetVariableValue(Control->VariableIndex, Offset, Width, Bytes.data(), FALSE);
  // A failed read puts the status name in the value's place, and the listing goes on.
  if (EFI_ERROR(Status)) {
    return "(" + StatusName(Status) + ")";
  }
  if (Control->Type == ControlTypePassword) {
    // Passwords are never shown, only whether one is set.
    bool Set = std::any_of(Bytes.begin(), Bytes.end(), [](UINT8 B) { return B != 0; });
    return Set ? "(set)" : "(empty)";
  }
  return ValueText(Bytes.data(), Bytes.size());
}

void PrintControl(std::ostream &Out, UINT32 Position, SetupControl *Control) {
  EFI_HII_HANDLE Handle = reinterpret_cast<EFI_HII_HANDLE>(static_cast<UINTN>(Control->HiiHandle));
  const UINT8 *Op = reinterpret_cast<const UINT8 *>(static_cast<UINTN>(Control->Opcode));
  // The prompt is looked for in steps: the control's own id, the opcode's prompt, the title, and
  // last the raw bytes of a text opcode. A step is tried only while the id is still 0.
  EFI_STRING_ID Prompt = Control->PromptId != 0 ? Control->PromptId : GetIfrPromptId(Op);
  if (Prompt == 0) {
    Prompt = GetIfrTitleId(Op);  // subtitles
  }
  if (Prompt == 0 && Op != nullptr && Op[0] == EFI_IFR_TEXT_OP && GetIfrLength(Op) >= 4) {
    // The statement's prompt id follows the two-byte opcode header, low byte first; the length
    // test ensures both bytes belong to the opcode.
    Prompt = static_cast<EFI_STRING_ID>(Op[2] | (Op[3] << 8));
  }
  Out << "    [" << Position << "] " << Narrow(::ControlTypeName(Control->Type)) << " \""
      << HiiText(Handle, Prompt) << "\"";
  if (Control->QuestionId != 0) {
    Out << " qid " << Control->QuestionId;
  }
  UINTN Offset = 0;
  UINTN Width = 0;
  if (ValuePlace(Control, &Offset, &Width)) {
    Out << " var " << Control->VariableIndex << " offset " << Hex(Offset, 4) << " width " << Width;
  }
  if (Control->DestinationPage != CONTROL_NO_DESTINATION &&
      (Control->Type == ControlTypeRef || Control->Type == ControlTypePageLink)) {
    Out << " -> page " << Control->DestinationPage;
  }
  Out << " flags " << ControlFlagText(Control->Flags) << "\n";
  std::string Value = CurrentValueText(Control);
  if (!Value.empty()) {
    Out << "        value " << Value << "\n";
  }
  // DefaultWidth is the size of one default value, and 0 means there are none to print. Password
  // defaults are left out just as the current password is.
  if (Control->DefaultWidth != 0 && Control->Type != ControlTypePassword) {
    Out << "        std " << ValueText(ControlStdDefault(Control), Control->DefaultWidth) << "  mfg "
        << ValueText(ControlMfgDefault(Control), Control->DefaultWidth);
    for (UINT32 I = 0; I < Control->ExtraDefaultCount; I++) {
      // An extra default is a two-byte id, low byte first, followed by DefaultWidth bytes of
      // value.
      const UINT8 *Extra = ControlExtraDefault(Control, I);
      Out << "  id " << Hex(static_cast<UINT16>(Extra[0] | (Extra[1] << 8)), 4) << " "
          << ValueText(Extra + 2, Control->DefaultWidth);
    }
    Out << "\n";
  }
}

// Prints one page with its controls and leaves the subpages to PrintPageTree. A number without a
// page record prints nothing.
void PrintPage(std::ostream &Out, UINT32 Number, int Depth) {
  SetupPage *Page = nullptr;
  if (GetPageRecord(Number, &Page) != EFI_SUCCESS) {
    return;
  }
  EFI_HII_HANDLE Handle = reinterpret_cast<EFI_HII_HANDLE>(static_cast<UINTN>(Page->HiiHandle));
  std::string Indent(static_cast<size_t>(Depth) * 2, ' ');
  std::string Title = Number == 0 ? "(root)" : "\"" + HiiText(Handle, Page->TitleId) + "\"";
  Out << Indent << "page " << Number << " parent " << Page->ParentPage << " form " << Hex(Page->FormId, 4) << " "
      << Title;
  if (Page->Flags != 0) {
    Out << " flags " << Hex(Page->Flags, 8);
  }
  if (Number != 0 && Page->HiiHandle == 0) {
    Out << " (formset absent)";
  }
  Out << "\n";
  for (UINT32 I = 0; I < Page->ControlCount; I++) {
    if (Number == 0 && Page->ControlOffsets[I] == 0) {
      Out << Indent << "    [" << I << "] (gap)\n";  // the root page's zero offsets between its REFs
      continue;
    }
    SetupControl *Control = GetPageControl(Number, I);
    if (Control != nullptr) {
      // PrintControl knows nothing of the page's depth and may write several lines, so its output
      // is collected first and then copied line by line behind the indent.
      std::ostringstream Line;
      PrintControl(Line, I, Control);
      std::istringstream Lines(Line.str());
      std::string Text;
      while (std::getline(Lines, Text)) {
        Out << Indent << Text << "\n";
      }
    }
  }
}

const char *StoreKind(UINTN Index, const SetupVariable *Variable) {
  if (Variable->Flags & SETUP_VARIABLE_NAME_VALUE) return "name/value";
  if (IsDirectNvramVariable(Index, Variable)) return "nvram";
  return "buffer";
}

// The varstores of a form package: each gets a zero-filled store on the driver.
void AddVarStores(EmuConfigDriver &Driver, const std::vector<UINT8> &List) {
  EFI_GUID ListGuid;
  std::vector<hiibuild::PackageRef> Packages;
  std::string Error;
  // A list that cannot be split gets no stores here; RegisterPackageDirectory validates the list
  // itself and records the reason.
  if (!hiibuild::SplitPackageList(List.data(), List.size(), &ListGuid, &Packages, &Error)) {
    return;
  }
  for (const hiibuild::PackageRef &Ref : Packages) {
    if (Ref.Type != EFI_HII_PACKAGE_FORMS) {
      continue;
    }
    std::vector<hiibuild::IfrOp> Ops;
    const UINT8 *Package = List.data() + Ref.Offset;
    // One form package that cannot be walked does not keep the stores of the others from being
    // added.
    if (!hiibuild::WalkFormPackage(Package, Ref.Length, &Ops, &Error)) {
      continue;
    }
    for (const hiibuild::IfrOp &Op : Ops) {
      // Opcode offsets count from behind the 4-byte package header.
      const UINT8 *Bytes = Package + 4 + Op.Offset;
      // Reads byte by byte because opcodes have no alignment. The length tests below have to pass
      // before it is used.
      auto U16 = [Bytes](size_t At) { return static_cast<UINT16>(Bytes[At] | (Bytes[At + 1] << 8)); };
      // Stops at the NUL or at the opcode's end, so a name without a terminator cannot run into
      // the next opcode.
      auto AsciiName = [Bytes, &Op](size_t At) {
        std::u16string Name;
        for (size_t I = At; I < Op.Length && Bytes[I] != 0; I++) Name += static_cast<char16_t>(Bytes[I]);
        return Name;
      };
      EFI_GUID Guid;
      // 22 bytes are the fixed part: header 2, GUID 16, id 2, size 2. The name starts right
      // behind, and the size at offset 20 sets the length of the zero-filled store.
      if (Op.OpCode == EFI_IFR_VARSTORE_OP && Op.Length >= 22) {
        std::memcpy(&Guid, Bytes + 2, sizeof(Guid));
        Driver.AddBufferStore(Guid, AsciiName(22), std::vector<UINT8>(U16(20), 0));
      } else if (Op.OpCode == EFI_IFR_VARSTORE_EFI_OP && Op.Length >= 26) {
        // Here the id precedes the GUID, which moves the GUID to offset 4, the attributes to 20,
        // the size to 24 and the name to 26.
        std::memcpy(&Guid, Bytes + 4, sizeof(Guid));
        UINT32 Attributes = static_cast<UINT32>(U16(20)) | (static_cast<UINT32>(U16(22)) << 16);
        Driver.AddEfiStore(Guid, AsciiName(26), Attributes, U16(24));
      } else if (Op.OpCode == EFI_IFR_VARSTORE_NAME_VALUE_OP && Op.Length >= 20) {
        std::memcpy(&Guid, Bytes + 4, sizeof(Guid));
        Driver.AddNameValueStore(Guid);
      }
    }
  }
}

// The caller passes over NotAList silently but reports Truncated, since such a file does begin
// like a list.
enum class ListFile { NotAList, Truncated, Whole };

// Whether Data holds a package list: NotAList when it is shorter than a header or the
// header's length cannot be a list's, Truncated when the length runs past the file's end.
ListFile CheckPackageList(const std::vector<UINT8> &Data, UINT32 *Length) {
  if (Data.size() < sizeof(EFI_HII_PACKAGE_LIST_HEADER)) {
    return ListFile::NotAList;
  }
  // Copied out because the file's bytes need not be aligned for the structure.
  EFI_HII_PACKAGE_LIST_HEADER Header;
  std::memcpy(&Header, Data.data(), sizeof(Header));
  *Length = Header.PackageLength;
  if (Header.PackageLength < sizeof(Header)) {
    return ListFile::NotAList;
  }
  // A file longer than its list still counts as Whole; the caller cuts off the rest.
  return Header.PackageLength <= Data.size() ? ListFile::Whole : ListFile::Truncated;
}

// The whole file, or false with the reason.
bool ReadWholeFile(const std::string &Path, std::vector<UINT8> *Data, std::string *Why) {
  std::ifstream In(Path, std::ios::binary);
  if (!In) {
    *Why = std::string("cannot be read: ") + std::strerror(errno);
    return false;
  }
  Data->assign(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
  // Reaching the end of the file does not set the bad bit; a failed read does.
  if (In.bad()) {
    *Why = "cannot be read: a read error";
    return false;
  }
  return true;
}

}  // namespace

// Returns false only when the folder cannot be opened. Trouble with a single file is recorded in
// its entry in Lists, and files that are not package lists leave no trace.
bool RegisterPackageDirectory(HiiServices &Hii, const std::string &Dir, std::vector<ExtraPackageList> *Lists,
                              std::string *Error) {
  DIR *Folder = opendir(Dir.c_str());
  if (Folder == nullptr) {
    *Error = "cannot read the folder " + Dir + ": " + std::strerror(errno);
    return false;
  }
  std::vector<std::string> Names;
  while (dirent *Entry = readdir(Folder)) {
    std::string Name = Entry->d_name;
    struct stat Info;
    // The test drops subfolders, "." and "..". Since stat follows links, a link to a regular file
    // is accepted.
    if (stat((Dir + "/" + Name).c_str(), &Info) == 0 && S_ISREG(Info.st_mode)) {
      Names.push_back(Name);
    }
  }
  closedir(Folder);
  // readdir promises no order. Sorting fixes the order of registration and the serial numbers, so
  // the same folder gives the same vendor GUIDs on each run.
  std::sort(Names.begin(), Names.end());
  UINT32 Serial = 0;
  for (const std::string &Name : Names) {
    std::vector<UINT8> Data;
    std::string Unread;
    UINT32 Length = 0;
    ListFile Kind = ListFile::NotAList;
    if (ReadWholeFile(Dir + "/" + Name, &Data, &Unread)) {
      Kind = CheckPackageList(Data, &Length);
      if (Kind == ListFile::NotAList) {
        continue;
      }
    }
    // After a failed read Kind is still NotAList, so the reason text is what tells such a file
    // from one to pass over.
    if (!Unread.empty() || Kind == ListFile::Truncated) {
      // Named with its status like the lists that were offered.
      ExtraPackageList List;
      List.Name = Name;
      List.Status = Unread.empty() ? EFI_BAD_BUFFER_SIZE : EFI_DEVICE_ERROR;
      List.Why = !Unread.empty() ? Unread
                                 : "truncated: the list is " + std::to_string(Length) + " bytes, the file " +
                                       std::to_string(Data.size());
      Lists->push_back(std::move(List));
      continue;
    }
    EFI_HII_PACKAGE_LIST_HEADER Header;
    std::memcpy(&Header, Data.data(), sizeof(Header));
    Data.resize(Header.PackageLength);  // bytes behind the list are not part of it
    ExtraPackageList List;
    List.Name = Name;
    // Each file is a device of its own: a vendor GUID made from the list GUID and its place.
    EFI_GUID Vendor = Header.PackageListGuid;
    // Serial counts just the whole lists: the first is XORed with 0x5E7B0001, the second with
    // 0x5E7B0002. Two files with the same list GUID therefore still get different vendors.
    Vendor.Data1 ^= 0x5E7B0000U + ++Serial;
    List.Driver = std::make_unique<EmuConfigDriver>(Hii, Vendor);
    // The stores are added before the list is registered, so the driver already has them when the
    // HII database receives the list.
    AddVarStores(*List.Driver, Data);
    std::string Why;
    if (EFI_ERROR(HiiServices::ValidatePackageList(Data.data(), Data.size(), &Why))) {
      List.Status = EFI_INVALID_PARAMETER;
      List.Why = "not a valid package list: " + Why;
    } else {
      List.Status = List.Driver->RegisterPackageList(Data, &List.HiiHandle);
      if (EFI_ERROR(List.Status)) {
        List.Why = "the HII database refused it";
        // Without a handle CheckExtraPackageLists has nothing to look up and leaves this entry's
        // reason as it is.
        List.HiiHandle = nullptr;
      }
    }
    // The move hands the driver over too, so it lives as long as its entry in Lists.
    Lists->push_back(std::move(List));
  }
  return true;
}

EFI_STATUS RunSetupEntryModel() {
  // As the graphical setup's first entry runs it: every formset parsed and the setup data
  // built, the questions opened, the default caches, then the value cache read from the
  // stores (standard defaults where a store gives nothing), the questions' RETRIEVE, and the
  // start-up copy of the values freed. Unlike a reload, nothing is written back to a store.
  EFI_STATUS Status = ParseSetupData();
  // A parse failure returns before the caches are started, so unlike the later failures it frees
  // no start-up values.
  if (EFI_ERROR(Status)) {
    return Status;
  }
  CallbackAllQuestions(BROWSER_ACTION_FORM_OPEN);
  Status = InitDefaultCaches();
  if (!EFI_ERROR(Status)) {
    // The standard defaults are the fallback for stores that give nothing, so the default caches
    // have to be ready first.
    Status = BuildVariableCache(StdDefaultValues);
  }
  if (EFI_ERROR(Status)) {
    FreeInitialValues();
    return Status;
  }
  // Comes after the cache is filled, so the questions' callbacks find values in it.
  CallbackAllQuestions(BROWSER_ACTION_RETRIEVE);
  FreeInitialValues();
  return EFI_SUCCESS;
}

// Needs the formset list and page table that RunSetupEntryModel builds, so it has to run after it.
// Lists that already failed keep their status and reason.
void CheckExtraPackageLists(std::vector<ExtraPackageList> *Lists) {
  for (ExtraPackageList &List : *Lists) {
    if (EFI_ERROR(List.Status) || List.HiiHandle == nullptr) {
      continue;
    }
    FormSetEntry *Entry = nullptr;
    // The last slot of the list is not searched, in line with the formset count in PrintPageTree.
    // Writing I + 1 < FormSetCount also keeps a count of 0 from wrapping round.
    for (UINT32 I = 0; FormSetList != nullptr && I + 1 < FormSetCount; I++) {
      if (FormSetList[I].HiiHandle == List.HiiHandle) {
        Entry = &FormSetList[I];
        break;
      }
    }
    if (Entry == nullptr || Entry->FormPackage == nullptr) {
      List.Status = EFI_NOT_FOUND;
      List.Why = "the list holds no formset";
      continue;
    }
    bool HasPages = false;
    // Stops at the first page that carries the list's handle; one is enough.
    for (UINT32 P = 0; PageTable != nullptr && P < PageTable->Count && !HasPages; P++) {
      SetupPage *Page = nullptr;
      HasPages = GetPageRecord(P, &Page) == EFI_SUCCESS &&
                 Page->HiiHandle == reinterpret_cast<UINT64>(List.HiiHandle);
    }
    if (Entry->Parsed && HasPages) {
      continue;
    }
    // The parser refused the formset or made no page of it: ask again for its status (a
    // refused formset adds nothing).
    EFI_STATUS Status = ParseFormSet(Entry);
    if (EFI_ERROR(Status)) {
      List.Status = Status;
      List.Why = Status == EFI_ABORTED ? "not a setup formset: no pages made" : "the form package was refused";
    } else {
      // The status stays a success here, and only the reason tells that nothing was shown for the
      // list.
      List.Why = "no pages made";
    }
  }
}

void PrintFormSetReport(std::ostream &Out) {
  // The lambda captures nothing so that it can be passed as a plain function pointer; the stream
  // reaches it through Context.
  ReportHiiFormSets(
      [](VOID *Context, const CHAR16 *Line) { *static_cast<std::ostream *>(Context) << Narrow(Line) << "\n"; }, &Out);
}

void PrintPageTree(std::ostream &Out) {
  UINT32 Count = PageTable != nullptr ? PageTable->Count : 0;
  UINT32 Controls = 0;
  for (UINT32 P = 0; P < Count; P++) {
    SetupPage *Page = nullptr;
    if (GetPageRecord(P, &Page) == EFI_SUCCESS) {
      // Counts slots, so the root page's gaps are included in the total.
      Controls += Page->ControlCount;
    }
  }
  // The formset figure leaves out the list's last slot, and the test keeps an empty list from
  // wrapping to a huge number.
  Out << "pages: " << Count << ", controls: " << Controls << ", variables: " << VariableTableCount()
      << ", formsets: " << (FormSetCount > 0 ? FormSetCount - 1 : 0) << "\n";
  if (Count == 0) {
    return;
  }
  std::vector<std::vector<UINT32>> Children(Count);
  for (UINT32 P = 1; P < Count; P++) {
    SetupPage *Page = nullptr;
    // A page that names itself or a number outside the table as its parent joins no child list, so
    // it turns up in the second part of the report.
    if (GetPageRecord(P, &Page) == EFI_SUCCESS && Page->ParentPage < Count && Page->ParentPage != P) {
      Children[Page->ParentPage].push_back(P);
    }
  }
  // Marks printed pages, which also ends loops in the parent chain. If pages 3 and 4 name each
  // other, the root reaches neither; the later loop prints 3, then 4 below it, and stops on coming
  // back to 3.
  std::vector<bool> Shown(Count, false);
  // A std::function because the lambda has to call itself by name.
  std::function<void(UINT32, int)> Walk = [&](UINT32 Number, int Depth) {
    if (Shown[Number]) {
      return;
    }
    Shown[Number] = true;
    PrintPage(Out, Number, Depth);
    for (UINT32 Child : Children[Number]) {
      Walk(Child, Depth + 1);
    }
  };
  Walk(0, 0);
  bool Header = false;
  for (UINT32 P = 1; P < Count; P++) {
    if (!Shown[P]) {
      if (!Header) {
        Out << "pages no parent chain reaches:\n";
        Header = true;
      }
      // Starts one level in, below the heading, and brings along the page's own children, which
      // the loop then finds already shown.
      Walk(P, 1);
    }
  }
}

void PrintVariableTable(std::ostream &Out) {
  UINTN Count = VariableTableCount();
  Out << "variables: " << Count << " (cache " << (CurrentValues != nullptr ? "built" : "not built") << ")\n";
  for (UINTN I = 0; I < Count; I++) {
    SetupVariable *Variable = GetSetupVariable(I);
    if (Variable == nullptr) {
      continue;
    }
    // One character longer than the field and zeroed, so a name that fills the field still ends in
    // a NUL.
    CHAR16 Name[SETUP_VARIABLE_NAME_LENGTH + 1] = {};
    std::memcpy(Name, Variable->Name, sizeof(Variable->Name));
    Out << "  [" << I << "] \"" << Narrow(Name) << "\" " << GuidName(Variable->Guid) << " size " << Variable->Size
        << " attributes " << Hex(Variable->Attributes, 2) << " flags " << Hex(Variable->Flags, 4) << " store-id "
        << Hex(Variable->VarStoreId, 4) << " " << StoreKind(I, Variable) << " handle "
        << Hex(Variable->HiiHandle, 1) << "\n";
    // The table can be listed before the cache exists, and the cache may hold fewer entries than
    // the table.
    if (CurrentValues == nullptr || I >= CurrentValueCount()) {
      continue;
    }
    const VarCacheEntry &Entry = CurrentValues[I];
    if (Entry.Data == nullptr || Entry.Size == 0) {
      Out << "      cache: empty\n";
      continue;
    }
    // Password variables show their size alone, so a report can be passed on without their
    // contents.
    if (I == VAR_INDEX_PASSWORD || I == VAR_INDEX_HDD_SECURITY) {
      Out << "      cache: " << Entry.Size << " bytes (passwords, not shown)\n";
      continue;
    }
    Out << "      cache: " << Entry.Size << " bytes\n";
    const UINT8 *Bytes = static_cast<const UINT8 *>(Entry.Data);
    // Rows hold 16 bytes and the last one takes the rest: 20 bytes give rows "0000" with 16 and
    // "0010" with 4. The substr(2) drops the "0x".
    for (UINT64 Row = 0; Row < Entry.Size; Row += 16) {
      size_t Length = static_cast<size_t>(std::min<UINT64>(16, Entry.Size - Row));
      Out << "      " << Hex(Row, 4).substr(2) << ": " << HexBytes(Bytes + Row, Length) << "\n";
    }
  }
}

// Writes nothing for an empty vector, so a run without extra lists has no such section.
void PrintExtraPackageLists(std::ostream &Out, const std::vector<ExtraPackageList> &Lists) {
  if (Lists.empty()) {
    return;
  }
  Out << "extra package lists: " << Lists.size() << "\n";
  for (const ExtraPackageList &List : Lists) {
    Out << "  " << List.Name << ": " << StatusName(List.Status);
    if (!List.Why.empty()) {
      Out << " (" << List.Why << ")";
    }
    Out << "\n";
  }
}

}  // namespace emu
