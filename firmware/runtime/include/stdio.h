/* The firmware build's C library: formatted printing into buffers. There are no files:
   fopen fails, and output to stdout/stderr is dropped. */
#ifndef AM4_RT_STDIO_H
#define AM4_RT_STDIO_H
#include <stdarg.h>
#include <stddef.h>
#ifdef __cplusplus
extern "C" {
#endif
/* Left incomplete, so callers can hold only pointers to it and do not depend on its layout. */
typedef struct Am4RtFile FILE;
typedef long long fpos_t;
extern FILE *stdin, *stdout, *stderr;
#define EOF (-1)
#define SEEK_SET 0
#define SEEK_CUR 1
#define SEEK_END 2
#define BUFSIZ 512
/* size counts the terminator, and the result is the full length the text needs, so a result of
   size or more means it was cut. */
int vsnprintf(char *buf, size_t size, const char *format, va_list args);
int snprintf(char *buf, size_t size, const char *format, ...);
/* No size is passed, so buf must hold the whole text and its terminator. */
int vsprintf(char *buf, const char *format, va_list args);
int sprintf(char *buf, const char *format, ...);
int printf(const char *format, ...);
int vprintf(const char *format, va_list args);
int fprintf(FILE *f, const char *format, ...);
int vfprintf(FILE *f, const char *format, va_list args);
int puts(const char *s);
int fputs(const char *s, FILE *f);
int fputc(int c, FILE *f);
int putc(int c, FILE *f);
int putchar(int c);
FILE *fopen(const char *path, const char *mode);
int fclose(FILE *f);
int remove(const char *path);
int rename(const char *from, const char *to);
size_t fread(void *buf, size_t size, size_t count, FILE *f);
size_t fwrite(const void *buf, size_t size, size_t count, FILE *f);
/* long has 32 bits here, so offsets end at 2 GiB. */
int fseek(FILE *f, long offset, int whence);
long ftell(FILE *f);
int fflush(FILE *f);
int ferror(FILE *f);
int feof(FILE *f);
#ifdef __cplusplus
}
#endif
#endif
