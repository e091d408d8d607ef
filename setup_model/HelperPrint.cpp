// The formatter (WideVSPrintN and its variadic forms) and the status names of %r.
#include "setup_model/HelperLib.h"
#include "setup_model/HelperLib_private.h"

// ---------------------------------------------------------------------------
// Status names, indexed by the status value without its top three bits.

static const CHAR16 *const ErrorNames[] = {
    NULL,
    u"EFI_LOAD_ERROR",
    u"EFI_INVALID_PARAMETER",
    u"EFI_UNSUPPORTED",
    u"EFI_BAD_BUFFER_SIZE",
    u"EFI_BUFFER_TOO_SMALL",
    u"EFI_NOT_READY",
    u"EFI_DEVICE_ERROR",
    u"EFI_WRITE_PROTECTED",
    u"EFI_OUT_OF_RESOURCES",
    u"EFI_VOLUME_CORRUPTED",
    u"EFI_VOLUME_FULL",
    u"EFI_NO_MEDIA",
    u"EFI_MEDIA_CHANGED",
    u"EFI_NOT_FOUND",
    u"EFI_ACCESS_DENIED",
    u"EFI_NO_RESPONSE",
    u"EFI_NO_MAPPING",
    u"EFI_TIMEOUT",
    u"EFI_NOT_STARTED",
    u"EFI_ALREADY_STARTED",
    u"EFI_ABORTED",
    u"EFI_ICMP_ERROR",
    u"EFI_TFTP_ERROR",
    u"EFI_PROTOCOL_ERROR",
    u"EFI_INCOMPATIBLE_VERSION",
    u"EFI_SECURITY_VIOLATION",
    u"EFI_CRC_ERROR",
    u"EFI_END_OF_MEDIA",
    u"EFI_UNDEFINED_29",
    u"EFI_UNDEFINED_30",
    u"EFI_END_OF_FILE",
    u"EFI_INVALID_LANGUAGE",
    u"EFI_COMPROMISED_DATA",
};
// Here and in ExtraWarningNames index 0 is a real status, so there is no NULL entry in front.
static const CHAR16 *const ExtraErrorNames[] = {
    u"EFI_INTERRUPT_PENDING",
    u"EFI_REQUEST_UNLOAD_IMAGE",
    u"EFI_NOT_AVAILABLE_YET",
};
static const CHAR16 *const OemErrorNames[] = {
    NULL,
    u"EFI_DBE_EOF",
    u"EFI_DBE_BOF",
};
static const CHAR16 *const WarningNames[] = {
    NULL,
    u"EFI_WARN_UNKNOWN_GLYPH",
    u"EFI_WARN_DELETE_FAILURE",
    u"EFI_WARN_WRITE_FAILURE",
    u"EFI_WARN_BUFFER_TOO_SMALL",
};
static const CHAR16 *const ExtraWarningNames[] = {
    u"EFI_WARN_INTERRUPT_SOURCE_PENDING",
    u"EFI_WARN_INTERRUPT_SOURCE_QUIESCED",
};

#define NAME_COUNT(Table) (sizeof(Table) / sizeof((Table)[0]))

// An index past the table gives NULL just as an empty slot does, and PutStatus then prints the
// number instead.
static const CHAR16 *NameAt(const CHAR16 *const *Table, UINTN Count, UINT64 Index) {
  return Index < Count ? Table[Index] : NULL;
}

const CHAR16 *EfiStatusName(EFI_STATUS Status) {
  if (Status == EFI_SUCCESS) {
    return u"EFI_SUCCESS";
  }
  // The class bits choose the table and the remaining bits index it: EFI_ERROR_BIT with 14 leads
  // to ErrorNames[14], "EFI_NOT_FOUND".
  const UINT64 ClassBits = EFI_ERROR_BIT | EFI_OEM_BIT | EFI_EXTRA_BIT;
  const UINT64 Index = Status & ~ClassBits;
  switch (Status & ClassBits) {
    case EFI_ERROR_BIT:
      return NameAt(ErrorNames, NAME_COUNT(ErrorNames), Index);
    case EFI_ERROR_BIT | EFI_EXTRA_BIT:
      return NameAt(ExtraErrorNames, NAME_COUNT(ExtraErrorNames), Index);
    case EFI_ERROR_BIT | EFI_OEM_BIT:
      return NameAt(OemErrorNames, NAME_COUNT(OemErrorNames), Index);
    case 0:
      return NameAt(WarningNames, NAME_COUNT(WarningNames), Index);
    case EFI_EXTRA_BIT:
      return NameAt(ExtraWarningNames, NAME_COUNT(ExtraWarningNames), Index);
    // Other combinations, such as the OEM bit without the error bit, have no table.
    default:
      return NULL;
  }
}

// ---------------------------------------------------------------------------
// Output with the size limit.

struct PrintOutput {
  CHAR16 *Buffer;
  UINTN Limit;  // characters that may be written before the terminator
  // Never exceeds Limit, so Buffer[Count] is always free for the terminator.
  UINTN Count;
  // Set by the first character that does not fit, not by the last one that does. The loops test it
  // to stop early.
  BOOLEAN Full;
};

