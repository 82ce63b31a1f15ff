#include "imagem.hpp"

#include <gtest/gtest.h>
#include <webp/encode.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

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

std::vector<std::uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

std::vector<std::uint8_t> webp_lossless(const imagem::RgbaImage& img) {
    std::uint8_t* out = nullptr;
    auto n = WebPEncodeLosslessRGBA(img.pixels.data(), static_cast<int>(img.width), static_cast<int>(img.height),
                                    static_cast<int>(img.width) * 4, &out);
    std::vector<std::uint8_t> v(out, out + n);
    WebPFree(out);
    return v;
}

}  // namespace

TEST(Imagem, LosslessRoundTripsKeepEveryPixel) {
    auto img = gradient(7, 5);
    auto png = imagem::encode_png(img);
    ASSERT_TRUE(png);
    for (const auto& data : {bytes(*png), webp_lossless(img)}) {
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
    auto back = imagem::decode(bytes(*jpg));
    ASSERT_TRUE(back) << back.error();
    ASSERT_EQ(back->pixels.size(), 16u * 16 * 4);
    for (std::size_t i = 0; i < back->pixels.size(); i += 4) {
        EXPECT_EQ(back->pixels[i + 3], 255);
        EXPECT_NEAR(back->pixels[i + 2], 128, 12);
    }
}

TEST(Imagem, FormatComesFromTheBytesNotTheName) {
    auto img = gradient(2, 2);
    EXPECT_EQ(imagem::formato(bytes(*imagem::encode_png(img))), imagem::Formato::Png);
    EXPECT_EQ(imagem::formato(bytes(*imagem::encode_jpeg(img, 80))), imagem::Formato::Jpeg);
    EXPECT_EQ(imagem::formato(webp_lossless(img)), imagem::Formato::Webp);
    EXPECT_EQ(imagem::formato(bytes("RIFF\0\0\0\0WAVE")), imagem::Formato::Desconhecido);
    EXPECT_EQ(imagem::formato(bytes("GIF89a")), imagem::Formato::Desconhecido);
    EXPECT_EQ(imagem::formato({}), imagem::Formato::Desconhecido);
    auto r = imagem::decode(bytes("GIF89a......"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "formato de imagem desconhecido");
}

TEST(Imagem, DamagedFilesFailInsteadOfCrashing) {
    auto png = bytes(*imagem::encode_png(gradient(8, 8)));
    auto jpg = bytes(*imagem::encode_jpeg(gradient(8, 8), 80));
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
    auto png = bytes(*imagem::encode_png(gradient(8, 8)));
    for (int i = 0; i < 4; ++i) png[16 + i] = png[20 + i] = i == 2 ? 0x20 : 0x00;  // 8192 x 8192
    // JPEG: the frame header after FF C0 holds height and width.
    auto jpg = bytes(*imagem::encode_jpeg(gradient(8, 8), 80));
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
