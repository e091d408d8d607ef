// The string operators of the expression evaluator. Results are scratch strings.
#include "setup_model/ExprStrings_private.h"

#include "setup_model/HelperLib.h"
#include "setup_model/HiiStrings.h"

namespace {

// Runs the string operators of an expression on the value stack of an ExprContext. An operator
// pops its operands, topmost first, checks types and flags, and works on pool copies of the texts,
// which it frees before returning. New text goes back as a scratch string and positions or lengths
// as UINT64 values. The one piece of shared state is the cached collation protocol, located by the
// first operator that needs it and forgotten by ExprStringsResetGlobals.
struct ExprStringsState {
  EFI_UNICODE_COLLATION_PROTOCOL *Collation;  // located on first use
};

ExprStringsState Strings = {NULL};

EFI_STATUS PopTwo(ExprContext *Ctx, ExprValue *Left, ExprValue *Right) {
  EFI_STATUS Status = ExprPop(Ctx, Right);
  return EFI_ERROR(Status) ? Status : ExprPop(Ctx, Left);
}

// Relies on the four integer types being numbered 0 to 3, below booleans, times, dates and
// strings.
BOOLEAN IsUnsigned(const ExprValue *V) { return V->Type <= EXPR_TYPE_UINT64; }

EFI_STATUS PushResultNumber(ExprContext *Ctx, UINT64 Number) {
  ExprValue V;
  SetBytes(&V, sizeof(V), 0);
  V.Type = EXPR_TYPE_UINT64;
  V.Number = Number;
  return ExprPush(Ctx, &V);
}

// The scratch table takes its own copy of Text, so callers may pass a literal, a local buffer or a
// pointer into the middle of a pool copy, and free their buffer afterwards.
EFI_STATUS PushResultString(ExprContext *Ctx, const CHAR16 *Text) {
  ExprValue V;
  EFI_STATUS Status = ExprMakeScratchString(Text, &V);
  return EFI_ERROR(Status) ? Status : ExprPush(Ctx, &V);
}

// Fetches the texts of two string values; EFI_UNSUPPORTED when either is no string,
// EFI_NOT_FOUND when a text is missing. Both outputs are freed by the caller.
EFI_STATUS FetchTwo(const ExprValue *A, const ExprValue *B, EFI_HII_HANDLE Handle, CHAR16 **TextA, CHAR16 **TextB) {
  *TextA = NULL;
  *TextB = NULL;
  // Types are checked before anything is fetched, so this return leaves nothing to free.
  if (A->Type != EXPR_TYPE_STRING || B->Type != EXPR_TYPE_STRING) {
    return EFI_UNSUPPORTED;
  }
  *TextA = ExprFetchString(A, Handle);
  *TextB = ExprFetchString(B, Handle);
  // One text may have been fetched although the other is missing. Freeing both here lets callers
  // return on an error without any cleanup.
  if (*TextA == NULL || *TextB == NULL) {
    FreeAndNull((VOID **)TextA);
    FreeAndNull((VOID **)TextB);
    return EFI_NOT_FOUND;
  }
  return EFI_SUCCESS;
}

// Changes the text in place and touches only a to z, so the length and all character positions
// stay the same.
VOID UpperAsciiLetters(CHAR16 *Text) {
  for (; *Text != 0; Text++) {
    if (*Text >= u'a' && *Text <= u'z') {
      *Text = (CHAR16)(*Text - u'a' + u'A');
    }
  }
}

EFI_STATUS LocateCollation(VOID) {
  if (Strings.Collation != NULL) {
    return EFI_SUCCESS;
  }
  return LocateUnicodeCollation(&Strings.Collation);
}

// Prints Value in base 10 (signed) or 16 into Buffer (at least 24 characters).
VOID PrintNumber(UINT64 Value, UINT8 Format, CHAR16 *Buffer) {
  // The longest results fit in 24 characters: a minus sign, 19 digits and the terminator in base
  // 10, or 16 digits and the terminator in base 16.
  CHAR16 Digits[24];
  UINTN Count = 0;
  BOOLEAN Negative = FALSE;
  const UINT64 Base = Format >= 2 ? 16 : 10;
  if (Base == 10 && (INT64)Value < 0) {
    Negative = TRUE;
    // Negating as unsigned also works for the lowest signed value, whose magnitude has no signed
    // 64-bit form.
    Value = (UINT64)0 - Value;
  }
  // Formats 0 and 1 print signed decimal, 2 lower-case hex and 3 upper-case hex.
  const CHAR16 *Set = Format == 2 ? u"0123456789abcdef" : u"0123456789ABCDEF";
  // Testing after the first digit makes the value 0 print as "0" instead of an empty text.
  do {
    Digits[Count++] = Set[Value % Base];
    Value /= Base;
  } while (Value != 0);
  UINTN Out = 0;
  if (Negative) {
    Buffer[Out++] = u'-';
  }
  // Digits were collected lowest first, so they are copied backwards: 26 in format 2 is stored as
  // "a", "1" and comes out as "1a".
  while (Count > 0) {
    Buffer[Out++] = Digits[--Count];
  }
  Buffer[Out] = 0;
}

}  // namespace

