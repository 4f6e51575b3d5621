// The judgement of an object's owner and access list: which identities may
// be trusted to change what the setup relies on.
#include "platform/object_security.h"

namespace platform {

namespace {

const char16_t kAdministrators[] = u"S-1-5-32-544";
const char16_t kSystem[] = u"S-1-5-18";
const char16_t kTrustedInstaller[] = u"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

bool IsTrustedSid(const WideString& sid) {
  return sid == kAdministrators || sid == kSystem || sid == kTrustedInstaller;
}

// The rights that change an object or what it holds, generic ones included.
constexpr uint32_t kChangingRights = 0x0002 /* write data, add file */ | 0x0004 /* append data, add folder */ |
                                     0x0010 /* write extended attributes */ | 0x0040 /* delete child */ |
                                     0x0100 /* write attributes */ | 0x00010000 /* delete */ |
                                     0x00040000 /* write DAC */ | 0x00080000 /* write owner */ |
                                     0x02000000 /* maximum allowed */ | 0x10000000 /* generic all */ |
                                     0x40000000 /* generic write */;

}  // namespace

bool OnlyAdministratorsMayChange(const ObjectSecurity& security, std::string& reason) {
  if (!IsTrustedSid(security.owner)) {
    reason = "owned by " + WideToUtf8(security.owner.empty() ? WideString(u"nobody") : security.owner) +
             ", not by the administrators or the system";
    return false;
  }
  if (!security.hasAccessList) {
    reason = "no access list: everyone may change it";
    return false;
  }
  for (const AccessEntry& entry : security.entries) {
    if (!entry.allow || entry.inheritOnly || IsTrustedSid(entry.sid)) continue;
    if ((entry.mask & kChangingRights) != 0) {
      reason = WideToUtf8(entry.sid) + " may change it";
      return false;
    }
  }
  return true;
}

}  // namespace platform
