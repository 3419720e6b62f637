# The game's modules: one static library per folder under game/, declared bottom first.
# velmora_game_module(NAME [MODULES m...]) makes velmora_game_NAME from game/NAME/*.cpp, linking
# the platform layers and the game modules it names. A module may name only modules declared
# before it, so the declared order is the only direction the build allows, and a cycle cannot
# be declared. check_game_modules.cmake then holds every #include "game/X/..." line to the
# modules its folder declared, at configure time and again whenever a game file changes.

set(VELMORA_GAME_MODULES "" CACHE INTERNAL "")

function(velmora_game_module name)
  cmake_parse_arguments(ARG "" "" "MODULES;LAYERS" ${ARGN})
  foreach(dep ${ARG_MODULES})
    if(NOT TARGET velmora_game_${dep})
      message(FATAL_ERROR "game module '${name}' names '${dep}', which is not declared before it: "
                          "a module may use only modules below it (see game/CMakeLists.txt)")
    endif()
  endforeach()
  set(deps ${ARG_LAYERS})
  foreach(dep ${ARG_MODULES})
    list(APPEND deps velmora_game_${dep})
  endforeach()
  velmora_library(velmora_game_${name} ${CMAKE_CURRENT_SOURCE_DIR}/${name} DEPS ${deps})
  add_dependencies(velmora_game_${name} velmora_game_module_check)
  set(VELMORA_GAME_MODULES ${VELMORA_GAME_MODULES} ${name} CACHE INTERNAL "")
  set(VELMORA_GAME_MODULE_${name} "${ARG_MODULES}" CACHE INTERNAL "")
endfunction()

# After the last module: writes the declared graph for the check and runs it once now.
function(velmora_game_modules_done)
  set(text "set(MODULES ${VELMORA_GAME_MODULES})\n")
  foreach(m ${VELMORA_GAME_MODULES})
    string(APPEND text "set(MODULE_${m} ${VELMORA_GAME_MODULE_${m}})\n")
  endforeach()
  set(graph ${CMAKE_BINARY_DIR}/game_modules_graph.cmake)
  file(WRITE ${graph} "${text}")
  set(GAME_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  set(GRAPH ${graph})
  include(${PROJECT_SOURCE_DIR}/cmake/check_game_modules.cmake)
endfunction()
