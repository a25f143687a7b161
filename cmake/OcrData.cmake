# The English OCR data the PDF tool reads, placed in the build tree as the program's bundled
# resources/tessdata (a link to the file of Debian's tesseract-ocr-eng).
find_file(TARN_ENG_TRAINEDDATA eng.traineddata
  PATHS /usr/share/tesseract-ocr/5/tessdata /usr/share/tesseract-ocr/4.00/tessdata
        /usr/share/tessdata
  NO_DEFAULT_PATH REQUIRED)
set(TARN_OCR_RESOURCE_ROOT ${CMAKE_BINARY_DIR})
file(MAKE_DIRECTORY ${TARN_OCR_RESOURCE_ROOT}/resources/tessdata)
file(CREATE_LINK ${TARN_ENG_TRAINEDDATA} ${TARN_OCR_RESOURCE_ROOT}/resources/tessdata/eng.traineddata
  SYMBOLIC COPY_ON_ERROR)
