/*
 * Builds a throwaway chain of two P-256 certificates in memory, a self-signed CA and a server
 * certificate signed by it, then writes them as PEM. `gerar` drives the steps in order: keys, the
 * CA, the server certificate (which needs the finished CA), PEM text, folder, files. The helpers
 * report failure as null, false or an empty string, and `gerar` turns that into an error message.
 * The CA's private key never leaves `gerar`, so nothing more can be signed under that CA once it
 * returns.
 */
#include "certificados.hpp"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdlib>
#include <memory>

#include "nucleo/lib.hpp"

namespace certificados {
namespace {

// These deleters let each early return below release its OpenSSL object; unique_ptr does not call
// them for a null pointer.
struct LiberaChave {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct LiberaCert {
    void operator()(X509* p) const { X509_free(p); }
};
struct LiberaBio {
    void operator()(BIO* p) const { BIO_free(p); }
};
using Chave = std::unique_ptr<EVP_PKEY, LiberaChave>;
using Cert = std::unique_ptr<X509, LiberaCert>;
using Bio = std::unique_ptr<BIO, LiberaBio>;

// Null when OpenSSL fails; `gerar` checks both keys before using either.
Chave nova_chave() { return Chave(EVP_EC_gen("P-256")); }

// Builds one extension from OpenSSL's configuration syntax and appends it to `cert`. The context
// carries issuer and subject because the key identifier values are computed from them.
// X509_add_ext stores a copy, so `ext` is freed here whether or not it was added.
bool extensao(X509* cert, X509* emissor, int nid, const std::string& valor) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, emissor, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, valor.c_str());
    if (!ext) return false;
    bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

// A certificate for `chave` named `nome`, signed by `emissor_chave` (self-signed when
// `emissor` is null).
Cert novo_cert(EVP_PKEY* chave, const std::string& nome, X509* emissor, EVP_PKEY* emissor_chave, bool ca) {
    Cert c(X509_new());
    if (!c) return nullptr;
    // The field counts from zero: 2 means X.509 v3, the version that allows extensions.
    X509_set_version(c.get(), 2);
    unsigned char serial[16];
    if (RAND_bytes(serial, sizeof serial) != 1) return nullptr;
    // Clearing the top bit keeps the number below 2^127, so its DER integer needs no extra leading
    // zero byte: a first byte of 0xff becomes 0x7f.
    serial[0] &= 0x7f;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    if (!bn) return nullptr;
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(c.get()));
    BN_free(bn);
    // Valid from an hour ago, so a slightly skewed clock still accepts it.
    X509_gmtime_adj(X509_getm_notBefore(c.get()), -3600);
    // 2 * 24 * 3600 = 172800 seconds from now, so with the hour before, the whole window is 49
    // hours.
    X509_gmtime_adj(X509_getm_notAfter(c.get()), 2L * 24 * 3600);
    X509_set_pubkey(c.get(), chave);
    X509_NAME* n = X509_get_subject_name(c.get());
    X509_NAME_add_entry_by_txt(n, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Tarvix servico local"),
                               -1, -1, 0);
    X509_NAME_add_entry_by_txt(n, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(nome.c_str()), -1, -1,
                               0);
    // For a self-signed certificate the issuer is its own subject, copied here, so both name
    // entries must already be in place.
    X509_set_issuer_name(c.get(), emissor ? X509_get_subject_name(emissor) : n);
    X509* em = emissor ? emissor : c.get();
    bool ok = true;
    if (ca) {
        ok = ok && extensao(c.get(), em, NID_basic_constraints, "critical,CA:TRUE");
        ok = ok && extensao(c.get(), em, NID_key_usage, "critical,keyCertSign,cRLSign");
        // "hash" derives the identifier from the certificate's public key, which is why the key is
        // set earlier.
        ok = ok && extensao(c.get(), em, NID_subject_key_identifier, "hash");
    } else {
        std::string san = "IP:127.0.0.1";
        for (auto h : NOMES) san += ",DNS:" + std::string(h);
        ok = ok && extensao(c.get(), em, NID_basic_constraints, "critical,CA:FALSE");
        ok = ok && extensao(c.get(), em, NID_key_usage, "critical,digitalSignature");
        ok = ok && extensao(c.get(), em, NID_ext_key_usage, "serverAuth");
        ok = ok && extensao(c.get(), em, NID_subject_alt_name, san);
        // Copies the issuer's subject key identifier and fails if it has none, so the CA branch
        // has to keep adding one.
        ok = ok && extensao(c.get(), em, NID_authority_key_identifier, "keyid:always");
    }
    if (!ok) return nullptr;
    // The signature covers everything set above, so it comes last; a later change to the
    // certificate would invalidate it. X509_sign returns the signature's size, or 0 on failure.
    if (X509_sign(c.get(), emissor_chave, EVP_sha256()) == 0) return nullptr;
    return c;
}

// Empty on failure. The pointer from BIO_get_mem_data belongs to the BIO, so the bytes are copied
// into the string before `b` frees them.
std::string pem_cert(X509* c) {
    Bio b(BIO_new(BIO_s_mem()));
    if (!b || PEM_write_bio_X509(b.get(), c) != 1) return {};
    char* dados = nullptr;
    long n = BIO_get_mem_data(b.get(), &dados);
    return n > 0 ? std::string(dados, static_cast<std::size_t>(n)) : std::string{};
}

// The null cipher and password arguments leave the key unencrypted, so the file's mode is what
// limits who can read it.
std::string pem_chave(EVP_PKEY* k) {
    Bio b(BIO_new(BIO_s_mem()));
    if (!b || PEM_write_bio_PrivateKey(b.get(), k, nullptr, nullptr, 0, nullptr, nullptr) != 1) return {};
    char* dados = nullptr;
    long n = BIO_get_mem_data(b.get(), &dados);
    return n > 0 ? std::string(dados, static_cast<std::size_t>(n)) : std::string{};
}

}  // namespace

