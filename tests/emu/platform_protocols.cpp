// The protocol database of the emulated platform.
#include <cstring>

#include "efi/Protocol/DevicePath.h"
#include "tests/emu/notify_probe.h"

namespace {

// Exercises the handle and protocol part of the boot services through the table that BS() returns,
// with P() as a shortcut for setting up handles and inspecting the result. A typical test installs
// interfaces, calls one service with good and bad arguments, and then checks both the status and
// what is left in the database. The helpers build device-path bytes and drain a notify
// registration one handle at a time. Handles and registrations carry over from step to step inside
// a test, so the order of the calls is part of what is checked.
class ProtocolTest : public PlatformTest {
 protected:
  // A device path of one vendor node (tag in the data) and the end node.
  std::vector<UINT8> VendorPath(UINT8 Tag) {
    // The node is 21 bytes long: a 4-byte header, the 16 bytes of the GUID and the tag. The length
    // is stored low byte first, hence 21, 0. Two paths with different tags differ in their last
    // byte alone.
    EFI_GUID G = TestGuid(9);
    std::vector<UINT8> Path{HARDWARE_DEVICE_PATH, HW_VENDOR_DP, 21, 0};
    const auto *B = reinterpret_cast<const UINT8 *>(&G);
    Path.insert(Path.end(), B, B + 16);
    Path.push_back(Tag);
    return Path;
  }
  // Takes the nodes by value, so the caller's vector stays without an end node and can still serve
  // as a prefix. The end node is 4 bytes, which is just a header.
  static std::vector<UINT8> WithEnd(std::vector<UINT8> Nodes) {
    Nodes.insert(Nodes.end(), {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0});
    return Nodes;
  }
  // Hands out the registration's next new handle through LocateHandleBuffer.
  EFI_HANDLE NextNew(VOID *Registration) {
    // Each call moves the registration on by one handle, so calling this twice gives two different
    // answers. A null result means that nothing new is waiting; another failure status also
    // returns null but fails the test first.
    UINTN Count = 0;
    EFI_HANDLE *Buffer = nullptr;
    EFI_STATUS Status = BS()->LocateHandleBuffer(ByRegisterNotify, nullptr, Registration, &Count, &Buffer);
    if (Status != EFI_SUCCESS) {
      EXPECT_EQ(Status, EFI_NOT_FOUND);
      return nullptr;
    }
    EXPECT_EQ(Count, 1u);
    EFI_HANDLE H = Buffer[0];
    // The service allocated the buffer from pool and the caller must free it. The handle was
    // copied out before that.
    BS()->FreePool(Buffer);
    return H;
  }
  // The addresses of these serve as interface pointers. The numbers in them are not read; the
  // tests compare pointers, so three distinct objects are enough.
  int IfaceA = 1, IfaceB = 2, IfaceC = 3;
};

TEST_F(ProtocolTest, AProtocolNotifyListenerRunsBeforeTheInstallReturns) {
  EFI_GUID Guid = TestGuid(1);
  bool Seen = false;
  VOID *Registration = nullptr;
  // The lookup runs inside the notification itself. It proves that the interface is already in the
  // database when listeners are signalled, and not just once the install has returned.
  NotifyProbe Probe{nullptr, "", [&](EFI_EVENT) {
                      VOID *Found = nullptr;
                      Seen = BS()->LocateProtocol(&Guid, nullptr, &Found) == EFI_SUCCESS && Found == &IfaceA;
                    }};
  EFI_EVENT Event = nullptr;
  BS()->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, ProbeNotify, &Probe, &Event);
  // The registration has to exist before the install below, because the signal goes out during
  // that install.
  ASSERT_EQ(BS()->RegisterProtocolNotify(&Guid, Event, &Registration), EFI_SUCCESS);
  EFI_HANDLE Handle = nullptr;
  ASSERT_EQ(BS()->InstallProtocolInterface(&Handle, &Guid, EFI_NATIVE_INTERFACE, &IfaceA), EFI_SUCCESS);
  EXPECT_TRUE(Seen);
  // One install gives one notification, so a listener may count its calls.
  EXPECT_EQ(Probe.Calls, 1);

