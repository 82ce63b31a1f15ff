/*
 * Makes an Ed25519 key, gives out its public half as hex, and signs texts into JSON documents; a
 * separate routine fingerprints asset texts without a key. Failures in OpenSSL come back as a null
 * pointer or an empty string, so callers must test before use.
 */
#include "assinatura.hpp"

#include <openssl/evp.h>

#include <fmt/format.h>

#include "nucleo/config.hpp"
#include "nucleo/lib.hpp"
#include "servico.hpp"

#include <nlohmann/json.hpp>

namespace servico {

struct ChaveLista {
    EVP_PKEY* chave = nullptr;
};

// Frees the OpenSSL key before its holder; a holder whose key is still null is fine.
void LiberaChaveLista::operator()(ChaveLista* c) const {
    if (c) EVP_PKEY_free(c->chave);
    delete c;
}

ChaveListaPtr gerar_chave_lista() {
    EVP_PKEY* k = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    if (!k) return nullptr;
    ChaveListaPtr c(new ChaveLista);
    c->chave = k;
    return c;
}

std::string chave_publica_hex(const ChaveLista& c) {
    unsigned char pub[32];
    std::size_t n = sizeof pub;
    if (EVP_PKEY_get_raw_public_key(c.chave, pub, &n) != 1 || n != 32) return {};
    std::string r;
    for (unsigned char b : pub) r += fmt::format("{:02x}", b);
    return r;
}

std::string documento_assinado(const ChaveLista& c, const std::string& dados, bool ruim) {
    unsigned char sig[64];
    std::size_t n = sizeof sig;
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    // Ed25519 hashes internally, so the digest stays null and the text is signed in one call.
    bool ok = md && EVP_DigestSignInit(md, nullptr, nullptr, nullptr, c.chave) == 1 &&
              EVP_DigestSign(md, sig, &n, reinterpret_cast<const unsigned char*>(dados.data()), dados.size()) == 1;
    EVP_MD_CTX_free(md);
    if (!ok || n != 64) return {};
    // One flipped bit keeps the signature's length and encoding valid, but verification fails.
    if (ruim) sig[10] ^= 0x01;
    // 64 bytes encode to 88 characters plus a terminating NUL.
    unsigned char b64[96];
    int m = EVP_EncodeBlock(b64, sig, 64);
    lib::Json doc = lib::Json::object();
    doc["data"] = dados;
    doc["sig"] = std::string(reinterpret_cast<char*>(b64), static_cast<std::size_t>(m));
    return lib::json_dump(doc);
}

std::string hash_asset(const std::string& texto) {
    // UTF-16 code units of the text; FNV-1a over each whole unit, from two offset bases.
    std::uint32_t h1 = 0x811C9DC5u, h2 = config::fnv_base2;
    auto passo = [&](std::uint32_t u) {
        h1 = (h1 ^ u) * 16777619u;
        h2 = (h2 ^ u) * 16777619u;
    };
    for (char32_t cp : lib::utf8_to_u32(texto)) {
        if (cp >= 0x10000) {
            // U+1F600 gives v = 0xF600, hence units 0xD83D and 0xDE00.
            std::uint32_t v = cp - 0x10000;
            passo(0xD800 + (v >> 10));
            passo(0xDC00 + (v & 0x3FF));
        } else {
            passo(cp);
        }
    }
    return fmt::format("{:08x}{:08x}", h1, h2);
}

}  // namespace servico
