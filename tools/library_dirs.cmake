# library_dirs.cmake - the directories the interpreter puts in @INC after
# those of the environment: the four library directories of an installed
# tree (configurable), then the build tree's own lib/ folder, so that a
# build finds the library modules of its sources without being installed
# (configure with -DVORN_BUILD_LIBDIR= to leave it out). Also the programs
# of the -P pipeline.

set(VORN_LIB_ROOT "${CMAKE_INSTALL_PREFIX}/lib/vorn5" CACHE PATH "Root of the installed library directories")
set(VORN_ARCHLIB "${VORN_LIB_ROOT}/5.00553/linux" CACHE PATH "Architecture library directory")
set(VORN_PRIVLIB "${VORN_LIB_ROOT}/5.00553" CACHE PATH "Library directory")
set(VORN_SITEARCH "${VORN_LIB_ROOT}/site_vorn/5.00553/linux" CACHE PATH "Site architecture library directory")
set(VORN_SITELIB "${VORN_LIB_ROOT}/site_vorn/5.00553" CACHE PATH "Site library directory")
set(VORN_BUILD_LIBDIR "${CMAKE_SOURCE_DIR}/lib" CACHE PATH "The build tree's library folder (empty: none)")
set(VORN_SED "sed" CACHE STRING "Stream editor of the -P pipeline")
# Freestanding: a hosted compiler includes its predefined-macros header
# first, and with -C that header's comments would reach the program text.
set(VORN_CPP "gcc -E -ffreestanding" CACHE STRING "C preprocessor of the -P pipeline")

set(vorn_dir_definitions
    VORN_ARCHLIB="${VORN_ARCHLIB}" VORN_PRIVLIB="${VORN_PRIVLIB}"
    VORN_SITEARCH="${VORN_SITEARCH}" VORN_SITELIB="${VORN_SITELIB}" VORN_SED="${VORN_SED}"
    VORN_CPP="${VORN_CPP}")
if(VORN_BUILD_LIBDIR)
  list(APPEND vorn_dir_definitions VORN_BUILD_LIBDIR="${VORN_BUILD_LIBDIR}")
endif()
set_source_files_properties(${CMAKE_SOURCE_DIR}/frame/inc_path.cpp ${CMAKE_SOURCE_DIR}/frame/script.cpp
                            DIRECTORY ${CMAKE_SOURCE_DIR}
                            PROPERTIES COMPILE_DEFINITIONS "${vorn_dir_definitions}")