EFI_STATUS ExprToString(ExprContext *Ctx, EFI_HII_HANDLE /*Handle*/, UINT8 Format) {
  ExprValue V;
  EFI_STATUS Status = ExprPop(Ctx, &V);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Format > 3) {
    return EFI_UNSUPPORTED;
  }
  if (V.Type == EXPR_TYPE_STRING) {
    // A string goes back as the same record, keeping its Scratch byte and therefore the table its
    // id belongs to.
    return ExprPush(Ctx, &V);
  }
  CHAR16 Buffer[24];
  if (IsUnsigned(&V)) {
    PrintNumber(V.Number, Format, Buffer);
    return PushResultString(Ctx, Buffer);
  }
  if (V.Type == EXPR_TYPE_BOOLEAN) {
    return PushResultString(Ctx, (UINT8)V.Number != 0 ? u"True" : u"False");
  }
  // Times, dates and undefined values have no text form here.
  return EFI_UNSUPPORTED;
}

EFI_STATUS ExprToUint(ExprContext *Ctx, EFI_HII_HANDLE Handle) {
  ExprValue V;
  EFI_STATUS Status = ExprPop(Ctx, &V);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (V.Type > EXPR_TYPE_STRING) {
    return EFI_UNSUPPORTED;
  }
  UINT64 Number = V.Number;
  if (V.Type == EXPR_TYPE_BOOLEAN) {
    Number = (UINT8)V.Number;
  } else if (V.Type == EXPR_TYPE_STRING) {
    CHAR16 *Text = ExprFetchString(&V, Handle);
    if (Text == NULL) {
      return EFI_NOT_FOUND;
    }
    // Folding the copy first lets one search find both "0x" and "0X", and leaves only A to F for
    // the digit loop.
    UpperAsciiLetters(Text);
    Number = 0;
    // The prefix may stand anywhere in the text. "Port 0x3f8" is read from the 3 on, building 0x3,
    // 0x3F and 0x3F8, and the first character that is no hex digit ends the number.
    const CHAR16 *Hex = WideStrFind(Text, u"0X");
    if (Hex != NULL) {
      for (Hex += 2;; Hex++) {
        UINT64 Digit;
        if (*Hex >= u'0' && *Hex <= u'9') {
          Digit = (UINT64)(*Hex - u'0');
        } else if (*Hex >= u'A' && *Hex <= u'F') {
          Digit = (UINT64)(*Hex - u'A' + 10);
        } else {
          break;
        }
        Number = (Number << 4) | Digit;
      }
    }
    FreeAndNull((VOID **)&Text);
  }
  return PushResultNumber(Ctx, Number);
}

