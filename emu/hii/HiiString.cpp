// The emulated HII String protocol over the string packages of the database.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>

#include "emu/hii/ConfigString.h"
#include "emu/hii/HiiServicesImpl.h"

namespace emu {

namespace {

using Impl = HiiServices::Impl;

// The same limit also bounds font names in ReadFontInfo, not only language tags.
constexpr size_t kMaxLanguageChars = 256;
constexpr size_t kMaxStringChars = 1u << 20;

Impl *Self(const EFI_HII_STRING_PROTOCOL *This) {
  // The cast works only because Protocol is the first member of StringInstance. Moving it, or
  // passing a protocol that is not embedded in such an instance, would make Self read the wrong
  // memory.
  return reinterpret_cast<const Impl::StringInstance *>(This)->Self;
}

// "handle=0x1a2b id=7 lang=en-US" (the handle as printf's %#llx writes it: 0 without the
// prefix). Written by hand: every string call logs one, and a formatted print of it cost
// more than the call itself.
std::string Describe(EFI_HII_HANDLE List, EFI_STRING_ID Id, const CHAR8 *Language) {
  static const char kDigits[] = "0123456789abcdef";
  // The longest text is 7 characters of "handle=", 2 of "0x", 16 hex digits, 4 of " id=" and 5
  // decimal digits, 34 in all. The language is appended to the std::string later, so its length
  // does not count here.
  char Text[64];
  char *At = Text;
  for (const char *Head = "handle="; *Head != 0; Head++) *At++ = *Head;
  unsigned long long Handle = (unsigned long long)(uintptr_t)List;
  if (Handle != 0) {
    *At++ = '0';
    *At++ = 'x';
  }
  char Digits[20];
  size_t Count = 0;
  // Digits come out lowest first and are then popped from the back: 0x1a2b is stored as b, 2, a, 1
  // and written as 1a2b. The do-while gives zero one digit, and popping leaves Count at 0, which
  // the id loop below relies on.
  do {
    Digits[Count++] = kDigits[Handle & 15];
    Handle >>= 4;
  } while (Handle != 0);
  while (Count > 0) *At++ = Digits[--Count];
  for (const char *Head = " id="; *Head != 0; Head++) *At++ = *Head;
  unsigned Number = Id;
  do {
    Digits[Count++] = kDigits[Number % 10];
    Number /= 10;
  } while (Number != 0);
  while (Count > 0) *At++ = Digits[--Count];
  std::string Out(Text, (size_t)(At - Text));
  std::string Lang;
  // A null language, or one that ReadAscii refuses, is left out of the log text. The callers do
  // their own argument checks afterwards.
  if (Language != nullptr && hii::ReadAscii(Language, kMaxLanguageChars, &Lang)) {
    Out += " lang=";
    Out += Lang;
  }
  return Out;
}

// The font a caller gives, as (size, style, name); false when its name is unterminated.
bool ReadFontInfo(const EFI_FONT_INFO *Info, UINT16 *Size, UINT32 *Style, std::u16string *Name) {
  *Size = Info->FontSize;
  *Style = Info->FontStyle;
  return hii::ReadString(Info->FontName, kMaxLanguageChars, Name);
}

// The largest value the 24-bit length field of an HII package header can hold.
constexpr size_t kMaxPackageBytes = 0xFFFFFF;

// An edit of a list's string packages, made in place: each package is changed where it is
// (cloned first only when another holder shares it), every change is undone unless all of
// them still fit a package, and the bytes are written out again only when read. The fit is
// checked from the package's size before the edit and what each change adds or takes away.
class StringEdit {
 public:
  // The edit keeps the raw list pointer and package indexes, so the list must outlive it and
  // nothing else may insert or remove packages meanwhile.
  explicit StringEdit(HiiListRecord *List) : list_(List) {}
  ~StringEdit() {
    // This makes every early return in StrNewString and StrSetString a rollback: only a Commit
    // that succeeded leaves the changes in place.
    if (!committed_) Undo();
  }
  // The package at Index, to change in place.
  hii::StringPackage &Own(size_t Index) {
    // A package already touched keeps its first record. Taking a new one would record fonts added
    // by this edit as if they had been there before.
    for (auto &T : touched_) {
      if (T.Index == Index) return *list_->Packages[Index].Strings;
    }
    hii::Package &Package = list_->Packages[Index];
    std::shared_ptr<hii::StringPackage> &Strings = Package.Strings;
    Touched T;
    T.Index = Index;
    // Taken before the caller can add a font. Fits counts the fonts past this number and Undo cuts
    // the list back to it.
    T.FontCount = Strings->Fonts.size();
    // The stored size is trusted only when it was measured for this very StringPackage object;
    // otherwise the package is measured now. A result of 0 means the size is not known.
    if (Package.SizedStrings == Strings.get()) {
      T.Size = Package.StringsSize;
      T.Exact = Package.StringsSizeExact;
    } else {
      T.Size = Strings->SerializedSize();
    }
    // Another holder must not see the edit, so the list gets its own copy and the record keeps the
    // original. Undo then only has to put the old pointer back.
    if (Strings.use_count() > 1) {
      T.Shared = Strings;
      Strings = std::make_shared<hii::StringPackage>(*Strings);
    }
    // The measure holds for the package as it is now (the clone has the same strings).
    Package.SizedStrings = T.Size != 0 ? Strings.get() : nullptr;
    // This is the size before the edit. Set and Fits change only the size in the record, so after
    // an in-place undo the value stored here still matches the package.
    Package.StringsSize = T.Size;
    Package.StringsSizeExact = T.Exact;
    touched_.push_back(std::move(T));
    return *Strings;
  }
  // Sets string Id of the package at Index; the old entry comes back on undo.
  void Set(size_t Index, UINT16 Id, hii::StringEntry Entry) {
    // Own comes first because it creates the record Find looks up, and because adding a record may
    // move the others in the vector and break a reference taken earlier.
    hii::StringPackage &Package = Own(Index);
    Touched &T = Find(Index);
    // Finds the first entry with an id of at least Id: either the entry to replace or the one the
    // new string goes in front of.
    auto Found = Package.Strings.lower_bound(Id);
    if (Found == Package.Strings.end() || Found->first != Id) {
      // The new string splits the run of unused ids before the next one.
      UINT32 Before = Found == Package.Strings.begin() ? 0 : std::prev(Found)->first;
      // With ids 3 and 10 present, adding 6 removes the skip over 6 unused ids and adds skips over
      // 2 (4 and 5) and 3 (7 to 9), plus the string's own block. After the last id there is no
      // following gap, so only the leading one counts. Id must not be 0, or Id - Before - 1 would
      // wrap; the callers ensure this.
      size_t Taken = Found == Package.Strings.end() ? 0 : hii::SkipBlockBytes(Found->first - Before - 1);
      size_t Added = hii::SkipBlockBytes(Id - Before - 1) + hii::StringBlockBytes(Entry) +
                     (Found == Package.Strings.end() ? 0 : hii::SkipBlockBytes(Found->first - (UINT32)Id - 1));
      // An unknown size stays 0, so that Fits measures the whole package instead of trusting a sum
      // with no base.
      if (T.Size != 0) T.Size = T.Size - Taken + Added;
      T.Added.push_back(Id);
      Package.Strings.emplace_hint(Found, Id, std::move(Entry));
    } else {
      // Replacing a string leaves the gaps around it alone, so only the block size differs. The
      // old block must be measured before its entry is moved into Replaced.
      if (T.Size != 0) T.Size = T.Size - hii::StringBlockBytes(Found->second) + hii::StringBlockBytes(Entry);
      T.Replaced.emplace_back(Id, std::move(Found->second));
      Found->second = std::move(Entry);
    }
  }
  // The new package waits outside the list until Commit, so dropping the edit needs no undo for
  // it.
  void AddPackage(std::shared_ptr<hii::StringPackage> Package) { added_.push_back(std::move(Package)); }
  // Everything that can be refused is checked before the list is marked or extended: first the
  // size of each touched package, then the serialization of the new ones. Returning false leaves
  // committed_ unset, so the destructor rolls the edit back.
  bool Commit() {
    for (auto &T : touched_) {
      if (!Fits(&T)) return false;
    }
    std::vector<std::vector<UINT8>> AddedBytes(added_.size());
    for (size_t Index = 0; Index < added_.size(); Index++) {
      if (!added_[Index]->Serialize(&AddedBytes[Index])) return false;
    }
    // This must run before the insertions below, which can shift packages and make the recorded
    // indexes point at the wrong ones. Fits has left a nonzero size in each record, so the stored
    // measure is usable by the next edit.
    for (auto &T : touched_) {
      hii::Package &Package = list_->Packages[T.Index];
      Package.StringsEdited = true;
      Package.SizedStrings = Package.Strings.get();
      Package.StringsSize = T.Size;
      Package.StringsSizeExact = T.Exact;
    }
    for (size_t Index = 0; Index < added_.size(); Index++) {
      hii::Package Package;
      Package.Type = EFI_HII_PACKAGE_STRINGS;
      Package.Strings = added_[Index];
      Package.Bytes = std::move(AddedBytes[Index]);
      // New string packages go after the last one (or at the end when there is none).
      size_t At = list_->Packages.size();
      // The search is repeated for each added package, so several of them keep their order. If the
      // string packages sit at positions 1 and 2 of four, the new one goes in at 3.
      for (size_t Look = 0; Look < list_->Packages.size(); Look++) {
        if (list_->Packages[Look].Type == EFI_HII_PACKAGE_STRINGS) At = Look + 1;
      }
      list_->Packages.insert(list_->Packages.begin() + (long)At, std::move(Package));
    }
    committed_ = true;
    return true;
  }

