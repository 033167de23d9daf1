# Qt's headers are most of what every file of the project compiles: they are parsed once
# per build tree into one precompiled header, which every library, test and program of
# the project reuses. A build with a compiler launcher (ccache) leaves them out, as
# ccache does not cache files that use a precompiled header unless told to.
if(CMAKE_CXX_COMPILER_LAUNCHER)
  set(verdalo_pch_default OFF)
else()
  set(verdalo_pch_default ON)
endif()
option(VERDALO_PRECOMPILE_HEADERS "Precompile Qt's headers once for every target" ${verdalo_pch_default})

# The header is compiled with the macros that every target of the project defines (the
# global ones, NDEBUG and QT_NO_DEBUG of the build type, and those of Qt Core, Gui and
# Widgets): a target may define more, which Qt's headers do not read, but no fewer.
if(VERDALO_PRECOMPILE_HEADERS)
  add_library(verdalo_qt_headers OBJECT ${CMAKE_CURRENT_LIST_DIR}/qtheaders.cpp)
  target_link_libraries(verdalo_qt_headers PRIVATE Qt6::Widgets)
  target_precompile_headers(verdalo_qt_headers PRIVATE
    <algorithm> <array> <functional> <memory> <optional> <vector>
    <QtCore/QtCore> <QtGui/QtGui> <QtWidgets/QtWidgets>)
endif()

# Whether target links Qt Widgets, itself or through the libraries it links.
function(verdalo_links_widgets target result)
  set(found OFF)
  set(pending ${target})
  set(seen)
  while(pending AND NOT found)
    list(POP_FRONT pending current)
    if(current IN_LIST seen OR NOT TARGET ${current})
      continue()
    endif()
    list(APPEND seen ${current})
    get_target_property(aliased ${current} ALIASED_TARGET)
    if(aliased)
      set(current ${aliased})
    endif()
    if(current MATCHES "^Qt6::Widgets(Private)?$")
      set(found ON)
      break()
    endif()
    get_target_property(imported ${current} IMPORTED)
    set(libraries)
    foreach(property INTERFACE_LINK_LIBRARIES LINK_LIBRARIES)
      if(imported AND property STREQUAL "LINK_LIBRARIES")
        continue()
      endif()
      get_target_property(linked ${current} ${property})
      if(linked)
        list(APPEND libraries ${linked})
      endif()
    endforeach()
    foreach(library ${libraries})
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" library "${library}")
      if(library MATCHES "^Qt6::Widgets$")
        set(found ON)
      elseif(NOT library MATCHES "[$<>]")
        list(APPEND pending ${library})
      endif()
    endforeach()
  endwhile()
  set(${result} ${found} PARENT_SCOPE)
endfunction()

# verdalo_precompiled_headers(DIRECTORY): every library and program defined in DIRECTORY
# and below that links Qt Widgets (and so defines the precompiled header's macros)
# reuses the precompiled header.
function(verdalo_precompiled_headers dir)
  if(NOT VERDALO_PRECOMPILE_HEADERS)
    return()
  endif()
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$"
       OR target STREQUAL verdalo_qt_headers)
      continue()
    endif()
    verdalo_links_widgets(${target} widgets)
    if(NOT widgets)
      continue()
    endif()
    target_precompile_headers(${target} REUSE_FROM verdalo_qt_headers)
    # A program's own classes are moc'ed into its source files, which leaves the
    # generated file that collects the rest empty: gcc would spend longer loading the
    # precompiled header than compiling it.
    if(type STREQUAL "EXECUTABLE")
      get_target_property(binary_dir ${target} BINARY_DIR)
      set_source_files_properties(${binary_dir}/${target}_autogen/mocs_compilation.cpp
        TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir ${subdirs})
    verdalo_precompiled_headers(${subdir})
  endforeach()
endfunction()
