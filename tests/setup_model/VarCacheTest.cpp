// The variable cache over a small variable table and the platform's NVRAM.
#include <gtest/gtest.h>

#include <vector>

#include "boot/DriverState.h"
#include "boot/ModuleEntry.h"
#include "setup_model/HelperLib.h"
#include "setup_model/SetupData.h"
#include "setup_model/VarCache.h"
#include "tests/common/PlatformTest.h"
#include "tests/common/Words.h"
#include "tests/setup_model/VarCacheTestSupport.h"
#include "boot/BootOptions.h"
#include "engine_ui/TextApplication.h"

namespace {

using Bytes = std::vector<UINT8>;
using varcache_test::DefaultVariable;
using varcache_test::VariableDef;

// Stands for a disabled place in an order. It must differ from the option numbers the cases use,
// or an enabled option would look disabled.
constexpr UINT16 Marker = 0xFFFE;

// Each test starts with 31 default records, index 0 to 30, and no cache. The usual course is to
// change Defs and call Rebuild, store bytes with PutNvram, call BuildVariableCache, then compare
// Cached with Nvram to see whether an edit stayed in the cache or reached the store.
class VarCacheTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    InitDriverLibrary();
    for (size_t I = 0; I < 31; I++) {
      Defs.push_back(DefaultVariable(I));
    }
    Defs[18].Flags = SETUP_VARIABLE_EFI;  // "DynamicPageCount"
    Rebuild();
  }
  // The globals are reset while Image and Options, which they point into, still exist and the
  // platform is still up.
  void TearDown() override {
    ResetDriverGlobals();
    PlatformTest::TearDown();
  }

  // Changes to Defs reach the driver only through this call. The table pointer is fetched again
  // because a build may leave the table at another address.
  void Rebuild() {
    Image.Build(Defs);
    VariableTable = Image.Table();
  }
  // The pointer leads into Defs, so it is valid only until that record's name or the vector
  // changes.
  CHAR16 *Name(size_t Index) { return const_cast<CHAR16 *>(Defs[Index].Name.c_str()); }
  // The default 7 is non-volatile, boot-service and runtime access together (1 + 2 + 4).
  void PutNvram(size_t Index, const Bytes &Data, UINT32 Attributes = 7) {
    ASSERT_EQ(RT()->SetVariable(Name(Index), &Defs[Index].Guid, Attributes, Data.size(),
                                const_cast<UINT8 *>(Data.data())),
              EFI_SUCCESS);
  }
  // An absent variable gives an empty vector and leaves Attributes as it was, and so does one
  // longer than 256 bytes.
  Bytes Nvram(size_t Index, UINT32 *Attributes = nullptr) {
    UINT8 Buffer[256];
    UINTN Size = sizeof(Buffer);
    UINT32 Attr = 0;
    if (RT()->GetVariable(Name(Index), &Defs[Index].Guid, &Attr, &Size, Buffer) != EFI_SUCCESS) {
      return {};
    }
    if (Attributes != nullptr) *Attributes = Attr;
    return Bytes(Buffer, Buffer + Size);
  }
  // Empty stands for a missing array as well as for an entry without data. The raw entry is read,
  // so looking at it does not load anything.
  static Bytes Entry(VarCacheEntry *Array, size_t Index) {
    if (Array == nullptr || Array[Index].Data == nullptr) return {};
    const UINT8 *Data = static_cast<const UINT8 *>(Array[Index].Data);
    return Bytes(Data, Data + Array[Index].Size);
  }
  static Bytes Cached(size_t Index) { return Entry(CurrentValues, Index); }

  // Options are numbered from 1 in the order given. In the attributes, bit 1 means active and bit
  // 8 hidden. Call it before BuildVariableCache, which turns inactive options into the marker.
  void UseBootOptions(std::initializer_list<UINT32> Attributes) {
    Options.assign(Attributes.size(), BootOption{});
    UINT16 Number = 1;
    for (UINT32 A : Attributes) {
      Options[Number - 1].Number = Number;
      Options[Number - 1].Attributes = A;
      Number++;
    }
    // The driver sees the vector's own storage, so Options must not grow after this.
    BootOptionList = Options.data();
    BootOptionCount = Options.size();
    BootOrderDisabledMarker = Marker;
  }

  std::vector<VariableDef> Defs;
  varcache_test::TableImage Image;
  std::vector<BootOption> Options;
};

