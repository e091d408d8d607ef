/*
 * Converts text between UTF-8 and 16-bit units, and encodes and decodes HII string packages.
 * StringPackageWriter gathers the strings of one language by id, and Build turns them into blocks;
 * DecodeStringPackage reads those blocks back. Blocks carry no ids: both sides count from 1, and
 * skip blocks bridge the gaps. StringTable sits on top, handing out ids shared by its languages,
 * and BuildPackages runs one writer per language over the same ids. Translate needs an id that
 * Add, Intern or Set has already defined.
 */
#include "tools/hiibuild/StringPackage.h"

#include <stdexcept>

#include "efi/Protocol/HiiDatabase.h"

namespace hiibuild {

namespace {

void Put16(Bytes &Out, UINT16 Value) {
  Out.push_back(static_cast<uint8_t>(Value));
  Out.push_back(static_cast<uint8_t>(Value >> 8));
}

void Put32(Bytes &Out, UINT32 Value) {
  for (int i = 0; i < 4; ++i) Out.push_back(static_cast<uint8_t>(Value >> (8 * i)));
}

void PutText(Bytes &Out, const std::u16string &Text) {
  for (char16_t c : Text) Put16(Out, static_cast<UINT16>(c));
  Put16(Out, 0);
}

// A count of 0 writes nothing, 255 fits the one-byte form, and 300 takes one two-byte block.
// Larger gaps are split into pieces of at most 0xFFFF.
void PutSkip(Bytes &Out, size_t Count) {
  while (Count > 0) {
    if (Count <= 0xFF) {
      Out.push_back(kSibtSkip1);
      Out.push_back(static_cast<uint8_t>(Count));
      return;
    }
    size_t n = Count > 0xFFFF ? 0xFFFF : Count;
    Out.push_back(kSibtSkip2);
    Put16(Out, static_cast<UINT16>(n));
    Count -= n;
  }
}

bool Fail(std::string *Error, const std::string &Text) {
  if (Error) *Error = Text;
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------
std::u16string Utf8ToUcs2(const std::string &Utf8) {
  std::u16string out;
  size_t i = 0;
  while (i < Utf8.size()) {
    unsigned char c = static_cast<unsigned char>(Utf8[i]);
    uint32_t cp;
    size_t extra;
    if (c < 0x80) {
      cp = c;
      extra = 0;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      extra = 1;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      extra = 2;
    } else {
      throw std::invalid_argument("text is not UTF-8 of the Basic Multilingual Plane");
    }
    // The last continuation byte sits at i + extra and must still be inside the text before the
    // loop below reads it.
    if (extra != 0 && i + extra >= Utf8.size()) {
      throw std::invalid_argument("UTF-8 sequence cut off");
    }
    for (size_t k = 1; k <= extra; ++k) {
      unsigned char d = static_cast<unsigned char>(Utf8[i + k]);
      if ((d & 0xC0) != 0x80) throw std::invalid_argument("bad UTF-8 continuation byte");
      // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
      cp = (cp << 6) | (d & 0x3F);
    }
    // Rejects a longer form than needed, such as C1 81 for 0x41, so that each character has a
    // single accepted spelling.
    if ((extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800)) throw std::invalid_argument("overlong UTF-8");
    if (cp == 0) throw std::invalid_argument("NUL inside a string");
    if (cp >= 0xD800 && cp <= 0xDFFF) throw std::invalid_argument("surrogate in UTF-8 text");
    out.push_back(static_cast<char16_t>(cp));
    i += extra + 1;
  }
  return out;
}

// Each unit becomes one to three bytes on its own; 0x20AC gives E2 82 AC.
std::string Ucs2ToUtf8(const std::u16string &Ucs2) {
  std::string out;
  for (char16_t ch : Ucs2) {
    uint32_t c = ch;
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
StringPackageWriter::StringPackageWriter(std::string Language, EFI_STRING_ID LanguageName)
    : Language_(std::move(Language)), LanguageName_(LanguageName) {
  if (Language_.empty()) throw std::invalid_argument("a string package needs a language");
  for (char c : Language_) {
    // Build stores the code with a NUL behind it, so a NUL inside would cut it short for a reader.
    // The semicolon separates codes in UEFI language lists.
    if (c == '\0' || c == ';' || static_cast<unsigned char>(c) > 0x7F) {
      throw std::invalid_argument("language code must be ASCII without ';'");
    }
  }
}

void StringPackageWriter::Set(EFI_STRING_ID Id, const std::u16string &Text) {
  if (Id == 0) throw std::invalid_argument("string id 0 is not a string");
  for (char16_t c : Text) {
    if (c == 0) throw std::invalid_argument("NUL inside a string");
  }
  Strings_[Id] = Text;
}

Bytes StringPackageWriter::Build() const {
  Bytes blocks;
  EFI_STRING_ID next = 1;  // the id the next block defines
  auto it = Strings_.begin();
  while (it != Strings_.end()) {
    // Relies on Strings_ yielding ids in ascending order. With runs on, ids 1, 2 and 5 give a run
    // of two, a skip of 2, one single string and the end block.
    PutSkip(blocks, static_cast<size_t>(it->first - next));
    next = it->first;
    if (Runs_) {
      auto run_end = it;
      size_t count = 0;
      // The sum is computed as size_t, so a run reaching id 0xFFFF does not wrap. The cap keeps
      // the count within its 16-bit field.
      while (run_end != Strings_.end() && run_end->first == next + count && count < 0xFFFF) {
        ++run_end;
        ++count;
      }
      // A run of one would spend two extra bytes on its count, so it falls through to the
      // single-string block.
      if (count > 1) {
        blocks.push_back(kSibtStringsUcs2);
        Put16(blocks, static_cast<UINT16>(count));
        for (; it != run_end; ++it) PutText(blocks, it->second);
        next = static_cast<EFI_STRING_ID>(next + count);
        continue;
      }
    }
    blocks.push_back(kSibtStringUcs2);
    PutText(blocks, it->second);
    next = static_cast<EFI_STRING_ID>(it->first + 1);
    ++it;
  }
  blocks.push_back(kSibtEnd);

  // The fixed part must match what is written before the language: 4 + 4 + 4 + 32 + 2 = 46 bytes.
  // With "en-US" and its NUL the header is 52 bytes, and the blocks start right behind it.
  size_t hdr_size = kStringPackageFixedHeader + Language_.size() + 1;
  size_t total = hdr_size + blocks.size();
  if (total > 0xFFFFFF) throw std::length_error("string package longer than 16 MiB");
  Bytes out;
  Put32(out, static_cast<UINT32>(total) | (static_cast<UINT32>(EFI_HII_PACKAGE_STRINGS) << 24));
  Put32(out, static_cast<UINT32>(hdr_size));  // HdrSize
  Put32(out, static_cast<UINT32>(hdr_size));  // StringInfoOffset
  out.insert(out.end(), 32, 0);               // LanguageWindow
  Put16(out, LanguageName_);
  out.insert(out.end(), Language_.begin(), Language_.end());
  out.push_back(0);
  out.insert(out.end(), blocks.begin(), blocks.end());
  return out;
}

// ---------------------------------------------------------------------------
bool DecodeStringPackage(const uint8_t *Package, size_t Size, std::string *Language,
                         std::map<EFI_STRING_ID, std::u16string> *Strings, std::string *Error) {
  if (Size < kStringPackageFixedHeader + 1) return Fail(Error, "string package shorter than its header");
  size_t length = Package[0] | (Package[1] << 8) | (static_cast<size_t>(Package[2]) << 16);
  if (Package[3] != EFI_HII_PACKAGE_STRINGS) return Fail(Error, "not a string package");
  // Bytes behind the package's own length are tolerated; from here on length, not Size, is the
  // bound.
  if (length > Size || length < kStringPackageFixedHeader + 1) return Fail(Error, "bad string package length");
  auto read32 = [&](size_t at) {
    return static_cast<size_t>(Package[at]) | (static_cast<size_t>(Package[at + 1]) << 8) |
           (static_cast<size_t>(Package[at + 2]) << 16) | (static_cast<size_t>(Package[at + 3]) << 24);
  };
  size_t hdr_size = read32(4);
  size_t info = read32(8);
  if (hdr_size > length || info > length || hdr_size <= kStringPackageFixedHeader) {
    return Fail(Error, "string package header sizes out of range");
  }
  std::string lang;
  size_t at = kStringPackageFixedHeader;
  while (at < hdr_size && Package[at] != 0) lang.push_back(static_cast<char>(Package[at++]));
  if (at >= hdr_size) return Fail(Error, "language not terminated inside the header");
  if (Language) *Language = lang;

  // Moves pos past the terminator on success. pos never exceeds length on entry or while reading,
  // so the subtraction cannot wrap.
  auto read_text = [&](size_t &pos, std::u16string *text) {
    text->clear();
    for (;;) {
      if (length - pos < 2) return false;
      char16_t c = static_cast<char16_t>(Package[pos] | (Package[pos + 1] << 8));
      pos += 2;
      if (c == 0) return true;
      text->push_back(c);
    }
  };

  // Wider than a string id, so it can hold 0x10000, the position after the last possible string.
  unsigned id = 1;
  at = info;
  for (;;) {
    if (at >= length) return Fail(Error, "string blocks run past the package");
    UINT8 type = Package[at++];
    std::u16string text;
    switch (type) {
      case kSibtEnd:
        return true;
      case kSibtStringUcs2:
        if (!read_text(at, &text)) return Fail(Error, "string runs past the package");
        // Stored as they are read, so a later failure leaves the earlier strings in the map.
        if (Strings) (*Strings)[static_cast<EFI_STRING_ID>(id)] = text;
        ++id;
        break;
      case kSibtStringsUcs2: {
        if (length - at < 2) return Fail(Error, "block runs past the package");
        unsigned count = Package[at] | (Package[at + 1] << 8);
        at += 2;
        for (unsigned k = 0; k < count; ++k) {
          if (!read_text(at, &text)) return Fail(Error, "string runs past the package");
          if (Strings) (*Strings)[static_cast<EFI_STRING_ID>(id)] = text;
          ++id;
        }
        break;
      }
      case kSibtSkip1:
        if (length - at < 1) return Fail(Error, "block runs past the package");
        id += Package[at++];
        break;
      case kSibtSkip2:
        if (length - at < 2) return Fail(Error, "block runs past the package");
        id += Package[at] | (Package[at + 1] << 8);
        at += 2;
        break;
      default:
        // The size of an unknown block is not known, so it cannot be stepped over.
        return Fail(Error, "string block type not handled here");
    }
    // Exactly 0x10000 is allowed, because an end block may follow string 0xFFFF.
    if (id > 0x10000) return Fail(Error, "string ids past 0xFFFF");
  }
}

// ---------------------------------------------------------------------------
StringTable::StringTable(std::vector<Language> Languages) : Languages_(std::move(Languages)) {
  if (Languages_.empty()) throw std::invalid_argument("a string table needs a language");
  for (const Language &l : Languages_) {
    // The throwaway writer makes a bad code fail here rather than later in BuildPackages.
    StringPackageWriter check(l.Code);  // validates the code
    (void)check;
  }
}

EFI_STRING_ID StringTable::Add(const std::u16string &Text) {
  if (Next_ == 0) throw std::length_error("string ids exhausted");
  EFI_STRING_ID id = Next_;
  Set(id, Text);
  return id;
}

// Equal texts share one id, compared after conversion. Only strings that came through here are
// found; those from Add or Set are not reused.
EFI_STRING_ID StringTable::Intern(const std::string &Utf8) {
  std::u16string text = Utf8ToUcs2(Utf8);
  auto it = Interned_.find(text);
  if (it != Interned_.end()) return it->second;
  EFI_STRING_ID id = Add(text);
  Interned_[text] = id;
  return id;
}

void StringTable::Set(EFI_STRING_ID Id, const std::u16string &Text) {
  if (Id <= 1) throw std::invalid_argument("string ids 0 and 1 are reserved");
  for (char16_t c : Text) {
    if (c == 0) throw std::invalid_argument("NUL inside a string");
  }
  Base_[Id] = Text;
  // Keeps Add clear of ids chosen by the caller: with Next_ at 5, Set on id 10 makes the next Add
  // return 11.
  if (Id >= Next_) Next_ = static_cast<EFI_STRING_ID>(Id + 1);  // wraps to 0 after 0xFFFF: exhausted
}

// Sets or replaces the text of one language only. A NUL in it is not caught here but by the
// writer's Set during BuildPackages.
void StringTable::Translate(EFI_STRING_ID Id, const std::string &Code, const std::u16string &Text) {
  bool known = false;
  for (const Language &l : Languages_) known = known || l.Code == Code;
  if (!known) throw std::invalid_argument("no language " + Code + " in the string table");
  if (Base_.find(Id) == Base_.end()) throw std::invalid_argument("translation of an unknown string id");
  Translated_[Code][Id] = Text;
}

// Id 1 is the language's own name. Other ids use the translation if there is one, else the base
// text, and give null when the id is undefined. The pointer refers into the table, not to a copy.
const std::u16string *StringTable::Text(EFI_STRING_ID Id, const std::string &Code) const {
  if (Id == 1) {
    for (const Language &l : Languages_) {
      if (l.Code == Code) return &l.Name;
    }
    return nullptr;
  }
  auto lang = Translated_.find(Code);
  if (lang != Translated_.end()) {
    auto t = lang->second.find(Id);
    if (t != lang->second.end()) return &t->second;
  }
  auto b = Base_.find(Id);
  return b == Base_.end() ? nullptr : &b->second;
}

std::vector<Bytes> StringTable::BuildPackages(bool StringRuns) const {
  std::vector<Bytes> out;
  for (const Language &l : Languages_) {
    StringPackageWriter w(l.Code, 1);
    w.UseStringRuns(StringRuns);
    w.Set(1, l.Name);
    // The ids come from Base_ itself, so Text finds at least the base string and the dereference
    // holds. Untranslated strings appear in the base text, which keeps the ids the same in each
    // package.
    for (const auto &entry : Base_) w.Set(entry.first, *Text(entry.first, l.Code));
    out.push_back(w.Build());
  }
  return out;
}

}  // namespace hiibuild
