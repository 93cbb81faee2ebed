; The Windows installer of Orlen 2 Editor, built by scripts/windows-editor.sh
; with Debian's makensis:
;
;   makensis -DVERSION=1.00 -DFILE_VERSION=1.0.0.0 -DBUILD=<folder with the two .exe files> \
;            -DSOURCE=<the source tree> -DOPEN_WITH=<the "Open with" list> \
;            -DOUTFILE=<installer .exe> orlen2-editor.nsi
;
; The "Open with" list (an include defining the macro ForEachExtension) is
; written by orlen2-open-with from the table of the emulators' names for
; their states, the table the Open dialog's filters come from.
;
; It installs for the current user alone, without administrator rights,
; into the user's own Programs folder; adds a Start-menu entry and an
; uninstaller that Windows lists under Apps; and offers the editor under
; "Open with" for the emulators' save states. It never takes an extension's
; default away from an emulator: it adds itself to each extension's
; OpenWithProgids list and sets no default verb. Everything it writes is
; under HKEY_CURRENT_USER and removed again by the uninstaller. While the
; editor runs (it holds the mutex Orlen2EditorRunning), neither the
; installer nor the uninstaller goes on: each asks the player to close it,
; Retry or Cancel; a file still held by another program is removed at the
; next restart.

Unicode true
Target amd64-unicode
RequestExecutionLevel user
SetCompressor /SOLID lzma
ManifestDPIAware true

!include "MUI2.nsh"
!include "LogicLib.nsh"

!define APP "Orlen 2 Editor"
!define MAKER "Orlen 2 Editor team" ; as LICENSE and the Linux metadata name the makers
!define COPYRIGHT "Copyright (c) 2026 The Orlen 2 Editor team"
!define TITLE "${APP} ${VERSION} Setup"
!define UNTITLE "${APP} ${VERSION} Uninstall"
!define EXE "Orlen 2 Editor.exe"
!define PROGID "Orlen2Editor.SaveState"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Orlen2Editor"
!define CLASSES "Software\Classes"

Name "${APP}"
Caption "${TITLE}"
UninstallCaption "${UNTITLE}"
BrandingText "${APP} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${APP}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"

VIProductVersion "${FILE_VERSION}"
VIAddVersionKey /LANG=1033 "ProductName" "${APP}"
VIAddVersionKey /LANG=1033 "FileDescription" "${APP} Setup"
VIAddVersionKey /LANG=1033 "CompanyName" "${MAKER}"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "${COPYRIGHT}"

!define MUI_ICON "${SOURCE}\resources\orlen2-editor.ico"
!define MUI_UNICON "${SOURCE}\resources\orlen2-editor.ico"
; The program's own picture beside the finish pages (164 x 314, made by
; scripts/make-icons.py from the icon's drawing).
!define MUI_WELCOMEFINISHPAGE_BITMAP "${SOURCE}\resources\installer-side.bmp"
!define MUI_UNWELCOMEFINISHPAGE_BITMAP "${SOURCE}\resources\installer-side.bmp"
!define MUI_FINISHPAGE_RUN "$INSTDIR\${EXE}"
; Each page adds its caption to the window's title, and Modern UI's is a
; blank: each page sets the title whole again as it shows.
!define MUI_PAGE_CUSTOMFUNCTION_SHOW ShowTitle
!insertmacro MUI_PAGE_LICENSE "${SOURCE}\LICENSE"
!define MUI_PAGE_CUSTOMFUNCTION_SHOW ShowTitle
!insertmacro MUI_PAGE_DIRECTORY
!define MUI_PAGE_CUSTOMFUNCTION_SHOW ShowTitle
!insertmacro MUI_PAGE_INSTFILES
!define MUI_PAGE_CUSTOMFUNCTION_SHOW ShowTitle
!insertmacro MUI_PAGE_FINISH
!define MUI_PAGE_CUSTOMFUNCTION_SHOW un.ShowTitle
!insertmacro MUI_UNPAGE_CONFIRM
!define MUI_PAGE_CUSTOMFUNCTION_SHOW un.ShowTitle
!insertmacro MUI_UNPAGE_INSTFILES
!define MUI_PAGE_CUSTOMFUNCTION_SHOW un.ShowTitle
!insertmacro MUI_UNPAGE_FINISH
!insertmacro MUI_LANGUAGE "English"

; The macro ForEachExtension DO: `${DO} .ext` for each extension.
!include "${OPEN_WITH}"