TEST_F(VarCacheTest, ReadsAreZeroFilledPastTheEntryAndWritesGrowIt) {
  PutNvram(4, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88});
  ASSERT_EQ(BuildVariableCache(NULL), EFI_SUCCESS);

  UINT8 Four[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  // Bytes 6 and 7 come from the entry, the other two lie past its end. The 0xEE filling shows that
  // the zeros are really written and not left over.
  ASSERT_EQ(GetVariableValue(4, 6, 4, Four, FALSE), EFI_SUCCESS);
  EXPECT_EQ(Bytes(Four, Four + 4), (Bytes{0x77, 0x88, 0, 0}));
  // Offset 8 is the end of the entry: the read still succeeds and gives zeros alone.
  ASSERT_EQ(GetVariableValue(4, 8, 4, Four, FALSE), EFI_SUCCESS);
  EXPECT_EQ(Bytes(Four, Four + 4), (Bytes{0, 0, 0, 0}));

  UINT8 Two[2] = {0xAA, 0xBB};
  // The entry grows from 8 to 10 + 2 = 12 bytes, and the gap at 8 and 9 becomes zeros.
  ASSERT_EQ(SetVariableValue(4, 10, 2, Two), EFI_SUCCESS);
  EXPECT_EQ(Cached(4), (Bytes{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0, 0, 0xAA, 0xBB}));
  EXPECT_EQ(Nvram(4).size(), 8u);  // edits stay in the cache
}

// A write never makes a store wider than it declares (its write would be that wide): a
// question beyond its store, such as one without storage at offset 0xFFFF, is refused and
// the entry kept; a stored value longer than declared keeps its own length.
TEST_F(VarCacheTest, AWriteNeverGrowsAStorePastItsDeclaredSize) {
  Defs[4].Size = 8;
  Defs[20].Size = 4;
  Defs[10].Size = 4;
  // Without this the driver would still see the old sizes.
  Rebuild();
  PutNvram(4, {1, 2, 3, 4, 5, 6, 7, 8});
  PutNvram(10, {1, 2, 3, 4, 5, 6});  // longer than its record says
  ASSERT_EQ(BuildVariableCache(NULL), EFI_SUCCESS);
  const Bytes Stored4 = Cached(4);
  UINT8 Value[8] = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8};
  // The bound is the larger of declared size and present length. In store 4, 7 + 2 = 9 passes 8
  // and is refused, while 7 + 1 = 8 fits. In store 10, 4 + 2 = 6 passes the declared 4 but lies
  // inside the six stored bytes.
  struct Case {
    const char *Name;
    UINTN Index, Offset, Width;
    EFI_STATUS Status;
  } Cases[] = {
      {"no storage: offset 0xFFFF", 4, 0xFFFF, 8, EFI_INVALID_PARAMETER},
      {"ends one byte past the store", 4, 7, 2, EFI_INVALID_PARAMETER},
      {"an empty entry, past its size", 20, 0xFFFF, 1, EFI_INVALID_PARAMETER},
      {"the store's last byte", 4, 7, 1, EFI_SUCCESS},
      {"inside a longer stored value", 10, 4, 2, EFI_SUCCESS},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(SetVariableValue(C.Index, C.Offset, C.Width, Value), C.Status);
  }
  Bytes Expected4 = Stored4;
  // Of the writes to store 4 only the one to its last byte went through.
  Expected4[7] = 0xA1;
  EXPECT_EQ(Cached(4), Expected4);
  // The refused write did not leave a zero-filled entry behind.
  EXPECT_TRUE(Cached(20).empty());
  EXPECT_EQ(Cached(10), (Bytes{1, 2, 3, 4, 0xA1, 0xA2}));
  // The defaults caches follow the same bound.
  ASSERT_EQ(AccessCacheValue(TRUE, CurrentValues, 4, 0xFFFF, 8, Value), EFI_INVALID_PARAMETER);
  EXPECT_EQ(CurrentValues[4].Size, 8u);
}

