// The protocol database: handles, protocol interfaces, open records, notifications,
// searches and device-path lookups.
#include <algorithm>
#include <cstring>

#include "emu/PlatformImpl.h"

namespace emu {

namespace {

bool IsDevicePathGuid(const EFI_GUID *Guid) { return GuidEqual(Guid, &gEfiDevicePathProtocolGuid) != 0; }

// An open record with one of these bits pins its interface: uninstall and reinstall are refused
// while it exists. Records of the other attributes do not block either.
constexpr UINT32 kDriverOpens =
    EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_EXCLUSIVE | EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER;

}  // namespace

// Gives equal GUIDs one shared address that outlives the caller's copy. Protocol entries and
// registrations keep this pointer, so the elements of InternedGuids must not move when it grows.
const EFI_GUID *Platform::Impl::Intern(const EFI_GUID &Guid) {
  for (const EFI_GUID &Known : InternedGuids) {
    if (GuidEqual(&Known, &Guid)) {
      return &Known;
    }
  }
  InternedGuids.push_back(Guid);
  return &InternedGuids.back();
}

// A handle is the address of its record. Membership in LiveHandles is tested before anything is
// read through the pointer, so a stale or made-up handle gives nullptr instead of a bad access.
HandleRec *Platform::Impl::LookupHandle(EFI_HANDLE Handle) const {
  auto *Rec = static_cast<HandleRec *>(Handle);
  return LiveHandles.count(Rec) != 0 ? Rec : nullptr;
}

// H must be in the protocol's list when that list exists: erase is given the result of find
// unchecked. The list stays in the map even when its last handle leaves.
void Platform::Impl::DropInstall(HandleRec *H, const EFI_GUID *Guid) {
  auto It = Installs.find(GuidKey(*Guid));
  if (It != Installs.end()) {
    std::vector<HandleRec *> &List = It->second;
    List.erase(std::find(List.begin(), List.end(), H));
  }
}

// The result points into the handle's Protocols array, so installing on or uninstalling from that
// handle can invalidate it.
ProtoEntry *Platform::Impl::FindProto(HandleRec *H, const EFI_GUID *Guid) {
  for (ProtoEntry &E : H->Protocols) {
    if (GuidEqual(E.Guid, Guid)) {
      return &E;
    }
  }
  return nullptr;
}

// The new record has no protocols yet. InstallOne adds the first one at once, since a handle
// exists for the protocols it carries and is retired with the last of them.
HandleRec *Platform::Impl::NewHandle() {
  auto Rec = std::make_unique<HandleRec>();
  Rec->Seq = ++HandleSeq;
  HandleRec *Raw = Rec.get();
  LiveHandles.insert(Raw);
  Handles.emplace(Raw->Seq, std::move(Rec));
  return Raw;
}

void Platform::Impl::RemoveHandleIfEmpty(HandleRec *H) {
  if (!H->Protocols.empty()) {
    return;
  }
  // The record leaves the live set at once, so lookups fail, but its memory stays in
  // RemovedHandles for a while. Until it is freed no new record can get the same address, so an
  // old handle value is not mistaken for a new handle. Beyond kQuarantine records the oldest is
  // freed.
  H->Removed = true;
  LiveHandles.erase(H);
  auto It = Handles.find(H->Seq);
  RemovedHandles.push_back(std::move(It->second));
  Handles.erase(It);
  if (RemovedHandles.size() > kQuarantine) {
    RemovedHandles.pop_front();
  }
}

// Compares addresses without reading through Registration, so an unknown key ends in nullptr.
NotifyReg *Platform::Impl::LookupReg(VOID *Registration) const {
  for (auto &Reg : NotifyRegs) {
    if (Reg.get() == Registration) {
      return Reg.get();
    }
  }
  return nullptr;
}

// A missing device path, a null interface and a path that DevicePathSize measures as 0 all give
// nullptr, and *Size is then left unset. On success *Size includes the End node.
const UINT8 *Platform::Impl::HandleDevicePath(HandleRec *H, size_t *Size) {
  ProtoEntry *E = FindProto(H, &gEfiDevicePathProtocolGuid);
  if (E == nullptr || E->Interface == nullptr) {
    return nullptr;
  }
  size_t Bytes = DevicePathSize(E->Interface);
  if (Bytes == 0) {
    return nullptr;
  }
  *Size = Bytes;
  return static_cast<const UINT8 *>(E->Interface);
}

// Moving a vector keeps its heap buffer, so the returned pointer stays good when OwnedPaths itself
// grows, for as long as the entry remains there.
EFI_DEVICE_PATH_PROTOCOL *Platform::Impl::OwnPath(std::vector<UINT8> Bytes) {
  OwnedPaths.push_back(std::move(Bytes));
  return reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(OwnedPaths.back().data());
}

// Finds the oldest instance the registration has not handed out yet. The install list is in rising
// InstallSeq order, so the first number above Position is the right one: with installs 3, 7 and 9
// and Position 3 it gives 7. Position is not moved here; the caller does that once the instance is
// really delivered.
ProtoEntry *Platform::Impl::NextForReg(NotifyReg *Reg, HandleRec **Handle) {
  const std::vector<HandleRec *> *List = InstallsOf(Reg->Guid);
  if (List == nullptr) {
    return nullptr;
  }
  for (HandleRec *H : *List) {
    ProtoEntry *E = FindProto(H, Reg->Guid);
    // E is used unchecked: a handle stands in a protocol's list just as long as it carries that
    // protocol.
    if (E->InstallSeq > Reg->Position) {
      *Handle = H;
      return E;
    }
  }
  return nullptr;
}

void Platform::Impl::NotifyInstall(HandleRec *H, ProtoEntry *E) {
  (void)H;
  // The events are gathered first, so NotifyRegs is not being walked while SignalOne runs. An
  // event registered twice for the protocol is signalled twice.
  std::vector<EventRec *> ToSignal;
  for (auto &Reg : NotifyRegs) {
    if (GuidEqual(Reg->Guid, E->Guid)) {
      ToSignal.push_back(Reg->Event);
    }
  }
  for (EventRec *Ev : ToSignal) {
    SignalOne(Ev);
  }
  Dispatch();  // listeners run before the install returns when the TPL allows
}

// Adds one protocol to an existing handle, or to a new one when *Handle is null. A handle carries
// a given GUID at most once, so a second install of it is refused. The interface pointer is stored
// unchecked and may be null.
EFI_STATUS Platform::Impl::InstallOne(EFI_HANDLE *Handle, const EFI_GUID *Guid, VOID *Interface, bool Notify) {
  if (Handle == nullptr || Guid == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  HandleRec *H = nullptr;
  if (*Handle != nullptr) {
    H = LookupHandle(*Handle);
    if (H == nullptr || FindProto(H, Guid) != nullptr) {
      return EFI_INVALID_PARAMETER;
    }
  } else {
    H = NewHandle();
  }
  // The entry's number and its place at the end of the install list are set together; NextForReg
  // depends on both having the same order. *Handle is also written before the notification, so a
  // listener finds the install complete.
  H->Protocols.push_back(ProtoEntry{Intern(*Guid), Interface, ++InstallSeq, {}});
  Installs[GuidKey(*Guid)].push_back(H);
  *Handle = H;
  if (Notify) {
    NotifyInstall(H, &H->Protocols.back());
  }
  return EFI_SUCCESS;
}

// The checks shared by uninstall and reinstall: a dead handle or null GUID is invalid, an absent
// protocol or a different interface pointer is not found, and a driver's open denies access. *H
// and *E may be set even when an error is returned, so callers look at the status first.
EFI_STATUS Platform::Impl::FindReleasable(EFI_HANDLE Handle, const EFI_GUID *Guid, VOID *Interface, HandleRec **H,
                                          ProtoEntry **E) {
  *H = LookupHandle(Handle);
  if (*H == nullptr || Guid == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *E = FindProto(*H, Guid);
  if (*E == nullptr || (*E)->Interface != Interface) {
    return EFI_NOT_FOUND;
  }
  for (const OpenRec &Open : (*E)->Opens) {
    if ((Open.Attributes & kDriverOpens) != 0) {
      return EFI_ACCESS_DENIED;  // no driver here can be asked to let go
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS Platform::Impl::UninstallOne(EFI_HANDLE Handle, const EFI_GUID *Guid, VOID *Interface) {
  HandleRec *H = nullptr;
  ProtoEntry *E = nullptr;
  EFI_STATUS Status = FindReleasable(Handle, Guid, Interface, &H, &E);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Must come before the erase, which shifts the later entries down and leaves E pointing at
  // another entry or past the end. The open records that did not block the release go away with
  // the entry.
  DropInstall(H, E->Guid);
  H->Protocols.erase(H->Protocols.begin() + (E - H->Protocols.data()));
  // Has to be last, since it may retire H.
  RemoveHandleIfEmpty(H);
  return EFI_SUCCESS;
}

// Swaps the interface in place, so the entry's open records survive, and then treats it as a fresh
// install for the registrations.
EFI_STATUS Platform::Impl::Reinstall(EFI_HANDLE Handle, const EFI_GUID *Guid, VOID *Old, VOID *New) {
  HandleRec *H = nullptr;
  ProtoEntry *E = nullptr;
  EFI_STATUS Status = FindReleasable(Handle, Guid, Old, &H, &E);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  E->Interface = New;
  // The new number makes registrations hand the instance out again, and the handle moves to the
  // end of the list to keep the numbers rising. With installs 2 and 5, reinstalling the first
  // gives 5, 6. Left in place it would give 6, 5: a registration would take 6, set Position to 6
  // and skip 5 for good.
  E->InstallSeq = ++InstallSeq;
  DropInstall(H, E->Guid);
  Installs[GuidKey(*E->Guid)].push_back(H);
  NotifyInstall(H, E);
  return EFI_SUCCESS;
}

// Installs the pairs in order on one handle, all or nothing. When *Handle is null the first
// install creates the handle and writes it there, and the later pairs join it.
EFI_STATUS Platform::Impl::InstallMultiple(EFI_HANDLE *Handle,
                                           const std::vector<std::pair<EFI_GUID *, VOID *>> &Pairs) {
  if (Handle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // As on firmware: all installs happen at TPL_NOTIFY, the listeners run when it drops.
  EFI_TPL Old = Tpl;
  // A caller already at or above TPL_NOTIFY keeps its level; it is not lowered.
  if (Tpl < TPL_NOTIFY) {
    Tpl = TPL_NOTIFY;
  }
  EFI_HANDLE Original = *Handle;
  EFI_STATUS Status = EFI_SUCCESS;
  size_t Done = 0;
  for (; Done < Pairs.size(); Done++) {
    const auto &Pair = Pairs[Done];
    if (IsDevicePathGuid(Pair.first)) {
      if (DevicePathSize(Pair.second) == 0) {
        Status = EFI_INVALID_PARAMETER;
        break;
      }
      auto *Path = static_cast<EFI_DEVICE_PATH_PROTOCOL *>(Pair.second);
      EFI_HANDLE Found = nullptr;
      // A device path may belong to one handle. LocateDevicePath moves the local Path past the
      // longest match, so an End node there means the whole path is already installed. With A
      // installed, installing A/B leaves Path at B and goes on; with A/B installed, Path is at the
      // End node and the call is refused.
      if (LocateDevicePath(&gEfiDevicePathProtocolGuid, &Path, &Found) == EFI_SUCCESS && Found != nullptr &&
          Path->Type == END_DEVICE_PATH_TYPE) {
        Status = EFI_ALREADY_STARTED;
        break;
      }
    }
    Status = InstallOne(Handle, Pair.first, Pair.second, true);
    if (Status != EFI_SUCCESS) {
      break;
    }
  }
  // Done is the index of the pair that failed, so the pairs below it are exactly the ones
  // installed, and they are removed in reverse order. Removing the last one retires a handle
  // created here, which is why *Handle goes back to its first value.
  if (Status != EFI_SUCCESS) {
    while (Done > 0) {
      Done--;
      UninstallOne(*Handle, Pairs[Done].first, Pairs[Done].second);
    }
    *Handle = Original;
  }
  // The level must be restored before Dispatch, or the listeners would still be held back. This
  // runs after a failure too, as the pairs installed before the failing one have already signalled
  // their events.
  Tpl = Old;
  Dispatch();
  return Status;
}

// Reports each kind of refusal as EFI_INVALID_PARAMETER, unlike UninstallOne, which tells them
// apart. An empty list of pairs succeeds and changes nothing.
EFI_STATUS Platform::Impl::UninstallMultiple(EFI_HANDLE Handle,
                                             const std::vector<std::pair<EFI_GUID *, VOID *>> &Pairs) {
  HandleRec *H = LookupHandle(Handle);
  if (H == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Every pair is checked before anything is removed, so a failure leaves the handle as it was.
  for (size_t I = 0; I < Pairs.size(); I++) {
    if (Pairs[I].first == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    ProtoEntry *E = FindProto(H, Pairs[I].first);
    if (E == nullptr || E->Interface != Pairs[I].second) {
      return EFI_INVALID_PARAMETER;
    }
    // A GUID listed twice would pass the other checks both times, yet its second removal would
    // find nothing, after the first had already changed the handle.
    for (size_t J = 0; J < I; J++) {
      if (GuidEqual(Pairs[J].first, Pairs[I].first)) {
        return EFI_INVALID_PARAMETER;
      }
    }
    for (const OpenRec &Open : E->Opens) {
      if ((Open.Attributes & kDriverOpens) != 0) {
        return EFI_INVALID_PARAMETER;
      }
    }
  }
  for (const auto &Pair : Pairs) {
    // The status can be dropped: the loop above has made the same checks as FindReleasable. H must
    // not be used from here on, as the last removal may retire the record; UninstallOne looks the
    // handle up anew.
    UninstallOne(Handle, Pair.first, Pair.second);
  }
  return EFI_SUCCESS;
}

// Validates the request, then either reuses a matching open record, refuses on a conflict, or adds
// a record. A test open neither needs nor touches Interface.
EFI_STATUS Platform::Impl::OpenProtocol(EFI_HANDLE Handle, const EFI_GUID *Guid, VOID **Interface,
                                        EFI_HANDLE Agent, EFI_HANDLE Controller, UINT32 Attributes) {
  if (Guid == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Cleared early, so the later failures leave a null interface, with one exception:
  // EFI_ALREADY_STARTED still delivers it.
  if (Attributes != EFI_OPEN_PROTOCOL_TEST_PROTOCOL) {
    if (Interface == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    *Interface = nullptr;
  }
  HandleRec *H = LookupHandle(Handle);
  if (H == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Compares the whole value, not single bits, so a combination not listed here is invalid. The
  // stronger the claim, the more handles must be live: an exclusive open needs the agent, a
  // driver's open also the controller, and a child's open must name a controller other than Handle
  // itself.
  switch (Attributes) {
    case EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER:
      if (LookupHandle(Agent) == nullptr || LookupHandle(Controller) == nullptr || Handle == Controller) {
        return EFI_INVALID_PARAMETER;
      }
      break;
    case EFI_OPEN_PROTOCOL_BY_DRIVER:
    case EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_EXCLUSIVE:
      if (LookupHandle(Agent) == nullptr || LookupHandle(Controller) == nullptr) {
        return EFI_INVALID_PARAMETER;
      }
      break;
    case EFI_OPEN_PROTOCOL_EXCLUSIVE:
      if (LookupHandle(Agent) == nullptr) {
        return EFI_INVALID_PARAMETER;
      }
      break;
    // Agent and Controller are not checked for these; HandleProtocol passes null for both.
    case EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL:
    case EFI_OPEN_PROTOCOL_GET_PROTOCOL:
    case EFI_OPEN_PROTOCOL_TEST_PROTOCOL:
      break;
    default:
      return EFI_INVALID_PARAMETER;
  }
  ProtoEntry *E = FindProto(H, Guid);
  if (E == nullptr) {
    return EFI_UNSUPPORTED;
  }
  bool ByDriver = false;
  bool Exclusive = false;
  for (OpenRec &Open : E->Opens) {
    // The same agent, controller and attributes. Repeating a driver's open returns
    // EFI_ALREADY_STARTED, while repeating a child, get, test or handle-protocol open just raises
    // the record's count. Repeating a plain exclusive open does neither and is denied below.
    bool Exact = Open.Agent == Agent && Open.Attributes == Attributes && Open.Controller == Controller;
    if ((Open.Attributes & EFI_OPEN_PROTOCOL_BY_DRIVER) != 0) {
      ByDriver = true;
      if (Exact) {
        if (Interface != nullptr && Attributes != EFI_OPEN_PROTOCOL_TEST_PROTOCOL) {
          *Interface = E->Interface;
        }
        return EFI_ALREADY_STARTED;
      }
    }
    if ((Open.Attributes & EFI_OPEN_PROTOCOL_EXCLUSIVE) != 0) {
      Exclusive = true;
    } else if (Exact) {
      Open.Count++;
      if (Attributes != EFI_OPEN_PROTOCOL_TEST_PROTOCOL) {
        *Interface = E->Interface;
      }
      return EFI_SUCCESS;
    }
  }
  // Only a driver's or exclusive request can conflict, and only with records of those two kinds.
  // While one agent holds the protocol by driver, another agent's get open succeeds and is
  // recorded, but its exclusive open is denied.
  if ((Attributes & (EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_EXCLUSIVE)) != 0 && (Exclusive || ByDriver)) {
    return EFI_ACCESS_DENIED;  // no driver here can be disconnected to make room
  }
  // An open without an agent leaves no record, so it cannot block an uninstall and needs no close.
  if (Agent != nullptr) {
    E->Opens.push_back(OpenRec{Agent, Controller, Attributes, 1});
  }
  if (Attributes != EFI_OPEN_PROTOCOL_TEST_PROTOCOL) {
    *Interface = E->Interface;
  }
  return EFI_SUCCESS;
}

// One call drops every record of this agent and controller, whatever its attributes or count: a
// record opened three times is gone after one close. A null Controller is allowed and matches the
// records made with a null one.
EFI_STATUS Platform::Impl::CloseProtocol(EFI_HANDLE Handle, const EFI_GUID *Guid, EFI_HANDLE Agent,
                                         EFI_HANDLE Controller) {
  HandleRec *H = LookupHandle(Handle);
  if (H == nullptr || Guid == nullptr || LookupHandle(Agent) == nullptr ||
      (Controller != nullptr && LookupHandle(Controller) == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  ProtoEntry *E = FindProto(H, Guid);
  if (E == nullptr) {
    return EFI_NOT_FOUND;
  }
  size_t Before = E->Opens.size();
  E->Opens.erase(std::remove_if(E->Opens.begin(), E->Opens.end(),
                                [&](const OpenRec &O) { return O.Agent == Agent && O.Controller == Controller; }),
                 E->Opens.end());
  // An unchanged length means that no record matched.
  return E->Opens.size() == Before ? EFI_NOT_FOUND : EFI_SUCCESS;
}

EFI_STATUS Platform::Impl::OpenProtocolInformation(EFI_HANDLE Handle, const EFI_GUID *Guid,
                                                   EFI_OPEN_PROTOCOL_INFORMATION_ENTRY **Entries, UINTN *Count) {
  HandleRec *H = LookupHandle(Handle);
  if (H == nullptr || Guid == nullptr || Entries == nullptr || Count == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  ProtoEntry *E = FindProto(H, Guid);
  if (E == nullptr) {
    return EFI_NOT_FOUND;
  }
  size_t N = E->Opens.size();
  // With no open records one entry is still requested, so the pool is not asked for zero bytes;
  // *Count then says 0. The outputs are written after the allocation, so a failure leaves the
  // caller's variables alone.
  auto *Out = static_cast<EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *>(
      PoolForAnswer(std::max<size_t>(N, 1) * sizeof(EFI_OPEN_PROTOCOL_INFORMATION_ENTRY)));
  if (Out == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  for (size_t I = 0; I < N; I++) {
    const OpenRec &O = E->Opens[I];
    Out[I] = EFI_OPEN_PROTOCOL_INFORMATION_ENTRY{O.Agent, O.Controller, O.Attributes, O.Count};
  }
  *Entries = Out;
  *Count = N;
  return EFI_SUCCESS;
}

EFI_STATUS Platform::Impl::RegisterProtocolNotify(const EFI_GUID *Guid, EFI_EVENT Event, VOID **Registration) {
  if (Guid == nullptr || Registration == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EventRec *Ev = LookupEvent(Event);
  if (Ev == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto Reg = std::make_unique<NotifyReg>();
  Reg->Guid = Intern(*Guid);
  Reg->Event = Ev;
  // As on firmware, the registration starts at the head of the protocol's list: the
  // instances already installed are handed out first, in install order (a caller signals
  // its event once after registering to pick them up), then each later install.
  *Registration = Reg.get();
  // The key given out is the record's address. Moving the unique_ptr does not change it, so
  // LookupReg can match it later.
  NotifyRegs.push_back(std::move(Reg));
  return EFI_SUCCESS;
}

// The common search behind the handle lookups. Finding nothing is a success with an empty Out; the
// callers turn that into EFI_NOT_FOUND. *Reg is set only when a registration has yielded a handle,
// and tells the caller to advance its Position after delivery.
EFI_STATUS Platform::Impl::Search(EFI_LOCATE_SEARCH_TYPE Type, const EFI_GUID *Guid, VOID *Key,
                                  std::vector<EFI_HANDLE> *Out, NotifyReg **Reg) {
  *Reg = nullptr;
  switch (Type) {
    // The leading :: is needed: Impl is nested in Platform, so the bare name would find the member
    // function Platform::AllHandles instead of the UEFI enumerator.
    case ::AllHandles:
      for (auto &Entry : Handles) {
        Out->push_back(Entry.second.get());
      }
      return EFI_SUCCESS;
    case ByProtocol: {
      if (Guid == nullptr) {
        return EFI_INVALID_PARAMETER;
      }
      if (const std::vector<HandleRec *> *List = InstallsOf(Guid)) {
        Out->insert(Out->end(), List->begin(), List->end());
      }
      return EFI_SUCCESS;
    }
    case ByRegisterNotify: {
      NotifyReg *R = LookupReg(Key);
      if (R == nullptr) {
        return EFI_INVALID_PARAMETER;
      }
      // At most one handle per call: the next instance the registration has not handed out.
      HandleRec *H = nullptr;
      if (NextForReg(R, &H) != nullptr) {
        Out->push_back(H);
        *Reg = R;
      }
      return EFI_SUCCESS;
    }
  }
  return EFI_INVALID_PARAMETER;
}

EFI_STATUS Platform::Impl::LocateHandle(EFI_LOCATE_SEARCH_TYPE Type, const EFI_GUID *Guid, VOID *Key,
                                        UINTN *Size, EFI_HANDLE *Buffer) {
  // A null Buffer is accepted together with a size of 0, which is how a caller asks for the size
  // it needs.
  if (Size == nullptr || (*Size > 0 && Buffer == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  std::vector<EFI_HANDLE> Found;
  NotifyReg *Reg = nullptr;
  EFI_STATUS Status = Search(Type, Guid, Key, &Found, &Reg);
  if (Status != EFI_SUCCESS) {
    return Status;
  }
  UINTN Needed = Found.size() * sizeof(EFI_HANDLE);
  if (Found.empty()) {
    *Size = 0;
    return EFI_NOT_FOUND;
  }
  // Sizes are in bytes: with 8-byte handles and three matches, a call with 0 sets *Size to 24 and
  // fails, and a second call with 24 gets them.
  if (*Size < Needed) {
    *Size = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  std::copy(Found.begin(), Found.end(), Buffer);
  *Size = Needed;
  // Position moves after the copy, so a call that failed with a small buffer does not use up the
  // instance. NextForReg finds the same entry Search did, hence no null test.
  if (Reg != nullptr) {
    HandleRec *H = nullptr;
    Reg->Position = NextForReg(Reg, &H)->InstallSeq;
  }
  return EFI_SUCCESS;
}

// Works like LocateHandle, but allocates the array itself, and *Count is a number of handles, not
// bytes.
EFI_STATUS Platform::Impl::LocateHandleBuffer(EFI_LOCATE_SEARCH_TYPE Type, const EFI_GUID *Guid, VOID *Key,
                                              UINTN *Count, EFI_HANDLE **Buffer) {
  if (Count == nullptr || Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Count = 0;
  *Buffer = nullptr;
  std::vector<EFI_HANDLE> Found;
  NotifyReg *Reg = nullptr;
  EFI_STATUS Status = Search(Type, Guid, Key, &Found, &Reg);
  if (Status != EFI_SUCCESS) {
    return Status;
  }
  if (Found.empty()) {
    return EFI_NOT_FOUND;
  }
  auto *Out = static_cast<EFI_HANDLE *>(PoolForAnswer(Found.size() * sizeof(EFI_HANDLE)));
  if (Out == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  std::copy(Found.begin(), Found.end(), Out);
  *Buffer = Out;
  *Count = Found.size();
  // Reached after the allocation has succeeded; running out of memory leaves the instance to be
  // handed out by the next call.
  if (Reg != nullptr) {
    HandleRec *H = nullptr;
    Reg->Position = NextForReg(Reg, &H)->InstallSeq;
  }
  return EFI_SUCCESS;
}

// With a registration this hands out its next instance and moves Position past it, so repeated
// calls walk the installs until EFI_NOT_FOUND. The registration's own GUID decides then; Guid just
// has to be non-null. Without one, the answer is the instance at the head of the install list.
EFI_STATUS Platform::Impl::LocateProtocol(const EFI_GUID *Guid, VOID *Registration, VOID **Interface) {
  if (Guid == nullptr || Interface == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Interface = nullptr;
  if (Registration != nullptr) {
    NotifyReg *Reg = LookupReg(Registration);
    HandleRec *H = nullptr;
    ProtoEntry *E = Reg != nullptr ? NextForReg(Reg, &H) : nullptr;
    if (E == nullptr) {
      return EFI_NOT_FOUND;
    }
    *Interface = E->Interface;
    Reg->Position = E->InstallSeq;
    return EFI_SUCCESS;
  }
  // front() needs a non-empty list, so this relies on InstallsOf giving nullptr for a protocol
  // whose last instance was dropped.
  const std::vector<HandleRec *> *List = InstallsOf(Guid);
  if (List == nullptr) {
    return EFI_NOT_FOUND;
  }
  *Interface = FindProto(List->front(), Guid)->Interface;
  return EFI_SUCCESS;
}

EFI_STATUS Platform::Impl::ProtocolsPerHandle(EFI_HANDLE Handle, EFI_GUID ***Buffer, UINTN *Count) {
  HandleRec *H = LookupHandle(Handle);
  if (H == nullptr || Buffer == nullptr || Count == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  size_t N = H->Protocols.size();
  auto *Out = static_cast<EFI_GUID **>(PoolForAnswer(N * sizeof(EFI_GUID *)));
  if (Out == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  for (size_t I = 0; I < N; I++) {
    // The array points at the interned GUIDs, not at copies, so the caller must not write through
    // these pointers.
    Out[I] = const_cast<EFI_GUID *>(H->Protocols[I].Guid);
  }
  *Buffer = Out;
  *Count = N;
  return EFI_SUCCESS;
}

// Finds the handle that carries Guid and whose own device path is the longest prefix of *Path,
// then moves *Path to the part that is left over. A full match leaves it at the End node.
EFI_STATUS Platform::Impl::LocateDevicePath(const EFI_GUID *Guid, EFI_DEVICE_PATH_PROTOCOL **Path,
                                            EFI_HANDLE *Device) {
  if (Guid == nullptr || Path == nullptr || *Path == nullptr || Device == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const auto *Source = reinterpret_cast<const UINT8 *>(*Path);
  size_t SourceSize = DevicePathSize(Source);
  if (SourceSize == 0) {
    return EFI_INVALID_PARAMETER;
  }
  // Both sides are compared without their End nodes, since a shorter path's End node would not
  // match the next node of the source.
  const size_t SourceBody = SourceSize - END_DEVICE_PATH_LENGTH;
  // Node boundaries of the source, so that a match never ends inside a node.
  std::vector<size_t> Boundaries{0};
  // A node keeps its length in bytes 2 and 3, low byte first. Nodes of 12 and 6 bytes before the
  // End node give the boundaries 0, 12 and 18.
  for (size_t Offset = 0; Offset < SourceBody;) {
    Offset += static_cast<size_t>(Source[Offset + 2]) | (static_cast<size_t>(Source[Offset + 3]) << 8);
    Boundaries.push_back(Offset);
  }
  HandleRec *Best = nullptr;
  size_t BestSize = 0;
  for (auto &Entry : Handles) {
    HandleRec *H = Entry.second.get();
    if (FindProto(H, Guid) == nullptr) {
      continue;
    }
    size_t Size = 0;
    const UINT8 *Own = HandleDevicePath(H, &Size);
    if (Own == nullptr) {
      continue;
    }
    size_t Body = Size - END_DEVICE_PATH_LENGTH;
    // The length test comes first, so memcmp does not read past the source. The boundary test
    // refuses a body of, say, 8 bytes that equals the start of a 12-byte node.
    if (Body > SourceBody || std::memcmp(Own, Source, Body) != 0 ||
        std::find(Boundaries.begin(), Boundaries.end(), Body) == Boundaries.end()) {
      continue;
    }
    // The null test lets a handle with an empty body win as a last resort, since 0 is not greater
    // than BestSize. Among equal lengths the first one met stays.
    if (Best == nullptr || Body > BestSize) {
      Best = H;
      BestSize = Body;
    }
  }
  if (Best == nullptr) {
    return EFI_NOT_FOUND;
  }
  *Path = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(const_cast<UINT8 *>(Source) + BestSize);
  *Device = Best;
  return EFI_SUCCESS;
}

// One call adds, replaces or deletes: a known GUID gets its pointer replaced, or its entry removed
// when Table is null. Deleting an unknown GUID is EFI_NOT_FOUND. The table's contents are not
// copied.
EFI_STATUS Platform::Impl::InstallConfigurationTable(const EFI_GUID *Guid, VOID *Table) {
  if (Guid == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto It = std::find_if(ConfigTables.begin(), ConfigTables.end(),
                         [Guid](const EFI_CONFIGURATION_TABLE &T) { return GuidEqual(&T.VendorGuid, Guid); });
  if (It != ConfigTables.end()) {
    if (Table == nullptr) {
      ConfigTables.erase(It);
    } else {
      It->VendorTable = Table;
    }
  } else if (Table == nullptr) {
    return EFI_NOT_FOUND;
  } else {
    ConfigTables.push_back(EFI_CONFIGURATION_TABLE{*Guid, Table});
  }
  // Adding an entry may move the array, so the system table's pointer is set again along with the
  // count. The checksums come last because they must cover these new values.
  St.NumberOfTableEntries = ConfigTables.size();
  St.ConfigurationTable = ConfigTables.empty() ? nullptr : ConfigTables.data();
  RefreshCrcs();
  return EFI_SUCCESS;
}

// --- Thunks

static std::string GuidArg(const EFI_GUID *Guid) { return Guid != nullptr ? GuidName(*Guid) : "(null)"; }

// Boot services are plain function pointers without a context argument, so each of these functions
// gets its platform from Services::Cur(). The call is logged before its arguments are checked, so
// refused calls show up as well.
static EFI_STATUS EFIAPI BsInstallProtocolInterface(EFI_HANDLE *Handle, EFI_GUID *Guid, EFI_INTERFACE_TYPE Type,
                                                    VOID *Interface) {
  auto &I = Services::Cur();
  if (I.LogOn) {
    I.Log("InstallProtocolInterface", GuidArg(Guid));
  }
  if (Type != EFI_NATIVE_INTERFACE) {
    return EFI_INVALID_PARAMETER;
  }
  return I.InstallOne(Handle, Guid, Interface, true);
}

static EFI_STATUS EFIAPI BsReinstallProtocolInterface(EFI_HANDLE Handle, EFI_GUID *Guid, VOID *Old, VOID *New) {
  auto &I = Services::Cur();
  if (I.LogOn) {
    I.Log("ReinstallProtocolInterface", GuidArg(Guid));
  }
  return I.Reinstall(Handle, Guid, Old, New);
}

static EFI_STATUS EFIAPI BsUninstallProtocolInterface(EFI_HANDLE Handle, EFI_GUID *Guid, VOID *Interface) {
  auto &I = Services::Cur();
  if (I.LogOn) {
    I.Log("UninstallProtocolInterface", GuidArg(Guid));
  }
  return I.UninstallOne(Handle, Guid, Interface);
}

// An open with no agent, so it creates no open record and the caller has nothing to close.
static EFI_STATUS EFIAPI BsHandleProtocol(EFI_HANDLE Handle, EFI_GUID *Guid, VOID **Interface) {
  auto &I = Services::Cur();
  if (I.LogOn) {
    I.Log("HandleProtocol", GuidArg(Guid));
  }
  return I.OpenProtocol(Handle, Guid, Interface, nullptr, nullptr, EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL);
}

static EFI_STATUS EFIAPI BsRegisterProtocolNotify(EFI_GUID *Guid, EFI_EVENT Event, VOID **Registration) {
  auto &I = Services::Cur();
  if (I.LogOn) {
    I.Log("RegisterProtocolNotify", GuidArg(Guid));
  }
  return I.RegisterProtocolNotify(Guid, Event, Registration);
}

static EFI_STATUS EFIAPI BsLocateHandle(EFI_LOCATE_SEARCH_TYPE Type, EFI_GUID *Guid, VOID *Key, UINTN *Size,
                                        EFI_HANDLE *Buffer) {
  auto &I = Services::Cur();
  if (I.LogOn) {
    I.Log("LocateHandle", std::to_string(Type) + " " + GuidArg(Guid));
  }
  return I.LocateHandle(Type, Guid, Key, Size, Buffer);
}

static EFI_STATUS EFIAPI BsLocateDevicePath(EFI_GUID *Guid, EFI_DEVICE_PATH_PROTOCOL **Path, EFI_HANDLE *Device) {
  auto &I = Services::Cur();
  if (I.LogOn) {
    I.Log("LocateDevicePath", GuidArg(Guid));
  }
  return I.LocateDevicePath(Guid, Path, Device);
}

static EFI_STATUS EFIAPI BsInstallConfigurationTable(EFI_GUID *Guid, VOID *Table) {
  auto &I = Services::Cur();
  if (I.LogOn) {
    I.Log("InstallConfigurationTable", GuidArg(Guid));
  }
  return I.InstallConfigurationTable(Guid, Table);
}

// The emulator has no driver binding of its own here: a live handle goes to the installed handler,
// and without one the answer is EFI_NOT_FOUND. The driver list and remaining path are not passed
// on.
static EFI_STATUS EFIAPI BsConnectController(EFI_HANDLE Controller, EFI_HANDLE *DriverImages,
                                             EFI_DEVICE_PATH_PROTOCOL *Remaining, BOOLEAN Recursive) {
  auto &I = Services::Cur();
  if (I.LogOn) {
    I.Log("ConnectController", Recursive ? "recursive" : "");
  }
  (void)DriverImages;
  (void)Remaining;
  if (I.LookupHandle(Controller) == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return I.ConnectHandler ? I.ConnectHandler(Controller, Recursive != 0) : EFI_NOT_FOUND;
}

// Just checks that the controller is live. Open records are left as they are, so an interface held
// by a driver stays pinned afterwards.
static EFI_STATUS EFIAPI BsDisconnectController(EFI_HANDLE Controller, EFI_HANDLE DriverImage, EFI_HANDLE Child) {
  auto &I = Services::Cur();
  I.Log("DisconnectController");
  (void)DriverImage;
  (void)Child;
  return I.LookupHandle(Controller) == nullptr ? EFI_INVALID_PARAMETER : EFI_SUCCESS;
}

static EFI_STATUS EFIAPI BsOpenProtocol(EFI_HANDLE Handle, EFI_GUID *Guid, VOID **Interface, EFI_HANDLE Agent,
                                        EFI_HANDLE Controller, UINT32 Attributes) {
  auto &I = Services::Cur();
  if (I.LogOn) {
    I.Log("OpenProtocol", GuidArg(Guid) + " " + Hex(Attributes));
  }
  return I.OpenProtocol(Handle, Guid, Interface, Agent, Controller, Attributes);
}

static EFI_STATUS EFIAPI BsCloseProtocol(EFI_HANDLE Handle, EFI_GUID *Guid, EFI_HANDLE Agent,
                                         EFI_HANDLE Controller) {
  auto &I = Services::Cur();
  if (I.LogOn) {
    I.Log("CloseProtocol", GuidArg(Guid));
  }
  return I.CloseProtocol(Handle, Guid, Agent, Controller);
}

static EFI_STATUS EFIAPI BsOpenProtocolInformation(EFI_HANDLE Handle, EFI_GUID *Guid,
                                                   EFI_OPEN_PROTOCOL_INFORMATION_ENTRY **Entries, UINTN *Count) {
  auto &I = Services::Cur();
  if (I.LogOn) {
    I.Log("OpenProtocolInformation", GuidArg(Guid));
  }
  return I.OpenProtocolInformation(Handle, Guid, Entries, Count);
}

static EFI_STATUS EFIAPI BsProtocolsPerHandle(EFI_HANDLE Handle, EFI_GUID ***Buffer, UINTN *Count) {
  auto &I = Services::Cur();
  I.Log("ProtocolsPerHandle");
  return I.ProtocolsPerHandle(Handle, Buffer, Count);
}

static EFI_STATUS EFIAPI BsLocateHandleBuffer(EFI_LOCATE_SEARCH_TYPE Type, EFI_GUID *Guid, VOID *Key,
                                              UINTN *Count, EFI_HANDLE **Buffer) {
  auto &I = Services::Cur();
  if (I.LogOn) {
    I.Log("LocateHandleBuffer", std::to_string(Type) + " " + GuidArg(Guid));
  }
  return I.LocateHandleBuffer(Type, Guid, Key, Count, Buffer);
}

static EFI_STATUS EFIAPI BsLocateProtocol(EFI_GUID *Guid, VOID *Registration, VOID **Interface) {
  auto &I = Services::Cur();
  if (I.LogOn) {
    I.Log("LocateProtocol", GuidArg(Guid));
  }
  return I.LocateProtocol(Guid, Registration, Interface);
}

// The (GUID *, interface) pairs of a variadic call, up to the NULL GUID.
static std::vector<std::pair<EFI_GUID *, VOID *>> ReadPairs(__builtin_ms_va_list &Args) {
  std::vector<std::pair<EFI_GUID *, VOID *>> Pairs;
  for (;;) {
    // The GUID is read and tested first, because the closing NULL has no interface after it. A
    // null interface does not end the list.
    auto *Guid = __builtin_va_arg(Args, EFI_GUID *);
    if (Guid == nullptr) {
      break;
    }
    auto *Interface = __builtin_va_arg(Args, VOID *);
    Pairs.emplace_back(Guid, Interface);
  }
  return Pairs;
}

static std::string PairNames(const std::vector<std::pair<EFI_GUID *, VOID *>> &Pairs) {
  std::string Text;
  for (auto &Pair : Pairs) {
    // No null test is needed: ReadPairs stops before a null GUID can enter the list.
    Text += (Text.empty() ? "" : " ") + GuidName(*Pair.first);
  }
  return Text;
}

static EFI_STATUS EFIAPI BsInstallMultipleProtocolInterfaces(EFI_HANDLE *Handle, ...) {
  // EFIAPI functions take their arguments by the Microsoft x64 convention, so the matching va_list
  // kind is needed; the host's ordinary one may lay out arguments differently.
  __builtin_ms_va_list Args;
  __builtin_ms_va_start(Args, Handle);
  auto Pairs = ReadPairs(Args);
  __builtin_ms_va_end(Args);
  auto &I = Services::Cur();
  if (I.LogOn) {
    I.Log("InstallMultipleProtocolInterfaces", PairNames(Pairs));
  }
  return I.InstallMultiple(Handle, Pairs);
}

static EFI_STATUS EFIAPI BsUninstallMultipleProtocolInterfaces(EFI_HANDLE Handle, ...) {
  __builtin_ms_va_list Args;
  __builtin_ms_va_start(Args, Handle);
  auto Pairs = ReadPairs(Args);
  __builtin_ms_va_end(Args);
  auto &I = Services::Cur();
  if (I.LogOn) {
    I.Log("UninstallMultipleProtocolInterfaces", PairNames(Pairs));
  }
  return I.UninstallMultiple(Handle, Pairs);
}

// Sets just the protocol-related slots of the table and leaves the others as they were.
void FillProtocolServices(EFI_BOOT_SERVICES *Bs) {
  Bs->InstallProtocolInterface = BsInstallProtocolInterface;
  Bs->ReinstallProtocolInterface = BsReinstallProtocolInterface;
  Bs->UninstallProtocolInterface = BsUninstallProtocolInterface;
  Bs->HandleProtocol = BsHandleProtocol;
  Bs->RegisterProtocolNotify = BsRegisterProtocolNotify;
  Bs->LocateHandle = BsLocateHandle;
  Bs->LocateDevicePath = BsLocateDevicePath;
  Bs->InstallConfigurationTable = BsInstallConfigurationTable;
  Bs->ConnectController = BsConnectController;
  Bs->DisconnectController = BsDisconnectController;
  Bs->OpenProtocol = BsOpenProtocol;
  Bs->CloseProtocol = BsCloseProtocol;
  Bs->OpenProtocolInformation = BsOpenProtocolInformation;
  Bs->ProtocolsPerHandle = BsProtocolsPerHandle;
  Bs->LocateHandleBuffer = BsLocateHandleBuffer;
  Bs->LocateProtocol = BsLocateProtocol;
  Bs->InstallMultipleProtocolInterfaces = BsInstallMultipleProtocolInterfaces;
  Bs->UninstallMultipleProtocolInterfaces = BsUninstallMultipleProtocolInterfaces;
}

// --- Platform members

EFI_HANDLE Platform::InstallProtocol(EFI_HANDLE Handle, const EFI_GUID &Guid, VOID *Interface) {
  // The service wants a handle it can write to and a non-const GUID, so both are local copies. A
  // null Handle comes back as the newly created one.
  EFI_HANDLE H = Handle;
  EFI_GUID Copy = Guid;
  // Goes through the table's slot rather than straight to InstallOne, so the call takes the same
  // route as one made by a driver.
  if (impl_->Bs.InstallProtocolInterface(&H, &Copy, EFI_NATIVE_INTERFACE, Interface) != EFI_SUCCESS) {
    return nullptr;
  }
  return H;
}

// Returns copies, so the list stays usable after the handle changes. A dead handle gives an empty
// list.
std::vector<EFI_GUID> Platform::ProtocolsOn(EFI_HANDLE Handle) const {
  std::vector<EFI_GUID> Out;
  HandleRec *H = impl_->LookupHandle(Handle);
  if (H != nullptr) {
    for (const ProtoEntry &E : H->Protocols) {
      Out.push_back(*E.Guid);
    }
  }
  return Out;
}

std::vector<EFI_HANDLE> Platform::HandlesWith(const EFI_GUID &Guid) const {
  std::vector<EFI_HANDLE> Out;
  NotifyReg *Unused = nullptr;
  // The status can be ignored: a search by protocol fails only for a null GUID, and this one is a
  // reference.
  impl_->Search(ByProtocol, &Guid, nullptr, &Out, &Unused);
  return Out;
}

std::vector<EFI_HANDLE> Platform::AllHandles() const {
  std::vector<EFI_HANDLE> Out;
  for (auto &Entry : impl_->Handles) {
    Out.push_back(Entry.second.get());
  }
  return Out;
}

EFI_HANDLE Platform::NewHandleWithDevicePath(const std::vector<UINT8> &Nodes) {
  // Nodes comes without an End node; it is appended here. OwnPath keeps the bytes because the
  // installed interface points straight into them.
  std::vector<UINT8> Bytes = Nodes;
  std::vector<UINT8> End = EndNode();
  Bytes.insert(Bytes.end(), End.begin(), End.end());
  EFI_DEVICE_PATH_PROTOCOL *Path = impl_->OwnPath(std::move(Bytes));
  EFI_HANDLE Handle = nullptr;
  // InstallMultiple, unlike InstallOne, checks device paths, so a path that another handle already
  // has gives nullptr here.
  if (impl_->InstallMultiple(&Handle, {{&gEfiDevicePathProtocolGuid, Path}}) != EFI_SUCCESS) {
    return nullptr;
  }
  return Handle;
}

// Replaces any earlier handler; an empty function brings back the EFI_NOT_FOUND answer.
void Platform::SetConnectControllerHandler(std::function<EFI_STATUS(EFI_HANDLE, bool)> Handler) {
  impl_->ConnectHandler = std::move(Handler);
}

}  // namespace emu
