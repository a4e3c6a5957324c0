# The resources of a Windows executable, made from the version that project() sets, the one place
# it is written: the version that Properties > Details shows and, for the program, its application
# manifest.
#
# vendilox_version_resource(OUT FILE DESCRIPTION [MANIFEST]) writes the resource script OUT for
# the executable named FILE; with MANIFEST (a manifest template, its @...@ filled in like the
# script's) the script also carries the manifest as resource 1 of type RT_MANIFEST (24), the one
# Windows reads when it starts the program. Written when CMake configures, so that a changed
# version reaches every executable.
function(vendilox_version_resource out file description)
  set(VENDILOX_RC_FILE ${file})
  set(VENDILOX_RC_DESCRIPTION ${description})
  set(VENDILOX_RC_MANIFEST "")
  if(ARGC GREATER 3)
    get_filename_component(name ${ARGV3} NAME_WLE)
    get_filename_component(dir ${out} DIRECTORY)
    configure_file(${ARGV3} ${dir}/${name} @ONLY)
    set(VENDILOX_RC_MANIFEST "1 24 \"${dir}/${name}\"")
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${out} @ONLY)
endfunction()