TEST_F(VarCacheTest, BadRangesIndexesAndArraysAreRefused) {
  PutNvram(4, {1, 2, 3, 4});
  ASSERT_EQ(BuildVariableCache(NULL), EFI_SUCCESS);
  // Index 4 is valid for the 31-record table but not for these three entries, so an array's own
  // length has to be checked as well.
  VarCacheEntry *Short = AllocVarCacheArray(3);  // made for a shorter table
  ASSERT_NE(Short, nullptr);
  UINT8 Buffer[4] = {};
  // For the overflow case, the largest offset plus 2 wraps round to 1, which a check of the sum
  // alone would accept. Variable 16 has neither cached nor stored bytes, so a read has nothing to
  // give.
  struct Case {
    const char *Name;
    BOOLEAN Write;
    VarCacheEntry *Array;
    UINTN Index, Offset, Width;
    VOID *Buffer;
  } Cases[] = {
      {"width 0", FALSE, CurrentValues, 4, 0, 0, Buffer},
      {"null buffer", TRUE, CurrentValues, 4, 0, 2, nullptr},
      {"index beyond the table", FALSE, CurrentValues, 31, 0, 2, Buffer},
      {"index beyond the array", FALSE, Short, 4, 0, 2, Buffer},
      {"null array", FALSE, nullptr, 4, 0, 2, Buffer},
      {"range end overflows", TRUE, CurrentValues, 4, ~(UINTN)0, 2, Buffer},
      {"empty entry that the store cannot fill", FALSE, CurrentValues, 16, 0, 2, Buffer},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(AccessCacheValue(C.Write, C.Array, C.Index, C.Offset, C.Width, C.Buffer), EFI_INVALID_PARAMETER);
  }
  // The cases with Write set were refused before they touched the entry.
  EXPECT_EQ(Cached(4), (Bytes{1, 2, 3, 4}));
  FreeVarCacheArray(&Short);
  EXPECT_EQ(Short, nullptr);
}

TEST_F(VarCacheTest, AWriteIntoAnEmptyEntryStartsFromZerosAndADefaultsEntryReadsTheStore) {
  ASSERT_EQ(BuildVariableCache(NULL), EFI_SUCCESS);
  UINT8 Value = 0x5A;
  // A read of this empty entry is refused, but a write creates it: offset 3 plus width 1 gives
  // four bytes, the first three zero.
  ASSERT_EQ(AccessCacheValue(TRUE, CurrentValues, 16, 3, 1, &Value), EFI_SUCCESS);
  EXPECT_EQ(Cached(16), (Bytes{0, 0, 0, 0x5A}));

  PutNvram(9, {7, 8});
  // All entries are empty, so the read below has to fetch variable 9 from the store.
  StdDefaultValues = AllocVarCacheArray(31);
  ASSERT_NE(StdDefaultValues, nullptr);
  UINT8 Two[2] = {};
  ASSERT_EQ(GetVariableValue(9, 0, 2, Two, TRUE), EFI_SUCCESS);
  EXPECT_EQ(Bytes(Two, Two + 2), (Bytes{7, 8}));
  // The bytes fetched for the read stay in the defaults array.
  EXPECT_EQ(Entry(StdDefaultValues, 9), (Bytes{7, 8}));
}

TEST_F(VarCacheTest, ADirectVariableWithAttributesZeroIsReadAndWrittenWithSeven) {
  // SetVariable with attributes 0 deletes a variable, so a record that holds 0 needs the
  // replacement value 7 to be stored at all.
  ASSERT_EQ(Image.Record(5)->Attributes, 0u);
  UINT8 Data[3] = {1, 2, 3};
  ASSERT_EQ(WriteVariableByIndex(5, Data, 3), EFI_SUCCESS);
  UINT32 Attributes = 0;
  EXPECT_EQ(Nvram(5, &Attributes), (Bytes{1, 2, 3}));
  EXPECT_EQ(Attributes, 7u);
  EXPECT_EQ(Cached(5), (Bytes{1, 2, 3}));  // the cache holds what the store now holds

  // Attributes read from the store are kept in the record and used by later writes.
  PutNvram(6, {9}, EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS);
  UINTN Size = 0;
  // Reading by index hands back a pool copy that the caller frees, and as a side effect puts the
  // store's attributes into the record.
  VOID *Read = ReadVariableByIndex(6, &Size);
  ASSERT_NE(Read, nullptr);
  EXPECT_EQ(Size, 1u);
  FreeAndNull(&Read);
  EXPECT_EQ(Image.Record(6)->Attributes, 3u);
  // Going out with the learned 3 keeps the variable without runtime access; falling back to 7
  // would add it.
  ASSERT_EQ(WriteVariableByIndex(6, Data, 1), EFI_SUCCESS);
  Nvram(6, &Attributes);
  EXPECT_EQ(Attributes, 3u);
}