static VOID PutChar(PrintOutput *Out, CHAR16 Character) {
  if (Out->Count >= Out->Limit) {
    Out->Full = TRUE;
    return;
  }
  Out->Buffer[Out->Count++] = Character;
}

static VOID PutRepeated(PrintOutput *Out, CHAR16 Character, UINTN Count) {
  for (UINTN Index = 0; Index < Count && !Out->Full; Index++) {
    PutChar(Out, Character);
  }
}

static VOID PutWide(PrintOutput *Out, const CHAR16 *Text) {
  if (Text == NULL) {
    Text = u"(null)";
  }
  for (; *Text != 0 && !Out->Full; Text++) {
    PutChar(Out, *Text);
  }
}

static VOID PutAscii(PrintOutput *Out, const CHAR8 *Text) {
  if (Text == NULL) {
    PutWide(Out, NULL);
    return;
  }
  for (; *Text != 0 && !Out->Full; Text++) {
    // Going through UINT8 prevents sign extension: byte 0xE9 becomes 0x00E9, not 0xFFE9.
    PutChar(Out, (CHAR16)(UINT8)*Text);
  }
}

// Exactly Digits hexadecimal digits of Value, most significant first.
static VOID PutHexFixed(PrintOutput *Out, UINT64 Value, UINTN Digits, BOOLEAN UpperCase) {
  for (UINTN Index = Digits; Index > 0 && !Out->Full; Index--) {
    // HexDigitChar masks the nibble, so shifting is enough. For 0x1A2B and 4 digits the shifts are
    // 12, 8, 4 and 0, giving 1, A, 2, B.
    PutChar(Out, HexDigitChar((UINTN)(Value >> ((Index - 1) * 4)), UpperCase));
  }
}

static VOID PutGuid(PrintOutput *Out, const EFI_GUID *Guid, BOOLEAN UpperCase) {
  if (Guid == NULL) {
    PutWide(Out, NULL);
    return;
  }
  PutHexFixed(Out, Guid->Data1, 8, UpperCase);
  PutChar(Out, u'-');
  PutHexFixed(Out, Guid->Data2, 4, UpperCase);
  PutChar(Out, u'-');
  PutHexFixed(Out, Guid->Data3, 4, UpperCase);
  PutChar(Out, u'-');
  // Data4 is printed byte by byte in memory order, with the last dash after its second byte. The
  // whole GUID takes 36 characters.
  for (UINTN Index = 0; Index < 8; Index++) {
    if (Index == 2) {
      PutChar(Out, u'-');
    }
    PutHexFixed(Out, Guid->Data4[Index], 2, UpperCase);
  }
}

// A number right-aligned in Width characters. With '0' padding a minus sign stays in front of
// the zeros.
static VOID PutNumber(PrintOutput *Out, INT64 Value, UINTN Base, BOOLEAN Is64Bit, BOOLEAN UpperCase,
                      BOOLEAN ZeroPad, UINTN Width) {
  CHAR8 Digits[UINT_TO_TEXT_BUFFER_CHARS];
  // UintToText stores the digits in reverse and returns the last character written, so -42 is held
  // as "24-" with Last on the minus sign and Length 3.
  const CHAR8 *Last = UintToText(Value, Digits, Base, Is64Bit);
  UINTN Length = (UINTN)(Last - Digits) + 1;
  BOOLEAN Negative = *Last == '-';
  UINTN Padding = Width > Length ? Width - Length : 0;
  // With width 6, -42 needs 3 characters of padding. Zero padding writes the sign first and gives
  // "-00042"; space padding leaves the sign with the digits and gives "   -42".
  if (ZeroPad && Negative) {
    PutChar(Out, u'-');
    Last--;
  }
  PutRepeated(Out, ZeroPad ? u'0' : u' ', Padding);
  for (const CHAR8 *Digit = Last; Digit >= Digits && !Out->Full; Digit--) {
    CHAR8 Character = *Digit;
    // UintToText produces lower-case digits, so the case is changed here.
    if (UpperCase && Character >= 'a' && Character <= 'f') {
      Character = (CHAR8)(Character - 'a' + 'A');
    }
    PutChar(Out, (CHAR16)Character);
  }
}

static VOID PutStatus(PrintOutput *Out, EFI_STATUS Status) {
  const CHAR16 *Name = EfiStatusName(Status);
  if (Name != NULL) {
    PutWide(Out, Name);
    return;
  }
  PutWide(Out, u"Status Code(");
  // A status without a name is shown by its low 32 bits, in upper-case hexadecimal.
  PutNumber(Out, (INT64)(UINT32)Status, 16, FALSE, TRUE, FALSE, 0);
  PutChar(Out, u')');
}

// Widths beyond this are taken as this: no sane field is wider, and it bounds what one
// conversion can write when the caller gave no size.
#define MAX_FIELD_WIDTH 256

