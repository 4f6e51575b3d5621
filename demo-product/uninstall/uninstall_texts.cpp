// The uninstaller's texts, one row per text in the setup's three languages.
#include "uninstall_texts.h"

#include <iterator>

namespace uninstall {

namespace {

// One text under its key with its three translations. The row holds only pointers to string
// literals, which live as long as the program, so rows need no cleanup and Say makes the copy it
// returns.
struct TRow {
  // Compared for equality in Say and not used as an index, so the values of TText may be reordered
  // without touching the table.
  TText key;
  // The column is the language number less one, so Say relies on the order here. Each row needs
  // all three texts: one left out would still compile, as a null pointer, and Say would then build
  // a string from null.
  const char16_t* text[3];  // simplified Chinese, traditional Chinese, English
};

// Rows may stand in any order, since they are found by key; a second row with the same key would
// never be reached. A new TText value needs a row here, or Say gives an empty text for it with no
// error at build time. Where a text has a %s, as kRemoved and kMore do, it stands once in each of
// the three columns, and a changed translation has to keep it.
const TRow kRows[] = {
    {TText::kTitle, {u"卸载 Tolvane OCR", u"卸載 Tolvane OCR", u"Uninstall Tolvane OCR"}},
    {TText::kUsage,
     {u"UnInstall.exe [/S] [/LOG=FILE] [/LANG=LANGUAGE]\r\n\r\n"
      u"/S\t不询问、不报告，直接删除\r\n"
      u"/LOG=FILE\t将删除、保留和拒绝的内容追加到 FILE（UTF-8）\r\n"
      u"/LANG=en, /LANG=zh-CN, /LANG=zh-TW\t提示框的语言（否则使用安装时的语言）\r\n"
      u"/?\t显示此说明\r\n\r\n"
      u"退出码：0 已删除，1 未做任何操作，2 有内容保留（其行留在 Uninstall.log 中）。",
      u"UnInstall.exe [/S] [/LOG=FILE] [/LANG=LANGUAGE]\r\n\r\n"
      u"/S\t不詢問、不報告，直接刪除\r\n"
      u"/LOG=FILE\t將刪除、保留和拒絕的內容追加到 FILE（UTF-8）\r\n"
      u"/LANG=en, /LANG=zh-CN, /LANG=zh-TW\t提示框的語言（否則使用安裝時的語言）\r\n"
      u"/?\t顯示此說明\r\n\r\n"
      u"退出碼：0 已刪除，1 未做任何操作，2 有內容保留（其行留在 Uninstall.log 中）。",
      u"UnInstall.exe [/S] [/LOG=FILE] [/LANG=LANGUAGE]\r\n\r\n"
      u"/S\tremove without asking and without a report\r\n"
      u"/LOG=FILE\tappend what was removed, kept and refused to FILE (UTF-8)\r\n"
      u"/LANG=en, /LANG=zh-CN, /LANG=zh-TW\tthe language of its boxes (else the installation's)\r\n"
      u"/?\tshow this text\r\n\r\n"
      u"Exit codes: 0 removed, 1 nothing done, 2 something remains (its lines stay in Uninstall.log)."}},
    {TText::kEarlierRunLeft,
     {u"一次未完成的安装未能完全撤销；以下文件仍被暂存：\r\n", u"一次未完成的安裝未能完全撤銷；以下文件仍被暫存：\r\n",
      u"An installation that did not finish could not be undone completely; still kept aside:\r\n"}},
    {TText::kNoRecord,
     {u"%s 中没有安装记录（Uninstall.log）", u"%s 中沒有安裝記錄（Uninstall.log）",
      u"No installation record (Uninstall.log) in %s"}},
    {TText::kQuestion,
     {u"要从以下文件夹删除 Tolvane OCR 及其快捷方式吗？\r\n%s", u"要從以下文件夾刪除 Tolvane OCR 及其捷徑嗎？\r\n%s",
      u"Remove Tolvane OCR and its shortcuts from\r\n%s ?"}},
    {TText::kNoFileLines,
     {u"Uninstall.log 没有列出任何已安装的文件（它没有 [OCR] 行）。",
      u"Uninstall.log 沒有列出任何已安裝的文件（它沒有 [OCR] 行）。",
      u"Uninstall.log names no installed file (it has no [OCR] lines)."}},
    {TText::kAbsent,
     {u"没有安装记录（Uninstall.log）。", u"沒有安裝記錄（Uninstall.log）。",
      u"There is no installation record (Uninstall.log)."}},
    {TText::kUnreadable,
     {u"无法读取 Uninstall.log。", u"無法讀取 Uninstall.log。", u"Uninstall.log could not be read."}},
    {TText::kLinked,
     {u"Uninstall.log 有不止一个名称（硬链接）：它可能是安装文件夹以外的文件。",
      u"Uninstall.log 有不止一個名稱（硬連結）：它可能是安裝文件夾以外的文件。",
      u"Uninstall.log has more than one name (a hard link): it may be a file outside the installation."}},
    {TText::kElsewhere,
     {u"Uninstall.log 不是安装文件夹中的普通文件（是文件夹、链接或在文件夹以外）。",
      u"Uninstall.log 不是安裝文件夾中的普通文件（是文件夾、連結或在文件夾以外）。",
      u"Uninstall.log is not a plain file of the installation folder (a folder, a link, or outside it)."}},
    {TText::kNoAccessList,
     {u"无法读取谁可以更改 Uninstall.log。", u"無法讀取誰可以更改 Uninstall.log。",
      u"Who may change Uninstall.log could not be read."}},
    {TText::kWritableByOthers,
     {u"Uninstall.log 属于非管理员的用户，或可被非管理员更改，因此不能相信它所列出的删除内容。",
      u"Uninstall.log 屬於非管理員的使用者，或可被非管理員更改，因此不能相信它所列出的刪除內容。",
      u"Uninstall.log belongs to, or may be changed by, someone who is not an administrator, so it cannot be "
      u"trusted to say what to remove."}},
    {TText::kFolderNotOpened,
     {u"无法打开安装文件夹。", u"無法打開安裝文件夾。", u"The installation folder could not be opened."}},
    {TText::kNothingRemoved,
     {u"以下文件夹中没有删除任何内容：", u"以下文件夾中沒有刪除任何內容：", u"Nothing was removed from"}},
    {TText::kRemoved,
     {u"Tolvane OCR 已删除（%s 个文件和快捷方式）。", u"Tolvane OCR 已刪除（%s 個文件和捷徑）。",
      u"Tolvane OCR was removed (%s files and shortcuts)."}},
    {TText::kRemovedInPart,
     {u"Tolvane OCR 已部分删除（%s 个文件和快捷方式）。", u"Tolvane OCR 已部分刪除（%s 個文件和捷徑）。",
      u"Tolvane OCR was removed in part (%s files and shortcuts)."}},
    {TText::kChangedHeading,
     {u"安装后已被更改，因此保留：", u"安裝後已被更改，因此保留：", u"Changed after the installation, so kept:"}},
    {TText::kInUseHeading,
     {u"无法删除（正在使用或拒绝访问），因此保留：", u"無法刪除（正在使用或拒絕存取），因此保留：",
      u"Could not be deleted (in use or access denied), so kept:"}},
    {TText::kRefusedHeading,
     {u"在安装文件夹、桌面或程序文件夹以外（按记录或经由链接），因此未触及：",
      u"在安裝文件夾、桌面或程式文件夾以外（按記錄或經由連結），因此未觸及：",
      u"Outside the installation, Desktop or Programs folder (by the record or through a link), so not touched:"}},
    {TText::kForeignHeading,
     {u"不在此用户的任何文件夹中，因此未触及（其行已从记录中删去）：",
      u"不在此使用者的任何文件夾中，因此未觸及（其行已從記錄中刪去）：",
      u"Under none of this user's folders, so not touched (its line is dropped from the record):"}},
    {TText::kLeftHeading,
     {u"留在安装文件夹中、记录未列出的内容：", u"留在安裝文件夾中、記錄未列出的內容：",
      u"Left in the installation folder, not named by the record:"}},
    {TText::kMore, {u"……另有 %s 项", u"……另有 %s 項", u"... and %s more"}},
    {TText::kRunAgain,
     {u"Uninstall.log 保留了剩余内容的行；排除原因后再次运行 UnInstall.exe 即可删除：",
      u"Uninstall.log 保留了剩餘內容的行；排除原因後再次執行 UnInstall.exe 即可刪除：",
      u"Uninstall.log keeps the lines of what remains; run UnInstall.exe again to remove it:"}},
    {TText::kDeleteByHand,
     {u"UnInstall.exe 及其文件夹仍保留，请手动删除：", u"UnInstall.exe 及其文件夾仍保留，請手動刪除：",
      u"UnInstall.exe and its folder stay; delete them by hand:"}},
    {TText::kFolderStays,
     {u"该文件夹连同上述内容仍保留：", u"該文件夾連同上述內容仍保留：", u"The folder stays with what is named above:"}},
    {TText::kAnotherRun,
     {u"另一个安装或卸载程序正在运行。请等它结束后再试。", u"另一個安裝或解除安裝程式正在執行。請等它結束後再試。",
      u"Another installation or removal is in progress. Wait until it has ended, then try again."}},
};

}  // namespace

// Walks the table to the first row with the key and returns a copy of the chosen column. A %s is
// handed out as it stands, so Say(TText::kMore, 3) gives "... and %s more" and filling in the
// number is left to the caller.
WideString Say(TText text, int language) {
  // 1, 2 and 3 become columns 0, 1 and 2. Numbers outside that range, such as 0, -1 or 4, take
  // column 2, English, so the index stays within the three texts.
  const int column = language >= 1 && language <= 3 ? language - 1 : 2;
  for (const TRow& row : kRows) {
    if (row.key == text) return row.text[column];
  }
  // Reached only by a key without a row; the caller gets an empty text, not a failure.
  return WideString();
}

}  // namespace uninstall
