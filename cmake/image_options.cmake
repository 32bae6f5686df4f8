# The options of an image linked as the launcher is: one list, for the launcher image
# (launcher_image.cmake, in the 32-bit sub-build) and for the images that stand in for it in the
# PE tests (tools/packtool/pe_tests, linked by the host build with clang --target). Each adds
# only what its own start-up provides: the launcher its stack cookies and SafeSEH (with the
# marked libraries), a stand-in neither.
#   launcher_image_options(COMPILE_VAR LINK_VAR ENTRY)
include_guard(GLOBAL)
function(launcher_image_options compile_var link_var entry)
  set(${compile_var}
    -O2 -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables -fno-unwind-tables -fno-ident
    -fno-threadsafe-statics PARENT_SCOPE)
  set(${link_var}
    -nostdlib -mwindows -s -fuse-ld=lld
    -Wl,--entry=${entry}
    -Wl,--no-insert-timestamp
    -Wl,--major-os-version=6 -Wl,--minor-os-version=0
    -Wl,--major-subsystem-version=6 -Wl,--minor-subsystem-version=0
    -Wl,--dynamicbase -Wl,--nxcompat -Wl,--tsaware PARENT_SCOPE)
endfunction()
