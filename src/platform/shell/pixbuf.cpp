#include "platform/shell/pixbuf.hpp"

namespace tarn::platform::shell {

Result<GObjectPtr<GdkPixbuf>> decode_png(std::span<const std::uint8_t> png) {
    GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
    GError* error = nullptr;
    const bool written = gdk_pixbuf_loader_write(loader.get(), png.data(), png.size(), &error);
    // The loader must be closed in every case; its error only matters after a good write.
    const bool closed = gdk_pixbuf_loader_close(loader.get(), written ? &error : nullptr);
    if (!written || !closed) {
        std::string message = error != nullptr ? error->message : "unknown image error";
        g_clear_error(&error);
        return fail(message);
    }
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
    if (pixbuf == nullptr) {
        return fail("the image holds no picture");
    }
    return GObjectPtr<GdkPixbuf>(GDK_PIXBUF(g_object_ref(pixbuf)));
}

}  // namespace tarn::platform::shell
