// The NVAR store reader over stores built here: chains, names, GUIDs, checksums, the walk
// around damaged records, the default-store variables, and a seeded random-damage loop.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "boot/NvarStore.h"
#include "tests/common/PlatformTest.h"

namespace {

const EFI_GUID kVendorA = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};
const EFI_GUID kVendorB = {0xAAAAAAAA, 0xBBBB, 0xCCCC, {0xDD, 0xDD, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}};

// Takes plain ints, so that byte literals need no casts in the braces; each one is cut to its low
// 8 bits.
std::vector<UINT8> Bytes(std::initializer_list<int> List) {
  std::vector<UINT8> Out;
  for (int B : List) Out.push_back((UINT8)B);
  return Out;
}

// One record to be written by the builder.
struct RecordDesc {
  // An empty name also drops the GUID from the record, so the data of such a link starts right at
  // byte 10. It can be reached by name only through a chain that begins at a named record.
  std::u16string Name;          // empty: a data-only link
  bool Ascii = true;
  // True writes all 16 GUID bytes into the record. False writes one index byte, which refers to an
  // entry of the GUID area at the end of the store.
  bool InlineGuid = false;
  EFI_GUID Guid = kVendorA;     // inline GUID, or looked up in the GUID area
  std::vector<UINT8> Data;
  UINT8 ExtraFlags = 0;         // ORed into the flags
  // False leaves the rest of the record well formed, which is how a deleted record looks: its size
  // still leads to the record behind it.
  bool Live = true;             // flag 0x80
  bool Checksum = false;        // extended header with the checksum bit and a correct sum
};

// Builds an NVAR image: records from offset 0, erased bytes after them, the GUID area at the end.
class NvarImageBuilder {
 public:
  // Appends one record and returns its offset, which Link and SetNext take later. The layout is a
  // 10-byte header (signature, 16-bit size, 24-bit next, flags), then GUID or GUID index, name
  // with terminator, data, and the extended header last. For example, "Setup" in ASCII with a GUID
  // index and three data bytes takes 10 + 1 + 6 + 3 = 20 bytes.
  size_t Add(const RecordDesc &Desc) {
    size_t Offset = Image_.size();
    // The header bytes stay zero until the body is complete, because the size and the flags are
    // known only then.
    std::vector<UINT8> R(10, 0);
    UINT8 Flags = Desc.ExtraFlags;
    if (Desc.Live) Flags |= NVAR_FLAG_VALID;
    if (Desc.Name.empty()) {
      Flags |= NVAR_FLAG_DATA_ONLY;
    } else {
      if (Desc.InlineGuid) {
        Flags |= NVAR_FLAG_GUID;
        const UINT8 *G = (const UINT8 *)&Desc.Guid;
        R.insert(R.end(), G, G + 16);
      } else {
        R.push_back(GuidIndex(Desc.Guid));
      }
      if (Desc.Ascii) {
        Flags |= NVAR_FLAG_ASCII_NAME;
        for (char16_t C : Desc.Name) R.push_back((UINT8)C);
        R.push_back(0);
      } else {
        for (char16_t C : Desc.Name) {
          R.push_back((UINT8)C);
          R.push_back((UINT8)(C >> 8));
        }
        R.push_back(0);
        R.push_back(0);
      }
    }
    R.insert(R.end(), Desc.Data.begin(), Desc.Data.end());
    if (Desc.Checksum) {
      Flags |= NVAR_FLAG_EXT_HEADER;
      // The extended header sits at the very end of the record and its last two bytes hold its own
      // size, so a reader finds it by going backwards from the record's end.
      R.push_back(NVAR_EXT_FLAG_CHECKSUM);
      R.push_back(0);  // the checksum byte
      R.push_back(4);  // the extended header's size
      R.push_back(0);
    }
    std::memcpy(R.data(), "NVAR", 4);
    // The size is little-endian and counts the whole record, header and extended header included.
    R[4] = (UINT8)R.size();
    R[5] = (UINT8)(R.size() >> 8);
    // All ones in the 24-bit next field means that no newer link exists; Link overwrites it.
    R[6] = R[7] = R[8] = 0xFF;
    R[9] = Flags;
    // This has to come last: the sum covers the size and flag bytes, and it is taken while the
    // checksum byte is still 0. Storing the complement brings the total to 0 modulo 256; a sum of
    // 0x3C, say, gives a checksum of 0xC4. The later fields lie behind it, hence the third byte
    // from the end.
    if (Desc.Checksum) R[R.size() - 3] = (UINT8)(0x100 - Sum(R));
    Image_.insert(Image_.end(), R.begin(), R.end());
    return Offset;
  }
  // Links the record at From to the newer one at To.
  void Link(size_t From, size_t To) { SetNext(From, (UINT32)(To - From)); }
  // Writes a 24-bit little-endian distance counted from the start of the record at At, not from
  // the start of the store. A record at 19 that links to one at 31 therefore holds 12. The next
  // field is outside the checksum, so linking a summed record afterwards leaves its sum correct.
  void SetNext(size_t At, UINT32 Next) {
    Image_[At + 6] = (UINT8)Next;
    Image_[At + 7] = (UINT8)(Next >> 8);
    Image_[At + 8] = (UINT8)(Next >> 16);
  }
  std::vector<UINT8> &Records() { return Image_; }
  // The whole store of Size bytes (at least records + GUID area).
  std::vector<UINT8> Build(size_t Size = 0) const {
    // Without a Size the GUID area follows the records directly. A larger Size leaves a gap of
    // erased bytes between them, where a record size would read as 0xFFFF and the walk ends.
    size_t Need = Image_.size() + 16 * Guids_.size();
    if (Size < Need) Size = Need;
    std::vector<UINT8> Out(Size, 0xFF);
    if (!Image_.empty()) std::memcpy(Out.data(), Image_.data(), Image_.size());
    // The GUID area grows downwards from the end of the store: index 0 is the last 16 bytes, index
    // 1 the 16 before them. In a store of 160 bytes they lie at 144 and 128. The reader has to
    // know the exact store size to resolve an index.
    for (size_t I = 0; I < Guids_.size(); I++) std::memcpy(&Out[Size - 16 * (I + 1)], &Guids_[I], 16);
    return Out;
  }
  // The 8-bit sum the checksum rule covers (flags, size bytes, bytes 10 to the end).
  static UINT8 Sum(const std::vector<UINT8> &R) {
    UINT8 S = (UINT8)(R[9] + R[4] + R[5]);
    for (size_t I = 10; I < R.size(); I++) S = (UINT8)(S + R[I]);
    return S;
  }

