/*
 * Wraps HII data in packages and package lists, takes a list apart again, and handles whole files
 * and GUID text for build steps. Package puts the 4-byte header in front of a body; FormPackage
 * uses it for IFR, and PackageList uses it for the END package it adds last. SplitPackageList
 * walks the same layout back and reports bad input through Fail, where the builders throw. No
 * state is kept between calls.
 */
#include "tools/hiibuild/PackageList.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "efi/Protocol/HiiDatabase.h"

namespace hiibuild {

namespace {

// Least significant byte first, whatever the byte order of the host.
void Put32(Bytes &Out, UINT32 Value) {
  for (int i = 0; i < 4; ++i) Out.push_back(static_cast<uint8_t>(Value >> (8 * i)));
}

// Returns false in all cases so that a caller can report and leave in one statement; Error may be
// null.
bool Fail(std::string *Error, const std::string &Text) {
  if (Error) *Error = Text;
  return false;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Bytes Package(UINT8 Type, const Bytes &Data) {
  size_t total = Data.size() + sizeof(EFI_HII_PACKAGE_HEADER);
  if (total > 0xFFFFFF) throw std::length_error("HII package longer than 16 MiB");
  Bytes out;
  // The length takes the low 24 bits and the type the top byte: type 2 around 10 bytes gives
  // 0x0200000E, stored as 0E 00 00 02. The limit above keeps the length out of the type byte.
  Put32(out, static_cast<UINT32>(total) | (static_cast<UINT32>(Type) << 24));
  out.insert(out.end(), Data.begin(), Data.end());
  return out;
}

Bytes FormPackage(const Bytes &Ifr) { return Package(EFI_HII_PACKAGE_FORMS, Ifr); }

Bytes PackageList(const EFI_GUID &Guid, const std::vector<Bytes> &Packages) {
  Bytes out(reinterpret_cast<const uint8_t *>(&Guid), reinterpret_cast<const uint8_t *>(&Guid) + sizeof(EFI_GUID));
  Put32(out, 0);  // length, filled in below
  for (const Bytes &p : Packages) out.insert(out.end(), p.begin(), p.end());
  Bytes end = Package(EFI_HII_PACKAGE_END, {});
  out.insert(out.end(), end.begin(), end.end());
  if (out.size() > 0xFFFFFFFFu) throw std::length_error("package list too long");
  UINT32 length = static_cast<UINT32>(out.size());
  // The length counts the GUID, itself and the END package, so it is known only now; a list
  // without packages gives 16 + 4 + 4 = 24.
  std::memcpy(out.data() + sizeof(EFI_GUID), &length, sizeof(length));
  return out;
}

bool SplitPackageList(const uint8_t *List, size_t Size, EFI_GUID *Guid, std::vector<PackageRef> *Packages,
                      std::string *Error) {
  if (Size < sizeof(EFI_HII_PACKAGE_LIST_HEADER)) return Fail(Error, "package list shorter than its header");
  UINT32 length;
  std::memcpy(&length, List + sizeof(EFI_GUID), sizeof(length));
  if (length != Size) return Fail(Error, "package list length does not match its size");
  // Filled before the packages are checked, so Guid and Packages can hold partial results when the
  // split fails.
  if (Guid) std::memcpy(Guid, List, sizeof(EFI_GUID));
  size_t at = sizeof(EFI_HII_PACKAGE_LIST_HEADER);
  while (at < Size) {
    if (Size - at < sizeof(EFI_HII_PACKAGE_HEADER)) return Fail(Error, "package header cut off");
    size_t plen = List[at] | (List[at + 1] << 8) | (static_cast<size_t>(List[at + 2]) << 16);
    UINT8 type = List[at + 3];
    // A length of 0 would keep the loop on the same package forever. Comparing with Size - at
    // avoids a sum that could overflow.
    if (plen < sizeof(EFI_HII_PACKAGE_HEADER) || plen > Size - at) return Fail(Error, "bad package length");
    if (type == EFI_HII_PACKAGE_END) {
      if (at + plen != Size) return Fail(Error, "data behind the END package");
      return true;
    }
    if (Packages) Packages->push_back(PackageRef{type, at, plen});
    at += plen;
  }
  return Fail(Error, "package list without an END package");
}

Bytes ReadFile(const std::string &Path) {
  std::ifstream in(Path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + Path);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string &Path, const Bytes &Data) {
  std::string temp = Path + ".tmp";
  {
    // The inner block closes the stream before the rename. Writing to a second name leaves the old
    // file at Path untouched when the write fails.
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + temp);
    out.write(reinterpret_cast<const char *>(Data.data()), static_cast<std::streamsize>(Data.size()));
    if (!out) throw std::runtime_error("cannot write " + temp);
  }
  if (std::rename(temp.c_str(), Path.c_str()) != 0) throw std::runtime_error("cannot rename " + temp);
}

std::string GuidToString(const EFI_GUID &Guid) {
  char text[40];
  std::snprintf(text, sizeof(text), "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", Guid.Data1, Guid.Data2,
                Guid.Data3, Guid.Data4[0], Guid.Data4[1], Guid.Data4[2], Guid.Data4[3], Guid.Data4[4],
                Guid.Data4[5], Guid.Data4[6], Guid.Data4[7]);
  return text;
}

bool ParseGuid(const std::string &Text, EFI_GUID *Guid) {
  std::string t = Text;
  if (t.size() == 38 && t.front() == '{' && t.back() == '}') t = t.substr(1, 36);
  if (t.size() != 36 || t[8] != '-' || t[13] != '-' || t[18] != '-' || t[23] != '-') return false;
  std::string hex;
  for (char c : t) {
    if (c == '-') continue;
    if (HexDigit(c) < 0) return false;
    hex.push_back(c);
  }
  // Byte i comes from hex digits 2i and 2i + 1. Data1 to Data3 take the high byte first, so
  // "12345678" becomes Data1 0x12345678.
  auto byte = [&](size_t i) { return static_cast<UINT8>(HexDigit(hex[2 * i]) * 16 + HexDigit(hex[2 * i + 1])); };
  EFI_GUID g{};
  g.Data1 = (static_cast<UINT32>(byte(0)) << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3);
  g.Data2 = static_cast<UINT16>((byte(4) << 8) | byte(5));
  g.Data3 = static_cast<UINT16>((byte(6) << 8) | byte(7));
  for (int i = 0; i < 8; ++i) g.Data4[i] = byte(8 + i);
  *Guid = g;
  return true;
}

}  // namespace hiibuild
