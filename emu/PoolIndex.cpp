// The emulated pool's index of live blocks (see PoolIndex.h).
#include "emu/PoolIndex.h"

namespace emu {

namespace {
// The index holds the blocks the slab does not serve (large ones, or all of them in the
// sanitizer build): it starts small and grows with what is live.
constexpr size_t kFirstSlots = 64;
}  // namespace

void PoolIndex::Insert(void *Address, const PoolBlock &Block) {
  // At most half full: probes stay short.
  if ((Count_ + 1) * 2 > Slots_.size()) {
    Grow();
  }
  size_t At = Home(Address);
  while (Slots_[At].Address != nullptr && Slots_[At].Address != Address) {
    At = (At + 1) & Mask_;
  }
  if (Slots_[At].Address == nullptr) {
    Count_++;
  }
  Slots_[At] = Slot{Address, Block};
}

bool PoolIndex::Erase(const void *Address) {
  if (Count_ == 0 || Address == nullptr) {
    return false;
  }
  size_t Hole = Home(Address);
  while (Slots_[Hole].Address != Address) {
    if (Slots_[Hole].Address == nullptr) {
      return false;
    }
    Hole = (Hole + 1) & Mask_;
  }
  // Backward shift: every later entry of the run whose home does not lie in (Hole, At]
  // moves into the hole, so no search ever stops early at a freed slot.
  for (size_t At = (Hole + 1) & Mask_; Slots_[At].Address != nullptr; At = (At + 1) & Mask_) {
    size_t Want = Home(Slots_[At].Address);
    bool Stays = Hole <= At ? (Hole < Want && Want <= At) : (Hole < Want || Want <= At);
    if (!Stays) {
      Slots_[Hole] = Slots_[At];
      Hole = At;
    }
  }
  Slots_[Hole].Address = nullptr;
  Count_--;
  return true;
}

void PoolIndex::Clear() {
  Slots_.clear();
  Mask_ = 0;
  Shift_ = 64;
  Count_ = 0;
}

void PoolIndex::Grow() {
  size_t Slots = Slots_.empty() ? kFirstSlots : Slots_.size() * 2;
  std::vector<Slot> Old;
  Old.swap(Slots_);
  Slots_.assign(Slots, Slot{nullptr, PoolBlock{0, 0, 0}});
  Mask_ = Slots - 1;
  Shift_ = 64;
  for (size_t S = Slots; S > 1; S >>= 1) {
    Shift_--;
  }
  Count_ = 0;
  for (const Slot &S : Old) {
    if (S.Address != nullptr) {
      Insert(S.Address, S.Block);
    }
  }
}

}  // namespace emu
