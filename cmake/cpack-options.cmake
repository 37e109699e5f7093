# Read by cpack once per generator. The .deb carries the license in its copyright file, as
# Debian asks, and so leaves out the LICENSE file that the .tar.gz holds; it alone carries the
# lintian override (the component "debian", which no other installation takes).
if(CPACK_GENERATOR STREQUAL "DEB")
  list(GET CPACK_INSTALL_CMAKE_PROJECTS 0 quorvel_build_dir)
  set(CPACK_INSTALL_CMAKE_PROJECTS
      "${quorvel_build_dir};quorvel;Unspecified;/;${quorvel_build_dir};quorvel;debian;/")
endif()