TEST_F(VarCacheTest, TheLanguageIsCachedAsItsCodeWrittenAtOnceAndReadAsItsPosition) {
  // The order gives the positions: a question holds 0, 1 or 2, while cache and store hold the code
  // as single-byte characters with a closing zero.
  static const CHAR16 *const Codes[] = {u"en-US", u"fr-FR", u"de-DE"};
  SetLanguageTableCodes(Codes, 3);
  PutNvram(1, {'e', 'n', '-', 'U', 'S', 0});
  ASSERT_EQ(BuildVariableCache(NULL), EFI_SUCCESS);

  // Starts at a value that is no position, so the 0 below must come from the read.
  UINT16 Position = 0xFFFF;
  ASSERT_EQ(GetVariableValue(1, 0, 2, &Position, FALSE), EFI_SUCCESS);
  EXPECT_EQ(Position, 0);

  // A running text-mode application is redrawn in the new language.
  VOID *Created = nullptr;
  ASSERT_EQ(EngineApplicationCreate(&Created), EFI_SUCCESS);
  CurrentApplication = static_cast<EngineApplication *>(Created);
  CurrentApplication->Redraw = 0;
  UINT16 French = 1;
  // Unlike the other variables, the language goes to the store with the edit itself: position 1
  // becomes "fr-FR" in both places, and the application is marked for redraw.
  ASSERT_EQ(SetVariableValue(1, 0, 2, &French), EFI_SUCCESS);
  EXPECT_EQ(CurrentApplication->Redraw, 1);
  const Bytes FrenchCode{'f', 'r', '-', 'F', 'R', 0};
  EXPECT_EQ(Cached(1), FrenchCode);
  EXPECT_EQ(Nvram(1), FrenchCode);
  ASSERT_EQ(GetVariableValue(1, 0, 2, &Position, FALSE), EFI_SUCCESS);
  EXPECT_EQ(Position, 1);

  // Beyond the table: refused, nothing written anywhere.
  UINT16 Beyond = 3;
  EXPECT_EQ(SetVariableValue(1, 0, 2, &Beyond), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Cached(1), FrenchCode);
  EXPECT_EQ(Nvram(1), FrenchCode);

  // The quiet form changes only the cache.
  UINT16 German = 2;
  // After this call cache and store differ on purpose: German in one, still French in the other.
  ASSERT_EQ(SetVariableValueQuiet(1, 0, 2, &German), EFI_SUCCESS);
  EXPECT_EQ(Cached(1), (Bytes{'d', 'e', '-', 'D', 'E', 0}));
  EXPECT_EQ(Nvram(1), FrenchCode);
  // Cleared first, because the loud write above left it at 1.
  CurrentApplication->Redraw = 0;
  ASSERT_EQ(SetVariableValueQuiet(1, 0, 2, &French), EFI_SUCCESS);
  EXPECT_EQ(CurrentApplication->Redraw, 0) << "the quiet form asks for no redraw";
  // Destroying the application also clears CurrentApplication, so no pointer to it is left for
  // teardown.
  EXPECT_EQ(EngineApplicationDestroy(CurrentApplication, TRUE), EFI_SUCCESS);
  EXPECT_EQ(CurrentApplication, nullptr);
}

TEST_F(VarCacheTest, DisablingAndReenablingABootOrderEntryKeepsHiddenOptionsAtTheEnd) {
  UseBootOptions({1, 1, 1, 1 | 8});  // option 4 hidden
  PutNvram(7, Words({1, 2, 3, 4}));
  ASSERT_EQ(BuildVariableCache(NULL), EFI_SUCCESS);

  // Options 2 and 3 move one place forward and the marker lands before hidden option 4, not at the
  // very end.
  ASSERT_EQ(SetVariableValue(7, 0, 2, &Marker), EFI_SUCCESS);
  EXPECT_EQ(Cached(7), Words({2, 3, Marker, 4}));
  UINT16 One = 1;
  // Byte offset 4 is position 2, where the marker now stands. Option 1 takes that place; it does
  // not return to the front.
  ASSERT_EQ(SetVariableValue(7, 4, 2, &One), EFI_SUCCESS);
  EXPECT_EQ(Cached(7), Words({2, 3, 1, 4}));
  EXPECT_EQ(Nvram(7), Words({1, 2, 3, 4}));  // only a save writes the order
}

