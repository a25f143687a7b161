/*
 * Shrinks or enlarges pixels with a triangle filter, one axis at a time. fit_within picks the
 * target size; resize_triangle allocates the output and chooses the sample type by bit depth;
 * resample does the filtering. The weights depend only on position along an axis, so they are
 * worked out once per axis and reused for every row and column.
 */
#include "attachments/images/resize.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace tarn::attachments::images {

namespace {

// The input span and normalised weights that make one output sample along one axis.
struct Taps {
    // weights[k] applies to the input sample at first + k.
    std::size_t first = 0;
    std::vector<float> weights;
};

// For each output position: centre (out + 0.5) × ratio; support 1 widened by the ratio when
// shrinking; weights of the triangle kernel at the input samples' distance.
std::vector<Taps> taps_for(std::uint32_t in, std::uint32_t out) {
    // Both lengths must be at least 1. Example for 4 samples to 2: the ratio is 2, output 0 has
    // centre 1 and reads samples 0 to 2 with raw weights 0.75, 0.75 and 0.25, which normalise to
    // about 0.43, 0.43 and 0.14.
    const double ratio = static_cast<double>(in) / out;
    // When enlarging, the scale stays 1, so the kernel still reaches the neighbouring samples and
    // interpolates between them.
    const double scale = std::max(ratio, 1.0);
    const double support = scale;
    std::vector<Taps> all(out);
    for (std::uint32_t o = 0; o < out; ++o) {
        const double centre = (o + 0.5) * ratio;
        const auto left = static_cast<std::int64_t>(
            std::clamp(std::floor(centre - support), 0.0, static_cast<double>(in - 1)));
        // The end is exclusive and at least left + 1, so each output has one tap or more, and it
        // never passes the input's edge.
        const auto right = static_cast<std::int64_t>(std::clamp(
            std::ceil(centre + support), static_cast<double>(left + 1), static_cast<double>(in)));
        Taps& taps = all[o];
        taps.first = static_cast<std::size_t>(left);
        double sum = 0;
        for (std::int64_t i = left; i < right; ++i) {
            // Sample i has its middle at i + 0.5, hence the half taken off the centre.
            const double distance = std::abs((static_cast<double>(i) - (centre - 0.5)) / scale);
            const double weight = std::max(0.0, 1.0 - distance);
            taps.weights.push_back(static_cast<float>(weight));
            sum += weight;
        }
        // Dividing by the sum keeps flat areas at their value, even at the edges where part of the
        // kernel is cut off.
        for (float& weight : taps.weights) {
            weight = sum > 0 ? static_cast<float>(weight / sum) : 0.0f;
        }
    }
    return all;
}

// Copies bytes because a char buffer may not be read directly as 16-bit values.
template <class Sample> Sample load(const char* samples, std::size_t index) {
    Sample value;
    std::memcpy(&value, samples + index * sizeof(Sample), sizeof(Sample));
    return value;
}

template <class Sample> void store(char* samples, std::size_t index, float value) {
    constexpr float kMax = static_cast<float>(std::numeric_limits<Sample>::max());
    // Clamped before the conversion, so that 255.4 becomes 255 and nothing wraps round.
    const auto rounded = static_cast<Sample>(std::lround(std::clamp(value, 0.0f, kMax)));
    std::memcpy(samples + index * sizeof(Sample), &rounded, sizeof(Sample));
}

// Vertical pass into floats, then the horizontal pass into samples.
template <class Sample> void resample(const DecodedImage& image, DecodedImage& out) {
    const std::size_t channels = image.channels;
    const std::size_t in_width = image.size.width;
    const std::size_t out_width = out.size.width;
    const auto rows = taps_for(image.size.height, out.size.height);
    const auto columns = taps_for(image.size.width, out.size.width);
    // Holds one output row at full input width, in floats so that rounding happens only once, in
    // store.
    std::vector<float> vertical(in_width * channels);
    for (std::size_t y = 0; y < out.size.height; ++y) {
        std::fill(vertical.begin(), vertical.end(), 0.0f);
        const Taps& row = rows[y];
        for (std::size_t k = 0; k < row.weights.size(); ++k) {
            // Counts samples, not bytes; load multiplies by the sample size.
            const std::size_t base = (row.first + k) * in_width * channels;
            const float weight = row.weights[k];
            for (std::size_t i = 0; i < in_width * channels; ++i) {
                vertical[i] +=
                    weight * static_cast<float>(load<Sample>(image.samples.data(), base + i));
            }
        }
        for (std::size_t x = 0; x < out_width; ++x) {
            const Taps& column = columns[x];
            for (std::size_t c = 0; c < channels; ++c) {
                float value = 0;
                for (std::size_t k = 0; k < column.weights.size(); ++k) {
                    value += column.weights[k] * vertical[(column.first + k) * channels + c];
                }
                store<Sample>(out.samples.data(), (y * out_width + x) * channels + c, value);
            }
        }
    }
}

} // namespace

// Both sides must be nonzero. Small sizes grow: 100 by 50 with a bound of 512 gives 512 by 256, so
// callers that only want to shrink must test first.
ImageSize fit_within(ImageSize size, std::uint32_t bound) {
    const double factor =
        std::min(static_cast<double>(bound) / size.width, static_cast<double>(bound) / size.height);
    const auto scaled = [&](std::uint32_t side) {
        // The floor of 1 matters for thin images: 8192 by 2 with a bound of 512 would round to a
        // height of 0.
        return static_cast<std::uint32_t>(std::max(1.0, std::round(side * factor)));
    };
    return {scaled(size.width), scaled(size.height)};
}

DecodedImage resize_triangle(const DecodedImage& image, ImageSize target) {
    DecodedImage out;
    out.size = target;
    out.channels = image.channels;
    out.bit_depth = image.bit_depth;
    out.samples.resize(std::size_t{target.width} * target.height * image.channels *
                       (image.bit_depth / 8));
    // Depth must be 8 or 16; anything but 16 is handled as 8.
    if (image.bit_depth == 16) {
        resample<std::uint16_t>(image, out);
    } else {
        resample<std::uint8_t>(image, out);
    }
    return out;
}

} // namespace tarn::attachments::images
