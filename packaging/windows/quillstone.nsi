; The Windows installer: a per-user install of quillstone.exe and its WebView2 loader, with a
; Start-menu shortcut, an optional desktop shortcut and an uninstaller in the user's list of programs.
;
; scripts/package.sh compiles it with makensis and these definitions:
;   VERSION  the program's version, three numbers ("0.1.0")
;   STAGE    a folder with quillstone.exe, WebView2Loader.dll, THIRD-PARTY-NOTICES.txt and icon.ico
;   OUTFILE  the installer to write
;
; Switches of the installer, besides NSIS's own /S (silent) and /D=folder:
;   /NoDesktopShortcut  no desktop shortcut (the box on the components page, for silent installs)
; and of the uninstaller:
;   /RemoveProfile      also remove the profile folder with the sign-in (the box on its components page)
;
; Exit codes: 0 installed; 1 cancelled by the user; 2 stopped (an NSIS error, no WebView2 runtime, or
; the program still running). The uninstaller's are the same when it runs in place, with NSIS's
; _?=<install folder> last on its command line, as the QuietUninstallString says: it then ends once
; the program, its shortcuts and its entry are gone. Started without it, NSIS's uninstaller goes on
; from a copy of itself in the temp folder, and the first process ends at once with 0.

; A 64-bit installer for a 64-bit program: 32-bit Windows refuses to start either.
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma
; A file that cannot be replaced (the program still running) is retried or the install stops; it is
; never skipped, which would leave an old program behind an install that says it succeeded.
AllowSkipFiles off

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh

!ifndef VERSION | STAGE | OUTFILE
  !error "define VERSION, STAGE and OUTFILE (scripts/package.sh does)"
!endif

!define PRODUCT "Velk AI助手网页版"
!define APP_ID "com.quillstone.app"
!define PUBLISHER "Quillstone"
!define EXE "quillstone.exe"
!define UNINSTALLER "uninstall.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APP_ID}"
; The WebView2 runtime registers its version as "pv" under this client key, per machine (in the
; 32-bit view of HKLM) or per user.
!define WEBVIEW2_CLIENT "Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define WEBVIEW2_PAGE "https://developer.microsoft.com/microsoft-edge/webview2/"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Quillstone"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "LegalCopyright" "${PUBLISHER}"

!define MUI_ICON "${STAGE}\icon.ico"
!define MUI_UNICON "${STAGE}\icon.ico"
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC
!define MUI_FINISHPAGE_RUN "$INSTDIR\${EXE}"

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

; The first language is the fallback; Chinese is picked where the user's language is Chinese.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "SimpChinese"

LangString ProgramSection ${LANG_ENGLISH} "Program"
LangString ProgramSection ${LANG_SIMPCHINESE} "程序"
LangString DesktopSection ${LANG_ENGLISH} "Desktop shortcut"
LangString DesktopSection ${LANG_SIMPCHINESE} "桌面快捷方式"
LangString ProfileSection ${LANG_ENGLISH} "Also remove my data and sign-in"
LangString ProfileSection ${LANG_SIMPCHINESE} "同时删除我的数据和登录信息"

; Shown in both languages whatever the user's language, so that nobody misses why it stopped.
!define RUNNING_TEXT "请先关闭 ${PRODUCT}，然后重试。$\r$\nPlease close ${PRODUCT} first, then retry."

; Files of a running program cannot be replaced or removed, and leaving some behind would be a
; half-done install or uninstall reported as done: the program's window is looked for first. The
; main window's class is QuillstoneWindow (src/platform/win32).
!macro StopWhileTheProgramRuns
  running:
  FindWindow $0 "QuillstoneWindow"
  ${If} $0 <> 0
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${RUNNING_TEXT}" /SD IDCANCEL IDRETRY running
    SetErrorLevel 2
    Quit
  ${EndIf}
!macroend

!define NO_WEBVIEW2_TEXT "未找到 Microsoft Edge WebView2 运行时。本程序需要它才能运行，因此安装已停止。$\r$\n\
请先从官方下载页面安装 WebView2 运行时，然后再次运行本安装程序：$\r$\n\
${WEBVIEW2_PAGE}$\r$\n$\r$\n\
The Microsoft Edge WebView2 Runtime was not found. This program needs it to run, so the installation has stopped.$\r$\n\
Install the WebView2 Runtime from its official download page first, then run this installer again:$\r$\n\
${WEBVIEW2_PAGE}$\r$\n$\r$\n\
现在打开下载页面吗？ Open the download page now?"

