# Crypto++ and log4cpp, as the targets rux::cryptopp and rux::log4cpp.
#
# By default both come from the static archives Debian's -dev packages ship
# (libcrypto++.a, liblog4cpp.a). Loaded as shared libraries they cost every
# run of ruxcli more than its whole key exchange: the dynamic linker binds
# tens of thousands of Crypto++'s symbols (vtables, typeinfo, templates)
# before main, whether the run uses them or not. Linked statically, only the
# objects a program uses come along and are bound when it is linked.
#
#   -DRUX_STATIC_THIRD_PARTY=OFF   link the shared libraries instead

option(RUX_STATIC_THIRD_PARTY "Link Crypto++ and log4cpp from their static archives" ON)

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

# rux_import_package(<target> <pkg-config module> <archive file name>)
function(rux_import_package target module archive)
  string(MAKE_C_IDENTIFIER "RUX_PC_${module}" prefix)
  pkg_check_modules(${prefix} REQUIRED IMPORTED_TARGET ${module})
  if(NOT RUX_STATIC_THIRD_PARTY)
    add_library(${target} INTERFACE IMPORTED GLOBAL)
    target_link_libraries(${target} INTERFACE PkgConfig::${prefix})
    return()
  endif()
  string(MAKE_C_IDENTIFIER "RUX_ARCHIVE_${module}" archive_var)
  find_library(${archive_var} NAMES ${archive} HINTS ${${prefix}_LIBRARY_DIRS})
  if(NOT ${archive_var})
    message(FATAL_ERROR "${archive} not found (run scripts/install-deps, "
                        "or configure with -DRUX_STATIC_THIRD_PARTY=OFF)")
  endif()
  add_library(${target} STATIC IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES
    IMPORTED_LOCATION "${${archive_var}}"
    INTERFACE_INCLUDE_DIRECTORIES "${${prefix}_INCLUDE_DIRS}"
    # What the shared library would have brought along by itself.
    INTERFACE_LINK_LIBRARIES Threads::Threads)
endfunction()

rux_import_package(rux::cryptopp libcrypto++ libcrypto++.a)
rux_import_package(rux::log4cpp log4cpp liblog4cpp.a)

# rux_link_runtime_statically(<target>)
#
# For the programs operators run once per operation (ruxcli, ruxprobe): with
# Crypto++ and log4cpp static, binding the shared C++ run-time is what is
# left of the dynamic linker's work, some 2 M instructions per start (an
# eighth of a short session). The C run-time and libgcc_s (glibc's thread
# unwinding loads it anyway) stay shared. These programs link no other C++
# library; test programs do (GoogleTest), and sanitizer and fuzzing builds
# keep the shared run-time their tools expect.
function(rux_link_runtime_statically target)
  if(RUX_STATIC_THIRD_PARTY AND NOT RUX_SANITIZE AND NOT RUX_FUZZ_ENGINE)
    target_link_options(${target} PRIVATE -static-libstdc++)
  endif()
endfunction()
