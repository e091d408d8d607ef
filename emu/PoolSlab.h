// Host memory for the emulated pool's small blocks: carved from large chunks, and a freed
// block goes on a free list of its size class for the next allocation of that class. The
// driver makes thousands of small blocks per page it builds; the host allocator's own
// bookkeeping for each of them cost more than the pool's tracking. Chunks go back to the
// host only with Clear (the platform's end).
//
// Each chunk is aligned to its size and begins with its mark map: one bit per grain of the
// chunk, set by the pool for the grain where a live block starts. Whether an address is a
// live block is then a search of the few chunk addresses and one bit beside its neighbours'
// bits, instead of a probe of a table as large as everything live.
#ifndef EMU_POOL_SLAB_H
#define EMU_POOL_SLAB_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "efi/Uefi.h"

namespace emu {

class PoolSlab {
 public:
  // The largest block (header and guard included) served here; larger ones come from the
  // host directly.
  static constexpr size_t kLargest = 8192;
  static constexpr size_t kGrain = 16;  // blocks are this aligned, and sized in steps of it
  static constexpr size_t kChunkBytes = size_t(1) << 20;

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

  // Whether Address lies in one of the chunks (any address may be asked).
  bool Owns(const void *Address) const {
    uintptr_t Base = reinterpret_cast<uintptr_t>(Address) & ~(uintptr_t(kChunkBytes) - 1);
    size_t Low = 0;
    size_t High = Chunks_.size();
    while (Low < High) {
      size_t Mid = (Low + High) / 2;
      uintptr_t At = reinterpret_cast<uintptr_t>(Chunks_[Mid]);
      if (At == Base) {
        return true;
      }
      if (At < Base) {
        Low = Mid + 1;
      } else {
        High = Mid;
      }
    }
    return false;
  }
  // The mark of the grain-aligned Address of a chunk (Owns).
  bool Marked(const void *Address) const {
    const UINT64 *Map = MapOf(Address);
    size_t Grain = GrainOf(Address);
    return ((Map[Grain / 64] >> (Grain % 64)) & 1) != 0;
  }
  void Mark(const void *Address, bool On) {
    UINT64 *Map = MapOf(Address);
    size_t Grain = GrainOf(Address);
    UINT64 Bit = UINT64(1) << (Grain % 64);
    Map[Grain / 64] = On ? (Map[Grain / 64] | Bit) : (Map[Grain / 64] & ~Bit);
  }
  // Calls Visit(Address) for every marked grain, chunk by chunk in address order.
  template <typename Visitor>
  void ForEachMarked(Visitor &&Visit) const {
    for (void *Chunk : Chunks_) {
      const auto *Map = static_cast<const UINT64 *>(Chunk);
      for (size_t Word = 0; Word < kMapWords; Word++) {
        for (UINT64 Bits = Map[Word]; Bits != 0; Bits &= Bits - 1) {
          size_t Grain = Word * 64 + static_cast<size_t>(__builtin_ctzll(Bits));
          Visit(static_cast<void *>(static_cast<UINT8 *>(Chunk) + Grain * kGrain));
        }
      }
    }
  }

 private:
  static constexpr size_t kMapWords = kChunkBytes / kGrain / 64;
  static constexpr size_t kMapBytes = kMapWords * sizeof(UINT64);

  static size_t ClassOf(size_t Bytes) { return (Bytes + kGrain - 1) / kGrain - 1; }
  static UINT64 *MapOf(const void *Address) {
    return reinterpret_cast<UINT64 *>(reinterpret_cast<uintptr_t>(Address) & ~(uintptr_t(kChunkBytes) - 1));
  }
  static size_t GrainOf(const void *Address) {
    return (reinterpret_cast<uintptr_t>(Address) & (kChunkBytes - 1)) / kGrain;
  }

  void *Free_[kLargest / kGrain] = {};  // per class, linked through each block's first bytes
  UINT8 *Next_ = nullptr;                // the rest of the newest chunk
  size_t Left_ = 0;
  std::vector<void *> Chunks_;  // in address order
};

}  // namespace emu

#endif  // EMU_POOL_SLAB_H
