/* mbedTLS as the firmware build uses it: hashes, HMAC and PBKDF2 over the runtime's
   calloc/free, no file system, no entropy source, no threads. */
#ifndef AM4_MBEDTLS_CONFIG_H
#define AM4_MBEDTLS_CONFIG_H

#define MBEDTLS_HAVE_ASM
#define MBEDTLS_NO_PLATFORM_ENTROPY

#define MBEDTLS_MD_C
#define MBEDTLS_SHA256_C
#define MBEDTLS_SHA512_C
#define MBEDTLS_SHA1_C
#define MBEDTLS_PKCS5_C

#include "mbedtls/check_config.h"

#endif
