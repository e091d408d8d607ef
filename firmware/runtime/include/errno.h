/*
 * Declares errno as one plain global variable, and error numbers that have the values Linux uses.
 */
#ifndef AM4_RT_ERRNO_H
#define AM4_RT_ERRNO_H
#ifdef __cplusplus
extern "C" {
#endif
extern int errno;
#define EPERM 1
#define ENOENT 2
#define EIO 5
#define EBADF 9
#define ENOMEM 12
#define EACCES 13
#define EINVAL 22
#define ENOSPC 28
#define EDOM 33
#define ERANGE 34
#define EOVERFLOW 75
#ifdef __cplusplus
}
#endif
#endif
