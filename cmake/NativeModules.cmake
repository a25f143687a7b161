# Libraries that only some features need (poppler for PDFs, Tesseract for OCR) are linked into
# modules of their own in the library folder, which the core loads at their first use: a start of
# the program then maps and relocates none of them.
function(tarn_native_module name)
  cmake_parse_arguments(MODULE "" "" "SOURCES;LIBRARIES" ${ARGN})
  add_library(${name} MODULE ${MODULE_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PRIVATE ${MODULE_LIBRARIES})
  set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${TARN_LIB_DIR})
  tarn_warnings(${name})
  # Whatever links the core runs code that loads the module.
  add_dependencies(tarn_core ${name})
endfunction()

tarn_native_module(tarn_pdf_poppler
  SOURCES src/platform/pdf/poppler/pages.cpp
  LIBRARIES PkgConfig::POPPLER fmt::fmt)
tarn_native_module(tarn_ocr_tesseract
  SOURCES src/platform/ocr/tesseract/recognize.cpp
  # Tesseract's OpenMP runtime, which the module keeps to one thread.
  LIBRARIES PkgConfig::TESSERACT gomp)
