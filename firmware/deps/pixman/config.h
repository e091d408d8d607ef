/* pixman's configuration for the firmware build: x86-64 with SSE2/SSSE3 paths, one thread. */
#define PACKAGE "pixman"
#define PIXMAN_NO_TLS 1
#define HAVE_BUILTIN_CLZ 1
#define HAVE_STDINT_H 1
#define HAVE_STDLIB_H 1
#define HAVE_STRING_H 1
#define SIZEOF_LONG 4
#define USE_SSE2 1
#define USE_SSSE3 1
#define USE_GCC_INLINE_ASM 1
