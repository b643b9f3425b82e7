# The message catalogues: a folder's messages.txt (UTF-8) becomes <folder>/message_texts.h,
# its texts as Shift-JIS bytes in namespace messages::<folder>, generated into the build
# tree by scripts/make_messages.py.

find_package(Python3 REQUIRED COMPONENTS Interpreter)

# zorna_messages(TARGET...): generates the calling folder's header. Each folder has its own
# include root, so only the given targets and those that link them can include it.
function(zorna_messages)
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  set(root ${CMAKE_BINARY_DIR}/generated/${folder})
  set(out ${root}/${folder}/message_texts.h)
  set(catalogue ${CMAKE_CURRENT_SOURCE_DIR}/messages.txt)
  set(generator ${PROJECT_SOURCE_DIR}/scripts/make_messages.py)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${root}/${folder}
    COMMAND ${Python3_EXECUTABLE} ${generator} ${catalogue} ${out} messages::${folder}
    DEPENDS ${catalogue} ${generator}
    COMMENT "Generating ${folder}/message_texts.h"
    VERBATIM)
  add_custom_target(zorna_${folder}_messages DEPENDS ${out})
  set_property(GLOBAL APPEND PROPERTY ZORNA_MESSAGE_FOLDERS ${folder})
  foreach(target IN LISTS ARGN)
    target_include_directories(${target} PUBLIC ${root})
    add_dependencies(${target} zorna_${folder}_messages)
  endforeach()
endfunction()
