; The Windows installer of Orlen 2 Editor, built by scripts/windows-editor.sh
; with Debian's makensis:
;
;   makensis -DVERSION=1.00 -DFILE_VERSION=1.0.0.0 -DBUILD=<folder with the two .exe files> \
;            -DSOURCE=<the source tree> -DOUTFILE=<installer .exe> orlen2-editor.nsi
;
; It installs for the current user alone, without administrator rights,
; into the user's own Programs folder; adds a Start-menu entry and an
; uninstaller that Windows lists under Apps; and offers the editor under
; "Open with" for the emulators' save states. It never takes an extension's
; default away from an emulator: it adds itself to each extension's
; OpenWithProgids list and sets no default verb. Everything it writes is
; under HKEY_CURRENT_USER and removed again by the uninstaller.

Unicode true
Target amd64-unicode
RequestExecutionLevel user
SetCompressor /SOLID lzma
ManifestDPIAware true

!include "MUI2.nsh"
!include "LogicLib.nsh"

!define APP "Orlen 2 Editor"
!define EXE "Orlen 2 Editor.exe"
!define PROGID "Orlen2Editor.SaveState"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Orlen2Editor"
!define CLASSES "Software\Classes"

Name "${APP}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${APP}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"

VIProductVersion "${FILE_VERSION}"
VIAddVersionKey /LANG=1033 "ProductName" "${APP}"
VIAddVersionKey /LANG=1033 "FileDescription" "${APP} Setup"
VIAddVersionKey /LANG=1033 "CompanyName" "*"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "MIT License"

!define MUI_ICON "${SOURCE}\resources\orlen2-editor.ico"
!define MUI_UNICON "${SOURCE}\resources\orlen2-editor.ico"
!define MUI_FINISHPAGE_RUN "$INSTDIR\${EXE}"
!insertmacro MUI_PAGE_LICENSE "${SOURCE}\LICENSE"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; The extensions of the states the editor opens: Nesticle .st0-.st9, FCEUX
; .fc0-.fc9 and .fcs, RetroArch .state and .state1-.state9, Nestopia .nst,
; Mednafen .mc0-.mc9, Mesen .mss. A macro calls `${DO} .ext` for each.
!macro ForEachDigit DO N
  !insertmacro ${DO} .st${N}
  !insertmacro ${DO} .fc${N}
  !insertmacro ${DO} .mc${N}
  !if ${N} > 0
    !insertmacro ${DO} .state${N}
  !endif
!macroend
!macro ForEachExtension DO
  !insertmacro ${DO} .nst
  !insertmacro ${DO} .mss
  !insertmacro ${DO} .fcs
  !insertmacro ${DO} .state
  !insertmacro ForEachDigit ${DO} 0
  !insertmacro ForEachDigit ${DO} 1
  !insertmacro ForEachDigit ${DO} 2
  !insertmacro ForEachDigit ${DO} 3
  !insertmacro ForEachDigit ${DO} 4
  !insertmacro ForEachDigit ${DO} 5
  !insertmacro ForEachDigit ${DO} 6
  !insertmacro ForEachDigit ${DO} 7
  !insertmacro ForEachDigit ${DO} 8
  !insertmacro ForEachDigit ${DO} 9
!macroend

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
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "*"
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
  Delete "$INSTDIR\${EXE}"
  Delete "$INSTDIR\orlen2-state.exe"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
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
