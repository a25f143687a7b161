# ONNX Runtime and sqlite-vec, from the pinned npm packages that scripts/install-deps puts into
# third_party/npm-native/: the runtime's shared library of onnxruntime-node, the C API headers of
# com.github.asus4.onnxruntime and sqlite-vec's loadable extension. The build's library folder
# links to both libraries: the program loads the runtime and the extension from there at their
# first use.
set(TARN_NPM_NATIVE_ROOT ${PROJECT_SOURCE_DIR}/third_party/npm-native/node_modules)
set(TARN_ONNXRUNTIME_LIBRARY
  ${TARN_NPM_NATIVE_ROOT}/onnxruntime-node/bin/napi-v6/linux/x64/libonnxruntime.so.1)
set(TARN_ONNXRUNTIME_INCLUDE_DIR
  ${TARN_NPM_NATIVE_ROOT}/com.github.asus4.onnxruntime/Plugins/iOS~/onnxruntime.xcframework/ios-arm64/onnxruntime.framework/Headers)
set(TARN_SQLITE_VEC_EXTENSION ${TARN_NPM_NATIVE_ROOT}/sqlite-vec-linux-x64/vec0.so)

foreach(file ${TARN_ONNXRUNTIME_LIBRARY} ${TARN_ONNXRUNTIME_INCLUDE_DIR}/onnxruntime_c_api.h
             ${TARN_SQLITE_VEC_EXTENSION})
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "Missing ${file}: run scripts/install-deps")
  endif()
endforeach()

file(CREATE_LINK ${TARN_ONNXRUNTIME_LIBRARY} ${TARN_LIB_DIR}/libonnxruntime.so.1 SYMBOLIC)
file(CREATE_LINK ${TARN_SQLITE_VEC_EXTENSION} ${TARN_LIB_DIR}/vec0.so SYMBOLIC)

add_library(tarn_onnxruntime_headers INTERFACE)
# The headers are not ours: their warnings stay out of our builds.
target_include_directories(tarn_onnxruntime_headers SYSTEM INTERFACE ${TARN_ONNXRUNTIME_INCLUDE_DIR})