 private:
  // Returns the index of a GUID and adds it on first use, so records of one vendor share an entry.
  // The record keeps the index in a single byte, which limits a store to 256 different GUIDs.
  UINT8 GuidIndex(const EFI_GUID &Guid) {
    for (size_t I = 0; I < Guids_.size(); I++)
      if (std::memcmp(&Guids_[I], &Guid, 16) == 0) return (UINT8)I;
    Guids_.push_back(Guid);
    return (UINT8)(Guids_.size() - 1);
  }
  std::vector<UINT8> Image_;
  std::vector<EFI_GUID> Guids_;
};

// The store points into Image and copies nothing, so the vector must outlive the store and must
// not be resized while it is in use. Damage is applied before this call, since the initialisation
// already inspects the records.
NvarStore OpenStore(std::vector<UINT8> &Image, UINTN Start = 0) {
  NvarStore Store = {};
  Store.Base = Image.data();
  Store.Size = Image.size();
  EXPECT_EQ(InitNvarStore(&Store, Start, 0, 0), EFI_SUCCESS);
  return Store;
}

// The variable's data through a size query and a second call, or the failing status.
EFI_STATUS ReadVar(const NvarStore &Store, const CHAR16 *Name, const EFI_GUID &Guid, std::vector<UINT8> *Out) {
  // A size of 0 with no buffer asks for the length. A variable without data may answer that with
  // success at once, which is why both statuses go on to the second call. On any other status Out
  // keeps what it held.
  UINTN Size = 0;
  EFI_STATUS Status = NvarGetVariable(Name, &Guid, NULL, &Size, NULL, &Store);
  if (Status != EFI_BUFFER_TOO_SMALL && Status != EFI_SUCCESS) return Status;
  Out->assign(Size, 0);
  return NvarGetVariable(Name, &Guid, NULL, &Size, Out->data(), &Store);
}

