/*
 * Builds image files in memory as strings of raw bytes. Whole images come from the real encoders:
 * PNG, JPEG and WebP are filled from one shared gradient, GIF from a pattern of four palette
 * indices. The unusual files are either assembled chunk by chunk or cut and spliced from an
 * encoded image. The splicing functions use fixed offsets or walk chunks and markers, so they
 * expect well-formed input such as these encoders write.
 */
#include "image_fixtures.hpp"

#include <gif_lib.h>
#include <jpeglib.h>
#include <webp/encode.h>
#include <zlib.h>

#include <boost/crc.hpp>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "attachments/images/png_codec.hpp"

namespace tarn::attachments::testing {

namespace {

// Most significant byte first, the order PNG uses for lengths, sizes and checksums: 600 becomes 00
// 00 02 58.
std::string be32(std::uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
            static_cast<char>(value >> 8), static_cast<char>(value)};
}

// The length field counts the data alone, while the CRC covers type and data. A chunk is therefore
// 12 bytes longer than its data, a figure the splicing functions rely on.
std::string png_chunk(const std::string& type, const std::string& data) {
    std::string body = type + data;
    boost::crc_32_type crc;
    crc.process_bytes(body.data(), body.size());
    return be32(static_cast<std::uint32_t>(data.size())) + body + be32(crc.checksum());
}

const std::string kPngSignature("\x89PNG\r\n\x1a\n", 8);

// A gradient so that scaled images have something to average.
std::uint8_t sample_at(std::uint32_t x, std::uint32_t y, unsigned channel) {
    // Wraps at 256: x = 40 in the first row and channel gives 280, stored as 24.
    return static_cast<std::uint8_t>((x * 7 + y * 13 + channel * 50) & 0xff);
}

// A zlib stream of `count` zero bytes, deflated a megabyte at a time.
std::string deflated_zeros(std::size_t count) {
    z_stream stream{};
    deflateInit(&stream, Z_BEST_COMPRESSION);
    const std::string zeros(std::size_t{1} << 20, '\0');
    std::string out;
    char buffer[1 << 16];
    // Has no condition because the finishing call must happen even for a count of 0. For 256 MiB
    // there are 256 passes, and the last one brings left to 0 and selects Z_FINISH.
    for (std::size_t left = count;;) {
        const std::size_t piece = std::min(left, zeros.size());
        left -= piece;
        // Every pass feeds the same block of zeros, so the input never takes more than a megabyte
        // of memory. The cast is needed because next_in may not point to const; deflate only reads
        // from it.
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
        stream.avail_in = static_cast<uInt>(piece);
        const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        do {
            stream.next_out = reinterpret_cast<Bytef*>(buffer);
            stream.avail_out = sizeof buffer;
            deflate(&stream, flush);
            // A completely filled buffer may mean that more output is waiting, so deflate is
            // called again until it leaves room.
            out.append(buffer, sizeof buffer - stream.avail_out);
        } while (stream.avail_out == 0);
        if (flush == Z_FINISH) {
            break;
        }
    }
    deflateEnd(&stream);
    return out;
}

// Where the JPEG marker segment or entropy-coded data at `at` ends.
std::size_t jpeg_segment_end(const std::string& jpeg, std::size_t at) {
    // at() throws when a walk runs past the end of the string, instead of reading beyond it.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(jpeg.at(i)); };
    const unsigned marker = byte(at + 1);
    if (marker == 0xd8 || marker == 0xd9) {
        return at + 2;
    }
    // The length field includes its own two bytes but not the marker: a length of 12 ends the
    // segment at `at` + 14. For a scan (0xda) this is only the end of its header, and the coded
    // data follows.
    std::size_t end = at + 2 + (std::size_t{byte(at + 2)} << 8 | byte(at + 3));
    if (marker != 0xda) {
        return end;
    }
    // Scan data runs to the next marker other than a stuffed zero or a restart marker.
    while (!(byte(end) == 0xff && byte(end + 1) != 0 && (byte(end + 1) & 0xf8) != 0xd0)) {
        ++end;
    }
    return end;
}

// Output callback for giflib, which passes back the string given to EGifOpen as UserData.
// Returning fewer bytes than asked would count as a write error.
int write_to_string(GifFileType* gif, const GifByteType* data, int length) {
    static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(data), length);
    return length;
}

} // namespace

