/*
 * Defines file offsets and signed sizes as 64-bit, wider than long.
 */
#ifndef AM4_RT_SYS_TYPES_H
#define AM4_RT_SYS_TYPES_H
#include <stddef.h>
typedef long long off_t;
typedef long long ssize_t;
typedef int pid_t;
#endif