// --- Chains

TEST(NvarStore, AVariableWrittenThreeTimesReadsItsNewestLink) {
  // The records land at 0, 20, 38 and 52. "Other" lies between the first link and the second, so
  // the newest data is found only by following the distances 38 and 14, not by taking the
  // neighbouring record.
  NvarImageBuilder B;
  size_t First = B.Add({u"Setup", true, false, kVendorA, Bytes({1, 1, 1})});
  B.Add({u"Other", true, false, kVendorA, Bytes({9})});
  size_t Second = B.Add({u"", true, false, kVendorA, Bytes({2, 2, 2, 2})});
  size_t Third = B.Add({u"", true, false, kVendorA, Bytes({3, 3, 3, 3, 3})});
  B.Link(First, Second);
  B.Link(Second, Third);
  auto Image = B.Build(256);
  NvarStore Store = OpenStore(Image);

  std::vector<UINT8> Data;
  ASSERT_EQ(ReadVar(Store, u"Setup", kVendorA, &Data), EFI_SUCCESS);
  EXPECT_EQ(Data, Bytes({3, 3, 3, 3, 3}));
  ASSERT_EQ(ReadVar(Store, u"Other", kVendorA, &Data), EFI_SUCCESS);
  EXPECT_EQ(Data, Bytes({9}));
}

TEST(NvarStore, AChainEndsAtItsLastValidLink) {
  // The links lie at 0, 19 and 31. Where the reader stops depends on which record is invalid: a
  // broken target leaves the record before it as the newest, whereas a next field that is 0 or
  // leads out of the store invalidates the record that carries it. A second link pointing at
  // itself thus yields the first link's data, not its own.
  NvarImageBuilder B;
  size_t First = B.Add({u"Setup", true, false, kVendorA, Bytes({1, 1})});
  size_t Second = B.Add({u"", true, false, kVendorA, Bytes({2, 2})});
  size_t Third = B.Add({u"", true, false, kVendorA, Bytes({3, 3})});
  B.Link(First, Second);
  B.Link(Second, Third);
  struct Case {
    const char *What;
    // Takes the offsets of the second and third link. Clearing the data-only flag makes the reader
    // take byte 10 as a GUID index and the single byte left as a name, which cannot hold a
    // terminator.
    void (*Damage)(std::vector<UINT8> &, size_t Second, size_t Third);
    std::vector<UINT8> Expected;
  } Cases[] = {
      {"second link's signature broken", [](std::vector<UINT8> &I, size_t S, size_t) { I[S] = 'X'; }, Bytes({1, 1})},
      {"third link erased", [](std::vector<UINT8> &I, size_t, size_t T) { I[T + 9] = 0xFF; }, Bytes({2, 2})},
      {"second link named without a terminated name",
       [](std::vector<UINT8> &I, size_t S, size_t) { I[S + 9] &= (UINT8)~NVAR_FLAG_DATA_ONLY; }, Bytes({1, 1})},
      {"second link points at itself",
       [](std::vector<UINT8> &I, size_t S, size_t) { I[S + 6] = I[S + 7] = I[S + 8] = 0; }, Bytes({1, 1})},
      {"second link points past the store",
       [](std::vector<UINT8> &I, size_t S, size_t) { I[S + 6] = I[S + 7] = 0xF0, I[S + 8] = 0x00; }, Bytes({1, 1})},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    // Each case damages a fresh build, so no damage carries over into the next one.
    auto Image = B.Build(128);
    C.Damage(Image, Second, Third);
    NvarStore Store = OpenStore(Image);
    std::vector<UINT8> Data;
    ASSERT_EQ(ReadVar(Store, u"Setup", kVendorA, &Data), EFI_SUCCESS);
    EXPECT_EQ(Data, C.Expected);
  }
}

// --- Checksums, names and GUIDs

