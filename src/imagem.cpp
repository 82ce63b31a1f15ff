/*
 * Turns PNG, JPEG and WebP bytes into RGBA pixels and writes such pixels back as PNG or JPEG.
 * Decoding picks the decoder by the leading bytes, reads the size from the header and checks it
 * against the limits before the pixels are unpacked. Encoding applies the same limits and also
 * checks that the buffer fits the size. Failures come back as a message in the `expected`.
 */
#include "imagem.hpp"

#include <stb_image.h>
#include <stb_image_write.h>
#include <webp/decode.h>

#include <fmt/format.h>
#include <climits>
#include <cstring>

namespace imagem {
namespace {

bool starts_with(std::span<const std::uint8_t> b, std::size_t at, std::string_view sig) {
    // The length is tested first, so input shorter than the signature is a plain mismatch and
    // `memcmp` stays inside the buffer.
    return b.size() >= at + sig.size() && std::memcmp(b.data() + at, sig.data(), sig.size()) == 0;
}

std::expected<void, std::string> check_size(std::int64_t w, std::int64_t h) {
    if (w <= 0 || h <= 0) return std::unexpected(std::string("imagem sem pixels"));
    // The product is taken in 64 bits, as two large sides could overflow 32.
    if (w > MAX_LADO || h > MAX_LADO || static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) > MAX_PIXELS)
        return std::unexpected(fmt::format("imagem grande demais: {}x{}", w, h));
    return {};
}

std::expected<RgbaImage, std::string> decode_stb(std::span<const std::uint8_t> bytes) {
    // stb takes the length as an int, so a longer input must be refused before the cast.
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return std::unexpected(std::string("imagem grande demais"));
    const int len = static_cast<int>(bytes.size());
    int w = 0, h = 0, comp = 0;
    // The header alone first, so that a forged size never reaches the allocator.
    if (!stbi_info_from_memory(bytes.data(), len, &w, &h, &comp))
        return std::unexpected(fmt::format("imagem invalida: {}", stbi_failure_reason()));
    if (auto ok = check_size(w, h); !ok) return std::unexpected(ok.error());
    // The final 4 asks for RGBA whatever the file holds; `comp` still receives the file's own
    // channel count.
    stbi_uc* px = stbi_load_from_memory(bytes.data(), len, &w, &h, &comp, 4);
    if (!px) return std::unexpected(fmt::format("imagem invalida: {}", stbi_failure_reason()));
    RgbaImage img;
    img.width = static_cast<std::uint32_t>(w);
    img.height = static_cast<std::uint32_t>(h);
    img.pixels.assign(px, px + std::size_t{img.width} * img.height * 4);
    stbi_image_free(px);
    return img;
}

std::expected<RgbaImage, std::string> decode_webp(std::span<const std::uint8_t> bytes) {
    int w = 0, h = 0;
    if (!WebPGetInfo(bytes.data(), bytes.size(), &w, &h)) return std::unexpected(std::string("WebP invalido"));
    if (auto ok = check_size(w, h); !ok) return std::unexpected(ok.error());
    RgbaImage img;
    img.width = static_cast<std::uint32_t>(w);
    img.height = static_cast<std::uint32_t>(h);
    img.pixels.resize(std::size_t{img.width} * img.height * 4);
    // Decodes straight into the image's buffer, whose rows are width * 4 bytes with no padding.
    if (!WebPDecodeRGBAInto(bytes.data(), bytes.size(), img.pixels.data(), img.pixels.size(),
                            static_cast<int>(img.width) * 4))
        return std::unexpected(std::string("WebP invalido"));
    return img;
}

// stb may hand over its output in several pieces, so each one is appended to the string behind
// `ctx`.
void append_bytes(void* ctx, void* data, int size) {
    if (size > 0)
        static_cast<std::string*>(ctx)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

std::expected<void, std::string> check_encodable(const RgbaImage& img) {
    if (auto ok = check_size(img.width, img.height); !ok) return ok;
    // The encoders get only a width and height, so a shorter buffer would be read past its end.
    if (img.pixels.size() != std::size_t{img.width} * img.height * 4)
        return std::unexpected(std::string("imagem com tamanho incoerente"));
    return {};
}

}  // namespace

Formato formato(std::span<const std::uint8_t> bytes) {
    if (starts_with(bytes, 0, "\x89PNG\r\n\x1a\n")) return Formato::Png;
    if (starts_with(bytes, 0, "\xff\xd8\xff")) return Formato::Jpeg;
    // RIFF is a container for other formats too, so the type at byte 8 decides; the four bytes
    // between hold a length.
    if (starts_with(bytes, 0, "RIFF") && starts_with(bytes, 8, "WEBP")) return Formato::Webp;
    return Formato::Desconhecido;
}

std::expected<RgbaImage, std::string> decode(std::span<const std::uint8_t> bytes) {
    switch (formato(bytes)) {
        case Formato::Png:
        case Formato::Jpeg:
            return decode_stb(bytes);
        case Formato::Webp:
            return decode_webp(bytes);
        case Formato::Desconhecido:
            break;
    }
    return std::unexpected(std::string("formato de imagem desconhecido"));
}

std::expected<std::string, std::string> encode_png(const RgbaImage& img) {
    if (auto ok = check_encodable(img); !ok) return std::unexpected(ok.error());
    std::string out;
    if (!stbi_write_png_to_func(append_bytes, &out, static_cast<int>(img.width), static_cast<int>(img.height), 4,
                                img.pixels.data(), static_cast<int>(img.width) * 4))
        return std::unexpected(std::string("falha ao codificar PNG"));
    return out;
}

// JPEG has no alpha channel, so transparency is lost.
std::expected<std::string, std::string> encode_jpeg(const RgbaImage& img, int quality) {
    if (auto ok = check_encodable(img); !ok) return std::unexpected(ok.error());
    std::string out;
    if (!stbi_write_jpg_to_func(append_bytes, &out, static_cast<int>(img.width), static_cast<int>(img.height), 4,
                                img.pixels.data(), quality))
        return std::unexpected(std::string("falha ao codificar JPEG"));
    return out;
}

}  // namespace imagem
