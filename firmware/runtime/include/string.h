/* The firmware build's C library: memory and string functions. */
#ifndef AM4_RT_STRING_H
#define AM4_RT_STRING_H
#include <stddef.h>
#ifdef __cplusplus
extern "C" {
#endif
/* The blocks must not overlap; memmove handles that case. */
void *memcpy(void *dst, const void *src, size_t n);
void *memmove(void *dst, const void *src, size_t n);
void *memset(void *dst, int c, size_t n);
int memcmp(const void *a, const void *b, size_t n);
void *memchr(const void *s, int c, size_t n);
size_t strlen(const char *s);
size_t strnlen(const char *s, size_t max);
int strcmp(const char *a, const char *b);
int strncmp(const char *a, const char *b, size_t n);
int strcasecmp(const char *a, const char *b);
int strncasecmp(const char *a, const char *b, size_t n);
/* The caller must ensure that dst has room for the text plus its terminator. */
char *strcpy(char *dst, const char *src);
char *strncpy(char *dst, const char *src, size_t n);
char *strcat(char *dst, const char *src);
char *strncat(char *dst, const char *src, size_t n);
char *strchr(const char *s, int c);
char *strrchr(const char *s, int c);
char *strstr(const char *haystack, const char *needle);
char *strpbrk(const char *s, const char *accept);
size_t strspn(const char *s, const char *accept);
size_t strcspn(const char *s, const char *reject);
/* The copy comes from malloc, so the caller must free it; null means the allocation failed. */
char *strdup(const char *s);
char *strndup(const char *s, size_t n);
/* Every error number gives the same text, which must not be written to. */
char *strerror(int error);
/* Writes terminators into s, so s must not be a literal. Pass null as s to continue from save. */
char *strtok_r(char *s, const char *delim, char **save);
#ifdef __cplusplus
}
#endif
#endif
