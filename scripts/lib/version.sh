# shellcheck shell=bash
# The project's version (the top-level CMakeLists.txt's), as the packages' names carry it. Run from
# the top folder.
package_version() { sed -n 's/^project([A-Za-z]* VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt; }
