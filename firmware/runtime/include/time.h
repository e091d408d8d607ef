/*
 * Declares clock and calendar types, with a 64-bit time_t that holds seconds past 2038.
 */
#ifndef AM4_RT_TIME_H
#define AM4_RT_TIME_H
#include <stddef.h>
#ifdef __cplusplus
extern "C" {
#endif
typedef long long time_t;
typedef long clock_t;
/* tm_mon counts from 0 and tm_year from 1900. */
struct tm {
  int tm_sec, tm_min, tm_hour, tm_mday, tm_mon, tm_year, tm_wday, tm_yday, tm_isdst;
};
#define CLOCKS_PER_SEC 1000
time_t time(time_t *out);
clock_t clock(void);
struct tm *gmtime_r(const time_t *t, struct tm *out);
struct tm *gmtime(const time_t *t);
#ifdef __cplusplus
}
#endif
#endif
