// Formatted printing of the firmware build's C library. The standard streams write to the
// console the runtime was given; there are no files.
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "efi/Protocol/SimpleTextOut.h"
#include "firmware/runtime/Runtime.h"

extern "C" {

// Formats text for the printf family and sends it to the UEFI console. Format walks the format
// string and hands conversions to PutInteger, PutDouble or PutField, which write through a Sink
// that stops storing at the buffer's end but keeps counting. Stream printing formats into a fixed
// line first, then WriteConsole widens it and passes it on; it drops the text while gAm4RtConsole
// is null or when the stream is not an output one. Files cannot be opened, and reads return
// nothing.
EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *gAm4RtConsole = nullptr;

struct Am4RtFile {
  int Kind;  // 0 input, 1 output
};

namespace {

Am4RtFile gIn = {0};
Am4RtFile gOut = {1};
Am4RtFile gErr = {1};

// Output into a bounded buffer; Length counts every character, written or not.
struct Sink {
  char *Buffer;
  size_t Size;
  size_t Length;
};

void Put(Sink *S, char C) {
  // Leaves one byte for the terminator, so a Size of 4 stores three characters. A null Buffer only
  // measures.
  if (S->Buffer != nullptr && S->Length + 1 < S->Size) {
    S->Buffer[S->Length] = C;
  }
  S->Length++;
}

void PutRepeated(Sink *S, char C, int Count) {
  for (int I = 0; I < Count; I++) {
    Put(S, C);
  }
}

struct Directive {
  bool Left;
  bool Plus;
  bool Space;
  bool Alternate;
  bool Zero;
  int Width;
  int Precision;  // -1: none
};

// Writes Body (Length characters) with its sign/prefix, padded to the conversion's width.
void PutField(Sink *S, const Directive &F, const char *Prefix, const char *Body, int Length, int LeadingZeros) {
  int PrefixLength = static_cast<int>(strlen(Prefix));
  int Total = PrefixLength + LeadingZeros + Length;
  int Pad = F.Width > Total ? F.Width - Total : 0;
  // Spaces go before the sign, padding zeros after it: -5 in width 5 is "   -5", or "-0005" with
  // the 0 flag. Left alignment overrides that flag.
  if (!F.Left && !F.Zero) {
    PutRepeated(S, ' ', Pad);
  }
  for (int I = 0; I < PrefixLength; I++) {
    Put(S, Prefix[I]);
  }
  if (!F.Left && F.Zero) {
    PutRepeated(S, '0', Pad);
  }
  PutRepeated(S, '0', LeadingZeros);
  for (int I = 0; I < Length; I++) {
    Put(S, Body[I]);
  }
  if (F.Left) {
    PutRepeated(S, ' ', Pad);
  }
}

void PutInteger(Sink *S, Directive F, unsigned long long Value, bool Negative, unsigned Base, bool Upper) {
  char Digits[72];
  int Length = 0;
  const char *Set = Upper ? "0123456789ABCDEF" : "0123456789abcdef";
  // Fills the array from its end backwards, so the digits already stand in reading order. Zero
  // produces no digits here.
  while (Value != 0) {
    Digits[sizeof(Digits) - 1 - Length++] = Set[Value % Base];
    Value /= Base;
  }
  // Precision is a minimum digit count: "%.5d" of 42 adds three zeros. A zero value prints "0" by
  // default but nothing with "%.0d".
  int Zeros = F.Precision > Length ? F.Precision - Length : 0;
  if (F.Precision == -1 && Length == 0) {
    Zeros = 1;  // "0"
  }
  // An explicit precision switches off zero padding, as the C standard requires.
  if (F.Precision >= 0) {
    F.Zero = false;
  }
  const char *Prefix = Negative ? "-" : F.Plus ? "+" : F.Space ? " " : "";
  // Nonzero hex gets its 0x prefix; octal gets one leading zero unless the precision already
  // supplied one.
  if (F.Alternate && Base == 16 && Length != 0) {
    Prefix = Upper ? "0X" : "0x";
  } else if (F.Alternate && Base == 8 && Zeros == 0) {
    Zeros = 1;
  }
  PutField(S, F, Prefix, Digits + sizeof(Digits) - Length, Length, Zeros);
}

// Fixed, exponent or shortest form of a double, at Precision digits (after the point for
// 'f' and 'e', significant for 'g').
void PutDouble(Sink *S, Directive F, double Value, char Conversion) {
  // The sign bit also catches -0.0, which a comparison with zero would miss.
  bool Negative = __builtin_signbit(Value) != 0;
  if (Negative) {
    Value = -Value;
  }
  const char *Prefix = Negative ? "-" : F.Plus ? "+" : F.Space ? " " : "";
  bool Upper = Conversion == 'F' || Conversion == 'E' || Conversion == 'G';
  // NaN is the one value unequal to itself. Infinity must leave here, because dividing it by ten
  // in the loop below would never end.
  if (Value != Value || Value == __builtin_inf()) {
    F.Zero = false;
    const char *Text = Value != Value ? (Upper ? "NAN" : "nan") : (Upper ? "INF" : "inf");
    PutField(S, F, Prefix, Text, 3, 0);
    return;
  }
  int Precision = F.Precision < 0 ? 6 : F.Precision;
  if (Precision > 40) {
    Precision = 40;
  }
  char Lower = static_cast<char>(Conversion | 0x20);
  // Decimal exponent of the value.
  int Exponent = 0;
  // Zero keeps exponent 0; multiplying it by ten would never reach 1.
  if (Value != 0.0) {
    double Scaled = Value;
    while (Scaled >= 10.0) {
      Scaled /= 10.0;
      Exponent++;
    }
    while (Scaled < 1.0) {
      Scaled *= 10.0;
      Exponent--;
    }
  }
  bool UseExponent = Lower == 'e';
  bool StripZeros = false;
  if (Lower == 'g') {
    // For 'g' the precision counts significant digits: 1234.5 at the default 6 has exponent 3, so
    // two digits follow the point, and stripping then turns "1234.50" into "1234.5".
    int P = Precision == 0 ? 1 : Precision;
    UseExponent = Exponent < -4 || Exponent >= P;
    Precision = UseExponent ? P - 1 : P - 1 - Exponent;
    StripZeros = !F.Alternate;
  }
  char Body[400];
  int Length = 0;
  // Digits: scale so that the wanted digits are in the integer part, then round.
  double Mantissa = Value;
  // For an exponent form this leaves Precision + 1 integer digits: 12345 with "%.2e" has exponent
  // 4 and shift -2, giving 123.45 and then "1.23e+04".
  int Shift = UseExponent ? Precision - Exponent : Precision;
  for (int I = 0; I < Shift && I < 340; I++) {
    Mantissa *= 10.0;
  }
  for (int I = 0; I > Shift; I--) {
    Mantissa /= 10.0;
  }
  // The later cut to whole digits then rounds to nearest.
  Mantissa += 0.5;
  char Digits[360];
  int Count = 0;
  // The limit lies just below 2^64, so the conversion to unsigned long long in the other branch
  // stays in range.
  if (Mantissa >= 1.8e19) {
    // Too large for an integer: print digits by repeated division (approximate tail).
    double M = Mantissa;
    while (M >= 1.0 && Count < 340) {
      double Q = __builtin_floor(M / 10.0);
      int D = static_cast<int>(M - Q * 10.0);
      // Rounding in the doubles can push D slightly outside 0 to 9; the clamp keeps the character
      // a digit.
      Digits[Count++] = static_cast<char>('0' + (D < 0 ? 0 : D > 9 ? 9 : D));
      M = Q;
    }
  } else {
    unsigned long long N = static_cast<unsigned long long>(Mantissa);
    while (N != 0) {
      Digits[Count++] = static_cast<char>('0' + N % 10);
      N /= 10;
    }
  }
  // 9.999 with "%.2e" scales to 999.9 and rounds to 1000, one digit too many. Raising the exponent
  // and dropping the lowest digit gives "1.00e+01".
  if (UseExponent && Count > Precision + 1) {  // rounding carried into a new digit
    Exponent++;
    Count--;  // drop the last (a zero)
    for (int I = 0; I < Count; I++) {
      Digits[I] = Digits[I + 1];
    }
  }
  // Adds high zeros until one digit stands before the point: 0.05 with "%.2f" has only the digit 5
  // and becomes "0.05".
  while (Count <= Precision) {
    Digits[Count++] = '0';
  }
  // Digits[] is reversed; the last Precision digits (lowest) follow the point.
  int IntegerDigits = Count - Precision;
  for (int I = 0; I < IntegerDigits; I++) {
    Body[Length++] = Digits[Count - 1 - I];
  }
  if (Precision > 0 || F.Alternate) {
    Body[Length++] = '.';
  }
  for (int I = Precision - 1; I >= 0; I--) {
    Body[Length++] = Digits[I];
  }
  // With a precision above zero Body contains a point, which stops the loop before it can eat
  // integer zeros: "100.000" becomes "100".
  if (StripZeros && Precision > 0) {
    while (Body[Length - 1] == '0') {
      Length--;
    }
    if (Body[Length - 1] == '.') {
      Length--;
    }
  }
  if (UseExponent) {
    Body[Length++] = Upper ? 'E' : 'e';
    Body[Length++] = Exponent < 0 ? '-' : '+';
    int E = Exponent < 0 ? -Exponent : Exponent;
    // The exponent has at least two digits, as in "e+05", and a third only from 100 on.
    if (E >= 100) {
      Body[Length++] = static_cast<char>('0' + E / 100);
    }
    Body[Length++] = static_cast<char>('0' + E / 10 % 10);
    Body[Length++] = static_cast<char>('0' + E % 10);
  }
  PutField(S, F, Prefix, Body, Length, 0);
}

// Returns the length of the complete output even if the buffer held less, capped at the largest
// int.
int Format(Sink *S, const char *Format, va_list Args) {
  for (const char *P = Format; *P != 0; P++) {
    if (*P != '%') {
      Put(S, *P);
      continue;
    }
    P++;
    Directive F = {false, false, false, false, false, 0, -1};
    for (;; P++) {
      if (*P == '-') F.Left = true;
      else if (*P == '+') F.Plus = true;
      else if (*P == ' ') F.Space = true;
      else if (*P == '#') F.Alternate = true;
      else if (*P == '0') F.Zero = true;
      else break;
    }
    if (*P == '*') {
      F.Width = va_arg(Args, int);
      // A negative width argument means left alignment in its absolute width; a negative precision
      // argument counts as none.
      if (F.Width < 0) {
        F.Left = true;
        F.Width = -F.Width;
      }
      P++;
    } else {
      while (*P >= '0' && *P <= '9') {
        F.Width = F.Width * 10 + (*P++ - '0');
      }
    }
    if (*P == '.') {
      P++;
      F.Precision = 0;
      if (*P == '*') {
        F.Precision = va_arg(Args, int);
        if (F.Precision < 0) {
          F.Precision = -1;
        }
        P++;
      } else {
        while (*P >= '0' && *P <= '9') {
          F.Precision = F.Precision * 10 + (*P++ - '0');
        }
      }
    }
    if (F.Width > 4096) {
      F.Width = 4096;
    }
    int Size = 0;  // 0 int, 1 long, 2 long long / size_t / intmax / ptrdiff, -1 short, -2 char
    for (;; P++) {
      // Repeated letters move one step on: "ll" goes from 1 to 2 and "hh" from -1 to -2.
      if (*P == 'l') Size = Size == 1 ? 2 : 1;
      else if (*P == 'h') Size = Size == -1 ? -2 : -1;
      else if (*P == 'z' || *P == 'j' || *P == 't' || *P == 'q' || *P == 'L') Size = 2;
      else break;
    }
    char C = *P;
    // The format ended inside a directive; leaving here keeps the loop's increment from stepping
    // past the terminator.
    if (C == 0) {
      break;
    }
    switch (C) {
      case 'd':
      case 'i': {
        long long V = Size == 2 ? va_arg(Args, long long) : Size == 1 ? va_arg(Args, long) : va_arg(Args, int);
        // Short and char arguments arrive promoted to int, so they are read as int and narrowed
        // afterwards: "%hhd" of 300 prints 44.
        if (Size == -1) V = static_cast<short>(V);
        if (Size == -2) V = static_cast<signed char>(V);
        // Negating as unsigned gives the right magnitude even for the smallest long long.
        PutInteger(S, F, V < 0 ? 0ull - static_cast<unsigned long long>(V) : static_cast<unsigned long long>(V),
                   V < 0, 10, false);
        break;
      }
      case 'u':
      case 'x':
      case 'X':
      case 'o': {
        unsigned long long V = Size == 2   ? va_arg(Args, unsigned long long)
                               : Size == 1 ? va_arg(Args, unsigned long)
                                           : va_arg(Args, unsigned int);
        if (Size == -1) V = static_cast<unsigned short>(V);
        if (Size == -2) V = static_cast<unsigned char>(V);
        PutInteger(S, F, V, false, C == 'o' ? 8 : C == 'u' ? 10 : 16, C == 'X');
        break;
      }
      case 'p': {
        F.Alternate = true;
        PutInteger(S, F, reinterpret_cast<uintptr_t>(va_arg(Args, void *)), false, 16, false);
        break;
      }
      case 'c': {
        char Ch = static_cast<char>(va_arg(Args, int));
        F.Zero = false;
        PutField(S, F, "", &Ch, 1, 0);
        break;
      }
      case 's': {
        const char *Text = va_arg(Args, const char *);
        if (Text == nullptr) {
          Text = "(null)";
        }
        // With a precision, strnlen looks at no more than that many characters, so Text need not
        // be terminated within them.
        int Length = static_cast<int>(F.Precision >= 0 ? strnlen(Text, static_cast<size_t>(F.Precision)) : strlen(Text));
        F.Zero = false;
        PutField(S, F, "", Text, Length, 0);
        break;
      }
      case 'f':
      case 'F':
      case 'e':
      case 'E':
      case 'g':
      case 'G':
        PutDouble(S, F, va_arg(Args, double), C);
        break;
      case 'n':
        *va_arg(Args, int *) = static_cast<int>(S->Length);
        break;
      default:
        // An unknown letter prints itself, which is also how "%%" yields one percent sign.
        Put(S, C);
        break;
    }
  }
  if (S->Buffer != nullptr && S->Size != 0) {
    // Truncated output is terminated in the last byte; a Size of zero leaves the buffer untouched.
    S->Buffer[S->Length < S->Size ? S->Length : S->Size - 1] = 0;
  }
  return S->Length > 0x7fffffff ? 0x7fffffff : static_cast<int>(S->Length);
}

void WriteConsole(FILE *F, const char *Text, size_t Length) {
  if ((F != &gOut && F != &gErr) || gAm4RtConsole == nullptr) {
    return;
  }
  CHAR16 Wide[130];
  size_t Used = 0;
  for (size_t I = 0; I < Length; I++) {
    if (Text[I] == '\n') {
      // The console needs a carriage return to go back to the first column, as a line feed only
      // moves down.
      Wide[Used++] = u'\r';
    }
    Wide[Used++] = static_cast<unsigned char>(Text[I]);
    // Sends a chunk when nearly full or at the end of the text. Used is at most 126 before a
    // character, and a newline adds two, so the terminator lands at index 128 at the latest.
    if (Used >= 127 || I + 1 == Length) {
      Wide[Used] = 0;
      gAm4RtConsole->OutputString(gAm4RtConsole, Wide);
      Used = 0;
    }
  }
}

}  // namespace

FILE *stdin = &gIn;
FILE *stdout = &gOut;
FILE *stderr = &gErr;

int vsnprintf(char *Buffer, size_t Size, const char *Fmt, va_list Args) {
  Sink S = {Buffer, Size, 0};
  return Format(&S, Fmt, Args);
}

int snprintf(char *Buffer, size_t Size, const char *Fmt, ...) {
  va_list Args;
  va_start(Args, Fmt);
  int N = vsnprintf(Buffer, Size, Fmt, Args);
  va_end(Args);
  return N;
}

// The bound is effectively none: Buffer must have room for the whole result and its terminator.
int vsprintf(char *Buffer, const char *Fmt, va_list Args) { return vsnprintf(Buffer, SIZE_MAX, Fmt, Args); }

int sprintf(char *Buffer, const char *Fmt, ...) {
  va_list Args;
  va_start(Args, Fmt);
  int N = vsnprintf(Buffer, SIZE_MAX, Fmt, Args);
  va_end(Args);
  return N;
}

int vfprintf(FILE *F, const char *Fmt, va_list Args) {
  // Longer output reaches the console as its first 511 characters, while the return value still
  // gives the full length.
  char Line[512];
  va_list Copy;
  va_copy(Copy, Args);
  int N = vsnprintf(Line, sizeof(Line), Fmt, Copy);
  va_end(Copy);
  WriteConsole(F, Line, N < static_cast<int>(sizeof(Line)) ? static_cast<size_t>(N) : sizeof(Line) - 1);
  return N;
}

int fprintf(FILE *F, const char *Fmt, ...) {
  va_list Args;
  va_start(Args, Fmt);
  int N = vfprintf(F, Fmt, Args);
  va_end(Args);
  return N;
}

int vprintf(const char *Fmt, va_list Args) { return vfprintf(stdout, Fmt, Args); }

int printf(const char *Fmt, ...) {
  va_list Args;
  va_start(Args, Fmt);
  int N = vfprintf(stdout, Fmt, Args);
  va_end(Args);
  return N;
}

int fputs(const char *Text, FILE *F) {
  WriteConsole(F, Text, strlen(Text));
  return 0;
}

int puts(const char *Text) {
  fputs(Text, stdout);
  return fputs("\n", stdout);
}

int fputc(int C, FILE *F) {
  char Ch = static_cast<char>(C);
  WriteConsole(F, &Ch, 1);
  return C;
}

int putc(int C, FILE *F) { return fputc(C, F); }
int putchar(int C) { return fputc(C, stdout); }
FILE *fopen(const char *, const char *) { return nullptr; }
int fclose(FILE *) { return EOF; }
int remove(const char *) { return -1; }
int rename(const char *, const char *) { return -1; }
size_t fread(void *, size_t, size_t, FILE *) { return 0; }
// Reports Count for whichever stream it is given, even when WriteConsole drops the text.
size_t fwrite(const void *Buffer, size_t Size, size_t Count, FILE *F) {
  WriteConsole(F, static_cast<const char *>(Buffer), Size * Count);
  return Count;
}
int fseek(FILE *, long, int) { return -1; }
long ftell(FILE *) { return -1; }
int fflush(FILE *) { return 0; }
int ferror(FILE *) { return 0; }
int feof(FILE *) { return 1; }

}  // extern "C"