EFI_STATUS ExprToBoolean(ExprContext *Ctx, EFI_HII_HANDLE Handle) {
  ExprValue V;
  EFI_STATUS Status = ExprPop(Ctx, &V);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  ExprValue Out;
  SetBytes(&Out, sizeof(Out), 0);
  Out.Type = EXPR_TYPE_BOOLEAN;
  if (V.Type <= EXPR_TYPE_DATE) {
    Out.Number = V.Number != 0 ? 1 : 0;
    if (V.Type == EXPR_TYPE_BOOLEAN) {
      Out.Number = (UINT8)V.Number != 0 ? 1 : 0;
    }
    return ExprPush(Ctx, &Out);
  }
  // What is left here besides strings is an undefined value, which is pushed back as it came.
  if (V.Type != EXPR_TYPE_STRING) {
    return ExprPush(Ctx, &V);
  }
  CHAR16 *Text = ExprFetchString(&V, Handle);
  if (Text == NULL) {
    return EFI_NOT_FOUND;
  }
  if (WideStrCmp(Text, u"true") == 0) {
    Out.Number = 1;
  } else if (WideStrCmp(Text, u"false") != 0) {
    // Any other text gives an undefined value and still succeeds, so the evaluation goes on.
    Out.Type = EXPR_TYPE_UNDEFINED;
  }
  FreeAndNull((VOID **)&Text);
  return ExprPush(Ctx, &Out);
}

EFI_STATUS ExprCatenate(ExprContext *Ctx, EFI_HII_HANDLE Handle) {
  ExprValue Left, Right;
  EFI_STATUS Status = PopTwo(Ctx, &Left, &Right);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  CHAR16 *L = NULL;
  CHAR16 *R = NULL;
  Status = FetchTwo(&Left, &Right, Handle, &L, &R);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The extra character is for the terminator: "ab" and "cd" need 5.
  const UINTN Chars = WideStrLen(L) + WideStrLen(R) + 1;
  CHAR16 *Joined = (CHAR16 *)PoolAllocZeroed(Chars * sizeof(CHAR16));
  if (Joined == NULL) {
    Status = EFI_OUT_OF_RESOURCES;
  } else {
    WideStrCopy(Joined, Chars, L);
    WideStrAppend(Joined, Chars, R);
    Status = PushResultString(Ctx, Joined);
  }
  // Success and a failed allocation both leave through these frees, as L and R are owned here once
  // FetchTwo succeeded.
  FreeAndNull((VOID **)&Joined);
  FreeAndNull((VOID **)&L);
  FreeAndNull((VOID **)&R);
  return Status;
}

