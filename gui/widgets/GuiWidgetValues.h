// Widget values: the value block of a widget in the form of its GuiValueType
// (gui/core/GuiItem.h) as UTF-16 text for display and back. Integers are shown in one of
// three display bases (0 signed decimal, 16 unsigned decimal, 32 hexadecimal).
//
// Every conversion is bounded: a value block is read only within its size (a block too
// short for its type gives no result), texts are formatted into buffers sized for the
// widest value of their form, and parsing rejects numbers that do not fit 64 bits.
// Results are new pool blocks (null when none is made or the pool is exhausted).
#ifndef GUI_WIDGETS_GUI_WIDGET_VALUES_H
#define GUI_WIDGETS_GUI_WIDGET_VALUES_H

#include "efi/Uefi.h"

// Characters (with the terminator) of the widest decimal 64-bit number: "-9223372036854775808".
#define GUI_DECIMAL_CHARS 21

// TRUE for the integer value types (101-104, 110-113).
BOOLEAN IsGuiIntegerType(UINT32 ValueType);
// Bytes an integer type stores (0 for other types).
UINT32 GuiIntegerWidth(UINT32 ValueType);

// The value as text by its type: integers FormatGuiInteger; texts a copy (ending at the
// terminator or the block's end); a boolean "1" or "0"; a date "MM/DD/YYYY" (month, day,
// year, each field as wide as its value needs); times FormatGuiTime; others null.
VOID FormatGuiValue(const VOID *Block, UINT32 Size, CHAR16 **Result, UINT32 ValueType, UINT8 Base);
// An integer as text: bases 0 and 16 signed decimal, 32 upper-case hexadecimal without
// leading zeros, any other base an empty text. Null for a non-integer type.
VOID FormatGuiInteger(const VOID *Block, UINT32 Size, CHAR16 **Result, UINT32 ValueType, UINT8 Base);
// "HH:MM:SS" for 109, "HH:MM" for 116 (or WithoutSeconds); null for other types.
VOID FormatGuiTime(const EFI_TIME *Time, CHAR16 **Result, UINT32 ValueType, BOOLEAN WithoutSeconds);
// The decimal digits of the value with a leading "-" when negative, into a buffer of at
// least GUI_DECIMAL_CHARS characters (INT64_MIN included).
VOID FormatDecimal(INT64 Value, CHAR16 *Buffer);

// Text to a value block by type: integers give an 8-byte block (base 32 hexadecimal; base 0
// and 16 signed decimal: optional blanks and sign, digits up to the first other character,
// none give 0; another base hexadecimal when the text is hexadecimal, else *Result is left
// as it was); a number that does not fit 64 bits gives null. Texts (105, 106, 114) a copy.
// Booleans, dates and times leave *Result as it was; other types give null.
VOID ParseGuiValue(const CHAR16 *Text, VOID **Result, UINT32 ValueType, UINT8 Base);
// TRUE and a new 8-byte block when every character is a hexadecimal digit (an empty text
// gives 0) and there are at most 16 significant digits; FALSE and no block otherwise.
BOOLEAN ParseHexText(const CHAR16 *Text, VOID **Result);
// The integer as a signed 64-bit number: 101-103 zero-extended, 110-112 sign-extended, 104
// and 113 as they are. FALSE (and 0) for another type or a block too short.
BOOLEAN ReadGuiInteger(const VOID *Block, UINT32 Size, UINT32 ValueType, INT64 *Value);
// Characters needed to show the integer in the base (0: plus one for a minus sign); 0 for
// the value 0 and for other bases.
UINT32 CountGuiValueDigits(const VOID *Block, UINT32 Size, UINT8 Base, UINT32 ValueType);
// Frees item data by its kind: 201 and 205 the block; 202 the entries, their texts and the
// title, then the table (a table without entries too); other kinds nothing (the block
// belongs to its creator).
VOID FreeGuiItemData(VOID *Block, UINT32 DataKind);

#endif  // GUI_WIDGETS_GUI_WIDGET_VALUES_H
