/*
 * Declares the time of day as whole seconds plus microseconds.
 */
#ifndef AM4_RT_SYS_TIME_H
#define AM4_RT_SYS_TIME_H
#include <time.h>
#ifdef __cplusplus
extern "C" {
#endif
struct timeval {
  long long tv_sec;
  long tv_usec;
};
int gettimeofday(struct timeval *tv, void *tz);
#ifdef __cplusplus
}
#endif
#endif
