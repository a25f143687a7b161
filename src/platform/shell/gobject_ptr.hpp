#pragma once

#include <glib-object.h>

#include <memory>

namespace tarn::platform::shell {

struct GObjectUnref {
    void operator()(gpointer object) const {
        if (object != nullptr) {
            g_object_unref(object);
        }
    }
};

// Owns one reference of a GObject.
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

}  // namespace tarn::platform::shell
