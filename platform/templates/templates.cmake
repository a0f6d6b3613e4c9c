# add_page_templates(<target> NAMESPACE <ns> TEMPLATES <file.weft>...)
#
# Generates, for each template, a header and a source under the build folder at
# the template's own path ("vellamy/src/views/home.weft" gives
# "vellamy/src/views/home.h", included from the repository root as usual) and
# adds them to <target>. A template is regenerated, and only its own code
# recompiled, when it or the generator changes.
function(add_page_templates target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "NAMESPACE" "TEMPLATES")
  foreach(template ${arg_TEMPLATES})
    get_filename_component(template_path ${template} ABSOLUTE)
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${template_path})
    get_filename_component(folder ${relative} DIRECTORY)
    get_filename_component(name ${relative} NAME_WE)
    set(header ${PROJECT_BINARY_DIR}/${folder}/${name}.h)
    set(source ${PROJECT_BINARY_DIR}/${folder}/${name}.cc)
    add_custom_command(
      OUTPUT ${header} ${source}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/${folder}
      COMMAND templates_generate --namespace "${arg_NAMESPACE}" --header-include
              ${folder}/${name}.h ${template_path} ${header} ${source}
      MAIN_DEPENDENCY ${template_path}
      DEPENDS templates_generate
      COMMENT "Generating C++ from ${relative}"
      VERBATIM)
    target_sources(${target} PRIVATE ${header} ${source})
  endforeach()
  target_include_directories(${target} PUBLIC ${PROJECT_BINARY_DIR})
  target_link_libraries(${target} PUBLIC platform_templates)
endfunction()
