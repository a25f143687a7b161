#pragma once

#include <mutex>
#include <optional>

namespace tarn::platform::onnx {

// A process's one loaded model runtime, built by the first call that needs it and kept until
// dropped. Calls hold `lock` for their whole use of it; one that ends abnormally meanwhile marks
// the slot broken, and later calls refuse rather than use what it left.
template <class Runtime> struct RuntimeSlot {
    std::mutex lock;
    std::optional<Runtime> runtime;
    bool broken = false;
};

} // namespace tarn::platform::onnx
