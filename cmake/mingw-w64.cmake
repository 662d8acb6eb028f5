# Cross build for 64-bit Windows with Debian's mingw-w64 posix-thread compilers. Programs
# link statically (no libgcc, libstdc++ or winpthread DLLs beside them) and run under wine,
# in a wine prefix inside the build folder, wherever CMake or CTest executes them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(_triple x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_triple}-windres)

# The libraries script/win-deps builds; FERROWIND_WIN_SYSROOT in the environment moves it.
get_filename_component(_source_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
if(DEFINED ENV{FERROWIND_WIN_SYSROOT})
  set(FERROWIND_WIN_SYSROOT "$ENV{FERROWIND_WIN_SYSROOT}")
else()
  set(FERROWIND_WIN_SYSROOT "${_source_root}/build-win-deps/sysroot")
endif()
set(CMAKE_FIND_ROOT_PATH "${FERROWIND_WIN_SYSROOT}" /usr/${_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(ZLIB_USE_STATIC_LIBS ON)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")

if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${_source_root}/script/wine-run")
  # Boot the build's wine prefix now rather than inside the first test discovery, whose
  # few seconds of timeout a boot would overrun.
  get_property(_in_try_compile GLOBAL PROPERTY IN_TRY_COMPILE)
  if(NOT _in_try_compile AND NOT EXISTS "${CMAKE_BINARY_DIR}/wineprefix/.booted")
    message(STATUS "Booting the wine prefix ${CMAKE_BINARY_DIR}/wineprefix")
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env "FERROWIND_WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix"
              "${CMAKE_CROSSCOMPILING_EMULATOR}" --boot
      RESULT_VARIABLE _boot_result)
    if(NOT _boot_result EQUAL 0)
      message(FATAL_ERROR "Booting the wine prefix failed")
    endif()
  endif()
endif()
