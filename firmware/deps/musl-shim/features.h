/* What musl's libm sources take from musl's internal <features.h>, for a COFF target. */
#ifndef AM4_MUSL_FEATURES_H
#define AM4_MUSL_FEATURES_H
#define hidden
#define weak_alias(old, new) extern __typeof(old) new __attribute__((__alias__(#old)))
#endif
