// Memory, string and character functions of the firmware build's C library.
#include <ctype.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

extern "C" {

// The block moves use the string instructions: the compiler cannot turn them back into
// calls of themselves.
void *memcpy(void *Dst, const void *Src, size_t N) {
  // rep movsb advances its pointer register, so a copy is moved and Dst stays intact for the
  // return value.
  void *D = Dst;
  __asm__ volatile("rep movsb" : "+D"(D), "+S"(Src), "+c"(N) : : "memory");
  return Dst;
}

void *memmove(void *Dst, const void *Src, size_t N) {
  unsigned char *D = static_cast<unsigned char *>(Dst);
  const unsigned char *S = static_cast<const unsigned char *>(Src);
  // Copying forwards is right when the destination starts at or below the source, or past its end.
  // N of 0 takes this branch too, because D >= S + 0 holds whenever D <= S fails, so N - 1 below
  // cannot wrap.
  if (D <= S || D >= S + N) {
    return memcpy(Dst, Src, N);
  }
  // Overlapping with the destination above: copy backwards.
  D += N - 1;
  S += N - 1;
  // std makes movsb step downwards from the last byte; cld must follow, since the calling
  // convention and the forward moves above expect the direction flag clear.
  __asm__ volatile("std\n\trep movsb\n\tcld" : "+D"(D), "+S"(S), "+c"(N) : : "memory");
  return Dst;
}

void *memset(void *Dst, int C, size_t N) {
  void *D = Dst;
  // Only the low byte of C is stored, because stosb writes AL.
  __asm__ volatile("rep stosb" : "+D"(D), "+c"(N) : "a"(C) : "memory");
  return Dst;
}

int memcmp(const void *A, const void *B, size_t N) {
  const unsigned char *X = static_cast<const unsigned char *>(A);
  const unsigned char *Y = static_cast<const unsigned char *>(B);
  for (size_t I = 0; I < N; I++) {
    if (X[I] != Y[I]) {
      // The bytes are compared unsigned, so 0x80 sorts above 0x7F.
      return X[I] < Y[I] ? -1 : 1;
    }
  }
  return 0;
}

void *memchr(const void *S, int C, size_t N) {
  const unsigned char *P = static_cast<const unsigned char *>(S);
  for (size_t I = 0; I < N; I++) {
    if (P[I] == static_cast<unsigned char>(C)) {
      return const_cast<unsigned char *>(P + I);
    }
  }
  return nullptr;
}

size_t strlen(const char *S) {
  size_t N = 0;
  while (S[N] != 0) {
    N++;
  }
  return N;
}

size_t strnlen(const char *S, size_t Max) {
  size_t N = 0;
  while (N < Max && S[N] != 0) {
    N++;
  }
  return N;
}

int strcmp(const char *A, const char *B) {
  while (*A != 0 && *A == *B) {
    A++;
    B++;
  }
  // On a difference or at the end of A, the unsigned bytes decide: "ab" against "abc" gives 0 -
  // 'c', or -99.
  return static_cast<unsigned char>(*A) - static_cast<unsigned char>(*B);
}

int strncmp(const char *A, const char *B, size_t N) {
  for (; N > 0; N--, A++, B++) {
    if (*A != *B || *A == 0) {
      return static_cast<unsigned char>(*A) - static_cast<unsigned char>(*B);
    }
  }
  return 0;
}

int strncasecmp(const char *A, const char *B, size_t N) {
  for (; N > 0; N--, A++, B++) {
    // tolower gets the byte as unsigned, so bytes from 0x80 up stay positive and unchanged.
    int X = tolower(static_cast<unsigned char>(*A));
    int Y = tolower(static_cast<unsigned char>(*B));
    if (X != Y || X == 0) {
      return X - Y;
    }
  }
  return 0;
}

int strcasecmp(const char *A, const char *B) { return strncasecmp(A, B, SIZE_MAX); }

char *strcpy(char *Dst, const char *Src) { return static_cast<char *>(memcpy(Dst, Src, strlen(Src) + 1)); }

char *strncpy(char *Dst, const char *Src, size_t N) {
  size_t L = strnlen(Src, N);
  memcpy(Dst, Src, L);
  // N bytes are written in total: "abc" with N of 5 gets two zeros, while a source of N or more
  // characters gets no terminator.
  memset(Dst + L, 0, N - L);
  return Dst;
}

char *strcat(char *Dst, const char *Src) {
  strcpy(Dst + strlen(Dst), Src);
  return Dst;
}

char *strncat(char *Dst, const char *Src, size_t N) {
  char *End = Dst + strlen(Dst);
  size_t L = strnlen(Src, N);
  memcpy(End, Src, L);
  // The terminator comes on top of the L copied bytes, so Dst needs room for up to N + 1 bytes
  // after its text.
  End[L] = 0;
  return Dst;
}

char *strchr(const char *S, int C) {
  for (;; S++) {
    // The match is tested before the end, so searching for 0 finds the terminator.
    if (*S == static_cast<char>(C)) {
      return const_cast<char *>(S);
    }
    if (*S == 0) {
      return nullptr;
    }
  }
}

char *strrchr(const char *S, int C) {
  const char *Found = nullptr;
  for (;; S++) {
    if (*S == static_cast<char>(C)) {
      Found = S;
    }
    if (*S == 0) {
      return const_cast<char *>(Found);
    }
  }
}

char *strstr(const char *Haystack, const char *Needle) {
  size_t L = strlen(Needle);
  for (; *Haystack != 0 || L == 0; Haystack++) {
    if (strncmp(Haystack, Needle, L) == 0) {
      return const_cast<char *>(Haystack);
    }
    if (*Haystack == 0) {
      break;
    }
  }
  return nullptr;
}

size_t strspn(const char *S, const char *Accept) {
  size_t N = 0;
  // The test for 0 has to come first: strchr would find it as Accept's own terminator, and the
  // scan would run past the end of S.
  while (S[N] != 0 && strchr(Accept, S[N]) != nullptr) {
    N++;
  }
  return N;
}

size_t strcspn(const char *S, const char *Reject) {
  size_t N = 0;
  while (S[N] != 0 && strchr(Reject, S[N]) == nullptr) {
    N++;
  }
  return N;
}

char *strpbrk(const char *S, const char *Accept) {
  S += strcspn(S, Accept);
  return *S != 0 ? const_cast<char *>(S) : nullptr;
}

// Keeps its position in *Save only. With "a,,b" and "," the calls give "a", "b" and then null: the
// first cuts at index 1, and strspn skips the second comma.
char *strtok_r(char *S, const char *Delim, char **Save) {
  if (S == nullptr) {
    S = *Save;
  }
  S += strspn(S, Delim);
  if (*S == 0) {
    *Save = S;
    return nullptr;
  }
  char *End = S + strcspn(S, Delim);
  // At the end of the text End stays on the terminator, so the next call finds an empty rest and
  // returns null.
  if (*End != 0) {
    *End++ = 0;
  }
  *Save = End;
  return S;
}

char *strndup(const char *S, size_t N) {
  size_t L = strnlen(S, N);
  char *Copy = static_cast<char *>(malloc(L + 1));
  if (Copy != nullptr) {
    memcpy(Copy, S, L);
    Copy[L] = 0;
  }
  return Copy;
}

char *strdup(const char *S) { return strndup(S, SIZE_MAX); }

char *strerror(int) { return const_cast<char *>("error"); }

int isdigit(int C) { return C >= '0' && C <= '9'; }
int isxdigit(int C) { return isdigit(C) || (C >= 'a' && C <= 'f') || (C >= 'A' && C <= 'F'); }
int isspace(int C) { return C == ' ' || (C >= '\t' && C <= '\r'); }
int isupper(int C) { return C >= 'A' && C <= 'Z'; }
int islower(int C) { return C >= 'a' && C <= 'z'; }
int isalpha(int C) { return isupper(C) || islower(C); }
int isalnum(int C) { return isalpha(C) || isdigit(C); }
int isprint(int C) { return C >= 0x20 && C < 0x7F; }
int isgraph(int C) { return C > 0x20 && C < 0x7F; }
int ispunct(int C) { return isgraph(C) && !isalnum(C); }
int iscntrl(int C) { return (C >= 0 && C < 0x20) || C == 0x7F; }
int toupper(int C) { return islower(C) ? C - 'a' + 'A' : C; }
int tolower(int C) { return isupper(C) ? C - 'A' + 'a' : C; }

}  // extern "C"
