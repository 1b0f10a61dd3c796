# SPDX-License-Identifier: MIT
# Run after the platform library is linked (cmake -P): the Debian symbols file of its
# package, every exported symbol at the version that first shipped it, which for this first
# release is the release itself. Expects LIBRARY, PACKAGE, VERSION, DEV_PACKAGE and OUTPUT.
find_program(DPKG_GENSYMBOLS dpkg-gensymbols REQUIRED)
get_filename_component(work ${OUTPUT}.work ABSOLUTE)
file(REMOVE_RECURSE ${work})
# dpkg-gensymbols reads the package's entry of debian/control.
file(WRITE ${work}/debian/control "Source: krprax\n\nPackage: ${PACKAGE}\nArchitecture: any\n")
execute_process(COMMAND ${DPKG_GENSYMBOLS} -p${PACKAGE} -v${VERSION} -e${LIBRARY} -O${work}/symbols -c0 -q
  WORKING_DIRECTORY ${work} OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
file(READ ${work}/symbols symbols)
string(FIND "${symbols}" "\n" headerEnd)
math(EXPR headerEnd "${headerEnd} + 1")
string(SUBSTRING "${symbols}" 0 ${headerEnd} header)
string(SUBSTRING "${symbols}" ${headerEnd} -1 entries)
set(symbols "${header}* Build-Depends-Package: ${DEV_PACKAGE}\n${entries}")
file(WRITE ${OUTPUT} "${symbols}")
file(REMOVE_RECURSE ${work})
