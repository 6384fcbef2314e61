; The Vantorel installer: a per-user install that needs no administrator rights, under
; %LOCALAPPDATA%\Programs\Vantorel. Built by scripts/package-windows, which passes:
;   SOURCE_DIR   the installed folder of the whole program (cmake --install)
;   FILES_NSH    the generated list of its files: install lines and uninstall lines
;   OUT_FILE     where the installer goes
;   VERSION      the program's version
; The settings file "config" lives in the program's folder (the shortcuts' working folder); the
; uninstaller removes what was installed and keeps "config".
; A 64-bit installer for the 64-bit program (it also runs where only 64-bit Windows programs run).
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!include "MUI2.nsh"
!include "FileFunc.nsh"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Vantorel"

Name "Vantorel"
Caption "Vantorel ${VERSION} 安装"
OutFile "${OUT_FILE}"
InstallDir "$LOCALAPPDATA\Programs\Vantorel"
InstallDirRegKey HKCU "Software\Vantorel" "InstallDir"
BrandingText "Vantorel ${VERSION}"
VIProductVersion "${VERSION}.0.0"
VIAddVersionKey /LANG=2052 "ProductName" "Vantorel"
VIAddVersionKey /LANG=2052 "FileDescription" "Vantorel 安装程序"
VIAddVersionKey /LANG=2052 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "LegalCopyright" "Vantorel；Qt 以 LGPLv3 授权"

!define MUI_ICON "${SOURCE_DIR}\vantorel.ico"
!define MUI_UNICON "${SOURCE_DIR}\vantorel.ico"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\vantorel.exe"
!define MUI_FINISHPAGE_RUN_TEXT "运行 Vantorel"

!insertmacro MUI_PAGE_WELCOME
!define MUI_LICENSEPAGE_TEXT_TOP "Vantorel 使用了以 LGPLv3 授权的 Qt 等开源组件，请阅读以下说明。"
!define MUI_LICENSEPAGE_BUTTON "下一步(&N) >"
!define MUI_LICENSEPAGE_TEXT_BOTTOM "这些组件的许可说明和许可证全文也会安装到程序文件夹中。"
!insertmacro MUI_PAGE_LICENSE "${SOURCE_DIR}\许可说明.txt"
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"

!include "${FILES_NSH}"

Section "Vantorel 程序文件（必需）" SecProgram
  SectionIn RO
  !insertmacro VANTOREL_INSTALL_FILES
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; The working folder of the shortcuts is the program's folder: the user may write there
  ; (a per-user install), and the settings file "config" is kept there.
  CreateShortCut "$SMPROGRAMS\Vantorel.lnk" "$INSTDIR\vantorel.exe" "" "$INSTDIR\vantorel.ico" 0

  WriteRegStr HKCU "Software\Vantorel" "InstallDir" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Vantorel"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Vantorel"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\vantorel.ico"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

Section "桌面快捷方式" SecDesktop
  SetOutPath "$INSTDIR"
  CreateShortCut "$DESKTOP\Vantorel.lnk" "$INSTDIR\vantorel.exe" "" "$INSTDIR\vantorel.ico" 0
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecProgram} "Vantorel 程序、Qt 运行库、中文翻译、图标和图片。"
  !insertmacro MUI_DESCRIPTION_TEXT ${SecDesktop} "在桌面上放一个 Vantorel 快捷方式。"
!insertmacro MUI_FUNCTION_DESCRIPTION_END

Section "Uninstall"
  !insertmacro VANTOREL_UNINSTALL_FILES
  Delete "$INSTDIR\uninstall.exe"
  Delete "$SMPROGRAMS\Vantorel.lnk"
  Delete "$DESKTOP\Vantorel.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  DeleteRegKey HKCU "Software\Vantorel"
  ; The settings file "config" stays; the folder goes only when nothing else is left in it.
  RMDir "$INSTDIR"
SectionEnd
