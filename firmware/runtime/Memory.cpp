// malloc and friends over the boot-services pool, 16-byte aligned. Every block keeps its
// size and the pool address in a header just before it.
#include <stddef.h>
#include <stdint.h>

#include "firmware/runtime/Runtime.h"

extern "C" {

// Serves the C allocation functions from the UEFI pool. Each allocation goes through Allocate,
// which puts a BlockHeader just before the returned address; free and realloc step back to it, so
// they accept only pointers obtained here. Until the boot services pointer is set, allocation
// yields null and free does nothing.
EFI_BOOT_SERVICES *gAm4RtBootServices = nullptr;

namespace {

struct BlockHeader {
  VOID *Pool;
  size_t Size;
};
static_assert(sizeof(BlockHeader) == 16, "block header keeps 16-byte alignment");

constexpr size_t kAlign = 16;

void *Allocate(size_t Size, size_t Alignment) {
  if (gAm4RtBootServices == nullptr || Alignment < kAlign || (Alignment & (Alignment - 1)) != 0) {
    return nullptr;
  }
  size_t Extra = sizeof(BlockHeader) + Alignment;
  if (Size > SIZE_MAX - Extra) {
    return nullptr;
  }
  VOID *Pool = nullptr;
  if (EFI_ERROR(gAm4RtBootServices->AllocatePool(EfiBootServicesData, Size + Extra, &Pool)) || Pool == nullptr) {
    return nullptr;
  }
  // Rounds up after leaving room for the header: Pool 0x1008 with alignment 16 gives 0x1020 and a
  // header at 0x1010. Extra covers the largest possible shift.
  uintptr_t Start = (reinterpret_cast<uintptr_t>(Pool) + sizeof(BlockHeader) + Alignment - 1) & ~(Alignment - 1);
  BlockHeader *Header = reinterpret_cast<BlockHeader *>(Start) - 1;
  Header->Pool = Pool;
  Header->Size = Size;
  return reinterpret_cast<void *>(Start);
}

BlockHeader *HeaderOf(void *Block) { return static_cast<BlockHeader *>(Block) - 1; }

}  // namespace

void *memset(void *Dst, int C, size_t N);
void *memcpy(void *Dst, const void *Src, size_t N);

// A request for zero bytes takes one, so null means failure.
void *malloc(size_t Size) { return Allocate(Size == 0 ? 1 : Size, kAlign); }

void *aligned_alloc(size_t Alignment, size_t Size) {
  return Allocate(Size == 0 ? 1 : Size, Alignment < kAlign ? kAlign : Alignment);
}

void *calloc(size_t Count, size_t Size) {
  if (Size != 0 && Count > SIZE_MAX / Size) {
    return nullptr;
  }
  void *Block = malloc(Count * Size);
  if (Block != nullptr) {
    memset(Block, 0, Count * Size);
  }
  return Block;
}

void free(void *Block) {
  if (Block != nullptr && gAm4RtBootServices != nullptr) {
    gAm4RtBootServices->FreePool(HeaderOf(Block)->Pool);
  }
}

void *realloc(void *Block, size_t Size) {
  if (Block == nullptr) {
    return malloc(Size);
  }
  if (Size == 0) {
    free(Block);
    return nullptr;
  }
  size_t Old = HeaderOf(Block)->Size;
  // Shrinking stays in place but lowers the recorded size, so a later growth copies only the bytes
  // still in use.
  if (Size <= Old) {
    HeaderOf(Block)->Size = Size;
    return Block;
  }
  void *Grown = malloc(Size);
  if (Grown == nullptr) {
    return nullptr;  // the old block stays valid
  }
  memcpy(Grown, Block, Old);
  free(Block);
  return Grown;
}

}  // extern "C"
