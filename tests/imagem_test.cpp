#include "formatos/imagem.hpp"

#include <gtest/gtest.h>
#include <webp/encode.h>

#include <stb/stb_image.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "nucleo/lib.hpp"

namespace {

namespace fs = std::filesystem;

imagem::RgbaImage gradient(std::uint32_t w, std::uint32_t h) {
    imagem::RgbaImage img;
    img.width = w;
    img.height = h;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            img.pixels.insert(img.pixels.end(), {static_cast<std::uint8_t>(x * 16), static_cast<std::uint8_t>(y * 16),
                                                 128, static_cast<std::uint8_t>(255 - x)});
    return img;
}

std::vector<std::uint8_t> bytes_de(const std::string& s) { return {s.begin(), s.end()}; }

std::vector<std::uint8_t> webp_lossless(const imagem::RgbaImage& img) {
    std::uint8_t* out = nullptr;
    auto n = WebPEncodeLosslessRGBA(img.pixels.data(), static_cast<int>(img.width), static_cast<int>(img.height),
                                    static_cast<int>(img.width) * 4, &out);
    std::vector<std::uint8_t> v(out, out + n);
    WebPFree(out);
    return v;
}

// CRC-32 of PNG chunks (reflected 0xEDB88320), so that forged headers pass the check.
std::uint32_t crc_png(std::span<const std::uint8_t> b) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::uint8_t x : b) {
        c ^= x;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    }
    return ~c;
}

