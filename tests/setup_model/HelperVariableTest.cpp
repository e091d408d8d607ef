// Variable reads with buffer growth and the cached platform language.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "efi/Guids.h"
#include "emu/Platform.h"
#include "emu/VariableStore.h"
#include "setup_model/HelperLib.h"
#include "tests/setup_model/HelperTestSupport.h"

namespace {

// Checks reading UEFI variables into pool memory that grows on demand, and the platform language
// cached on top of such reads. Each test stores a variable in the emulated store, reads it through
// the library and compares the bytes, size and attributes. Failures are injected into the store or
// the allocator, and the platform's count of live blocks then shows whether a block was leaked or
// freed. The language tests change the variable between calls to show when the cached text is kept
// and when it is read again.
const EFI_GUID kVendor = {0x12345678, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};

// Copies raw memory into a vector so that it can be compared as a whole; the caller must know that
// Size bytes are readable.
std::vector<UINT8> Bytes(const void *Data, UINTN Size) {
  const auto *B = static_cast<const UINT8 *>(Data);
  return std::vector<UINT8>(B, B + Size);
}

using HelperVariable = HelperTest;

TEST_F(HelperVariable, ReadVariableAllocReturnsTheDataTerminatedWithItsAttributes) {
  const std::vector<UINT8> Data = {'a', 'b', 'c'};
  P().Variables().Set(u"Probe", kVendor, 3, Data);
  UINT32 Attributes = 0;
  // Starts at a wrong value, so the size has to be written by the call.
  UINTN Size = 99;
  auto *Read = static_cast<UINT8 *>(ReadVariableAlloc(u"Probe", &kVendor, &Attributes, &Size));
  ASSERT_NE(Read, nullptr);
  EXPECT_EQ(Size, 3u);
  EXPECT_EQ(Attributes, 3u);
  // Looks one byte past the reported size: the block carries a zero there that is not counted, so
  // text stored without a terminator can be used as a string.
  EXPECT_EQ(Bytes(Read, 4), (std::vector<UINT8>{'a', 'b', 'c', 0}));
  FreeAndNull(reinterpret_cast<VOID **>(&Read));
}

TEST_F(HelperVariable, ReadVariableAllocGivesNullWithoutLeakingOnEveryFailure) {
  P().Variables().Set(u"Probe", kVendor, 3, {1, 2});
  UINTN Size = 5;
  EXPECT_EQ(ReadVariableAlloc(u"Absent", &kVendor, nullptr, &Size), nullptr);
  // The size is cleared on failure as well, so a caller that looks at it alone sees no data.
  EXPECT_EQ(Size, 0u);

  P().Variables().FailGetVariable(EFI_DEVICE_ERROR);
  EXPECT_EQ(ReadVariableAlloc(u"Probe", &kVendor, nullptr, &Size), nullptr);

  // The variable can be read here but there is no memory for it, and the result is the same null
  // and size 0 as for an absent one.
  P().FailAllocationNumber(1);
  EXPECT_EQ(ReadVariableAlloc(u"Probe", &kVendor, nullptr, &Size), nullptr);
  EXPECT_EQ(Size, 0u);
  EXPECT_EQ(P().LiveAllocationCount(), 0u);

  EXPECT_EQ(ReadVariableAlloc(nullptr, &kVendor, nullptr, &Size), nullptr);
  EXPECT_EQ(ReadVariableAlloc(u"Probe", &kVendor, nullptr, nullptr), nullptr);
}

TEST_F(HelperVariable, GetVariableGrowReplacesATooSmallCallerBuffer) {
  const std::vector<UINT8> Data = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  P().Variables().Set(u"Order", kVendor, 7, Data);
  // The block must come from the pool, because the call frees it when the data does not fit.
  VOID *Buffer = PoolAlloc(2);
  UINTN Size = 2;
  UINT32 Attributes = 0;
  EXPECT_EQ(GetVariableGrow(u"Order", &kVendor, &Attributes, &Size, &Buffer), EFI_SUCCESS);
  ASSERT_NE(Buffer, nullptr);
  // Size goes in as the capacity and comes out as the length of the data, here from 2 to 10.
  EXPECT_EQ(Size, 10u);
  EXPECT_EQ(Attributes, 7u);
  EXPECT_EQ(Bytes(Buffer, Size), Data);
  EXPECT_EQ(P().LiveAllocationCount(), 1u) << "the small buffer was freed";

  // Big enough now: the same block is read into.
  VOID *Same = Buffer;
  // Size still holds 10 from the first call, which is now the true capacity of the block.
  EXPECT_EQ(GetVariableGrow(u"Order", &kVendor, nullptr, &Size, &Buffer), EFI_SUCCESS);
  EXPECT_EQ(Buffer, Same);

  // Other errors pass through and leave the caller's buffer alone.
  EXPECT_EQ(GetVariableGrow(u"Absent", &kVendor, nullptr, &Size, &Buffer), EFI_NOT_FOUND);
  // The buffer stays with the caller after such an error and still has to be freed.
  EXPECT_EQ(Buffer, Same);
  FreeAndNull(&Buffer);
}

TEST_F(HelperVariable, GetVariableGrowWithoutABufferIgnoresTheGivenSize) {
  P().Variables().Set(u"Order", kVendor, 7, {0xAA, 0xBB});
  VOID *Buffer = nullptr;
  UINTN Size = 4096;  // no block behind it: must not be used as a capacity
  // Size gives a capacity only together with a buffer; with a null one the call allocates what the
  // data needs.
  EXPECT_EQ(GetVariableGrow(u"Order", &kVendor, nullptr, &Size, &Buffer), EFI_SUCCESS);
  ASSERT_NE(Buffer, nullptr);
  EXPECT_EQ(Bytes(Buffer, Size), (std::vector<UINT8>{0xAA, 0xBB}));
  FreeAndNull(&Buffer);
}

TEST_F(HelperVariable, GetVariableGrowReportsOutOfResourcesWithoutLeakingWhenTheNewBlockFails) {
  P().Variables().Set(u"Order", kVendor, 7, std::vector<UINT8>(64, 0x11));
  VOID *Buffer = PoolAlloc(4);
  UINTN Size = 4;
  P().FailAllocationNumber(1);
  EXPECT_EQ(GetVariableGrow(u"Order", &kVendor, nullptr, &Size, &Buffer), EFI_OUT_OF_RESOURCES);
  // Unlike ResizePool, this call gives the old block up before the new one is sure. Pointer and
  // size are therefore cleared, so that the caller neither uses nor frees the old block again.
  EXPECT_EQ(Buffer, nullptr);
  EXPECT_EQ(Size, 0u);
  EXPECT_EQ(P().LiveAllocationCount(), 0u);
  EXPECT_EQ(P().InvalidFreeCount(), 0u);
  EXPECT_EQ(GetVariableGrow(u"Order", &kVendor, nullptr, nullptr, &Buffer), EFI_INVALID_PARAMETER);
}

TEST_F(HelperVariable, PlatformLanguageIsEnUsOnEveryCallWhileTheVariableIsAbsent) {
  // Mixes cached and refreshing calls, since the default must hold when it comes from the cache as
  // well as after a new read.
  for (BOOLEAN Refresh : {FALSE, FALSE, TRUE, FALSE, TRUE}) {
    const CHAR8 *Language = GetPlatformLanguage(Refresh);
    ASSERT_NE(Language, nullptr);
    EXPECT_STREQ(Language, "en-US");
  }
  // A read failure stands in the same way.
  P().Variables().Set(u"PlatformLang", gEfiGlobalVariableGuid, 7, {'f', 'r', 0});
  // The variable exists and holds "fr", so getting "en-US" shows that the failed read decides and
  // not the absence of data.
  P().Variables().FailGetVariable(EFI_DEVICE_ERROR, 10);
  EXPECT_STREQ(GetPlatformLanguage(TRUE), "en-US");
}

TEST_F(HelperVariable, PlatformLanguageIsCachedUntilARefreshReadsItAgain) {
  P().Variables().Set(u"PlatformLang", gEfiGlobalVariableGuid, 7, {'d', 'e', '-', 'D', 'E', 0});
  // Nothing is cached yet, so even a call without refresh reads the variable.
  EXPECT_STREQ(GetPlatformLanguage(FALSE), "de-DE");

  P().Variables().Set(u"PlatformLang", gEfiGlobalVariableGuid, 7, {'f', 'r', '-', 'F', 'R', 0});
  // The stored value has changed, but without a refresh the old text is returned.
  EXPECT_STREQ(GetPlatformLanguage(FALSE), "de-DE");
  EXPECT_STREQ(GetPlatformLanguage(TRUE), "fr-FR");

  // A longer value grows the cached buffer; a shorter one reuses it.
  const std::string Long = "zh-Hant-TW-x-private";
  std::vector<UINT8> LongBytes(Long.begin(), Long.end());
  LongBytes.push_back(0);
  P().Variables().Set(u"PlatformLang", gEfiGlobalVariableGuid, 7, LongBytes);
  EXPECT_EQ(std::string(GetPlatformLanguage(TRUE)), Long);
  P().Variables().Set(u"PlatformLang", gEfiGlobalVariableGuid, 7, {'e', 'n', 0});
  EXPECT_STREQ(GetPlatformLanguage(TRUE), "en");
  // One block for the cache is left after growing and shrinking; the buffers it outgrew were
  // freed.
  EXPECT_EQ(P().LiveAllocationCount(), 1u);

  P().Variables().Delete(u"PlatformLang", gEfiGlobalVariableGuid);
  // A refresh that finds no variable must drop the cached "en", not keep serving it.
  EXPECT_STREQ(GetPlatformLanguage(TRUE), "en-US");
}

TEST_F(HelperVariable, PlatformLanguageStoredWithoutTerminatorOrEmptyIsStillAText) {
  // Two bytes with no zero behind them: the terminator has to be supplied by the read.
  P().Variables().Set(u"PlatformLang", gEfiGlobalVariableGuid, 7, {'j', 'a'});
  EXPECT_STREQ(GetPlatformLanguage(TRUE), "ja");
  P().Variables().Set(u"PlatformLang", gEfiGlobalVariableGuid, 7, {0});
  // A lone terminator is an empty language, which is treated like a missing variable.
  EXPECT_STREQ(GetPlatformLanguage(TRUE), "en-US");
}

}  // namespace