TEST(NvarStore, ARecordWithAWrongChecksumIsInvalidAndTheCorrectedOneIsFound) {
  NvarImageBuilder B;
  RecordDesc Desc{u"Lang", true, true, kVendorB, Bytes({0x65, 0x6E, 0x00})};
  Desc.Checksum = true;
  size_t At = B.Add(Desc);
  // With one record in the builder this is its full length: 10 + 16 + 5 + 3 + 4 = 38 bytes.
  size_t Size = B.Records().size() - At;
  auto Good = B.Build(96);
  auto Bad = Good;
  // Flips one bit of the checksum byte itself, at offset 35, so the sum is off by one while name,
  // GUID and data stay intact. The lookup can therefore fail only because of the checksum.
  Bad[At + Size - 3] ^= 0x01;

  NvarStore BadStore = OpenStore(Bad);
  EXPECT_FALSE(IsValidNvarRecord(Bad.data() + At, &BadStore));
  std::vector<UINT8> Data;
  EXPECT_EQ(ReadVar(BadStore, u"Lang", kVendorB, &Data), EFI_NOT_FOUND);

  NvarStore GoodStore = OpenStore(Good);
  ASSERT_EQ(ReadVar(GoodStore, u"Lang", kVendorB, &Data), EFI_SUCCESS);
  EXPECT_EQ(Data, Bytes({0x65, 0x6E, 0x00}));  // the extended header is not data
}

TEST(NvarStore, NamesMatchExactlyInBothEncodingsAndUnderTheirGuid) {
  NvarImageBuilder B;
  // The three records cover ASCII with an index, UTF-16 with an index and UTF-16 with an inline
  // GUID. "Wide" uses index 1, so its lookup also checks that the GUID area is read from the end
  // downwards.
  B.Add({u"Setup", true, false, kVendorA, Bytes({1})});
  B.Add({u"Wide", false, false, kVendorB, Bytes({2})});
  B.Add({u"WideInline", false, true, kVendorB, Bytes({3})});
  auto Image = B.Build(160);
  NvarStore Store = OpenStore(Image);
  struct Case {
    const CHAR16 *Name;
    const EFI_GUID *Guid;
    EFI_STATUS Expected;
  } Cases[] = {
      {u"Setup", &kVendorA, EFI_SUCCESS},       {u"SetupX", &kVendorA, EFI_NOT_FOUND},
      {u"Setu", &kVendorA, EFI_NOT_FOUND},      {u"Setup", &kVendorB, EFI_NOT_FOUND},
      {u"setup", &kVendorA, EFI_NOT_FOUND},     {u"Wide", &kVendorB, EFI_SUCCESS},
      {u"Wide", &kVendorA, EFI_NOT_FOUND},      {u"WideInline", &kVendorB, EFI_SUCCESS},
      {u"", &kVendorA, EFI_NOT_FOUND},
  };
  for (const Case &C : Cases) {
    // Narrows the UTF-16 name for the trace message; the names here are plain ASCII, so nothing is
    // lost.
    SCOPED_TRACE(std::string(C.Name, C.Name + std::char_traits<char16_t>::length(C.Name)));
    std::vector<UINT8> Data;
    EXPECT_EQ(ReadVar(Store, C.Name, *C.Guid, &Data), C.Expected);
  }
  // The length comes back in bytes as stored, terminator included, and depends on the encoding.
  // NvarDataOf takes it to find where the data starts.
  UINTN NameLength = 0;
  UINT8 *Record = FindNvarRecord(u"Wide", &kVendorB, &NameLength, &Store);
  ASSERT_NE(Record, nullptr);
  EXPECT_EQ(NameLength, 10u);  // four characters and the terminator
}

// --- GetVariable conventions

