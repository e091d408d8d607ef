// The store behind the exit page's action controls. A special control of kind 2 over it runs
// the setup pages' exit action whose id its condition compares; the store's one value stays 0,
// which no action id is, so the controls stay shown.
#ifndef TOOLS_SETUPDATA_EXIT_KEYS_H
#define TOOLS_SETUPDATA_EXIT_KEYS_H

#include "efi/Uefi.h"

namespace setupdata {

constexpr EFI_GUID kExitKeysGuid = {0x3F0B6C2E, 0x8D41, 0x4A57, {0x9E, 0x12, 0x6B, 0xC4, 0x0D, 0x73, 0xA8, 0x5F}};
constexpr UINT32 kExitActionKind = 2;

}  // namespace setupdata

#endif  // TOOLS_SETUPDATA_EXIT_KEYS_H
