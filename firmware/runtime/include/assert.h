/* Assertions are compiled out in firmware. */
#undef assert
#define assert(expr) ((void)0)
#ifndef static_assert
#ifndef __cplusplus
#define static_assert _Static_assert
#endif
#endif
