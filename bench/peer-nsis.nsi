; The peer installer of the installation bench: the same product as the
; setup's payload, installed the way an ordinary NSIS installer does it.
; makensis -DPRODUCT=<folder> -DOUTFILE=<exe> bench/peer-nsis.nsi
Unicode true
Target amd64-unicode
SetCompressor zlib
RequestExecutionLevel admin
Name "Bench Peer"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Bench Peer"
SilentInstall normal
ShowInstDetails nevershow

Section "Product"
  SetShellVarContext all
  SetOutPath "$INSTDIR"
  File /r "${PRODUCT}\*.*"
  WriteUninstaller "$INSTDIR\uninst.exe"
  CreateDirectory "$SMPROGRAMS\Bench Peer"
  CreateShortCut "$SMPROGRAMS\Bench Peer\Bench Peer.lnk" "$INSTDIR\Update.exe"
  CreateShortCut "$DESKTOP\Bench Peer.lnk" "$INSTDIR\Update.exe"
  SetRegView 64
  WriteRegStr HKLM "Software\Bench Peer" "InstallPath" "$INSTDIR"
  WriteRegStr HKLM "Software\Microsoft\Windows\CurrentVersion\Uninstall\Bench Peer" "DisplayName" "Bench Peer"
  WriteRegStr HKLM "Software\Microsoft\Windows\CurrentVersion\Uninstall\Bench Peer" "UninstallString" '"$INSTDIR\uninst.exe"'
  WriteRegStr HKLM "Software\Microsoft\Windows\CurrentVersion\Uninstall\Bench Peer" "QuietUninstallString" '"$INSTDIR\uninst.exe" /S'
SectionEnd

Section "Uninstall"
  SetShellVarContext all
  Delete "$DESKTOP\Bench Peer.lnk"
  RMDir /r "$SMPROGRAMS\Bench Peer"
  SetRegView 64
  DeleteRegKey HKLM "Software\Microsoft\Windows\CurrentVersion\Uninstall\Bench Peer"
  DeleteRegKey HKLM "Software\Bench Peer"
  RMDir /r "$INSTDIR"
SectionEnd
