// The translation data of the wizard, one row per key, with the texts for
// simplified Chinese, traditional Chinese and English in that order.
//
// The texts are exact: leading and trailing blanks, ASCII and fullwidth
// quotes and the odd spelling of some English texts are what the product has
// always shown, and other programs (the uninstaller, support scripts) match
// some of them. Keep the file in UTF-8; the compiler turns the u"" literals
// into UTF-16.
#include "localization/translation.h"

namespace localization {
namespace {

// Named strings. "%s" receives the product title, or for sFile0 and sFile1
// the name of an extra shortcut.
const std::vector<TranslationRow> kStrings = {
    {u"sCopying", {u"正在拷贝 ", u"正在拷貝 ", u"Copying..."}},
    {u"sCopyError",
     {u"拷贝文件出错（可能文件正在使用）：", u"拷貝文件出錯（可能文件正在使用）：",
      u"Copy file error. File is likely to be used."}},
    {u"sRetry", {u"是否重试？", u"是否重試？", u"Retry?"}},
    {u"sBrowse", {u"更改安装目标文件夹", u"更改安裝目標文件夾", u"Select another folder"}},
    {u"sCanelSetup", {u"要取消安装 ", u"要取消安裝 ", u"Canel Setup"}},
    {u"sChooseCorrectFolder",
     {u"请选择正确的目录!", u"請選擇正確的目錄!", u"Please choose the correct folder."}},
    // The space check's box: the first line, then the two sizes ("%s" := a
    // size such as "12.5 MB").
    {u"sNoSpace",
     {u"安装文件夹所在的磁盘空间不足。请选择其他文件夹。", u"安裝文件夾所在的磁碟空間不足。請選擇其他文件夾。",
      u"There is not enough free space on the drive of the installation folder. Please choose another folder."}},
    {u"sSpaceNeeded", {u"所需空间：%s", u"所需空間：%s", u"Space needed: %s"}},
    {u"sSpaceFree", {u"可用空间：%s", u"可用空間：%s", u"Space available: %s"}},
    // Older files still kept aside in the installation folder's private
    // folder; the lines "real name <- where it is kept" follow.
    {u"sUndoIncomplete",
     {u"安装未能完全撤销。以下文件仍被暂存（原名 <- 暂存位置）；安装程序下次启动时会将其恢复：",
      u"安裝未能完全撤銷。以下文件仍被暫存（原名 <- 暫存位置）；安裝程式下次啟動時會將其恢復：",
      u"The installation could not be undone completely. These files are still kept aside (their real name <- "
      u"where they are kept); the setup puts them back when it starts next time:"}},
    {u"sAsideNotRemoved",
     {u"安装已完成，但以下旧文件暂时无法删除；安装程序下次启动时会将其删除：",
      u"安裝已完成，但以下舊文件暫時無法刪除；安裝程式下次啟動時會將其刪除：",
      u"The installation is complete, but these older files could not be removed yet; the setup removes them when "
      u"it starts next time:"}},
    {u"sAnotherInstallation",
     {u"另一个安装或卸载程序正在运行。请等它结束后再安装。",
      u"另一個安裝或解除安裝程式正在執行。請等它結束後再安裝。",
      u"Another installation or removal is in progress. Wait until it has ended, then install again."}},
    {u"sEarlierUndoIncomplete",
     {u"之前一次未完成的安装未能完全撤销。以下文件仍被暂存（原名 <- 暂存位置）：",
      u"之前一次未完成的安裝未能完全撤銷。以下文件仍被暫存（原名 <- 暫存位置）：",
      u"An earlier installation that did not finish could not be undone completely. These files are still kept "
      u"aside (their real name <- where they are kept):"}},
    // A file of the distribution that does not match its signature ("%s"
    // := the file's path): the setup installs nothing.
    {u"sNotSigned",
     {u"文件 %s 与本安装包的签名不符：它在安装包制作之后被更改、添加或删除。安装程序不会安装任何内容。请向发行方重新获取安装包。",
      u"檔案 %s 與本安裝套件的簽章不符：它在安裝套件製作之後被更改、新增或刪除。安裝程式不會安裝任何內容。請向發行者重新取得安裝套件。",
      u"The file %s does not match the signature of this distribution: it was changed, added or removed after the "
      u"distribution was made. Setup installs nothing. Please get the distribution again from its publisher."}},
    // An older version over a newer installation: the installed version,
    // then this setup's ("%s" := a version such as "2.0"), then the question.
    {u"sNewerInstalled",
     {u"此文件夹中已安装较新的版本 %s。", u"此文件夾中已安裝較新的版本 %s。",
      u"A newer version (%s) is installed in this folder."}},
    {u"sOlderSetup",
     {u"本安装程序的版本为 %s，安装将以较旧的文件替换较新的文件。",
      u"本安裝程序的版本為 %s，安裝將以較舊的文件替換較新的文件。",
      u"This setup brings version %s: installing it replaces the newer files with older ones."}},
    {u"sInstallOlder", {u"仍要安装较旧的版本吗？", u"仍要安裝較舊的版本嗎？", u"Install the older version anyway?"}},
    // A file of the payload that could not be written to the end (a full
    // disk): the file, the system's reason and the component's text follow.
    {u"sWriteFailed",
     {u"无法写入文件，安装已撤销：", u"無法寫入檔案，安裝已撤銷：",
      u"A file could not be written; the installation was undone:"}},
    // The log asked for on the command line was refused ("%s" := its name);
    // the reason follows on the next line.
    {u"sLogNotWritten",
     {u"未写入日志 %s，安装程序在没有日志的情况下运行。", u"未寫入日誌 %s，安裝程式在沒有日誌的情況下執行。",
      u"The log %s was not written; the setup ran without a log."}},
    {u"sLogIsLinked",
     {u"该名称是一个链接，或该文件有多个名称。", u"該名稱是一個連結，或該檔案有多個名稱。",
      u"The name is a link, or the file has more than one name."}},
    {u"sLogOtherOwner", {u"该文件属于其他用户。", u"該檔案屬於其他使用者。", u"The file belongs to another user."}},
    {u"sLogCannotOpen", {u"无法打开该文件：", u"無法開啟該檔案：", u"The file cannot be opened: "}},
    {u"sSetupType", {u"安装类型", u"安裝類型", u"Setup Type"}},
    {u"sNormal", {u"典型", u"典型", u"Typical"}},
    {u"sCompany", {u"Tolvane", u"Tolvane", u"Tolvane "}},
    {u"sCompanyAll1",
     {u"Tolvane软件开发有限公司", u"Tolvane軟件開發有限公司",
      u"Tolvane Software Development CO., LTD."}},
    {u"sSetup", {u"安装系统", u"安裝繫統", u" Setup"}},
    {u"sWill1",
     {u"安装向导将要在您的计算机中安装 %s  。要继续，请单击\"下一步\"。",
      u"安裝向導將要在您的計算機中安裝 %s  。要繼續，請單擊\"下一步\"。",
      u"The setup will install %s on your computer. To continue,click Next."}},
    {u"sFinish1",
     {u"安装向导成功地安装了 %s 。单击\"完成\"退出向导。",
      u"安裝向導成功地安裝了 %s 。單擊\"完成\"退出向導。",
      u"%s is now complete. Click Finish to quit guides."}},
    {u"sDestFolder", {u"将 %s 安装到：", u"將 %s 安裝到：", u"%s Destination Folder:"}},
    {u"sInstalling",
     {u"安装向导正在安装 %s ，请稍候。这需要几分钟的时间。",
      u"安裝向導正在安裝 %s ，請稍候。這需要幾分鐘的時間。",
      u"%s Installation guide is being installed, please wait.This requires a few minutes of "
      u"time."}},
    {u"sFile0", {u"%s介绍文档", u"%s介紹文檔", u"%s Readme"}},
    {u"sFile1", {u"卸载%s", u"卸載%s", u"Uninstall %s"}},
    {u"sChina", {u"简体版", u"簡體版", u"ChineseSimplified"}},
    {u"sTaiwan", {u"繁体版", u"繁體版", u"ChineseTraditional"}},
    // Edition labels, keyed by the edition code of ocr.ini; -1 is a
    // distribution folder without a usable code. They are appended to the
    // product title without a separator.
    {u"Ver-1", {u"试用版", u"試用版", u"Trial"}},
    {u"Ver0", {u"标准版", u"標準版", u"Standard"}},
    {u"Ver1", {u"专业版", u"專業版", u"Professional"}},
    {u"Ver2", {u"企业版", u"企業版", u"Enterprise"}},
    // Code 3389 is known but carries no label in any language.
    {u"Ver3389", {u"", u"", u""}},
};

// Control captions. The designed column also holds the captions of controls
// that are only ever set by the program; their translations are empty so a
// language switch leaves them alone.
const std::vector<TranslationRow> kCaptions = {
    {u"TForm1", {u"Form1", u"Form1", u"Form1"}},
    {u"TabSheet1", {u"TabSheet1", u"", u""}},
    {u"TabSheet2", {u"TabSheet2", u"", u""}},
    {u"TabSheet3", {u"TabSheet3", u"", u""}},
    {u"TabSheet4", {u"TabSheet4", u"", u""}},
    {u"TabSheet5", {u"TabSheet5", u"", u""}},
    {u"ButtonPrior1", {u"<上一步(&B)", u"<上一步(&B)", u"<&Prior"}},
    {u"ButtonPrior2", {u"<上一步(&B)", u"<上一步(&B)", u"<&Prior"}},
    {u"ButtonPrior3", {u"<上一步(&B)", u"<上一步(&B)", u"<&Prior"}},
    {u"ButtonPrior4", {u"<上一步(&B)", u"<上一步(&B)", u"<&Prior"}},
    {u"ButtonNext1", {u"下一步(&N)>", u"下一步(&N)>", u"&Next>"}},
    {u"ButtonNext2", {u"下一步(&N)>", u"下一步(&N)>", u"&Next>"}},
    {u"ButtonNext4", {u"下一步(&N)>", u"下一步(&N)>", u"&Next>"}},
    {u"ButtonCancel1", {u"取消", u"取消", u"Cancel"}},
    {u"ButtonCancel2", {u"取消", u"取消", u"Cancel"}},
    {u"ButtonCancel3", {u"取消", u"取消", u"Cancel"}},
    {u"ButtonCancel4", {u"取消", u"取消", u"Cancel"}},
    {u"LabelWelcome", {u"欢迎使用 %s 安装向导", u"歡迎使用 %s 安裝向導", u"Welcome to the setup for %s"}},
    {u"LabelInstallationGuides", {u"安装向导", u"安裝向導", u"Installation Guides"}},
    {u"LabelDestFolder", {u"安装目标文件夹", u"安裝目標文件夾", u"Destination folder"}},
    {u"Label4",
     {u"单击“下一步”安装到此文件夹，或单击“更改”安装到不同的文件夹中。",
      u"單擊“下一步”安裝到此文件夾，或單擊“更改”安裝到不同的文件夾中。",
      u"To install to this folder,click Next. To Install a different folder,click Browse and "
      u"select another folder."}},
    {u"ButtonChgDir", {u"更改(&C)", u"更改(&C)", u"&Browse"}},
    {u"Label5", {u"已做好安装程序的准备", u"已做好安裝程序的準備", u"Ready for install"}},
    {u"Label6", {u"向导准备开始安装", u"向導準備開始安裝", u"Ready for install"}},
    {u"Label7",
     {u"要查看或更改任何安装设置，请点击“上一步”。单击“取消”退出向导。",
      u"要查看或更改任何安裝設置，請點擊“上一步”。單擊“取消”退出向導。",
      u"To see or change any information, please click \"Prior\". Click \"Cancel\" for quit the "
      u"guides."}},
    {u"Label8", {u"当前设置", u"當前設置", u"Current Option"}},
    {u"ButtonNext3", {u"安装(&I)", u"安裝(&I)", u"&Install"}},
    {u"Label10", {u"正在安装您选择的程序。", u"正在安裝您選擇的程序。", u"Now installing..."}},
    {u"Labelinstall", {u"正在安装", u"正在安裝", u"Installing..."}},
    {u"Label11", {u"状态:", u"狀態:", u"Status:"}},
    {u"Label9", {u"安装完成", u"安裝完成", u"Setup complete"}},
    {u"ButtonFinish", {u"完成(&F)", u"完成(&F)", u"&Finish"}},
    {u"CheckBox1", {u"启动程序", u"啟動程序", u"Start Program"}},
    {u"LabelDir", {u"LabelDir", u"", u""}},
    {u"LabelInstall2", {u"LabelInstall2", u"", u""}},
    {u"LabelCompanyAll1", {u"sCompanyAll", u"", u""}},
    {u"Panel1", {u"", u"", u""}},
    {u"Panel2", {u"", u"", u""}},
    {u"Panel3", {u"", u"", u""}},
    {u"Panel4", {u"", u"", u""}},
    {u"Panel5", {u"", u"", u""}},
    {u"Panel6", {u"", u"", u""}},
};

// Font names. The designed column repeats the fonts the form is built with;
// the only name a switch changes is the form's own, which every control that
// takes its parent's font follows. The English name is the GBK bytes of the
// designed font read as Latin-1 characters, which is what the English
// column has always held.
const std::vector<TranslationRow> kFonts = {
    {u"TForm1", {u"宋体", u"Default", u"ËÎÌå"}},
    {u"LabelWelcome", {u"黑体", u"", u""}},
    {u"Label9", {u"黑体", u"", u""}},
    {u"LabelCompanyAll1", {u"华文行楷", u"", u""}},
    {u"LabelDestFolder", {u"宋体", u"", u""}},
    {u"Label5", {u"宋体", u"", u""}},
    {u"Labelinstall", {u"宋体", u"", u""}},
    {u"LabelInstallationGuides", {u"宋体", u"", u""}},
    {u"Label4", {u"宋体", u"", u""}},
};

// Message dialog titles and buttons: English in the designed column and no
// translation, so every language shows these.
const std::vector<TranslationRow> kDialogCaptions = {
    {u"Warning", {u"Warning", u"", u""}},
    {u"Error", {u"Error", u"", u""}},
    {u"Information", {u"Information", u"", u""}},
    {u"Confirm", {u"Confirm", u"", u""}},
    {u"Yes", {u"&Yes", u"", u""}},
    {u"No", {u"&No", u"", u""}},
    {u"OK", {u"OK", u"", u""}},
    {u"Cancel", {u"Cancel", u"", u""}},
    {u"Abort", {u"&Abort", u"", u""}},
    {u"Retry", {u"&Retry", u"", u""}},
    {u"Ignore", {u"&Ignore", u"", u""}},
    {u"All", {u"&All", u"", u""}},
    {u"No To All", {u"N&o to All", u"", u""}},
    {u"Yes To All", {u"Yes to &All", u"", u""}},
    {u"Help", {u"&Help", u"", u""}},
};

}  // namespace

const std::vector<TranslationRow>& SectionRows(Section section) {
  switch (section) {
    case Section::stStrings:
      return kStrings;
    case Section::stCaptions:
      return kCaptions;
    case Section::stFonts:
      return kFonts;
    case Section::stDlgsCaptions:
      return kDialogCaptions;
  }
  return kStrings;
}

const char16_t* LanguageName(int language) {
  switch (language) {
    case kSimplifiedChinese:
      return u"ChineseSimplified";
    case kTraditionalChinese:
      return u"ChineseTranTraditional";
    case kEnglish:
      return u"English";
    default:
      return u"";
  }
}

}  // namespace localization
