/*
 * Assembles a package list in one growing vector: list header, string packages, end package.
 * Lengths are known only once the content is written, so each header goes in with a zero length
 * and is patched afterwards.
 */
#include "tests/common/StringPackages.h"

#include <cstring>

#include "efi/HiiPackages.h"

namespace {

void Put(std::vector<UINT8> &Out, const void *Data, size_t Size) {
  const auto *Bytes = static_cast<const UINT8 *>(Data);
  Out.insert(Out.end(), Bytes, Bytes + Size);
}

// Stores the length in 24 bits, low byte first: 0x1234 becomes 34 12 00, then the type byte.
void PutPackageHeader(std::vector<UINT8> &Out, size_t At, size_t Length, UINT8 Type) {
  Out[At] = Length & 0xFF;
  Out[At + 1] = (Length >> 8) & 0xFF;
  Out[At + 2] = (Length >> 16) & 0xFF;
  Out[At + 3] = Type;
}

}  // namespace

std::vector<UINT8> BuildStringPackageList(const EFI_GUID &ListGuid, const std::vector<StringPackageDesc> &Packages) {
  std::vector<UINT8> List(20, 0);
  std::memcpy(List.data(), &ListGuid, sizeof(ListGuid));
  for (const StringPackageDesc &Desc : Packages) {
    const size_t Start = List.size();
    EFI_HII_STRING_PACKAGE_HDR Header{};
    Header.HdrSize = static_cast<UINT32>(sizeof(Header) + Desc.Language.size() + 1);
    // The string blocks start right behind the language name and its terminator.
    Header.StringInfoOffset = Header.HdrSize;
    Header.LanguageName = 1;
    Put(List, &Header, sizeof(Header));
    Put(List, Desc.Language.c_str(), Desc.Language.size() + 1);
    for (const std::u16string &Text : Desc.Strings) {
      if (Text.empty()) {
        // Uses up one string id without a text, so later strings keep their numbers.
        const UINT8 Skip[] = {EFI_HII_SIBT_SKIP1, 1};
        Put(List, Skip, sizeof(Skip));
        continue;
      }
      List.push_back(EFI_HII_SIBT_STRING_UCS2);
      Put(List, Text.c_str(), (Text.size() + 1) * sizeof(CHAR16));
    }
    List.push_back(EFI_HII_SIBT_END);
    PutPackageHeader(List, Start, List.size() - Start, EFI_HII_PACKAGE_STRINGS);
  }
  const size_t End = List.size();
  List.resize(End + 4);
  PutPackageHeader(List, End, 4, EFI_HII_PACKAGE_END);
  // Counts the whole list, header included: without packages it is 20 + 4 = 24.
  UINT32 Length = static_cast<UINT32>(List.size());
  std::memcpy(&List[16], &Length, 4);
  return List;
}
