# What makes merchant-desk.exe a Windows program of its own: the icon, the version resource and
# the application manifest, all under packaging/windows/.
#
# The resource script is configured on every platform, so that the test command can compile the
# very file the Windows build compiles (tests/windows-release).

set(MD_COMPANY_NAME "Example Merchant Services" CACHE STRING
    "Publisher named in the version resource and in Apps & features")

set(MD_WINDOWS_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging/windows)
set(MD_WINDOWS_ICON ${PROJECT_SOURCE_DIR}/assets/icons/merchant-desk.ico)
set(MD_WINDOWS_MANIFEST ${MD_WINDOWS_PACKAGING_DIR}/merchant-desk.manifest)
set(MD_WINDOWS_RC ${PROJECT_BINARY_DIR}/packaging/windows/merchant-desk.rc)

# Resource-script strings double their quotes and escape their backslashes.
function(_md_rc_string out text)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\"\"" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

_md_rc_string(MD_RC_COMPANY_NAME "${MD_COMPANY_NAME}")
set(MD_RC_ICON ${MD_WINDOWS_ICON})
set(MD_RC_MANIFEST ${MD_WINDOWS_MANIFEST})
configure_file(${MD_WINDOWS_PACKAGING_DIR}/merchant-desk.rc.in ${MD_WINDOWS_RC} @ONLY)

# md_add_windows_resources(<target>): on Windows, compiles the resources into the executable.
function(md_add_windows_resources target)
  if(NOT WIN32)
    return()
  endif()
  target_sources(${target} PRIVATE ${MD_WINDOWS_RC})
  set_property(SOURCE ${MD_WINDOWS_RC} APPEND PROPERTY OBJECT_DEPENDS ${MD_WINDOWS_ICON} ${MD_WINDOWS_MANIFEST})
  if(MSVC)
    # The linker merges a listed manifest into the one it writes; its own execution level
    # would be a second one.
    target_sources(${target} PRIVATE ${MD_WINDOWS_MANIFEST})
    target_link_options(${target} PRIVATE /MANIFESTUAC:NO)
  else()
    # mingw-w64's linker writes no manifest: the resource script carries it.
    set_property(SOURCE ${MD_WINDOWS_RC} APPEND PROPERTY COMPILE_DEFINITIONS MD_EMBED_MANIFEST)
  endif()
endfunction()
