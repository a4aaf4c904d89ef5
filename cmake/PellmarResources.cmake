# The Windows resources of every program: an icon, the application manifest and the version
# information, compiled by the resource compiler of the toolchain (windres or rc).

# The texts an author sets at build time, for example -DPELLMAR_COMPANY_NAME="Example Ltd".
# Any text may hold Chinese characters (the resource script is UTF-8).
set(PELLMAR_PRODUCT_NAME "Pellmar" CACHE STRING "Product name of update-server and Pellmar")
set(PELLMAR_CLIENT_PRODUCT_NAME "测试软件" CACHE STRING "Product name of client-shell, the author's application")
set(PELLMAR_COMPANY_NAME "Pellmar" CACHE STRING "Company name in every program's version information")
set(PELLMAR_COPYRIGHT "" CACHE STRING "Copyright text in every program's version information")
set(PELLMAR_SERVER_DESCRIPTION "软件更新服务器端" CACHE STRING "File description of update-server")
set(PELLMAR_CLIENT_DESCRIPTION "测试软件" CACHE STRING "File description of client-shell")
set(PELLMAR_UPDATER_DESCRIPTION "软件更新工具" CACHE STRING "File description of Pellmar")

# The four numbers of a version resource from a version text: "1.5" gives "1,5,0,0". Each of the
# first four dot-separated parts counts by its leading digits (none: 0).
function(pellmar_version_numbers text out)
  string(REPLACE "." ";" parts "${text}")
  set(numbers "")
  foreach(index RANGE 0 3)
    set(number 0)
    list(LENGTH parts count)
    if(index LESS count)
      list(GET parts ${index} part)
      if(part MATCHES "^([0-9]+)")
        set(number ${CMAKE_MATCH_1})
      endif()
    endif()
    if(number GREATER 65535)
      message(FATAL_ERROR "Version ${text}: every part must be at most 65535")
    endif()
    list(APPEND numbers ${number})
  endforeach()
  list(JOIN numbers "," joined)
  set(${out} "${joined}" PARENT_SCOPE)
endfunction()

# A text as a string of a resource script: a double quote is written twice.
function(pellmar_rc_text text out)
  string(REPLACE "\"" "\"\"" quoted "${text}")
  set(${out} "${quoted}" PARENT_SCOPE)
endfunction()

# pellmar_add_program_resources(<target> ICON <file.ico> DESCRIPTION <text> PRODUCT_NAME <text>
#                               FILE_VERSION <x.y[.z[.w]]> [PRODUCT_VERSION <x.y[.z[.w]]>])
# Gives an executable target its icon, the application manifest and its version information.
function(pellmar_add_program_resources target)
  cmake_parse_arguments(R "" "ICON;DESCRIPTION;PRODUCT_NAME;FILE_VERSION;PRODUCT_VERSION" "" ${ARGN})
  if(NOT R_PRODUCT_VERSION)
    set(R_PRODUCT_VERSION "${R_FILE_VERSION}")
  endif()
  set(rc_file_name "${target}.exe")
  set(rc_internal_name "${target}")
  set(rc_icon "${R_ICON}")
  set(rc_manifest "${PROJECT_SOURCE_DIR}/resources/pellmar.manifest")
  pellmar_version_numbers("${R_FILE_VERSION}" rc_file_version_numbers)
  pellmar_version_numbers("${R_PRODUCT_VERSION}" rc_product_version_numbers)
  pellmar_rc_text("${R_FILE_VERSION}" rc_file_version)
  pellmar_rc_text("${R_PRODUCT_VERSION}" rc_product_version)
  pellmar_rc_text("${R_DESCRIPTION}" rc_description)
  pellmar_rc_text("${R_PRODUCT_NAME}" rc_product_name)
  pellmar_rc_text("${PELLMAR_COMPANY_NAME}" rc_company)
  pellmar_rc_text("${PELLMAR_COPYRIGHT}" rc_copyright)

  set(rc_script "${CMAKE_CURRENT_BINARY_DIR}/${target}.rc")
  configure_file("${PROJECT_SOURCE_DIR}/resources/ProgramResources.rc.in" "${rc_script}" @ONLY)
  target_sources(${target} PRIVATE "${rc_script}")
  # The resource compiler reads the icon and the manifest; a change of either rebuilds it.
  set_source_files_properties("${rc_script}" PROPERTIES OBJECT_DEPENDS "${rc_icon};${rc_manifest}")
  if(MSVC)
    # The manifest comes from the resource script; the linker must not make a second one.
    target_link_options(${target} PRIVATE /MANIFEST:NO)
  endif()
endfunction()
