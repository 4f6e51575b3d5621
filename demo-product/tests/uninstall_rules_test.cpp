// What the demo product's uninstaller accepts from an install record.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "uninstall_rules.h"
#include "uninstall_texts.h"
#include "wizard/install_record.h"

namespace {

// The accepted paths are names joined by single separators of either kind. Refused are an empty
// path, "." and ".." parts, drive letters (also "D:x", which is relative to the current folder of
// D:), leading, doubled or trailing separators, wildcards and control characters.
TEST(UninstallRules, OnlyPlainRelativePathsAreActedOn) {
  struct Case {
    const char16_t* path;
    bool safe;
  } cases[] = {
      {u"Update.exe", true},         {u"Dict\\words.dat", true},  {u"a/b.txt", true},
      {u"", false},                  {u"..\\outside.txt", false}, {u"Dict\\..\\..\\x", false},
      {u".\\x", false},              {u"C:\\Windows\\x", false},  {u"D:x", false},
      {u"\\\\server\\share\\x", false}, {u"\\x", false},          {u"/etc/x", false},
      {u"a\\\\b", false},            {u"a\\", false},             {u"?\\x", false},
      {u"a*", false},                {u"a\nb", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(uninstall::IsSafeRecordPath(c.path), c.safe);
  }
}

// Names the system opens as something else: a device in every folder, or
// the same name without its trailing dots and blanks.
TEST(UninstallRules, DeviceNamesAndTrailingDotsOrBlanksAreRefused) {
  // The device name counts whatever its case, whatever extension follows ("prn.log.txt") and in
  // any part of the path, also with a blank after it ("CON \x"). Windows reads the superscript
  // digit U+00B9 as a 1, so that name is COM1. The accepted half guards against refusing too much:
  // COM10, COM0, a bare LPT and names that merely contain a device name are ordinary files.
  struct Case {
    const char16_t* path;
    bool safe;
  } cases[] = {
      {u"CON", false},          {u"con", false},           {u"aux.txt", false},     {u"Sub\\NUL", false},
      {u"prn.log.txt", false},  {u"COM1", false},          {u"lpt9.dat", false},    {u"COM\u00B9", false},
      {u"CONIN$", false},       {u"conout$.x", false},     {u"CON \\x", false},      {u"Sub\\aux \\x", false},
      {u"a.", false},           {u"a ", false},            {u"Sub.\\x", false},      {u"Sub \\x", false},
      {u"x\\..a", true},        {u"CONSOLE.txt", true},    {u"COM10", true},         {u"COM0", true},
      {u"LPT", true},           {u"xaux.txt", true},       {u"Help\\con-tents.txt", true}, {u".hidden", true},
      {u"a b.txt", true},
  };
  for (const Case& c : cases) {
    // The failure message narrows each UTF-16 unit to one char; that is enough to tell which case
    // failed.
    EXPECT_EQ(uninstall::IsSafeRecordPath(c.path), c.safe)
        << std::string(c.path, c.path + std::char_traits<char16_t>::length(c.path));
  }
}

// What the system says of an opened file decides whether it is acted on.
TEST(UninstallRules, OnlyFilesWithOneNameAndNoOtherNameBehindThem) {
  // The bit 0x20000000 in a reparse tag says that the file stands for another name. The symbolic
  // link, the mount point and the unknown tag have it; the deduplicated and the cloud tag do not.
  // Hence the unknown tag is refused without being listed anywhere, while the latter two pass.
  constexpr uint32_t kSymlink = 0xA000000C, kMountPoint = 0xA0000003, kDedup = 0x80000013,
                     kCloud = 0x9000001A, kUnknownSurrogate = 0x20000099;
  struct Case {
    const char* name;
    // In order: whether it is a folder, whether it has a reparse point, the reparse tag, and the
    // number of names (hard links).
    uninstall::TFileFacts facts;
    bool file, folder;
  } cases[] = {
      {"a plain file", {false, false, 0, 1}, true, false},
      {"a file with a second name", {false, false, 0, 2}, false, false},
      {"a file with many names", {false, false, 0, 40}, false, false},
      {"a file with no name left", {false, false, 0, 0}, false, false},
      {"a symbolic link", {false, true, kSymlink, 1}, false, false},
      {"a deduplicated file", {false, true, kDedup, 1}, true, false},
      {"a cloud placeholder", {false, true, kCloud, 1}, true, false},
      {"another name's stand-in", {false, true, kUnknownSurrogate, 1}, false, false},
      {"a folder", {true, false, 0, 1}, false, true},
      {"a junction", {true, true, kMountPoint, 1}, false, false},
      {"a folder link", {true, true, kSymlink, 1}, false, false},
      {"a cloud folder", {true, true, kCloud, 1}, false, true},
  };
  // Both questions are put to every case, so a folder must also be refused as a file and the other
  // way round. A file needs exactly one name: with a second one, the same content is reachable
  // from elsewhere.
  for (const Case& c : cases) {
    EXPECT_EQ(uninstall::MayActOnFile(c.facts), c.file) << c.name;
    EXPECT_EQ(uninstall::MayActOnFolder(c.facts), c.folder) << c.name;
  }
}

// Security descriptors in the self-relative form the system hands out,
// built here byte by byte.
using uninstall::ByteString;

// Appends the low `bytes` bytes of the value, lowest first: 0x001F01FF in 4 bytes becomes FF 01 1F
// 00. Use at most 4, the width of the value.
void PutLe(ByteString& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// "S-1-5-32-544" in its binary form.
ByteString SidBytes(const std::string& text) {
  // The numbers after "S-": revision, authority, then the sub-authorities. "S-1-5-32-544" gives 1,
  // 5, 32, 544 and ends as 16 bytes: 01 02, 00 00 00 00 00 05, 20 00 00 00, 20 02 00 00.
  std::vector<unsigned long long> parts;
  size_t at = 2;  // after "S-"
  while (at <= text.size()) {
    const size_t dash = text.find('-', at);
    // For the last number `dash` is npos; the count is then huge and substr simply stops at the
    // end of the text.
    parts.push_back(std::stoull(text.substr(at, dash - at)));
    if (dash == std::string::npos) break;
    at = dash + 1;
  }
  ByteString sid;
  sid.push_back(static_cast<char>(parts[0]));
  // The count covers the sub-authorities alone, without revision and authority.
  sid.push_back(static_cast<char>(parts.size() - 2));
  // The authority is six bytes with the highest first, unlike the sub-authorities after it, which
  // are little-endian.
  for (int shift = 40; shift >= 0; shift -= 8) sid.push_back(static_cast<char>((parts[1] >> shift) & 0xFF));
  for (size_t i = 2; i < parts.size(); ++i) PutLe(sid, static_cast<uint32_t>(parts[i]), 4);
  return sid;
}

// The type byte of an access control entry. The object and callback kinds are here because they
// grant or deny as well, though their layout or their condition differs from the plain ones.
constexpr uint8_t kAllow = 0x00, kDeny = 0x01, kAllowObject = 0x05, kAllowCallback = 0x09, kDenyCallback = 0x0A,
                  kAudit = 0x02;
// An entry with this flag is only passed on to children and has no say over the object that
// carries it.
constexpr uint8_t kInheritOnly = 0x08;

// Builds one entry: type, flags, a 2-byte size, the access mask and the SID. `flags` is left at 0
// except for the inherit-only case.
ByteString Ace(uint8_t type, uint32_t mask, const std::string& sid, uint8_t flags = 0) {
  ByteString body;
  PutLe(body, mask, 4);
  // An object entry has 20 more bytes between mask and SID. A parser that looked for the SID right
  // after the mask would read the wrong bytes, which the object case below would show.
  if (type == kAllowObject) {
    PutLe(body, 1, 4);                   // an object type follows
    body += std::string(16, '\x11');     // its GUID
  }
  body += SidBytes(sid);
  ByteString ace;
  ace.push_back(static_cast<char>(type));
  ace.push_back(static_cast<char>(flags));
  // The size includes the 4 bytes of the header itself: for the administrators' SID 4 + 4 + 16 =
  // 24.
  PutLe(ace, static_cast<uint32_t>(4 + body.size()), 2);
  return ace + body;
}

// Owner "" for none; no DACL for nullopt.
ByteString Descriptor(const std::string& owner, const std::optional<std::vector<ByteString>>& aces) {
  // The parts are laid out as header (20 bytes), owner, DACL. With the administrators as owner,
  // the owner starts at 20 and the DACL at 36.
  const ByteString ownerBytes = owner.empty() ? ByteString() : SidBytes(owner);
  ByteString dacl;
  // An empty list and no list are opposites to the system: an empty DACL grants nobody access, a
  // missing one grants it to everyone. So an empty vector still writes the 8-byte DACL header,
  // while nullopt writes nothing.
  if (aces) {
    ByteString entries;
    for (const ByteString& ace : *aces) entries += ace;
    // The DACL's header: revision 2, a filler byte, the size with these 8 bytes included, the
    // number of entries, and two more filler bytes.
    dacl.push_back(2);
    dacl.push_back(0);
    PutLe(dacl, static_cast<uint32_t>(8 + entries.size()), 2);
    PutLe(dacl, static_cast<uint32_t>(aces->size()), 2);
    PutLe(dacl, 0, 2);
    dacl += entries;
  }
  ByteString sd;
  sd.push_back(1);
  sd.push_back(0);
  // 0x8000 marks the self-relative form, in which the fields below are offsets from the start;
  // 0x0004 says that a DACL is present.
  PutLe(sd, 0x8000 | (aces ? 0x0004 : 0), 2);
  // An offset of 0 means that the part is absent. The two fields after the owner, group and SACL,
  // are 0 throughout these tests.
  PutLe(sd, owner.empty() ? 0 : 20, 4);
  PutLe(sd, 0, 4);
  PutLe(sd, 0, 4);
  PutLe(sd, aces ? static_cast<uint32_t>(20 + ownerBytes.size()) : 0, 4);
  return sd + ownerBytes + dacl;
}

// kSelf is the account Trusted() names as the one running the uninstaller. kOrdinary differs from
// it only in the last number, so a comparison that stopped short of it would fail the cases below.
const char kAdmins[] = "S-1-5-32-544", kSystem[] = "S-1-5-18",
           kTrustedInstaller[] = "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464",
           kUsers[] = "S-1-5-32-545", kEveryone[] = "S-1-1-0", kAuthenticated[] = "S-1-5-11",
           kInteractive[] = "S-1-5-4", kSelf[] = "S-1-5-21-1-2-3-1001", kOrdinary[] = "S-1-5-21-1-2-3-1004";

// A descriptor that cannot be parsed counts as not trusted, so an expected `false` alone does not
// prove that the access rules refused it.
bool Trusted(const ByteString& descriptor) {
  const auto security = uninstall::ParseSecurityDescriptor(descriptor);
  return security && uninstall::RecordAccessIsTrusted(*security, kSelf);
}

// Turns text into bytes and back again. The length must fit the sub-authority count exactly: the
// administrators' SID has 16 bytes, so 11 of them and 17 both give the empty text.
TEST(UninstallRules, ASidIsReadAsTextOnlyWhenItsBytesAreWhole) {
  for (const char* sid : {kAdmins, kSystem, kTrustedInstaller, kEveryone, kSelf})
    EXPECT_EQ(uninstall::SidText(SidBytes(sid)), sid);
  EXPECT_EQ(uninstall::SidText(""), "");
  EXPECT_EQ(uninstall::SidText(SidBytes(kAdmins).substr(0, 11)), "");
  EXPECT_EQ(uninstall::SidText(SidBytes(kAdmins) + "x"), "");
}

// Who may change the record: its owner and the entries of its DACL, read
// in the system's order.
TEST(UninstallRules, ARecordOnlyAdministratorsCanHaveWrittenIsTrusted) {
  // kModify contains kWriteData and kAppendData (0x1BF includes 2 and 4) but neither kWriteDac nor
  // kWriteOwner, which is why those two have cases of their own. With either of them an account
  // could give itself the right to write.
  constexpr uint32_t kFullControl = 0x001F01FF, kReadExecute = 0x001200A9, kModify = 0x001301BF,
                     kWriteData = 0x0002, kAppendData = 0x0004, kGenericWrite = 0x40000000,
                     kGenericAll = 0x10000000, kWriteDac = 0x00040000, kWriteOwner = 0x00080000,
                     kDelete = 0x00010000, kFileRead = 0x00120089;
  using Aces = std::vector<ByteString>;
  const ByteString admins = Ace(kAllow, kFullControl, kAdmins), system = Ace(kAllow, kFullControl, kSystem),
                   usersRead = Ace(kAllow, kFileRead, kUsers);
  // The DACL the owner cases share, so that the owner alone decides their result.
  const Aces setups = {admins, system, usersRead};
  // The cases go by owner first, then by the rights granted, then by kind of entry, and last by
  // order. A deny helps only if it is unconditional, stands before the grant, names the same SID
  // and covers every writing right: denying 0x0002 to Users before they are granted kModify still
  // leaves them 0x0004, append. Deleting alone is accepted, since it does not let anyone write a
  // record's content.
  struct Case {
    const char* name;
    ByteString descriptor;
    bool trusted;
  } cases[] = {
      {"the setup's: administrators and SYSTEM write, users read", Descriptor(kAdmins, setups), true},
      {"owned by SYSTEM", Descriptor(kSystem, setups), true},
      {"owned by TrustedInstaller", Descriptor(kTrustedInstaller, setups), true},
      {"owned by the uninstaller's own user, who alone writes besides SYSTEM (what Wine reports)",
       Descriptor(kSelf, Aces{Ace(kAllow, kFullControl, kSystem), Ace(kAllow, kFullControl, kSelf),
                             Ace(kAllow, kReadExecute, kEveryone)}),
       true},
      {"owned by one ordinary account", Descriptor(kOrdinary, setups), false},
      {"owned by Users", Descriptor(kUsers, setups), false},
      {"no owner", Descriptor("", setups), false},
      {"one ordinary account may modify", Descriptor(kAdmins, Aces{admins, Ace(kAllow, kModify, kOrdinary)}), false},
      {"one ordinary account may take the ownership",
       Descriptor(kAdmins, Aces{admins, Ace(kAllow, kWriteOwner | kFileRead, kOrdinary)}), false},
      {"one ordinary account may only read", Descriptor(kAdmins, Aces{admins, Ace(kAllow, kFileRead, kOrdinary)}),
       true},
      {"no entries at all: nobody may", Descriptor(kAdmins, Aces{}), true},
      {"no DACL: everyone may", Descriptor(kAdmins, std::nullopt), false},
      {"Users may modify", Descriptor(kAdmins, Aces{admins, Ace(kAllow, kModify, kUsers)}), false},
      {"Everyone may append", Descriptor(kAdmins, Aces{Ace(kAllow, kAppendData, kEveryone)}), false},
      {"Authenticated Users may write data", Descriptor(kAdmins, Aces{Ace(kAllow, kWriteData, kAuthenticated)}),
       false},
      {"INTERACTIVE has generic write", Descriptor(kAdmins, Aces{Ace(kAllow, kGenericWrite, kInteractive)}), false},
      {"Everyone has generic all", Descriptor(kAdmins, Aces{Ace(kAllow, kGenericAll, kEveryone)}), false},
      {"Users may change the DACL", Descriptor(kAdmins, Aces{Ace(kAllow, kWriteDac, kUsers)}), false},
      {"Users may only delete", Descriptor(kAdmins, Aces{Ace(kAllow, kDelete | kReadExecute, kUsers)}), true},
      {"an entry for children only", Descriptor(kAdmins, Aces{Ace(kAllow, kModify, kUsers, kInheritOnly)}), true},
      {"an object entry grants like a plain one", Descriptor(kAdmins, Aces{Ace(kAllowObject, kModify, kOrdinary)}),
       false},
      {"a conditional grant counts", Descriptor(kAdmins, Aces{Ace(kAllowCallback, kModify, kOrdinary)}), false},
      {"a conditional deny takes nothing back",
       Descriptor(kAdmins, Aces{Ace(kDenyCallback, kGenericAll, kUsers), Ace(kAllow, kModify, kUsers)}), false},
      {"an audit entry grants nothing", Descriptor(kAdmins, Aces{Ace(kAudit, kGenericAll, kEveryone)}), true},
      {"a deny entry before it takes the write back",
       Descriptor(kAdmins, Aces{Ace(kDeny, kWriteData | kAppendData | kWriteDac | kWriteOwner, kUsers),
                                Ace(kAllow, kModify, kUsers)}),
       true},
      {"a generic deny before it takes the write back",
       Descriptor(kAdmins, Aces{Ace(kDeny, kGenericAll, kEveryone), Ace(kAllow, kModify, kEveryone)}), true},
      {"a deny entry after it comes too late",
       Descriptor(kAdmins, Aces{Ace(kAllow, kModify, kUsers), Ace(kDeny, kWriteData | kAppendData, kUsers)}), false},
      {"a deny entry for another SID does not help",
       Descriptor(kAdmins, Aces{Ace(kDeny, kWriteData | kAppendData, kUsers), Ace(kAllow, kAppendData, kEveryone)}),
       false},
      {"a deny entry that leaves append",
       Descriptor(kAdmins, Aces{Ace(kDeny, kWriteData, kUsers), Ace(kAllow, kModify, kUsers)}), false},
  };
  for (const Case& c : cases) EXPECT_EQ(Trusted(c.descriptor), c.trusted) << c.name;
  // Without knowing who runs it, only the administrative owners count.
  const auto wine = uninstall::ParseSecurityDescriptor(Descriptor(kSelf, Aces{Ace(kAllow, kFullControl, kSelf)}));
  // It has to parse, otherwise the check below would have no descriptor to judge.
  ASSERT_TRUE(wine);
  // The same owner passes in the table above, where kSelf is given as the running user; an empty
  // user matches no owner.
  EXPECT_FALSE(uninstall::RecordAccessIsTrusted(*wine, ""));
}

// The descriptor's offsets, sizes and counts are checked against its bytes.
TEST(UninstallRules, ADescriptorThatLeavesItsBytesIsNotRead) {
  // The starting point of the cases, 68 bytes long: header 20, owner 16, DACL header 8, one entry
  // of 24. It must parse itself, or the refusals below would prove nothing.
  const ByteString good = Descriptor(kAdmins, std::vector<ByteString>{Ace(kAllow, 0x001F01FF, kAdmins)});
  ASSERT_TRUE(uninstall::ParseSecurityDescriptor(good));
  // 20 + 16 = 36, where Descriptor puts the DACL behind this owner.
  const size_t daclAt = 20 + SidBytes(kAdmins).size();
  // A copy of the good descriptor with one byte changed, so that each case breaks a single field.
  auto with = [&](size_t at, uint8_t value) {
    ByteString bad = good;
    bad[at] = static_cast<char>(value);
    return bad;
  };
  // Byte 3 is the high half of the control word, 4 and 16 are the low bytes of the owner and DACL
  // offsets, and 20 and 21 are the revision and count of the owner's SID. In the DACL, +2 is its
  // size, +4 its entry count and +8+2 the size of its first entry. 0xF0 is 240, well past the 68
  // bytes there are. A SID may have 15 sub-authorities at most, and an entry's header alone takes
  // 4 bytes.
  struct Case {
    const char* name;
    ByteString descriptor;
  } cases[] = {
      {"cut short", good.substr(0, good.size() - 1)},
      {"shorter than its header", good.substr(0, 19)},
      {"not self-relative", with(3, 0x00)},
      {"owner offset outside", with(4, 0xF0)},
      {"DACL offset outside", with(16, 0xF0)},
      {"a SID with 16 sub-authorities", with(21, 16)},
      {"a SID of another revision", with(20, 2)},
      {"a DACL larger than the bytes", with(daclAt + 2, 0xF0)},
      {"more entries than the DACL holds", with(daclAt + 4, 2)},
      {"an entry larger than the DACL", with(daclAt + 8 + 2, 0xF0)},
      {"an entry smaller than its header", with(daclAt + 8 + 2, 3)},
  };
  for (const Case& c : cases) EXPECT_FALSE(uninstall::ParseSecurityDescriptor(c.descriptor)) << c.name;
}

}  // namespace

namespace {

using uninstall::WideString;

// Long names as a system would give them for the short names it knows.
WideString LongNames(const WideString& path) {
  // Given to the path functions as their lookup, so the tests need no real folders. It knows one
  // short name, in capitals only, and returns other paths unchanged.
  WideString out = path;
  const WideString shortName = u"APPS~1";
  const size_t at = out.find(shortName);
  if (at != WideString::npos) out.replace(at, shortName.size(), u"Apps");
  return out;
}

TEST(UninstallPaths, FoldersAreComparedInOneSpelling) {
  struct Case {
    const char16_t* a;
    const char16_t* b;
    bool same;
  } cases[] = {
      {u"C:\\Apps\\OCR\\", u"C:\\Apps\\OCR\\", true},
      {u"C:\\Apps\\OCR\\", u"C:\\Apps\\OCR", true},
      {u"C:\\Apps\\OCR\\", u"c:/apps/ocr/", true},
      {u"C:\\Apps\\OCR\\", u"C:\\Apps\\\\OCR\\", true},
      {u"C:\\Apps\\OCR\\", u"C:\\APPS~1\\OCR\\", true},
      {u"C:\\Apps\\OCR\\", u"C:\\Apps\\.\\Sub\\..\\OCR", true},
      {u"C:\\Apps\\OCR\\", u"\\\\?\\C:\\Apps\\OCR", true},
      {u"\\\\server\\share\\OCR", u"\\\\?\\UNC\\server\\share\\OCR\\", true},
      {u"C:\\Apps\\OCR\\", u"C:\\Apps\\OCR2\\", false},
      {u"C:\\Apps\\OCR\\", u"D:\\Apps\\OCR\\", false},
      {u"C:\\Apps\\OCR\\", u"C:\\Apps\\", false},
      {u"C:\\Apps\\OCR\\", u"", false},
      {u"C:\\", u"C:\\..\\..", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(uninstall::IsSameFolder(c.a, c.b, LongNames), c.same)
        << std::string(c.b, c.b + std::char_traits<char16_t>::length(c.b)).c_str();
  }
}

TEST(UninstallPaths, FullRecordValuesOnlyBelowTheUsersFolder) {
  // The folder comes from the system and the path from the record, so the two are not held to the
  // same standard: the path is refused for spellings that IsSameFolder would resolve.
  const WideString desktop = u"C:\\Users\\ann\\Desktop";
  struct Case {
    const char16_t* path;
    bool accepted;
  } cases[] = {
      {u"C:\\Users\\ann\\Desktop\\Tolvane OCR.lnk", true},
      {u"c:/users/ANN/desktop/Tolvane OCR.lnk", true},
      {u"C:\\Users\\ann\\Desktop\\Sub\\x.lnk", true},
      {u"C:\\Users\\ann\\Desktop", false},
      {u"C:\\Users\\ann\\Desktop\\", false},
      {u"C:\\Users\\ann\\Desktop2\\x.lnk", false},
      {u"C:\\Users\\ann\\Documents\\x.lnk", false},
      {u"C:\\Users\\ann\\Desktop\\..\\Documents\\x.lnk", false},
      {u"C:\\Users\\ann\\Desktop\\.\\x.lnk", false},
      {u"\\\\server\\share\\Desktop\\x.lnk", false},
      {u"\\\\?\\C:\\Users\\ann\\Desktop\\x.lnk", false},
      {u"\\\\.\\C:\\Users\\ann\\Desktop\\x.lnk", false},
      {u"C:\\Users\\ann\\Desktop\\x.lnk:stream", false},
      {u"Tolvane OCR.lnk", false},
      {u"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(uninstall::IsRecordedPathBelow(desktop, c.path, LongNames), c.accepted)
        << std::string(c.path, c.path + std::char_traits<char16_t>::length(c.path)).c_str();
  }
  // Without a folder nothing is accepted; otherwise an unknown Desktop would let any path through.
  EXPECT_FALSE(uninstall::IsRecordedPathBelow(u"", u"C:\\x.lnk", LongNames));
}

// A Desktop or Programs folder redirected to a network share is the
// user's folder like a local one.
TEST(UninstallPaths, ANetworkFolderOfTheUserIsTrustedLikeALocalOne) {
  const WideString desktop = u"\\\\server\\home$\\ann\\Desktop";
  struct Case {
    const char16_t* path;
    bool accepted;
  } cases[] = {
      {u"\\\\server\\home$\\ann\\Desktop\\Tolvane OCR.lnk", true},
      {u"//SERVER/home$/ann/desktop/Tolvane OCR.lnk", true},
      {u"\\\\server\\home$\\ann\\Desktop", false},
      {u"\\\\server\\home$\\ann\\Documents\\x.lnk", false},
      {u"\\\\server\\home$\\ann\\Desktop\\..\\x.lnk", false},
      {u"\\\\other\\home$\\ann\\Desktop\\x.lnk", false},
      {u"\\\\?\\UNC\\server\\home$\\ann\\Desktop\\x.lnk", false},
      {u"C:\\Users\\ann\\Desktop\\x.lnk", false},
      {u"\\\\server\\home$\\ann\\Desktop\\x.lnk:stream", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(uninstall::IsRecordedPathBelow(desktop, c.path, LongNames), c.accepted)
        << std::string(c.path, c.path + std::char_traits<char16_t>::length(c.path)).c_str();
  }
  // A server without a share is no folder that anything could lie below.
  EXPECT_FALSE(uninstall::IsRecordedPathBelow(u"\\\\server", u"\\\\server\\x.lnk", LongNames));
  // A device path is refused as the folder too, even though the recorded path begins with exactly
  // the same text.
  EXPECT_FALSE(uninstall::IsRecordedPathBelow(u"\\\\.\\C:\\Users", u"\\\\.\\C:\\Users\\x.lnk", LongNames));
}

// A conversion to a code page puts "?" where it has no character, so such a record line no longer
// says which file it meant. The path must be plain and relative apart from the question marks:
// ".." or a drive letter makes it a bad path, not an unnamed one.
TEST(UninstallPaths, NamesTheCodePageLostAreNotPaths) {
  EXPECT_TRUE(uninstall::IsUnnamedRecordPath(u"Help\\????.txt"));
  EXPECT_TRUE(uninstall::IsUnnamedRecordPath(u"??.doc"));
  EXPECT_FALSE(uninstall::IsUnnamedRecordPath(u"Help\\index.html"));
  EXPECT_FALSE(uninstall::IsUnnamedRecordPath(u"..\\??.txt"));
  EXPECT_FALSE(uninstall::IsUnnamedRecordPath(u"C:\\??.txt"));
  // Being recognised as unnamed does not make it usable: the check for paths to act on still
  // refuses it.
  EXPECT_FALSE(uninstall::IsSafeRecordPath(u"Help\\????.txt"));
}

// 2024-03-15 13:45:30 UTC in file-time ticks.
constexpr long long kMarch15 = 133549839300000000LL;
// 2024-07-01 00:30:00 UTC.
constexpr long long kJuly1 = 133642674000000000LL;

// The value a record would hold for this local time. It comes as 32 bits and is widened with its
// sign in the table below, so late years arrive there as negative numbers.
int32_t Packed(int year, int month, int day, int hour, int minute, int second) {
  return wizard::RecordTimeValue({year, month, day, hour, minute, second});
}

// 2050-06-01 10:00:00 UTC: a time whose packed value is negative.
constexpr long long kJune2050 = 141821640000000000LL;

TEST(UninstallTimes, ARecordedTimeMatchesUnderEitherOffsetOfTheZone) {
  // Minutes to add to local time to get UTC, so zones east of it are negative: 14:45 in Berlin
  // minus 60 is 13:45 UTC. A zone without daylight saving has one entry only.
  const uninstall::ZoneBiases berlin = {-60, -120};  // standard, daylight
  const uninstall::ZoneBiases newYork = {300, 240};
  const uninstall::ZoneBiases shanghai = {-480};
  // The record holds local time without saying which offset was in force, so a match under either
  // one counts as unchanged. 13:45:30 UTC matches 14:45:30 and 15:45:30 in Berlin, but not
  // 16:45:30. One second is 10,000,000 ticks: 31 seconds round down to the recorded 30, while 32
  // are a change. As times after 2044 are negative and still match, "no time recorded" has to be
  // the value -1 and not just anything below zero.
  struct Case {
    const char* name;
    long long recorded;
    long long ticks;
    uninstall::ZoneBiases biases;
    bool unchanged;
  } cases[] = {
      {"recorded in winter, read in winter", Packed(2024, 3, 15, 14, 45, 30), kMarch15, berlin, true},
      {"recorded under daylight saving", Packed(2024, 3, 15, 15, 45, 30), kMarch15, berlin, true},
      {"an odd second rounds down", Packed(2024, 3, 15, 14, 45, 30), kMarch15 + 10000000, berlin, true},
      {"two seconds later", Packed(2024, 3, 15, 14, 45, 30), kMarch15 + 20000000, berlin, false},
      {"an hour off the zone's offsets", Packed(2024, 3, 15, 16, 45, 30), kMarch15, berlin, false},
      {"a zone without daylight saving", Packed(2024, 3, 15, 21, 45, 30), kMarch15, shanghai, true},
      {"no second offset to try", Packed(2024, 3, 15, 22, 45, 30), kMarch15, shanghai, false},
      {"west of UTC, over midnight", Packed(2024, 6, 30, 20, 30, 0), kJuly1, newYork, true},
      {"west of UTC, standard time", Packed(2024, 6, 30, 19, 30, 0), kJuly1, newYork, true},
      {"a minute changed", Packed(2024, 6, 30, 19, 31, 0), kJuly1, newYork, false},
      {"no time recorded", -1, kMarch15, berlin, false},
      {"a file time before 1980", Packed(1980, 1, 1, 0, 0, 0), 0, berlin, false},
      {"after 2044, unchanged", Packed(2050, 6, 1, 12, 0, 0), kJune2050, berlin, true},
      {"after 2044, changed", Packed(2050, 6, 1, 12, 0, 0), kJune2050 + 600000000LL, berlin, false},
      {"the last time there is", Packed(2107, 12, 31, 23, 59, 58), 0, berlin, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(uninstall::RecordTimeMatches(c.recorded, c.ticks, c.biases), c.unchanged) << c.name;
  }
}

TEST(UninstallFolders, OnlyFoldersOfRecordedFilesWalkingUp) {
  using V = std::vector<WideString>;
  // Files that lie directly in the installation folder name no subfolder, so there is nothing to
  // remove.
  EXPECT_EQ(uninstall::FoldersToRemove({u"Update.exe", u"OCR.doc"}), V{});
  EXPECT_EQ(uninstall::FoldersToRemove({u"Dict\\words.dat", u"Dict\\licence.dat", u"Help\\index.html"}),
            (V{u"Dict", u"Help"}));
  // Parents are listed although no file lies directly in "a", and each folder comes before its
  // parent, since a folder can only be removed once it is empty. Other slashes or another case do
  // not list a folder twice; the spelling met first is kept.
  EXPECT_EQ(uninstall::FoldersToRemove({u"a\\b\\c\\x.txt", u"a/b/y.txt", u"A\\B\\C\\z.txt", u"a\\d\\w.txt"}),
            (V{u"a\\b\\c", u"a\\b", u"a\\d", u"a"}));
}

TEST(UninstallRecord, WhatIsStillThereKeepsItsLines) {
  using uninstall::Outcome;
  // The first three outcomes leave something of the record's in place, so its lines stay for a
  // later run to work from. The others leave no such work behind, and their lines go.
  EXPECT_TRUE(uninstall::KeepsRecordLines(Outcome::kChanged));
  EXPECT_TRUE(uninstall::KeepsRecordLines(Outcome::kInUse));
  EXPECT_TRUE(uninstall::KeepsRecordLines(Outcome::kRefused));
  EXPECT_FALSE(uninstall::KeepsRecordLines(Outcome::kRemoved));
  EXPECT_FALSE(uninstall::KeepsRecordLines(Outcome::kMissing));
  EXPECT_FALSE(uninstall::KeepsRecordLines(Outcome::kUnnamed));
  EXPECT_FALSE(uninstall::KeepsRecordLines(Outcome::kNotOurs));
  EXPECT_FALSE(uninstall::KeepsRecordLines(Outcome::kForeign)) << "a value no run may act on would block every run";
}

TEST(UninstallOptions, SlashOrDashAnyCase) {
  // An option has to match as a whole: "/SILENT" is not taken for "/S", and a bare "/" or a letter
  // without a prefix is invalid. Options may be combined, as in "-S /?".
  struct Case {
    std::vector<WideString> arguments;
    bool valid, silent, help;
  } cases[] = {
      {{}, true, false, false},
      {{u"/S"}, true, true, false},
      {{u"-s"}, true, true, false},
      {{u"/?"}, true, false, true},
      {{u"-S", u"/?"}, true, true, true},
      {{u"/X"}, false, false, false},
      {{u"S"}, false, false, false},
      {{u"/SILENT"}, false, false, false},
      {{u"/"}, false, false, false},
  };
  for (const Case& c : cases) {
    const uninstall::TOptions options = uninstall::ParseOptions(c.arguments);
    EXPECT_EQ(options.valid, c.valid);
    EXPECT_EQ(options.silent, c.silent);
    EXPECT_EQ(options.help, c.help);
  }
  // The option's name may be in any case, while its value is kept as typed, blanks and capitals
  // included.
  const uninstall::TOptions log = uninstall::ParseOptions({u"/S", u"/log=C:\\Logs\\Un Install.txt"});
  EXPECT_TRUE(log.valid && log.log && log.silent);
  EXPECT_TRUE(log.logFile == u"C:\\Logs\\Un Install.txt");
  // The log option needs a file name once it has the equals sign; an empty one makes the whole
  // command line invalid.
  EXPECT_FALSE(uninstall::ParseOptions({u"/LOG="}).valid);
  // 0 stands for no language given. A language that is not offered is an error and does not fall
  // back to one that is.
  EXPECT_EQ(uninstall::ParseOptions({u"/S"}).language, 0);
  EXPECT_EQ(uninstall::ParseOptions({u"-lang=ZH-tw", u"/S"}).language, 2);
  EXPECT_EQ(uninstall::ParseOptions({u"/LANG=en"}).language, 3);
  EXPECT_FALSE(uninstall::ParseOptions({u"/LANG=de"}).valid);
}

// Every box text is there in each language, and where the English one
// takes a value ("%s") every translation takes it too, once.
TEST(UninstallTexts, EveryTextInEveryLanguageTakesItsValue) {
  // Walks the texts by number, so kTitle must stay the first and kFolderStays the last of them,
  // with no gaps between. A text added after kFolderStays is not checked until this bound is
  // moved.
  for (int text = static_cast<int>(uninstall::TText::kTitle); text <= static_cast<int>(uninstall::TText::kFolderStays);
       ++text) {
    const uninstall::TText key = static_cast<uninstall::TText>(text);
    // Language 3 is English, the text that 1 and 2 are measured against. If it is empty, the test
    // stops here, as there is nothing left to compare with.
    const WideString english = uninstall::Say(key, 3);
    ASSERT_FALSE(english.empty()) << text;
    const bool takesValue = english.find(u"%s") != WideString::npos;
    for (int language = 1; language <= 2; ++language) {
      const WideString translated = uninstall::Say(key, language);
      EXPECT_FALSE(translated.empty()) << text << " " << language;
      // Equal texts would mean that the English one was copied and not translated.
      EXPECT_NE(translated, english) << text << " " << language;
      const size_t at = translated.find(u"%s");
      EXPECT_EQ(at != WideString::npos, takesValue) << text << " " << language;
      if (at != WideString::npos) {
        // Searching on from one past the first "%s" finds a second one, which would have no value
        // to take.
        EXPECT_EQ(translated.find(u"%s", at + 1), WideString::npos);
      }
    }
  }
  // A language number that does not exist gets the English text, so a box is never without words.
  EXPECT_EQ(uninstall::Say(uninstall::TText::kTitle, 7), uninstall::Say(uninstall::TText::kTitle, 3));
}

// The cleanup copy takes handle values only, in one argument; anything
// else spelled as the cleanup is still the cleanup (silent) but invalid.
TEST(UninstallOptions, TheCleanupTakesHandleValuesOnly) {
  // Exactly five decimal numbers, none of them 0, empty or followed by a letter, and no second
  // argument, not even "/S". The invalid ones still report `cleanup`, so that the caller can tell
  // a broken cleanup call from a user's typing error.
  struct Case {
    std::vector<WideString> arguments;
    bool cleanup, valid;
  } cases[] = {
      {{u"/CLEANUP=4,8,12,16,20"}, true, true},
      {{u"-cleanup=4,8,12,16,20"}, true, true},
      {{u"/CLEANUP=999996", u"C:\\some\\folder"}, true, false},
      {{u"/CLEANUP=4,8,12,16"}, true, false},
      {{u"/CLEANUP=4,8,12,16,20,24"}, true, false},
      {{u"/CLEANUP=4,8,,16,20"}, true, false},
      {{u"/CLEANUP=4,8,12,16,0"}, true, false},
      {{u"/CLEANUP=4,8,12,16,2x"}, true, false},
      {{u"/CLEANUP=4,8,12,16,20", u"C:\\x"}, true, false},
      {{u"/CLEANUP=4,8,12,16,20", u"/S"}, true, false},
      {{u"/CLEANUP"}, true, false},
      {{u"/S"}, false, true},
  };
  for (const Case& c : cases) {
    const uninstall::TOptions options = uninstall::ParseOptions(c.arguments);
    EXPECT_EQ(options.cleanup, c.cleanup);
    EXPECT_EQ(options.valid, c.valid);
  }
  // Five numbers of different length, so that a swapped pair or a cut digit would show. Their
  // order in the argument is process, program, folder, copy, copyFolder.
  const uninstall::TOptions cleanup = uninstall::ParseOptions({u"/CLEANUP=1,22,333,4444,55555"});
  EXPECT_EQ(cleanup.cleanupHandles.process, 1u);
  EXPECT_EQ(cleanup.cleanupHandles.program, 22u);
  EXPECT_EQ(cleanup.cleanupHandles.folder, 333u);
  EXPECT_EQ(cleanup.cleanupHandles.copy, 4444u);
  EXPECT_EQ(cleanup.cleanupHandles.copyFolder, 55555u);
}

// An Apps & Features entry is this uninstaller's only when its command
// starts this very program.
TEST(UninstallRules, AnEntryIsOursWhenItsCommandStartsThisProgram) {
  // The path the running program is taken to have; the commands below are compared with it.
  const WideString self = u"C:\\Tools\\OCR\\UnInstall.exe";
  // Only the program that the command starts counts, quoted or not, with or without options after
  // it, and in any spelling of its path. Naming this uninstaller as an argument of Other.exe is
  // not enough, nor is a longer name such as UnInstall.exe.bak. A quote that is never closed makes
  // the command unreadable and so not ours.
  struct Case {
    const char16_t* command;
    bool ours;
  } cases[] = {
      {u"\"C:\\Tools\\OCR\\UnInstall.exe\"", true},
      {u"\"C:\\Tools\\OCR\\UnInstall.exe\" /S", true},
      {u"C:\\Tools\\OCR\\UnInstall.exe /S", true},
      {u"  \"c:/tools/ocr/uninstall.exe\"", true},
      {u"\"C:\\APPS~1\\..\\Tools\\OCR\\UnInstall.exe\"", true},
      {u"\"C:\\Tools\\Other\\UnInstall.exe\"", false},
      {u"\"C:\\Tools\\OCR\\UnInstall.exe.bak\"", false},
      {u"C:\\Tools\\OCR\\Other.exe C:\\Tools\\OCR\\UnInstall.exe", false},
      {u"msiexec /x {5E1D7A42}", false},
      {u"\"C:\\Tools\\OCR\\UnInstall.exe", false},
      {u"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(uninstall::UninstallStringNames(c.command, self, LongNames), c.ours)
        << std::string(c.command, c.command + std::char_traits<char16_t>::length(c.command));
  }
  // Two empty names must not count as equal, or an unknown program path would claim an entry with
  // an empty command.
  EXPECT_FALSE(uninstall::UninstallStringNames(u"\"\"", u"", LongNames));
}

TEST(UninstallRules, ShortcutTargetsMustLieInTheFolder) {
  // The folder is given with its closing backslash, which is what keeps OCR2 from passing as a
  // part of OCR.
  EXPECT_TRUE(uninstall::IsInsideFolder(u"C:\\Apps\\OCR\\", u"C:\\Apps\\OCR\\Update.exe"));
  EXPECT_TRUE(uninstall::IsInsideFolder(u"C:\\Apps\\OCR\\", u"c:\\apps\\ocr\\Sub\\x.doc"));
  EXPECT_FALSE(uninstall::IsInsideFolder(u"C:\\Apps\\OCR\\", u"C:\\Apps\\OCR2\\Update.exe"));
  // The text begins with the folder, yet ".." leads out of it again.
  EXPECT_FALSE(uninstall::IsInsideFolder(u"C:\\Apps\\OCR\\", u"C:\\Apps\\OCR\\..\\Other\\x.exe"));
  EXPECT_FALSE(uninstall::IsInsideFolder(u"C:\\Apps\\OCR\\", u"C:\\Apps\\OCR\\"));
  // Without the closing backslash the folder is refused outright, even for a target that does lie
  // in it.
  EXPECT_FALSE(uninstall::IsInsideFolder(u"C:\\Apps\\OCR", u"C:\\Apps\\OCR\\x"));
  EXPECT_FALSE(uninstall::IsInsideFolder(u"C:\\Apps\\OCR\\", u""));
}


}  // namespace
