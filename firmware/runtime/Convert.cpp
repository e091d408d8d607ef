// Number parsing, sorting and the small rest of the firmware build's C library.
#include <ctype.h>
#include <errno.h>
#include <limits.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

extern "C" {

// Turns text into integers and doubles, sorts and searches raw arrays, and supplies small
// arithmetic helpers. The integer parsers share one path: ParseMagnitude reads sign, prefix and
// digits, then ParseSigned or ParseUnsigned clamps the result to the caller's range and applies
// the sign. strtod scans by itself and scales a decimal mantissa with PowerOfTen. Overflow is
// reported through errno, which these functions set but do not clear, so a caller that tests it
// must zero it first.
int errno = 0;

namespace {

// Parses an unsigned magnitude in Base (0: from the prefix); *Negative tells a '-' sign.
unsigned long long ParseMagnitude(const char *S, char **End, int Base, bool *Negative, bool *Overflow) {
  const char *P = S;
  while (isspace(static_cast<unsigned char>(*P))) {
    P++;
  }
  *Negative = false;
  *Overflow = false;
  if (*P == '+' || *P == '-') {
    *Negative = *P == '-';
    P++;
  }
  // The prefix counts only when a hex digit follows: "0x1F" gives 31, while "0xg" reads the single
  // 0 and leaves End at the x.
  if ((Base == 0 || Base == 16) && P[0] == '0' && (P[1] == 'x' || P[1] == 'X') &&
      isxdigit(static_cast<unsigned char>(P[2]))) {
    P += 2;
    Base = 16;
  } else if (Base == 0) {
    Base = P[0] == '0' ? 8 : 10;
  }
  unsigned long long Value = 0;
  const char *Digits = P;
  for (;; P++) {
    int D;
    if (isdigit(static_cast<unsigned char>(*P))) {
      D = *P - '0';
    } else if (isalpha(static_cast<unsigned char>(*P))) {
      D = tolower(static_cast<unsigned char>(*P)) - 'a' + 10;
    } else {
      break;
    }
    // Letters continue from 10, so z is 35; a digit outside the base ends the number, as "19" in
    // base 8 stops after the 1.
    if (D >= Base) {
      break;
    }
    // Tested before multiplying, since the product would wrap. The loop still runs on so that End
    // lands after the last digit; callers check Overflow before they use the wrapped Value.
    if (Value > (ULLONG_MAX - static_cast<unsigned>(D)) / static_cast<unsigned>(Base)) {
      *Overflow = true;
    }
    Value = Value * static_cast<unsigned>(Base) + static_cast<unsigned>(D);
  }
  // Without digits End returns to S itself, before any spaces or sign, which tells "nothing
  // parsed" from a parsed zero.
  if (End != nullptr) {
    *End = const_cast<char *>(P == Digits ? S : P);
  }
  return Value;
}

long long ParseSigned(const char *S, char **End, int Base, long long Min, long long Max) {
  bool Negative;
  bool Overflow;
  unsigned long long Magnitude = ParseMagnitude(S, End, Base, &Negative, &Overflow);
  if (!Negative && (Overflow || Magnitude > static_cast<unsigned long long>(Max))) {
    errno = ERANGE;
    return Max;
  }
  // The negative side reaches one further: with Max 2147483647, "-2147483648" is still in range.
  if (Negative && (Overflow || Magnitude > static_cast<unsigned long long>(Max) + 1)) {
    errno = ERANGE;
    return Min;
  }
  // Negated as unsigned, because the magnitude of LLONG_MIN does not fit a long long.
  return Negative ? static_cast<long long>(0 - Magnitude) : static_cast<long long>(Magnitude);
}

unsigned long long ParseUnsigned(const char *S, char **End, int Base, unsigned long long Max) {
  bool Negative;
  bool Overflow;
  unsigned long long Magnitude = ParseMagnitude(S, End, Base, &Negative, &Overflow);
  if (Overflow || Magnitude > Max) {
    errno = ERANGE;
    return Max;
  }
  // A minus sign wraps instead of failing: "-1" gives the largest unsigned value.
  return Negative ? 0 - Magnitude : Magnitude;
}

// Squares Factor through 10, 100, 10^4, 10^8 and multiplies in those whose bit is set in the
// exponent: 5 is binary 101, so 10 * 10^4. Negative exponents take the reciprocal.
double PowerOfTen(int Exponent) {
  double Result = 1.0;
  double Factor = 10.0;
  bool Negative = Exponent < 0;
  unsigned E = Negative ? static_cast<unsigned>(-Exponent) : static_cast<unsigned>(Exponent);
  while (E != 0) {
    if (E & 1) {
      Result *= Factor;
    }
    Factor *= Factor;
    E >>= 1;
  }
  return Negative ? 1.0 / Result : Result;
}

void SwapBytes(unsigned char *A, unsigned char *B, size_t Size) {
  for (size_t I = 0; I < Size; I++) {
    unsigned char T = A[I];
    A[I] = B[I];
    B[I] = T;
  }
}

// Moves the element at Root down until no child is larger. Both subtrees must already be heaps;
// elements from Count on are left alone.
void SiftDown(unsigned char *Base, size_t Root, size_t Count, size_t Size, int (*Compare)(const void *, const void *)) {
  for (;;) {
    size_t Child = 2 * Root + 1;
    if (Child >= Count) {
      return;
    }
    if (Child + 1 < Count && Compare(Base + Child * Size, Base + (Child + 1) * Size) < 0) {
      Child++;
    }
    if (Compare(Base + Root * Size, Base + Child * Size) >= 0) {
      return;
    }
    SwapBytes(Base + Root * Size, Base + Child * Size, Size);
    Root = Child;
  }
}

unsigned gRandState = 1;

}  // namespace

long strtol(const char *S, char **End, int Base) {
  return static_cast<long>(ParseSigned(S, End, Base, LONG_MIN, LONG_MAX));
}
long long strtoll(const char *S, char **End, int Base) { return ParseSigned(S, End, Base, LLONG_MIN, LLONG_MAX); }
unsigned long strtoul(const char *S, char **End, int Base) {
  return static_cast<unsigned long>(ParseUnsigned(S, End, Base, ULONG_MAX));
}
unsigned long long strtoull(const char *S, char **End, int Base) { return ParseUnsigned(S, End, Base, ULLONG_MAX); }
int atoi(const char *S) { return static_cast<int>(strtol(S, nullptr, 10)); }
long atol(const char *S) { return strtol(S, nullptr, 10); }

// Decimal floating point: up to 19 significant digits are kept exactly, the rest counted
// into the exponent; "inf" and "nan" are recognised.
double strtod(const char *S, char **End) {
  const char *P = S;
  while (isspace(static_cast<unsigned char>(*P))) {
    P++;
  }
  bool Negative = false;
  if (*P == '+' || *P == '-') {
    Negative = *P == '-';
    P++;
  }
  if (strncasecmp(P, "inf", 3) == 0 || strncasecmp(P, "nan", 3) == 0) {
    bool Nan = tolower(static_cast<unsigned char>(*P)) == 'n';
    P += 3;
    if (!Nan && strncasecmp(P, "inity", 5) == 0) {
      P += 5;
    }
    if (End != nullptr) {
      *End = const_cast<char *>(P);
    }
    double V = Nan ? __builtin_nan("") : __builtin_inf();
    return Negative ? -V : V;
  }
  unsigned long long Mantissa = 0;
  int Digits = 0;
  int Exponent = 0;
  bool Any = false;
  for (; isdigit(static_cast<unsigned char>(*P)); P++) {
    Any = true;
    if (Digits < 19) {
      Mantissa = Mantissa * 10 + static_cast<unsigned>(*P - '0');
      // Leading zeros use up none of the 19 digits, so "0.00012" counts two. Any 19-digit number
      // fits 64 bits.
      if (Mantissa != 0) {
        Digits++;
      }
    } else {
      Exponent++;
    }
  }
  if (*P == '.') {
    P++;
    for (; isdigit(static_cast<unsigned char>(*P)); P++) {
      Any = true;
      // Each kept fraction digit lowers the exponent: "12.5" becomes 125 with exponent -1. Digits
      // past the 19th are skipped without changing the scale.
      if (Digits < 19) {
        Mantissa = Mantissa * 10 + static_cast<unsigned>(*P - '0');
        if (Mantissa != 0) {
          Digits++;
        }
        Exponent--;
      }
    }
  }
  if (!Any) {
    if (End != nullptr) {
      *End = const_cast<char *>(S);
    }
    return 0.0;
  }
  if (*P == 'e' || *P == 'E') {
    // If no digit follows the e, parsing backs up to it: "1e+" yields 1 with End at the e.
    const char *Mark = P;
    P++;
    bool NegativeExponent = false;
    if (*P == '+' || *P == '-') {
      NegativeExponent = *P == '-';
      P++;
    }
    if (isdigit(static_cast<unsigned char>(*P))) {
      int E = 0;
      for (; isdigit(static_cast<unsigned char>(*P)); P++) {
        // Stops E from growing past five digits, so it cannot overflow, while the remaining digits
        // are still consumed.
        if (E < 10000) {
          E = E * 10 + (*P - '0');
        }
      }
      Exponent += NegativeExponent ? -E : E;
    } else {
      P = Mark;
    }
  }
  if (End != nullptr) {
    *End = const_cast<char *>(P);
  }
  double Value = static_cast<double>(Mantissa);
  if (Exponent < -300) {  // scale in two steps so the power of ten stays finite
    Value *= PowerOfTen(-300);
    Exponent += 300;
  }
  Value *= PowerOfTen(Exponent);
  if (Value == __builtin_inf()) {
    errno = ERANGE;
  }
  return Negative ? -Value : Value;
}

float strtof(const char *S, char **End) { return static_cast<float>(strtod(S, End)); }
double atof(const char *S) { return strtod(S, nullptr); }

// Heap sort: no recursion and no extra memory.
void qsort(void *Base, size_t Count, size_t Size, int (*Compare)(const void *, const void *)) {
  unsigned char *B = static_cast<unsigned char *>(Base);
  if (Count < 2 || Size == 0) {
    return;
  }
  // Starts at the last element that has a child and works back to the root, so the subtrees below
  // are heaps when SiftDown needs them.
  for (size_t I = Count / 2; I-- > 0;) {
    SiftDown(B, I, Count, Size, Compare);
  }
  // The root is the largest element left; swapping it to End builds the sorted tail from the back.
  // Equal elements may change order.
  for (size_t End = Count - 1; End > 0; End--) {
    SwapBytes(B, B + End * Size, Size);
    SiftDown(B, 0, End, Size, Compare);
  }
}

// Searches the half-open range from Low to High. The array must be ascending under the same
// Compare, which gets Key first; among duplicates, any one may be returned.
void *bsearch(const void *Key, const void *Base, size_t Count, size_t Size, int (*Compare)(const void *, const void *)) {
  const unsigned char *B = static_cast<const unsigned char *>(Base);
  size_t Low = 0;
  size_t High = Count;
  while (Low < High) {
    size_t Mid = Low + (High - Low) / 2;
    int C = Compare(Key, B + Mid * Size);
    if (C == 0) {
      return const_cast<unsigned char *>(B + Mid * Size);
    }
    if (C < 0) {
      High = Mid;
    } else {
      Low = Mid + 1;
    }
  }
  return nullptr;
}

int abs(int V) { return V < 0 ? -V : V; }
long labs(long V) { return V < 0 ? -V : V; }
long long llabs(long long V) { return V < 0 ? -V : V; }
div_t div(int Num, int Den) { return div_t{Num / Den, Num % Den}; }
char *getenv(const char *) { return nullptr; }
int rand(void) {
  gRandState = gRandState * 1103515245u + 12345u;
  // Drops the lowest bit, which merely alternates between 0 and 1 in this generator.
  return static_cast<int>((gRandState >> 1) & RAND_MAX);
}
void srand(unsigned Seed) { gRandState = Seed; }

}  // extern "C"
