# What the cross build for Windows with mingw-w64 needs beyond its toolchain file.

# A static runtime: the programs and DFU.dll then import only Windows' own DLLs, and nothing of
# GCC's (libstdc++, libgcc, winpthread) has to be shipped beside them.
add_link_options(-static -static-libgcc -static-libstdc++)

# Header-only libraries from the build machine. Its /usr/include cannot go on the cross
# compiler's path, where glibc's headers would shadow the target's own, so each library's folder
# alone is linked into a folder of the build, and a small package file there names it.
function(vm430_host_header_package package target folder version)
  set(root ${CMAKE_BINARY_DIR}/host-headers/${package})
  if(NOT EXISTS /usr/include/${folder})
    message(FATAL_ERROR "/usr/include/${folder} is missing: scripts/setup installs it")
  endif()
  file(MAKE_DIRECTORY ${root}/include)
  file(CREATE_LINK /usr/include/${folder} ${root}/include/${folder} SYMBOLIC)
  file(WRITE ${root}/${package}Config.cmake
    "if(NOT TARGET ${target})\n"
    "  add_library(${target} INTERFACE IMPORTED)\n"
    "  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${root}/include)\n"
    "endif()\n")
  file(WRITE ${root}/${package}ConfigVersion.cmake
    "set(PACKAGE_VERSION ${version})\n"
    "set(PACKAGE_VERSION_COMPATIBLE TRUE)\n")
  set(${package}_DIR ${root} CACHE PATH "The build machine's ${package} headers" FORCE)
endfunction()

vm430_host_header_package(CLI11 CLI11::CLI11 CLI 2)
vm430_host_header_package(nlohmann_json nlohmann_json::nlohmann_json nlohmann 3)

# GoogleTest from Debian's sources, built with the cross compiler for the Windows test program.
function(vm430_add_googletest)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endfunction()