 private:
  // What is needed to reverse the edit of one package. A cloned package is restored through Shared
  // alone; one edited in place is restored from Added, Replaced and FontCount.
  struct Touched {
    size_t Index = 0;
    size_t FontCount = 0;                                  // fonts before the edit
    std::shared_ptr<hii::StringPackage> Shared;            // the shared original, when cloned
    std::vector<UINT16> Added;                             // ids the edit added
    std::vector<std::pair<UINT16, hii::StringEntry>> Replaced;  // ids the edit changed, as they were
    size_t Size = 0;     // the package's serialized size with the changes so far; 0: not known
    bool Exact = true;   // false: Size is only no less than it
  };
  // Whether the package T changed still fits (with the fonts the edit added); T->Size is
  // then its size (or no less than it).
  bool Fits(Touched *T) {
    const hii::StringPackage &Strings = *list_->Packages[T->Index].Strings;
    // The whole measure already includes the fonts the edit added, so this path returns before the
    // loop that counts them.
    if (T->Size == 0) {
      // It did not fit before the edit: measured whole.
      T->Size = Strings.SerializedSize();
      return T->Size != 0;
    }
    size_t Size = T->Size;
    // Set does not count fonts, so their blocks are added here: a name of 5 characters takes 11 +
    // 2 * 6 = 23 bytes. Since the sum is stored back, a second call for the same record would
    // count them twice.
    for (size_t Font = T->FontCount; Font < Strings.Fonts.size(); Font++) {
      size_t BlockLength = 11 + 2 * (Strings.Fonts[Font].Name.size() + 1);
      if (BlockLength > 0xFFFF) return false;
      Size += BlockLength;
    }
    if (Size > kMaxPackageBytes) {
      // An exact size over the limit is final. An inexact one may be too high, so the package gets
      // a real measurement before it is refused.
      if (T->Exact) return false;
      // Only the bound from the parse is too large: measured whole.
      Size = Strings.SerializedSize();
      if (Size == 0) return false;
      T->Exact = true;
    }
    T->Size = Size;
    return true;
  }
  Touched &Find(size_t Index) {
    for (auto &T : touched_) {
      if (T.Index == Index) return T;
    }
    return touched_.back();  // Own() made it
  }
  void Undo() {
    for (auto &T : touched_) {
      std::shared_ptr<hii::StringPackage> &Strings = list_->Packages[T.Index].Strings;
      // Dropping the clone discards its strings and fonts together, so the per-entry steps below
      // are not needed.
      if (T.Shared) {
        Strings = T.Shared;
        continue;
      }
      // Old entries go back before added ids are erased, so an id that was added and then replaced
      // within one edit still ends up gone.
      for (auto &Old : T.Replaced) Strings->Strings[Old.first] = std::move(Old.second);
      for (UINT16 Id : T.Added) Strings->Strings.erase(Id);
      Strings->Fonts.resize(T.FontCount);
    }
  }