TEST_F(VarCacheTest, OrderPositionEditsFollowTheirRules) {
  // Offset counts bytes, so position is Offset / 2. In the enabling case, {2, 3, Marker, Marker}
  // gets 2 at position 3: 2 leaves the front, 3 moves up, and 2 goes before the first marker,
  // giving {3, 2, Marker, Marker}. No number may end up in the order twice.
  struct Case {
    const char *Name;
    Bytes Before;
    UINTN Offset;
    UINT16 Number;
    Bytes After;
    bool DriverOrderToo = false;  // the driver order follows the same rule
  } Cases[] = {
      {"same number: unchanged", Words({1, 2, 3, 4}), 2, 2, Words({1, 2, 3, 4})},
      {"another option: the two swap", Words({1, 2, 3, 4}), 0, 3, Words({3, 2, 1, 4})},
      {"a number not in the order replaces", Words({1, 2, 3, 4}), 2, 9, Words({1, 9, 3, 4})},
      {"enabling one already in the order moves it before the first marker", Words({2, 3, Marker, Marker}), 6, 2,
       Words({3, 2, Marker, Marker})},
      {"disabling the first: the hidden option keeps its place, the marker goes before it", Words({1, 2, 3, 4}), 0,
       Marker, Words({2, 3, Marker, 4}), true},
      {"a visible option takes the disabled place, not the hidden one", Words({2, 3, Marker, 4}), 4, 1,
       Words({2, 3, 1, 4}), true},
      {"disabling the last visible one", Words({1, 2, 3, 4}), 4, Marker, Words({1, 2, Marker, 4})},
  };
  UseBootOptions({1, 1, 1, 1 | 8});
  // Both lists share the same options, so equal results for 7 and 23 show the same rule at work.
  DriverOptionList = Options.data();
  DriverOptionCount = Options.size();
  DriverOrderDisabledMarker = Marker;
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    PutNvram(7, C.Before);
    PutNvram(23, C.Before);
    // Building again for each case drops the edits of the one before.
    ASSERT_EQ(BuildVariableCache(NULL), EFI_SUCCESS);
    ASSERT_EQ(SetVariableValue(7, C.Offset, 2, &C.Number), EFI_SUCCESS);
    EXPECT_EQ(Cached(7), C.After);
    if (C.DriverOrderToo) {
      ASSERT_EQ(SetVariableValue(23, C.Offset, 2, &C.Number), EFI_SUCCESS);
      EXPECT_EQ(Cached(23), C.After);
    }
  }
  // An odd offset, or one past the options, is refused and leaves the order.
  UINT16 One = 1;
  EXPECT_EQ(SetVariableValue(7, 1, 2, &One), EFI_INVALID_PARAMETER);
  // Four 2-byte places end at offset 8, so this would be a fifth one. Orders do not grow as plain
  // variables do.
  EXPECT_EQ(SetVariableValue(7, 8, 2, &One), EFI_INVALID_PARAMETER);
  // This is the result of the last case, which both refused writes must leave alone.
  EXPECT_EQ(Cached(7), Words({1, 2, Marker, 4}));
}

TEST_F(VarCacheTest, TheCacheShowsInactiveOptionsAsTheDisabledMarker) {
  // Hidden matters for option 4: it is not active either, yet it keeps its number where option 2
  // becomes the marker.
  UseBootOptions({1, 0, 1 | 8, 0 | 8});  // 2 inactive, 3 active and hidden, 4 hidden only
  std::vector<BootOption> Drivers(2);
  Drivers[0].Number = 1;
  Drivers[0].Attributes = 0;
  Drivers[1].Number = 2;
  Drivers[1].Attributes = 1;
  DriverOptionList = Drivers.data();
  DriverOptionCount = Drivers.size();
  // Differs from the boot marker, so using the wrong one for either order would show.
  DriverOrderDisabledMarker = 0x7777;
  PutNvram(7, Words({1, 2, 3, 4, 9}));  // option 9 is not in the list: it stays
  PutNvram(23, Words({2, 1}));
  ASSERT_EQ(BuildVariableCache(NULL), EFI_SUCCESS);
  EXPECT_EQ(Cached(7), Words({1, Marker, 3, 4, 9}));
  EXPECT_EQ(Cached(23), Words({2, 0x7777}));
}