TEST(NvarStore, GetVariableFollowsTheGetVariableConventions) {
  NvarImageBuilder B;
  B.Add({u"Ten", true, false, kVendorA, Bytes({0, 1, 2, 3, 4, 5, 6, 7, 8, 9})});
  auto Image = B.Build(64);
  NvarStore Store = OpenStore(Image);
  UINT8 Buffer[16] = {};
  // A marker value: the reader leaves the attributes as the caller set them, even on success, as
  // the check after the full read shows.
  UINT32 Attributes = 0x5A5A;

  UINTN Size = 0;
  EXPECT_EQ(NvarGetVariable(u"Ten", &kVendorA, &Attributes, &Size, NULL, &Store), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, 10u);
  // One byte too few still copies nothing and reports the full size, so a caller can retry with
  // the returned value.
  Size = 9;
  EXPECT_EQ(NvarGetVariable(u"Ten", &kVendorA, NULL, &Size, Buffer, &Store), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, 10u);
  EXPECT_EQ(Buffer[0], 0u);  // nothing copied
  Size = sizeof(Buffer);
  EXPECT_EQ(NvarGetVariable(u"Ten", &kVendorA, &Attributes, &Size, Buffer, &Store), EFI_SUCCESS);
  EXPECT_EQ(Size, 10u);
  EXPECT_EQ(Buffer[9], 9u);
  EXPECT_EQ(Attributes, 0x5A5Au);

  // Smaller than the ten bytes of data, so these calls would end in EFI_BUFFER_TOO_SMALL if the
  // parameters were not checked first. A missing buffer is accepted with size 0, as a size query,
  // but refused with a size of 4.
  Size = 4;
  EXPECT_EQ(NvarGetVariable(NULL, &kVendorA, NULL, &Size, Buffer, &Store), EFI_INVALID_PARAMETER);
  EXPECT_EQ(NvarGetVariable(u"Ten", NULL, NULL, &Size, Buffer, &Store), EFI_INVALID_PARAMETER);
  EXPECT_EQ(NvarGetVariable(u"Ten", &kVendorA, NULL, NULL, Buffer, &Store), EFI_INVALID_PARAMETER);
  EXPECT_EQ(NvarGetVariable(u"Ten", &kVendorA, NULL, &Size, NULL, &Store), EFI_INVALID_PARAMETER);
  EXPECT_EQ(NvarGetVariable(u"Ten", &kVendorA, NULL, &Size, Buffer, NULL), EFI_INVALID_PARAMETER);
  EXPECT_EQ(NvarGetVariable(u"Eleven", &kVendorA, NULL, &Size, Buffer, &Store), EFI_NOT_FOUND);
}

// --- The walk and the store's start

TEST(NvarStore, AStoreWhoseFirstRecordIsInvalidIsEmpty) {
  NvarImageBuilder B;
  B.Add({u"Gone", true, false, kVendorA, Bytes({1})});
  B.Add({u"Kept", true, false, kVendorA, Bytes({2})});
  auto Image = B.Build(96);
  // Byte 9 holds the flags. An erased record in first place means that the store was never filled,
  // so the initialisation succeeds with an empty store and "Kept" stays out of reach. An invalid
  // record further on is merely stepped over, provided its size is usable.
  Image[9] = 0xFF;  // the first record erased
  NvarStore Store = OpenStore(Image);
  EXPECT_EQ(Store.End, Store.Base);
  EXPECT_EQ(FirstNvarRecord(&Store), nullptr);
  std::vector<UINT8> Data;
  EXPECT_EQ(ReadVar(Store, u"Kept", kVendorA, &Data), EFI_NOT_FOUND);
}

TEST(NvarStore, TheWalkVisitsOnlyLiveRecordsAndStepsOverDeletedAndDataOnlyOnes) {
  NvarImageBuilder B;
  RecordDesc Deleted{u"Old", true, false, kVendorA, Bytes({0})};
  // Only the valid flag is missing. Unlike an erased first record, this one does not make the
  // store empty; the start moves past it to offset 16.
  Deleted.Live = false;
  B.Add(Deleted);
  size_t A = B.Add({u"A", true, false, kVendorA, Bytes({1})});
  B.Add({u"", true, false, kVendorA, Bytes({7})});  // an unlinked data-only record
  // Lies at offset 41, behind the data-only record at 30. The walk passes over that one because it
  // has no name of its own.
  size_t C = B.Add({u"C", false, true, kVendorB, Bytes({3})});
  auto Image = B.Build(128);
  NvarStore Store = OpenStore(Image, 0);
  EXPECT_EQ(Store.First, Image.data() + A);  // moved to the first live record

  std::vector<size_t> Seen;
  for (UINT8 *R = FirstNvarRecord(&Store); R != NULL; R = NextNvarRecord(R, &Store))
    Seen.push_back((size_t)(R - Image.data()));
  EXPECT_EQ(Seen, (std::vector<size_t>{A, C}));
}