  // The same through InstallMultiple, and for a NULL interface (an event-group signal).
  EFI_GUID Group = TestGuid(2);
  NotifyProbe GroupProbe{nullptr, ""};
  EFI_EVENT GroupEvent = nullptr;
  BS()->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, ProbeNotify, &GroupProbe, &GroupEvent);
  VOID *GroupReg = nullptr;
  BS()->RegisterProtocolNotify(&Group, GroupEvent, &GroupReg);
  EFI_HANDLE Signal = nullptr;
  // The first nullptr is the interface that belongs to Group, the second ends the argument list.
  // Dropping one of them would make the call read past its arguments.
  ASSERT_EQ(BS()->InstallMultipleProtocolInterfaces(&Signal, &Group, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_EQ(GroupProbe.Calls, 1);
  EXPECT_EQ(BS()->UninstallMultipleProtocolInterfaces(Signal, &Group, nullptr, nullptr), EFI_SUCCESS);
  // The events hold pointers to the probes, which are locals of this test. They are closed here,
  // before the probes go out of scope.
  BS()->CloseEvent(Event);
  BS()->CloseEvent(GroupEvent);
}

TEST_F(ProtocolTest, ByRegisterNotifyHandsOutEveryInstanceOnceInInstallOrder) {
  EFI_GUID Guid = TestGuid(3);
  // Installed ahead of the registration on purpose: it raises no notification for Probe, yet the
  // registration still hands it out.
  EFI_HANDLE Before = P().InstallProtocol(nullptr, Guid, &IfaceA);
  EFI_EVENT Event = nullptr;
  NotifyProbe Probe{nullptr, ""};
  BS()->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, ProbeNotify, &Probe, &Event);
  VOID *Registration = nullptr;
  BS()->RegisterProtocolNotify(&Guid, Event, &Registration);
  // The walk starts at the head of the list: what was there before comes first.
  EXPECT_EQ(NextNew(Registration), Before);
  EXPECT_EQ(NextNew(Registration), nullptr);

  EFI_HANDLE First = P().InstallProtocol(nullptr, Guid, &IfaceB);
  EFI_HANDLE Second = P().InstallProtocol(nullptr, Guid, &IfaceC);
  // Two calls for First and Second. The earlier install of Before is not counted.
  EXPECT_EQ(Probe.Calls, 2);

  // LocateHandle: a size query does not move the registration on.
  UINTN Size = 0;
  EXPECT_EQ(BS()->LocateHandle(ByRegisterNotify, nullptr, Registration, &Size, nullptr), EFI_BUFFER_TOO_SMALL);
  // Room for one handle is asked for although First and Second are both waiting, because this
  // search type returns a single handle per call.
  EXPECT_EQ(Size, sizeof(EFI_HANDLE));
  EFI_HANDLE Got = nullptr;
  EXPECT_EQ(BS()->LocateHandle(ByRegisterNotify, nullptr, Registration, &Size, &Got), EFI_SUCCESS);
  // Still First, so neither the size query nor the call that returned EFI_BUFFER_TOO_SMALL used it
  // up.
  EXPECT_EQ(Got, First);
  // An instance removed before it was handed out is skipped.
  EFI_HANDLE Third = P().InstallProtocol(nullptr, Guid, &IfaceA);
  // Second and Third are both waiting at this point. Taking Second away must not end the walk or
  // return a dead handle.
  EXPECT_EQ(BS()->UninstallProtocolInterface(Second, &Guid, &IfaceC), EFI_SUCCESS);
  EXPECT_EQ(NextNew(Registration), Third);
  EXPECT_EQ(NextNew(Registration), nullptr);

  // A reinstall counts as a new install; LocateProtocol walks the same registration.
  ASSERT_EQ(BS()->ReinstallProtocolInterface(Before, &Guid, &IfaceA, &IfaceB), EFI_SUCCESS);
  VOID *Iface = nullptr;
  // Before was handed out at the start of the test and comes round again because of the reinstall,
  // now with IfaceB. The second lookup finds nothing, so LocateProtocol moves the registration on
  // just as LocateHandle does.
  EXPECT_EQ(BS()->LocateProtocol(&Guid, Registration, &Iface), EFI_SUCCESS);
  EXPECT_EQ(Iface, &IfaceB);
  EXPECT_EQ(BS()->LocateProtocol(&Guid, Registration, &Iface), EFI_NOT_FOUND);
  BS()->CloseEvent(Event);
  // Closing the event ends its registration, and the old token is then a bad argument rather than
  // an empty search. This check has to stay last, since nothing can use the registration
  // afterwards.
  EXPECT_EQ(BS()->LocateHandle(ByRegisterNotify, nullptr, Registration, &Size, &Got), EFI_INVALID_PARAMETER);
}

