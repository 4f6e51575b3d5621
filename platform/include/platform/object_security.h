// Who owns an object and who may change it, in a form the rules below can
// judge on every system: the owner and the allowing entries of its access
// list, security identifiers in their text form ("S-1-5-32-544").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform {

struct AccessEntry {
  bool allow = true;
  bool inheritOnly = false;  // passed on to what is made inside, not the object's own
  WideString sid;
  uint32_t mask = 0;
};

struct ObjectSecurity {
  WideString owner;
  bool hasAccessList = true;  // false: a null list, everyone may do everything
  std::vector<AccessEntry> entries;
};

enum class SecurityRead {
  kRead,
  kNotKept,     // the volume or the system keeps no access lists (FAT, Wine): nothing to judge
  kUnreadable,  // there is one, but it could not be read
};

// Owned by Administrators, SYSTEM or TrustedInstaller, and nobody else
// allowed to change it (write or append data, its attributes or extended
// attributes, delete it or what is inside, change its owner or access
// list). False with the reason otherwise.
bool OnlyAdministratorsMayChange(const ObjectSecurity& security, std::string& reason);

#ifdef _WIN32
// The owner and access list of a security descriptor (PSECURITY_DESCRIPTOR).
bool DescribeSecurity(const void* descriptor, ObjectSecurity& security);
// Whether the system keeps access lists at all: its own folder is owned by
// the administrators, SYSTEM or TrustedInstaller (not so under Wine, where
// every file belongs to the user who runs it).
bool SystemKeepsAccessLists();
#endif

}  // namespace platform
