# Compiles files under resources/ into the program: each becomes the symbols
# tarn_resource_<name>_start and tarn_resource_<name>_end in a read-only section.
set(TARN_RESOURCE_SOURCES "")
function(tarn_embed_resource name file)
  set(source ${CMAKE_CURRENT_BINARY_DIR}/generated/resource_${name}.S)
  file(WRITE ${source}
    "    .section .rodata.tarn_resource_${name}, \"a\"\n"
    "    .global tarn_resource_${name}_start\n"
    "    .global tarn_resource_${name}_end\n"
    "    .balign 16\n"
    "tarn_resource_${name}_start:\n"
    "    .incbin \"${file}\"\n"
    "tarn_resource_${name}_end:\n"
    "    .section .note.GNU-stack, \"\", @progbits\n")
  set_source_files_properties(${source} PROPERTIES OBJECT_DEPENDS ${file})
  set(TARN_RESOURCE_SOURCES ${TARN_RESOURCE_SOURCES} ${source} PARENT_SCOPE)
endfunction()

tarn_embed_resource(tray_icon_png ${PROJECT_SOURCE_DIR}/resources/tray-icon.png)
tarn_embed_resource(window_icon_png ${PROJECT_SOURCE_DIR}/resources/window-icon.png)
tarn_embed_resource(network_guard_bundle_json ${PROJECT_SOURCE_DIR}/resources/network-guard-bundle.json)
