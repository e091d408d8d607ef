// The emulated pool's index of live blocks: block address -> its record, in one open-addressed
// table (linear probing, deletion by backward shift). A driver allocates and frees thousands of
// small blocks per page it builds; a node-based map paid a host allocation for every one of
// them, and its rehashes on the way up.
#ifndef EMU_POOL_INDEX_H
#define EMU_POOL_INDEX_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "efi/Uefi.h"

namespace emu {

struct PoolBlock {
  size_t Size;
  size_t Number;  // the allocation's number (1 for the first)
  UINT32 Type;
  bool Damaged = false;  // its header was overwritten: Size is unknown (0)
};

class PoolIndex {
 public:
  struct Slot {
    void *Address;  // nullptr: free
    PoolBlock Block;
  };

  // The record of the live block at Address, or nullptr.
  PoolBlock *Find(const void *Address) {
    if (Count_ == 0 || Address == nullptr) {
      return nullptr;
    }
    for (size_t At = Home(Address);; At = (At + 1) & Mask_) {
      if (Slots_[At].Address == Address) {
        return &Slots_[At].Block;
      }
      if (Slots_[At].Address == nullptr) {
        return nullptr;
      }
    }
  }
  // Adds or replaces the record of Address (never nullptr).
  void Insert(void *Address, const PoolBlock &Block);
  // Drops the record of Address; false when there is none.
  bool Erase(const void *Address);
  size_t Size() const { return Count_; }
  void Clear();
  // Calls Visit(Address, Block) for every live block, in no particular order.
  template <typename Visitor>
  void ForEach(Visitor &&Visit) const {
    for (const Slot &S : Slots_) {
      if (S.Address != nullptr) {
        Visit(S.Address, S.Block);
      }
    }
  }

 private:
  size_t Home(const void *Address) const {
    // Pool blocks are at least 16-byte aligned: the low bits carry nothing.
    uint64_t Key = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(Address)) >> 4;
    return static_cast<size_t>((Key * 0x9E3779B97F4A7C15ULL) >> Shift_);
  }
  void Grow();

  std::vector<Slot> Slots_;
  size_t Mask_ = 0;   // slots - 1 (a power of two)
  unsigned Shift_ = 64;  // 64 - log2(slots): the hash's top bits pick the home slot
  size_t Count_ = 0;
};

}  // namespace emu

#endif  // EMU_POOL_INDEX_H
