/*
 * Reads PNG sizes, decodes PNG data to packed pixels and encodes pixels again, all in memory
 * through libpng. libpng reports failure through on_error, which stores the text and jumps to the
 * latest setjmp. The steps that may fail therefore sit in small helpers that set their own jump
 * point and return false, which the public functions turn into a failed Result. Decoding must read
 * the header, set the transforms and read the rows in that order.
 */
#include "attachments/images/png_codec.hpp"

#include <png.h>

#include <bit>
#include <cstring>
#include <vector>

namespace tarn::attachments::images {

namespace {

// The input not yet consumed and the last error text. libpng keeps pointers to both, so the object
// must not move while the read struct lives.
struct PngReader {
    std::string_view bytes;
    std::string error;
};

struct PngWriter {
    std::string out;
    std::string error;
};

void on_error(png_structp png, png_const_charp message) {
    auto* error = static_cast<std::string*>(png_get_error_ptr(png));
    *error = message;
    // An error handler must not return to libpng, so control goes to the setjmp of the running
    // helper.
    png_longjmp(png, 1);
}

// Warnings are dropped and the work goes on.
void on_warning(png_structp, png_const_charp) {}

void read_from_memory(png_structp png, png_bytep data, png_size_t length) {
    auto* reader = static_cast<PngReader*>(png_get_io_ptr(png));
    // libpng needs the exact count, so a short read is an error: with 3 bytes left and 4 asked
    // for, png_error jumps away before the copy.
    if (length > reader->bytes.size()) {
        png_error(png, "unexpected end of data");
    }
    std::memcpy(data, reader->bytes.data(), length);
    reader->bytes.remove_prefix(length);
}

void write_to_memory(png_structp png, png_bytep data, png_size_t length) {
    static_cast<PngWriter*>(png_get_io_ptr(png))->out.append(reinterpret_cast<char*>(data), length);
}

// A string needs no flushing, but a null callback would make libpng use its own stdio one.
void flush_nothing(png_structp) {}

// A read struct with no limit on width or height that keeps only what the pixels need.
struct ReadSession {
    PngReader reader;
    png_structp png = nullptr;
    png_infop info = nullptr;

    explicit ReadSession(std::string_view bytes) : reader{bytes, {}} {
        png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reader.error, on_error, on_warning);
        if (png != nullptr) {
            info = png_create_info_struct(png);
            png_set_read_fn(png, &reader, read_from_memory);
            // Lifts libpng's default cap of 1,000,000 per side; decode_png bounds the pixel memory
            // itself.
            png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
            // Every chunk but the header, palette, transparency, image data and end is skipped
            // unread: text chunks would otherwise be inflated and kept, far beyond their size.
            // What libpng still stores stays under its default per-chunk limit, which the image
            // data is not subject to.
            png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
        }
    }
    // Accepts null structs, so it also cleans up after a creation that failed halfway.
    ~ReadSession() { png_destroy_read_struct(&png, &info, nullptr); }
    // libpng holds the addresses of reader and its error string; a copy would still point into the
    // first object.
    ReadSession(const ReadSession&) = delete;
    ReadSession& operator=(const ReadSession&) = delete;

