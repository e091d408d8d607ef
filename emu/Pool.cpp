// Pool and page memory: tracked, filled with a pattern, guarded, with failure injection.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "emu/PlatformImpl.h"

// In the AddressSanitizer build the guard bytes and the quarantined (freed) blocks are
// poisoned, so a read or write behind a block or after its free is reported where it
// happens: all system memory comes from this pool, which the sanitizer cannot see into.
#if defined(__SANITIZE_ADDRESS__)
#define AM4_POOL_POISONING 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define AM4_POOL_POISONING 1
#endif
#endif

#ifdef AM4_POOL_POISONING
#include <sanitizer/asan_interface.h>
#define POOL_POISON(Address, Size) __asan_poison_memory_region((Address), (Size))
#define POOL_UNPOISON(Address, Size) __asan_unpoison_memory_region((Address), (Size))
#else
#define POOL_POISON(Address, Size) ((void)(Address), (void)(Size))
#define POOL_UNPOISON(Address, Size) ((void)(Address), (void)(Size))
#endif

namespace emu {

namespace {

constexpr UINT8 kNewPattern = 0xAF;    // fresh blocks: code that forgets to zero shows it
constexpr UINT8 kFreedPattern = 0xDF;  // freed blocks: use after free shows it
constexpr UINT8 kGuardPattern = 0xFD;
constexpr size_t kGuardBytes = 16;
constexpr size_t kMaxPoolBlock = size_t(1) << 30;
constexpr size_t kPageSize = 4096;

bool ValidPoolType(UINT32 Type) {
  if (Type == EfiConventionalMemory || Type == EfiPersistentMemory) {
    return false;
  }
  return Type < EfiMaxMemoryType || Type >= 0x70000000U;
}

}  // namespace

// A block the slab serves carries its record in a header in front of it, where a board's
// pool keeps it, and the slab's mark of its first grain says it is live; larger blocks (and
// every block in the sanitizer build, which keeps its own red zones around each host block)
// are the host's own and recorded in the index.
// The top bits of its first word check the rest: a write in front of the block shows, and
// its size is never trusted then.
struct PoolHeader {
  UINT64 NumberAndCheck;
  UINT32 Size;
  UINT32 Type;
};
static_assert(sizeof(PoolHeader) == PoolSlab::kGrain, "the header keeps blocks grain-aligned");

constexpr unsigned kNumberBits = 48;
constexpr UINT64 kNumberMask = (UINT64(1) << kNumberBits) - 1;

static UINT64 HeaderCheck(UINT64 Number, UINT32 Size, UINT32 Type) {
  UINT64 Mix = (Number ^ (UINT64(Size) << 20) ^ (UINT64(Type) * 0x9E3779B1ULL)) * 0x9E3779B97F4A7C15ULL;
  return Mix >> kNumberBits;
}

static PoolHeader MakeHeader(size_t Number, UINT32 Size, UINT32 Type) {
  UINT64 N = static_cast<UINT64>(Number) & kNumberMask;
  return PoolHeader{N | (HeaderCheck(N, Size, Type) << kNumberBits), Size, Type};
}

static bool HeaderIntact(const PoolHeader &Header) {
  UINT64 N = Header.NumberAndCheck & kNumberMask;
  return Header.NumberAndCheck >> kNumberBits == HeaderCheck(N, Header.Size, Header.Type);
}

// Whether a block of Bytes (guard included) comes from the slab.
static bool FromSlab(size_t Bytes) {
#ifdef AM4_POOL_POISONING
  (void)Bytes;
  return false;
#else
  return sizeof(PoolHeader) + Bytes <= PoolSlab::kLargest;
#endif
}

static PoolHeader *HeaderOf(void *Block) { return static_cast<PoolHeader *>(Block) - 1; }

void *Platform::Impl::TakeHostBlock(size_t Bytes) {
  if (FromSlab(Bytes)) {
    void *Raw = Slab.Take(sizeof(PoolHeader) + Bytes);
    return Raw == nullptr ? nullptr : static_cast<UINT8 *>(Raw) + sizeof(PoolHeader);
  }
  return std::malloc(Bytes);
}

void Platform::Impl::GiveHostBlock(void *Block, size_t Bytes) {
  if (FromSlab(Bytes)) {
    Slab.Give(HeaderOf(Block), sizeof(PoolHeader) + Bytes);
    return;
  }
  std::free(Block);
}

bool Platform::Impl::FindPoolBlock(const void *Address, PoolBlock *Block) const {
  if (Address == nullptr) {
    return false;
  }
  if (Slab.Owns(Address)) {
    if (reinterpret_cast<uintptr_t>(Address) % PoolSlab::kGrain != 0 || !Slab.Marked(Address)) {
      return false;
    }
    const PoolHeader *Header = HeaderOf(const_cast<void *>(Address));
    *Block = PoolBlock{Header->Size, static_cast<size_t>(Header->NumberAndCheck & kNumberMask), Header->Type};
    if (!HeaderIntact(*Header)) {
      Block->Size = 0;
      Block->Damaged = true;
    }
    return true;
  }
  const PoolBlock *Found = const_cast<PoolIndex &>(Blocks).Find(Address);
  if (Found == nullptr) {
    return false;
  }
  *Block = *Found;
  return true;
}

EFI_STATUS Platform::Impl::AllocatePool(EFI_MEMORY_TYPE Type, UINTN Size, VOID **Buffer) {
  if (Buffer == nullptr || !ValidPoolType(Type)) {
    return EFI_INVALID_PARAMETER;
  }
  if (Size > kMaxPoolBlock) {
    return EFI_OUT_OF_RESOURCES;
  }
  AllocNumber++;
  bool Fail = false;
  if (FailNumber != 0) {
    FailNumber--;
    Fail = FailNumber == 0;
  }
  if (FailAfter >= 0) {
    if (FailAfter == 0) {
      Fail = true;
    } else {
      FailAfter--;
    }
  }
  if (Fail) {
    return EFI_OUT_OF_RESOURCES;
  }
  size_t Bytes = Size == 0 ? 1 : static_cast<size_t>(Size);
  auto *Block = static_cast<UINT8 *>(TakeHostBlock(Bytes + kGuardBytes));
  if (Block == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (PoolPatterns) {
    std::memset(Block, kNewPattern, Bytes);
  }
  std::memset(Block + Bytes, kGuardPattern, kGuardBytes);
  POOL_POISON(Block + Bytes, kGuardBytes);
  if (FromSlab(Bytes + kGuardBytes)) {
    *HeaderOf(Block) = MakeHeader(AllocNumber, static_cast<UINT32>(Size), Type);
    Slab.Mark(Block, true);
    SlabBlocks++;
  } else {
    Blocks.Insert(Block, PoolBlock{static_cast<size_t>(Size), AllocNumber, Type});
  }
  SuccessfulAllocs++;
  *Buffer = Block;
  return EFI_SUCCESS;
}

EFI_STATUS Platform::Impl::FreePool(VOID *Buffer) {
  PoolBlock Live{};
  if (!FindPoolBlock(Buffer, &Live)) {
    InvalidFrees++;
    return EFI_INVALID_PARAMETER;
  }
  auto *Block = static_cast<UINT8 *>(Buffer);
  size_t Bytes = Live.Size == 0 ? 1 : Live.Size;
  if (Live.Damaged) {
    // A write in front of the block changed its header: its size cannot be trusted, so the
    // block stays where it is (marked live no more).
    GuardOverwrites++;
    Slab.Mark(Block, false);
    SlabBlocks--;
    return EFI_SUCCESS;
  }
  POOL_UNPOISON(Block + Bytes, kGuardBytes);
  for (size_t I = 0; I < kGuardBytes; I++) {
    if (Block[Bytes + I] != kGuardPattern) {
      GuardOverwrites++;
      break;
    }
  }
  if (FromSlab(Bytes + kGuardBytes)) {
    Slab.Mark(Block, false);
    SlabBlocks--;
  } else {
    Blocks.Erase(Buffer);
  }
  if (!PoolPatterns) {
    GiveHostBlock(Block, Bytes + kGuardBytes);
    return EFI_SUCCESS;
  }
  std::memset(Block, kFreedPattern, Bytes);
  POOL_POISON(Block, Bytes + kGuardBytes);
  // Keep freed blocks out of the host allocator for a while, so a second free of the same
  // pointer is still recognised instead of freeing a newer block at the same address.
  FreedQuarantine.push_back(PoolFreed{Block, Bytes + kGuardBytes});
  FreedQuarantineBytes += Bytes + kGuardBytes;
  while (FreedQuarantine.size() > kQuarantine || FreedQuarantineBytes > kQuarantineBytes) {
    PoolFreed Oldest = FreedQuarantine.front();
    FreedQuarantine.pop_front();
    FreedQuarantineBytes -= Oldest.Bytes;
    POOL_UNPOISON(Oldest.Block, Oldest.Bytes);
    GiveHostBlock(Oldest.Block, Oldest.Bytes);
  }
  return EFI_SUCCESS;
}

void Platform::Impl::ForEachPoolBlock(const std::function<void(void *, const PoolBlock &)> &Visit) const {
  Slab.ForEachMarked([&](void *Address) {
    PoolBlock Block{};
    FindPoolBlock(Address, &Block);
    Visit(Address, Block);
  });
  Blocks.ForEach(Visit);
}

void Platform::Impl::ReleaseAllPool() {
  // The slab's blocks go with its chunks.
  Blocks.ForEach([this](void *Address, const PoolBlock &Block) {
    size_t Bytes = Block.Size == 0 ? 1 : Block.Size;
    POOL_UNPOISON(static_cast<UINT8 *>(Address) + Bytes, kGuardBytes);
    GiveHostBlock(Address, Bytes + kGuardBytes);
  });
  Blocks.Clear();
  SlabBlocks = 0;
  for (const PoolFreed &Freed : FreedQuarantine) {
    if (!FromSlab(Freed.Bytes)) {
      POOL_UNPOISON(Freed.Block, Freed.Bytes);
      GiveHostBlock(Freed.Block, Freed.Bytes);
    }
  }
  FreedQuarantine.clear();
  FreedQuarantineBytes = 0;
  Slab.Clear();
  for (auto &Entry : Pages) {
    std::free(Entry.first);
  }
  Pages.clear();
}

void *Platform::Impl::PoolForAnswer(size_t Size) {
  VOID *Block = nullptr;
  if (AllocatePool(EfiBootServicesData, Size, &Block) != EFI_SUCCESS) {
    return nullptr;
  }
  return Block;
}

EFI_STATUS Platform::Impl::AllocatePages(EFI_ALLOCATE_TYPE Type, EFI_MEMORY_TYPE MemoryType, UINTN Count,
                                         EFI_PHYSICAL_ADDRESS *Memory) {
  if (Memory == nullptr || Type >= MaxAllocateType || !ValidPoolType(MemoryType)) {
    return EFI_INVALID_PARAMETER;
  }
  if (Type == AllocateAddress) {
    return EFI_NOT_FOUND;  // the host decides where memory lies
  }
  if (Count == 0 || Count > kMaxPoolBlock / kPageSize) {
    return EFI_OUT_OF_RESOURCES;
  }
  void *Block = std::aligned_alloc(kPageSize, Count * kPageSize);
  if (Block == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  auto Address = reinterpret_cast<EFI_PHYSICAL_ADDRESS>(Block);
  if (Type == AllocateMaxAddress && Address + Count * kPageSize - 1 > *Memory) {
    std::free(Block);
    return EFI_NOT_FOUND;
  }
  std::memset(Block, kNewPattern, Count * kPageSize);
  Pages[Block] = Count;
  *Memory = Address;
  return EFI_SUCCESS;
}

EFI_STATUS Platform::Impl::FreePages(EFI_PHYSICAL_ADDRESS Memory, UINTN Count) {
  auto It = Pages.find(reinterpret_cast<void *>(Memory));
  if (It == Pages.end()) {
    return EFI_NOT_FOUND;
  }
  if (It->second != Count) {
    return EFI_INVALID_PARAMETER;
  }
  std::free(It->first);
  Pages.erase(It);
  return EFI_SUCCESS;
}

// --- Thunks

static EFI_STATUS EFIAPI BsAllocatePool(EFI_MEMORY_TYPE Type, UINTN Size, VOID **Buffer) {
  auto &I = Services::Cur();
  EFI_STATUS Status = I.AllocatePool(Type, Size, Buffer);
  if (I.LogOn) {
    I.Log("AllocatePool", std::to_string(Size) + (Status == EFI_SUCCESS ? "" : " failed"));
  }
  return Status;
}

static EFI_STATUS EFIAPI BsFreePool(VOID *Buffer) {
  auto &I = Services::Cur();
  EFI_STATUS Status = I.FreePool(Buffer);
  if (I.LogOn) {
    I.Log("FreePool", Status == EFI_SUCCESS ? "" : "invalid");
  }
  return Status;
}

static EFI_STATUS EFIAPI BsAllocatePages(EFI_ALLOCATE_TYPE Type, EFI_MEMORY_TYPE MemoryType, UINTN Count,
                                         EFI_PHYSICAL_ADDRESS *Memory) {
  auto &I = Services::Cur();
  if (I.LogOn) {
    I.Log("AllocatePages", std::to_string(Count));
  }
  return I.AllocatePages(Type, MemoryType, Count, Memory);
}

static EFI_STATUS EFIAPI BsFreePages(EFI_PHYSICAL_ADDRESS Memory, UINTN Count) {
  auto &I = Services::Cur();
  if (I.LogOn) {
    I.Log("FreePages", std::to_string(Count));
  }
  return I.FreePages(Memory, Count);
}

static EFI_STATUS EFIAPI BsGetMemoryMap(UINTN *MapSize, EFI_MEMORY_DESCRIPTOR *Map, UINTN *MapKey,
                                        UINTN *DescriptorSize, UINT32 *DescriptorVersion) {
  auto &I = Services::Cur();
  I.Log("GetMemoryMap");
  if (MapSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // One range of conventional memory below 4 GiB stands for the machine.
  const UINTN Needed = sizeof(EFI_MEMORY_DESCRIPTOR);
  if (DescriptorSize != nullptr) {
    *DescriptorSize = sizeof(EFI_MEMORY_DESCRIPTOR);
  }
  if (DescriptorVersion != nullptr) {
    *DescriptorVersion = 1;
  }
  if (*MapSize < Needed) {
    *MapSize = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  if (Map == nullptr || MapKey == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *MapSize = Needed;
  Map[0] = EFI_MEMORY_DESCRIPTOR{EfiConventionalMemory, 0x100000, 0, 0x3FF00, 0xF};
  *MapKey = I.AllocNumber;
  return EFI_SUCCESS;
}

void FillPoolServices(EFI_BOOT_SERVICES *Bs) {
  Bs->AllocatePool = BsAllocatePool;
  Bs->FreePool = BsFreePool;
  Bs->AllocatePages = BsAllocatePages;
  Bs->FreePages = BsFreePages;
  Bs->GetMemoryMap = BsGetMemoryMap;
}

// --- Platform members

size_t Platform::LiveAllocationCount() const { return impl_->SlabBlocks + impl_->Blocks.Size(); }

size_t Platform::LiveAllocationBytes() const {
  size_t Total = 0;
  impl_->ForEachPoolBlock([&](void *, const PoolBlock &Block) { Total += Block.Size; });
  return Total;
}

std::string Platform::LeakReport() const {
  std::vector<std::pair<void *, PoolBlock>> Live;
  Live.reserve(LiveAllocationCount());
  impl_->ForEachPoolBlock([&](void *Address, const PoolBlock &Block) { Live.emplace_back(Address, Block); });
  std::sort(Live.begin(), Live.end(), [](auto &A, auto &B) { return A.second.Number < B.second.Number; });
  std::ostringstream Out;
  for (auto &Entry : Live) {
    Out << "allocation #" << Entry.second.Number << ": " << Entry.second.Size << " bytes, type "
        << Entry.second.Type << ", starts";
    auto *Bytes = static_cast<const UINT8 *>(Entry.first);
    size_t Show = std::min<size_t>(Entry.second.Size, 16);
    static const char kDigits[] = "0123456789abcdef";
    for (size_t I = 0; I < Show; I++) {
      Out << ' ' << kDigits[Bytes[I] >> 4] << kDigits[Bytes[I] & 15];
    }
    Out << '\n';
  }
  return Out.str();
}

size_t Platform::InvalidFreeCount() const { return impl_->InvalidFrees; }
void Platform::FailAllocationsAfter(long Count) { impl_->FailAfter = Count < 0 ? -1 : Count; }
void Platform::FailAllocationNumber(size_t Number) { impl_->FailNumber = Number; }
void Platform::SetPoolPatterns(bool On) { impl_->PoolPatterns = On; }
size_t Platform::TotalAllocations() const { return impl_->SuccessfulAllocs; }
size_t Platform::GuardOverwriteCount() const { return impl_->GuardOverwrites; }
size_t Platform::LivePageAllocationCount() const { return impl_->Pages.size(); }

}  // namespace emu