TEST_F(VarCacheTest, LegacyGroupsAreWalkedOnlyInsideTheVariable) {
  BootOrderDisabledMarker = Marker;
  // A group is a 4-byte type, a 2-byte length and 16-bit indexes, low byte first. The length
  // counts itself and the indexes: two indexes give 2 + 4 = 6. It is passed separately so that a
  // case can state a wrong one.
  auto Group = [](UINT32 Type, UINT16 Length, std::initializer_list<UINT16> Indexes) {
    Bytes B{(UINT8)Type, (UINT8)(Type >> 8), (UINT8)(Type >> 16), (UINT8)(Type >> 24), (UINT8)Length,
            (UINT8)(Length >> 8)};
    Bytes W = Words(Indexes);
    B.insert(B.end(), W.begin(), W.end());
    return B;
  };
  auto Join = [](std::initializer_list<Bytes> Parts) {
    Bytes Out;
    for (const Bytes &P : Parts) Out.insert(Out.end(), P.begin(), P.end());
    return Out;
  };
  // In these cases an index with a nonzero high byte becomes the marker, and 0x0001 stays. Length
  // 8 claims three indexes, but the 10-byte variable holds two, so the walk stops there. Length 5
  // leaves 3 bytes after itself: one whole index and a byte that is not touched. A zero length
  // would never move the walk on, so it ends it.
  struct Case {
    const char *Name;
    Bytes Before;
    Bytes After;
  } Cases[] = {
      {"two groups", Join({Group(1, 6, {0x0001, 0x0100}), Group(2, 4, {0x0200})}),
       Join({Group(1, 6, {0x0001, Marker}), Group(2, 4, {Marker})})},
      {"indexes running past the end are cut at the end", Group(1, 8, {0x0300, 0x0001}),
       Group(1, 8, {Marker, 0x0001})},
      {"a length not below the size ends the walk", Group(1, 0x0FFF, {0x0300}), Group(1, 0x0FFF, {0x0300})},
      {"a zero length ends the walk", Join({Group(1, 0, {}), Group(1, 4, {0x0300})}),
       Join({Group(1, 0, {}), Group(1, 4, {0x0300})})},
      {"a next group cut short is not read", Join({Group(1, 4, {0x0400}), Bytes{1, 0, 0}}),
       Join({Group(1, 4, {Marker}), Bytes{1, 0, 0}})},
      {"an odd length covers whole indexes only", Join({Group(1, 5, {0x0500}), Bytes{0xFF}}),
       Join({Group(1, 5, {Marker}), Bytes{0xFF}})},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    PutNvram(8, C.Before);
    ASSERT_EQ(BuildVariableCache(NULL), EFI_SUCCESS);
    EXPECT_EQ(Cached(8), C.After);
  }
}

TEST_F(VarCacheTest, ANeverWrittenVariableKeepsItsStoreAndReloadsItsCacheEntry) {
  Defs[9].Flags = SETUP_VARIABLE_NO_WRITE;
  Rebuild();
  PutNvram(9, {1, 1});
  ASSERT_EQ(BuildVariableCache(NULL), EFI_SUCCESS);
  UINT8 Edit[2] = {2, 2};
  // The edit makes the cache differ from the store, so the reload further down can be seen.
  ASSERT_EQ(SetVariableValue(9, 0, 2, Edit), EFI_SUCCESS);
  EXPECT_EQ(Cached(9), (Bytes{2, 2}));

  UINT8 Written[2] = {3, 3};
  // The write reports success although nothing is stored, so callers cannot tell from the status
  // that the data was dropped.
  EXPECT_EQ(WriteVariableByIndex(9, Written, 2), EFI_SUCCESS);
  EXPECT_EQ(Nvram(9), (Bytes{1, 1}));
  EXPECT_EQ(Cached(9), (Bytes{1, 1}));
}

