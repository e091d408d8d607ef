// The board's main setup driver: one formset with the top-level tabs (Main,
// OC Tweak, Advanced, Monitor, Boot, Tool, Exit) and their sub-forms.
#include "efi/Guids.h"
#include "tools/board/BoardDrivers.h"
#include "tools/board/FormBuilder.h"
#include "tools/setupdata/ExitKeys.h"

namespace board {

// A const at namespace scope is local to its file unless an earlier declaration makes it extern.
// BoardDrivers.h holds that declaration, so its include must stay above this definition or other
// files fail to link.
const EFI_GUID kMainSetupDeviceGuid = {0xA480DC57, 0xA5F5, 0x4F81, {0xAD, 0x90, 0xB3, 0x28, 0xBA, 0xB9, 0x59, 0x0D}};

namespace {

// These three GUIDs name variable stores. A store is identified by GUID and name together, so each
// must stay paired with the name it gets in BuildMainSetupDriver.
const EFI_GUID kOcProfileGuid = {0x898C3E4D, 0x5A70, 0x4465, {0xB2, 0x7A, 0xFD, 0xB5, 0xFD, 0x6E, 0xFF, 0xF6}};
const EFI_GUID kHwMonitorGuid = {0x75FC1EB6, 0xB054, 0x4D3D, {0xB7, 0x60, 0x5C, 0xD0, 0xCC, 0x87, 0xAB, 0x0F}};
const EFI_GUID kResetRequestGuid = {0x895EAED8, 0x9F4D, 0x4453, {0x87, 0xE9, 0xAA, 0x20, 0x9B, 0x1B, 0x0F, 0x76}};

// The bits are those of UEFI variable attributes: 1 non-volatile, 2 boot-service access, 4 runtime
// access. So 0x7 is 1 + 2 + 4, and 0x3 lacks the runtime bit, which keeps the variable out of the
// operating system's reach.
constexpr UINT32 kNvBsRt = 0x7;  // non-volatile, boot-service and runtime access
constexpr UINT32 kNvBs = 0x3;    // non-volatile, boot-service access only (secrets)
// 2 + 4 without the non-volatile bit: a variable with these attributes is lost at the next reset.
constexpr UINT32 kBsRt = 0x6;

// Varstore ids of the formset.
enum : EFI_VARSTORE_ID {
  // A question names its store by one of these numbers, and BuildMainSetupDriver declares a store
  // for each. Ids must be unique in the formset and not 0, which IFR reads as "no storage".
  // kResetRequestVarStoreId comes from a header and shares the same number space, so a new id here
  // must not collide with it.
  kStoreSetup = 1,
  kStoreSecureBoot = 2,
  kStorePassword = 3,
  kStoreTimeout = 4,
  kStoreOcProfile = 5,
  kStoreHwMonitor = 6,
  kStoreExitKeys = 7,
};

// Byte offsets in "Setup" (452 bytes). Bytes 40, 434, 435 and 440-444 are
// also read by the boot side.
enum SetupOffset : UINT16 {
  // Each value is the first byte of a field; the width comes from the size argument of the
  // question that uses it. A new field must start after the last byte of the one before:
  // kCpuCoreVoltage takes 6 and 7, so kDramVoltage starts at 8. Moving a field makes values saved
  // under the old layout read back as other settings.
  kOverclockMode = 0,
  kMemoryFrequency = 1,
  kCorePerformanceBoost = 2,
  kCpuCoreRatio = 3,
  kCpuCoreVoltageMode = 4,
  kCpuCoreVoltage = 6,   // 16-bit, mV
  kDramVoltage = 8,      // 16-bit, mV
  kSocVoltage = 10,      // 16-bit, mV
  kCasLatency = 12,
  kTrcd = 13,
  kTrp = 14,
  kTras = 15,
  kBoostLimitOverride = 16,
  kDramCommandRate = 17,
  kGearDownMode = 18,
  kTpmDevice = 40,
  kSvmMode = 41,
  kSmtMode = 42,
  kCoreC6State = 43,
  kGlobalCState = 44,
  kIommu = 45,
  kSataMode = 46,
  kSataPort1 = 47,  // six ports, one byte each
  kSataHotPlug = 53,
  kLegacyUsbSupport = 56,
  kXhciHandOff = 57,
  kUsbMassStorage = 58,
  kSerialPortEnable = 60,
  kSerialPortBase = 62,  // 16-bit I/O base
  kSerialPortIrq = 64,
  kHdAudio = 65,
  kOnboardLan = 66,
  kRestoreAcPowerLoss = 67,
  kPowerOnByPcie = 68,
  kRtcAlarmEnable = 69,
  // A stored IFR date is a 16-bit year, a month and a day, bytes 70 to 73. The time takes hour,
  // minute and second, bytes 74 to 76, so kErpReady at 77 follows directly and neither field can
  // grow.
  kRtcAlarmDate = 70,  // 4 bytes
  kRtcAlarmTime = 74,  // 3 bytes
  kErpReady = 77,
  kAbove4GDecoding = 78,
  kMmioAbove4GBase = 80,  // 32-bit
  kPcieLinkSpeed = 84,
  kPrimaryDisplay = 85,
  kUmaFrameBuffer = 86,
  kCpuFanLowLimit = 88,
  kCpuWispFanControl = 89,
  kCpuFanProfile = 90,
  kChassisFanProfile = 91,
  kFastBoot = 92,
  kNextBootAfterAcLoss = 93,
  kBootupNumLock = 94,
  kSetupMode = 95,
  kBootOptionPriorities = 96,  // 4 bytes
  kWaitForF1OnError = 100,
  kOptionRomMessages = 101,
  kChipsetDebugPort = 102,
  kLaunchCsm = 434,
  // Separate from kLaunchCsm, which holds the user's choice including Auto. No question writes
  // this byte; BuildMainSetupDriver presets it to 1.
  kCsmEffective = 435,
  kBootDeviceControl = 440,
  kBootFromNetwork = 441,
  kBootFromStorage = 442,
  kBootFromPcie = 443,
  kBootFromOther = 444,
};

// "XOVDUXSetup" (81 bytes): user password, administrator password, quiet boot.
enum PasswordOffset : UINT16 { kUserPassword = 0, kAdminPassword = 40, kQuietBoot = 80 };

// OcProfile (driver buffer, 64 bytes) and HwMonitor (driver buffer, 32 bytes).
enum ProfileOffset : UINT16 { kProfileName = 0, kProfileSlot = 40 };
// The sample readings preset in BuildMainSetupDriver are one flat byte list laid out by these
// offsets. Change the offsets and that list together.
enum MonitorOffset : UINT16 {
  kCpuTemperature = 0,
  kBoardTemperature = 1,
  kCpuFanSpeed = 2,      // 16-bit rpm
  kChassisFanSpeed = 4,  // 16-bit rpm
  kVcore = 6,            // 16-bit mV
  kRail12V = 8,
  kRail5V = 10,
  kRail3V3 = 12,
};

// Sub-forms.
enum SubForm : EFI_FORM_ID {
  // Form ids must be unique in the formset, including the kForm ids that come from the headers. A
  // Ref finds its form by this number, so it may be written before the form is.
  kFormSecurity = 0x2740,
  kFormDramTiming = 0x2750,
  kFormCpuConfig = 0x2760,
  kFormChipset = 0x2761,
  kFormStorage = 0x2762,
  kFormUsb = 0x2763,
  kFormOnboardDevices = 0x2764,
  kFormSerialPort = 0x2765,
  kFormTrustedComputing = 0x2766,
  kFormApm = 0x2767,
  kFormCsm = 0x2770,
  kFormSecureBoot = 0x2771,
  kFormProfile = 0x2780,
  kFormSpd = 0x2781,
  kFormSecureErase = 0x2782,
};

// The meaning of a stored number depends on the list. Value 1 is Enabled in both, but 0 is
// Disabled here and Auto in the next list, where Disabled is 2. A condition that tests for 0
// therefore has to match the list its question uses. Both vectors are built during static
// initialisation, so a static initialiser in another file must not call BuildMainSetupDriver.
const std::vector<Option> kEnabledDisabled = {{"Disabled", 0}, {"Enabled", 1}};
const std::vector<Option> kAutoEnabledDisabled = {{"Auto", 0}, {"Enabled", 1}, {"Disabled", 2}};

// Writes the Main form and its Security sub-form. The text rows are fixed strings and do not
// follow any setting. Only the date, the time and the two passwords take input.
void BuildMainTab(FormSetBuilder &b) {
  b.BeginForm(kFormMain, "Main");
  b.Subtitle("BIOS Information");
  b.Text("BIOS Version", "Version of the board firmware.", "4207  x64");
  b.Text("Build Date", "Date the firmware was built.", "12/07/2018");
  b.Text("ME Version", "Version of the platform security firmware.", "N/A");
  b.Subtitle("Processor Information");
  b.Text("Processor", "The installed processor.", "AM4 Eight-Core Processor 3.70GHz");
  b.Text("Speed", "Processor base frequency.", "3700 MHz");
  b.Subtitle("Memory Information");
  b.Text("Total Memory", "Memory installed in all slots.", "16384 MB");
  b.Text("Speed", "Current memory transfer rate.", "2133 MHz");
  // Date and time live in the real-time clock.
  b.Date({"System Date", "Set the date. Use Tab to switch between date elements."},
         QF_DATE_STORAGE_TIME);
  // Like the date above, this passes no store or offset: the storage flag directs the browser to
  // the clock. The alarm fields in BuildAdvancedTab use the NORMAL flags instead and so need a
  // place in Setup.
  b.Time({"System Time", "Set the time. Use Tab to switch between time elements."},
         QF_TIME_STORAGE_TIME);
  b.Text("Access Level", "The privilege level of the current user.", "Administrator");
  b.Ref("Security", "Set the administrator and user passwords.", kFormSecurity);
  b.EndForm();

  b.BeginForm(kFormSecurity, "Security");
  b.Text("Administrator Password", "Status of the administrator password.", "Not Installed");
  b.Text("User Password", "Status of the user password.", "Not Installed");
  // IFR stores a password as 16-bit characters, so 20 of them fill 40 bytes. The administrator
  // password takes bytes 40 to 79, right below kQuietBoot at 80. Raising the maximum needs new
  // offsets and a larger variable.
  b.Password({"Administrator Password", "Set the administrator password (3 to 20 characters).", kStorePassword,
              kAdminPassword, EFI_IFR_FLAG_CALLBACK},
             3, 20);
  // Takes bytes 0 to 39. A longer maximum here would run into the administrator password.
  b.Password({"User Password", "Set the user password (3 to 20 characters).", kStorePassword, kUserPassword,
              EFI_IFR_FLAG_CALLBACK},
             3, 20);
  b.EndForm();
}

// Writes the overclocking form and the timing form. OneOf and the other question calls return a
// question id, and later conditions compare against it, so a question must be created before the
// conditions that use it. The tuner mode decides which of the clock settings below can be changed
// or seen.
void BuildOcTweakTab(FormSetBuilder &b) {
  b.BeginForm(kFormOcTweak, "OC Tweak");
  b.Text("Target CPU Speed", "Frequency the processor runs at with these settings.", "3700MHz");
  b.Text("Target DRAM Frequency", "Frequency the memory runs at with these settings.", "2133MHz");
  EFI_QUESTION_ID tuner =
      b.OneOf({"Overclock Mode", "Auto: standard frequencies. Manual: your own values. Memory Profile: the "
                                 "memory's own overclocking profile.",
               kStoreSetup, kOverclockMode, EFI_IFR_FLAG_CALLBACK},
              1, {{"Auto", 0}, {"Manual", 1}, {"Memory Profile", 2}}, 0, 0);
  // Rule 1: the tuner is not on Auto.
  b.W().Rule(1);
  // Expressions are written in postfix order: operands first, then the operator. With the tuner on
  // Manual (1) the comparison gives false and NOT turns it into true; on Auto (0) the rule gives
  // false. End closes the rule, and without it the statements below would become part of it. A
  // rule belongs to its form, so other forms cannot refer to it.
  b.W().EqIdVal(tuner, 0);
  b.W().Op(EFI_IFR_NOT_OP);
  b.W().End();

  // The first function writes the condition and the second the statements it governs. A true
  // condition greys them out: they stay visible but cannot be changed. SuppressIf, used further
  // down, hides them instead.
  b.GrayOutIf([&] { b.W().EqIdVal(tuner, 0); },
              [&] {
                // The stored byte is the position in the list, not a frequency: DDR4-2933MHz is
                // saved as 4. Inserting an entry in the middle would change the meaning of values
                // already saved.
                b.OneOf({"Memory Frequency", "Memory operating frequency.", kStoreSetup, kMemoryFrequency,
                         EFI_IFR_FLAG_RESET_REQUIRED},
                        1,
                        {{"Auto", 0}, {"DDR4-2133MHz", 1}, {"DDR4-2400MHz", 2}, {"DDR4-2666MHz", 3},
                         {"DDR4-2933MHz", 4}, {"DDR4-3200MHz", 5}, {"DDR4-3466MHz", 6}, {"DDR4-3600MHz", 7}},
                        0, 0);
              });
  // The id is kept for the core ratio check below, which refuses low ratios while this is Disabled
  // (0).
  EFI_QUESTION_ID cpb = b.OneOf({"Core Performance Boost", "Let the processor raise its clock above the base "
                                                            "frequency.",
                                  kStoreSetup, kCorePerformanceBoost},
                                 1, {{"Disabled", 0}, {"Auto", 1}}, 1, 1);
  b.OneOf({"Boost Limit Override", "Raise the power limits of the boost algorithm.", kStoreSetup,
           kBoostLimitOverride},
          1, kAutoEnabledDisabled, 0, 0);
  b.SuppressIf([&] {
                 // Rule 1 is true when the tuner is not on Auto, so it is negated to hide the
                 // ratio on Auto. Tuner 0: the rule gives false, NOT gives true, hidden. Tuner 1
                 // or 2: shown.
                 b.W().RuleRef(1);
                 b.W().Op(EFI_IFR_NOT_OP);
               },
               [&] {
                 // After the size in bytes come minimum, maximum and step. The range is repeated
                 // in the help text, so change both together.
                 b.Numeric({"CPU Core Ratio", "Multiplier of the processor clock (8 to 50).", kStoreSetup,
                            kCpuCoreRatio, EFI_IFR_FLAG_RESET_REQUIRED},
                           1, 8, 50, 1, 37, 37, false, [&] {
                             // Checked when the settings are submitted; a true expression shows
                             // the message and stops the save. Ratio 12 with boost Disabled: 12 <
                             // 16 is true, boost equals 0 is true, AND gives true, so it is
                             // refused. Ratio 12 with boost on Auto, or ratio 16 with either, is
                             // accepted.
                             b.NoSubmitIf("A core ratio below 16 needs Core Performance Boost on Auto.", [&] {
                               b.W().Op(EFI_IFR_THIS_OP);
                               b.W().Uint8(16);
                               b.W().Op(EFI_IFR_LESS_THAN_OP);
                               b.W().EqIdVal(cpb, 0);
                               b.W().Op(EFI_IFR_AND_OP);
                             });
                           });
               });
  EFI_QUESTION_ID vmode =
      b.OneOf({"CPU Core Voltage", "Auto: the processor's own voltage. Manual: a fixed voltage. Offset: a shift "
                                   "of the processor's voltage.",
               kStoreSetup, kCpuCoreVoltageMode},
              1, {{"Auto", 0}, {"Manual Mode", 1}, {"Offset Mode", 2}}, 0, 0);
  // Hidden for Auto (0) and Offset (2), which leaves Manual (1) as the one mode that shows the
  // fixed voltage. A mode added to the list above would show it too unless its value is added
  // here.
  b.SuppressIf([&] { b.W().EqIdValList(vmode, {0, 2}); },
               [&] {
                 b.Numeric({"CPU Core Voltage Override", "Processor core voltage in mV (750 to 1550).", kStoreSetup,
                            kCpuCoreVoltage},
                           2, 750, 1550, 5, 1100, 1100);
               });
  // The range reaches 1800 mV, above both limits below, so a value can be in range and still be
  // refused by a condition.
  b.Numeric({"DRAM Voltage", "Memory voltage in mV (1200 to 1800).", kStoreSetup, kDramVoltage}, 2, 1200, 1800, 5,
            1200, 1350, false, [&] {
              // An inconsistency is checked as the value is entered, not at the save. 1600 mV with
              // the Memory Profile tuner (2): 1600 > 1500 is true, tuner equals 1 is false and NOT
              // makes it true, so AND gives true and the entry is refused. In Manual mode the same
              // value passes. Exactly 1500 passes in every mode.
              b.InconsistentIf("DRAM voltage above 1500 mV needs the Manual tuner mode.", [&] {
                b.W().Op(EFI_IFR_THIS_OP);
                b.W().Uint16(1500);
                b.W().Op(EFI_IFR_GREATER_THAN_OP);
                b.W().EqIdVal(tuner, 1);
                b.W().Op(EFI_IFR_NOT_OP);
                b.W().Op(EFI_IFR_AND_OP);
              });
              // Covers what the check above lets through: 1750 mV is accepted on entry in Manual
              // mode but stops the save. This one does not look at the tuner, and 1700 itself can
              // be saved.
              b.NoSubmitIf("DRAM voltage above 1700 mV cannot be saved.", [&] {
                b.W().Op(EFI_IFR_THIS_OP);
                b.W().Uint16(1700);
                b.W().Op(EFI_IFR_GREATER_THAN_OP);
              });
            });
  // The SOC voltage default follows the DRAM voltage: an expression default.
  b.Numeric({"VDDSOC Voltage", "System-on-chip voltage in mV (700 to 1250).", kStoreSetup, kSocVoltage}, 2, 700,
            1250, 5, 900, 900, false, [&] {
              // The default opens a scope and the value expression opens another inside it. The
              // expression pushes the constant 900, as a 16-bit number to match the declared type
              // and the 2-byte field. The first End closes the value expression, the second the
              // default, so both are needed.
              b.W().DefaultExpression(EFI_HII_DEFAULT_CLASS_STANDARD, EFI_IFR_TYPE_NUM_SIZE_16);
              b.W().Value();
              b.W().Uint16(900);
              b.W().End();
              b.W().End();
            });
  // The timing form opens on its first timing.
  EFI_QUESTION_ID cas = b.ReserveQuestionId();
  // The link needs the id of a question that is not written yet, so the id is reserved first and
  // given to the CAS latency question in the next form. If that question did not take it, the link
  // would point at an id with no question.
  b.Ref2("DRAM Timing Control", "Memory timings.", kFormDramTiming, cas);
  b.EndForm();

  b.BeginForm(kFormDramTiming, "DRAM Timing Control");
  // The 0 and nullptr only fill the members that come before the id. The last member gives this
  // question the id reserved for the link above.
  b.Numeric({"DRAM CAS# Latency", "Column address strobe latency in clocks.", kStoreSetup, kCasLatency, 0, nullptr,
             cas},
            1, 8, 33, 1, 15, 15);
  b.Numeric({"DRAM RAS# to CAS# Delay", "Row to column delay in clocks.", kStoreSetup, kTrcd}, 1, 8, 33, 1, 15, 15);
  b.Numeric({"DRAM RAS# PRE Time", "Row precharge time in clocks.", kStoreSetup, kTrp}, 1, 8, 33, 1, 15, 15);
  b.Numeric({"DRAM RAS# ACT Time", "Row active time in clocks.", kStoreSetup, kTras}, 1, 21, 58, 1, 36, 36);
  b.OneOf({"DRAM Command Rate", "Clocks between chip select and command.", kStoreSetup, kDramCommandRate}, 1,
          {{"Auto", 0}, {"1T", 1}, {"2T", 2}}, 0, 0);
  b.CheckBox({"Gear Down Mode", "Run the command bus at half rate.", kStoreSetup, kGearDownMode}, true, true);
  b.EndForm();
}

// The Advanced form holds nothing but links; the forms they lead to follow in this method. The
// serial port form lies one level deeper and is linked from Onboard Devices. A new sub-form needs
// an id in SubForm, a Ref and its own BeginForm and EndForm pair.
void BuildAdvancedTab(FormSetBuilder &b) {
  b.BeginForm(kFormAdvanced, "Advanced");
  b.Ref("CPU Configuration", "Processor features.", kFormCpuConfig);
  b.Ref("Chipset Configuration", "Graphics, PCI Express and memory-mapped I/O.", kFormChipset);
  b.Ref("SATA Configuration", "SATA controller and ports.", kFormStorage);
  b.Ref("USB Configuration", "USB controller support.", kFormUsb);
  b.Ref("Onboard Devices Configuration", "Audio, network and serial port.", kFormOnboardDevices);
  b.Ref("Trusted Computing", "The TPM device.", kFormTrustedComputing);
  b.Ref("APM Configuration", "Power loss and wake-up behaviour.", kFormApm);
  b.EndForm();

  b.BeginForm(kFormCpuConfig, "CPU Configuration");
  b.Text("CPU Type", "The installed processor.", "AM4 Eight-Core Processor");
  b.Text("Cores", "Number of processor cores.", "8");
  // The id is kept because IOMMU below is greyed out while this box is clear.
  EFI_QUESTION_ID svm = b.CheckBox({"SVM Mode", "Hardware virtualisation support.", kStoreSetup, kSvmMode}, false,
                                   false);
  // Here Auto is 1 and Disabled is 0, unlike in kAutoEnabledDisabled, so that list cannot be used
  // in its place.
  b.OneOf({"SMT Mode", "Two threads per core.", kStoreSetup, kSmtMode, EFI_IFR_FLAG_RESET_REQUIRED}, 1,
          {{"Auto", 1}, {"Disabled", 0}}, 1, 1);
  b.OneOf({"Core C6 State", "Deep sleep state of idle cores.", kStoreSetup, kCoreC6State}, 1, kAutoEnabledDisabled, 0,
          0);
  b.OneOf({"Global C-state Control", "Processor idle states.", kStoreSetup, kGlobalCState}, 1,
          kAutoEnabledDisabled, 0, 0);
  b.GrayOutIf([&] { b.W().EqIdVal(svm, 0); },
              [&] {
                b.OneOf({"IOMMU", "I/O memory management unit (needs SVM Mode).", kStoreSetup, kIommu}, 1,
                        kAutoEnabledDisabled, 0, 0);
              });
  b.EndForm();

  b.BeginForm(kFormChipset, "Chipset Configuration");
  b.OneOf({"Primary Video Device", "The display that starts first.", kStoreSetup, kPrimaryDisplay}, 1,
          {{"IGFX Video", 0}, {"PCIE Video", 1}}, 1, 1);
  b.OneOf({"UMA Frame Buffer Size", "Memory given to the integrated graphics.", kStoreSetup, kUmaFrameBuffer}, 1,
          {{"Auto", 0}, {"64M", 1}, {"128M", 2}, {"256M", 3}, {"512M", 4}, {"1G", 5}, {"2G", 6}}, 0, 0);
  b.OneOf({"PCIEX16 Link Speed", "Link speed of the first graphics slot.", kStoreSetup, kPcieLinkSpeed}, 1,
          {{"Auto", 0}, {"Gen1", 1}, {"Gen2", 2}, {"Gen3", 3}}, 0, 0);
  EFI_QUESTION_ID above4g =
      b.CheckBox({"Above 4G Decoding", "Map 64-bit devices above 4 GB.", kStoreSetup, kAbove4GDecoding}, false, false);
  b.SuppressIf([&] { b.W().EqIdVal(above4g, 0); },
               [&] {
                 // Stored in 4 bytes and counted in GB, not bytes: 0x100 is 256 GB. The step of
                 // 0x10 moves the base by 16 GB at a time. The closing true selects hexadecimal
                 // display, as the help text says.
                 b.Numeric({"MMIO Above 4G Base", "Base of the 64-bit device window in GB (hexadecimal).",
                            kStoreSetup, kMmioAbove4GBase},
                           4, 0x10, 0xFF00, 0x10, 0x100, 0x100, true);
               });
  // Engineering items that this board never offers.
  b.DisableIf([&] { b.W().Op(EFI_IFR_TRUE_OP); },
              [&] {
                // A disable condition is settled when the browser reads the forms, not while the
                // user changes answers, hence the constant TRUE. Unlike a suppressed question, a
                // disabled one is left out of the form altogether, so no other expression may
                // depend on its id.
                b.OneOf({"Chipset Debug Port", "Engineering use only.", kStoreSetup, kChipsetDebugPort}, 1,
                        kEnabledDisabled, 0, 0);
              });
  b.EndForm();

  b.BeginForm(kFormStorage, "SATA Configuration");
  // The id drives the Hot Plug condition after the port list: RAID (1) greys it out.
  EFI_QUESTION_ID mode = b.OneOf({"SATA Mode", "AHCI for single drives, RAID for drive arrays.", kStoreSetup,
                                  kSataMode, EFI_IFR_FLAG_CALLBACK | EFI_IFR_FLAG_RESET_REQUIRED},
                                 1, {{"AHCI", 0}, {"RAID", 1}}, 0, 0);
  static const char *kPorts[] = {"SATA6G_1", "SATA6G_2", "SATA6G_3", "SATA6G_4", "SATA6G_5", "SATA6G_6"};
  // Port i is stored at byte 47 + i, so the sixth port (i = 5) uses byte 52. Byte 53 is
  // kSataHotPlug: a seventh port would share its byte, and kPorts would need a seventh name.
  for (UINT16 i = 0; i < 6; ++i) {
    b.CheckBox({kPorts[i], "Enable or disable this SATA port.", kStoreSetup, static_cast<UINT16>(kSataPort1 + i)},
               true, true);
  }
  b.GrayOutIf([&] { b.W().EqIdVal(mode, 1); },
              [&] {
                b.CheckBox({"Hot Plug", "Allow drives to be connected while the system runs.", kStoreSetup,
                            kSataHotPlug},
                           false, false);
              });
  b.EndForm();

  b.BeginForm(kFormUsb, "USB Configuration");
  b.Text("USB Devices", "USB devices found at start-up.", "1 Keyboard, 1 Mouse");
  // Enabled is 0 and Disabled is 1 here, the reverse of kEnabledDisabled, so the options are
  // spelled out.
  b.OneOf({"Legacy USB Support", "USB keyboards and drives for software without USB drivers.", kStoreSetup,
           kLegacyUsbSupport},
          1, {{"Enabled", 0}, {"Disabled", 1}, {"Auto", 2}}, 0, 0);
  // The function passed last writes opcodes inside the question's own scope. Here it adds a
  // GUID-tagged extension opcode, which a browser that does not know the GUID skips.
  b.CheckBox({"XHCI Hand-off", "Hand the USB 3 controller to the operating system.", kStoreSetup, kXhciHandOff},
             true, true, [&] { b.W().Guid(kCheckboxMarkerGuid); });
  b.CheckBox({"USB Mass Storage Driver Support", "Start-up support for USB drives.", kStoreSetup, kUsbMassStorage},
             true, true);
  b.EndForm();

  b.BeginForm(kFormOnboardDevices, "Onboard Devices Configuration");
  b.OneOf({"HD Audio Controller", "The onboard audio.", kStoreSetup, kHdAudio}, 1, kEnabledDisabled, 1, 1);
  b.OneOf({"LAN Controller", "The onboard network controller.", kStoreSetup, kOnboardLan}, 1, kEnabledDisabled, 1, 1);
  b.Ref("Serial Port Configuration", "The super I/O serial port.", kFormSerialPort);
  b.EndForm();

  b.BeginForm(kFormSerialPort, "Serial Port Configuration");
  EFI_QUESTION_ID serial =
      b.CheckBox({"Serial Port", "Enable the super I/O serial port.", kStoreSetup, kSerialPortEnable}, true, true);
  b.GrayOutIf([&] { b.W().EqIdVal(serial, 0); },
              [&] {
                // From 0x2E8 in steps of 8 the list reaches all four usual COM port bases: 0x2E8,
                // 0x2F8 (2 steps), 0x3E8 (32 steps) and 0x3F8 (34 steps). It also reaches the
                // values in between. Two bytes are needed because the addresses exceed 255.
                b.Numeric({"I/O Base Address", "Base of the port's registers (hexadecimal).", kStoreSetup,
                           kSerialPortBase},
                          2, 0x2E8, 0x3F8, 8, 0x3F8, 0x3F8, true);
                // The stored value is the interrupt number itself, 3 or 4, not a position in the
                // list.
                b.OneOf({"Interrupt", "Interrupt line of the port.", kStoreSetup, kSerialPortIrq}, 1,
                        {{"IRQ3", 3}, {"IRQ4", 4}}, 4, 4);
              });
  b.EndForm();

  b.BeginForm(kFormTrustedComputing, "Trusted Computing");
  b.OneOf({"TPM Device Selection", "Discrete TPM module or the processor's firmware TPM.", kStoreSetup, kTpmDevice,
           EFI_IFR_FLAG_RESET_REQUIRED},
          1, {{"Discrete TPM", 0}, {"Firmware TPM", 1}}, 1, 1);
  b.EndForm();

  b.BeginForm(kFormApm, "APM Configuration");
  b.OneOf({"ErP Ready", "Lowest standby power (wakes only by the power button).", kStoreSetup, kErpReady}, 1,
          {{"Disabled", 0}, {"Enable(S4+S5)", 1}, {"Enable(S5)", 2}}, 0, 0);
  b.OneOf({"Restore AC Power Loss", "State after a power cut.", kStoreSetup, kRestoreAcPowerLoss}, 1,
          {{"Power Off", 0}, {"Power On", 1}, {"Last State", 2}}, 0, 0);
  b.CheckBox({"Power On By PCI-E", "Wake by a PCI Express device.", kStoreSetup, kPowerOnByPcie}, false, false);
  EFI_QUESTION_ID alarm =
      b.CheckBox({"Power On By RTC", "Wake at a set date and time.", kStoreSetup, kRtcAlarmEnable}, false, false);
  // Both alarm fields are hidden while the alarm box is clear. Their bytes in Setup remain, so
  // whoever reads the alarm must test kRtcAlarmEnable first.
  b.SuppressIf([&] { b.W().EqIdVal(alarm, 0); },
               [&] {
                 // NORMAL storage puts the date in the named store, 4 bytes from byte 70, rather
                 // than in the clock as for System Date.
                 b.Date({"RTC Alarm Date", "Date to wake at.", kStoreSetup, kRtcAlarmDate}, QF_DATE_STORAGE_NORMAL);
                 b.Time({"RTC Alarm Time", "Time to wake at.", kStoreSetup, kRtcAlarmTime}, QF_TIME_STORAGE_NORMAL);
               });
  b.EndForm();
}

// The upper half shows readings from the HwMonitor store, the lower half edits fan settings in
// Setup. Readings are read-only numbers with step 0, and each carries an opcode that makes the
// browser fetch it again while the form is open.
void BuildMonitorTab(FormSetBuilder &b) {
  constexpr UINT8 kReadOnly = EFI_IFR_FLAG_READ_ONLY;
  b.BeginForm(kFormMonitor, "Monitor");
  b.Subtitle("Temperature Monitor");
  // Refresh takes an interval in seconds, so the temperatures are read again each second and the
  // voltages below every two. A refresh goes inside the question's scope, which is why it is
  // written by the nested function.
  b.Numeric({"CPU Temperature", "Processor temperature in degrees Celsius.", kStoreHwMonitor, kCpuTemperature,
             kReadOnly},
            1, 0, 125, 0, 0, 0, false, [&] { b.W().Refresh(1); });
  b.Numeric({"MotherBoard Temperature", "Board temperature in degrees Celsius.", kStoreHwMonitor, kBoardTemperature,
             kReadOnly},
            1, 0, 125, 0, 0, 0, false, [&] { b.W().Refresh(1); });
  b.Subtitle("Fan Speed Monitor");
  // Refreshed by an event group instead of a timer: the browser reads the value again when an
  // event of that group is signalled. Both fan speeds share the group, so one signal updates the
  // two.
  b.Numeric({"CPU Fan Speed", "Processor fan speed in RPM.", kStoreHwMonitor, kCpuFanSpeed, kReadOnly}, 2, 0, 10000,
            0, 0, 0, false, [&] { b.W().RefreshId(kFanRefreshEventGroupGuid); });
  b.Numeric({"Chassis Fan Speed", "Chassis fan speed in RPM.", kStoreHwMonitor, kChassisFanSpeed, kReadOnly}, 2, 0,
            10000, 0, 0, 0, false, [&] { b.W().RefreshId(kFanRefreshEventGroupGuid); });
  b.Subtitle("Voltage Monitor");
  b.Numeric({"CPU Core Voltage", "Measured core voltage in mV.", kStoreHwMonitor, kVcore, kReadOnly}, 2, 0, 2000, 0,
            0, 0, false, [&] { b.W().Refresh(2); });
  b.Numeric({"12V Voltage", "Measured 12 V rail in mV.", kStoreHwMonitor, kRail12V, kReadOnly}, 2, 0, 15000, 0, 0, 0,
            false, [&] { b.W().Refresh(2); });
  b.Numeric({"5V Voltage", "Measured 5 V rail in mV.", kStoreHwMonitor, kRail5V, kReadOnly}, 2, 0, 6000, 0, 0, 0,
            false, [&] { b.W().Refresh(2); });
  b.Numeric({"3.3V Voltage", "Measured 3.3 V rail in mV.", kStoreHwMonitor, kRail3V3, kReadOnly}, 2, 0, 4000, 0, 0,
            0, false, [&] { b.W().Refresh(2); });
  b.Subtitle("WispFan Configuration");
  // The id is used below to grey out the processor fan profile when control is Disabled (0). The
  // low limit and the chassis profile do not depend on it.
  EFI_QUESTION_ID wispfan = b.OneOf({"CPU WispFan Control", "How the processor fan is driven.", kStoreSetup,
                                     kCpuWispFanControl},
                                    1, {{"Disabled", 0}, {"DC Mode", 1}, {"PWM Mode", 2}, {"Auto", 3}}, 3, 3);
  // Ignore is 0; from 1 on, value n stands for (n + 1) * 100 RPM, so 1 is 200 RPM and 5 is 600
  // RPM.
  b.OneOf({"CPU Fan Speed Low Limit", "Warn below this speed.", kStoreSetup, kCpuFanLowLimit}, 1,
          {{"Ignore", 0}, {"200 RPM", 1}, {"300 RPM", 2}, {"400 RPM", 3}, {"500 RPM", 4}, {"600 RPM", 5}}, 1, 1);
  b.GrayOutIf([&] { b.W().EqIdVal(wispfan, 0); },
              [&] {
                b.OneOf({"CPU Fan Profile", "Fan curve of the processor fan.", kStoreSetup, kCpuFanProfile,
                         EFI_IFR_FLAG_CALLBACK},
                        1, {{"Standard", 0}, {"Silent", 1}, {"Turbo", 2}, {"Full Speed", 3}, {"Manual", 4}}, 0, 0);
              });
  b.OneOf({"Chassis Fan Profile", "Fan curve of the chassis fan.", kStoreSetup, kChassisFanProfile}, 1,
          {{"Standard", 0}, {"Silent", 1}, {"Turbo", 2}, {"Full Speed", 3}}, 0, 0);
  b.EndForm();
}

// Writes the Boot form with its CSM and Secure Boot sub-forms. The settings go to four stores:
// Setup, the password variable, Timeout and the secure boot variable.
void BuildBootTab(FormSetBuilder &b) {
  b.BeginForm(kFormBoot, "Boot");
  b.Subtitle("Boot Configuration");
  // The id is used twice in this form: to hide the next question while Fast Boot is Disabled, and
  // in the time-out check.
  EFI_QUESTION_ID fast = b.OneOf({"Fast Boot", "Start with the least device initialisation.", kStoreSetup,
                                  kFastBoot},
                                 1, kEnabledDisabled, 1, 1);
  b.SuppressIf([&] { b.W().EqIdVal(fast, 0); },
               [&] {
                 b.OneOf({"Next Boot after AC Power Loss", "Boot mode after a power cut.", kStoreSetup,
                          kNextBootAfterAcLoss},
                         1, {{"Normal Boot", 0}, {"Fast Boot", 1}}, 0, 0);
               });
  // Stored in the password variable, at byte 80 behind the two passwords, and not in Setup. It
  // therefore shares that variable's attributes and cannot be read at runtime.
  b.OneOf({"Boot Logo Display", "Show the board logo while the system starts.", kStorePassword, kQuietBoot}, 1,
          {{"Disabled", 0}, {"Enabled", 1}, {"Auto", 2}}, 1, 1);
  // Edits the standard UEFI Timeout variable, a 16-bit count of seconds in which 0xFFFF means no
  // time-out. The step and range let the user enter that value directly.
  b.Numeric({"Setup Prompt Timeout", "Seconds to wait for the setup key (65535: wait for ever).", kStoreTimeout, 0},
            2, 0, 0xFFFF, 1, 5, 5, false, [&] {
              // Three tests joined by AND: above 600, not 0xFFFF, and Fast Boot on. 700 with Fast
              // Boot enabled passes all three and is refused. 65535 fails the second test, so
              // waiting for ever is accepted even with Fast Boot. 600 fails the first. Each AND
              // joins the two results written before it, so the order of these lines matters.
              b.InconsistentIf("A time-out of more than 600 seconds needs Fast Boot disabled.", [&] {
                b.W().Op(EFI_IFR_THIS_OP);
                b.W().Uint16(600);
                b.W().Op(EFI_IFR_GREATER_THAN_OP);
                b.W().Op(EFI_IFR_THIS_OP);
                b.W().Uint16(0xFFFF);
                b.W().Op(EFI_IFR_NOT_EQUAL_OP);
                b.W().Op(EFI_IFR_AND_OP);
                b.W().EqIdVal(fast, 1);
                b.W().Op(EFI_IFR_AND_OP);
              });
            });
  b.OneOf({"Bootup NumLock State", "State of NumLock after start-up.", kStoreSetup, kBootupNumLock}, 1,
          {{"Off", 0}, {"On", 1}}, 1, 1);
  b.OneOf({"Setup Mode", "The page setup opens with.", kStoreSetup, kSetupMode}, 1,
          {{"LUMO Mode", 0}, {"Advanced Mode", 1}}, 0, 1);
  b.CheckBox({"Wait For 'F1' If Error", "Stop at start-up errors until F1 is pressed.", kStoreSetup,
              kWaitForF1OnError},
             true, true);
  b.Ref("CSM (Compatibility Support Module)", "Start legacy operating systems and option ROMs.", kFormCsm);
  b.Ref("Secure Boot", "Secure boot keys and state.", kFormSecureBoot);
  b.Subtitle("Boot Option Priorities");
  // The store holds one byte per entry, in the chosen order: {3, 1, 2, 4} tries the USB drive
  // first. The values start at 1 because 0 marks an unused place in an ordered list. Four entries
  // fill bytes 96 to 99; a fifth would run into kWaitForF1OnError at 100.
  b.OrderedList({"Boot Option Priorities", "Order in which the boot devices are tried.", kStoreSetup,
                 kBootOptionPriorities},
                {{"UEFI OS (NVMe SSD)", 1}, {"SATA6G_1: HDD", 2}, {"UEFI: USB Drive", 3}, {"UEFI: Network", 4}},
                {1, 2, 3, 4});
  b.EndForm();

  b.BeginForm(kFormCsm, "CSM (Compatibility Support Module)");
  EFI_QUESTION_ID csm = b.OneOf({"Launch CSM", "Auto decides by the secure boot state.", kStoreSetup, kLaunchCsm,
                                 EFI_IFR_FLAG_RESET_REQUIRED},
                                1, {{"Auto", 0}, {"Enabled", 1}, {"Disabled", 2}}, 0, 0);
  // Hidden when CSM is Disabled (2). Auto and Enabled both show the policies, since Auto may still
  // end with CSM running.
  b.SuppressIf([&] { b.W().EqIdVal(csm, 2); },
               [&] {
                 b.OneOf({"Boot Devices Control", "Which option ROMs run.", kStoreSetup, kBootDeviceControl}, 1,
                         {{"UEFI and Legacy OPROM", 0}, {"Legacy OPROM only", 1}, {"UEFI only", 2}}, 0, 0);
                 // One list serves the four device classes. Its values have gaps (0, 2, 3, 5), so
                 // they cannot be taken as positions in the list.
                 const std::vector<Option> policy = {
                     {"Legacy only", 0}, {"UEFI driver first", 2}, {"Legacy driver first", 3}, {"Ignore", 5}};
                 b.OneOf({"Boot from Network Devices", "Option ROM policy of network devices.", kStoreSetup,
                          kBootFromNetwork},
                         1, policy, 5, 5);
                 b.OneOf({"Boot from Storage Devices", "Option ROM policy of storage devices.", kStoreSetup,
                          kBootFromStorage},
                         1, policy, 5, 5);
                 b.OneOf({"Boot from PCI-E/PCI Expansion Devices", "Option ROM policy of expansion cards.",
                          kStoreSetup, kBootFromPcie},
                         1, policy, 2, 2);
                 b.OneOf({"Boot from Other Devices", "Option ROM policy of other devices.", kStoreSetup,
                          kBootFromOther},
                         1, policy, 5, 5);
               });
  b.EndForm();

  b.BeginForm(kFormSecureBoot, "Secure Boot");
  b.Text("System Mode", "Platform key state.", "User");
  // Byte 0 of the 2-byte secure boot store; the mode question below uses byte 1. The id greys out
  // the mode while secure boot is off.
  EFI_QUESTION_ID sb = b.OneOf({"Secure Boot", "Boot only signed software.", kStoreSecureBoot, 0,
                                EFI_IFR_FLAG_RESET_REQUIRED},
                               1, kEnabledDisabled, 0, 0);
  b.GrayOutIf([&] { b.W().EqIdVal(sb, 0); },
              [&] {
                b.OneOf({"Secure Boot Mode", "Standard keys or your own.", kStoreSecureBoot, 1}, 1,
                        {{"Standard", 0}, {"Custom", 1}}, 0, 0);
              });
  // An action has no stored value: choosing it calls the driver's callback. The last argument is
  // the browser action that goes with it; NONE keeps the user on the form.
  b.Action("Install Default Secure Boot keys", "Restore the factory key databases.", EFI_IFR_FLAG_CALLBACK,
           EFI_BROWSER_ACTION_REQUEST_NONE);
  b.Action("Clear Secure Boot keys", "Delete every key database.", EFI_IFR_FLAG_CALLBACK,
           EFI_BROWSER_ACTION_REQUEST_NONE);
  b.EndForm();
}

// Writes the Tool form and its three sub-forms. The buttons differ mainly in the browser request
// they carry: stay, submit, leave the form or leave setup.
void BuildToolTab(FormSetBuilder &b) {
  b.BeginForm(kFormTool, "Tool");
  b.Action("Flash Utility", "Update the board firmware from a USB drive.", EFI_IFR_FLAG_CALLBACK,
           EFI_BROWSER_ACTION_REQUEST_EXIT);
  b.Ref("Secure Erase", "Erase a solid-state drive.", kFormSecureErase);
  b.Ref("User Profile", "Save and load setting profiles.", kFormProfile);
  b.Ref("SPD Information", "Data of the memory modules.", kFormSpd);
  b.EndForm();

  b.BeginForm(kFormSecureErase, "Secure Erase");
  // Marks the form as modal, so the user has to answer it before moving elsewhere. The tag applies
  // to the form it is written in and therefore stands between BeginForm and EndForm.
  b.W().ModalTag();
  b.Text("Secure Erase", "Erasing returns the drive to its factory state. All data is lost.");
  // This request drops the form's changes and leaves the form, not the whole of setup.
  b.Action("Erase SATA6G_1", "Start the erase of this drive.", EFI_IFR_FLAG_CALLBACK,
           EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD_EXIT);
  b.EndForm();

  b.BeginForm(kFormProfile, "User Profile");
  // Slots are stored as 1 to 8, so the value is the number in the label and not a position from 0.
  b.OneOf({"Profile Slot", "Slot to save to or load from.", kStoreOcProfile, kProfileSlot}, 1,
              {{"Profile 1", 1}, {"Profile 2", 2}, {"Profile 3", 3}, {"Profile 4", 4}, {"Profile 5", 5},
               {"Profile 6", 6}, {"Profile 7", 7}, {"Profile 8", 8}},
              1, 1);
  // Sixteen 16-bit characters take 32 bytes, or 34 with a terminator, which stays below
  // kProfileSlot at byte 40. A maximum of 20 or more would reach the slot number once a terminator
  // is counted.
  b.String({"Profile Name", "Name to save the profile under.", kStoreOcProfile, kProfileName}, 1, 16, [&] {
    // The expression compares the length of the name with zero. An empty name gives 0 = 0, true,
    // and the save stops; a name of six letters gives false. It also catches a name that was never
    // entered, where the minimum length has nothing to check.
    b.NoSubmitIf("Please give the profile a name.", [&] {
      b.W().Op(EFI_IFR_THIS_OP);
      b.W().Op(EFI_IFR_LENGTH_OP);
      b.W().Op(EFI_IFR_ZERO_OP);
      b.W().Op(EFI_IFR_EQUAL_OP);
    });
  });
  b.Action("Save to Profile", "Save the current settings to the slot.", EFI_IFR_FLAG_CALLBACK,
           EFI_BROWSER_ACTION_REQUEST_NONE);
  // SUBMIT makes the browser save the values once the callback has loaded them, while saving to a
  // profile above changes no question and asks for NONE.
  b.Action("Load from Profile", "Load the settings of the slot.", EFI_IFR_FLAG_CALLBACK,
           EFI_BROWSER_ACTION_REQUEST_SUBMIT);
  b.EndForm();

  b.BeginForm(kFormSpd, "SPD Information");
  b.Text("DIMM Slot", "The module shown.", "DIMM_A2");
  b.Text("Manufacturer", "Module maker.", "Demo Memory Co.");
  b.Text("Part Number", "Module part number.", "DM4-2133-8G");
  b.Text("Module Size", "Module capacity.", "8192 MB");
  b.Text("Max Bandwidth", "Fastest standard rate.", "DDR4-2133");
  // Written directly in the form and not inside a question, so it applies to the form: it tells
  // form editors not to modify it.
  b.W().Locked();
  b.Text("Serial Number", "Module serial number.", "00C0FFEE");
  b.EndForm();
}

// Three kinds of entry stand here. Reset buttons are handled by the browser, which loads the
// defaults of a class. Actions call the driver. The remaining rows are links whose conditions
// carry an action id.
void BuildExitTab(FormSetBuilder &b) {
  b.BeginForm(kFormExit, "Exit");
  // Loads the values into the browser; they still have to be saved to take effect. The class id
  // selects which set of defaults is used, and the button below differs only in that.
  b.ResetButton("Load Optimized Defaults", "Load the standard defaults of every setting.",
                EFI_HII_DEFAULT_CLASS_STANDARD);
  b.ResetButton("Load Manufacturing Defaults", "Load the factory test defaults.",
                EFI_HII_DEFAULT_CLASS_MANUFACTURING);
  b.Action("Save Changes & Reset", "Save the settings and restart.", EFI_IFR_FLAG_CALLBACK,
           EFI_BROWSER_ACTION_REQUEST_SUBMIT);
  b.Action("Discard Changes & Exit", "Leave setup without saving.", EFI_IFR_FLAG_CALLBACK,
           EFI_BROWSER_ACTION_REQUEST_EXIT);
  b.Action("Launch EFI Shell from USB drives", "Start the shell of a USB drive.", EFI_IFR_FLAG_CALLBACK,
           EFI_BROWSER_ACTION_REQUEST_NONE);
  // The exit actions: each a REF whose condition names its action id over the exit keys
  // store, whose value (never shown) is 0.
  EFI_QUESTION_ID keys = 0;
  // Suppressed, not disabled: the question is hidden but still exists, so the conditions below can
  // test it. The nested function sets keys, which is why it is declared outside and must be filled
  // before the loop runs.
  b.SuppressIf([&] { b.W().Op(EFI_IFR_TRUE_OP); },
               [&] { keys = b.Numeric({"Exit Key", "", kStoreExitKeys, 0}, 2, 0, 0xFFFF, 1, 0, 0); });
  // ActionId must not be 0: the hidden key holds 0, so such a row would match its condition and
  // disappear. The ids must also differ, as they are what tells the rows apart.
  const struct {
    const char *Prompt;
    const char *Help;
    UINT16 ActionId;
  } actions[] = {
      {"Save Changes", "Save the settings and stay in setup.", 3},
      {"Exit Without Saving", "Leave setup; the changes are dropped.", 2},
      {"Load Previous Values", "Undo the changes made since the last save.", 4},
      {"Restore Defaults", "Load the standard defaults of every setting.", 5},
      {"Save as User Defaults", "Keep the current settings as your own defaults.", 6},
      {"Restore User Defaults", "Load the settings kept as your own defaults.", 7},
  };
  for (const auto &a : actions) {
    // The condition carries the id and does not hide the row: for Save Changes it asks whether 0
    // equals 3, which is false, so the row is shown. The link leads back to the Exit form itself,
    // so following it as a plain link changes nothing on screen.
    b.SuppressIf([&] { b.W().EqIdVal(keys, a.ActionId); }, [&] { b.Ref(a.Prompt, a.Help, kFormExit); });
  }
  b.EndForm();
}

}  // namespace

// Builds the whole formset in one pass over a single builder: first the stores, then the container
// form and the tabs, then preset bytes and translations. Finish comes last and turns the result
// into the driver. The tab functions share no state apart from the builder and the ids, so a
// question id stays local to the function that made it.
PlatformDriver BuildMainSetupDriver() {
  FormSetBuilder b(kMainFormSetGuid, "Setup", "Board setup");
  b.BufferStore(kStoreSetup, kSetupVariableGuid, "Setup", kSetupVariableSize, true, kNvBsRt);
  // EfiStore takes the attributes before the size, BufferStore the size before the attributes.
  // Both are plain numbers, so swapping them would still compile. The name differs from UEFI's own
  // SecureBoot variable: this one holds the setup choice.
  b.EfiStore(kStoreSecureBoot, kMainFormSetGuid, "SecureBootSetup", kNvBsRt, 2);
  // Without runtime access, since it holds the passwords.
  b.EfiStore(kStorePassword, kPasswordVariableGuid, "XOVDUXSetup", kNvBs, kPasswordVariableSize);
  b.EfiStore(kStoreTimeout, gEfiGlobalVariableGuid, "Timeout", kNvBsRt, 2);
  // This store and the next pass false and no attributes, as they live in driver buffers and not
  // in a variable. The sizes must cover the highest field used: byte 40 here, byte 13 in
  // HwMonitor.
  b.BufferStore(kStoreOcProfile, kOcProfileGuid, "OcProfile", 64, false, 0);
  b.BufferStore(kStoreHwMonitor, kHwMonitorGuid, "HwMonitor", 32, false, 0);
  // Volatile, like ExitKeys below, so neither value survives a restart.
  b.EfiStore(kResetRequestVarStoreId, kResetRequestGuid, "SetupResetRequest", kBsRt, 2);
  b.EfiStore(kStoreExitKeys, setupdata::kExitKeysGuid, "ExitKeys", kBsRt, 2);

  // The main container form: the tabs as its REFs (kept off the top level itself).
  b.BeginForm(kFormMainContainer, "Setup");
  // A browser opens a formset at its first form, so the container is written before all others.
  // The order of these links is the order of the tabs.
  b.Ref("My Favorites", "Your favourite settings.", kFormFavorites);
  b.Ref("Main", "System overview.", kFormMain);
  b.Ref("OC Tweak", "Overclocking: frequencies, voltages and memory timings.", kFormOcTweak);
  b.Ref("Advanced", "Processor, chipset, storage, USB and onboard devices.", kFormAdvanced);
  b.Ref("Monitor", "Temperatures, fan speeds and voltages.", kFormMonitor);
  b.Ref("Boot", "Start-up options and boot order.", kFormBoot);
  b.Ref("Tool", "Firmware update and profiles.", kFormTool);
  b.Ref("Exit", "Save, discard and defaults.", kFormExit);
  b.EndForm();

  b.BeginForm(kFormFavorites, "My Favorites");
  b.Subtitle("Add settings here with the favourites editor.");
  b.EndForm();

  // Each call opens and closes its own forms, so the calls can be reordered without breaking
  // links, which go by form id.
  BuildMainTab(b);
  BuildOcTweakTab(b);
  BuildAdvancedTab(b);
  BuildMonitorTab(b);
  BuildBootTab(b);
  BuildToolTab(b);
  BuildExitTab(b);

  // Values that no question sets: the effective CSM state and the live readouts.
  b.Preset(kStoreSetup, kCsmEffective, {1});
  // Little-endian bytes in MonitorOffset order: 42 and 36 degrees, then 0x04B0 = 1200 rpm, 0x0384
  // = 900 rpm, 0x044C = 1100 mV, 0x2F30 = 12080 mV, 0x138C = 5004 mV and 0x0CE4 = 3300 mV. That is
  // 14 of the 32 bytes.
  b.Preset(kStoreHwMonitor, kCpuTemperature, {42, 36, 0xB0, 0x04, 0x84, 0x03, 0x4C, 0x04, 0x30, 0x2F, 0x8C, 0x13,
                                              0xE4, 0x0C});

  // The tab titles in the languages that have them.
  b.Translate("Main", {{"fr-FR", "Principal"}, {"de-DE", "Hauptmenü"}, {"es-ES", "Principal"}});
  // The English text is the key, so it must be spelled exactly as in the links and form titles.
  // Renaming a tab means changing it here too. The accented letters sit in plain string literals,
  // so the file's encoding matters.
  b.Translate("Advanced", {{"fr-FR", "Avancé"}, {"de-DE", "Erweitert"}, {"es-ES", "Avanzado"}});
  b.Translate("Monitor", {{"fr-FR", "Surveillance"}, {"de-DE", "Überwachung"}, {"es-ES", "Monitor"}});
  b.Translate("Boot", {{"fr-FR", "Démarrage"}, {"de-DE", "Start"}, {"es-ES", "Arranque"}});
  b.Translate("Tool", {{"fr-FR", "Outils"}, {"de-DE", "Werkzeuge"}, {"es-ES", "Herramientas"}});
  b.Translate("Exit", {{"fr-FR", "Quitter"}, {"de-DE", "Beenden"}, {"es-ES", "Salir"}});
  return b.Finish("MainSetup", kMainSetupDeviceGuid);
}

}  // namespace board