TEST(NvarStore, InitKeepsCallerValuesAndRefusesStartsOutsideTheStore) {
  NvarImageBuilder B;
  B.Add({u"A", true, false, kVendorA, Bytes({1})});
  auto Image = B.Build(64);
  // The same store object is used for all calls below, so the failing ones also show that nothing
  // of the earlier successful start remains for a walk to use.
  NvarStore Store = {};
  Store.Base = Image.data();
  Store.Size = Image.size();
  EXPECT_EQ(InitNvarStore(&Store, 0, 0x1234, 0x5678), EFI_SUCCESS);
  EXPECT_EQ(Store.CallerValue1, 0x1234u);
  EXPECT_EQ(Store.CallerValue2, 0x5678u);
  // The area's first entry is the last 16 bytes, here at offset 48 of 64.
  EXPECT_EQ(Store.GuidArea, Image.data() + Image.size() - 16);

  EXPECT_EQ(InitNvarStore(&Store, Image.size() + 1, 0, 0), EFI_VOLUME_CORRUPTED);
  EXPECT_EQ(FirstNvarRecord(&Store), nullptr);
  // Eight bytes cannot hold even the 10-byte record header.
  Store.Size = 8;
  EXPECT_EQ(InitNvarStore(&Store, 0, 0, 0), EFI_VOLUME_CORRUPTED);
  EXPECT_EQ(FirstNvarRecord(&Store), nullptr);
  Store.Base = NULL;
  EXPECT_EQ(InitNvarStore(&Store, 0, 0, 0), EFI_INVALID_PARAMETER);
  EXPECT_EQ(InitNvarStore(NULL, 0, 0, 0), EFI_INVALID_PARAMETER);
}

// --- Hostile records between two good ones

TEST(NvarStore, DamagedRecordsAreSteppedOverOrEndTheWalkWithoutLeavingTheStore) {
  struct Case {
    const char *What;
    // Receives the offset and length of the middle record, 20 and 23 here. What decides AfterFound
    // is the size field: the walk advances by it, so a size that is too small or leaves the store
    // ends the walk. Any other damage makes just that record invalid, and the one at 43 is still
    // reached.
    void (*Damage)(std::vector<UINT8> &Image, size_t At, size_t Size);
    bool AfterFound;  // the record behind the damaged one is still reached
  } Cases[] = {
      {"size 0", [](std::vector<UINT8> &I, size_t At, size_t) { I[At + 4] = I[At + 5] = 0; }, false},
      {"size 10", [](std::vector<UINT8> &I, size_t At, size_t) { I[At + 4] = 10, I[At + 5] = 0; }, false},
      {"size 0xFFFF", [](std::vector<UINT8> &I, size_t At, size_t) { I[At + 4] = I[At + 5] = 0xFF; }, false},
      {"size past the store", [](std::vector<UINT8> &I, size_t At, size_t) { I[At + 5] = 0x40; }, false},
      {"next 0 (a link to itself)", [](std::vector<UINT8> &I, size_t At, size_t) { I[At + 6] = I[At + 7] = I[At + 8] = 0; },
       true},
      {"next below its size", [](std::vector<UINT8> &I, size_t At, size_t) { I[At + 6] = 5, I[At + 7] = I[At + 8] = 0; },
       true},
      {"next past the store", [](std::vector<UINT8> &I, size_t At, size_t) { I[At + 6] = 0, I[At + 7] = 0x80, I[At + 8] = 0; },
       true},
      {"bad signature", [](std::vector<UINT8> &I, size_t At, size_t) { I[At + 3] = 'Z'; }, true},
      {"GUID index past the store", [](std::vector<UINT8> &I, size_t At, size_t) { I[At + 10] = 0xF0; }, true},
      {"name without its terminator", [](std::vector<UINT8> &I, size_t At, size_t S) {
         // Fills everything behind the GUID index, so the search for the terminator has to stop at
         // the record's end instead of running on into the next record.
         for (size_t K = At + 11; K < At + S; K++) I[K] = 'x';
       }, true},
      {"extended header larger than the record", [](std::vector<UINT8> &I, size_t At, size_t S) {
         I[At + 9] |= NVAR_FLAG_EXT_HEADER;
         // The last two data bytes now serve as the extended header's size: 240 bytes in a record
         // of 23, which would put its start before the record.
         I[At + S - 2] = 0xF0;
         I[At + S - 1] = 0;
       }, true},
      {"extended header of 1 byte", [](std::vector<UINT8> &I, size_t At, size_t S) {
         I[At + 9] |= NVAR_FLAG_EXT_HEADER;
         // Too small to contain even its own two-byte size field.
         I[At + S - 2] = 1;
         I[At + S - 1] = 0;
       }, true},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    NvarImageBuilder B;
    B.Add({u"Before", true, false, kVendorA, Bytes({1, 2})});
    size_t At = B.Add({u"Hostile", true, false, kVendorA, Bytes({5, 5, 5, 5})});
    size_t Size = B.Records().size() - At;
    B.Add({u"After", true, false, kVendorA, Bytes({3, 4})});
    auto Image = B.Build(200);
    C.Damage(Image, At, Size);
    NvarStore Store = OpenStore(Image);
    std::vector<UINT8> Data;
    // The record in front must survive every kind of damage behind it.
    EXPECT_EQ(ReadVar(Store, u"Before", kVendorA, &Data), EFI_SUCCESS);
    EXPECT_EQ(ReadVar(Store, u"Hostile", kVendorA, &Data), EFI_NOT_FOUND);
    EXPECT_EQ(ReadVar(Store, u"After", kVendorA, &Data), C.AfterFound ? EFI_SUCCESS : EFI_NOT_FOUND);
  }
}

