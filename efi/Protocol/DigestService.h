// The platform's digest service {5F87BA17-957D-433D-9E15-C0E7C8798899}: its third member
// hashes a list of buffers with the algorithm of the GUID into a digest buffer.
#ifndef EFI_PROTOCOL_DIGEST_SERVICE_H
#define EFI_PROTOCOL_DIGEST_SERVICE_H

#include "efi/Uefi.h"

struct DigestServiceProtocol {
  VOID *Member0;  // not used by this driver
  VOID *Member1;  // not used by this driver
  EFI_STATUS (EFIAPI *HashBuffers)(DigestServiceProtocol *This, const EFI_GUID *Algorithm, UINTN BufferCount,
                                   const UINT8 **Buffers, const UINTN *Lengths, UINT8 *Digest);
};
static_assert(sizeof(DigestServiceProtocol) == 3 * 8, "digest service layout");

#endif  // EFI_PROTOCOL_DIGEST_SERVICE_H