TEST_F(ProtocolTest, InstallMultipleIsAllOrNothing) {
  EFI_GUID A = TestGuid(4);
  EFI_GUID B = TestGuid(5);
  // B is the protocol that will collide. The handle count is taken after this install, so that it
  // includes Existing.
  EFI_HANDLE Existing = P().InstallProtocol(nullptr, B, &IfaceB);
  size_t HandlesBefore = P().AllHandles().size();

  // B is already on the handle: nothing of the call stays.
  EFI_HANDLE Handle = Existing;
  // A comes first in the list and could be installed on its own. The collision on B therefore
  // tests that work already done is undone, not merely that the call stops.
  EXPECT_EQ(BS()->InstallMultipleProtocolInterfaces(&Handle, &A, &IfaceA, &B, &IfaceC, nullptr),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(P().ProtocolsOn(Existing).size(), 1u);

  // A new handle whose second pair repeats the first: no handle is left behind.
  EFI_HANDLE Fresh = nullptr;
  EXPECT_EQ(BS()->InstallMultipleProtocolInterfaces(&Fresh, &A, &IfaceA, &A, &IfaceB, nullptr), EFI_INVALID_PARAMETER);
  // The caller's handle variable is back to null too; a leftover value would point to a handle
  // that does not exist.
  EXPECT_EQ(Fresh, nullptr);
  EXPECT_EQ(P().AllHandles().size(), HandlesBefore);
  EXPECT_TRUE(P().HandlesWith(A).empty());
}

TEST_F(ProtocolTest, ADevicePathThatAnotherHandleCarriesIsAlreadyStarted) {
  std::vector<UINT8> Path = WithEnd(VendorPath(7));
  // Equal bytes at another address. The refusal below therefore has to come from comparing the
  // contents of the paths, not the pointers.
  std::vector<UINT8> Same = Path;
  EFI_HANDLE First = nullptr;
  ASSERT_EQ(BS()->InstallMultipleProtocolInterfaces(&First, &gEfiDevicePathProtocolGuid, Path.data(), nullptr),
            EFI_SUCCESS);
  EFI_GUID Other = TestGuid(6);
  EFI_HANDLE Second = nullptr;
  // Other stands before the device path, so there is a pair to take back when the duplicate path
  // is noticed.
  EXPECT_EQ(BS()->InstallMultipleProtocolInterfaces(&Second, &Other, &IfaceA, &gEfiDevicePathProtocolGuid, Same.data(),
                                                  nullptr),
            EFI_ALREADY_STARTED);
  EXPECT_EQ(Second, nullptr);
  EXPECT_TRUE(P().HandlesWith(Other).empty());
  // An uninstall is matched by interface pointer, so it must name Path.data() and not the equal
  // bytes in Same. It also takes the pointer out of the database before the vector is destroyed.
  EXPECT_EQ(BS()->UninstallMultipleProtocolInterfaces(First, &gEfiDevicePathProtocolGuid, Path.data(), nullptr),
            EFI_SUCCESS);
}

TEST_F(ProtocolTest, UninstallMultipleRemovesNothingWhenOnePairIsWrong) {
  EFI_GUID A = TestGuid(7);
  EFI_GUID B = TestGuid(8);
  EFI_HANDLE Handle = nullptr;
  BS()->InstallMultipleProtocolInterfaces(&Handle, &A, &IfaceA, &B, &IfaceB, nullptr);
  // The pair for A is right and comes first; B is installed with IfaceB, not IfaceC. Both
  // protocols must still be there afterwards.
  EXPECT_EQ(BS()->UninstallMultipleProtocolInterfaces(Handle, &A, &IfaceA, &B, &IfaceC, nullptr),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(P().ProtocolsOn(Handle).size(), 2u);
  EXPECT_EQ(BS()->UninstallMultipleProtocolInterfaces(Handle, &A, &IfaceA, &B, &IfaceB, nullptr), EFI_SUCCESS);
  // The last protocol gone, the handle is gone.
  VOID *Iface = nullptr;
  // EFI_INVALID_PARAMETER tells that the handle itself is unknown. A live handle that merely lacks
  // the protocol gives EFI_UNSUPPORTED, as the OpenProtocol test shows.
  EXPECT_EQ(BS()->HandleProtocol(Handle, &A, &Iface), EFI_INVALID_PARAMETER);
}

TEST_F(ProtocolTest, OpenProtocolKeepsOpenRecordsAndResolvesDriverConflicts) {
  EFI_GUID Guid = TestGuid(10);
  // Agents and child controllers have to be real handles, and a handle exists as long as it
  // carries a protocol. This GUID gives each of them one to carry.
  EFI_GUID AgentGuid = TestGuid(11);
  EFI_HANDLE Controller = P().InstallProtocol(nullptr, Guid, &IfaceA);
  EFI_HANDLE Driver1 = P().InstallProtocol(nullptr, AgentGuid, &IfaceB);
  EFI_HANDLE Driver2 = P().InstallProtocol(nullptr, AgentGuid, &IfaceC);
  EFI_HANDLE Child = P().InstallProtocol(nullptr, AgentGuid, &IfaceA);
  VOID *Iface = nullptr;

  EXPECT_EQ(BS()->OpenProtocol(Controller, &Guid, &Iface, Driver1, Controller, EFI_OPEN_PROTOCOL_BY_DRIVER),
            EFI_SUCCESS);
  EXPECT_EQ(Iface, &IfaceA);
  // The same driver asking again is told that it already has the protocol, while another driver is
  // denied. Callers tell the two cases apart by the status.
  EXPECT_EQ(BS()->OpenProtocol(Controller, &Guid, &Iface, Driver1, Controller, EFI_OPEN_PROTOCOL_BY_DRIVER),
            EFI_ALREADY_STARTED);
  EXPECT_EQ(BS()->OpenProtocol(Controller, &Guid, &Iface, Driver2, Controller, EFI_OPEN_PROTOCOL_BY_DRIVER),
            EFI_ACCESS_DENIED);
  // The denied open clears the output, so the pointer from an earlier open cannot be mistaken for
  // a result.
  EXPECT_EQ(Iface, nullptr);
  // A child's open can sit beside the driver's own open, as the controller handle of the record is
  // Child here and Controller there.
  EXPECT_EQ(BS()->OpenProtocol(Controller, &Guid, &Iface, Driver1, Child, EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER),
            EFI_SUCCESS);
  EXPECT_EQ(BS()->OpenProtocol(Controller, &Guid, &Iface, Driver2, nullptr, EFI_OPEN_PROTOCOL_GET_PROTOCOL),
            EFI_SUCCESS);
  // Agent, controller and attributes equal those of the call before, so this raises the count of
  // that record instead of adding one.
  EXPECT_EQ(BS()->OpenProtocol(Controller, &Guid, &Iface, Driver2, nullptr, EFI_OPEN_PROTOCOL_GET_PROTOCOL),
            EFI_SUCCESS);
  // A null interface pointer is accepted here because a test open hands nothing back.
  EXPECT_EQ(BS()->OpenProtocol(Controller, &Guid, nullptr, Driver2, Controller, EFI_OPEN_PROTOCOL_TEST_PROTOCOL),
            EFI_SUCCESS);
  EXPECT_EQ(BS()->OpenProtocol(Controller, &Guid, &Iface, Driver1, Controller, 0x40), EFI_INVALID_PARAMETER);
  // An open by driver needs an agent to own the record, so a null agent is refused.
  EXPECT_EQ(BS()->OpenProtocol(Controller, &Guid, &Iface, nullptr, Controller, EFI_OPEN_PROTOCOL_BY_DRIVER),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(BS()->OpenProtocol(Controller, &AgentGuid, &Iface, Driver1, Controller, EFI_OPEN_PROTOCOL_BY_DRIVER),
            EFI_UNSUPPORTED);

  EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *Entries = nullptr;
  UINTN Count = 0;
  ASSERT_EQ(BS()->OpenProtocolInformation(Controller, &Guid, &Entries, &Count), EFI_SUCCESS);
  // Five opens succeeded, but the two identical GET_PROTOCOL opens share a record, which leaves
  // four. The refused opens left no trace. Records are listed in the order in which they were
  // first made.
  ASSERT_EQ(Count, 4u);
  EXPECT_EQ(Entries[0].AgentHandle, Driver1);
  EXPECT_EQ(Entries[0].Attributes, EFI_OPEN_PROTOCOL_BY_DRIVER);
  EXPECT_EQ(Entries[1].ControllerHandle, Child);
  EXPECT_EQ(Entries[1].Attributes, EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
  EXPECT_EQ(Entries[2].AgentHandle, Driver2);
  EXPECT_EQ(Entries[2].OpenCount, 2u);
  EXPECT_EQ(Entries[3].Attributes, EFI_OPEN_PROTOCOL_TEST_PROTOCOL);
  BS()->FreePool(Entries);

  // Opened by a driver, the protocol cannot be uninstalled.
  EXPECT_EQ(BS()->UninstallProtocolInterface(Controller, &Guid, &IfaceA), EFI_ACCESS_DENIED);
  // Agent and controller together select the record. Closing Driver1 with Controller leaves its
  // record for Child in place, which is why the close with Child two steps later still succeeds.
  EXPECT_EQ(BS()->CloseProtocol(Controller, &Guid, Driver1, Controller), EFI_SUCCESS);
  EXPECT_EQ(BS()->CloseProtocol(Controller, &Guid, Driver1, Controller), EFI_NOT_FOUND);
  EXPECT_EQ(BS()->CloseProtocol(Controller, &Guid, Driver1, Child), EFI_SUCCESS);
  // With Driver1's record closed, the driver that was denied above now gets the protocol.
  EXPECT_EQ(BS()->OpenProtocol(Controller, &Guid, &Iface, Driver2, Controller, EFI_OPEN_PROTOCOL_BY_DRIVER),
            EFI_SUCCESS);
}

TEST_F(ProtocolTest, LocateHandleAnswersSizeQueriesAndListsInInstallOrder) {
  EFI_GUID Guid = TestGuid(12);
  EFI_GUID Other = TestGuid(13);
  // Late is the older handle but receives Guid after Early does. A list sorted by handle creation
  // would put it first, and the checks below would catch that.
  EFI_HANDLE Late = P().InstallProtocol(nullptr, Other, &IfaceA);
  EFI_HANDLE Early = P().InstallProtocol(nullptr, Guid, &IfaceB);
  P().InstallProtocol(Late, Guid, &IfaceC);  // older handle, newer install
  UINTN Size = 0;
  EXPECT_EQ(BS()->LocateHandle(ByProtocol, &Guid, nullptr, &Size, nullptr), EFI_BUFFER_TOO_SMALL);
  ASSERT_EQ(Size, 2 * sizeof(EFI_HANDLE));
  EFI_HANDLE Found[2] = {};
  ASSERT_EQ(BS()->LocateHandle(ByProtocol, &Guid, nullptr, &Size, Found), EFI_SUCCESS);
  EXPECT_EQ(Found[0], Early);
  EXPECT_EQ(Found[1], Late);
  VOID *First = nullptr;
  EXPECT_EQ(BS()->LocateProtocol(&Guid, nullptr, &First), EFI_SUCCESS);
  // A lookup without a registration returns the interface at the head of the same list, here the
  // one on Early.
  EXPECT_EQ(First, &IfaceB);
  EFI_GUID Absent = TestGuid(14);
  Size = 0;
  EXPECT_EQ(BS()->LocateHandle(ByProtocol, &Absent, nullptr, &Size, nullptr), EFI_NOT_FOUND);
  EXPECT_EQ(BS()->LocateProtocol(&Absent, nullptr, &First), EFI_NOT_FOUND);
  // A failed lookup overwrites the pointer from the successful one before it.
  EXPECT_EQ(First, nullptr);
  EXPECT_EQ(BS()->LocateHandle(ByProtocol, nullptr, nullptr, &Size, nullptr), EFI_INVALID_PARAMETER);

  EFI_GUID **Guids = nullptr;
  UINTN Count = 0;
  ASSERT_EQ(BS()->ProtocolsPerHandle(Late, &Guids, &Count), EFI_SUCCESS);
  ASSERT_EQ(Count, 2u);
  // The GUIDs of one handle also come in install order: Late got Other first and Guid second.
  EXPECT_TRUE(GuidEqual(Guids[0], &Other));
  EXPECT_TRUE(GuidEqual(Guids[1], &Guid));
  BS()->FreePool(Guids);

  // A reinstall counts as the newest install; an uninstall leaves the next one first.
  ASSERT_EQ(BS()->ReinstallProtocolInterface(Early, &Guid, &IfaceB, &IfaceA), EFI_SUCCESS);
  Size = sizeof(Found);
  ASSERT_EQ(BS()->LocateHandle(ByProtocol, &Guid, nullptr, &Size, Found), EFI_SUCCESS);
  // Early has moved behind Late, although its handle is the same as before. LocateProtocol follows
  // and now returns IfaceC.
  EXPECT_EQ(Found[0], Late);
  EXPECT_EQ(Found[1], Early);
  EXPECT_EQ(BS()->LocateProtocol(&Guid, nullptr, &First), EFI_SUCCESS);
  EXPECT_EQ(First, &IfaceC);
  ASSERT_EQ(BS()->UninstallProtocolInterface(Late, &Guid, &IfaceC), EFI_SUCCESS);
  EXPECT_EQ(BS()->LocateProtocol(&Guid, nullptr, &First), EFI_SUCCESS);
  EXPECT_EQ(First, &IfaceA);
  ASSERT_EQ(BS()->UninstallProtocolInterface(Early, &Guid, &IfaceA), EFI_SUCCESS);
  EXPECT_EQ(BS()->LocateProtocol(&Guid, nullptr, &First), EFI_NOT_FOUND);
  Size = 0;
  // With no instance left, a size query reports EFI_NOT_FOUND and not a needed size of zero.
  EXPECT_EQ(BS()->LocateHandle(ByProtocol, &Guid, nullptr, &Size, nullptr), EFI_NOT_FOUND);
}

TEST_F(ProtocolTest, LocateDevicePathFindsTheLongestPrefixOnANodeBoundary) {
  std::vector<UINT8> Root = VendorPath(1);
  std::vector<UINT8> Leaf = Root;
  std::vector<UINT8> Second = VendorPath(2);
  // Root is 21 bytes and Leaf 42, with Root as its exact prefix, so both handles match a query
  // below Leaf. Neither vector has an end node here.
  Leaf.insert(Leaf.end(), Second.begin(), Second.end());
  EFI_GUID Guid = TestGuid(15);
  EFI_HANDLE RootHandle = P().NewHandleWithDevicePath(Root);
  EFI_HANDLE LeafHandle = P().NewHandleWithDevicePath(Leaf);
  P().InstallProtocol(RootHandle, Guid, &IfaceA);
  P().InstallProtocol(LeafHandle, Guid, &IfaceB);

  std::vector<UINT8> Query = Leaf;
  // A file-path node of 8 bytes: the 4-byte header, then "a" and its terminator as 16-bit
  // characters. No handle carries this node, so it must be what remains of the query.
  std::vector<UINT8> File{MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, 8, 0, 'a', 0, 0, 0};
  Query.insert(Query.end(), File.begin(), File.end());
  Query = WithEnd(Query);
  auto *Path = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Query.data());
  EFI_HANDLE Device = nullptr;
  ASSERT_EQ(BS()->LocateDevicePath(&Guid, &Path, &Device), EFI_SUCCESS);
  EXPECT_EQ(Device, LeafHandle);
  // On success the path pointer is moved to the first unmatched node, here the file node at offset
  // 42.
  EXPECT_EQ(reinterpret_cast<UINT8 *>(Path), Query.data() + Leaf.size());

  // With the protocol only on the root, the root matches and the rest is left over.
  EXPECT_EQ(BS()->UninstallProtocolInterface(LeafHandle, &Guid, &IfaceB), EFI_SUCCESS);
  // The call before moved Path on, so it is set back to the start of the query. This time it stops
  // at offset 21, on the second vendor node.
  Path = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Query.data());
  ASSERT_EQ(BS()->LocateDevicePath(&Guid, &Path, &Device), EFI_SUCCESS);
  EXPECT_EQ(Device, RootHandle);
  EXPECT_EQ(reinterpret_cast<UINT8 *>(Path), Query.data() + Root.size());

  // A malformed path (a node shorter than its header) is refused.
  std::vector<UINT8> Bad{HARDWARE_DEVICE_PATH, HW_VENDOR_DP, 2, 0};
  Path = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Bad.data());
  EXPECT_EQ(BS()->LocateDevicePath(&Guid, &Path, &Device), EFI_INVALID_PARAMETER);
}

TEST_F(ProtocolTest, InstallAndUninstallCheckTheirArguments) {
  EFI_GUID Guid = TestGuid(16);
  EFI_HANDLE Handle = nullptr;
  EXPECT_EQ(BS()->InstallProtocolInterface(nullptr, &Guid, EFI_NATIVE_INTERFACE, &IfaceA), EFI_INVALID_PARAMETER);
  EXPECT_EQ(BS()->InstallProtocolInterface(&Handle, nullptr, EFI_NATIVE_INTERFACE, &IfaceA), EFI_INVALID_PARAMETER);
  ASSERT_EQ(BS()->InstallProtocolInterface(&Handle, &Guid, EFI_NATIVE_INTERFACE, &IfaceA), EFI_SUCCESS);
  EXPECT_EQ(BS()->InstallProtocolInterface(&Handle, &Guid, EFI_NATIVE_INTERFACE, &IfaceB), EFI_INVALID_PARAMETER);
  // The handle and the protocol exist but the interface differs, which gives EFI_NOT_FOUND. A
  // reinstall checks its old interface in the same way.
  EXPECT_EQ(BS()->UninstallProtocolInterface(Handle, &Guid, &IfaceB), EFI_NOT_FOUND);
  EXPECT_EQ(BS()->ReinstallProtocolInterface(Handle, &Guid, &IfaceB, &IfaceC), EFI_NOT_FOUND);
  int Bogus = 0;
  // A non-null pointer that was not issued as a handle. It must be refused instead of being taken
  // for an existing handle.
  EFI_HANDLE Stale = &Bogus;
  EXPECT_EQ(BS()->InstallProtocolInterface(&Stale, &Guid, EFI_NATIVE_INTERFACE, &IfaceA), EFI_INVALID_PARAMETER);
  EXPECT_EQ(BS()->UninstallProtocolInterface(Handle, &Guid, &IfaceA), EFI_SUCCESS);
  // The uninstall before this removed the last protocol and with it the handle, so the answer
  // changes from EFI_NOT_FOUND to EFI_INVALID_PARAMETER.
  EXPECT_EQ(BS()->UninstallProtocolInterface(Handle, &Guid, &IfaceA), EFI_INVALID_PARAMETER);
}

// The GUID is the key of the table list: a second install under it replaces the pointer in place,
// and a null pointer removes the entry. The checks read the system table directly, so its count
// and array must be up to date as soon as the call returns.
TEST_F(ProtocolTest, ConfigurationTablesAreAddedReplacedAndRemoved) {
  EFI_GUID Guid = TestGuid(17);
  EFI_SYSTEM_TABLE *St = P().SystemTable();
  ASSERT_EQ(BS()->InstallConfigurationTable(&Guid, &IfaceA), EFI_SUCCESS);
  ASSERT_EQ(St->NumberOfTableEntries, 1u);
  EXPECT_EQ(St->ConfigurationTable[0].VendorTable, &IfaceA);
  BS()->InstallConfigurationTable(&Guid, &IfaceB);
  EXPECT_EQ(St->NumberOfTableEntries, 1u);
  EXPECT_EQ(St->ConfigurationTable[0].VendorTable, &IfaceB);
  EXPECT_EQ(BS()->InstallConfigurationTable(&Guid, nullptr), EFI_SUCCESS);
  EXPECT_EQ(St->NumberOfTableEntries, 0u);
  // Removing an entry that is already gone is an error, not a silent success.
  EXPECT_EQ(BS()->InstallConfigurationTable(&Guid, nullptr), EFI_NOT_FOUND);
}

}  // namespace