// The top of the stack is the text to test and the entry below it is the pattern, so an expression
// pushes the pattern first.
EFI_STATUS ExprMatch(ExprContext *Ctx, EFI_HII_HANDLE Handle) {
  ExprValue First, Second;
  EFI_STATUS Status = ExprPop(Ctx, &First);
  if (!EFI_ERROR(Status)) {
    Status = ExprPop(Ctx, &Second);
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  CHAR16 *String = NULL;
  CHAR16 *Pattern = NULL;
  Status = FetchTwo(&First, &Second, Handle, &String, &Pattern);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = LocateCollation();
  if (!EFI_ERROR(Status)) {
    ExprValue Out;
    SetBytes(&Out, sizeof(Out), 0);
    Out.Type = EXPR_TYPE_BOOLEAN;
    // MetaiMatch compares without regard to case and understands wildcards in the pattern.
    Out.Number = Strings.Collation->MetaiMatch(Strings.Collation, String, Pattern) ? 1 : 0;
    Status = ExprPush(Ctx, &Out);
  }
  FreeAndNull((VOID **)&String);
  FreeAndNull((VOID **)&Pattern);
  return Status;
}

EFI_STATUS ExprFind(ExprContext *Ctx, EFI_HII_HANDLE Handle, UINT8 Format) {
  ExprValue Index, Needle, Haystack;
  EFI_STATUS Status = ExprPop(Ctx, &Index);
  if (!EFI_ERROR(Status)) {
    Status = ExprPop(Ctx, &Needle);
  }
  if (!EFI_ERROR(Status)) {
    Status = ExprPop(Ctx, &Haystack);
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Format 0 searches the texts as they are and 1 ignores the case of ASCII letters.
  if (Format > 1 || !IsUnsigned(&Index)) {
    return EFI_UNSUPPORTED;
  }
  CHAR16 *Find = NULL;
  CHAR16 *Search = NULL;
  Status = FetchTwo(&Needle, &Haystack, Handle, &Find, &Search);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Format == 1) {
    UpperAsciiLetters(Find);
    UpperAsciiLetters(Search);
  }
  // All bits set is the answer for "not found", which includes an empty text and a start at or
  // beyond its end.
  UINT64 Position = ~(UINT64)0;
  const UINTN Length = WideStrLen(Search);
  if (Length != 0 && Index.Number < Length) {
    // The start was checked against Length above, so the pointer stays inside the text.
    const CHAR16 *Hit = WideStrFind(Search + Index.Number, Find);
    if (Hit != NULL) {
      // The position counts from the beginning of the whole text, not from the start index: "an"
      // in "banana" from index 2 is found at 3.
      Position = (UINT64)(Hit - Search);
    }
  }
  FreeAndNull((VOID **)&Find);
  FreeAndNull((VOID **)&Search);
  return PushResultNumber(Ctx, Position);
}

EFI_STATUS ExprMid(ExprContext *Ctx, EFI_HII_HANDLE Handle) {
  ExprValue Length, Position, String;
  EFI_STATUS Status = ExprPop(Ctx, &Length);
  if (!EFI_ERROR(Status)) {
    Status = ExprPop(Ctx, &Position);
  }
  if (!EFI_ERROR(Status)) {
    Status = ExprPop(Ctx, &String);
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (!IsUnsigned(&Length) || !IsUnsigned(&Position) || String.Type != EXPR_TYPE_STRING) {
    return EFI_UNSUPPORTED;
  }
  CHAR16 *Text = ExprFetchString(&String, Handle);
  if (Text == NULL) {
    return EFI_NOT_FOUND;
  }
  const UINTN TextLength = WideStrLen(Text);
  // A zero length or a start at or past the end gives an empty string, not an error.
  if (Length.Number == 0 || Position.Number >= TextLength) {
    Text[0] = 0;
    Status = PushResultString(Ctx, Text);
  } else {
    CHAR16 *From = Text + Position.Number;
    const UINT64 Left = TextLength - Position.Number;
    // Comparing with the characters left avoids adding position and length, a sum that could
    // overflow. In "abcdef" from 4, a length of 1 cuts the text to "e", while 10 exceeds the 2
    // left and yields "ef".
    if (Length.Number < Left) {
      From[Length.Number] = 0;
    }
    Status = PushResultString(Ctx, From);
  }
  FreeAndNull((VOID **)&Text);
  return Status;
}

EFI_STATUS ExprToken(ExprContext *Ctx, EFI_HII_HANDLE Handle) {
  ExprValue Index, Delimiter, String;
  EFI_STATUS Status = ExprPop(Ctx, &Index);
  if (!EFI_ERROR(Status)) {
    Status = ExprPop(Ctx, &Delimiter);
  }
  if (!EFI_ERROR(Status)) {
    Status = ExprPop(Ctx, &String);
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (!IsUnsigned(&Index)) {
    return EFI_UNSUPPORTED;
  }
  CHAR16 *Delim = NULL;
  CHAR16 *Text = NULL;
  Status = FetchTwo(&Delimiter, &String, Handle, &Delim, &Text);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  const UINTN DelimLength = WideStrLen(Delim);
  CHAR16 *Piece = Text;
  UINT64 Skip = Index.Number;
  // Each round moves Piece behind the next delimiter. The loop also ends once the delimiters run
  // out, so a huge index costs no extra rounds.
  while (Skip > 0 && Piece != NULL) {
    // An empty delimiter never splits the text: index 0 returns all of it and any higher index an
    // empty string.
    CHAR16 *Hit = DelimLength != 0 ? WideStrFind(Piece, Delim) : NULL;
    Piece = Hit != NULL ? Hit + DelimLength : NULL;
    Skip--;
  }
  if (Piece == NULL) {
    Status = PushResultString(Ctx, u"");
  } else {
    // Cutting at the next delimiter isolates the piece. For "a;b;c" and index 1, Piece is "b;c"
    // and becomes "b"; index 3 finds no piece and gives an empty string.
    CHAR16 *End = DelimLength != 0 ? WideStrFind(Piece, Delim) : NULL;
    if (End != NULL) {
      *End = 0;
    }
    Status = PushResultString(Ctx, Piece);
  }
  FreeAndNull((VOID **)&Delim);
  FreeAndNull((VOID **)&Text);
  return Status;
}

EFI_STATUS ExprSpan(ExprContext *Ctx, EFI_HII_HANDLE Handle, UINT8 Flags) {
  ExprValue Index, Ranges, String;
  EFI_STATUS Status = ExprPop(Ctx, &Index);
  if (!EFI_ERROR(Status)) {
    Status = ExprPop(Ctx, &Ranges);
  }
  if (!EFI_ERROR(Status)) {
    Status = ExprPop(Ctx, &String);
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (!IsUnsigned(&Index) || Flags > 1) {
    return EFI_UNSUPPORTED;
  }
  CHAR16 *Set = NULL;
  CHAR16 *Text = NULL;
  Status = FetchTwo(&Ranges, &String, Handle, &Set, &Text);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  const UINTN Length = WideStrLen(Text);
  const UINTN SetLength = WideStrLen(Set);
  // An empty text or a start beyond it fails here, unlike in ExprFind and ExprMid, which still
  // push a result.
  if (Length == 0 || Index.Number >= Length) {
    Status = EFI_UNSUPPORTED;
  } else {
    UINTN Position = (UINTN)Index.Number;
    for (; Position < Length; Position++) {
      BOOLEAN InRange = FALSE;
      // Set is read as pairs of inclusive bounds, so "09af" accepts 0 to 9 and a to f. An unpaired
      // last character is ignored.
      for (UINTN Pair = 0; Pair + 1 < SetLength && !InRange; Pair += 2) {
        InRange = Text[Position] >= Set[Pair] && Text[Position] <= Set[Pair + 1];
      }
      // Flags 0 stops at the first character inside a range and 1 at the first one outside. For
      // "xy7" with the range "09" from index 0, that is position 2 or 0.
      if (InRange == (Flags == 0)) {
        break;
      }
    }
    // When no character stops the scan, Position has reached Length and that is the result.
    Status = PushResultNumber(Ctx, Position);
  }
  FreeAndNull((VOID **)&Set);
  FreeAndNull((VOID **)&Text);
  return Status;
}

EFI_STATUS ExprLength(ExprContext *Ctx, EFI_HII_HANDLE Handle) {
  ExprValue V;
  EFI_STATUS Status = ExprPop(Ctx, &V);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  CHAR16 *Text = ExprFetchString(&V, Handle);
  // ExprFetchString also returns null for a value that is no string, so this single test covers a
  // wrong type as well as a missing text.
  if (Text == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  const UINTN Length = WideStrLen(Text);
  FreeAndNull((VOID **)&Text);
  return PushResultNumber(Ctx, Length);
}

EFI_STATUS ExprChangeCase(ExprContext *Ctx, EFI_HII_HANDLE Handle, BOOLEAN Upper) {
  ExprValue V;
  EFI_STATUS Status = ExprPop(Ctx, &V);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (V.Type != EXPR_TYPE_STRING) {
    return EFI_UNSUPPORTED;
  }
  CHAR16 *Text = ExprFetchString(&V, Handle);
  if (Text == NULL) {
    return EFI_NOT_FOUND;
  }
  Status = LocateCollation();
  // Case conversion is left to the collation protocol, which rewrites the pool copy in place; the
  // operand's own string is not altered.
  if (!EFI_ERROR(Status)) {
    if (Upper) {
      Strings.Collation->StrUpr(Strings.Collation, Text);
    } else {
      Strings.Collation->StrLwr(Strings.Collation, Text);
    }
    Status = PushResultString(Ctx, Text);
  }
  FreeAndNull((VOID **)&Text);
  return Status;
}

// Drops only the cached pointer, so the next ExprMatch or ExprChangeCase locates the protocol
// again.
VOID ExprStringsResetGlobals(VOID) { Strings.Collation = NULL; }
