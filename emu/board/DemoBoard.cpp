/*
 * Turns the board's static driver descriptions into live configuration drivers on a platform. For
 * each description the constructor creates a driver, gives it its stores, installs a callback that
 * answers the interactive questions, and registers its package list with the HII services. Handles
 * and statuses are kept in the same order as the drivers, so one index serves all the accessors.
 * The HII services are borrowed from the platform when it has them and owned by the board
 * otherwise, which decides what the destructor releases.
 */
#include "emu/board/DemoBoard.h"

#include <stdexcept>

#include "emu/Platform.h"
#include "emu/VariableStore.h"
#include "emu/hii/EmuHii.h"

namespace emu {

namespace {

std::u16string Wide(const std::string &Ascii) { return std::u16string(Ascii.begin(), Ascii.end()); }

// Writes the initial bytes of an NVRAM-backed store unless the variable exists.
void SeedVariable(Platform &P, const board::BoardVarStore &Store) {
  std::u16string name = Wide(Store.Name);
  if (P.Variables().Exists(name, Store.Guid)) return;
  P.Variables().Set(name, Store.Guid, Store.Attributes, Store.Initial);
}

void AddStores(Platform &P, EmuConfigDriver &D, const board::PlatformDriver &Data) {
  for (const board::BoardVarStore &s : Data.VarStores) {
    switch (s.StoreKind) {
      case board::BoardVarStore::Kind::Buffer:
        // A buffer store kept in NVRAM is added as an EFI store: the driver gets only its size,
        // while the bytes go into the variable store. Other buffer stores hand their initial bytes
        // to the driver itself.
        if (s.InNvram) {
          D.AddEfiStore(s.Guid, Wide(s.Name), s.Attributes, s.Initial.size());
          SeedVariable(P, s);
        } else {
          D.AddBufferStore(s.Guid, Wide(s.Name), s.Initial);
        }
        break;
      case board::BoardVarStore::Kind::Efi:
        D.AddEfiStore(s.Guid, Wide(s.Name), s.Attributes, s.Initial.size());
        SeedVariable(P, s);
        break;
      case board::BoardVarStore::Kind::NameValue:
        D.AddNameValueStore(s.Guid);
        for (const auto &v : s.Values) D.SetNameValue(s.Guid, Wide(v.first), v.second);
        break;
    }
  }
}

EmuConfigDriver::CallbackHook InteractiveAnswers(const board::PlatformDriver &Data) {
  // The hook outlives this call, so it captures its own copy of the questions instead of a
  // reference to Data.
  std::vector<board::InteractiveQuestion> questions = Data.Interactive;
  return [questions](EmuConfigDriver &, EmuConfigDriver::CallbackCall &Call) -> EFI_STATUS {
    for (const board::InteractiveQuestion &q : questions) {
      if (q.QuestionId != Call.QuestionId) continue;
      switch (Call.Action) {
        case EFI_BROWSER_ACTION_CHANGED:
          // The request pointer is optional; without it the callback still succeeds but passes no
          // action back.
          if (Call.ActionRequest) *Call.ActionRequest = q.ChangedRequest;
          return EFI_SUCCESS;
        case EFI_BROWSER_ACTION_CHANGING:
        case EFI_BROWSER_ACTION_RETRIEVE:
        case EFI_BROWSER_ACTION_FORM_OPEN:
        case EFI_BROWSER_ACTION_FORM_CLOSE:
          return EFI_SUCCESS;
        default:
          return EFI_UNSUPPORTED;
      }
    }
    return EFI_UNSUPPORTED;
  };
}

}  // namespace

struct DemoBoard::Impl {
  Platform &P;
  // Set only when the platform had no HII services of its own. Hii points to the services in use
  // in both cases.
  std::unique_ptr<HiiServices> OwnHii;
  HiiServices *Hii = nullptr;
  // Drivers, Handles and Status run in parallel: entry i of each belongs to driver i of the board
  // data.
  std::vector<std::unique_ptr<EmuConfigDriver>> Drivers;
  std::vector<EFI_HII_HANDLE> Handles;
  std::vector<EFI_STATUS> Status;
  explicit Impl(Platform &Platform) : P(Platform) {}
};

DemoBoard::DemoBoard(Platform &P) : impl_(new Impl(P)) {
  impl_->Hii = HiiServices::Of(P);
  if (!impl_->Hii) {
    impl_->OwnHii.reset(new HiiServices(P));
    impl_->Hii = impl_->OwnHii.get();
  }
  for (const board::PlatformDriver &data : board::DemoBoardDrivers()) {
    std::unique_ptr<EmuConfigDriver> d(new EmuConfigDriver(*impl_->Hii, data.DeviceGuid));
    AddStores(P, *d, data);
    d->SetCallback(InteractiveAnswers(data));
    EFI_HII_HANDLE handle = nullptr;
    EFI_STATUS status = d->RegisterPackageList(data.PackageList, &handle);
    // A refused package list does not drop the driver. It gets a null handle and its error status,
    // which keeps the three vectors aligned.
    impl_->Handles.push_back(EFI_ERROR(status) ? nullptr : handle);
    impl_->Status.push_back(status);
    impl_->Drivers.push_back(std::move(d));
  }
}

DemoBoard::~DemoBoard() {
  // The drivers were constructed on the HII services, so they must be gone before the services
  // are. The reset does nothing when the services belong to the platform.
  impl_->Drivers.clear();
  impl_->OwnHii.reset();
}

HiiServices &DemoBoard::Hii() { return *impl_->Hii; }
size_t DemoBoard::DriverCount() const { return impl_->Drivers.size(); }
const board::PlatformDriver &DemoBoard::DriverData(size_t Index) const { return board::DemoBoardDrivers().at(Index); }
EmuConfigDriver &DemoBoard::Driver(size_t Index) { return *impl_->Drivers.at(Index); }

// Names come from the board data, so this works only while Drivers keeps the order of that data.
// The first match wins.
EmuConfigDriver *DemoBoard::Driver(const std::string &Name) {
  for (size_t i = 0; i < impl_->Drivers.size(); ++i) {
    if (DriverData(i).Name == Name) return impl_->Drivers[i].get();
  }
  return nullptr;
}

// An index past the end throws std::out_of_range, here as in the other indexed accessors.
EFI_HII_HANDLE DemoBoard::HiiHandle(size_t Index) const { return impl_->Handles.at(Index); }
EFI_STATUS DemoBoard::RegisterStatus(size_t Index) const { return impl_->Status.at(Index); }

std::unique_ptr<DemoBoard> InstallDemoBoard(Platform &P) { return std::unique_ptr<DemoBoard>(new DemoBoard(P)); }

}  // namespace emu