std::string make_png(std::uint32_t width, std::uint32_t height, unsigned channels,
                     unsigned bit_depth) {
    images::DecodedImage image;
    image.size = {width, height};
    image.channels = channels;
    image.bit_depth = bit_depth;
    // Only depths of 8 and 16 make sense here; a smaller depth would give 0 bytes per sample and
    // no pixels.
    const std::size_t bytes_per_sample = bit_depth / 8;
    image.samples.resize(std::size_t{width} * height * channels * bytes_per_sample);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            for (unsigned c = 0; c < channels; ++c) {
                const std::size_t index = ((std::size_t{y} * width + x) * channels + c);
                for (std::size_t b = 0; b < bytes_per_sample; ++b) {
                    // Both bytes of a 16-bit sample get the same value, 7 becoming 0x0707, so byte
                    // order does not matter.
                    image.samples[index * bytes_per_sample + b] =
                        static_cast<char>(sample_at(x, y, c));
                }
            }
        }
    }
    auto png = images::encode_png(image);
    if (!png) {
        throw std::runtime_error(png.error());
    }
    return *png;
}

std::string make_jpeg(std::uint32_t width, std::uint32_t height, bool progressive) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    // A null buffer makes libjpeg allocate one and grow it as needed. The pointer and size are
    // final only after jpeg_finish_compress, and the caller has to free the buffer.
    unsigned char* out = nullptr;
    unsigned long out_size = 0;
    jpeg_mem_dest(&info, &out, &out_size);
    info.image_width = width;
    info.image_height = height;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults depend on the input colour space, so that is set first. The progressive script
    // replaces part of the defaults and so comes after them.
    jpeg_set_defaults(&info);
    if (progressive) {
        jpeg_simple_progression(&info);
    }
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> row(std::size_t{width} * 3);
    // jpeg_write_scanlines advances next_scanline, which serves as both loop counter and row
    // number.
    while (info.next_scanline < height) {
        for (std::uint32_t x = 0; x < width; ++x) {
            for (unsigned c = 0; c < 3; ++c) {
                row[x * 3 + c] = sample_at(x, info.next_scanline, c);
            }
        }
        JSAMPROW pointer = row.data();
        jpeg_write_scanlines(&info, &pointer, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::string jpeg(reinterpret_cast<char*>(out), out_size);
    std::free(out);
    return jpeg;
}

std::string make_gif(std::uint16_t width, std::uint16_t height, int frames) {
    std::string out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, write_to_string, &error);
    GifColorType colours[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    ColorMapObject* map = GifMakeMapObject(4, colours);
    // Has to precede the screen descriptor, since that call writes the version into the file.
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, width, height, 2, 0, map);
    std::vector<GifPixelType> row(width);
    for (int frame = 0; frame < frames; ++frame) {
        EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // Blocks of 4 x 4 pixels, shifted by one colour per frame so that neighbouring
                // frames differ: the top left pixel is index 0 in the first and 1 in the second.
                row[x] = static_cast<GifPixelType>((x / 4 + y / 4 + frame) % 4);
            }
            EGifPutLine(gif, row.data(), width);
        }
    }
    // Closing writes the trailer and frees the handle, so the string is complete only now. The
    // colour map was copied by giflib and is still ours to free.
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return out;
}

std::string make_webp(int width, int height) {
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (unsigned c = 0; c < 3; ++c) {
                rgb[(static_cast<std::size_t>(y) * width + x) * 3 + c] =
                    sample_at(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), c);
            }
        }
    }
    std::uint8_t* out = nullptr;
    const std::size_t size = WebPEncodeRGB(rgb.data(), width, height, width * 3, 80.0f, &out);
    std::string webp(reinterpret_cast<char*>(out), size);
    WebPFree(out);
    return webp;
}

std::string png_header_only(std::uint32_t width, std::uint32_t height) {
    const std::string header = be32(width) + be32(height) + std::string("\x08\x02\x00\x00\x00", 5);
    // Every chunk gets a correct length and checksum, so only the content of the image data is
    // bad.
    return kPngSignature + png_chunk("IHDR", header) +
           png_chunk("IDAT", std::string("\x78\x9c\x01\x02", 4)) + png_chunk("IEND", "");
}

