// Who may have written a journal: the owner and the access list a recovery
// trusts, on descriptors built here as the system would report them.
#include <gtest/gtest.h>

#include <string>

#include "platform/object_security.h"

namespace {

using platform::AccessEntry;
using platform::ObjectSecurity;

// Well-known Windows security identifiers, the same on every machine, except kUser, which stands
// for one ordinary account and so includes the identifier of its machine or domain.
const char16_t kAdmins[] = u"S-1-5-32-544";
const char16_t kSystem[] = u"S-1-5-18";
const char16_t kInstaller[] = u"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
const char16_t kUser[] = u"S-1-5-21-1004336348-1177238915-682003330-1001";
const char16_t kUsers[] = u"S-1-5-32-545";
const char16_t kEveryone[] = u"S-1-1-0";
const char16_t kCreatorOwner[] = u"S-1-3-0";
constexpr uint32_t kFull = 0x001F01FF;
// Shares no bit with the single write rights tried below. Adding 0x4 makes it 0x001200AD, and that
// one bit turns the verdict for the users group.
constexpr uint32_t kReadExecute = 0x001200A9;

// In an AccessEntry the first flag tells allowing from denying, and the second marks an entry that
// is only passed on to new files; neither a denying nor a passed-on entry counts against the
// object. In an ObjectSecurity the flag after the owner says whether there is a list at all: on
// Windows an empty list grants nobody anything, while a null one grants everyone everything, so
// the two get opposite verdicts.
TEST(ObjectSecurity, OnlyAdministratorsSystemAndTheInstallerMayOwnOrChange) {
  const AccessEntry adminsFull{true, false, kAdmins, kFull};
  const AccessEntry systemFull{true, false, kSystem, kFull};
  const struct {
    const char* name;
    ObjectSecurity security;
    bool trusted;
  } cases[] = {
      {"what an elevated run makes", {kAdmins, true, {adminsFull, systemFull}}, true},
      {"owned by SYSTEM, users may read", {kSystem, true, {adminsFull, {true, false, kUsers, kReadExecute}}}, true},
      {"owned by TrustedInstaller", {kInstaller, true, {systemFull}}, true},
      {"an empty list: nobody may do anything", {kAdmins, true, {}}, true},
      {"the user may change it only by a denying entry", {kAdmins, true, {adminsFull, {false, false, kUser, kFull}}},
       true},
      {"passed on to new files only", {kAdmins, true, {adminsFull, {true, true, kCreatorOwner, kFull}}}, true},
      {"owned by the user", {kUser, true, {adminsFull}}, false},
      {"no owner", {u"", true, {adminsFull}}, false},
      {"a null list", {kAdmins, false, {}}, false},
      {"the user may write", {kAdmins, true, {adminsFull, {true, false, kUser, 0x2}}}, false},
      {"users may append", {kAdmins, true, {adminsFull, {true, false, kUsers, kReadExecute | 0x4}}}, false},
      {"everyone may delete", {kAdmins, true, {{true, false, kEveryone, 0x00010000}}}, false},
      {"the user may change the list", {kAdmins, true, {{true, false, kUser, 0x00040000}}}, false},
      {"the user may take it", {kAdmins, true, {{true, false, kUser, 0x00080000}}}, false},
      {"users may write attributes", {kAdmins, true, {{true, false, kUsers, 0x100}}}, false},
      {"users may delete inside", {kAdmins, true, {{true, false, kUsers, 0x40}}}, false},
      {"generic write", {kAdmins, true, {{true, false, kUsers, 0x40000000}}}, false},
      {"generic all", {kAdmins, true, {{true, false, kEveryone, 0x10000000}}}, false},
      {"an entry the rule cannot read", {kAdmins, true, {{true, false, u"?", 0xFFFFFFFFu}}}, false},
  };
  for (const auto& c : cases) {
    // Declared inside the loop, so a reason from one case cannot pass for the next one's.
    std::string reason;
    EXPECT_EQ(platform::OnlyAdministratorsMayChange(c.security, reason), c.trusted) << c.name;
    // Verdict and reason must agree: the reason is empty exactly when the object is trusted, so a
    // refusal always has something to report.
    EXPECT_EQ(reason.empty(), c.trusted) << c.name << ": " << reason;
  }
}

}  // namespace
