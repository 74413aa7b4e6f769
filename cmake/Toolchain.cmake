# Build speed: a faster linker and a compiler cache where the machine has them.
# Neither changes what is built, only how long it takes.

# mold, else lld: both link the test programs many times faster than ld.bfd.
include(CheckLinkerFlag)
foreach(_ld mold lld)
  check_linker_flag(CXX -fuse-ld=${_ld} VARNEL_LINKER_${_ld})
  if(VARNEL_LINKER_${_ld})
    add_link_options(-fuse-ld=${_ld})
    break()
  endif()
endforeach()

# ccache, keyed on paths relative to the checkout, so that another clone of the
# same commit (a CI run, a second work tree) hits what this one compiled.
find_program(VARNEL_CCACHE ccache)
if(VARNEL_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER AND NOT "$ENV{CCACHE_DISABLE}")
  set(_launcher env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=1
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime ${VARNEL_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${_launcher})
  set(VARNEL_CCACHE_USED ON)
endif()

# __FILE__ (in every test assertion) names the checkout's own path; written
# relative to it, a second clone's test sources compile to the same bytes.
add_compile_options(-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=)
