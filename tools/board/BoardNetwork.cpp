// The board's network stack driver: its settings live in a name/value store.
#include "tools/board/BoardDrivers.h"
#include "tools/board/FormBuilder.h"

namespace board {

const EFI_GUID kNetworkDeviceGuid = {0x853CA4A7, 0xBF3F, 0x424D, {0xAA, 0x43, 0x00, 0x43, 0x27, 0x54, 0xA3, 0xCE}};

namespace {
const EFI_GUID kNetworkStoreGuid = {0x9C52ED13, 0x597D, 0x48CE, {0xA5, 0x3C, 0x05, 0xEB, 0x91, 0xBB, 0x85, 0xA9}};
// The id must not be 0, because the builder takes store 0 to mean a question without storage.
constexpr EFI_VARSTORE_ID kStoreNetwork = 1;
// The NVMe driver's link to this form uses the literal 0x0001, so the two values must change
// together.
constexpr EFI_FORM_ID kFormNetwork = 0x0001;
}  // namespace

PlatformDriver BuildNetworkDriver() {
  FormSetBuilder b(kNetworkFormSetGuid, "Network Stack Configuration", "IPv4 and IPv6 network boot settings.");
  b.NameValueStore(kStoreNetwork, kNetworkStoreGuid);

  b.BeginForm(kFormNetwork, "Network Stack Configuration");
  // The returned question id feeds the condition below. Both defaults are off, so the value
  // NetworkStack starts as a single zero byte.
  EFI_QUESTION_ID stack =
      b.CheckBox({"Network Stack", "Start the UEFI network stack.", kStoreNetwork, 0, 0, "NetworkStack"}, false,
                 false);
  // The second lambda's questions are hidden while the checkbox holds 0, which is also its
  // starting value. Hidden questions still get their entries in the store, since the builder runs
  // the lambda once while building.
  b.SuppressIf([&] { b.W().EqIdVal(stack, 0); },
               [&] {
                 b.OneOf({"Ipv4 PXE Support", "Network boot over IPv4.", kStoreNetwork, 0, 0, "Ipv4Pxe"}, 1,
                         {{"Disabled", 0}, {"Enabled", 1}}, 1, 1);
                 b.OneOf({"Ipv6 PXE Support", "Network boot over IPv6.", kStoreNetwork, 0, 0, "Ipv6Pxe"}, 1,
                         {{"Disabled", 0}, {"Enabled", 1}}, 0, 0);
                 b.Numeric({"PXE boot wait time", "Seconds to wait for Esc before a network boot (0 to 5).",
                            kStoreNetwork, 0, 0, "PxeWaitTime"},
                           1, 0, 5, 1, 0, 0);
                 // The lower bound is 1, so the default of 1 for both default classes is also the
                 // smallest count a user can enter.
                 b.Numeric({"Media detect count", "Times to check for a network cable (1 to 50).", kStoreNetwork, 0,
                            0, "MediaDetectCount"},
                           1, 1, 50, 1, 1, 1);
                 // The limit of 32 characters reserves 64 zero bytes for the value, two per
                 // character.
                 b.String({"HTTP Boot URI", "Address of the HTTP boot image.", kStoreNetwork, 0, 0, "HttpBootUri"},
                          0, 32);
                 b.Action("Renew DHCP Lease", "Ask the DHCP server for a new address.", EFI_IFR_FLAG_CALLBACK,
                          EFI_BROWSER_ACTION_REQUEST_NONE);
               });
  b.EndForm();
  return b.Finish("NetworkStack", kNetworkDeviceGuid);
}

}  // namespace board
