// Puts the dynamic package handling into the state the HII database leaves when a
// notification arrived and was dropped again: the change flag set, nothing queued.
#ifndef TESTS_COMMON_PACKAGE_CHANGES_H
#define TESTS_COMMON_PACKAGE_CHANGES_H

#include "setup_model/DynamicPackage.h"

inline EFI_STATUS MarkPackagesChangedWithEmptyQueue(VOID) {
  const EFI_STATUS Status = PackageNotifyCallback(0, NULL, NULL, NULL, EFI_HII_DATABASE_NOTIFY_REMOVE_PACK);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  DropQueuedPackageNotifications();
  return EFI_SUCCESS;
}

#endif  // TESTS_COMMON_PACKAGE_CHANGES_H