TEST(NvarStore, RandomDamageNeverMakesTheReaderLeaveTheStore) {
  NvarImageBuilder B;
  size_t S1 = B.Add({u"Setup", true, false, kVendorA, Bytes({1, 2, 3, 4, 5, 6})});
  size_t S2 = B.Add({u"", true, false, kVendorA, Bytes({7, 8, 9, 10, 11, 12})});
  // A UTF-16 name, an inline GUID and a checksum in one record, so the damage also reaches those
  // paths of the reader.
  RecordDesc Summed{u"Lang", false, true, kVendorB, Bytes({0x65, 0x00, 0x6E, 0x00})};
  Summed.Checksum = true;
  B.Add(Summed);
  size_t S3 = B.Add({u"", true, false, kVendorA, Bytes({13})});
  B.Add({u"Boot", true, false, kVendorB, Bytes({1})});
  B.Link(S1, S2);
  B.Link(S2, S3);
  const std::vector<UINT8> Pristine = B.Build(192);
  // "A" is in no record of the undamaged store, so lookups that run through the whole store are
  // exercised too.
  const CHAR16 *Names[] = {u"Setup", u"Lang", u"Boot", u"A"};
  const EFI_GUID *Guids[] = {&kVendorA, &kVendorB};

  // The fixed seed repeats the same damage on each run, so a failure can be reproduced.
  std::mt19937 Random(0x5EED);
  size_t Found = 0;
  for (int Iteration = 0; Iteration < 3000; Iteration++) {
    std::vector<UINT8> Work = Pristine;
    int Hits = 1 + (int)(Random() % 8);
    for (int H = 0; H < Hits; H++) Work[Random() % Work.size()] = (UINT8)Random();
    // An exactly sized heap copy, so that the sanitizer sees any read past the store.
    size_t Length = (Random() % 4 == 0) ? (size_t)(Random() % Work.size()) : Work.size();
    // About a quarter of the stores are cut to between 0 and 191 bytes. A cut can split a record,
    // and it moves the GUID area, which is found from the end. At length 0 the base pointer may be
    // null.
    std::vector<UINT8> Image(Work.begin(), Work.begin() + Length);
    // The initialisation result is ignored on purpose: after a refused start, or one at a random
    // offset within the first 64 bytes, the walk and the lookups must still stay inside the store.
    NvarStore Store = {};
    Store.Base = Image.data();
    Store.Size = Image.size();
    (void)InitNvarStore(&Store, Random() % 3 == 0 ? Random() % 64 : 0, 0, 0);

    size_t Steps = 0;
    for (UINT8 *R = FirstNvarRecord(&Store); R != NULL; R = NextNvarRecord(R, &Store)) {
      ASSERT_GE(R, Image.data());
      ASSERT_LT(R, Image.data() + Image.size());
      // The smallest record is 11 bytes, one more than its header, so a walk that always moves
      // forward cannot exceed this count: 18 steps for 192 bytes. More steps would mean that it is
      // looping.
      ASSERT_LE(++Steps, Image.size() / 11 + 1);
    }
    for (const CHAR16 *Name : Names) {
      for (const EFI_GUID *Guid : Guids) {
        UINTN NameLength = 0;
        UINT8 *Record = FindNvarRecord(Name, Guid, &NameLength, &Store);
        if (Record == NULL) continue;
        UINTN DataSize = 0;
        UINT8 *Data = NvarDataOf(Record, NameLength, &DataSize, &Store);
        ASSERT_NE(Data, nullptr);
        ASSERT_GE(Data, Image.data());
        // The end may equal the store's end, since data can run up to the last byte or be empty
        // there.
        ASSERT_LE(Data + DataSize, Image.data() + Image.size());
        std::vector<UINT8> Copy;
        // The public read has to agree with the direct lookup: whatever FindNvarRecord accepts
        // must also be readable, with the same size.
        ASSERT_EQ(ReadVar(Store, Name, *Guid, &Copy), EFI_SUCCESS);
        ASSERT_EQ(Copy.size(), DataSize);
        // An undamaged store answers three of the eight name and GUID pairs, so 3000 rounds could
        // give about 9000 hits.
        Found++;
      }
    }
  }
  EXPECT_GT(Found, 1000u);  // the damage leaves most variables readable, so the reads ran
}

