# Debian's hardening (what `DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags` gives) for
# every Linux build: stack protector, format checks, position-independent executables, a
# read-only relocation table bound at start (relro, bindnow), and fortified libc calls.
# Fortify needs the optimiser, so Debug builds (the sanitizer build among them) leave it out,
# and the fuzz build too: a fortified call would abort before its sanitizers describe the fault.
include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
if(NOT FERROWIND_FUZZ)
  add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
endif()
add_link_options(LINKER:-z,relro LINKER:-z,now)
