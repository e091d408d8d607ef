// Reading and writing UEFI configuration strings (<ConfigHdr>, OFFSET/WIDTH/VALUE elements,
// hex numbers) for the emulated Config Routing and the emulated drivers. Every reader is
// bounded by the string and reports the index of the first character it could not accept.
#ifndef EMU_HII_CONFIG_STRING_H
#define EMU_HII_CONFIG_STRING_H

#include <string>
#include <utility>
#include <vector>

#include "efi/Uefi.h"

namespace emu {
namespace hii {

// Longest caller string the emulated services read (characters); longer ones are refused.
constexpr size_t kMaxConfigChars = 1u << 22;

// Copies the null-terminated string S (at most Max characters before the terminator).
bool ReadString(const CHAR16 *S, size_t Max, std::u16string *Out);
bool ReadAscii(const CHAR8 *S, size_t Max, std::string *Out);

bool StartsWith(const std::u16string &Text, size_t Pos, const char16_t *Prefix);
int HexDigit(char16_t C);  // -1 when not a hex digit

// <ConfigHdr>: "GUID=" 32 hex digits "&NAME=" 4 digits per character "&PATH=" 2 digits per
// byte of a well-formed device path.
struct ConfigHdr {
  EFI_GUID Guid{};
  std::u16string Name;
  std::vector<UINT8> Path;
  size_t End = 0;  // index just past the PATH digits
};
bool ParseConfigHdr(const std::u16string &Text, size_t Start, ConfigHdr *Out, size_t *BadAt);

// [start, end) of every <ConfigRequest>/<ConfigResp> of a multi string (split at "&GUID=").
std::vector<std::pair<size_t, size_t>> SplitMulti(const std::u16string &Text);

// Hex digits from *Pos up to '&' or End as a number (at least one digit, at most 64 bits).
// On failure *Pos is the bad character.
bool ParseHexNumber(const std::u16string &Text, size_t End, size_t *Pos, UINT64 *Value);
// Hex digits from *Pos up to '&' or End as a little-endian value of Width bytes: the last digit
// is the low nibble of byte 0; missing digits are zero; non-zero digits beyond Width are refused.
bool ParseHexValue(const std::u16string &Text, size_t End, size_t *Pos, size_t Width, std::vector<UINT8> *Value);

// Lower-case hex of the bytes, last byte first (a little-endian number).
std::u16string HexReversed(const UINT8 *Bytes, size_t Count);
std::u16string HexNumber(UINT64 Value);  // lower-case, no leading zeros

// One OFFSET/WIDTH(/VALUE) element of a block configuration.
struct BlockElement {
  size_t Start = 0;  // index of the '&' before OFFSET
  UINT64 Offset = 0;
  UINT64 Width = 0;
  bool HasValue = false;
  std::vector<UINT8> Value;
  size_t End = 0;
};
// Parses the elements from Pos to End. WantValue: each element must carry "&VALUE=".
// Stops (successfully) at End or at "&GUID=". False with *BadAt on a syntax error.
bool ParseBlockElements(const std::u16string &Text, size_t Pos, size_t End, bool WantValue,
                        std::vector<BlockElement> *Out, size_t *BadAt);

}  // namespace hii
}  // namespace emu

#endif  // EMU_HII_CONFIG_STRING_H
