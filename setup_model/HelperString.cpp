// UCS-2 and ASCII text helpers and the number conversions.
#include "setup_model/HelperLib.h"

// Measures, compares, copies and searches terminated text, and converts between numbers and text.
// Lengths and capacities are in characters, not bytes, and capacities include the terminator.
// WideStrAppend finds the end of the existing text and leaves the rest to WideStrCopy, while
// WideStrDup takes its memory from the pool. UintToText leaves its digits in reverse order for the
// caller to read backwards.
UINTN WideStrLen(const CHAR16 *String) {
  if (String == NULL) {
    return 0;
  }
  UINTN Length = 0;
  while (String[Length] != 0) {
    Length++;
  }
  return Length;
}

UINTN AsciiStrLen(const CHAR8 *String) {
  if (String == NULL) {
    return 0;
  }
  UINTN Length = 0;
  while (String[Length] != 0) {
    Length++;
  }
  return Length;
}

// Compares at most Count characters and ends at a shared terminator. NULL sorts before any string,
// and two NULLs are equal.
INTN WideStrCompareN(const CHAR16 *A, const CHAR16 *B, UINTN Count) {
  if (A == B || Count == 0) {
    return 0;
  }
  if (A == NULL || B == NULL) {
    return A == NULL ? -1 : 1;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    if (A[Index] != B[Index]) {
      return (INTN)(UINT16)A[Index] - (INTN)(UINT16)B[Index];
    }
    if (A[Index] == 0) {
      break;
    }
  }
  return 0;
}

// The largest count never takes effect, so the terminators alone end the comparison.
INTN WideStrCmp(const CHAR16 *A, const CHAR16 *B) { return WideStrCompareN(A, B, (UINTN)-1); }

EFI_STATUS WideStrCopy(CHAR16 *Destination, UINTN DestinationChars, const CHAR16 *Source) {
  if (Destination == NULL || Source == NULL || DestinationChars == 0) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Index = 0;
  while (Source[Index] != 0) {
    // Keeps the last place for the terminator. Copying "abcdef" into 4 characters leaves "abc" and
    // returns EFI_BUFFER_TOO_SMALL.
    if (Index + 1 >= DestinationChars) {
      Destination[Index] = 0;
      return EFI_BUFFER_TOO_SMALL;
    }
    Destination[Index] = Source[Index];
    Index++;
  }
  Destination[Index] = 0;
  return EFI_SUCCESS;
}

EFI_STATUS WideStrAppend(CHAR16 *Destination, UINTN DestinationChars, const CHAR16 *Source) {
  if (Destination == NULL || Source == NULL || DestinationChars == 0) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN End = 0;
  while (End < DestinationChars && Destination[End] != 0) {
    End++;
  }
  // No terminator within the capacity means there is no valid text to append to, and the
  // destination is left unchanged.
  if (End == DestinationChars) {
    return EFI_INVALID_PARAMETER;
  }
  return WideStrCopy(Destination + End, DestinationChars - End, Source);
}

// The copy is a pool block that the caller must free. NULL comes back for a NULL string or a
// failed allocation.
CHAR16 *WideStrDup(const CHAR16 *String) {
  if (String == NULL) {
    return NULL;
  }
  UINTN Size = (WideStrLen(String) + 1) * sizeof(CHAR16);
  CHAR16 *Copy = (CHAR16 *)PoolAlloc(Size);
  if (Copy != NULL) {
    CopyBytes(Copy, String, Size);
  }
  return Copy;
}

CHAR16 *WideStrFind(const CHAR16 *Haystack, const CHAR16 *Needle) {
  if (Haystack == NULL || Needle == NULL) {
    return NULL;
  }
  for (const CHAR16 *Start = Haystack;; Start++) {
    UINTN Index = 0;
    // The haystack's terminator cannot equal a nonzero needle character, so the comparison never
    // runs past its end. An empty needle matches at the start.
    while (Needle[Index] != 0 && Start[Index] == Needle[Index]) {
      Index++;
    }
    if (Needle[Index] == 0) {
      return (CHAR16 *)Start;
    }
    if (*Start == 0) {
      return NULL;
    }
  }
}

CHAR8 *UintToText(INT64 Value, CHAR8 *Buffer, UINTN Base, BOOLEAN Is64Bit) {
  if (Buffer == NULL) {
    return NULL;
  }
  UINT64 Magnitude;
  BOOLEAN Negative = FALSE;
  if (Base == 16) {
    // A negative 32-bit value is cut to 32 bits, so -1 gives 8 f digits instead of 16.
    Magnitude = (Value < 0 && !Is64Bit) ? (UINT64)(UINT32)Value : (UINT64)Value;
  } else {
    Base = 10;
    Negative = Value < 0;
    // Negated in unsigned arithmetic, so that the most negative value has its magnitude too.
    Magnitude = Negative ? (UINT64)0 - (UINT64)Value : (UINT64)Value;
  }
  CHAR8 *Cursor = Buffer;
  // The body runs at least once, so zero yields "0" and not an empty string.
  do {
    UINTN Digit = (UINTN)(Magnitude % Base);
    *Cursor++ = (CHAR8)(Digit < 10 ? '0' + Digit : 'a' + (Digit - 10));
    Magnitude /= Base;
  } while (Magnitude != 0);
  if (Negative) {
    *Cursor++ = '-';
  }
  *Cursor = 0;
  return Cursor - 1;
}

INT32 TextToInt(const CHAR16 *Text, const CHAR16 **End) {
  if (Text == NULL) {
    if (End != NULL) {
      *End = NULL;
    }
    return 0;
  }
  while (*Text == u' ' || *Text == u'\t') {
    Text++;
  }
  BOOLEAN Negative = FALSE;
  if (*Text == u'-' || *Text == u'+') {
    Negative = *Text == u'-';
    Text++;
  }
  // The magnitude is kept up to one past the positive limit (the negative limit's size).
  const UINT64 Limit = Negative ? 0x80000000ULL : 0x7FFFFFFFULL;
  UINT64 Magnitude = 0;
  while (*Text >= u'0' && *Text <= u'9') {
    Magnitude = Magnitude * 10 + (UINT64)(*Text - u'0');
    // Clamping at every digit keeps the next multiplication far inside 64 bits, and digits beyond
    // the range are still consumed. "9999999999" gives 2147483647.
    if (Magnitude > Limit) {
      Magnitude = Limit;
    }
    Text++;
  }
  if (End != NULL) {
    *End = Text;
  }
  // Negated in 64 bits, because 0x80000000 has no positive INT32 form.
  return Negative ? (INT32)(0 - (INT64)Magnitude) : (INT32)Magnitude;
}
