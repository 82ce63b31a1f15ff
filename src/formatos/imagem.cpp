#include "formatos/imagem.hpp"

#include <cstdio>   // before jpeglib.h, which names FILE
#include <jpeglib.h>
#include <jerror.h>
#include <png.h>
#include <stb_image_resize.h>
#include <stb_image_write.h>
#include <webp/decode.h>

#include <fmt/format.h>
#include <climits>
#include <csetjmp>
#include <cstring>
#include <optional>

namespace imagem {
namespace {

// A progressive JPEG holds about ten scans; thousands of tiny ones only cost time.
constexpr int kMaxVarredurasJpeg = 256;
// Working memory of one JPEG decode beyond the pixels (coefficients of a progressive file
// at the largest accepted size take about 100 MiB).
constexpr long kMemoriaJpeg = 256L << 20;

bool starts_with(std::span<const std::uint8_t> b, std::size_t at, std::string_view sig) {
    return b.size() >= at + sig.size() && std::memcmp(b.data() + at, sig.data(), sig.size()) == 0;
}

std::expected<void, std::string> check_size(std::int64_t w, std::int64_t h) {
    if (w <= 0 || h <= 0) return std::unexpected(std::string("imagem sem pixels"));
    if (w > MAX_LADO || h > MAX_LADO || static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) > MAX_PIXELS)
        return std::unexpected(fmt::format("imagem grande demais: {}x{}", w, h));
    return {};
}

// Copies a library's message into a fixed buffer: nothing may allocate (and so throw) in
// a callback that C code called and that jumps back through it.
template <std::size_t N>
void guardar(char (&destino)[N], const char* msg) {
    std::snprintf(destino, N, "%s", msg ? msg : "");
}

// ---- PNG (libpng) ----

// Everything one PNG decode owns, outside the frame the error jump returns to, and freed by
// the destructor on every path.
struct LeituraPng {
    std::span<const std::uint8_t> bytes;
    std::size_t pos = 0;
    png_structp png = nullptr;
    png_infop info = nullptr;
    char erro[200] = {};
    std::optional<std::string> recusa;   // a refusal of ours, not the library's
    RgbaImage img;
    std::vector<png_bytep> linhas;
    ~LeituraPng() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

// Jumps back to the decode (libpng's own handler would print the message first).
[[noreturn]] void png_erro(png_structp png, png_const_charp msg) {
    guardar(static_cast<LeituraPng*>(png_get_error_ptr(png))->erro, msg);
    png_longjmp(png, 1);
}
void png_aviso(png_structp, png_const_charp) {}   // damage libpng can go on with is no failure

void png_ler(png_structp png, png_bytep out, std::size_t n) {
    auto* l = static_cast<LeituraPng*>(png_get_io_ptr(png));
    if (n > l->bytes.size() - l->pos) png_error(png, "PNG cortado");
    std::memcpy(out, l->bytes.data() + l->pos, n);
    l->pos += n;
}

// The decode inside the error jump's frame: no object with a destructor is alive across a
// libpng call, so the jump skips nothing; all state is in `l`.
bool decodificar_png(LeituraPng& l) {
    if (setjmp(png_jmpbuf(l.png))) return false;
    png_set_read_fn(l.png, &l, png_ler);
    // Text, profiles and other compressed side chunks are never read: less to inflate.
    static constexpr png_byte ignorados[] = "iCCP\0zTXt\0iTXt\0tEXt\0sPLT\0eXIf";
    png_set_keep_unknown_chunks(l.png, PNG_HANDLE_CHUNK_NEVER, ignorados, 6);
    png_read_info(l.png, l.info);
    const png_uint_32 w = png_get_image_width(l.png, l.info), h = png_get_image_height(l.png, l.info);
    if (auto ok = check_size(w, h); !ok) {
        l.recusa = ok.error();
        return false;
    }
    // Any PNG to 8-bit RGBA, samples as stored: no gamma, 16 bits cut to their high byte.
    png_set_expand(l.png);
    png_set_strip_16(l.png);
    png_set_gray_to_rgb(l.png);
    png_set_add_alpha(l.png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(l.png);
    png_read_update_info(l.png, l.info);
    if (png_get_rowbytes(l.png, l.info) != std::size_t{w} * 4) {
        l.recusa = "PNG invalido: conversao para RGBA falhou";
        return false;
    }
    l.img.width = w;
    l.img.height = h;
    l.img.pixels.resize(std::size_t{w} * h * 4);
    l.linhas.resize(h);
    for (png_uint_32 y = 0; y < h; ++y) l.linhas[y] = l.img.pixels.data() + std::size_t{y} * w * 4;
    png_read_image(l.png, l.linhas.data());
    return true;
}

std::expected<RgbaImage, std::string> decode_png(std::span<const std::uint8_t> bytes) {
    LeituraPng l;
    l.bytes = bytes;
    l.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &l, png_erro, png_aviso);
    if (!l.png) return std::unexpected(std::string("PNG: sem memoria"));
    l.info = png_create_info_struct(l.png);
    if (!l.info) return std::unexpected(std::string("PNG: sem memoria"));
    if (!decodificar_png(l)) {
        if (l.recusa) return std::unexpected(*l.recusa);
        return std::unexpected(fmt::format("PNG invalido: {}", l.erro));
    }
    return std::move(l.img);
}

// ---- JPEG (libjpeg-turbo) ----

struct LeituraJpeg {
    std::span<const std::uint8_t> bytes;
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr jerr{};
    jpeg_progress_mgr progresso{};
    std::jmp_buf salto;
    char erro[JMSG_LENGTH_MAX] = {};
    bool cortado = false;
    std::optional<std::string> recusa;
    RgbaImage img;
    // A zeroed or created decompressor alike: destroying one never created is a no-op.
    ~LeituraJpeg() { jpeg_destroy_decompress(&cinfo); }
};

LeituraJpeg& leitura_de(j_common_ptr c) { return *static_cast<LeituraJpeg*>(c->client_data); }

// libjpeg's default ends the process; this jumps back to the decode instead.
[[noreturn]] void jpeg_erro(j_common_ptr c) {
    LeituraJpeg& l = leitura_de(c);
    (*c->err->format_message)(c, l.erro);
    std::longjmp(l.salto, 1);
}

// Warnings are quiet; the one for data ending before the end marker marks the file as
// cut, which the library would otherwise fill with grey.
void jpeg_mensagem(j_common_ptr c, int nivel) {
    if (nivel < 0 && c->err->msg_code == JWRN_JPEG_EOF) leitura_de(c).cortado = true;
}

void jpeg_progresso(j_common_ptr c) {
    if (reinterpret_cast<j_decompress_ptr>(c)->input_scan_number <= kMaxVarredurasJpeg) return;
    LeituraJpeg& l = leitura_de(c);
    guardar(l.erro, "varreduras demais");
    std::longjmp(l.salto, 1);
}

// Adobe's inverted CMYK to RGB, rounded as x * k / 255.
std::uint8_t vezes(std::uint8_t x, std::uint8_t k) {
    const unsigned t = unsigned{x} * k + 128;
    return static_cast<std::uint8_t>((t + (t >> 8)) >> 8);
}

// As decodificar_png: only `l` lives across the library's calls.
bool decodificar_jpeg(LeituraJpeg& l) {
    if (setjmp(l.salto)) return false;
    jpeg_create_decompress(&l.cinfo);
    l.cinfo.mem->max_memory_to_use = kMemoriaJpeg;
    l.cinfo.progress = &l.progresso;
    jpeg_mem_src(&l.cinfo, l.bytes.data(), static_cast<unsigned long>(l.bytes.size()));
    jpeg_read_header(&l.cinfo, TRUE);
    if (auto ok = check_size(l.cinfo.image_width, l.cinfo.image_height); !ok) {
        l.recusa = ok.error();
        return false;
    }
    const bool cmyk = l.cinfo.jpeg_color_space == JCS_CMYK || l.cinfo.jpeg_color_space == JCS_YCCK;
    l.cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    jpeg_start_decompress(&l.cinfo);
    const std::uint32_t w = l.cinfo.output_width, h = l.cinfo.output_height;
    if (w != l.cinfo.image_width || h != l.cinfo.image_height || l.cinfo.output_components != 4) {
        l.recusa = "JPEG invalido: conversao para RGBA falhou";
        return false;
    }
    l.img.width = w;
    l.img.height = h;
    l.img.pixels.resize(std::size_t{w} * h * 4);
    while (l.cinfo.output_scanline < h) {
        JSAMPROW linha = l.img.pixels.data() + std::size_t{l.cinfo.output_scanline} * w * 4;
        if (jpeg_read_scanlines(&l.cinfo, &linha, 1) != 1) break;
    }
    if (l.cinfo.output_scanline < h) l.cortado = true;
    if (l.cortado) return false;
    // Read to the end marker: a file without it was cut too, if only after its pixels.
    jpeg_finish_decompress(&l.cinfo);
    if (l.cortado) return false;
    if (cmyk)
        for (std::size_t i = 0; i < l.img.pixels.size(); i += 4) {
            std::uint8_t* p = l.img.pixels.data() + i;
            const std::uint8_t k = p[3];
            p[0] = vezes(p[0], k);
            p[1] = vezes(p[1], k);
            p[2] = vezes(p[2], k);
            p[3] = 255;
        }
    return true;
}

std::expected<RgbaImage, std::string> decode_jpeg(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > ULONG_MAX) return std::unexpected(std::string("imagem grande demais"));
    LeituraJpeg l;
    l.bytes = bytes;
    l.cinfo.err = jpeg_std_error(&l.jerr);
    l.jerr.error_exit = jpeg_erro;
    l.jerr.emit_message = jpeg_mensagem;
    l.progresso.progress_monitor = jpeg_progresso;
    l.cinfo.client_data = &l;
    if (!decodificar_jpeg(l)) {
        if (l.recusa) return std::unexpected(*l.recusa);
        if (l.cortado) return std::unexpected(std::string("JPEG cortado"));
        return std::unexpected(fmt::format("JPEG invalido: {}", l.erro));
    }
    return std::move(l.img);
}

// ---- WebP (libwebp) ----

std::expected<RgbaImage, std::string> decode_webp(std::span<const std::uint8_t> bytes) {
    int w = 0, h = 0;
    if (!WebPGetInfo(bytes.data(), bytes.size(), &w, &h)) return std::unexpected(std::string("WebP invalido"));
    if (auto ok = check_size(w, h); !ok) return std::unexpected(ok.error());
    RgbaImage img;
    img.width = static_cast<std::uint32_t>(w);
    img.height = static_cast<std::uint32_t>(h);
    img.pixels.resize(std::size_t{img.width} * img.height * 4);
    if (!WebPDecodeRGBAInto(bytes.data(), bytes.size(), img.pixels.data(), img.pixels.size(),
                            static_cast<int>(img.width) * 4))
        return std::unexpected(std::string("WebP invalido"));
    return img;
}

// ---- Encoding (stb_image_write) ----

void append_bytes(void* ctx, void* data, int size) {
    if (size > 0)
        static_cast<std::string*>(ctx)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

std::expected<void, std::string> check_encodable(const RgbaImage& img) {
    if (auto ok = check_size(img.width, img.height); !ok) return ok;
    if (img.pixels.size() != std::size_t{img.width} * img.height * 4)
        return std::unexpected(std::string("imagem com tamanho incoerente"));
    return {};
}

}  // namespace

Formato formato(std::span<const std::uint8_t> bytes) {
    if (starts_with(bytes, 0, "\x89PNG\r\n\x1a\n")) return Formato::Png;
    if (starts_with(bytes, 0, "\xff\xd8\xff")) return Formato::Jpeg;
    if (starts_with(bytes, 0, "RIFF") && starts_with(bytes, 8, "WEBP")) return Formato::Webp;
    return Formato::Desconhecido;
}

std::expected<RgbaImage, std::string> decode(std::span<const std::uint8_t> bytes) {
    switch (formato(bytes)) {
        case Formato::Png:
            return decode_png(bytes);
        case Formato::Jpeg:
            return decode_jpeg(bytes);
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

std::expected<std::string, std::string> encode_jpeg(const RgbaImage& img, int quality) {
    if (auto ok = check_encodable(img); !ok) return std::unexpected(ok.error());
    std::string out;
    if (!stbi_write_jpg_to_func(append_bytes, &out, static_cast<int>(img.width), static_cast<int>(img.height), 4,
                                img.pixels.data(), quality))
        return std::unexpected(std::string("falha ao codificar JPEG"));
    return out;
}

std::expected<RgbaImage, std::string> resize(const RgbaImage& img, std::uint32_t w, std::uint32_t h) {
    if (img.width == 0 || img.height == 0 || img.width > MAX_LADO || img.height > MAX_LADO || w == 0 || h == 0 ||
        w > MAX_LADO || h > MAX_LADO || img.pixels.size() != std::size_t{img.width} * img.height * 4)
        return std::unexpected("imagem: tamanho invalido para redimensionar");
    RgbaImage out{std::vector<std::uint8_t>(std::size_t{w} * h * 4), w, h};
    const int ok = stbir_resize_uint8_generic(img.pixels.data(), static_cast<int>(img.width), static_cast<int>(img.height),
                                              0, out.pixels.data(), static_cast<int>(w), static_cast<int>(h), 0, 4, 3, 0,
                                              STBIR_EDGE_CLAMP, STBIR_FILTER_TRIANGLE, STBIR_COLORSPACE_LINEAR, nullptr);
    if (!ok) return std::unexpected("imagem: falha ao redimensionar");
    return out;
}

}  // namespace imagem