    bool ready() const { return png != nullptr && info != nullptr; }
};

constexpr const char* kNoMemory = "out of memory";

// Runs the steps that may longjmp; only plain values live in this frame.
bool read_header(ReadSession& session) {
    if (setjmp(png_jmpbuf(session.png))) {
        return false;
    }
    png_read_info(session.png, session.info);
    return true;
}

// Reads every row into the buffers the pointers name.
bool read_rows(ReadSession& session, png_bytep* rows) {
    // Each helper sets its own jump point, because the one from read_header became invalid when
    // that function returned.
    if (setjmp(png_jmpbuf(session.png))) {
        return false;
    }
    png_read_image(session.png, rows);
    // Reads on to the end chunk, so data cut off after the last row fails too.
    png_read_end(session.png, nullptr);
    return true;
}

// Palettes and low bit depths to 8 bits, transparency to alpha, 16-bit samples in machine order.
bool prepare_transforms(ReadSession& session) {
    if (setjmp(png_jmpbuf(session.png))) {
        return false;
    }
    png_set_expand(session.png);
    if constexpr (std::endian::native == std::endian::little) {
        png_set_swap(session.png);
    }
    // Must precede png_read_update_info, so that png_read_image combines all passes of an
    // interlaced file.
    png_set_interlace_handling(session.png);
    // Updates info to describe the transformed output, which decode_png then queries: a palette
    // image with transparency goes from 1 channel to 4.
    png_read_update_info(session.png, session.info);
    return true;
}

bool write_image(png_structp png, png_infop info, const DecodedImage& image, png_bytep* rows) {
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    // Indexed by channels - 1, so 3 channels select RGB; the count must be 1 to 4.
    static constexpr int kColourTypes[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA,
                                           PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA};
    png_set_IHDR(png, info, image.size.width, image.size.height, static_cast<int>(image.bit_depth),
                 kColourTypes[image.channels - 1], PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // PNG stores 16-bit samples big-endian, while the rows hold machine order.
    if (image.bit_depth == 16 && std::endian::native == std::endian::little) {
        png_set_swap(png);
    }
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    return true;
}

// Takes const and mutable strings alike. The const_cast only satisfies libpng's row type: when
// writing, libpng transforms its own copy of each row.
template <class Samples>
std::vector<png_bytep> row_pointers(Samples& samples, ImageSize size, std::size_t row_bytes) {
    std::vector<png_bytep> rows(size.height);
    for (std::uint32_t y = 0; y < size.height; ++y) {
        rows[y] = reinterpret_cast<png_bytep>(const_cast<char*>(samples.data())) + y * row_bytes;
    }
    return rows;
}

} // namespace

Result<ImageSize> read_png_size(std::string_view bytes) {
    ReadSession session(bytes);
    if (!session.ready()) {
        return fail(std::string(kNoMemory));
    }
    // Stops before the image data, so the pixels are never decompressed for a size query.
    if (!read_header(session)) {
        return fail(std::move(session.reader.error));
    }
    return ImageSize{png_get_image_width(session.png, session.info),
                     png_get_image_height(session.png, session.info)};
}

Result<DecodedImage> decode_png(std::string_view bytes) {
    ReadSession session(bytes);
    if (!session.ready()) {
        return fail(std::string(kNoMemory));
    }
    if (!read_header(session) || !prepare_transforms(session)) {
        return fail(std::move(session.reader.error));
    }
    DecodedImage image;
    image.size = {png_get_image_width(session.png, session.info),
                  png_get_image_height(session.png, session.info)};
    image.channels = png_get_channels(session.png, session.info);
    image.bit_depth = png_get_bit_depth(session.png, session.info);
    if (image.channels < 1 || image.channels > 4 ||
        (image.bit_depth != 8 && image.bit_depth != 16)) {
        return fail(std::string("unexpected pixel layout"));
    }
    // Checked before the resize, so a small file declaring huge sides costs no pixel buffer.
    if (!fits_allocation_limit(image.size, image.channels, image.bit_depth)) {
        return fail(std::string("image exceeds the decoder allocation limit"));
    }
    // Samples fill whole bytes here, so rows have no padding: 100 RGB pixels at 8 bits take 300
    // bytes.
    const std::size_t row_bytes = png_get_rowbytes(session.png, session.info);
    image.samples.resize(row_bytes * image.size.height);
    auto rows = row_pointers(image.samples, image.size, row_bytes);
    if (!read_rows(session, rows.data())) {
        return fail(std::move(session.reader.error));
    }
    return image;
}

Result<std::string> encode_png(const DecodedImage& image) {
    PngWriter writer;
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &writer.error, on_error, on_warning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    // Also covers a failed write struct, since destroying a null one does nothing.
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return fail(std::string(kNoMemory));
    }
    png_set_write_fn(png, &writer, write_to_memory, flush_nothing);
    // The samples must hold this many bytes for each of the image's rows.
    const std::size_t row_bytes =
        std::size_t{image.size.width} * image.channels * (image.bit_depth / 8);
    auto rows = row_pointers(image.samples, image.size, row_bytes);
    const bool written = write_image(png, info, image, rows.data());
    png_destroy_write_struct(&png, &info);
    if (!written) {
        return fail(std::move(writer.error));
    }
    return std::move(writer.out);
}

} // namespace tarn::attachments::images
