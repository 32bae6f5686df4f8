; The peer: a silent NSIS installer that does the launcher's job with the same three files, into
; its own folder under the temporary directory, and starts the same stand-in tool.
; makensis -DCOMPRESSOR=zlib|lzma -DSOLID=|/SOLID -DPAYLOAD=DIR -DOUTFILE=OUT installer.nsi
; Everything else is NSIS's default (the CRC check of the installer's data at start included).
Unicode true
SetCompressor ${SOLID} ${COMPRESSOR}
SilentInstall silent
RequestExecutionLevel admin
Name "QuorvelNsisBench"
OutFile "${OUTFILE}"
InstallDir "$TEMP\QuorvelNsisBench"

Section
  SetOutPath "$INSTDIR"
  File "${PAYLOAD}\bench_core.dll"
  File "${PAYLOAD}\BenchTool.exe"
  File "${PAYLOAD}\bench_ui.dll"
  Exec '"$INSTDIR\BenchTool.exe"'
SectionEnd
