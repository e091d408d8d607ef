// The board's NVMe driver: drive information, a standard-method form with
// storage expressions, and links into the other formsets.
#include "tools/board/BoardDrivers.h"
#include "tools/board/FormBuilder.h"
#include "tools/hiibuild/PackageList.h"

namespace board {

const EFI_GUID kNvmeDeviceGuid = {0x369C22D6, 0xC7DF, 0x461E, {0x8C, 0x22, 0x84, 0x4B, 0x51, 0xD7, 0xC1, 0xB7}};

namespace {
const EFI_GUID kNvmeStoreGuid = {0x2331C90A, 0x6A2D, 0x4465, {0x84, 0x4F, 0x78, 0xA8, 0xB7, 0xDF, 0xC8, 0xCE}};
constexpr EFI_VARSTORE_ID kStoreNvme = 1;
constexpr EFI_FORM_ID kFormNvme = 0x0001;
constexpr EFI_FORM_ID kFormDriveDetails = 0x0002;
constexpr EFI_FORM_ID kFormNamespaces = 0x0003;
// Byte offsets into the 16-byte store below. The threshold is two bytes wide and fills bytes 2 and
// 3; the other two questions take one byte each, so byte 1 stays unused.
enum NvmeOffset : UINT16 { kPowerState = 0, kTemperatureThreshold = 2, kNamespaceCount = 4 };
}  // namespace

PlatformDriver BuildNvmeDriver() {
  FormSetBuilder b(kNvmeFormSetGuid, "NVMe Configuration", "NVMe drives and their settings.");
  // The store is not backed by an NVRAM variable. Its 16 bytes start at zero, and the questions
  // below then fill in their standard defaults.
  b.BufferStore(kStoreNvme, kNvmeStoreGuid, "NvmeConfig", 16, false, 0);

  b.BeginForm(kFormNvme, "NVMe Configuration");
  b.Subtitle("NVMe drives");
  b.Text("M.2_1", "The drive in the first M.2 slot.", "Demo NVMe SSD 512GB");
  b.Ref("Drive Details", "Settings of the drive.", kFormDriveDetails);
  b.Ref("Namespace Management", "Namespaces of the drive.", kFormNamespaces);
  // The target lies in the main setup formset, so the link needs that formset's GUID as well as
  // the form id.
  b.Ref3("SATA Configuration", "The SATA ports of the board.", kMainFormSetGuid, 0x2762);
  // The device path must carry the same GUID that the network driver passes to Finish, and 0x0001
  // must match that driver's form id; otherwise the link has no target.
  b.Ref4("Network Stack Configuration", "Network boot settings.", kNetworkFormSetGuid, 0x0001,
         "VenHw(" + hiibuild::GuidToString(kNetworkDeviceGuid) + ")");
  b.EndForm();

  // A standard-method form: its temperature threshold goes through READ and WRITE.
  b.BeginFormMap(kFormDriveDetails, "Drive Details");
  // The extra opcode goes inside the question's scope and ties its storage to the device path of
  // this driver's own device.
  b.OneOf({"Power State", "Highest power state the drive may use.", kStoreNvme, kPowerState}, 1,
          {{"PS0 (full power)", 0}, {"PS1", 1}, {"PS2", 2}}, 0, 0,
          [&] { b.W().VarStoreDevice(b.S("VenHw(" + hiibuild::GuidToString(kNvmeDeviceGuid) + ")")); });
  // The default of 70 is stored little-endian as 0x46, 0x00 at offsets 2 and 3.
  b.Numeric({"Temperature Threshold", "Warn above this drive temperature in degrees Celsius.", kStoreNvme,
             kTemperatureThreshold},
            2, 40, 90, 1, 70, 70, false, [&] {
              // READ and WRITE each open a scope, so each needs its own END before the builder
              // closes the question. Both expressions yield just THIS, so the value passes through
              // unchanged in either direction.
              b.W().Read();
              b.W().Op(EFI_IFR_THIS_OP);
              b.W().End();
              b.W().Write();
              b.W().Op(EFI_IFR_THIS_OP);
              b.W().End();
            });
  // The callback flag puts this action on the driver's interactive list, together with the
  // form-apply request it answers with on CHANGED.
  b.Action("Run Self-Test", "Start the drive's short self-test.", EFI_IFR_FLAG_CALLBACK,
           EFI_BROWSER_ACTION_REQUEST_FORM_APPLY);
  b.EndForm();

  // Namespace management is offered only while the drive reports namespaces:
  // a condition at formset level around the form.
  b.SuppressIf([&] { b.W().Op(EFI_IFR_FALSE_OP); },
               [&] {
                 // The form begins and ends within the lambda, so its scope nests wholly inside
                 // the condition's scope.
                 b.BeginForm(kFormNamespaces, "Namespace Management");
                 b.Numeric({"Namespaces", "Number of namespaces.", kStoreNvme, kNamespaceCount,
                            EFI_IFR_FLAG_READ_ONLY},
                           1, 1, 16, 1, 1, 1);
                 b.EndForm();
               });
  return b.Finish("NvmeDrives", kNvmeDeviceGuid);
}

}  // namespace board
