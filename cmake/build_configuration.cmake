# The build tree's configuration, build/etc/vestrik.conf, so that the tool in
# build/bin (and VESTRIK_HOME=<build dir>) finds the virtual drive of this
# tree. It is written at configure time only where no file is, or where the
# file still holds exactly what the build wrote (in this version or an
# earlier one): a file the user has changed (a section added, a key set) is
# never touched again. Delete it to have it written afresh.
set(vestrik_build_configuration ${CMAKE_BINARY_DIR}/etc/vestrik.conf)
set(vestrik_build_plugin ${CMAKE_LIBRARY_OUTPUT_DIRECTORY}/libvestrik-vdrive${CMAKE_SHARED_MODULE_SUFFIX})
set(vestrik_build_image ${CMAKE_BINARY_DIR}/var/vdrive.d64)

# What this version writes. No model: the image decides (a D81 makes a 1581).
set(vestrik_build_configuration_body "[plugins]
default=vdrive

[vdrive]
location=${vestrik_build_plugin}
image=${vestrik_build_image}
device=8
")
set(vestrik_build_configuration_text
"# Written by the build because no configuration was here; yours to change:
# the build leaves it alone from now on (delete it to have it written again).
${vestrik_build_configuration_body}")
# What earlier versions wrote, which a tree configured by them still holds.
set(vestrik_build_configuration_earlier
"# Written by the build: the virtual drive from this build tree.
${vestrik_build_configuration_body}model=1541-II
")

set(vestrik_write_build_configuration TRUE)
if(EXISTS ${vestrik_build_configuration})
  file(READ ${vestrik_build_configuration} vestrik_present)
  if(NOT vestrik_present STREQUAL vestrik_build_configuration_text
     AND NOT vestrik_present STREQUAL vestrik_build_configuration_earlier)
    set(vestrik_write_build_configuration FALSE)
    message(STATUS "Keeping ${vestrik_build_configuration}: it has been changed since the build wrote it")
  endif()
endif()
if(vestrik_write_build_configuration)
  file(WRITE ${vestrik_build_configuration} "${vestrik_build_configuration_text}")
endif()
# The image starts missing; formatting with N:name,id makes it.
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/var)
