/*
 * Publishes SHA-256 over a scattered list of buffers as a protocol on a new handle.
 * InstallDigestService hands out one static interface, and callers reach HashBuffers through its
 * third member.
 */
#include "emu/misc/DigestService.h"

#include <mbedtls/sha256.h>

#include <cstring>

#include "efi/Protocol/DigestService.h"

namespace emu {
namespace {

const EFI_GUID kDigestServiceGuid = {0x5F87BA17, 0x957D, 0x433D, {0x9E, 0x15, 0xC0, 0xE7, 0xC8, 0x79, 0x88, 0x99}};
const EFI_GUID kSha256Guid = {0x51AA59DE, 0xFDF2, 0x4EA3, {0xBC, 0x63, 0x87, 0x5F, 0xB7, 0x84, 0x2E, 0xE9}};

EFI_STATUS EFIAPI HashBuffers(DigestServiceProtocol *, const EFI_GUID *Algorithm, UINTN Count, const UINT8 **Buffers,
                              const UINTN *Lengths, UINT8 *Digest) {
  // A Count of 0 may come with null arrays: the loop then does nothing and Digest receives the
  // hash of the empty message.
  if (Algorithm == nullptr || Digest == nullptr || (Count > 0 && (Buffers == nullptr || Lengths == nullptr))) {
    return EFI_INVALID_PARAMETER;
  }
  if (std::memcmp(Algorithm, &kSha256Guid, sizeof(EFI_GUID)) != 0) {
    return EFI_UNSUPPORTED;
  }
  mbedtls_sha256_context Context;
  mbedtls_sha256_init(&Context);
  // The 0 selects SHA-256; a 1 would select SHA-224.
  mbedtls_sha256_starts_ret(&Context, 0);
  // Feeding the pieces in turn gives the digest of their concatenation.
  for (UINTN I = 0; I < Count; I++) {
    mbedtls_sha256_update_ret(&Context, Buffers[I], Lengths[I]);
  }
  mbedtls_sha256_finish_ret(&Context, Digest);
  mbedtls_sha256_free(&Context);
  return EFI_SUCCESS;
}

DigestServiceProtocol gService = {nullptr, nullptr, HashBuffers};

}  // namespace

EFI_HANDLE InstallDigestService(Platform &P) { return P.InstallProtocol(nullptr, kDigestServiceGuid, &gService); }

}  // namespace emu
