#ifndef AM4_RT_STRINGS_H
#define AM4_RT_STRINGS_H
#include <string.h>
#endif
