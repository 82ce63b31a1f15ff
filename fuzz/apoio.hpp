// What the fuzz targets share: the input as text or as several documents, a scratch
// folder for parsers that read only files, and a content client in memory.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "nucleo/lib.hpp"
#include "rede/content.hpp"

namespace fuzz {

inline std::string_view texto(const std::uint8_t* d, std::size_t n) { return {reinterpret_cast<const char*>(d), n}; }

// The next line of `resto` (without its line feed), which moves past it.
inline std::string_view linha(std::string_view& resto) {
    const std::size_t fim = resto.find('\n');
    const std::string_view l = resto.substr(0, fim);
    resto = fim == std::string_view::npos ? std::string_view{} : resto.substr(fim + 1);
    return l;
}

inline std::span<const std::uint8_t> bytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The input cut at NUL bytes into at most `n` documents (the last keeps any further NUL);
// missing documents are empty. JSON text holds no NUL, so the seeds keep each document whole.
inline std::vector<std::string_view> partes(const std::uint8_t* d, std::size_t n_bytes, std::size_t n) {
    std::string_view resto = texto(d, n_bytes);
    std::vector<std::string_view> out;
    while (out.size() + 1 < n) {
        const auto nul = resto.find('\0');
        if (nul == std::string_view::npos) break;
        out.push_back(resto.substr(0, nul));
        resto.remove_prefix(nul + 1);
    }
    out.push_back(resto);
    out.resize(n);
    return out;
}

// The parts of a "scheme://authority/target" address (empty when it has no "://").
struct Endereco {
    std::string_view esquema, autoridade, alvo;
};
inline Endereco endereco(std::string_view url) {
    const auto sep = url.find("://");
    if (sep == std::string_view::npos) return {};
    const auto resto = url.substr(sep + 3);
    const auto fim = resto.find_first_of("/?#");
    return {url.substr(0, sep), resto.substr(0, fim), fim == std::string_view::npos ? std::string_view{} : resto.substr(fim)};
}

// One line of a flood: "*N text" stands for N copies of the text (N at most `maximo`), each
// "%" of a copy replaced by its index, so that a short input drives a handler up to its
// bounds (N distinct ids, N captures); any other line is itself, once. `fazer` takes each
// copy and its index.
template <class F>
void repetir(std::string_view linha, std::size_t maximo, F&& fazer) {
    std::size_t n = 1;
    if (linha.starts_with('*')) {
        std::size_t i = 1, v = 0;
        while (i < linha.size() && linha[i] >= '0' && linha[i] <= '9' && v <= maximo) v = v * 10 + (linha[i++] - '0');
        if (i < linha.size() && linha[i] == ' ') {
            n = std::min(v, maximo);
            linha.remove_prefix(i + 1);
        }
    }
    std::string copia;
    for (std::size_t k = 0; k < n; ++k) {
        copia.clear();
        for (const char c : linha) {
            if (c == '%') copia += std::to_string(k);
            else copia += c;
        }
        fazer(std::string_view(copia), k);
    }
}

// A folder of this process for parsers that only read files; removed at a normal exit.
inline const std::filesystem::path& pasta() {
    // Never destroyed: the exit handler still needs it.
    static const auto* p = [] {
        auto* base = new std::filesystem::path(std::filesystem::temp_directory_path() /
                                               ("tarvix-fuzz-" + std::to_string(::getpid())));
        std::filesystem::create_directories(*base);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(pasta(), ec);
        });
        return base;
    }();
    return *p;
}

// A content client that answers these plain paths ("/static/...") with these bytes, and
// clip lists from their query: the loaders' own fetch-and-parse entry points run in memory.
inline content::ContentClient cliente(std::initializer_list<std::pair<std::string, std::string_view>> arquivos) {
    std::map<std::string, content::Bytes> mapa;
    for (const auto& [caminho, corpo] : arquivos) mapa.emplace(caminho, content::Bytes(corpo.begin(), corpo.end()));
    return content::ContentClient::new_stub(std::move(mapa));
}

// The texts of a JSON array's elements' member `chave` (strings, and integers written in
// decimal), at most `maximo`: the codes a document names its own entries by.
inline std::vector<std::string> codigos(const lib::Json* lista, std::string_view chave, std::size_t maximo) {
    std::vector<std::string> out;
    if (!lista || !lista->is_array()) return out;
    for (const auto& e : *lista) {
        if (out.size() >= maximo) break;
        const lib::Json* v = lib::member(e, chave);
        if (v && v->is_string()) out.push_back(v->get<std::string>());
        else if (v && v->is_number_integer()) out.push_back(v->dump());
    }
    return out;
}

// Writes the bytes as `nome` in the scratch folder (replacing any earlier file).
inline std::filesystem::path arquivo(std::string_view nome, std::string_view conteudo) {
    auto p = pasta() / nome;
    (void)lib::write_file_atomic(p, conteudo);
    return p;
}

}  // namespace fuzz
