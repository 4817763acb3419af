# Configures the project as a packager or a newcomer does (`cmake -S . -B build`, no preset, no
# build type, the default generator) into a folder of its own, then again with Debug and with an
# empty type, and reads back what each build would do, without building: the build type chosen,
# and that link-time optimisation is only asked of objects the compiler optimises (objects
# compiled at -O0 do not link that way). Run with -DSOURCE_DIR=... -DWORK_DIR=...
cmake_minimum_required(VERSION 3.25)

foreach(variable SOURCE_DIR WORK_DIR)
  if(NOT ${variable})
    message(FATAL_ERROR "Set ${variable}")
  endif()
endforeach()

set(build "${WORK_DIR}/build")
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

# given: the -D arguments of the configure; type: the build type it must leave in the cache;
# lto: whether some file is compiled for link-time optimisation.
set(cases "plain||Release|ON" "debug|-DCMAKE_BUILD_TYPE=Debug|Debug|OFF"
          "plain again|-DCMAKE_BUILD_TYPE=|Release|ON")
set(failed FALSE)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 name)
  list(GET case 1 given)
  list(GET case 2 type)
  list(GET case 3 lto)
  # What the environment might set (or a make running the tests hand down) must not choose for it.
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env --unset=CMAKE_BUILD_TYPE --unset=CMAKE_GENERATOR
            --unset=CMAKE_CONFIGURATION_TYPES --unset=CMAKE_TOOLCHAIN_FILE --unset=CXXFLAGS
            --unset=MAKEFLAGS --unset=MFLAGS --unset=MAKELEVEL
            ${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${build}" ${given}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${name}: the configure failed (${result}):\n${output}")
  endif()

  file(STRINGS "${build}/CMakeCache.txt" cached REGEX "^CMAKE_BUILD_TYPE:")
  string(REGEX REPLACE "^[^=]*=" "" cached "${cached}")
  if(NOT cached STREQUAL type)
    message(SEND_ERROR "${name}: the build type is \"${cached}\", not ${type}")
    set(failed TRUE)
  endif()

  # Only GCC builds with link-time optimisation.
  file(GLOB compiler_files "${build}/CMakeFiles/*/CMakeCXXCompiler.cmake")
  list(GET compiler_files 0 compiler_file)
  file(STRINGS "${compiler_file}" compiler_id REGEX "^set\\(CMAKE_CXX_COMPILER_ID ")
  if(NOT compiler_id MATCHES "\"GNU\"")
    set(lto OFF)
  endif()

  file(STRINGS "${build}/compile_commands.json" commands REGEX "\"command\"")
  if(NOT commands)
    message(FATAL_ERROR "${name}: no compile commands in ${build}/compile_commands.json")
  endif()
  set(optimised_at_link_time 0)
  set(unoptimised_at_link_time 0)
  foreach(command IN LISTS commands)
    if(NOT command MATCHES " -flto")
      continue()
    endif()
    math(EXPR optimised_at_link_time "${optimised_at_link_time} + 1")
    # The last -O option counts; none means -O0.
    string(REGEX MATCHALL " -O[0-9a-z]*" levels "${command}")
    list(POP_BACK levels level)
    if(NOT level OR level STREQUAL " -O0" OR level STREQUAL " -Og")
      math(EXPR unoptimised_at_link_time "${unoptimised_at_link_time} + 1")
      if(unoptimised_at_link_time EQUAL 1)
        message(SEND_ERROR "${name}: compiled for link-time optimisation without optimising:\n${command}")
        set(failed TRUE)
      endif()
    endif()
  endforeach()
  if(lto AND optimised_at_link_time EQUAL 0)
    message(SEND_ERROR "${name}: nothing is compiled for link-time optimisation")
    set(failed TRUE)
  elseif(NOT lto AND optimised_at_link_time GREATER 0)
    message(SEND_ERROR "${name}: ${optimised_at_link_time} files are compiled for link-time optimisation")
    set(failed TRUE)
  endif()
endforeach()

if(NOT failed)
  file(REMOVE_RECURSE "${WORK_DIR}")
endif()
