/*
 * Turns the raw value block of a widget into display text and typed text back into a value block.
 * FormatGuiValue and ParseGuiValue choose the conversion by value type; integers pass through
 * ReadGuiInteger, which widens them to 64 bits, so formatting and digit counting work on a single
 * form. Parsed integers go back into 8-byte blocks that the same reader accepts. No state is kept
 * between calls, and results are handed over through Result as pool memory.
 */
#include "gui/widgets/GuiWidgetValues.h"

#include "gui/core/GuiItem.h"
#include "setup_model/HelperLib.h"

BOOLEAN IsGuiIntegerType(UINT32 ValueType) { return GuiIntegerWidth(ValueType) != 0; }

UINT32 GuiIntegerWidth(UINT32 ValueType) {
  switch (ValueType) {
    case GuiValueU8: case GuiValueS8: return 1;
    case GuiValueU16: case GuiValueS16: return 2;
    case GuiValueU32: case GuiValueS32: return 4;
    case GuiValueU64: case GuiValueS64: return 8;
    default: return 0;
  }
}

BOOLEAN ReadGuiInteger(const VOID *Block, UINT32 Size, UINT32 ValueType, INT64 *Value) {
  *Value = 0;
  UINT32 Width = GuiIntegerWidth(ValueType);
  if (Block == nullptr || Width == 0 || Size < Width) {
    return FALSE;
  }
  UINT64 Raw = 0;
  // Raw starts at zero and the platform is little-endian, so copying the low Width bytes
  // zero-extends the number, whatever the alignment of Block.
  CopyBytes(&Raw, Block, Width);
  BOOLEAN Signed = ValueType >= GuiValueS8 && ValueType <= GuiValueS64;
  // A set top bit means a negative number, whose upper bytes must be filled with ones: the S8 byte
  // 0xFE has bit 7 set, and OR with ~0 << 8 makes it -2. Eight-byte types must stay out, since a
  // shift by 64 is undefined.
  if (Signed && Width < 8 && (Raw & (1ULL << (Width * 8 - 1))) != 0) {
    Raw |= ~0ULL << (Width * 8);
  }
  *Value = static_cast<INT64>(Raw);
  return TRUE;
}

VOID FormatDecimal(INT64 Value, CHAR16 *Buffer) {
  // The magnitude in unsigned arithmetic: INT64_MIN has no positive counterpart.
  UINT64 Magnitude = Value < 0 ? 0 - static_cast<UINT64>(Value) : static_cast<UINT64>(Value);
  // Division yields the lowest digit first, so the digits are collected here and copied out
  // backwards: -120 is gathered as 0, 2, 1. The do loop runs once even for the value 0, which
  // gives one digit instead of an empty text.
  CHAR16 Digits[GUI_DECIMAL_CHARS];
  UINTN Count = 0;
  do {
    Digits[Count++] = static_cast<CHAR16>(u'0' + Magnitude % 10);
    Magnitude /= 10;
  } while (Magnitude != 0);
  UINTN Out = 0;
  if (Value < 0) {
    Buffer[Out++] = u'-';
  }
  while (Count > 0) {
    Buffer[Out++] = Digits[--Count];
  }
  Buffer[Out] = 0;
}

static CHAR16 *AllocText(UINTN Chars) { return static_cast<CHAR16 *>(PoolAllocZeroed(Chars * sizeof(CHAR16))); }

VOID FormatGuiInteger(const VOID *Block, UINT32 Size, CHAR16 **Result, UINT32 ValueType, UINT8 Base) {
  *Result = nullptr;
  INT64 Value;
  if (!ReadGuiInteger(Block, Size, ValueType, &Value)) {
    return;
  }
  // The buffer starts zeroed, so a base that neither branch below handles leaves a valid empty
  // text.
  CHAR16 *Text = AllocText(GUI_DECIMAL_CHARS);
  if (Text == nullptr) {
    return;
  }
  if (Base == GuiBaseSigned || Base == GuiBaseUnsigned) {
    FormatDecimal(Value, Text);
  } else if (Base == GuiBaseHex) {
    // The value is already sign-extended, so an S8 of -1 prints as sixteen F digits; with the
    // terminator that takes 17 of the 21 characters.
    WideSPrintN(Text, GUI_DECIMAL_CHARS, u"%lX", static_cast<UINT64>(Value));
  }
  *Result = Text;
}

VOID FormatGuiTime(const EFI_TIME *Time, CHAR16 **Result, UINT32 ValueType, BOOLEAN WithoutSeconds) {
  *Result = nullptr;
  if (Time == nullptr || (ValueType != GuiValueTime && ValueType != GuiValueTimeHM)) {
    return;
  }
  // Each byte field takes at most 3 digits: "255:255:255".
  const UINTN Chars = 12;
  CHAR16 *Text = AllocText(Chars);
  if (Text == nullptr) {
    return;
  }
  if (WithoutSeconds || ValueType == GuiValueTimeHM) {
    WideSPrintN(Text, Chars, u"%02d:%02d", (UINT32)Time->Hour, (UINT32)Time->Minute);
  } else {
    WideSPrintN(Text, Chars, u"%02d:%02d:%02d", (UINT32)Time->Hour, (UINT32)Time->Minute, (UINT32)Time->Second);
  }
  *Result = Text;
}

