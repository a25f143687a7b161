/*
 * Reads GIF data from memory through giflib for three purposes: the screen size, a bounded frame
 * count and the first frame as RGBA. Each public function opens its own GifReader, which owns the
 * giflib handle and closes it on return. next_frame does the record walking for both counting and
 * decoding, and moves the handle forward, so repeated calls yield successive frames.
 */
#include "attachments/images/gif_codec.hpp"
#include "platform/try.hpp"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace tarn::attachments::images {

namespace {

struct MemoryInput {
    std::string_view bytes;
};

// Copies what is left, up to the requested length, and shortens the view so the next call
// continues behind it. With 3 bytes left and 10 requested it returns 3, which giflib takes as a
// failed read.
int read_from_memory(GifFileType* gif, GifByteType* data, int length) {
    auto* input = static_cast<MemoryInput*>(gif->UserData);
    const std::size_t count = std::min(input->bytes.size(), static_cast<std::size_t>(length));
    std::memcpy(data, input->bytes.data(), count);
    input->bytes.remove_prefix(count);
    return static_cast<int>(count);
}

std::string gif_error(int code) {
    const char* text = GifErrorString(code);
    // giflib has no text for codes it does not know, and a null pointer must not reach
    // std::string.
    return text != nullptr ? text : "GIF decoding failed";
}

class GifReader {
public:
    explicit GifReader(std::string_view bytes) : input_{bytes} {
        // giflib keeps the address of input_ for later reads. That is why the reader cannot be
        // copied and has to stay in place while it is open.
        gif_ = DGifOpen(&input_, read_from_memory, &open_error_);
    }
    ~GifReader() {
        if (gif_ != nullptr) {
            int ignored = 0;
            DGifCloseFile(gif_, &ignored);
        }
    }
    GifReader(const GifReader&) = delete;
    GifReader& operator=(const GifReader&) = delete;

    // Must be checked before get() is used or error() is called, as both rely on an open handle.
    Status opened() const { return gif_ != nullptr ? Status{} : fail(gif_error(open_error_)); }
    GifFileType* get() const { return gif_; }
    std::string error() const { return gif_error(gif_->Error); }

private:
    MemoryInput input_;
    int open_error_ = 0;
    GifFileType* gif_ = nullptr;
};

// A frame's pixels as palette indices with its rows in display order.
struct Frame {
    GifImageDesc desc{};
    std::vector<GifByteType> indices;
};

// Walks the records up to the next frame and decodes it. Answers false at the end of the file;
// `on_extension` sees every extension block before it.
Result<bool> next_frame(GifReader& reader, Frame* frame,
                        const std::function<void(int, const GifByteType*)>& on_extension) {
    GifFileType* gif = reader.get();
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) {
            return fail(reader.error());
        }
        if (type == TERMINATE_RECORD_TYPE) {
            return false;
        }
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) {
                return fail(reader.error());
            }
            // An extension consists of a chain of sub-blocks, and giflib marks its end with a null
            // block. Each block starts with its length byte.
            while (block != nullptr) {
                on_extension(code, block);
                if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) {
                    return fail(reader.error());
                }
            }
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE || DGifGetImageDesc(gif) == GIF_ERROR) {
            return fail(reader.error());
        }
        // This copies the descriptor but not the colour map, which still belongs to giflib. The
        // pointer holds until the next image descriptor is read or the reader closes.
        const GifImageDesc desc = gif->Image;
        // Dimensions come from the file, so they are checked before any buffer is sized from them.
        // The limit is applied as for four channels of 8 bits, although the indices take one byte
        // per pixel.
        if (desc.Width <= 0 || desc.Height <= 0 ||
            !fits_allocation_limit(
                {static_cast<std::uint32_t>(desc.Width), static_cast<std::uint32_t>(desc.Height)},
                4, 8)) {
            return fail(std::string("frame exceeds the decoder allocation limit"));
        }
        const auto width = static_cast<std::size_t>(desc.Width);
        // Scratch space for callers that pass no frame: the rows still have to be decoded to reach
        // the next record, and each one overwrites the last.
        std::vector<GifByteType> row(width);
        if (frame != nullptr) {
            frame->desc = desc;
            frame->indices.assign(width * static_cast<std::size_t>(desc.Height), 0);
        }
        // Interlaced frames arrive in four passes.
        static constexpr int kStart[] = {0, 4, 2, 1};
        // For a height of 10 the passes deliver rows 0 and 8, then 4, then 2 and 6, then 1, 3, 5,
        // 7 and 9. Writing each at its own y restores display order.
        static constexpr int kStep[] = {8, 8, 4, 2};
        const int passes = desc.Interlace ? 4 : 1;
        for (int pass = 0; pass < passes; ++pass) {
            const int step = desc.Interlace ? kStep[pass] : 1;
            for (int y = desc.Interlace ? kStart[pass] : 0; y < desc.Height; y += step) {
                GifByteType* target =
                    frame != nullptr ? frame->indices.data() + static_cast<std::size_t>(y) * width
                                     : row.data();
                if (DGifGetLine(gif, target, desc.Width) == GIF_ERROR) {
                    return fail(reader.error());
                }
            }
        }
        return true;
    }
}

