// The offset tables of the setup data (a count, one offset per record, the records) laid out
// in a buffer a test keeps: the records follow the offsets back to back, zeroed for the test to
// fill.
#ifndef TESTS_COMMON_OFFSET_TABLES_H
#define TESTS_COMMON_OFFSET_TABLES_H

#include <cstring>
#include <vector>

#include "efi/Uefi.h"

template <typename Record>
Record *LayOutOffsetTable(std::vector<UINT8> *Table, UINT32 Count) {
  const UINT32 First = 4 + 4 * Count;
  Table->assign(First + Count * sizeof(Record), 0);
  std::memcpy(Table->data(), &Count, 4);
  for (UINT32 I = 0; I < Count; I++) {
    const UINT32 Offset = First + I * static_cast<UINT32>(sizeof(Record));
    std::memcpy(Table->data() + 4 + 4 * I, &Offset, 4);
  }
  return reinterpret_cast<Record *>(Table->data() + First);
}

#endif  // TESTS_COMMON_OFFSET_TABLES_H
