// Device-path sizes and builders.
#include <gtest/gtest.h>

#include <vector>

#include "emu/Platform.h"
#include "setup_model/HelperLib.h"
#include "tests/setup_model/HelperTestSupport.h"

namespace {

using Bytes = std::vector<UINT8>;

// A node starts with type, subtype and a 16-bit length, low byte first, that includes these four
// header bytes. This one ends the whole path.
const Bytes kEnd = {0x7F, 0xFF, 0x04, 0x00};
const Bytes kPci = {0x01, 0x01, 0x06, 0x00, 0x02, 0x1F};  // PCI 1F.2
const Bytes kSata = {0x03, 0x12, 0x0A, 0x00, 0x01, 0x00, 0xFF, 0xFF, 0x00, 0x00};

// Joins the parts as they are and adds no end node, which lets tests build cut or malformed paths
// as well.
Bytes Cat(std::initializer_list<Bytes> Parts) {
  Bytes Out;
  for (const Bytes &Part : Parts) {
    Out.insert(Out.end(), Part.begin(), Part.end());
  }
  return Out;
}

// Gives a view, not a copy, so the bytes must outlive the pointer. A temporary from Cat lasts
// until the end of the full expression, which is enough for a call inside one EXPECT.
const EFI_DEVICE_PATH_PROTOCOL *AsPath(const Bytes &B) {
  return reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(B.data());
}

// Takes a returned path: its bytes, then frees it.
Bytes Take(EFI_DEVICE_PATH_PROTOCOL *Path) {
  // ASSERT cannot be used in a function that returns a value, so a null path is recorded as a
  // failure and then given back as no bytes.
  EXPECT_NE(Path, nullptr);
  if (Path == nullptr) {
    return {};
  }
  Bytes Out = PathBytes(Path);
  FreeAndNull(reinterpret_cast<VOID **>(&Path));
  return Out;
}

// The node lengths add up: 6 for PCI, 10 for SATA and 4 for the end node make 20. An
// end-of-instance node in between adds its own 4.
TEST(HelperDevicePathSize, CountsEveryNodeAndTheEndNode) {
  EXPECT_EQ(DevicePathByteSize(AsPath(kEnd)), 4u);
  EXPECT_EQ(DevicePathByteSize(AsPath(Cat({kPci, kSata, kEnd}))), 20u);
  EXPECT_EQ(DevicePathByteSize(nullptr), 0u);
  // An end-of-instance node is walked through.
  const Bytes Instance = {0x7F, 0x01, 0x04, 0x00};
  EXPECT_EQ(DevicePathByteSize(AsPath(Cat({kPci, Instance, kSata, kEnd}))), 24u);
  // A type-0 or zero-length node ends the walk without an end node.
  EXPECT_EQ(DevicePathByteSize(AsPath(Cat({kPci, {0x00, 0x01, 0x04, 0x00}, kEnd}))), 6u);
  // A zero length would never move the walk forward. Only the 6 bytes before the bad node are
  // counted.
  EXPECT_EQ(DevicePathByteSize(AsPath(Cat({kPci, {0x01, 0x01, 0x00, 0x00}, kEnd}))), 6u);
}

TEST(HelperDevicePathSize, BoundedSizeRefusesPathsThatDoNotEndInside) {
  const Bytes Good = Cat({kPci, kSata, kEnd});
  struct Case {
    const char *What;
    Bytes Path;
    // Bytes the walk may read from the start of the path. A limit of 64 over a 20-byte path works
    // because the end node stops the walk before the real data runs out.
    UINTN Limit;
    // Zero means refused: at a limit of 19 the last byte of the end node is outside, and a node
    // claiming 0x40 bytes cannot fit in 8.
    UINTN Expected;
  } Cases[] = {
      {"whole path inside", Good, Good.size(), 20},
      {"room to spare", Good, 64, 20},
      {"end node cut off", Good, 19, 0},
      {"node runs past the limit", Cat({{0x01, 0x01, 0x40, 0x00}, kEnd}), 8, 0},
      {"node shorter than its header", Cat({{0x01, 0x01, 0x02, 0x00}, kEnd}), 8, 0},
      {"type-0 node", Cat({{0x00, 0x01, 0x04, 0x00}, kEnd}), 8, 0},
      {"lone end node", kEnd, 4, 4},
      {"less than a header", kEnd, 3, 0},
  };
  for (const Case &C : Cases) {
    EXPECT_EQ(DevicePathByteSizeWithin(AsPath(C.Path), C.Limit), C.Expected) << C.What;
  }
  EXPECT_EQ(DevicePathByteSizeWithin(nullptr, 10), 0u);
}

using HelperDevicePath = HelperTest;

TEST_F(HelperDevicePath, CloneAddAndConcatBuildWellFormedPaths) {
  const Bytes Pci = Cat({kPci, kEnd});
  const Bytes Sata = Cat({kSata, kEnd});
  EXPECT_EQ(Take(CloneDevicePath(AsPath(Pci))), Pci);
  EXPECT_EQ(CloneDevicePath(nullptr), nullptr);

  // The second argument is a single node, so kSata is passed without an end node and the function
  // supplies one.
  EXPECT_EQ(Take(AddDevicePathNode(AsPath(Pci), AsPath(kSata))), Cat({kPci, kSata, kEnd}));
  EXPECT_EQ(Take(AddDevicePathNode(AsPath(Pci), nullptr)), Pci);
  EXPECT_EQ(Take(AddDevicePathNode(nullptr, AsPath(kSata))), Sata);
  EXPECT_EQ(Take(AddDevicePathNode(nullptr, nullptr)), kEnd);
  // A length of 3 is less than the four-byte header, so the node is refused and no path is built.
  const Bytes Short = {0x01, 0x01, 0x03, 0x00};
  EXPECT_EQ(AddDevicePathNode(AsPath(Pci), AsPath(Short)), nullptr);

  // The end node of the first path has to go, or readers would stop before the second path.
  EXPECT_EQ(Take(ConcatDevicePaths(AsPath(Pci), AsPath(Sata))), Cat({kPci, kSata, kEnd}));
  EXPECT_EQ(Take(ConcatDevicePaths(nullptr, AsPath(Sata))), Sata);
  EXPECT_EQ(Take(ConcatDevicePaths(AsPath(Pci), nullptr)), Pci);
  EXPECT_EQ(Take(ConcatDevicePaths(nullptr, nullptr)), kEnd);

  // A path cut short by a zero-length node is copied up to there and given an end node.
  const Bytes Cut = Cat({kPci, {0x01, 0x01, 0x00, 0x00}});
  EXPECT_EQ(Take(CloneDevicePath(AsPath(Cut))), Pci);

  P().FailAllocationNumber(1);
  EXPECT_EQ(ConcatDevicePaths(AsPath(Pci), AsPath(Sata)), nullptr);
}

TEST_F(HelperDevicePath, FilePathNodeStandsAloneOrFollowsTheHandlesPath) {
  // The length 0x0C is the four-byte header plus four CHAR16, the null included.
  const Bytes FileNode = {0x04, 0x04, 0x0C, 0x00, 'a', 0, '.', 0, 'e', 0, 0, 0};
  EXPECT_EQ(Take(BuildFilePathDevicePath(nullptr, u"a.e")), Cat({FileNode, kEnd}));

  // The handle's nodes are given without kEnd, and the joined path must still finish with exactly
  // one.
  EFI_HANDLE Device = P().NewHandleWithDevicePath(Cat({kPci, kSata}));
  EXPECT_EQ(Take(BuildFilePathDevicePath(Device, u"a.e")), Cat({kPci, kSata, FileNode, kEnd}));

  EXPECT_EQ(BuildFilePathDevicePath(nullptr, nullptr), nullptr);
  // 40000 characters and a null take 80002 bytes, and with the header 80006, above the 65535 that
  // the length field can hold.
  std::u16string Huge(40000, u'x');
  EXPECT_EQ(BuildFilePathDevicePath(nullptr, Huge.c_str()), nullptr) << "node length must fit 16 bits";
  P().FailAllocationNumber(2);  // the joined path, after the node
  EXPECT_EQ(BuildFilePathDevicePath(Device, u"a.e"), nullptr);
}

}  // namespace
