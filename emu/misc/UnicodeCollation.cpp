// The emulated Unicode Collation protocols (see UnicodeCollation.h).
#include "emu/misc/UnicodeCollation.h"

#include "efi/Guids.h"

namespace emu {

namespace {

// Maps one character to one character, so StrUpr can work in place without changing a string's
// length. A character no rule covers comes back unchanged.
CHAR16 ToUpper(CHAR16 C) {
  if (C >= u'a' && C <= u'z') return static_cast<CHAR16>(C - 0x20);
  if (C < 0x80) return C;
  // 0xF7 is the division sign in the middle of the letters. 0xDF (sharp s) lies just below the
  // range and stays as it is.
  if ((C >= 0xE0 && C <= 0xFE && C != 0xF7)) return static_cast<CHAR16>(C - 0x20);
  // The capital of this letter lies outside Latin-1, so the fixed distance of 0x20 does not hold.
  if (C == 0xFF) return 0x178;
  if (C >= 0x100 && C <= 0x17F) {
    // Latin Extended-A: pairs of upper (even) and lower (odd), shifted by one in
    // 0x139-0x148 and 0x179-0x17E; a few letters have no pair.
    if (C == 0x131 || C == 0x138 || C == 0x149 || C == 0x17F) return C;
    // Parity tells the case: 0x101 is odd and gives 0x100, while in the shifted range 0x13A is
    // even and gives 0x139.
    bool ShiftedRange = (C >= 0x139 && C <= 0x148) || (C >= 0x179 && C <= 0x17E);
    bool IsLower = ShiftedRange ? (C % 2 == 0) : (C % 2 == 1);
    return IsLower ? static_cast<CHAR16>(C - 1) : C;
  }
  // 0x3C2 is the final sigma; 0x20 below it there is no letter.
  if (C >= 0x3B1 && C <= 0x3C9 && C != 0x3C2) return static_cast<CHAR16>(C - 0x20);
  if (C >= 0x430 && C <= 0x44F) return static_cast<CHAR16>(C - 0x20);
  // These capitals lie 0x50 lower, not 0x20: 0x451 gives 0x401.
  if (C >= 0x450 && C <= 0x45F) return static_cast<CHAR16>(C - 0x50);
  if (C >= 0xFF41 && C <= 0xFF5A) return static_cast<CHAR16>(C - 0x20);
  return C;
}

CHAR16 ToLower(CHAR16 C) {
  if (C >= u'A' && C <= u'Z') return static_cast<CHAR16>(C + 0x20);
  if (C < 0x80) return C;
  if (C >= 0xC0 && C <= 0xDE && C != 0xD7) return static_cast<CHAR16>(C + 0x20);
  if (C == 0x178) return 0xFF;
  if (C >= 0x100 && C <= 0x17F) {
    // 0x130 stands here where ToUpper has 0x131: the two are neighbours but not a pair. 0x131
    // needs no test, since odd values count as lower case here.
    if (C == 0x130 || C == 0x138 || C == 0x149 || C == 0x17F) return C;
    bool ShiftedRange = (C >= 0x139 && C <= 0x148) || (C >= 0x179 && C <= 0x17E);
    bool IsUpper = ShiftedRange ? (C % 2 == 1) : (C % 2 == 0);
    return IsUpper ? static_cast<CHAR16>(C + 1) : C;
  }
  if (C >= 0x391 && C <= 0x3A9 && C != 0x3A2) return static_cast<CHAR16>(C + 0x20);
  if (C >= 0x410 && C <= 0x42F) return static_cast<CHAR16>(C + 0x20);
  if (C >= 0x400 && C <= 0x40F) return static_cast<CHAR16>(C + 0x50);
  if (C >= 0xFF21 && C <= 0xFF3A) return static_cast<CHAR16>(C + 0x20);
  return C;
}

// Matches one set "[...]" at Pattern (just after '['); sets *Next past the ']'.
// FALSE in *Closed when the set has no ']'.
bool MatchSet(const CHAR16 *Pattern, CHAR16 C, const CHAR16 **Next, bool *Closed) {
  CHAR16 Up = ToUpper(C);
  bool Matched = false;
  const CHAR16 *P = Pattern;
  // The scan goes on after a match, because Next has to point behind the ']'.
  while (*P != 0 && *P != u']') {
    CHAR16 Low = ToUpper(*P);
    // A '-' makes a range only with an end character behind it, so in "[a-]" both 'a' and '-'
    // stand for themselves.
    if (P[1] == u'-' && P[2] != 0 && P[2] != u']') {
      CHAR16 High = ToUpper(P[2]);
      // The ends are upper-cased like the character: for 'q' in "[a-z]" the test is 'A' <= 'Q' <=
      // 'Z'.
      if (Up >= Low && Up <= High) Matched = true;
      P += 3;
    } else {
      if (Up == Low) Matched = true;
      P++;
    }
  }
  *Closed = (*P == u']');
  *Next = *Closed ? P + 1 : P;
  return Matched;
}

// Walks both strings in step; on a mismatch the last '*' takes one more character and the rest is
// tried again. For "ab" against "*b", 'a' fails against 'b', the star takes 'a', and then 'b'
// fits. Earlier stars need no retry, since the later one can already reach whatever they could
// offer.
bool Match(const CHAR16 *String, const CHAR16 *Pattern) {
  // Iterative with one backtrack point for the last '*'.
  const CHAR16 *StarPattern = nullptr;
  const CHAR16 *StarString = nullptr;
  while (true) {
    if (*Pattern == u'*') {
      while (*Pattern == u'*') Pattern++;
      // A star at the end accepts whatever is left, even nothing.
      if (*Pattern == 0) return true;
      StarPattern = Pattern;
      StarString = String;
      continue;
    }
    bool Step = false;
    const CHAR16 *NextPattern = Pattern + 1;
    if (*String != 0) {
      if (*Pattern == u'?') {
        Step = true;
      } else if (*Pattern == u'[') {
        bool Closed = false;
        Step = MatchSet(Pattern + 1, *String, &NextPattern, &Closed);
        // An unclosed set ends the whole match, without going back to an earlier star.
        if (!Closed) return false;
      } else if (*Pattern != 0) {
        Step = ToUpper(*Pattern) == ToUpper(*String);
      }
    } else if (*Pattern == 0) {
      return true;
    }
    if (Step) {
      String++;
      Pattern = NextPattern;
      continue;
    }
    // Without a star there is nothing to retry, and a star that has taken the whole string cannot
    // take more.
    if (StarPattern == nullptr || *StarString == 0) return false;
    StarString++;
    String = StarString;
    Pattern = StarPattern;
  }
}

// Lower-case letters are not in the list; StrToFat upper-cases before it asks.
bool IsFatCharacter(CHAR16 C) {
  if (C >= u'A' && C <= u'Z') return true;
  if (C >= u'0' && C <= u'9') return true;
  if (C >= 0x80 && C <= 0xFF) return true;
  switch (C) {
    case u'!': case u'#': case u'$': case u'%': case u'&': case u'\'': case u'(': case u')':
    case u'-': case u'@': case u'^': case u'_': case u'`': case u'{': case u'}': case u'~':
      return true;
    default:
      return false;
  }
}

INTN EFIAPI StriColl(EFI_UNICODE_COLLATION_PROTOCOL *, CHAR16 *Str1, CHAR16 *Str2) {
  static CHAR16 Empty[1] = {0};
  const CHAR16 *A = Str1 ? Str1 : Empty;
  const CHAR16 *B = Str2 ? Str2 : Empty;
  // Testing A alone is enough: if B ends first, its 0 differs from A's character and stops the
  // loop.
  while (*A != 0 && ToUpper(*A) == ToUpper(*B)) {
    A++;
    B++;
  }
  // The casts come before the subtraction so that the result can be negative: "ab" against "AC"
  // gives 'B' - 'C' = -1.
  return static_cast<INTN>(ToUpper(*A)) - static_cast<INTN>(ToUpper(*B));
}

BOOLEAN EFIAPI MetaiMatch(EFI_UNICODE_COLLATION_PROTOCOL *, CHAR16 *String, CHAR16 *Pattern) {
  if (String == nullptr || Pattern == nullptr) return FALSE;
  return Match(String, Pattern) ? TRUE : FALSE;
}

VOID EFIAPI StrLwr(EFI_UNICODE_COLLATION_PROTOCOL *, CHAR16 *Str) {
  for (; Str && *Str; Str++) *Str = ToLower(*Str);
}

VOID EFIAPI StrUpr(EFI_UNICODE_COLLATION_PROTOCOL *, CHAR16 *Str) {
  for (; Str && *Str; Str++) *Str = ToUpper(*Str);
}

// Stops at FatSize or at a NUL, whichever comes first. String needs room for FatSize + 1
// characters, because the terminator is written behind the last one.
VOID EFIAPI FatToStr(EFI_UNICODE_COLLATION_PROTOCOL *, UINTN FatSize, CHAR8 *Fat, CHAR16 *String) {
  if (String == nullptr) return;
  UINTN Index = 0;
  for (; Fat && Index < FatSize && Fat[Index] != 0; Index++) {
    // Without the UINT8 step a signed CHAR8 of 0xE9 would widen to 0xFFE9.
    String[Index] = static_cast<CHAR16>(static_cast<UINT8>(Fat[Index]));
  }
  String[Index] = 0;
}

BOOLEAN EFIAPI StrToFat(EFI_UNICODE_COLLATION_PROTOCOL *, CHAR16 *String, UINTN FatSize, CHAR8 *Fat) {
  if (String == nullptr || Fat == nullptr) return FALSE;
  BOOLEAN Lossy = FALSE;
  UINTN Out = 0;
  for (; *String != 0 && Out < FatSize; String++) {
    // Leaving these out does not count as a loss: "a.txt" becomes "ATXT" with FALSE.
    if (*String == u'.' || *String == u' ') continue;
    // 0xFF upper-cases to 0x178, which is outside the FAT set, so it ends up as '_'.
    CHAR16 C = ToUpper(*String);
    if (!IsFatCharacter(C)) {
      C = u'_';
      Lossy = TRUE;
    }
    Fat[Out++] = static_cast<CHAR8>(C);
  }
  // A name that fills the field gets no NUL, so the reader has to go by FatSize.
  if (Out < FatSize) Fat[Out] = 0;
  return Lossy;
}

CHAR8 LanguagesV2[] = "en";
CHAR8 LanguagesV1[] = "eng";

// Both tables share the functions and differ only in the language code.
EFI_UNICODE_COLLATION_PROTOCOL CollationV2 = {StriColl, MetaiMatch, StrLwr, StrUpr, FatToStr, StrToFat, LanguagesV2};
EFI_UNICODE_COLLATION_PROTOCOL CollationV1 = {StriColl, MetaiMatch, StrLwr, StrUpr, FatToStr, StrToFat, LanguagesV1};

}  // namespace

EFI_UNICODE_COLLATION_PROTOCOL *UnicodeCollation2Interface() { return &CollationV2; }
EFI_UNICODE_COLLATION_PROTOCOL *UnicodeCollationInterface() { return &CollationV1; }

EFI_HANDLE InstallUnicodeCollation(Platform &Platform, bool AlsoVersion1) {
  EFI_HANDLE Handle = Platform.InstallProtocol(nullptr, gEfiUnicodeCollation2ProtocolGuid, &CollationV2);
  // A null handle would ask for a new one, so version 1 is not installed when version 2 failed.
  if (Handle != nullptr && AlsoVersion1) {
    Platform.InstallProtocol(Handle, gEfiUnicodeCollationProtocolGuid, &CollationV1);
  }
  return Handle;
}

}  // namespace emu
