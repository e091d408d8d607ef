/*
 * Defines open flags as octal bits that combine with OR.
 */
#ifndef AM4_RT_FCNTL_H
#define AM4_RT_FCNTL_H
#define O_RDONLY 0
#define O_WRONLY 1
#define O_RDWR 2
#define O_CREAT 0100
#define O_TRUNC 01000
#define O_APPEND 02000
#endif
