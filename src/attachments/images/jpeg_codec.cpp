/*
 * Reads the size or the pixels of a JPEG from memory through libjpeg. A Session ties the
 * decompressor to its error and progress hooks; read_header must succeed before read_pixels is
 * called on it. Fatal errors leave libjpeg by longjmp, and the two read functions turn that into
 * false with the text in errors.error. Decoding yields one channel for greyscale and three for
 * everything else.
 */
#include "attachments/images/jpeg_codec.hpp"

#include <csetjmp>
#include <cstdio>

#include <jerror.h>
#include <jpeglib.h>

#include <fmt/format.h>

namespace tarn::attachments::images {

namespace {

// base has to stay the first member, because the callbacks cast libjpeg's pointer to it back to
// the whole ErrorManager.
struct ErrorManager {
    jpeg_error_mgr base{};
    std::jmp_buf jump{};
    std::string error;
    bool ended_early = false;
};

// libjpeg requires that this handler does not return. The text is copied into the manager first,
// since the local buffer is gone after the jump.
void on_error(j_common_ptr info) {
    auto* errors = reinterpret_cast<ErrorManager*>(info->err);
    char message[JMSG_LENGTH_MAX];
    info->err->format_message(info, message);
    errors->error = message;
    std::longjmp(errors->jump, 1);
}

void on_message(j_common_ptr info, int level) {
    auto* errors = reinterpret_cast<ErrorManager*>(info->err);
    // Negative levels are warnings. When data runs out libjpeg warns and carries on with a made-up
    // end marker, so the flag is what lets decode_jpeg reject the result.
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) {
        errors->ended_early = true;
    }
}

// Every scan of a progressive image passes over all its blocks, so a file of many small scans
// costs decoding time out of all proportion to its size; encoders write about ten.
constexpr int kMaxScans = 100;

// libjpeg calls this repeatedly while decoding, so scan 101 stops the work midway.
void on_progress(j_common_ptr info) {
    if (reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > kMaxScans) {
        auto* errors = reinterpret_cast<ErrorManager*>(info->err);
        errors->error = fmt::format("the image has more than {} scans", kMaxScans);
        std::longjmp(errors->jump, 1);
    }
}

struct Session {
    jpeg_decompress_struct info{};
    ErrorManager errors;
    jpeg_progress_mgr progress{};

    explicit Session(std::string_view bytes) {
        info.err = jpeg_std_error(&errors.base);
        errors.base.error_exit = on_error;
        errors.base.emit_message = on_message;
        // Creation clears the struct except for the error manager, so err is set before it, and
        // progress, memory limit and source after it.
        jpeg_create_decompress(&info);
        progress.progress_monitor = on_progress;
        info.progress = &progress;
        info.mem->max_memory_to_use = static_cast<long>(kDecoderAllocationLimit);
        jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()),
                     static_cast<unsigned long>(bytes.size()));
    }
    ~Session() { jpeg_destroy_decompress(&info); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
};

bool read_header(Session& session) {
    // Each read function sets its own jump target, because a longjmp may only go to a function
    // that is still running.
    if (setjmp(session.errors.jump)) {
        return false;
    }
    // TRUE makes a file that holds tables but no image an error.
    jpeg_read_header(&session.info, TRUE);
    return true;
}

bool read_pixels(Session& session, unsigned char* samples, std::size_t row_bytes) {
    if (setjmp(session.errors.jump)) {
        return false;
    }
    jpeg_start_decompress(&session.info);
    while (session.info.output_scanline < session.info.output_height) {
        // libjpeg advances output_scanline itself, so the row address follows its progress. The
        // caller's buffer must hold output_height rows of row_bytes.
        JSAMPROW row = samples + session.info.output_scanline * row_bytes;
        jpeg_read_scanlines(&session.info, &row, 1);
    }
    jpeg_finish_decompress(&session.info);
    return true;
}

// Adobe-style inverted CMYK to RGB, in place from 4 to 3 channels.
void cmyk_to_rgb(DecodedImage& image) {
    const std::size_t pixels = std::size_t{image.size.width} * image.size.height;
    auto* data = reinterpret_cast<unsigned char*>(image.samples.data());
    for (std::size_t i = 0; i < pixels; ++i) {
        const unsigned k = data[i * 4 + 3];
        for (std::size_t c = 0; c < 3; ++c) {
            // Adding 127 rounds the division by 255: a value of 200 with k 128 gives 25727 / 255 =
            // 100. Writing at i * 3 never overtakes reading at i * 4, so no second buffer is
            // needed.
            data[i * 3 + c] = static_cast<unsigned char>((data[i * 4 + c] * k + 127) / 255);
        }
    }
    image.samples.resize(pixels * 3);
    image.channels = 3;
}

} // namespace

Result<ImageSize> read_jpeg_size(std::string_view bytes) {
    Session session(bytes);
    if (!read_header(session)) {
        return fail(std::move(session.errors.error));
    }
    return ImageSize{session.info.image_width, session.info.image_height};
}

Result<DecodedImage> decode_jpeg(std::string_view bytes) {
    Session session(bytes);
    if (!read_header(session)) {
        return fail(std::move(session.errors.error));
    }
    const J_COLOR_SPACE space = session.info.jpeg_color_space;
    const bool cmyk = space == JCS_CMYK || space == JCS_YCCK;
    // libjpeg does not convert CMYK to RGB, so both four-channel spaces are requested as CMYK and
    // converted afterwards.
    session.info.out_color_space = space == JCS_GRAYSCALE ? JCS_GRAYSCALE
                                   : cmyk                 ? JCS_CMYK
                                                          : JCS_RGB;
    DecodedImage image;
    image.size = {session.info.image_width, session.info.image_height};
    image.channels = space == JCS_GRAYSCALE ? 1 : cmyk ? 4 : 3;
    if (!fits_allocation_limit(image.size, image.channels, 8)) {
        return fail(std::string("image exceeds the decoder allocation limit"));
    }
    const std::size_t row_bytes = std::size_t{image.size.width} * image.channels;
    // The buffer is allocated out here, so a jump out of read_pixels skips no destructor.
    image.samples.resize(row_bytes * image.size.height);
    if (!read_pixels(session, reinterpret_cast<unsigned char*>(image.samples.data()), row_bytes)) {
        return fail(std::move(session.errors.error));
    }
    if (session.errors.ended_early) {
        return fail(std::string("the image data ends early"));
    }
    if (cmyk) {
        cmyk_to_rgb(image);
    }
    return image;
}

} // namespace tarn::attachments::images
