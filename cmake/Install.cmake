# `cmake --install` lays the program out as the build does: the program in bin/, its helper,
# libraries and WhatsApp sidecar in lib/vesk-tarn/, its OCR data in share/vesk-tarn/; and the
# desktop's launcher entry (with the vesktarn:// link handler), icons and AppStream metainfo.
include(GNUInstallDirs)
set(TARN_INSTALL_LIB_DIR lib/vesk-tarn)
set(TARN_INSTALL_DATA_DIR ${CMAKE_INSTALL_DATADIR}/vesk-tarn)

install(TARGETS vesk-tarn RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A build with the core as a shared library (the sanitizer build) installs it beside the helpers.
if(TARN_CORE_LIBRARY STREQUAL "SHARED")
  install(TARGETS tarn_core LIBRARY DESTINATION ${TARN_INSTALL_LIB_DIR})
  set_target_properties(vesk-tarn PROPERTIES INSTALL_RPATH "$ORIGIN/../${TARN_INSTALL_LIB_DIR}")
endif()
install(TARGETS vesk-tarn-confine RUNTIME DESTINATION ${TARN_INSTALL_LIB_DIR})
install(TARGETS tarn_pdf_poppler tarn_ocr_tesseract LIBRARY DESTINATION ${TARN_INSTALL_LIB_DIR})
install(FILES ${TARN_ONNXRUNTIME_LIBRARY} ${TARN_SQLITE_VEC_EXTENSION}
        DESTINATION ${TARN_INSTALL_LIB_DIR})
install(DIRECTORY ${TARN_WHATSAPP_SIDECAR_SOURCE}/
        DESTINATION ${TARN_INSTALL_LIB_DIR}/whatsapp-sidecar USE_SOURCE_PERMISSIONS)
install(FILES ${TARN_ENG_TRAINEDDATA} DESTINATION ${TARN_INSTALL_DATA_DIR}/tessdata)

set(TARN_LINUX_RESOURCES ${PROJECT_SOURCE_DIR}/resources/linux)
install(FILES ${TARN_LINUX_RESOURCES}/com.vesk.tarn.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# The release date is the build's (SOURCE_DATE_EPOCH when it is set).
string(TIMESTAMP TARN_RELEASE_DATE "%Y-%m-%d" UTC)
configure_file(${TARN_LINUX_RESOURCES}/com.vesk.tarn.metainfo.xml.in
               ${CMAKE_BINARY_DIR}/com.vesk.tarn.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/com.vesk.tarn.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size 16 24 32 48 64 128 256)
  install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/com.vesk.tarn-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME com.vesk.tarn.png)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/com.vesk.tarn.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
