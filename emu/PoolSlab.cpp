// Host memory for the emulated pool's small blocks (see PoolSlab.h).
#include "emu/PoolSlab.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace emu {

// Rounds up to a multiple of kGrain and prefers a freed block: 40 bytes gives class 2, so 48
// bytes.
void *PoolSlab::Take(size_t Bytes) {
  if (Bytes == 0 || Bytes > kLargest) {
    return nullptr;
  }
  size_t Class = ClassOf(Bytes);
  if (Free_[Class] != nullptr) {
    void *Block = Free_[Class];
    // Pops the list head: the freed block's first bytes hold the next free block.
    std::memcpy(&Free_[Class], Block, sizeof(void *));
    return Block;
  }
  size_t Size = (Class + 1) * kGrain;
  if (Left_ < Size) {
    void *Chunk = std::aligned_alloc(kChunkBytes, kChunkBytes);
    if (Chunk == nullptr) {
      return nullptr;
    }
    // Owns searches Chunks_ by halves, so address order must be kept.
    Chunks_.insert(std::upper_bound(Chunks_.begin(), Chunks_.end(), Chunk, std::less<void *>()), Chunk);
    // aligned_alloc leaves memory unset; stale map bits would read as live blocks.
    std::memset(Chunk, 0, kMapBytes);
    Next_ = static_cast<UINT8 *>(Chunk) + kMapBytes;
    Left_ = kChunkBytes - kMapBytes;
  }
  void *Block = Next_;
  Next_ += Size;
  Left_ -= Size;
  return Block;
}

void PoolSlab::Give(void *Block, size_t Bytes) {
  size_t Class = ClassOf(Bytes);
  // Overwrites the block's first bytes with the list link.
  std::memcpy(Block, &Free_[Class], sizeof(void *));
  Free_[Class] = Block;
}

void PoolSlab::Clear() {
  for (void *Chunk : Chunks_) {
    std::free(Chunk);
  }
  Chunks_.clear();
  std::memset(Free_, 0, sizeof(Free_));
  Next_ = nullptr;
  Left_ = 0;
}

}  // namespace emu
