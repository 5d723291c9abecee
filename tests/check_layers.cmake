# Fails when an #include "..." crosses a forbidden direction between the
# source folders. Run as: cmake -DROOT=<source tree> -P check_layers.cmake
#
# The allowed graph, and the only place it is written down in code. A folder
# may include its own headers, the folders listed for it, and the public
# headers in include/ (the C interface, open to everyone).
#
#   src/base      nothing else of ours
#   src/sqlite    base
#   src/core      base sqlite
#   src/scheme    base sqlite core
#   src/words     base sqlite core scheme
#   src/lexicon   base sqlite core scheme
#   src/engine    everything in src/
#   frontend/     only the public headers
#   tools/        frontend
#   ibus/         frontend
#
# tools/ and ibus/ never include each other, and none of the three front-end
# folders includes src/.
cmake_policy(SET CMP0057 NEW)

set(allowed_base base)
set(allowed_sqlite sqlite base)
set(allowed_core core base sqlite)
set(allowed_scheme scheme base sqlite core)
set(allowed_words words base sqlite core scheme)
set(allowed_lexicon lexicon base sqlite core scheme)
set(allowed_engine engine base sqlite core scheme words lexicon)
set(allowed_frontend frontend)
set(allowed_tools tools frontend)
set(allowed_ibus ibus frontend)
set(layers base sqlite core scheme words lexicon engine frontend tools ibus)

if(NOT ROOT)
  message(FATAL_ERROR "usage: cmake -DROOT=<source tree> -P check_layers.cmake")
endif()
get_filename_component(ROOT "${ROOT}" ABSOLUTE)

# The folder (layer) a file of the tree belongs to: "src/words/learn.cc" is
# in "words", "tools/cli.cc" in "tools"; "public" for include/; empty when
# the file lies in none of them.
function(layer_of path out)
  file(RELATIVE_PATH relative "${ROOT}" "${path}")
  set(layer "")
  if(relative MATCHES "^include/")
    set(layer public)
  elseif(relative MATCHES "^src/([^/]+)/")
    set(layer ${CMAKE_MATCH_1})
  elseif(relative MATCHES "^src/[^/]+$")
    set(layer "src")
  elseif(relative MATCHES "^([^/]+)/")
    if(CMAKE_MATCH_1 IN_LIST layers)
      set(layer ${CMAKE_MATCH_1})
    endif()
  endif()
  set(${out} "${layer}" PARENT_SCOPE)
endfunction()

# Where an include resolves: next to the including file first, then the
# public headers, then src/ (the library's includes are written from there),
# then the top of the tree (frontend/...). Empty when nothing matches.
function(resolve_include file name out)
  get_filename_component(dir "${file}" DIRECTORY)
  foreach(base "${dir}" "${ROOT}/include" "${ROOT}/src" "${ROOT}")
    get_filename_component(candidate "${name}" ABSOLUTE BASE_DIR "${base}")
    if(EXISTS "${candidate}" AND NOT IS_DIRECTORY "${candidate}")
      set(${out} "${candidate}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()

set(sources "")
foreach(folder src frontend tools ibus)
  file(GLOB_RECURSE found "${ROOT}/${folder}/*.h" "${ROOT}/${folder}/*.hpp" "${ROOT}/${folder}/*.c"
       "${ROOT}/${folder}/*.cc" "${ROOT}/${folder}/*.cpp")
  list(APPEND sources ${found})
endforeach()
list(SORT sources)

set(failures 0)
foreach(file ${sources})
  file(RELATIVE_PATH shown "${ROOT}" "${file}")
  layer_of("${file}" from)
  if(NOT from IN_LIST layers)
    message("${shown}: lies in no layer folder (src/<layer>/, frontend/, tools/ or ibus/)")
    math(EXPR failures "${failures} + 1")
    continue()
  endif()
  file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
  foreach(line ${includes})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" name "${line}")
    resolve_include("${file}" "${name}" target)
    if(target STREQUAL "")
      message("${shown}: includes \"${name}\", which is no file of the tree")
      math(EXPR failures "${failures} + 1")
      continue()
    endif()
    layer_of("${target}" to)
    if(to STREQUAL "public" OR to IN_LIST allowed_${from})
      continue()
    endif()
    if(to STREQUAL "")
      set(to "outside the layers")
    endif()
    string(REPLACE ";" ", " may "${allowed_${from}}")
    message("${shown}: includes \"${name}\" (${to}); ${from} may include only ${may} and include/")
    math(EXPR failures "${failures} + 1")
  endforeach()
endforeach()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} layer faults")
endif()
