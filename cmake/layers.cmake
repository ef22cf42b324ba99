# The listed folder that holds a path: the deepest one (suite/guarded_buffer
# inside suite); empty when none does.
macro(_quarnel_layer_of out path)
  set(${out} "")
  foreach(_pattern "^[^/]+/[^/]+/[^/]+/" "^[^/]+/[^/]+/" "^[^/]+/")
    string(REGEX MATCH "${_pattern}" _prefix "${path}")
    string(REGEX REPLACE "/$" "" _prefix "${_prefix}")
    if(_prefix AND DEFINED _rank_${_prefix})
      set(${out} ${_prefix})
      break()
    endif()
  endforeach()
endmacro()

# quarnel_include_problems(OUT ROOT FOLDERS...)
#   The includes under ROOT that run back up the FOLDERS (listed bottom to
#   top), one line each: "  <source> includes <path> (<folder>)". An include
#   is read however it is written: with quotes or angle brackets, with or
#   without blanks around the hash and after the word. Sources under a tests/
#   folder may reach any layer. Needs no targets, so a script can run it.
function(quarnel_include_problems out root)
  set(_folders ${ARGN})
  set(_problems "")
  set(_index 0)
  foreach(folder IN LISTS _folders)
    set(_rank_${folder} ${_index})
    math(EXPR _index "${_index} + 1")
  endforeach()
  foreach(folder IN LISTS _folders)
    file(GLOB_RECURSE _sources RELATIVE "${root}" "${root}/${folder}/*.h" "${root}/${folder}/*.cpp")
    foreach(source IN LISTS _sources)
      string(LENGTH "${folder}/" _n)
      string(SUBSTRING "${source}" ${_n} -1 _inside)
      if(_inside MATCHES "(^|/)tests/")
        continue()
      endif()
      _quarnel_layer_of(_own "${source}")
      if(NOT _own STREQUAL folder)
        continue()
      endif()
      file(STRINGS "${root}/${source}" _lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
      foreach(line IN LISTS _lines)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]+)[\">].*$" "\\1" _included "${line}")
        # A path that starts from the including file ("./", "../") names the
        # folder it reaches from there.
        set(_reached "${_included}")
        if(_included MATCHES "^\\.\\.?/")
          get_filename_component(_from "${source}" DIRECTORY)
          cmake_path(SET _reached NORMALIZE "${_from}/${_included}")
        endif()
        _quarnel_layer_of(_to "${_reached}")
        if(_to AND _rank_${_to} GREATER _rank_${folder})
          list(APPEND _problems "  ${source} includes ${_included} (${_to})")
        endif()
      endforeach()
    endforeach()
  endforeach()
  set(${out} "${_problems}" PARENT_SCOPE)
endfunction()

# Configuration stops on these, naming each.
function(_quarnel_stop_on_layer_problems)
  if(ARGN)
    set(_problems ${ARGN})
    list(REMOVE_DUPLICATES _problems)
    list(JOIN _problems "\n" _text)
    message(FATAL_ERROR "Against the folder order of QUARNEL_FOLDERS (lowest first):\n${_text}\n"
                        "Move the shared piece down below both, or correct the order if it is wrong.")
  endif()
endfunction()

# quarnel_check_layers(FOLDERS...)
#   Run once every folder is added. The folders are listed bottom to top: a
#   library of a folder links, and a source of it includes, only what its own
#   folder or one listed before it holds. Anything else runs back up the
#   layers and can close a cycle, so configuration stops and names it. Test
#   sources (under a tests/ folder) may reach any layer.
function(quarnel_check_layers)
  set(_folders ${ARGN})
  set(_problems "")
  set(_index 0)
  foreach(folder IN LISTS _folders)
    set(_rank_${folder} ${_index})
    math(EXPR _index "${_index} + 1")
  endforeach()
  foreach(folder IN LISTS _folders)
    if(EXISTS "${CMAKE_SOURCE_DIR}/${folder}/CMakeLists.txt")
      get_property(_targets DIRECTORY "${CMAKE_SOURCE_DIR}/${folder}" PROPERTY BUILDSYSTEM_TARGETS)
      foreach(t IN LISTS _targets)
        set(_folder_of_${t} ${folder})
      endforeach()
      set(_targets_${folder} ${_targets})
    endif()
  endforeach()

  foreach(folder IN LISTS _folders)
    foreach(t IN LISTS _targets_${folder})
      get_target_property(_type ${t} TYPE)
      if(NOT _type MATCHES "_LIBRARY$")
        continue()
      endif()
      set(_links "")
      if(NOT _type STREQUAL "INTERFACE_LIBRARY")
        get_target_property(_links ${t} LINK_LIBRARIES)
      endif()
      get_target_property(_interface ${t} INTERFACE_LINK_LIBRARIES)
      foreach(item IN LISTS _links _interface)
        # $<LINK_ONLY:x>, $<TARGET_NAME_IF_EXISTS:x> and the like name x.
        string(REGEX REPLACE "^\\$<[A-Z_]+:([^>]*)>$" "\\1" _dep "${item}")
        if(DEFINED _folder_of_${_dep})
          set(_to ${_folder_of_${_dep}})
          if(_rank_${_to} GREATER _rank_${folder})
            list(APPEND _problems "  ${t} (${folder}) links ${_dep} (${_to})")
          endif()
        endif()
      endforeach()
    endforeach()
  endforeach()

  quarnel_include_problems(_includes "${CMAKE_SOURCE_DIR}" ${_folders})
  _quarnel_stop_on_layer_problems(${_problems} ${_includes})
endfunction()

# As a script, the include check alone over any tree:
#   cmake -DQUARNEL_ROOT=<tree> "-DQUARNEL_FOLDERS=<lowest>;...;<highest>" -P cmake/layers.cmake
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  quarnel_include_problems(_includes "${QUARNEL_ROOT}" ${QUARNEL_FOLDERS})
  _quarnel_stop_on_layer_problems(${_includes})
endif()