std::string make_animated_png(std::uint32_t width, std::uint32_t height) {
    const std::string still = make_png(width, height);
    const std::size_t after_header = 8 + 25; // signature, then the 13-byte IHDR chunk
    const std::string animation_control = be32(2) + be32(0); // two frames, endless loop
    return still.substr(0, after_header) + png_chunk("acTL", animation_control) +
           still.substr(after_header);
}

std::string png_with_text_chunks(std::uint32_t width, int before, int after, std::size_t inflated) {
    // Deflated once and reused for every copy. The explicit length of 9 keeps the two zero bytes
    // after the keyword: its terminator and the compression method.
    const std::string text =
        png_chunk("zTXt", std::string("Comment\0\0", 9) + deflated_zeros(inflated));
    std::string ahead;
    for (int i = 0; i < before; ++i) {
        ahead += text;
    }
    std::string behind;
    for (int i = 0; i < after; ++i) {
        behind += text;
    }
    const std::string still = make_png(width, 1, 1);
    const std::size_t after_header = 8 + 25;
    // The end chunk has no data and so takes 12 bytes.
    const std::size_t end_chunk = still.size() - 12;
    return still.substr(0, after_header) + ahead +
           still.substr(after_header, end_chunk - after_header) + behind + still.substr(end_chunk);
}

std::string with_one_image_data_chunk(const std::string& png) {
    std::string before;
    std::string data;
    std::string after;
    for (std::size_t at = kPngSignature.size(); at < png.size();) {
        const std::size_t length = std::size_t{static_cast<unsigned char>(png[at])} << 24 |
                                   std::size_t{static_cast<unsigned char>(png[at + 1])} << 16 |
                                   std::size_t{static_cast<unsigned char>(png[at + 2])} << 8 |
                                   static_cast<unsigned char>(png[at + 3]);
        const std::string type = png.substr(at + 4, 4);
        if (type == "IDAT") {
            // A PNG's image data is one zlib stream cut at arbitrary points, so joining the pieces
            // leaves the stream unchanged. Other chunks keep their side of it, depending on
            // whether any data has been collected yet.
            data += png.substr(at + 8, length);
        } else {
            (data.empty() ? before : after) += png.substr(at, length + 12);
        }
        at += length + 12;
    }
    return kPngSignature + before + png_chunk("IDAT", data) + after;
}

std::string with_scan_count(const std::string& jpeg, int scans) {
    // The last scan with the table segments written ahead of it, up to the end-of-image marker.
    std::size_t last_scan_start = 0;
    std::size_t previous_end = 0;
    int found = 0;
    std::size_t at = 0;
    while (static_cast<unsigned char>(jpeg.at(at + 1)) != 0xd9) {
        const std::size_t end = jpeg_segment_end(jpeg, at);
        if (static_cast<unsigned char>(jpeg.at(at + 1)) == 0xda) {
            // The end of the scan before this one, so the copied piece includes tables written
            // between the two. The input needs at least two scans for this to be such a point.
            last_scan_start = previous_end;
            previous_end = end;
            ++found;
        }
        at = end;
    }
    const std::string last_scan = jpeg.substr(last_scan_start, at - last_scan_start);
    std::string out = jpeg.substr(0, at);
    // With 10 scans found and 100 wanted, 90 copies are added. A file that already has enough is
    // returned unchanged.
    for (int i = found; i < scans; ++i) {
        out += last_scan;
    }
    return out + jpeg.substr(at);
}

std::string animated_webp_header() {
    std::string chunk = "VP8X" + std::string("\x0a\x00\x00\x00", 4);
    chunk += std::string("\x02\x00\x00\x00", 4);         // flags: animation
    chunk += std::string("\x00\x00\x00\x00\x00\x00", 6); // canvas 1 x 1
    // RIFF sizes leave out the first 8 bytes of the file: 4 for "WEBP" plus an 18-byte chunk gives
    // 22, in a file of 30. The bytes are written least significant first, unlike be32.
    const std::uint32_t riff_size = static_cast<std::uint32_t>(4 + chunk.size());
    std::string riff = "RIFF";
    riff += {static_cast<char>(riff_size), static_cast<char>(riff_size >> 8),
             static_cast<char>(riff_size >> 16), static_cast<char>(riff_size >> 24)};
    return riff + "WEBP" + chunk;
}

} // namespace tarn::attachments::testing