std::expected<Certificados, std::string> gerar() {
    Chave ca_chave = nova_chave();
    Chave srv_chave = nova_chave();
    if (!ca_chave || !srv_chave) return std::unexpected("certificados: falha ao gerar chaves");
    Cert ca = novo_cert(ca_chave.get(), "Tarvix CA de teste", nullptr, ca_chave.get(), true);
    if (!ca) return std::unexpected("certificados: falha ao gerar a CA");
    Cert srv = novo_cert(srv_chave.get(), std::string(HOST_PRINCIPAL), ca.get(), ca_chave.get(), false);
    if (!srv) return std::unexpected("certificados: falha ao gerar o certificado do servidor");

    Certificados r;
    r.ca_texto = pem_cert(ca.get());
    r.cert_texto = pem_cert(srv.get());
    r.chave_texto = pem_chave(srv_chave.get());
    if (r.ca_texto.empty() || r.cert_texto.empty() || r.chave_texto.empty())
        return std::unexpected("certificados: falha ao escrever PEM");

    std::error_code ec;
    auto base = std::filesystem::temp_directory_path(ec);
    if (ec) return std::unexpected("certificados: sem pasta temporaria");
    std::string modelo = (base / "tarvix_cert_XXXXXX").string();
    // mkdtemp overwrites the six X's in place, hence the mutable string, and creates the folder
    // with access for its owner alone.
    if (!mkdtemp(modelo.data())) return std::unexpected("certificados: nao foi possivel criar a pasta temporaria");
    r.pasta = modelo;
    r.ca_pem = r.pasta / "ca.pem";
    r.cert_pem = r.pasta / "servidor.pem";
    r.chave_pem = r.pasta / "servidor.key";
    // The certificates are readable by everyone, the private key by its owner only. If one write
    // fails, the folder goes together with the files already written.
    for (auto [p, t, modo] : {std::tuple{&r.ca_pem, &r.ca_texto, 0644u}, std::tuple{&r.cert_pem, &r.cert_texto, 0644u},
                              std::tuple{&r.chave_pem, &r.chave_texto, 0600u}}) {
        if (auto w = lib::write_file_atomic(*p, *t, modo); !w) {
            remover(r);
            return std::unexpected("certificados: " + w.error());
        }
    }
    return r;
}

// An empty `pasta` means no folder was created, so there is nothing to delete. The error_code
// overload keeps a failed removal from throwing, which matters to callers in destructors and error
// paths.
void remover(const Certificados& c) {
    if (c.pasta.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(c.pasta, ec);
}

}  // namespace certificados