// Rewrites the CRC of the PNG chunk whose type starts at `tipo`.
void refaz_crc(std::vector<std::uint8_t>& png, std::size_t tipo) {
    const std::size_t n = std::size_t{png[tipo - 4]} << 24 | std::size_t{png[tipo - 3]} << 16 |
                          std::size_t{png[tipo - 2]} << 8 | png[tipo - 1];
    const std::uint32_t crc = crc_png(std::span(png).subspan(tipo, 4 + n));
    for (int i = 0; i < 4; ++i) png[tipo + 4 + n + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
}

// Offset of the first marker FF `m` of a JPEG; the size when there is none.
std::size_t marcador_jpeg(const std::vector<std::uint8_t>& jpg, std::uint8_t m) {
    for (std::size_t i = 2; i + 1 < jpg.size(); ++i)
        if (jpg[i] == 0xFF && jpg[i + 1] == m) return i;
    return jpg.size();
}

// The decode stb_image gave before: the yardstick for the pack's pixels.
std::optional<imagem::RgbaImage> decode_stb(const std::vector<std::uint8_t>& b) {
    int w = 0, h = 0, n = 0;
    stbi_uc* px = stbi_load_from_memory(b.data(), static_cast<int>(b.size()), &w, &h, &n, 4);
    if (!px) return std::nullopt;
    imagem::RgbaImage img{std::vector<std::uint8_t>(px, px + std::size_t(w) * std::size_t(h) * 4),
                          static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
    stbi_image_free(px);
    return img;
}

}  // namespace

TEST(Imagem, LosslessRoundTripsKeepEveryPixel) {
    auto img = gradient(7, 5);
    auto png = imagem::encode_png(img);
    ASSERT_TRUE(png);
    for (const auto& data : {bytes_de(*png), webp_lossless(img)}) {
        auto back = imagem::decode(data);
        ASSERT_TRUE(back) << back.error();
        EXPECT_EQ(back->width, 7u);
        EXPECT_EQ(back->height, 5u);
        EXPECT_EQ(back->pixels, img.pixels);
    }
}

TEST(Imagem, JpegDecodesToOpaqueRgbaNearTheSource) {
    auto img = gradient(16, 16);
    auto jpg = imagem::encode_jpeg(img, 95);
    ASSERT_TRUE(jpg);
    auto back = imagem::decode(bytes_de(*jpg));
    ASSERT_TRUE(back) << back.error();
    ASSERT_EQ(back->pixels.size(), 16u * 16 * 4);
    for (std::size_t i = 0; i < back->pixels.size(); i += 4) {
        EXPECT_EQ(back->pixels[i + 3], 255);
        EXPECT_NEAR(back->pixels[i + 2], 128, 12);
    }
}

TEST(Imagem, FormatComesFromTheBytesNotTheName) {
    auto img = gradient(2, 2);
    EXPECT_EQ(imagem::formato(bytes_de(*imagem::encode_png(img))), imagem::Formato::Png);
    EXPECT_EQ(imagem::formato(bytes_de(*imagem::encode_jpeg(img, 80))), imagem::Formato::Jpeg);
    EXPECT_EQ(imagem::formato(webp_lossless(img)), imagem::Formato::Webp);
    EXPECT_EQ(imagem::formato(bytes_de("RIFF\0\0\0\0WAVE")), imagem::Formato::Desconhecido);
    EXPECT_EQ(imagem::formato(bytes_de("GIF89a")), imagem::Formato::Desconhecido);
    EXPECT_EQ(imagem::formato({}), imagem::Formato::Desconhecido);
    auto r = imagem::decode(bytes_de("GIF89a......"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "formato de imagem desconhecido");
}

TEST(Imagem, DamagedFilesFailInsteadOfCrashing) {
    auto png = bytes_de(*imagem::encode_png(gradient(8, 8)));
    auto jpg = bytes_de(*imagem::encode_jpeg(gradient(8, 8), 80));
    auto webp = webp_lossless(gradient(8, 8));
    for (auto* whole : {&png, &jpg, &webp}) {
        for (std::size_t keep : {std::size_t{4}, std::size_t{12}, whole->size() / 2}) {
            std::vector<std::uint8_t> cut(whole->begin(), whole->begin() + static_cast<std::ptrdiff_t>(keep));
            EXPECT_FALSE(imagem::decode(cut)) << keep;
        }
    }
}

TEST(Imagem, ForgedDimensionsAreRefusedBeforeDecoding) {
    // PNG: IHDR width and height (big-endian) at bytes 16 and 20.
    auto png = bytes_de(*imagem::encode_png(gradient(8, 8)));
    for (int i = 0; i < 4; ++i) png[16 + i] = png[20 + i] = i == 2 ? 0x20 : 0x00;  // 8192 x 8192
    refaz_crc(png, 12);   // a forger writes a valid header
    // JPEG: the frame header after FF C0 holds height and width.
    auto jpg = bytes_de(*imagem::encode_jpeg(gradient(8, 8), 80));
    for (std::size_t i = 0; i + 8 < jpg.size(); ++i)
        if (jpg[i] == 0xFF && jpg[i + 1] == 0xC0) {
            jpg[i + 5] = jpg[i + 6] = jpg[i + 7] = jpg[i + 8] = 0x7F;  // 32639 x 32639
            break;
        }
    // WebP lossless: 14-bit width and height minus one after the signature byte.
    auto webp = webp_lossless(gradient(8, 8));
    ASSERT_EQ(webp[20], 0x2F);
    webp[21] = webp[22] = webp[23] = 0xFF;
    webp[24] |= 0x0F;  // 16384 x 16384: within the edge limit, beyond the pixel limit
    for (const auto& forged : {png, jpg, webp}) {
        auto r = imagem::decode(forged);
        ASSERT_FALSE(r);
        EXPECT_NE(r.error().find("grande demais"), std::string::npos) << r.error();
    }
}

// Huffman table counts adding up to more than 256 codes once made the old decoder write
// out of bounds; the maintained one refuses the file.
TEST(Imagem, JpegWithHuffmanCountsOver256IsRefused) {
    auto jpg = bytes_de(*imagem::encode_jpeg(gradient(16, 16), 90));
    const std::size_t dht = marcador_jpeg(jpg, 0xC4);
    ASSERT_LT(dht + 21, jpg.size());
    // The 16 code counts of the segment's first table follow its class byte.
    for (std::size_t i = 0; i < 16; ++i) jpg[dht + 5 + i] = 0x20;   // 512 codes
    auto r = imagem::decode(jpg);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("JPEG invalido: ")) << r.error();
}

// A file cut anywhere before its pixels are all in is refused; a JPEG also when only its
// end marker is missing (the library would fill what is missing with grey and go on).
TEST(Imagem, CutFilesAreRefused) {
    const auto png = bytes_de(*imagem::encode_png(gradient(16, 16)));
    const auto jpg = bytes_de(*imagem::encode_jpeg(gradient(16, 16), 90));
    // The PNG's last 12 bytes are its empty end chunk, read by nobody once the pixels are in.
    for (const auto& [whole, cortes] : {std::pair{&png, png.size() - 12}, std::pair{&jpg, jpg.size()}})
        for (std::size_t keep = 0; keep < cortes; ++keep) {
            std::vector<std::uint8_t> cut(whole->begin(), whole->begin() + static_cast<std::ptrdiff_t>(keep));
            auto r = imagem::decode(cut);
            EXPECT_FALSE(r) << (whole == &png ? "png " : "jpeg ") << keep;
        }
    std::vector<std::uint8_t> meio(jpg.begin(), jpg.begin() + static_cast<std::ptrdiff_t>(jpg.size() * 3 / 4));
    EXPECT_EQ(imagem::decode(meio).error(), "JPEG cortado");
    meio.assign(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(png.size() * 3 / 4));
    EXPECT_EQ(imagem::decode(meio).error(), "PNG invalido: PNG cortado");
}

// Every PNG and JPEG of the pack decodes as stb_image decoded it: PNG pixel for pixel,
// JPEG within the rounding of two IDCTs and upsamplers.
TEST(Imagem, PackImagesDecodeAsBefore) {
    std::size_t pngs = 0, jpegs = 0;
    int pior = 0;
    for (const auto& e : fs::recursive_directory_iterator(TARVIX_PACOTE_DIR)) {
        if (!e.is_regular_file()) continue;
        auto texto = lib::read_file(e.path());
        ASSERT_TRUE(texto);
        const std::vector<std::uint8_t> b(texto->begin(), texto->end());
        const auto f = imagem::formato(b);
        if (f != imagem::Formato::Png && f != imagem::Formato::Jpeg) continue;
        SCOPED_TRACE(e.path().string());
        auto novo = imagem::decode(b);
        auto velho = decode_stb(b);
        if (!velho) {   // the pack's deliberately broken images stay refused
            EXPECT_FALSE(novo);
            continue;
        }
        ASSERT_TRUE(novo) << novo.error();
        ASSERT_EQ(novo->width, velho->width);
        ASSERT_EQ(novo->height, velho->height);
        if (f == imagem::Formato::Png) {
            ++pngs;
            EXPECT_EQ(novo->pixels, velho->pixels);
            continue;
        }
        ++jpegs;
        for (std::size_t i = 0; i < novo->pixels.size(); ++i)
            pior = std::max(pior, std::abs(int{novo->pixels[i]} - int{velho->pixels[i]}));
    }
    EXPECT_GT(pngs, 0u);
    EXPECT_GT(jpegs, 0u);
    EXPECT_LE(pior, 3);
}