void ignore_extension(int, const GifByteType*) {}

} // namespace

Result<ImageSize> read_gif_size(std::string_view bytes) {
    GifReader reader(bytes);
    TARN_CHECK(reader.opened());
    return ImageSize{static_cast<std::uint32_t>(std::max(reader.get()->SWidth, 0)),
                     static_cast<std::uint32_t>(std::max(reader.get()->SHeight, 0))};
}

Result<std::size_t> count_gif_frames(std::string_view bytes, std::size_t max_frames) {
    GifReader reader(bytes);
    TARN_CHECK(reader.opened());
    std::size_t frames = 0;
    // Stops as soon as the limit is reached: with a limit of 2, a file of 50 frames costs two
    // decodes and answers 2. Damage behind the last frame read goes unnoticed.
    while (frames < max_frames) {
        TARN_TRY(has_frame, next_frame(reader, nullptr, ignore_extension));
        if (!has_frame) {
            break;
        }
        ++frames;
    }
    return frames;
}

Result<DecodedImage> decode_gif(std::string_view bytes) {
    GifReader reader(bytes);
    TARN_CHECK(reader.opened());
    GifFileType* gif = reader.get();
    int transparent = NO_TRANSPARENT_COLOR;
    Frame frame;
    // Runs for each extension block ahead of the first frame, and a later control block replaces
    // the value of an earlier one. When the block declares no transparent colour, giflib reports
    // NO_TRANSPARENT_COLOR, which no index equals.
    const auto read_transparency = [&](int code, const GifByteType* block) {
        GraphicsControlBlock control{};
        if (code == GRAPHICS_EXT_FUNC_CODE &&
            DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) {
            transparent = control.TransparentColor;
        }
    };
    TARN_TRY(has_frame, next_frame(reader, &frame, read_transparency));
    DecodedImage image;
    image.size = {static_cast<std::uint32_t>(std::max(gif->SWidth, 0)),
                  static_cast<std::uint32_t>(std::max(gif->SHeight, 0))};
    if (!fits_allocation_limit(image.size, 4, 8)) {
        return fail(std::string("image exceeds the decoder allocation limit"));
    }
    // Zero in all four channels is transparent, so pixels that the frame does not cover need no
    // further work.
    image.samples.assign(std::size_t{image.size.width} * image.size.height * 4, '\0');
    // A frame's own palette takes precedence over the global one.
    const ColorMapObject* colours =
        frame.desc.ColorMap != nullptr ? frame.desc.ColorMap : gif->SColorMap;
    // Without a frame or a palette there is nothing to draw, and the result is the empty canvas,
    // not an error.
    if (!has_frame || colours == nullptr) {
        return image;
    }
    const auto width = static_cast<std::size_t>(frame.desc.Width);
    for (int y = 0; y < frame.desc.Height; ++y) {
        const long canvas_y = static_cast<long>(frame.desc.Top) + y;
        for (int x = 0; x < frame.desc.Width; ++x) {
            const long canvas_x = static_cast<long>(frame.desc.Left) + x;
            const int index =
                frame.indices[static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)];
            // A frame may reach beyond the screen: on a canvas 10 wide, a frame at Left 8 with
            // Width 4 loses its columns 2 and 3. Indices beyond the palette are skipped too, which
            // keeps the lookup below in range.
            if (canvas_y >= image.size.height || canvas_x >= image.size.width ||
                index == transparent || index >= colours->ColorCount) {
                continue;
            }
            const GifColorType colour = colours->Colors[index];
            char* pixel =
                image.samples.data() + (static_cast<std::size_t>(canvas_y) * image.size.width +
                                        static_cast<std::size_t>(canvas_x)) *
                                           4;
            pixel[0] = static_cast<char>(colour.Red);
            pixel[1] = static_cast<char>(colour.Green);
            pixel[2] = static_cast<char>(colour.Blue);
            pixel[3] = static_cast<char>(0xff);
        }
    }
    return image;
}

} // namespace tarn::attachments::images