Section "$(ProgramSection)" SecProgram
  SectionIn RO
  SetOutPath "$INSTDIR"
  ; An upgrade writes over the files of the installed version in place.
  File "${STAGE}\${EXE}"
  File "${STAGE}\WebView2Loader.dll"
  File "${STAGE}\THIRD-PARTY-NOTICES.txt"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"

  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0
  ; The desktop section puts it back when it is chosen this time.
  Delete "$DESKTOP\${PRODUCT}.lnk"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$\"$INSTDIR\${EXE}$\",0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" "$\"$INSTDIR\${UNINSTALLER}$\""
  ; In place, so that a script that runs it waits for the end and reads the exit code (see above).
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" "$\"$INSTDIR\${UNINSTALLER}$\" /S _?=$INSTDIR"
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "$(DesktopSection)" SecDesktop
  CreateShortcut "$DESKTOP\${PRODUCT}.lnk" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0
SectionEnd

; $0 is left "1" when a WebView2 runtime is registered, per machine or per user, else "0".
Function WebView2Registered
  Push $1
  StrCpy $0 "0"
  SetRegView 32
  ReadRegStr $1 HKLM "SOFTWARE\${WEBVIEW2_CLIENT}" "pv"
  SetRegView lastused
  ${If} $1 != ""
  ${AndIf} $1 != "0.0.0.0"
    StrCpy $0 "1"
  ${EndIf}
  ReadRegStr $1 HKCU "Software\${WEBVIEW2_CLIENT}" "pv"
  ${If} $1 != ""
  ${AndIf} $1 != "0.0.0.0"
    StrCpy $0 "1"
  ${EndIf}
  Pop $1
FunctionEnd

Function .onInit
  Call WebView2Registered
  ${If} $0 != "1"
    MessageBox MB_YESNO|MB_ICONSTOP "${NO_WEBVIEW2_TEXT}" /SD IDNO IDNO stop
    ExecShell "open" "${WEBVIEW2_PAGE}"
    stop:
    SetErrorLevel 2
    Quit
  ${EndIf}
  !insertmacro StopWhileTheProgramRuns
  ${GetParameters} $1
  ClearErrors
  ${GetOptions} $1 "/NoDesktopShortcut" $2
  ${IfNot} ${Errors}
    SectionSetFlags ${SecDesktop} 0
  ${EndIf}
FunctionEnd

Section "-un.Program"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$DESKTOP\${PRODUCT}.lnk"
  ; Only the files the installer put there, and the folder only when that leaves it empty: the user
  ; may have chosen a folder that holds other things.
  Delete "$INSTDIR\${EXE}"
  Delete "$INSTDIR\WebView2Loader.dll"
  Delete "$INSTDIR\THIRD-PARTY-NOTICES.txt"
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ; Run in place, the uninstaller is the running program, whose file cannot go while it runs (NSIS
  ; holds it open, too): a copy in the temp folder waits for this process to end and removes it
  ; and the folder then.
  ${If} ${FileExists} "$INSTDIR\${UNINSTALLER}"
    GetTempFileName $0
    Delete $0
    StrCpy $0 "$0.exe"
    CopyFiles /SILENT "$EXEPATH" $0
    Exec '"$0" /RemoveLeftUninstaller _?=$INSTDIR'
  ${EndIf}
SectionEnd

; The web view's profile folder holds the sign-in; it stays unless the user ticks this box.
Section /o "un.$(ProfileSection)" SecProfile
  RMDir /r "$LOCALAPPDATA\${APP_ID}"
SectionEnd

; The copy that removes an uninstaller run in place (see -un.Program): it waits, a minute at most,
; until the file can go, then takes the folder if that leaves it empty, and itself at the next restart.
Function un.RemoveLeftUninstaller
  StrCpy $2 0
  ${Do}
    Delete "$INSTDIR\${UNINSTALLER}"
    ${IfNot} ${FileExists} "$INSTDIR\${UNINSTALLER}"
      ${Break}
    ${EndIf}
    Sleep 50
    IntOp $2 $2 + 1
  ${LoopUntil} $2 >= 1200
  RMDir "$INSTDIR"
  Delete /REBOOTOK "$EXEPATH"
FunctionEnd

Function un.onInit
  ${GetParameters} $1
  ClearErrors
  ${GetOptions} $1 "/RemoveLeftUninstaller" $2
  ${IfNot} ${Errors}
    Call un.RemoveLeftUninstaller
    Quit
  ${EndIf}
  !insertmacro StopWhileTheProgramRuns
  ClearErrors
  ${GetOptions} $1 "/RemoveProfile" $2
  ${IfNot} ${Errors}
    SectionSetFlags ${SecProfile} ${SF_SELECTED}
  ${EndIf}
FunctionEnd