// A copy of the text in the block, ending at its terminator or at the block's end.
static CHAR16 *CopyBlockText(const VOID *Block, UINT32 Size) {
  UINTN Limit = Size / sizeof(CHAR16);
  const CHAR16 *Source = static_cast<const CHAR16 *>(Block);
  UINTN Length = 0;
  // The limit is tested before the character, so a block without a terminator is not read past its
  // end. An odd last byte is dropped: Size 5 gives a limit of 2. The zeroed extra character
  // allocated below becomes the terminator.
  while (Length < Limit && Source[Length] != 0) {
    Length++;
  }
  CHAR16 *Text = AllocText(Length + 1);
  if (Text != nullptr) {
    CopyBytes(Text, Source, Length * sizeof(CHAR16));
  }
  return Text;
}

// The date and time fields read by the widgets: Year, Month, Day, Hour, Minute, Second.
#define GUI_TIME_FIELDS_SIZE 7

VOID FormatGuiValue(const VOID *Block, UINT32 Size, CHAR16 **Result, UINT32 ValueType, UINT8 Base) {
  *Result = nullptr;
  if (Block == nullptr) {
    return;
  }
  if (IsGuiIntegerType(ValueType)) {
    FormatGuiInteger(Block, Size, Result, ValueType, Base);
    return;
  }
  switch (ValueType) {
    case GuiValueText:
    case GuiValueText2:
    case GuiValueKeyText:
    case GuiValueText4:
      *Result = CopyBlockText(Block, Size);
      return;
    case GuiValueBool:
      if (Size >= 1) {
        *Result = WideStrDup(*static_cast<const UINT8 *>(Block) != 0 ? u"1" : u"0");
      }
      return;
    case GuiValueDate: {
      if (Size < GUI_TIME_FIELDS_SIZE) {
        return;
      }
      EFI_TIME Time = {};
      CopyBytes(&Time, Block, GUI_TIME_FIELDS_SIZE);
      // The widest date: "255/255/65535".
      const UINTN Chars = 14;
      CHAR16 *Text = AllocText(Chars);
      if (Text != nullptr) {
        WideSPrintN(Text, Chars, u"%02d/%02d/%04d", (UINT32)Time.Month, (UINT32)Time.Day, (UINT32)Time.Year);
      }
      *Result = Text;
      return;
    }
    case GuiValueTime:
    case GuiValueTimeHM: {
      // A time block has the same leading fields as a date, so Hour lies at offset 4, and a block
      // of bare hour, minute and second bytes is rejected as too short.
      if (Size < GUI_TIME_FIELDS_SIZE) {
        return;
      }
      EFI_TIME Time = {};
      CopyBytes(&Time, Block, GUI_TIME_FIELDS_SIZE);
      FormatGuiTime(&Time, Result, ValueType, ValueType == GuiValueTimeHM);
      return;
    }
    default:
      return;
  }
}

static INT32 HexDigit(CHAR16 C) {
  if (C >= u'0' && C <= u'9') return C - u'0';
  if (C >= u'A' && C <= u'F') return C - u'A' + 10;
  if (C >= u'a' && C <= u'f') return C - u'a' + 10;
  return -1;
}

static VOID *NewInteger(UINT64 Value) {
  UINT64 *Block = static_cast<UINT64 *>(PoolAlloc(sizeof(UINT64)));
  if (Block != nullptr) {
    *Block = Value;
  }
  return Block;
}

BOOLEAN ParseHexText(const CHAR16 *Text, VOID **Result) {
  if (Text == nullptr) {
    return FALSE;
  }
  // Exact integer accumulation; a 17th significant digit would not fit 64 bits.
  UINT64 Value = 0;
  UINTN Significant = 0;
  for (const CHAR16 *P = Text; *P != 0; P++) {
    INT32 Digit = HexDigit(*P);
    if (Digit < 0) {
      return FALSE;
    }
    // Leading zeros don't count, so a long zero-padded text still parses. Sixteen F digits pass,
    // and one more digit is refused before the shift could push bits out.
    if (Significant > 0 || Digit != 0) {
      Significant++;
    }
    if (Significant > 16) {
      return FALSE;
    }
    Value = (Value << 4) | static_cast<UINT64>(Digit);
  }
  VOID *Block = NewInteger(Value);
  if (Block == nullptr) {
    return FALSE;
  }
  *Result = Block;
  return TRUE;
}

