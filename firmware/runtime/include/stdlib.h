/* The firmware build's C library: memory from the boot-services pool, conversions, sorting. */
#ifndef AM4_RT_STDLIB_H
#define AM4_RT_STDLIB_H
#include <stddef.h>
#ifdef __cplusplus
extern "C" {
#endif
#define EXIT_SUCCESS 0
#define EXIT_FAILURE 1
#define RAND_MAX 0x7fffffff
typedef struct { int quot, rem; } div_t;
void *malloc(size_t size);
void *calloc(size_t count, size_t size);
/* The block may move, so callers must go on with the returned pointer only. */
void *realloc(void *block, size_t size);
void free(void *block);
void *aligned_alloc(size_t alignment, size_t size);
__attribute__((noreturn)) void abort(void);
__attribute__((noreturn)) void exit(int status);
int atexit(void (*fn)(void));
int atoi(const char *s);
long atol(const char *s);
double atof(const char *s);
/* long is 32-bit on this target, so wider values need strtoll; end receives the place where
   parsing stopped. */
long strtol(const char *s, char **end, int base);
unsigned long strtoul(const char *s, char **end, int base);
long long strtoll(const char *s, char **end, int base);
unsigned long long strtoull(const char *s, char **end, int base);
double strtod(const char *s, char **end);
float strtof(const char *s, char **end);
/* compare must order elements consistently, returning a negative, zero or positive value. */
void qsort(void *base, size_t count, size_t size, int (*compare)(const void *, const void *));
/* The array must already be sorted in the order of compare; otherwise matches can be missed. */
void *bsearch(const void *key, const void *base, size_t count, size_t size,
              int (*compare)(const void *, const void *));
/* INT_MIN has no positive counterpart in int. */
int abs(int v);
long labs(long v);
long long llabs(long long v);
div_t div(int num, int den);
char *getenv(const char *name);
int rand(void);
void srand(unsigned seed);
#ifdef __cplusplus
}
#endif
#endif
