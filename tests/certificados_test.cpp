/*
 * Makes a fresh CA and server certificate for each test and lets OpenSSL decide whether a client
 * that holds the CA would accept the server. The certificates go in as PEM text, parsed anew for
 * every check, while the second test compares the same text with the files on disk. What gerar
 * returns stays on disk until remover is called with it.
 */
#include "certificados.hpp"

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include "nucleo/lib.hpp"

namespace {

X509* ler_cert(const std::string& pem) {
    BIO* b = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    X509* c = PEM_read_bio_X509(b, nullptr, nullptr, nullptr);
    BIO_free(b);
    return c;
}

// Verifies the server certificate against the CA alone, for one host name or IP.
bool verifica(const certificados::Certificados& c, const std::string& host, bool ip) {
    X509* ca = ler_cert(c.ca_texto);
    X509* srv = ler_cert(c.cert_texto);
    X509_STORE* store = X509_STORE_new();
    // The store takes its own reference to the CA, so ca is still freed below.
    X509_STORE_add_cert(store, ca);
    X509_STORE_CTX* ctx = X509_STORE_CTX_new();
    // No intermediates are passed, so the CA must have signed the server certificate itself.
    X509_STORE_CTX_init(ctx, store, srv, nullptr);
    X509_VERIFY_PARAM* p = X509_STORE_CTX_get0_param(ctx);
    if (ip)
        X509_VERIFY_PARAM_set1_ip_asc(p, host.c_str());
    else
        X509_VERIFY_PARAM_set1_host(p, host.c_str(), host.size());
    bool ok = X509_verify_cert(ctx) == 1;
    X509_STORE_CTX_free(ctx);
    X509_STORE_free(store);
    X509_free(srv);
    X509_free(ca);
    return ok;
}

TEST(Certificados, ChainCoversHostsAndLoopback) {
    auto c = certificados::gerar();
    ASSERT_TRUE(c) << c.error();
    for (auto h : certificados::NOMES) {
        // A wildcard entry is a pattern, not a host to ask for.
        if (!h.starts_with("*")) {
            EXPECT_TRUE(verifica(*c, std::string(h), false)) << h;
        }
    }
    EXPECT_TRUE(verifica(*c, "a.kv1.tarvix.test", false));
    EXPECT_TRUE(verifica(*c, "127.0.0.1", true));
    EXPECT_FALSE(verifica(*c, "outro.test", false));
    // Addresses match exactly, not by loopback range.
    EXPECT_FALSE(verifica(*c, "127.0.0.2", true));
    certificados::remover(*c);
}

TEST(Certificados, FilesWrittenAndRemoved) {
    auto c = certificados::gerar();
    ASSERT_TRUE(c) << c.error();
    EXPECT_EQ(lib::read_file(c->ca_pem), c->ca_texto);
    EXPECT_EQ(lib::read_file(c->cert_pem), c->cert_texto);
    EXPECT_EQ(lib::read_file(c->chave_pem), c->chave_texto);
    auto outra = certificados::gerar();
    ASSERT_TRUE(outra);
    EXPECT_NE(outra->pasta, c->pasta);
    EXPECT_NE(outra->ca_texto, c->ca_texto);
    certificados::remover(*c);
    certificados::remover(*outra);
    EXPECT_FALSE(std::filesystem::exists(c->pasta));
}

}  // namespace
