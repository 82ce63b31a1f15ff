// The service's Ed25519 list key and the Base64 it signs with (OpenSSL), kept out of the
// Beast translation unit.
#pragma once
#include <memory>
#include <string>

namespace servico {

struct ChaveLista;
struct LiberaChaveLista {
    void operator()(ChaveLista* c) const;
};
using ChaveListaPtr = std::unique_ptr<ChaveLista, LiberaChaveLista>;

// A fresh Ed25519 key pair; null when OpenSSL fails.
ChaveListaPtr gerar_chave_lista();
// The public key as 64 lower-case hex digits.
std::string chave_publica_hex(const ChaveLista& c);
// {"data":dados,"sig":Base64(Ed25519(dados))}; `ruim` flips one bit of the signature.
std::string documento_assinado(const ChaveLista& c, const std::string& dados, bool ruim);

}  // namespace servico
