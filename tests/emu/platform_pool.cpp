// Pool tracking, failure injection and the memory helpers of the boot services.
#include <cstring>
#include <vector>

#include "tests/emu/notify_probe.h"

namespace {

class PoolTest : public PlatformTest {
 protected:
  // A failed allocation marks the case as failed but does not stop it; the caller then gets null
  // back.
  VOID *Alloc(UINTN Size) {
    VOID *Block = nullptr;
    EXPECT_EQ(BS()->AllocatePool(EfiBootServicesData, Size, &Block), EFI_SUCCESS);
    return Block;
  }
};

TEST_F(PoolTest, LiveBlocksAreCountedAndReportedUntilFreed) {
  VOID *A = Alloc(10);
  VOID *B = Alloc(30);
  EXPECT_EQ(P().LiveAllocationCount(), 2u);
  // Counts the sizes asked for, 10 + 30; the guard bytes around a block are not included.
  EXPECT_EQ(P().LiveAllocationBytes(), 40u);
  std::string Report = P().LeakReport();
  EXPECT_NE(Report.find("30 bytes"), std::string::npos) << Report;
  EXPECT_NE(Report.find("#2"), std::string::npos) << Report;
  EXPECT_EQ(BS()->FreePool(A), EFI_SUCCESS);
  EXPECT_EQ(BS()->FreePool(B), EFI_SUCCESS);
  EXPECT_EQ(P().LiveAllocationCount(), 0u);
  EXPECT_TRUE(P().LeakReport().empty());
}

TEST_F(PoolTest, NewBlocksAreFilledWithANonZeroPattern) {
  auto *Block = static_cast<UINT8 *>(Alloc(64));
  for (int I = 0; I < 64; I++) {
    ASSERT_EQ(Block[I], 0xAF) << I;
  }
  BS()->FreePool(Block);
}

TEST_F(PoolTest, FreeingAnUnknownOrAlreadyFreedBlockIsRefusedAndCounted) {
  // This block is freed twice, so the second call passes an address that was valid once; the stack
  // address below was never a block at all.
  VOID *Block = Alloc(8);
  EXPECT_EQ(BS()->FreePool(Block), EFI_SUCCESS);
  EXPECT_EQ(BS()->FreePool(Block), EFI_INVALID_PARAMETER);
  int OnTheStack = 0;
  EXPECT_EQ(BS()->FreePool(&OnTheStack), EFI_INVALID_PARAMETER);
  EXPECT_EQ(BS()->FreePool(nullptr), EFI_INVALID_PARAMETER);
  // Addresses inside live blocks, small and large, aligned or not, are no blocks of their own.
  auto *Small = static_cast<UINT8 *>(Alloc(100));
  auto *Large = static_cast<UINT8 *>(Alloc(20000));  // past the slab: the host's own block
  for (UINT8 *Inside : {Small + 16, Small + 1, Small + 96, Small + 100, Large + 16, Large + 4096}) {
    EXPECT_EQ(BS()->FreePool(Inside), EFI_INVALID_PARAMETER);
  }
  // The refused frees left both blocks live, and both can still be freed normally.
  EXPECT_EQ(P().LiveAllocationCount(), 2u);
  EXPECT_EQ(BS()->FreePool(Small), EFI_SUCCESS);
  EXPECT_EQ(BS()->FreePool(Large), EFI_SUCCESS);
  // Three refusals at the top (second free, stack, null) and six from the loop.
  EXPECT_EQ(P().InvalidFreeCount(), 9u);
  ExpectedInvalidFrees = 9;
}

TEST_F(PoolTest, ADoubleFreeIsRefusedWithTheCallLogAndThePatternsOff) {
  // As the benchmark runs the pool: nothing logged, freed blocks go straight back to the host.
  P().SetCallLogEnabled(false);
  P().SetPoolPatterns(false);
  // Stays live through the bad frees, to offer an address inside a live block and to show that the
  // count does not drop.
  VOID *Kept = Alloc(40);
  VOID *Block = Alloc(8);
  ASSERT_EQ(BS()->FreePool(Block), EFI_SUCCESS);
  EXPECT_EQ(BS()->FreePool(Block), EFI_INVALID_PARAMETER);
  EXPECT_EQ(BS()->FreePool(static_cast<UINT8 *>(Kept) + 16), EFI_INVALID_PARAMETER);
  EXPECT_EQ(P().InvalidFreeCount(), 2u);
  EXPECT_EQ(P().LiveAllocationCount(), 1u);
  EXPECT_EQ(BS()->FreePool(Kept), EFI_SUCCESS);
  EXPECT_TRUE(P().Calls().empty());
  ExpectedInvalidFrees = 2;
}

TEST_F(PoolTest, TheCallLogRecordsSizesAndRefusedFreesWhenItIsOn) {
  // Drops whatever was logged earlier, so the entries compared below start at index 0.
  P().ClearCalls();
  VOID *Block = Alloc(123);
  ASSERT_EQ(BS()->FreePool(Block), EFI_SUCCESS);
  EXPECT_EQ(BS()->FreePool(Block), EFI_INVALID_PARAMETER);
  // The number counts from this call on: one block has been allocated already, yet 1 hits the next
  // request.
  P().FailAllocationNumber(1);
  VOID *Failed = nullptr;
  EXPECT_EQ(BS()->AllocatePool(EfiBootServicesData, 7, &Failed), EFI_OUT_OF_RESOURCES);
  const std::vector<emu::CallRecord> Expected = {
      {"AllocatePool", "123"}, {"FreePool", ""}, {"FreePool", "invalid"}, {"AllocatePool", "7 failed"}};
  ASSERT_EQ(P().Calls().size(), Expected.size());
  for (size_t I = 0; I < Expected.size(); I++) {
    EXPECT_EQ(P().Calls()[I].Service, Expected[I].Service) << I;
    EXPECT_EQ(P().Calls()[I].Detail, Expected[I].Detail) << I;
  }
  // Refused frees count as calls too.
  EXPECT_EQ(P().CallCount("FreePool"), 2u);
  ExpectedInvalidFrees = 1;
}

TEST_F(PoolTest, ThousandsOfBlocksFreedInAnyOrderStayTrackedOneByOne) {
  // More blocks than the index first has room for, freed in a scrambled order: every free
  // finds its own block, a second free of any of them is refused, the rest stay live.
  P().SetPoolPatterns(false);
  P().SetCallLogEnabled(false);
  constexpr size_t kCount = 40000;
  std::vector<VOID *> Blocks(kCount);
  size_t Bytes = 0;
  for (size_t I = 0; I < kCount; I++) {
    // Sizes run from 1 to 97 and repeat, so the byte total would be off if a free were credited to
    // the wrong block.
    Blocks[I] = Alloc(1 + I % 97);
    ASSERT_NE(Blocks[I], nullptr);
    Bytes += 1 + I % 97;
  }
  EXPECT_EQ(P().LiveAllocationCount(), kCount);
  EXPECT_EQ(P().LiveAllocationBytes(), Bytes);
  size_t Freed = 0;
  for (size_t Step = 0; Step < kCount; Step++) {
    // Step 1 gives 7919 and step 6 gives 47514 - 40000 = 7514, so neighbouring blocks are not
    // freed one after another.
    size_t I = (Step * 7919) % kCount;  // 7919 is prime to 40000: every block once
    if (I % 3 == 0) {
      continue;  // a third stay live
    }
    ASSERT_EQ(BS()->FreePool(Blocks[I]), EFI_SUCCESS) << I;
    Bytes -= 1 + I % 97;
    Freed++;
  }
  EXPECT_EQ(P().LiveAllocationCount(), kCount - Freed);
  EXPECT_EQ(P().LiveAllocationBytes(), Bytes);
  // Indices 1, 4, 7 and so on were all freed above. Nothing has been allocated since, so none of
  // these addresses can belong to a new block.
  for (size_t I = 1; I < kCount; I += 3) {
    EXPECT_EQ(BS()->FreePool(Blocks[I]), EFI_INVALID_PARAMETER) << I;
  }
  for (size_t I = 0; I < kCount; I += 3) {
    ASSERT_EQ(BS()->FreePool(Blocks[I]), EFI_SUCCESS) << I;
  }
  EXPECT_EQ(P().LiveAllocationCount(), 0u);
  // Indices 1 to 39997 in steps of 3 make 13333, which is 40001 / 3 rounded down.
  EXPECT_EQ(P().InvalidFreeCount(), (kCount + 1) / 3);
  ExpectedInvalidFrees = (kCount + 1) / 3;
}

#if defined(__SANITIZE_ADDRESS__)
// A constant instead of #if around the test bodies, so both branches are compiled in every build.
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

TEST_F(PoolTest, AWriteBehindTheEndOfABlockIsSeenWhenItIsFreed) {
  // volatile keeps the compiler from dropping a write that nothing reads. Size 5 shows that the
  // guard begins right behind the requested bytes, with no unchecked padding in between.
  auto *Block = static_cast<volatile UINT8 *>(Alloc(5));
  if (kAddressSanitizer) {
    // The guard is poisoned: the sanitizer stops the write itself.
    EXPECT_DEATH(Block[5] = 0, "use-after-poison");
    // The death test ran the write in a child process; here the block is intact and still has to
    // be freed, with no overwrite to expect.
    BS()->FreePool((VOID *)Block);
    return;
  }
  Block[5] = 0;  // one byte too far: lands in the guard
  // The guard is checked by the free, so the count rises only after this call.
  BS()->FreePool((VOID *)Block);
  EXPECT_EQ(P().GuardOverwriteCount(), 1u);
  ExpectedGuardOverwrites = 1;
}

TEST_F(PoolTest, AWriteInFrontOfABlockIsSeenWhenItIsFreedAndNothingElseIsHarmed) {
  if (kAddressSanitizer) {
    GTEST_SKIP() << "the sanitizer stops a write in front of a host block itself";
  }
  // Before and After are there to show that damage to the middle block's front stays with that
  // block.
  auto *Before = static_cast<UINT8 *>(Alloc(32));
  auto *Block = static_cast<volatile UINT8 *>(Alloc(32));
  auto *After = static_cast<UINT8 *>(Alloc(32));
  for (int I = 1; I <= 4; I++) {
    Block[-I] = 0x7F;  // the block's size as seen in front of it, if it were kept there
  }
  // The free succeeds although the bytes in front are damaged: the block is found by its address,
  // not through data stored there. Four bad bytes count as one overwritten block.
  EXPECT_EQ(BS()->FreePool((VOID *)Block), EFI_SUCCESS);
  EXPECT_EQ(P().GuardOverwriteCount(), 1u);
  EXPECT_EQ(BS()->FreePool((VOID *)Block), EFI_INVALID_PARAMETER);
  // Its neighbours are untouched and still free cleanly.
  for (int I = 0; I < 32; I++) {
    ASSERT_EQ(Before[I], 0xAF) << I;
    ASSERT_EQ(After[I], 0xAF) << I;
  }
  EXPECT_EQ(BS()->FreePool(Before), EFI_SUCCESS);
  EXPECT_EQ(BS()->FreePool(After), EFI_SUCCESS);
  EXPECT_EQ(P().LiveAllocationCount(), 0u);
  // Freeing the neighbours added nothing, so their guards were intact.
  EXPECT_EQ(P().GuardOverwriteCount(), 1u);
  ExpectedGuardOverwrites = 1;
  ExpectedInvalidFrees = 1;
}

TEST_F(PoolTest, AUseOfAFreedBlockIsCaught) {
  auto *Block = static_cast<volatile UINT8 *>(Alloc(24));
  // Gives the byte a known value, so the 0xDF read after the free can be neither this 7 nor the
  // 0xAF of a new block.
  Block[3] = 7;
  ASSERT_EQ(BS()->FreePool((VOID *)Block), EFI_SUCCESS);
  if (kAddressSanitizer) {
    // A quarantined block is poisoned: reads and writes after the free are reported.
    EXPECT_DEATH((void)Block[3], "use-after-poison");
    EXPECT_DEATH(Block[0] = 1, "use-after-poison");
    // Going on to the read below would end the test process itself.
    return;
  }
  EXPECT_EQ(Block[3], 0xDF);  // the freed pattern shows the use
}

TEST_F(PoolTest, FailAllocationsAfterLetsTheFirstCountSucceed) {
  P().FailAllocationsAfter(2);
  VOID *A = Alloc(1);
  VOID *B = Alloc(1);
  VOID *C = nullptr;
  // Asked twice because the failure lasts: every request after the first two is refused until -1
  // lifts the limit.
  EXPECT_EQ(BS()->AllocatePool(EfiBootServicesData, 1, &C), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(BS()->AllocatePool(EfiBootServicesData, 1, &C), EFI_OUT_OF_RESOURCES);
  P().FailAllocationsAfter(-1);
  C = Alloc(1);
  for (VOID *Block : {A, B, C}) {
    BS()->FreePool(Block);
  }
}

TEST_F(PoolTest, FailAllocationNumberFailsOnlyThatOne) {
  P().FailAllocationNumber(2);
  VOID *A = Alloc(1);
  VOID *B = nullptr;
  EXPECT_EQ(BS()->AllocatePool(EfiBootServicesData, 1, &B), EFI_OUT_OF_RESOURCES);
  VOID *C = Alloc(1);
  BS()->FreePool(A);
  BS()->FreePool(C);
  // Only A and C count; the refused request is not part of the total.
  EXPECT_EQ(P().TotalAllocations(), 2u);
}

TEST_F(PoolTest, ServiceAnswersComeFromThePoolAndFailWithIt) {
  // Hits the buffer that LocateHandleBuffer allocates for its answer, not a request made by the
  // test. The second call succeeds because just one allocation was to fail.
  P().FailAllocationNumber(1);
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  EXPECT_EQ(BS()->LocateHandleBuffer(AllHandles, nullptr, nullptr, &Count, &Handles), EFI_OUT_OF_RESOURCES);
  ASSERT_EQ(BS()->LocateHandleBuffer(AllHandles, nullptr, nullptr, &Count, &Handles), EFI_SUCCESS);
  // The one live block is the returned handle list, which the caller must free; the failed call
  // left nothing behind.
  EXPECT_EQ(P().LiveAllocationCount(), 1u);
  BS()->FreePool(Handles);
}

TEST_F(PoolTest, AllocatePoolChecksItsArguments) {
  VOID *Block = nullptr;
  EXPECT_EQ(BS()->AllocatePool(EfiBootServicesData, 4, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(BS()->AllocatePool(EfiConventionalMemory, 4, &Block), EFI_INVALID_PARAMETER);
  EXPECT_EQ(BS()->AllocatePool(EfiMaxMemoryType, 4, &Block), EFI_INVALID_PARAMETER);
  // An empty block is still a block: it is tracked and has to be freed.
  ASSERT_EQ(BS()->AllocatePool(EfiRuntimeServicesData, 0, &Block), EFI_SUCCESS);  // any type, size 0 too
  BS()->FreePool(Block);
}

TEST_F(PoolTest, PagesAreTrackedApartFromThePool) {
  EFI_PHYSICAL_ADDRESS Address = 0;
  ASSERT_EQ(BS()->AllocatePages(AllocateAnyPages, EfiBootServicesData, 3, &Address), EFI_SUCCESS);
  EXPECT_EQ(Address % 4096, 0u);
  EXPECT_EQ(P().LivePageAllocationCount(), 1u);
  // The page count must match the allocation. The refusal leaves all three pages allocated, so the
  // next call can free them.
  EXPECT_EQ(BS()->FreePages(Address, 2), EFI_INVALID_PARAMETER);
  EXPECT_EQ(BS()->FreePages(Address, 3), EFI_SUCCESS);
  EXPECT_EQ(BS()->FreePages(Address, 3), EFI_NOT_FOUND);
}

TEST_F(PoolTest, Crc32OfTheCheckStringIsTheStandardValue) {
  char Text[] = "123456789";
  UINT32 Crc = 0;
  // Length 9 leaves out the string's terminating zero, which would change the result.
  ASSERT_EQ(BS()->CalculateCrc32(Text, 9, &Crc), EFI_SUCCESS);
  EXPECT_EQ(Crc, 0xCBF43926u);
  EXPECT_EQ(BS()->CalculateCrc32(Text, 0, &Crc), EFI_INVALID_PARAMETER);
  EXPECT_EQ(BS()->CalculateCrc32(nullptr, 9, &Crc), EFI_INVALID_PARAMETER);
}

TEST_F(PoolTest, CopyMemHandlesOverlapAndSetMemFills) {
  char Text[] = "abcdefgh";
  // The target overlaps the source from above: a plain forward copy would read bytes it had
  // already overwritten and give "abababah". The next copy overlaps from below, where a backward
  // copy would fail.
  BS()->CopyMem(Text + 2, Text, 5);
  EXPECT_STREQ(Text, "ababcdeh");
  BS()->CopyMem(Text, Text + 1, 4);
  EXPECT_STREQ(Text, "babccdeh");
  // The size comes before the value, the reverse of memset.
  BS()->SetMem(Text, 3, 'x');
  EXPECT_STREQ(Text, "xxxccdeh");
}

TEST_F(PoolTest, TheSystemTableCarriesValidHeaders) {
  EFI_SYSTEM_TABLE *St = P().SystemTable();
  EXPECT_EQ(St->Hdr.Signature, EFI_SYSTEM_TABLE_SIGNATURE);
  EXPECT_EQ(St->BootServices, BS());
  EXPECT_EQ(St->RuntimeServices, RT());
  // The stored checksum was computed over the whole table with its own field at zero. Working on a
  // copy allows that field to be cleared without touching the live table.
  EFI_SYSTEM_TABLE Copy = *St;
  UINT32 Stored = Copy.Hdr.CRC32;
  Copy.Hdr.CRC32 = 0;
  UINT32 Crc = 0;
  BS()->CalculateCrc32(&Copy, sizeof(Copy), &Crc);
  EXPECT_EQ(Crc, Stored);
  // The platform's own protocols are there from the start.
  VOID *Iface = nullptr;
  EXPECT_EQ(BS()->LocateProtocol(&gEfiStatusCodeRuntimeProtocolGuid, nullptr, &Iface), EFI_SUCCESS);
  EXPECT_EQ(BS()->LocateProtocol(&gEfiCpuIo2ProtocolGuid, nullptr, &Iface), EFI_SUCCESS);
}

}  // namespace
