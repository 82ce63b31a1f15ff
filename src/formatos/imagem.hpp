// Image decoding for every loader (PNG through libpng, JPEG through libjpeg-turbo, WebP
// through libwebp: the decoders Debian maintains), the format told from the bytes, and
// PNG/JPEG encoding (stb_image_write) for screenshots and the content pack. Pure
// functions, safe on any thread; a damaged file is an error value, never a jump out.
#pragma once
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace imagem {

// A decoded image as loaders hand it to texture uploads: RGBA8, first row first.
struct RgbaImage {
    std::vector<std::uint8_t> pixels;  // width x height x 4 bytes
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

enum class Formato { Png, Jpeg, Webp, Desconhecido };

// Limits checked on the declared size before any pixel memory is taken.
inline constexpr std::uint32_t MAX_LADO = 16384;
inline constexpr std::uint64_t MAX_PIXELS = std::uint64_t{4096} * 4096;

// The format named by the first bytes (signatures only, nothing decoded).
Formato formato(std::span<const std::uint8_t> bytes);
// Decodes PNG, JPEG or WebP into RGBA8, samples as stored (no gamma or colour profile
// applied; 16-bit PNG samples cut to their high byte); fails on another format, a damaged
// or cut file, or a declared size beyond MAX_LADO or MAX_PIXELS (checked before any pixel
// memory is taken).
std::expected<RgbaImage, std::string> decode(std::span<const std::uint8_t> bytes);
// Encodes as PNG / as baseline JPEG (quality 1..100; alpha dropped).
std::expected<std::string, std::string> encode_png(const RgbaImage& img);
std::expected<std::string, std::string> encode_jpeg(const RgbaImage& img, int quality);
// Resamples to w x h (both at least 1) with a triangle filter; fails on an empty or
// inconsistent image.
std::expected<RgbaImage, std::string> resize(const RgbaImage& img, std::uint32_t w, std::uint32_t h);

}  // namespace imagem