  HiiListRecord *list_;
  std::vector<Touched> touched_;
  std::vector<std::shared_ptr<hii::StringPackage>> added_;
  bool committed_ = false;
};

// Compares primary languages only and returns the first match, or -1 when there is none. Packages
// without strings are passed over. The index holds only until a package is inserted or removed.
int FindPackageIndex(const HiiListRecord *List, const std::string &Language) {
  for (size_t Index = 0; Index < List->Packages.size(); Index++) {
    const hii::Package &Package = List->Packages[Index];
    if (Package.Strings && hii::LanguageEqual(Package.Strings->Primary(), Language)) return (int)Index;
  }
  return -1;
}

// Adds a string under an id that is free in all of the list's string packages, creating the
// language's package if needed. If the highest id is 7 and a new language comes with a
// LanguageName, the name gets 8, the string gets 9, and the other languages get empty strings
// under both. It all goes through one StringEdit, so a failure leaves no partial addition.
EFI_STATUS EFIAPI StrNewString(const EFI_HII_STRING_PROTOCOL *This, EFI_HII_HANDLE PackageList,
                               EFI_STRING_ID *StringId, const CHAR8 *Language, const CHAR16 *LanguageName,
                               const EFI_STRING String, const EFI_FONT_INFO *StringFontInfo) {
  Impl *S = Self(This);
  size_t Slot = S->BeginCall("NewString", Describe(PackageList, 0, Language));
  EFI_STATUS Status;
  // A failure set up for this member is returned before the arguments are checked, so it takes
  // effect even for a call that would have been refused anyway. The other protocol functions keep
  // the same order.
  if (S->TakeFailure("NewString", &Status)) return S->EndCall(Slot, Status);
  std::string Lang;
  std::u16string Text, Name;
  if (PackageList == nullptr || StringId == nullptr || !hii::ReadAscii(Language, kMaxLanguageChars, &Lang) ||
      Lang.empty() || !hii::ReadString(String, kMaxStringChars, &Text))
    return S->EndCall(Slot, EFI_INVALID_PARAMETER);
  if (LanguageName != nullptr && !hii::ReadString(LanguageName, kMaxStringChars, &Name))
    return S->EndCall(Slot, EFI_INVALID_PARAMETER);
  HiiListRecord *List = S->FindList(PackageList);
  if (List == nullptr) return S->EndCall(Slot, EFI_NOT_FOUND);

  // Kept in 32 bits so that one above 0xFFFF becomes 0x10000 and is caught by the range checks,
  // where a 16-bit id would wrap to 0.
  UINT32 Highest = 0;
  for (auto &Package : List->Packages) {
    if (Package.Strings && Package.Strings->HighestId() > Highest) Highest = Package.Strings->HighestId();
  }
  UINT32 NewId = Highest + 1;
  StringEdit Edit(List);
  std::shared_ptr<hii::StringPackage> Created;
  int Target = FindPackageIndex(List, Lang);
  std::map<UINT16, hii::StringEntry> Additions;  // id -> text in the target language
  if (Target < 0) {
    Created = std::make_shared<hii::StringPackage>();
    Created->Language = Lang;
    if (LanguageName != nullptr) {
      if (NewId > 0xFFFF) return S->EndCall(Slot, EFI_OUT_OF_RESOURCES);
      Created->LanguageName = (EFI_STRING_ID)NewId;
      hii::StringEntry Entry;
      Entry.Text = Name;
      Additions[(UINT16)NewId] = Entry;
      NewId++;
    }
  }
  // Checked again because the language name may have used the last id: with a highest id of
  // 0xFFFE, the name gets 0xFFFF and nothing is left for the string.
  if (NewId > 0xFFFF) return S->EndCall(Slot, EFI_OUT_OF_RESOURCES);
  hii::StringEntry Entry;
  Entry.Text = Text;
  Additions[(UINT16)NewId] = Entry;

  // An existing package is taken through the edit so that a font added below is undone on failure.
  // The pointer stays good during the later Set calls, since Own returns the same object once a
  // package is touched.
  hii::StringPackage *Own = Created ? Created.get() : &Edit.Own((size_t)Target);
  if (StringFontInfo != nullptr) {
    UINT16 FontSize;
    UINT32 FontStyle;
    std::u16string FontName;
    if (!ReadFontInfo(StringFontInfo, &FontSize, &FontStyle, &FontName)) return S->EndCall(Slot, EFI_INVALID_PARAMETER);
    // The lookup may add a font to the package, and a negative result means no id could be given.
    int FontId = Own->FontIdFor(FontSize, FontStyle, FontName);
    if (FontId < 0) return S->EndCall(Slot, EFI_OUT_OF_RESOURCES);
    Additions[(UINT16)NewId].FontId = FontId;
  }
  for (auto &Item : Additions) {
    if (Created) {
      Created->Strings[Item.first] = Item.second;
    } else {
      Edit.Set((size_t)Target, Item.first, Item.second);
    }
  }
  // The same ids in every other language, empty, so that they are valid in all of them.
  for (size_t Index = 0; Index < List->Packages.size(); Index++) {
    // When the language is new, Target is -1 and no package is skipped. The created package is not
    // in the list yet, so it does not get empty entries over its real ones.
    if (!List->Packages[Index].Strings || (int)Index == Target) continue;
    for (auto &Item : Additions) Edit.Set(Index, Item.first, hii::StringEntry());
  }
  if (Created) Edit.AddPackage(Created);
  // The id is handed out only after the commit succeeds; on any failure the caller's *StringId is
  // left as it was.
  if (!Edit.Commit()) return S->EndCall(Slot, EFI_OUT_OF_RESOURCES);
  *StringId = (EFI_STRING_ID)NewId;
  S->AppendDetail(Slot, " new=" + std::to_string(NewId));
  return S->EndCall(Slot, EFI_SUCCESS);
}

// Looks the string up in the requested language only; text from another language is not used as a
// substitute. Sizes are in bytes and include the terminator.
EFI_STATUS EFIAPI StrGetString(const EFI_HII_STRING_PROTOCOL *This, const CHAR8 *Language, EFI_HII_HANDLE PackageList,
                               EFI_STRING_ID StringId, EFI_STRING String, UINTN *StringSize,
                               EFI_FONT_INFO **StringFontInfo) {
  Impl *S = Self(This);
  size_t Slot = S->BeginCall("GetString", Describe(PackageList, StringId, Language));
  EFI_STATUS Status;
  if (S->TakeFailure("GetString", &Status)) return S->EndCall(Slot, Status);
  std::string Lang;
  // A null String is accepted only with a size of 0, which is how a caller asks for the needed
  // size.
  if (PackageList == nullptr || StringId == 0 || StringSize == nullptr ||
      !hii::ReadAscii(Language, kMaxLanguageChars, &Lang) || (String == nullptr && *StringSize != 0))
    return S->EndCall(Slot, EFI_INVALID_PARAMETER);
  HiiListRecord *List = S->FindList(PackageList);
  if (List == nullptr) return S->EndCall(Slot, EFI_NOT_FOUND);
  int Index = FindPackageIndex(List, Lang);
  const hii::StringEntry *Entry = nullptr;
  const hii::StringPackage *Package = nullptr;
  if (Index >= 0) {
    Package = List->Packages[(size_t)Index].Strings.get();
    auto Found = Package->Strings.find(StringId);
    if (Found != Package->Strings.end()) Entry = &Found->second;
  }
  // Both a missing language and a missing id lead here. If any other string package has the id,
  // the language is at fault; otherwise the id is unknown to the list.
  if (Entry == nullptr) {
    for (auto &Other : List->Packages) {
      if (Other.Strings && Other.Strings->Strings.count(StringId) != 0)
        return S->EndCall(Slot, EFI_INVALID_LANGUAGE);
    }
    return S->EndCall(Slot, EFI_NOT_FOUND);
  }
  // A text of 4 characters needs (4 + 1) * 2 = 10 bytes. Even an empty one needs 2, so a null
  // String with size 0 returns below and does not reach the copy.
  UINTN Need = (Entry->Text.size() + 1) * sizeof(CHAR16);
  if (*StringSize < Need) {
    *StringSize = Need;
    return S->EndCall(Slot, EFI_BUFFER_TOO_SMALL);
  }
  std::memcpy(String, Entry->Text.data(), Entry->Text.size() * sizeof(CHAR16));
  String[Entry->Text.size()] = 0;
  *StringSize = Need;
  if (StringFontInfo != nullptr) {
    *StringFontInfo = nullptr;
    // A string without a matching font succeeds with *StringFontInfo left null.
    const hii::FontEntry *Font = Package->FindFont(Entry->FontId);
    if (Font != nullptr) {
      // The name is stored inline at the end of the structure, so the size runs from the start to
      // FontName plus the characters and terminator. The pool buffer goes to the caller, and
      // nothing here keeps a pointer to it.
      size_t Bytes = offsetof(EFI_FONT_INFO, FontName) + (Font->Name.size() + 1) * sizeof(CHAR16);
      EFI_FONT_INFO *Info = static_cast<EFI_FONT_INFO *>(S->AllocatePool(Bytes));
      // The string and its size have already been written at this point; only the font pointer
      // stays null.
      if (Info == nullptr) return S->EndCall(Slot, EFI_OUT_OF_RESOURCES);
      Info->FontStyle = Font->Style;
      Info->FontSize = Font->Size;
      std::memcpy(Info->FontName, Font->Name.data(), Font->Name.size() * sizeof(CHAR16));
      Info->FontName[Font->Name.size()] = 0;
      *StringFontInfo = Info;
    }
  }
  return S->EndCall(Slot, EFI_SUCCESS);
}

// Replaces the text of an existing id in one language and leaves the other languages alone. Unlike
// StrNewString, it creates neither ids nor packages.
EFI_STATUS EFIAPI StrSetString(const EFI_HII_STRING_PROTOCOL *This, EFI_HII_HANDLE PackageList,
                               EFI_STRING_ID StringId, const CHAR8 *Language, const EFI_STRING String,
                               const EFI_FONT_INFO *StringFontInfo) {
  Impl *S = Self(This);
  size_t Slot = S->BeginCall("SetString", Describe(PackageList, StringId, Language));
  EFI_STATUS Status;
  if (S->TakeFailure("SetString", &Status)) return S->EndCall(Slot, Status);
  std::string Lang;
  std::u16string Text;
  if (PackageList == nullptr || StringId == 0 || !hii::ReadAscii(Language, kMaxLanguageChars, &Lang) ||
      !hii::ReadString(String, kMaxStringChars, &Text))
    return S->EndCall(Slot, EFI_INVALID_PARAMETER);
  HiiListRecord *List = S->FindList(PackageList);
  if (List == nullptr) return S->EndCall(Slot, EFI_NOT_FOUND);
  int Index = FindPackageIndex(List, Lang);
  // A missing language and a missing id give the same status here, whereas StrGetString tells them
  // apart.
  if (Index < 0 || List->Packages[(size_t)Index].Strings->Strings.count(StringId) == 0)
    return S->EndCall(Slot, EFI_NOT_FOUND);
  StringEdit Edit(List);
  hii::StringPackage &Own = Edit.Own((size_t)Index);
  hii::StringEntry Entry;
  Entry.Text = std::move(Text);
  // Without font information from the caller, the string keeps its current font. This is read
  // before Set moves the old entry away, and the check above ensures that the index operator finds
  // an entry and does not create one.
  Entry.FontId = Own.Strings[StringId].FontId;
  if (StringFontInfo != nullptr) {
    UINT16 FontSize;
    UINT32 FontStyle;
    std::u16string FontName;
    if (!ReadFontInfo(StringFontInfo, &FontSize, &FontStyle, &FontName)) return S->EndCall(Slot, EFI_INVALID_PARAMETER);
    Entry.FontId = Own.FontIdFor(FontSize, FontStyle, FontName);
    if (Entry.FontId < 0) return S->EndCall(Slot, EFI_OUT_OF_RESOURCES);
  }
  Edit.Set((size_t)Index, StringId, std::move(Entry));
  if (!Edit.Commit()) return S->EndCall(Slot, EFI_OUT_OF_RESOURCES);
  return S->EndCall(Slot, EFI_SUCCESS);
}

// Copies Text and its terminator to an ASCII buffer of *Size bytes with the UEFI size rules.
EFI_STATUS GiveAscii(const std::string &Text, CHAR8 *Buffer, UINTN *Size) {
  // "en-US;fr-FR" has 11 characters and needs 12 bytes. Even an empty text needs 1, so a call with
  // size 0 gets the needed size back and Buffer is not touched, which lets callers pass null with
  // it.
  UINTN Need = Text.size() + 1;
  if (*Size < Need) {
    *Size = Need;
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(Buffer, Text.c_str(), Need);
  *Size = Need;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI StrGetLanguages(const EFI_HII_STRING_PROTOCOL *This, EFI_HII_HANDLE PackageList, CHAR8 *Languages,
                                  UINTN *LanguagesSize) {
  Impl *S = Self(This);
  size_t Slot = S->BeginCall("GetLanguages", Describe(PackageList, 0, nullptr));
  EFI_STATUS Status;
  if (S->TakeFailure("GetLanguages", &Status)) return S->EndCall(Slot, Status);
  if (PackageList == nullptr || LanguagesSize == nullptr || (*LanguagesSize != 0 && Languages == nullptr))
    return S->EndCall(Slot, EFI_INVALID_PARAMETER);
  HiiListRecord *List = S->FindList(PackageList);
  if (List == nullptr) return S->EndCall(Slot, EFI_NOT_FOUND);
  // " -> " and each package's primary language (its field up to the first ';').
  std::string Joined = " -> ";
  // The arrow is meant for the log only. Head remembers its length, both to tell whether a
  // language has been added yet and to cut the arrow off again.
  const size_t Head = Joined.size();
  for (auto &Package : List->Packages) {
    if (!Package.Strings) continue;
    if (Joined.size() > Head) Joined += ';';
    const std::string &Field = Package.Strings->Language;
    // A field of "en-US;en" contributes "en-US". Without a ';', find returns npos and the whole
    // field is taken.
    Joined.append(Field, 0, Field.find(';'));
  }
  // Logged before the buffer size is checked, so the languages appear in the log even when the
  // caller only asks for the size.
  S->AppendDetail(Slot, Joined);
  Joined.erase(0, Head);
  return S->EndCall(Slot, GiveAscii(Joined, Languages, LanguagesSize));
}

EFI_STATUS EFIAPI StrGetSecondaryLanguages(const EFI_HII_STRING_PROTOCOL *This, EFI_HII_HANDLE PackageList,
                                           const CHAR8 *PrimaryLanguage, CHAR8 *SecondaryLanguages,
                                           UINTN *SecondaryLanguagesSize) {
  Impl *S = Self(This);
  size_t Slot = S->BeginCall("GetSecondaryLanguages", Describe(PackageList, 0, PrimaryLanguage));
  EFI_STATUS Status;
  if (S->TakeFailure("GetSecondaryLanguages", &Status)) return S->EndCall(Slot, Status);
  std::string Lang;
  if (PackageList == nullptr || SecondaryLanguagesSize == nullptr ||
      !hii::ReadAscii(PrimaryLanguage, kMaxLanguageChars, &Lang) ||
      (*SecondaryLanguagesSize != 0 && SecondaryLanguages == nullptr))
    return S->EndCall(Slot, EFI_INVALID_PARAMETER);
  HiiListRecord *List = S->FindList(PackageList);
  if (List == nullptr) return S->EndCall(Slot, EFI_NOT_FOUND);
  int Index = FindPackageIndex(List, Lang);
  // Here an unknown primary language is EFI_INVALID_LANGUAGE, not the EFI_NOT_FOUND that
  // StrSetString gives.
  if (Index < 0) return S->EndCall(Slot, EFI_INVALID_LANGUAGE);
  return S->EndCall(Slot, GiveAscii(List->Packages[(size_t)Index].Strings->Secondaries(), SecondaryLanguages,
                                    SecondaryLanguagesSize));
}

}  // namespace

// Fills in only the function pointers. Each of these functions reaches its state through Str.Self,
// so that must be set before the protocol is first called.
void Impl::InitString() {
  Str.Protocol.NewString = StrNewString;
  Str.Protocol.GetString = StrGetString;
  Str.Protocol.SetString = StrSetString;
  Str.Protocol.GetLanguages = StrGetLanguages;
  Str.Protocol.GetSecondaryLanguages = StrGetSecondaryLanguages;
}

}  // namespace emu
