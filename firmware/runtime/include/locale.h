/*
 * Declares the locale calls and an lconv reduced to the three strings that describe number
 * formatting.
 */
#ifndef AM4_RT_LOCALE_H
#define AM4_RT_LOCALE_H
#ifdef __cplusplus
extern "C" {
#endif
struct lconv {
  char *decimal_point;
  char *thousands_sep;
  char *grouping;
};
#define LC_ALL 0
#define LC_NUMERIC 4
struct lconv *localeconv(void);
char *setlocale(int category, const char *locale);
#ifdef __cplusplus
}
#endif
#endif
