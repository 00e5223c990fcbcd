# Read by cpack before each package.

# Packages hold what a Release build makes: optimised, hardened, and
# without directory names in the programs.
if(NOT CPACK_KVA2ZEB_BUILD_TYPE STREQUAL "Release")
  message(FATAL_ERROR "packages are made from a Release build, not "
                      "\"${CPACK_KVA2ZEB_BUILD_TYPE}\": configure a build "
                      "directory with -DCMAKE_BUILD_TYPE=Release")
endif()

# dpkg-shlibdeps sees only the host's libraries, so the Depends of a
# cross-built .deb come from the programs themselves: the C library, at the
# highest of its symbol versions that they need. They link their C++
# runtime statically; one that needs a library beyond the C library's is
# refused rather than packaged with Depends that miss it.
if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_KVA2ZEB_PROGRAMS)
  set(glibc_version 0)
  foreach(program ${CPACK_KVA2ZEB_PROGRAMS})
    execute_process(
      COMMAND ${CPACK_KVA2ZEB_READELF} --dynamic --version-info ${program}
      OUTPUT_VARIABLE dump
      RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "cannot read ${program} with "
                          "${CPACK_KVA2ZEB_READELF}")
    endif()
    string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]\n]*\\]" needed "${dump}")
    foreach(entry ${needed})
      string(REGEX REPLACE ".*\\[(.*)\\]" "\\1" library "${entry}")
      if(NOT library MATCHES "^(libc|libm|ld-linux-[-_a-z0-9]+)\\.so\\.[0-9]+$")
        message(FATAL_ERROR "${program} needs ${library}, which a cross-built "
                            "package cannot name in its Depends")
      endif()
    endforeach()
    string(REGEX MATCHALL "Name: GLIBC_[0-9.]+" versions "${dump}")
    foreach(version ${versions})
      string(REPLACE "Name: GLIBC_" "" version ${version})
      if(version VERSION_GREATER glibc_version)
        set(glibc_version ${version})
      endif()
    endforeach()
  endforeach()
  if(glibc_version STREQUAL "0")
    message(FATAL_ERROR "no C library version found in "
                        "${CPACK_KVA2ZEB_PROGRAMS}")
  endif()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= ${glibc_version})")
endif()