// Signed decimal: blanks, an optional sign, digits up to the first other character (none
// give 0). FALSE when the number does not fit a signed 64-bit value.
static BOOLEAN ParseSignedDecimal(const CHAR16 *Text, INT64 *Value) {
  const CHAR16 *P = Text;
  while (*P == u' ' || *P == u'\t') {
    P++;
  }
  BOOLEAN Negative = FALSE;
  if (*P == u'-' || *P == u'+') {
    Negative = *P == u'-';
    P++;
  }
  const UINT64 Limit = Negative ? (1ULL << 63) : (1ULL << 63) - 1;
  UINT64 Magnitude = 0;
  for (; *P >= u'0' && *P <= u'9'; P++) {
    UINT64 Digit = static_cast<UINT64>(*P - u'0');
    // Tests Magnitude * 10 + Digit against Limit without overflowing. At the last digit of
    // 9223372036854775808, Magnitude is 922337203685477580; without a sign (Limit - 8) / 10 is
    // 922337203685477579, so the number is refused, while after a minus it is 922337203685477580
    // and the number passes.
    if (Magnitude > (Limit - Digit) / 10) {
      return FALSE;
    }
    Magnitude = Magnitude * 10 + Digit;
  }
  *Value = Negative ? static_cast<INT64>(0 - Magnitude) : static_cast<INT64>(Magnitude);
  return TRUE;
}

VOID ParseGuiValue(const CHAR16 *Text, VOID **Result, UINT32 ValueType, UINT8 Base) {
  if (Text == nullptr) {
    *Result = nullptr;
    return;
  }
  if (IsGuiIntegerType(ValueType)) {
    if (Base == GuiBaseHex) {
      *Result = nullptr;
      // ParseHexText writes nothing on failure, so the null set just before is what reports bad
      // text in this base.
      ParseHexText(Text, Result);
    } else if (Base == GuiBaseSigned || Base == GuiBaseUnsigned) {
      INT64 Value;
      *Result = ParseSignedDecimal(Text, &Value) ? NewInteger(static_cast<UINT64>(Value)) : nullptr;
    } else {
      ParseHexText(Text, Result);  // *Result stays as it was when the text is not hexadecimal
    }
    return;
  }
  switch (ValueType) {
    case GuiValueText:
    case GuiValueText2:
    case GuiValueKeyText:
      *Result = WideStrDup(Text);
      return;
    case GuiValueBool:
    case GuiValueDate:
    case GuiValueTime:
      return;
    default:
      *Result = nullptr;
      return;
  }
}

UINT32 CountGuiValueDigits(const VOID *Block, UINT32 Size, UINT8 Base, UINT32 ValueType) {
  INT64 Value;
  if (!ReadGuiInteger(Block, Size, ValueType, &Value) || Value == 0) {
    return 0;
  }
  UINT32 Count = 0;
  UINT64 Magnitude;
  UINT32 Radix = 10;
  // The sign takes a character in this base alone. An S8 of -120 needs 4 characters here, while
  // its sign-extended bits count as 20 digits in the unsigned base and 16 in hexadecimal.
  if (Base == GuiBaseSigned) {
    Magnitude = Value < 0 ? 0 - static_cast<UINT64>(Value) : static_cast<UINT64>(Value);
    Count = Value < 0 ? 1 : 0;
  } else if (Base == GuiBaseUnsigned) {
    Magnitude = static_cast<UINT64>(Value);
  } else if (Base == GuiBaseHex) {
    Magnitude = static_cast<UINT64>(Value);
    Radix = 16;
  } else {
    return 0;
  }
  for (; Magnitude != 0; Magnitude /= Radix) {
    Count++;
  }
  return Count;
}

// Block is a copy of the caller's pointer, so clearing it here leaves the caller's own pointer as
// it was; that pointer must not be used again after a kind that frees.
VOID FreeGuiItemData(VOID *Block, UINT32 DataKind) {
  if (Block == nullptr) {
    return;
  }
  if (DataKind == GuiDataOptionTable) {
    GuiOptionTable *Table = static_cast<GuiOptionTable *>(Block);
    if (Table->Entries != nullptr) {
      // The texts have to go before the array that holds their pointers, and the array and title
      // before the table.
      for (UINTN Index = 0; Index < Table->Count; Index++) {
        FreeAndNull(reinterpret_cast<VOID **>(&Table->Entries[Index].Text));
      }
      FreeAndNull(reinterpret_cast<VOID **>(&Table->Entries));
    }
    FreeAndNull(reinterpret_cast<VOID **>(&Table->Title));
    FreeAndNull(&Block);
    return;
  }
  // Text limits and number ranges are made by the item tree for the widget alone.
  if (DataKind == GuiDataText || (DataKind >= GuiDataSigned8 && DataKind <= GuiDataUnsigned64)) {
    FreeAndNull(&Block);
  }
}
