# The English OCR data the PDF tool reads, placed in the build's data folder as tessdata (a link
# to the file of Debian's tesseract-ocr-eng).
find_file(TARN_ENG_TRAINEDDATA eng.traineddata
  PATHS /usr/share/tesseract-ocr/5/tessdata /usr/share/tesseract-ocr/4.00/tessdata
        /usr/share/tessdata
  NO_DEFAULT_PATH REQUIRED)
file(MAKE_DIRECTORY ${TARN_DATA_DIR}/tessdata)
file(CREATE_LINK ${TARN_ENG_TRAINEDDATA} ${TARN_DATA_DIR}/tessdata/eng.traineddata
  SYMBOLIC COPY_ON_ERROR)
