# Compiles the built web interface (ui/dist) into the program as Brotli streams.
# Sets TARN_EMBEDDED_ASSET_SOURCES for the core library.

set(TARN_UI_DIST "${PROJECT_SOURCE_DIR}/ui/dist" CACHE PATH "Built web interface to embed")

if(NOT EXISTS "${TARN_UI_DIST}/index.html")
  message(FATAL_ERROR
    "No built web interface in ${TARN_UI_DIST} (index.html is missing).\n"
    "Build it first: npm --prefix ui ci && npm --prefix ui run build\n"
    "(scripts/run and scripts/test do this for you.)")
endif()

add_executable(tarn_embed_assets "${PROJECT_SOURCE_DIR}/build_tools/embed_assets.cpp")
target_link_libraries(tarn_embed_assets PRIVATE PkgConfig::BROTLI OpenSSL::Crypto)
tarn_warnings(tarn_embed_assets)

file(GLOB_RECURSE TARN_UI_DIST_FILES CONFIGURE_DEPENDS "${TARN_UI_DIST}/*")

set(TARN_EMBEDDED_ASSETS_DIR "${CMAKE_CURRENT_BINARY_DIR}/generated/embedded_assets")
set(TARN_EMBEDDED_ASSETS_BLOB "${TARN_EMBEDDED_ASSETS_DIR}/embedded_assets.bin")
set(TARN_EMBEDDED_ASSET_SOURCES
  "${TARN_EMBEDDED_ASSETS_DIR}/embedded_assets.S"
  "${TARN_EMBEDDED_ASSETS_DIR}/embedded_assets_index.cpp")

add_custom_command(
  OUTPUT ${TARN_EMBEDDED_ASSET_SOURCES} "${TARN_EMBEDDED_ASSETS_BLOB}"
  COMMAND tarn_embed_assets "${TARN_UI_DIST}" "${TARN_EMBEDDED_ASSETS_DIR}"
  DEPENDS tarn_embed_assets ${TARN_UI_DIST_FILES}
  COMMENT "Compressing the web interface into the program"
  VERBATIM)

# The assembler pulls the blob in with .incbin, which the compiler's dependency scan cannot see.
set_source_files_properties("${TARN_EMBEDDED_ASSETS_DIR}/embedded_assets.S"
  PROPERTIES OBJECT_DEPENDS "${TARN_EMBEDDED_ASSETS_BLOB}")