// Size counts characters including the terminator, and 0 means no limit. Returns the number of
// characters written without the terminator, also when the text was cut short, or (UINTN)-1 for a
// NULL buffer or format. Each argument is read as a 64-bit slot and narrowed by its conversion.
UINTN WideVSPrintN(CHAR16 *Buffer, UINTN Size, const CHAR16 *Format, va_list Args) {
  if (Buffer == NULL || Format == NULL) {
    return (UINTN)-1;
  }
  // One character is held back for the terminator: Size 10 allows 9, and Size 1 leaves only the
  // empty string.
  PrintOutput Out = {Buffer, Size == 0 ? (UINTN)-1 : Size - 1, 0, FALSE};
  const CHAR16 *Cursor = Format;
  while (*Cursor != 0 && !Out.Full) {
    if (*Cursor != u'%') {
      PutChar(&Out, *Cursor++);
      continue;
    }
    Cursor++;
    BOOLEAN ZeroPad = FALSE;
    UINTN Width = 0;
    BOOLEAN Long = FALSE;
    // The first zero is a flag, not part of the width: "%08x" means zero padding and width 8.
    if (*Cursor == u'0') {
      ZeroPad = TRUE;
      Cursor++;
    }
    if (*Cursor == u'*') {
      Width = (UINT32)va_arg(Args, UINT64);
      Cursor++;
    } else {
      while (*Cursor >= u'0' && *Cursor <= u'9') {
        // Accumulation stops once the width is past the maximum, so a long run of digits cannot
        // overflow it. For "%99999d" it stops at 999 and is cut to 256 below, while the remaining
        // digits are still consumed.
        if (Width <= MAX_FIELD_WIDTH) {
          Width = Width * 10 + (UINTN)(*Cursor - u'0');
        }
        Cursor++;
      }
    }
    if (Width > MAX_FIELD_WIDTH) {
      Width = MAX_FIELD_WIDTH;
    }
    if (*Cursor == u'l') {
      Long = TRUE;
      Cursor++;
    }
    const CHAR16 Conversion = *Cursor;
    // A format that ends inside a conversion stops here without output for it: "50%" prints "50".
    if (Conversion == 0) {
      break;
    }
    Cursor++;
    switch (Conversion) {
      case u'%':
        PutChar(&Out, u'%');
        break;
      // Text, character, GUID and status conversions ignore the width and the zero flag; only the
      // numeric ones use them.
      case u's':
        PutWide(&Out, (const CHAR16 *)(UINTN)va_arg(Args, UINT64));
        break;
      case u'S':
      case u'a':
        PutAscii(&Out, (const CHAR8 *)(UINTN)va_arg(Args, UINT64));
        break;
      case u'c':
        PutChar(&Out, (CHAR16)va_arg(Args, UINT64));
        break;
      case u'g':
      case u'G':
        PutGuid(&Out, (const EFI_GUID *)(UINTN)va_arg(Args, UINT64), Conversion == u'G');
        break;
      case u'r':
        PutStatus(&Out, (EFI_STATUS)va_arg(Args, UINT64));
        break;
      case u'd':
      case u'i': {
        UINT64 Slot = va_arg(Args, UINT64);
        // Without "l" only the low 32 bits count, and they are sign-extended: a slot of 0xFFFFFFFF
        // prints as -1.
        INT64 Value = Long ? (INT64)Slot : (INT64)(INT32)(UINT32)Slot;
        PutNumber(&Out, Value, 10, Long, FALSE, ZeroPad, Width);
        break;
      }
      case u'x':
      case u'X': {
        UINT64 Slot = va_arg(Args, UINT64);
        // Here the low 32 bits are zero-extended, so the same slot prints as ffffffff.
        INT64 Value = Long ? (INT64)Slot : (INT64)(UINT32)Slot;
        PutNumber(&Out, Value, 16, Long, Conversion == u'X', ZeroPad, Width);
        break;
      }
      case u'p':
        PutNumber(&Out, (INT64)va_arg(Args, UINT64), 16, TRUE, TRUE, ZeroPad, Width);
        break;
      // An unknown conversion prints its own letter and takes no argument, so the arguments behind
      // it keep their places.
      default:
        PutChar(&Out, Conversion);
        break;
    }
  }
  Buffer[Out.Count] = 0;
  return Out.Count;
}

UINTN WideSPrintN(CHAR16 *Buffer, UINTN Size, const CHAR16 *Format, ...) {
  va_list Args;
  va_start(Args, Format);
  UINTN Count = WideVSPrintN(Buffer, Size, Format, Args);
  va_end(Args);
  return Count;
}

// Size 0 removes the limit, so the caller must provide room for the whole result and its
// terminator.
UINTN WideSPrint(CHAR16 *Buffer, const CHAR16 *Format, ...) {
  va_list Args;
  va_start(Args, Format);
  UINTN Count = WideVSPrintN(Buffer, 0, Format, Args);
  va_end(Args);
  return Count;
}
