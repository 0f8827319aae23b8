# vorn_add_module(NAME [SUPPORT] SOURCES ...): a module library NAME.so, NAME.dll on Windows (no "lib"
# prefix) from C or C++ sources, whose only exported symbol is vorn_module_entry: hidden visibility,
# and on Linux the linker version script vorn-module.map, which also hides what the C++ runtime would
# export (its inline statics, template instances); on Windows (mingw-w64) the entry's dllexport and
# nothing exported by the linker on its own. SUPPORT compiles in the small helpers of example_support.h
# (asking the host for a whole text, answering a buffer, copying values into malloc blocks, reading
# <Parameters> and <DataModel>), with their header on the include path.
#
# Part of the installed package (find_package(VornRemote) includes it) and of the project's tree.

set(VORN_MODULE_EXPORT_MAP "${CMAKE_CURRENT_LIST_DIR}/vorn-module.map")
if(EXISTS "${CMAKE_CURRENT_LIST_DIR}/support/example_support.h")
  set(VORN_MODULE_SUPPORT_DIR "${CMAKE_CURRENT_LIST_DIR}/support")
else()
  # In the project's tree the helpers live with the examples.
  set(VORN_MODULE_SUPPORT_DIR "${CMAKE_CURRENT_LIST_DIR}/../examples/common")
endif()

function(vorn_add_module name)
  cmake_parse_arguments(ARG "SUPPORT" "" "SOURCES" ${ARGN})
  if(NOT ARG_SOURCES)
    message(FATAL_ERROR "vorn_add_module(${name}): no SOURCES")
  endif()
  add_library(${name} MODULE ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE vorn::module)
  if(ARG_SUPPORT)
    target_sources(${name} PRIVATE "${VORN_MODULE_SUPPORT_DIR}/example_support.c")
    target_include_directories(${name} PRIVATE "${VORN_MODULE_SUPPORT_DIR}")
  endif()
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    POSITION_INDEPENDENT_CODE ON
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    target_link_options(${name} PRIVATE "LINKER:--version-script=${VORN_MODULE_EXPORT_MAP}")
    set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS "${VORN_MODULE_EXPORT_MAP}")
  elseif(WIN32 AND CMAKE_C_COMPILER_ID STREQUAL "GNU")
    # A DLL exports what VORN_MODULE_EXPORT (dllexport) marks, the entry, and nothing of what the
    # linker would export by itself.
    target_link_options(${name} PRIVATE "LINKER:--exclude-all-symbols")
  endif()
endfunction()
