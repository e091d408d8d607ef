// Package lists as the emulated HII database holds them: validation of outside package
// lists, the string package model behind HII String, and the IFR scans that config routing
// needs (varstores and the names of name/value questions).
#ifndef EMU_HII_HII_PACKAGE_LIST_H
#define EMU_HII_HII_PACKAGE_LIST_H

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "efi/Uefi.h"
#include "efi/HiiPackages.h"

namespace emu {
namespace hii {

struct StringEntry {
  std::u16string Text;
  int FontId = -1;  // -1: no font block
};

struct FontEntry {
  UINT8 Id = 0;
  UINT16 Size = 0;
  UINT32 Style = 0;
  std::u16string Name;
};

// A string package parsed into its strings by id.
struct StringPackage {
  std::string Language;  // the whole field: primary, then optional ";secondary" codes
  std::array<CHAR16, 16> Window{};
  EFI_STRING_ID LanguageName = 0;
  std::map<UINT16, StringEntry> Strings;
  std::vector<FontEntry> Fonts;

  std::string Primary() const;
  std::string Secondaries() const;  // ';'-separated, empty when none
  UINT16 HighestId() const;         // 0 when empty
  // The font id for this font, added when new; -1 when all 256 ids are taken.
  int FontIdFor(UINT16 Size, UINT32 Style, const std::u16string &Name);
  const FontEntry *FindFont(int Id) const;
  // The package bytes: header, language, font blocks, UCS-2 string blocks with skips, END.
  // False when it would not fit the 24-bit package length.
  bool Serialize(std::vector<UINT8> *Bytes) const;
  // The length Serialize would give, without writing it; 0 when Serialize would fail.
  size_t SerializedSize() const;
};

// The bytes one string takes in a string package, and those of the skip blocks over Gap
// unused ids (as StringPackage::Serialize writes them).
size_t StringBlockBytes(const StringEntry &Entry);
size_t SkipBlockBytes(UINT32 Gap);

struct Package {
  UINT8 Type = 0;
  // The whole package, header included. A string package edited in place (Strings changed,
  // StringsEdited set) is written out again by Data(); read it through Data().
  mutable std::vector<UINT8> Bytes;
  mutable bool StringsEdited = false;
  EFI_GUID Guid{};           // GUID packages
  std::shared_ptr<StringPackage> Strings;  // string packages
  // What SerializedSize gives for *Strings (exact, or no less than it when measured from the
  // parse), so that a string edit checks the fit from its change alone; valid while
  // SizedStrings is Strings.get().
  mutable const StringPackage *SizedStrings = nullptr;
  mutable size_t StringsSize = 0;
  mutable bool StringsSizeExact = true;
  const std::vector<UINT8> &Data() const;
};

// Validates the package list at Data (BufferSize bytes available) and splits it into its
// packages (END excluded). EFI_SUCCESS or EFI_INVALID_PARAMETER with the reason.
EFI_STATUS ParsePackageList(const UINT8 *Data, size_t BufferSize, EFI_GUID *ListGuid, std::vector<Package> *Packages,
                            std::string *Why);
// Validates one string package of Length bytes and parses it; *SizeBound (when given) gets
// a length no less than what SerializedSize gives for what was read.
EFI_STATUS ParseStringPackage(const UINT8 *Data, size_t Length, StringPackage *Out, std::string *Why,
                              size_t *SizeBound = nullptr);

// RFC 4646 codes compare equal ignoring ASCII case.
bool LanguageEqual(const std::string &A, const std::string &B);

// The size of the device path at Path (nodes and end node) within Max bytes, or 0 when it
// is malformed (a node shorter than 4 bytes or past Max, no end node).
size_t DevicePathSize(const UINT8 *Path, size_t Max);

// A varstore declared in a form package.
struct VarStoreDecl {
  enum Kind { Buffer, Efi, NameValue } Type = Buffer;
  UINT16 Id = 0;
  EFI_GUID Guid{};
  std::u16string Name;  // empty for name/value stores
  UINT32 Attributes = 0;
  UINT16 Size = 0;
};
// Varstores of a (validated) form package, and the name string ids of the questions that
// use the name/value store with VarStoreId.
std::vector<VarStoreDecl> ScanVarStores(const std::vector<UINT8> &FormPackage);
std::vector<EFI_STRING_ID> ScanNameValueNames(const std::vector<UINT8> &FormPackage, UINT16 VarStoreId);

// Little-endian readers of unaligned package bytes.
inline UINT16 Get16(const UINT8 *P) { return (UINT16)(P[0] | (P[1] << 8)); }
inline UINT32 Get32(const UINT8 *P) {
  return (UINT32)P[0] | ((UINT32)P[1] << 8) | ((UINT32)P[2] << 16) | ((UINT32)P[3] << 24);
}
inline UINT32 PackageLength(const UINT8 *P) { return (UINT32)P[0] | ((UINT32)P[1] << 8) | ((UINT32)P[2] << 16); }

}  // namespace hii
}  // namespace emu

#endif  // EMU_HII_HII_PACKAGE_LIST_H
