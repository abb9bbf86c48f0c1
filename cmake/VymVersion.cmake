# vym_version(<target> VERSION <major.minor.patch.build>
#             [PRODUCT_VERSION <major.minor.patch.build>] [DATE <yyyy-mm-dd>])
#
# Writes the version record into a program or shared library: an ELF note ".note.vym.version"
# (owner "VYM", type 1) whose 64-byte descriptor holds the file version, the product version,
# the date and the target's name. COsResource reads it as the file's "VERSION". The layout is
# described in docs/platform.md ("Version record"). Call it on executables and shared
# libraries; an object of a static library is only linked when something uses it.

set(_VYM_VERSION_TEMPLATE ${CMAKE_CURRENT_LIST_DIR}/vym_version.cpp.in)

function(_vym_version_split text prefix)
  if(NOT text MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
    message(FATAL_ERROR "vym_version: '${text}' is not major.minor.patch.build")
  endif()
  foreach(i 1 2 3 4)
    if(CMAKE_MATCH_${i} GREATER 65535)
      message(FATAL_ERROR "vym_version: '${text}': each number must be at most 65535")
    endif()
    set(${prefix}${i} ${CMAKE_MATCH_${i}} PARENT_SCOPE)
  endforeach()
endfunction()

function(vym_version target)
  cmake_parse_arguments(ARG "" "VERSION;PRODUCT_VERSION;DATE" "" ${ARGN})
  if(NOT ARG_VERSION)
    message(FATAL_ERROR "vym_version(${target}): VERSION is required")
  endif()
  if(NOT ARG_PRODUCT_VERSION)
    set(ARG_PRODUCT_VERSION ${ARG_VERSION})
  endif()
  _vym_version_split(${ARG_VERSION} VYM_FILE_)
  _vym_version_split(${ARG_PRODUCT_VERSION} VYM_PRODUCT_)
  set(VYM_YEAR 0)
  set(VYM_MONTH 0)
  set(VYM_DAY 0)
  if(ARG_DATE)
    if(NOT ARG_DATE MATCHES "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$")
      message(FATAL_ERROR "vym_version(${target}): DATE '${ARG_DATE}' is not yyyy-mm-dd")
    endif()
    math(EXPR VYM_YEAR "${CMAKE_MATCH_1}")
    math(EXPR VYM_MONTH "${CMAKE_MATCH_2}")
    math(EXPR VYM_DAY "${CMAKE_MATCH_3}")
  endif()
  string(SUBSTRING "${target}" 0 31 VYM_TARGET_NAME)
  string(MAKE_C_IDENTIFIER "${target}" VYM_TARGET_ID)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_vymversion.cpp)
  configure_file(${_VYM_VERSION_TEMPLATE} ${out} @ONLY)
  target_sources(${target} PRIVATE ${out})
endfunction()