Function ShowTitle
  SendMessage $HWNDPARENT ${WM_SETTEXT} 0 "STR:${TITLE}"
FunctionEnd
Function un.ShowTitle
  SendMessage $HWNDPARENT ${WM_SETTEXT} 0 "STR:${UNTITLE}"
FunctionEnd

; Waits until no editor runs, asking the player to close it (Retry) or to
; stop (Cancel, also the answer of a silent run, which then ends with exit
; code 2 and changes nothing). An editor still running would keep its
; program file, and so the folder, behind an uninstall that said it was done.
!macro CloseTheEditor UN WHAT
  Function ${UN}CloseTheEditor
    check:
    System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "Orlen2EditorRunning") p .r0'
    ${If} $0 P<> 0
      System::Call 'kernel32::CloseHandle(p r0)'
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
        "${APP} is running. Close it to ${WHAT}, then choose Retry; or choose Cancel." /SD IDCANCEL IDRETRY check
      Abort
    ${EndIf}
  FunctionEnd
!macroend
!insertmacro CloseTheEditor "" "update it"
!insertmacro CloseTheEditor "un." "uninstall it"

Function .onInit
  Call CloseTheEditor
FunctionEnd
Function un.onInit
  Call un.CloseTheEditor
FunctionEnd

; "Open with": the editor among the programs offered for the extension,
; and the extension among the types the editor says it opens.
!macro OfferFor EXT
  WriteRegStr HKCU "${CLASSES}\${EXT}\OpenWithProgids" "${PROGID}" ""
  WriteRegStr HKCU "${CLASSES}\Applications\${EXE}\SupportedTypes" "${EXT}" ""
!macroend
!macro WithdrawFrom EXT
  DeleteRegValue HKCU "${CLASSES}\${EXT}\OpenWithProgids" "${PROGID}"
  ; Only what is then empty goes: an emulator's own entries stay.
  DeleteRegKey /ifempty HKCU "${CLASSES}\${EXT}\OpenWithProgids"
  DeleteRegKey /ifempty HKCU "${CLASSES}\${EXT}"
!macroend

Section "Orlen 2 Editor"
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  File "${BUILD}\${EXE}"
  File "${BUILD}\orlen2-state.exe"
  File "/oname=LICENSE.txt" "${SOURCE}\LICENSE"
  WriteUninstaller "$INSTDIR\Uninstall.exe"

  CreateShortcut "$SMPROGRAMS\${APP}.lnk" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0

  ; The kind of file the editor opens, and the program itself.
  WriteRegStr HKCU "${CLASSES}\${PROGID}" "" "Save state (Orlen 2 Editor)"
  WriteRegStr HKCU "${CLASSES}\${PROGID}\DefaultIcon" "" '"$INSTDIR\${EXE}",0'
  WriteRegStr HKCU "${CLASSES}\${PROGID}\shell\open\command" "" '"$INSTDIR\${EXE}" "%1"'
  WriteRegStr HKCU "${CLASSES}\Applications\${EXE}" "FriendlyAppName" "${APP}"
  WriteRegStr HKCU "${CLASSES}\Applications\${EXE}\shell\open\command" "" '"$INSTDIR\${EXE}" "%1"'
  !insertmacro ForEachExtension OfferFor

  ; Apps and Features.
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${APP}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" '"$INSTDIR\${EXE}",0'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${MAKER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}

  ; Explorer reads the associations anew.
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  Delete "$SMPROGRAMS\${APP}.lnk"
  ; A file another program still holds (a command prompt running the
  ; tool, say) goes at the next restart, and the finish page says so.
  Delete /REBOOTOK "$INSTDIR\${EXE}"
  Delete /REBOOTOK "$INSTDIR\orlen2-state.exe"
  Delete /REBOOTOK "$INSTDIR\LICENSE.txt"
  Delete /REBOOTOK "$INSTDIR\Uninstall.exe"
  RMDir /REBOOTOK "$INSTDIR"
  ; The user's Programs folder, should this have been its only program.
  RMDir "$LOCALAPPDATA\Programs"

  !insertmacro ForEachExtension WithdrawFrom
  DeleteRegKey HKCU "${CLASSES}\Applications\${EXE}"
  DeleteRegKey /ifempty HKCU "${CLASSES}\Applications"
  DeleteRegKey HKCU "${CLASSES}\${PROGID}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ; The Open dialog's folder and filter, which the editor remembers.
  DeleteRegKey HKCU "Software\orlen2-editor"
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
SectionEnd