TEST_F(VarCacheTest, ANeverReadVariableIsACopyOfItsCacheEntry) {
  Defs[4].Flags = SETUP_VARIABLE_NO_READ;
  Rebuild();
  PutNvram(4, {1, 2});
  ASSERT_EQ(BuildVariableCache(NULL), EFI_SUCCESS);
  // The store does hold {1, 2}, but the flag keeps the build from reading it.
  EXPECT_TRUE(Cached(4).empty());
  UINT8 Edit[2] = {5, 6};
  ASSERT_EQ(SetVariableValue(4, 0, 2, Edit), EFI_SUCCESS);
  UINTN Size = 0;
  // With reading barred, the edited cache entry is the source. The result is a separate copy that
  // the caller frees.
  VOID *Copy = ReadVariableByIndex(4, &Size);
  ASSERT_NE(Copy, nullptr);
  EXPECT_EQ(Bytes((UINT8 *)Copy, (UINT8 *)Copy + Size), (Bytes{5, 6}));
  FreeAndNull(&Copy);
}

TEST_F(VarCacheTest, OnlyVariablesOutsideTheBookkeepingRangesSetTheChangeFlag) {
  ASSERT_EQ(BuildVariableCache(NULL), EFI_SUCCESS);
  UINT8 Value = 1;
  // 15, 17, 20 and 22 are the direct neighbours of 16 and 21 in the next loop, so a range that is
  // off by one shows up.
  for (UINTN Index : {4u, 9u, 15u, 17u, 20u, 22u, 24u, 30u}) {
    SCOPED_TRACE(Index);
    ASSERT_EQ(SetVariableValue(Index, 0, 1, &Value), EFI_SUCCESS);
    EXPECT_EQ(ValuesChangedFlag, 0);
  }
  for (UINTN Index : {0u, 16u, 21u}) {
    SCOPED_TRACE(Index);
    // The flag stays set once a write has raised it, so it is cleared before each index.
    ValuesChangedFlag = 0;
    ASSERT_EQ(SetVariableValue(Index, 0, 1, &Value), EFI_SUCCESS);
    EXPECT_EQ(ValuesChangedFlag, 1);
  }
  ValuesChangedFlag = 0;
  ASSERT_EQ(SetVariableValueQuiet(16, 0, 1, &Value), EFI_SUCCESS);
  EXPECT_EQ(ValuesChangedFlag, 0);
}

TEST_F(VarCacheTest, EntriesThatCannotBeReadTakeTheGivenDefaults) {
  PutNvram(4, {1});
  VarCacheEntry *Defaults = AllocVarCacheArray(31);
  ASSERT_NE(Defaults, nullptr);
  // Variable 4 is in the store and 16 is not; both get a default, to show that a stored value wins
  // and the default only fills the gap.
  for (size_t Index : {4u, 16u}) {
    Defaults[Index].Data = PoolAllocZeroed(2);
    Defaults[Index].Size = 2;
    static_cast<UINT8 *>(Defaults[Index].Data)[0] = 0xD0;
  }
  ASSERT_EQ(BuildVariableCache(Defaults), EFI_SUCCESS);
  EXPECT_EQ(Cached(4), (Bytes{1}));
  EXPECT_EQ(Cached(16), (Bytes{0xD0, 0}));
  // Sharing the buffer would free it twice, as each array releases its own entries.
  EXPECT_NE(CurrentValues[16].Data, Defaults[16].Data);  // a copy
  FreeVarCacheArray(&Defaults);
}

TEST_F(VarCacheTest, ATableWithoutVariablesBuildsNoCache) {
  // An empty table and, further down, no table at all must give the same answer.
  Defs.clear();
  Rebuild();
  EXPECT_EQ(BuildVariableCache(NULL), EFI_NOT_FOUND);
  EXPECT_EQ(CurrentValues, nullptr);
  VariableTable = nullptr;
  EXPECT_EQ(BuildVariableCache(NULL), EFI_NOT_FOUND);
}

