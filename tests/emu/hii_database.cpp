// The emulated HII Database: package lists, notifications, listing and export.
#include "tests/emu/hii_fixtures.h"

namespace hiitest {
namespace {

// Checks the HII Database protocol by adding, updating, removing, listing and exporting package
// lists built byte by byte. The helpers build small packages whose bytes can be compared directly
// with an export. Watch registers for notifications, which collect in Seen, and OnNotify lets a
// test act while a notification is still running. Registration therefore has to come before the
// change that a test wants to observe. Many checks concern order: which packages are announced
// first, and what the database still holds at that moment.
class HiiDatabaseTest : public HiiTest {
 protected:
  Bytes Strings(const std::string &Language, const std::u16string &Text) {
    // A single string with id 1, so packages differ only in their language and text.
    return StringPackage(Language, {{1, Text}});
  }
  Bytes Forms() { return FormPackage(G(9), {VarStore(G(10), 1, 4, "Setup")}); }
  // The body is the GUID followed by one payload byte, so an old and a new package of the same
  // GUID can be told apart in an export.
  Bytes GuidPackage(UINT8 N, UINT8 Payload) {
    Bytes Body;
    PutGuid(&Body, G(N));
    Body.push_back(Payload);
    return Package(EFI_HII_PACKAGE_TYPE_GUID, Body);
  }
};

TEST_F(HiiDatabaseTest, NewPackageListNotifiesEachPackageAndExportsTheListWithTheDriversDevicePath) {
  // The path is given without an end node, and the export below shows it with 7F FF 04 00 added.
  EFI_HANDLE Driver = P().NewHandleWithDevicePath({1, 4, 20, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
  Watch(EFI_HII_PACKAGE_FORMS, EFI_HII_DATABASE_NOTIFY_NEW_PACK);
  // The mask also asks for removals, but adding a list must produce only NEW_PACK events.
  Watch(EFI_HII_PACKAGE_STRINGS, EFI_HII_DATABASE_NOTIFY_NEW_PACK | EFI_HII_DATABASE_NOTIFY_REMOVE_PACK);
  Bytes L = List(G(1), {Forms(), Strings("en-US", u"Main")});
  EFI_HII_HANDLE Handle = nullptr;
  ASSERT_EQ(NewList(L, Driver, &Handle), EFI_SUCCESS);
  ASSERT_NE(Handle, nullptr);

  // One event per package, in list order. Each carries the whole package, header included, and the
  // handle that the caller receives afterwards.
  ASSERT_EQ(Seen.size(), 2u);
  EXPECT_EQ(Seen[0].Type, EFI_HII_PACKAGE_FORMS);
  EXPECT_EQ(Seen[0].Kind, (UINTN)EFI_HII_DATABASE_NOTIFY_NEW_PACK);
  EXPECT_EQ(Seen[0].Package, Forms());
  EXPECT_EQ(Seen[1].Type, EFI_HII_PACKAGE_STRINGS);
  EXPECT_EQ(Seen[1].Handle, Handle);

  EFI_HANDLE Owner = nullptr;
  EXPECT_EQ(Db()->GetPackageListHandle(Db(), Handle, &Owner), EFI_SUCCESS);
  EXPECT_EQ(Owner, Driver);

  // The export is the list with a device-path package (the driver's path) before END.
  Bytes Exported = Export(Handle);
  Bytes Path = {1, 4, 20, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 0x7F, 0xFF, 4, 0};
  // The driver's path appears as a package of its own after the caller's packages, so the export
  // is longer than the list that was registered.
  EXPECT_EQ(Exported, List(G(1), {Forms(), Strings("en-US", u"Main"), Package(EFI_HII_PACKAGE_DEVICE_PATH, Path)}));
}

TEST_F(HiiDatabaseTest, ANotifyFunctionCanExportTheListThatIsBeingAdded) {
  Watch(EFI_HII_PACKAGE_FORMS, EFI_HII_DATABASE_NOTIFY_NEW_PACK);
  Bytes InsideExport;
  // The list is exported from inside the notification, before NewPackageList has returned its
  // handle, so the handle is taken from the event.
  OnNotify = [&](const SeenNotify &N) { InsideExport = Export(N.Handle); };
  Bytes L = List(G(1), {Strings("en-US", u"A"), Forms()});
  EFI_HII_HANDLE Handle = nullptr;
  ASSERT_EQ(NewList(L, nullptr, &Handle), EFI_SUCCESS);
  // The complete list is already readable at this point. No driver handle was given, so no device
  // path package is added and the bytes match exactly.
  EXPECT_EQ(InsideExport, L);
  // One export through the helper takes two protocol calls, the first for the size and the second
  // for the data.
  EXPECT_EQ(Hii.CallCount("ExportPackageLists"), 2u);
}

TEST_F(HiiDatabaseTest, UpdateReplacesPackagesOfTheTypesItCarriesWithRemoveThenAdd) {
  EFI_HII_HANDLE Handle = nullptr;
  // Two string packages and two GUID packages show how replacement works: string packages go by
  // type, GUID packages by their GUID.
  ASSERT_EQ(NewList(List(G(1), {Forms(), Strings("en-US", u"Old"), Strings("fr-FR", u"Vieux"), GuidPackage(5, 1),
                                GuidPackage(6, 1)}),
                    nullptr, &Handle),
            EFI_SUCCESS);
  Watch(EFI_HII_PACKAGE_STRINGS, EFI_HII_DATABASE_NOTIFY_REMOVE_PACK | EFI_HII_DATABASE_NOTIFY_ADD_PACK);
  Watch(EFI_HII_PACKAGE_FORMS, EFI_HII_DATABASE_NOTIFY_REMOVE_PACK | EFI_HII_DATABASE_NOTIFY_ADD_PACK);
  EFI_GUID Five = G(5);
  // The filter limits this registration to GUID 5. The package with GUID 6 stays in the list
  // anyway, as the export shows.
  Watch(EFI_HII_PACKAGE_TYPE_GUID, EFI_HII_DATABASE_NOTIFY_REMOVE_PACK | EFI_HII_DATABASE_NOTIFY_ADD_PACK, &Five);

  Bytes Update = List(G(1), {Strings("en-US", u"New"), GuidPackage(5, 2)});
  ASSERT_EQ(Db()->UpdatePackageList(Db(), Handle, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(Update.data())),
            EFI_SUCCESS);

  // Both old string packages and the GUID package of the same GUID go, then the new ones come.
  std::vector<std::pair<UINT8, UINTN>> Order;
  // Only type and kind are kept, which makes the order of events comparable in a single check.
  for (auto &N : Seen) Order.emplace_back(N.Type, N.Kind);
  std::vector<std::pair<UINT8, UINTN>> Want = {
      {EFI_HII_PACKAGE_STRINGS, EFI_HII_DATABASE_NOTIFY_REMOVE_PACK},
      {EFI_HII_PACKAGE_STRINGS, EFI_HII_DATABASE_NOTIFY_REMOVE_PACK},
      {EFI_HII_PACKAGE_TYPE_GUID, EFI_HII_DATABASE_NOTIFY_REMOVE_PACK},
      {EFI_HII_PACKAGE_STRINGS, EFI_HII_DATABASE_NOTIFY_ADD_PACK},
      {EFI_HII_PACKAGE_TYPE_GUID, EFI_HII_DATABASE_NOTIFY_ADD_PACK},
  };
  EXPECT_EQ(Order, Want);
  // Packages that were not replaced keep their order and move to the front, and the new ones
  // follow in the order of the update.
  EXPECT_EQ(Export(Handle), List(G(1), {Forms(), GuidPackage(6, 1), Strings("en-US", u"New"), GuidPackage(5, 2)}));
  EFI_STATUS Status;
  // French is gone although the update carried only English, because an update replaces all string
  // packages and not just those of the same language.
  Get(Handle, "fr-FR", 1, &Status);
  EXPECT_EQ(Status, EFI_INVALID_LANGUAGE);
}

TEST_F(HiiDatabaseTest, RemoveNotifiesWhileTheListCanStillBeExportedThenForgetsTheHandle) {
  EFI_HII_HANDLE Handle = nullptr;
  Bytes L = List(G(1), {Forms()});
  ASSERT_EQ(NewList(L, nullptr, &Handle), EFI_SUCCESS);
  Watch(EFI_HII_PACKAGE_FORMS, EFI_HII_DATABASE_NOTIFY_REMOVE_PACK);
  Bytes InsideExport;
  // The export runs during the removal notice. It would fail if the database dropped the list
  // before it told its listeners.
  OnNotify = [&](const SeenNotify &N) { InsideExport = Export(N.Handle); };
  ASSERT_EQ(Db()->RemovePackageList(Db(), Handle), EFI_SUCCESS);
  ASSERT_EQ(Seen.size(), 1u);
  EXPECT_EQ(Seen[0].Kind, (UINTN)EFI_HII_DATABASE_NOTIFY_REMOVE_PACK);
  EXPECT_EQ(InsideExport, L);

  UINTN Size = 0;
  EFI_HANDLE Owner;
  // The old handle is now unknown to export, lookup and a second removal alike, and each of them
  // reports this instead of acting.
  EXPECT_EQ(Db()->ExportPackageLists(Db(), Handle, &Size, nullptr), EFI_NOT_FOUND);
  EXPECT_EQ(Db()->GetPackageListHandle(Db(), Handle, &Owner), EFI_NOT_FOUND);
  EXPECT_EQ(Db()->RemovePackageList(Db(), Handle), EFI_NOT_FOUND);
}

TEST_F(HiiDatabaseTest, ListPackageListsFiltersByTypeAndGuidAndReportsTheSizeItNeeds) {
  EFI_HII_HANDLE A = nullptr, B = nullptr;
  ASSERT_EQ(NewList(List(G(1), {Forms(), GuidPackage(5, 0)}), nullptr, &A), EFI_SUCCESS);
  ASSERT_EQ(NewList(List(G(2), {Strings("en-US", u"x")}), nullptr, &B), EFI_SUCCESS);

  EFI_HII_HANDLE Handles[4] = {};
  UINTN Length = 0;
  // A length of 0 with a null buffer is a size query. The answer is in bytes, not in handles.
  EXPECT_EQ(Db()->ListPackageLists(Db(), EFI_HII_PACKAGE_TYPE_ALL, nullptr, &Length, nullptr), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Length, 2 * sizeof(EFI_HII_HANDLE));
  // Reuses the length from the query, so the buffer is offered at exactly the needed size. Handles
  // come in order of registration.
  ASSERT_EQ(Db()->ListPackageLists(Db(), EFI_HII_PACKAGE_TYPE_ALL, nullptr, &Length, Handles), EFI_SUCCESS);
  EXPECT_EQ(Handles[0], A);
  EXPECT_EQ(Handles[1], B);

  // Each call overwrites Length, so it is set back to the full capacity before the next one.
  Length = sizeof(Handles);
  ASSERT_EQ(Db()->ListPackageLists(Db(), EFI_HII_PACKAGE_STRINGS, nullptr, &Length, Handles), EFI_SUCCESS);
  EXPECT_EQ(Length, sizeof(EFI_HII_HANDLE));
  EXPECT_EQ(Handles[0], B);

  EFI_GUID Five = G(5), Six = G(6);
  Length = sizeof(Handles);
  ASSERT_EQ(Db()->ListPackageLists(Db(), EFI_HII_PACKAGE_TYPE_GUID, &Five, &Length, Handles), EFI_SUCCESS);
  EXPECT_EQ(Handles[0], A);
  Length = sizeof(Handles);
  // No match is reported as EFI_NOT_FOUND and not as success with an empty list, for an unknown
  // GUID as for an absent type.
  EXPECT_EQ(Db()->ListPackageLists(Db(), EFI_HII_PACKAGE_TYPE_GUID, &Six, &Length, Handles), EFI_NOT_FOUND);
  EXPECT_EQ(Db()->ListPackageLists(Db(), EFI_HII_PACKAGE_SIMPLE_FONTS, nullptr, &Length, Handles), EFI_NOT_FOUND);

  // Argument errors.
  EXPECT_EQ(Db()->ListPackageLists(Db(), EFI_HII_PACKAGE_TYPE_GUID, nullptr, &Length, Handles), EFI_INVALID_PARAMETER);
  // A GUID filter belongs to the GUID type alone: it is required there and refused with any other
  // type tried here.
  EXPECT_EQ(Db()->ListPackageLists(Db(), EFI_HII_PACKAGE_FORMS, &Five, &Length, Handles), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Db()->ListPackageLists(Db(), EFI_HII_PACKAGE_FORMS, nullptr, nullptr, Handles), EFI_INVALID_PARAMETER);
  // A null buffer is allowed only with length 0. A non-zero length claims space that does not
  // exist.
  Length = 8;
  EXPECT_EQ(Db()->ListPackageLists(Db(), EFI_HII_PACKAGE_FORMS, nullptr, &Length, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(HiiDatabaseTest, ExportOfAllListsConcatenatesThemAndReportsTheSizeItNeeds) {
  EFI_HII_HANDLE A, B;
  Bytes La = List(G(1), {Forms()}), Lb = List(G(2), {Strings("en-US", u"x")});
  ASSERT_EQ(NewList(La, nullptr, &A), EFI_SUCCESS);
  ASSERT_EQ(NewList(Lb, nullptr, &B), EFI_SUCCESS);
  Bytes Both = La;
  Both.insert(Both.end(), Lb.begin(), Lb.end());
  // A null handle stands for all lists, which are placed one after another in order of
  // registration without padding.
  EXPECT_EQ(Export(nullptr), Both);

  // One byte too small is enough to fail, and Size then returns the full length needed.
  Bytes Small(La.size() - 1);
  UINTN Size = Small.size();
  EXPECT_EQ(Db()->ExportPackageLists(Db(), A, &Size, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(Small.data())),
            EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, La.size());
  Size = 4;
  EXPECT_EQ(Db()->ExportPackageLists(Db(), A, &Size, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Db()->ExportPackageLists(Db(), A, nullptr, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(HiiDatabaseTest, UnregisteredNotifyFunctionsAreNoLongerCalledEvenWhenUnregisteredInsideANotification) {
  EFI_HANDLE First = Watch(EFI_HII_PACKAGE_FORMS, EFI_HII_DATABASE_NOTIFY_NEW_PACK);
  EFI_HANDLE Second = Watch(EFI_HII_PACKAGE_FORMS, EFI_HII_DATABASE_NOTIFY_NEW_PACK);
  // The first call unregisters the second registration before it would run.
  OnNotify = [&](const SeenNotify &) {
    // Seen already contains the current event when this runs, so the size is 1 only in the first
    // call, and Second is unregistered just once.
    if (Seen.size() == 1) {
      EXPECT_EQ(Db()->UnregisterPackageNotify(Db(), Second), EFI_SUCCESS);
    }
  };
  EFI_HII_HANDLE Handle;
  ASSERT_EQ(NewList(List(G(1), {Forms()}), nullptr, &Handle), EFI_SUCCESS);
  // Both registrations matched the package, but the second was removed while the first was being
  // served, so it must not run any more.
  EXPECT_EQ(Seen.size(), 1u);

  EXPECT_EQ(Db()->UnregisterPackageNotify(Db(), First), EFI_SUCCESS);
  EXPECT_EQ(Db()->UnregisterPackageNotify(Db(), First), EFI_NOT_FOUND);
  EXPECT_EQ(Db()->UnregisterPackageNotify(Db(), nullptr), EFI_INVALID_PARAMETER);
  // A new list with no listener left: Seen stays at one entry and the registration count drops to
  // zero.
  ASSERT_EQ(NewList(List(G(2), {Forms()}), nullptr, &Handle), EFI_SUCCESS);
  EXPECT_EQ(Seen.size(), 1u);
  EXPECT_EQ(Hii.NotifyRegistrationCount(), 0u);
}

TEST_F(HiiDatabaseTest, RegisterPackageNotifyRefusesBadArguments) {
  EFI_HANDLE Handle;
  EFI_GUID Guid = G(3);
  // In turn: no function, no place for the handle, a GUID with a type that takes none, the GUID
  // type without a GUID, and an empty event mask. The count at the end proves that none of them
  // left a registration behind.
  EXPECT_EQ(Db()->RegisterPackageNotify(Db(), EFI_HII_PACKAGE_FORMS, nullptr, nullptr, 1, &Handle), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Db()->RegisterPackageNotify(Db(), EFI_HII_PACKAGE_FORMS, nullptr, &Record, 1, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Db()->RegisterPackageNotify(Db(), EFI_HII_PACKAGE_FORMS, &Guid, &Record, 1, &Handle), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Db()->RegisterPackageNotify(Db(), EFI_HII_PACKAGE_TYPE_GUID, nullptr, &Record, 1, &Handle),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(Db()->RegisterPackageNotify(Db(), EFI_HII_PACKAGE_FORMS, nullptr, &Record, 0, &Handle), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Hii.NotifyRegistrationCount(), 0u);
}

TEST_F(HiiDatabaseTest, TheSameListGuidFromTheSameDriverIsRefusedButAnotherDriverMayRegisterIt) {
  EFI_HANDLE One = P().NewHandleWithDevicePath({1, 4, 20, 0, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9});
  EFI_HII_HANDLE A, B, C = nullptr;
  Bytes L = List(G(1), {Forms()});
  ASSERT_EQ(NewList(L, One, &A), EFI_SUCCESS);
  // The driver handle and the list GUID together identify a list. The refused call leaves the
  // output handle as it was.
  EXPECT_EQ(NewList(L, One, &C), EFI_INVALID_PARAMETER);
  EXPECT_EQ(C, nullptr);
  // Having no driver handle counts as a different owner, so the same bytes are accepted and get a
  // handle of their own.
  ASSERT_EQ(NewList(L, nullptr, &B), EFI_SUCCESS);
  EXPECT_NE(A, B);
  EXPECT_EQ(Hii.PackageListHandles().size(), 2u);
}

TEST_F(HiiDatabaseTest, InjectedFailuresAreReturnedWithoutActing) {
  // The failure applies to the next call only. The same list is refused first, without being
  // stored, and accepted on the second try.
  Hii.FailNext("NewPackageList", EFI_OUT_OF_RESOURCES);
  EFI_HII_HANDLE Handle = nullptr;
  EXPECT_EQ(NewList(List(G(1), {Forms()}), nullptr, &Handle), EFI_OUT_OF_RESOURCES);
  EXPECT_TRUE(Hii.PackageListHandles().empty());
  EXPECT_EQ(NewList(List(G(1), {Forms()}), nullptr, &Handle), EFI_SUCCESS);
  // The failed call is logged as well, with the injected status, so a test can see that it was
  // attempted.
  ASSERT_EQ(Hii.Calls().size(), 2u);
  EXPECT_EQ(Hii.Calls()[0].Status, EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Hii.Calls()[1].Member, "NewPackageList");
}

}  // namespace
}  // namespace hiitest
