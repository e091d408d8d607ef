// Host memory for the emulated pool's small blocks: carved from large chunks, and a freed
// block goes on a free list of its size class for the next allocation of that class. The
// driver makes thousands of small blocks per page it builds; the host allocator's own
// bookkeeping for each of them cost more than the pool's tracking. Chunks go back to the
// host only with Clear (the platform's end).
#ifndef EMU_POOL_SLAB_H
#define EMU_POOL_SLAB_H

#include <cstddef>
#include <vector>

#include "efi/Uefi.h"

namespace emu {

class PoolSlab {
 public:
  // The largest block (guard included) served here; larger ones come from the host directly.
  static constexpr size_t kLargest = 1024;
  static constexpr size_t kGrain = 16;  // blocks are this aligned, and sized in steps of it

  PoolSlab() = default;
  PoolSlab(const PoolSlab &) = delete;
  PoolSlab &operator=(const PoolSlab &) = delete;
  ~PoolSlab() { Clear(); }

  // A block of at least Bytes (1..kLargest) bytes, or nullptr when the host has no memory.
  void *Take(size_t Bytes);
  // Hands back a block Take gave for the same Bytes.
  void Give(void *Block, size_t Bytes);
  // Returns every chunk to the host; blocks handed out before are gone.
  void Clear();

 private:
  static size_t ClassOf(size_t Bytes) { return (Bytes + kGrain - 1) / kGrain - 1; }

  void *Free_[kLargest / kGrain] = {};  // per class, linked through each block's first bytes
  UINT8 *Next_ = nullptr;                // the rest of the newest chunk
  size_t Left_ = 0;
  std::vector<void *> Chunks_;
};

}  // namespace emu

#endif  // EMU_POOL_SLAB_H