TEST_F(VarCacheTest, ReusedInitialValuesTakeAFreshDynamicPageCount) {
  PutNvram(18, {1, 0, 0, 0, 0, 0, 0, 9});
  PutNvram(4, {1});
  // With this status CloneInitialValues reuses the cache that the build below makes, instead of
  // reading the stores again.
  PostStatus = 5;
  ASSERT_EQ(BuildVariableCache(NULL), EFI_SUCCESS);
  PutNvram(18, {7, 0, 0, 0, 0, 0, 0, 8});
  PutNvram(4, {2});

  VarCacheEntry *Values = NULL;
  ASSERT_EQ(CloneInitialValues(&Values), EFI_SUCCESS);
  // Despite its name the call hands back the global cache itself, so Values must not be freed on
  // its own.
  EXPECT_EQ(Values, CurrentValues);
  // The result is mixed: the first byte, 7, is fresh from the store, while the last one, 9, is
  // kept from the cache. The store holds 8 there.
  EXPECT_EQ(Cached(18), (Bytes{7, 0, 0, 0, 0, 0, 0, 9}));
  EXPECT_EQ(Cached(4), (Bytes{1}));

  PostStatus = 3;  // before setup runs the stores are read again
  ASSERT_EQ(CloneInitialValues(&Values), EFI_SUCCESS);
  EXPECT_EQ(Cached(18), (Bytes{7, 0, 0, 0, 0, 0, 0, 8}));
  EXPECT_EQ(Cached(4), (Bytes{2}));
}

TEST_F(VarCacheTest, CopiesAndLookupsOfTheCache) {
  // FindSpecialVarstore goes by this id and not by a fixed index, so any record can carry it.
  Defs[20].VarStoreId = SPECIAL_VARSTORE_ID;
  Rebuild();
  UINTN Special = 0;
  EXPECT_EQ(FindSpecialVarstore(&Special), Image.Record(20));
  EXPECT_EQ(Special, 20u);

  UINTN Size = 0;
  EXPECT_EQ(GetCachedVariable(4, &Size), nullptr);  // no cache yet
  PutNvram(4, {1, 2, 3});
  VOID *Copy = ReadVariableCached(4, &Size);  // falls back to the store
  ASSERT_NE(Copy, nullptr);
  EXPECT_EQ(Size, 3u);
  FreeAndNull(&Copy);

  ASSERT_EQ(BuildVariableCache(NULL), EFI_SUCCESS);
  // Size is a limit on the way in and the copied length on the way out: 2 cuts the three cached
  // bytes to {1, 2}.
  Size = 2;
  Copy = GetCachedVariable(4, &Size);
  ASSERT_NE(Copy, nullptr);
  EXPECT_EQ(Bytes((UINT8 *)Copy, (UINT8 *)Copy + Size), (Bytes{1, 2}));
  FreeAndNull(&Copy);

  PutNvram(4, {4, 5, 6, 7});
  // The whole entry is replaced, so it also takes the new length, four bytes instead of three.
  RefreshCachedVariable(4);
  EXPECT_EQ(Cached(4), (Bytes{4, 5, 6, 7}));
}

TEST_F(VarCacheTest, AllocationFailuresWhileBuildingLeaveNoHalfBuiltCache) {
  PutNvram(4, {1, 2});
  PutNvram(18, {1, 0});
  VarCacheEntry *Defaults = AllocVarCacheArray(31);
  ASSERT_NE(Defaults, nullptr);
  Defaults[16].Data = PoolAllocZeroed(1);
  Defaults[16].Size = 1;
  // Counted after the defaults are allocated, so they are part of the baseline and only what a
  // failed build leaves behind would raise it.
  size_t Baseline = P().LiveAllocationCount();
  // Each round lets one more allocation through, so the failure moves step by step through the
  // build until a round succeeds.
  for (long Allowed = 0; Allowed < 40; Allowed++) {
    SCOPED_TRACE(Allowed);
    P().FailAllocationsAfter(Allowed);
    EFI_STATUS Status = BuildVariableCache(Defaults);
    // The limit is lifted at once, so that the checks and the clean-up do not run into it.
    P().FailAllocationsAfter(-1);
    if (Status == EFI_SUCCESS) {
      EXPECT_EQ(Cached(16), (Bytes{0}));
      break;
    }
    // Running out of memory must be reported as such, even though variable 16 has a default that
    // could hide a failed read.
    EXPECT_EQ(Status, EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(CurrentValues, nullptr);
    // The initial values are released separately; only then can the count return to the baseline,
    // and the next round starts clean.
    FreeInitialValues();
    EXPECT_EQ(P().LiveAllocationCount(), Baseline);
  }
  FreeVarCacheArray(&Defaults);
}

}  // namespace
