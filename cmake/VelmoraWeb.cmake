# The browser build (emcmake, `make web`): the libraries the native build finds as packages
# come from scripts/web-deps (SDL2, Bullet built into VELMORA_WEB_DEPS, the UI library's sources)
# or are header-only from the host's /usr/include; under the same target names, so the layers'
# CMake files name one set of targets for both builds.
set(VELMORA_WEB_DEPS ${CMAKE_BINARY_DIR}/deps CACHE PATH "Libraries built by scripts/web-deps")
set(VELMORA_WEB_SRC ${CMAKE_BINARY_DIR}/src CACHE PATH "Sources fetched by scripts/web-deps")
if(NOT EXISTS ${VELMORA_WEB_DEPS}/lib/libSDL2.a OR NOT EXISTS ${VELMORA_WEB_SRC}/imgui/imgui.cpp)
  message(FATAL_ERROR "the browser build's libraries are missing: run scripts/web-deps ${CMAKE_BINARY_DIR}")
endif()

# Header-only libraries of the host, one link each: the whole /usr/include would shadow the
# browser's own C library.
set(host_include ${CMAKE_BINARY_DIR}/host-include)
file(MAKE_DIRECTORY ${host_include})
foreach(h spdlog fmt nlohmann msgpack msgpack.hpp stb)
  if(NOT EXISTS ${host_include}/${h})
    file(CREATE_LINK /usr/include/${h} ${host_include}/${h} SYMBOLIC)
  endif()
endforeach()
include_directories(BEFORE SYSTEM ${PROJECT_SOURCE_DIR}/platform/web/compat)
include_directories(SYSTEM ${host_include})
# Wasm's own exceptions: the JavaScript-emulated kind wraps every call that may throw.
# The shared warning list is the g++ one: clang does not know all of it.
add_compile_options(-fwasm-exceptions -Wno-unknown-warning-option
                    $<$<COMPILE_LANGUAGE:CXX>:-Wno-deprecated-experimental-coroutine>)
add_link_options(-fwasm-exceptions)

function(velmora_web_interface name)
  add_library(${name} INTERFACE IMPORTED GLOBAL)
endfunction()

velmora_web_interface(spdlog::spdlog)
target_compile_definitions(spdlog::spdlog INTERFACE SPDLOG_HEADER_ONLY FMT_HEADER_ONLY)
velmora_web_interface(fmt::fmt)
target_compile_definitions(fmt::fmt INTERFACE FMT_HEADER_ONLY)
velmora_web_interface(nlohmann_json::nlohmann_json)
velmora_web_interface(msgpackc-cxx)
target_compile_definitions(msgpackc-cxx INTERFACE MSGPACK_NO_BOOST)
velmora_web_interface(PkgConfig::STB)
target_include_directories(PkgConfig::STB INTERFACE ${host_include}/stb)
velmora_web_interface(Threads::Threads)

velmora_web_interface(SDL2::SDL2)
target_include_directories(SDL2::SDL2 INTERFACE ${VELMORA_WEB_DEPS}/include/SDL2)
target_link_libraries(SDL2::SDL2 INTERFACE ${VELMORA_WEB_DEPS}/lib/libSDL2.a)

velmora_web_interface(PkgConfig::BULLET)
target_include_directories(PkgConfig::BULLET INTERFACE ${VELMORA_WEB_DEPS}/include/bullet)
target_link_libraries(PkgConfig::BULLET INTERFACE ${VELMORA_WEB_DEPS}/lib/libBulletDynamics.a
                      ${VELMORA_WEB_DEPS}/lib/libBulletCollision.a ${VELMORA_WEB_DEPS}/lib/libLinearMath.a)

set(imgui_dir ${VELMORA_WEB_SRC}/imgui)
add_library(velmora_web_imgui STATIC ${imgui_dir}/imgui.cpp ${imgui_dir}/imgui_draw.cpp
            ${imgui_dir}/imgui_tables.cpp ${imgui_dir}/imgui_widgets.cpp)
target_include_directories(velmora_web_imgui SYSTEM PUBLIC ${imgui_dir})
velmora_web_interface(PkgConfig::IMGUI)
target_link_libraries(PkgConfig::IMGUI INTERFACE velmora_web_imgui)

# The browser's own: WebGL 2 through the GLES 3 headers, Web Audio behind OpenAL.
velmora_web_interface(PkgConfig::EPOXY)
velmora_web_interface(X11::X11)
velmora_web_interface(OpenAL::OpenAL)
target_link_options(OpenAL::OpenAL INTERFACE -lopenal)
