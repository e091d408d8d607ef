// 16-bit values as the little-endian bytes a variable or a list stores them in.
#ifndef TESTS_COMMON_WORDS_H
#define TESTS_COMMON_WORDS_H

#include <initializer_list>
#include <vector>

#include "efi/Uefi.h"

inline std::vector<UINT8> Words(std::initializer_list<UINT16> Values) {
  std::vector<UINT8> Out;
  for (UINT16 V : Values) {
    Out.push_back((UINT8)V);
    Out.push_back((UINT8)(V >> 8));
  }
  return Out;
}

#endif  // TESTS_COMMON_WORDS_H