// --- The default-store variables

class NvarDefaultsStore : public PlatformTest {
 protected:
  // The tests of this fixture go through the platform's variable services and memory allocation,
  // so the platform is set up before the driver library. The plain tests above work on memory of
  // their own and need neither.
  void SetUp() override {
    PlatformTest::SetUp();
    InitDriverLibrary();
  }
};

TEST_F(NvarDefaultsStore, OpensTheStoreVariableAndAnswersFromIt) {
  NvarImageBuilder B;
  size_t First = B.Add({u"Setup", true, false, kVendorA, Bytes({1})});
  size_t Newer = B.Add({u"", true, false, kVendorA, Bytes({4, 2})});
  B.Link(First, Newer);
  auto Image = B.Build(80);
  ASSERT_EQ(RT()->SetVariable((CHAR16 *)u"MfgDefaults", &gDefaultsStoreGuid,
                              EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS, Image.size(), Image.data()),
            EFI_SUCCESS);

  // Left uninitialised on purpose: opening has to fill in the whole structure, and also has to
  // clear the base when it fails.
  NvarStore Store;
  ASSERT_EQ(OpenDefaultsStore(u"MfgDefaults", &Store), EFI_SUCCESS);
  std::vector<UINT8> Data;
  EXPECT_EQ(ReadVar(Store, u"Setup", kVendorA, &Data), EFI_SUCCESS);
  EXPECT_EQ(Data, Bytes({4, 2}));
  // Closing clears the base, so the store cannot be mistaken for an open one afterwards.
  CloseDefaultsStore(&Store);
  EXPECT_EQ(Store.Base, nullptr);

  EXPECT_EQ(OpenDefaultsStore(u"StdDefaults", &Store), EFI_NOT_FOUND);
  EXPECT_EQ(Store.Base, nullptr);
}

TEST_F(NvarDefaultsStore, AStoreThatCannotBeReadIntoMemoryIsOutOfResources) {
  // A store without records is enough, because the open fails before its content matters.
  std::vector<UINT8> Image = NvarImageBuilder().Build(32);
  ASSERT_EQ(RT()->SetVariable((CHAR16 *)u"StdDefaults", &gDefaultsStoreGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS,
                              Image.size(), Image.data()),
            EFI_SUCCESS);
  // Armed only after the variable is written, so that the failure hits the allocation made while
  // opening the store. The status then differs from that of a missing variable.
  P().FailAllocationNumber(1);
  NvarStore Store;
  EXPECT_EQ(OpenDefaultsStore(u"StdDefaults", &Store), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Store.Base, nullptr);
}

}  // namespace
