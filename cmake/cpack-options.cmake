# Read by cpack once per generator. The .deb carries the license in its copyright file, as
# Debian asks, and so leaves out the LICENSE file that the .tar.gz holds; it alone carries the
# lintian override (the component "debian", which no other installation takes). The .tar.gz
# is unpacked by a player into a folder of its own: bin/, share/ and the players' README.txt
# (the component "tarball") at its top, not under usr/.
list(GET CPACK_INSTALL_CMAKE_PROJECTS 0 quorvel_build_dir)
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_INSTALL_CMAKE_PROJECTS
      "${quorvel_build_dir};quorvel;Unspecified;/;${quorvel_build_dir};quorvel;debian;/")
elseif(CPACK_GENERATOR STREQUAL "TGZ")
  set(CPACK_PACKAGING_INSTALL_PREFIX "/")
  set(CPACK_INSTALL_CMAKE_PROJECTS
      "${quorvel_build_dir};quorvel;ALL;/;${quorvel_build_dir};quorvel;tarball;/")
endif()
