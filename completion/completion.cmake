# Bash completion (completion/kestren), installed where bash-completion
# looks for a command's completion, share/bash-completion/completions/NAME,
# under the name of every program (kestren_program() records them): the file
# itself as kestren, links to it for the others. Not on Windows.
if(NOT WIN32)
  set(kestren_completions ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/kestren DESTINATION ${kestren_completions})
  get_property(kestren_programs GLOBAL PROPERTY KESTREN_PROGRAMS)
  file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/completion/links)
  foreach(program IN LISTS kestren_programs)
    if(NOT program STREQUAL "kestren")
      file(CREATE_LINK kestren ${PROJECT_BINARY_DIR}/completion/links/${program} SYMBOLIC)
      install(FILES ${PROJECT_BINARY_DIR}/completion/links/${program} DESTINATION ${kestren_completions})
    endif()
  endforeach()
endif()
