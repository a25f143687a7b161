# The tree-sitter grammars of the code maps, compiled from the sources their npm packages ship
# (installed by scripts/install-deps into third_party/npm/, ABI 14 for the 0.20 runtime).
set(TARN_GRAMMAR_ROOT ${PROJECT_SOURCE_DIR}/third_party/npm/node_modules)
set(TARN_GRAMMAR_DIRS
  tree-sitter-rust/src
  tree-sitter-go/src
  tree-sitter-python/src
  tree-sitter-javascript/src
  tree-sitter-typescript/typescript/src
  tree-sitter-typescript/tsx/src)

set(TARN_GRAMMAR_SOURCES)
foreach(dir ${TARN_GRAMMAR_DIRS})
  if(NOT EXISTS ${TARN_GRAMMAR_ROOT}/${dir}/parser.c)
    message(FATAL_ERROR "Missing ${TARN_GRAMMAR_ROOT}/${dir}/parser.c: run scripts/install-deps")
  endif()
  list(APPEND TARN_GRAMMAR_SOURCES ${TARN_GRAMMAR_ROOT}/${dir}/parser.c)
  if(EXISTS ${TARN_GRAMMAR_ROOT}/${dir}/scanner.c)
    list(APPEND TARN_GRAMMAR_SOURCES ${TARN_GRAMMAR_ROOT}/${dir}/scanner.c)
  endif()
endforeach()

add_library(tarn_grammars STATIC ${TARN_GRAMMAR_SOURCES})
set_target_properties(tarn_grammars PROPERTIES C_STANDARD 11 POSITION_INDEPENDENT_CODE ON)
# Generated code: built optimised even in debug builds, its warnings are not ours.
target_compile_options(tarn_grammars PRIVATE -O2 -w)
