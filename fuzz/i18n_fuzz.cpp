// Translation dictionaries ("/static/i18n/<code>.json", an object of source text ->
// translation, "{}" wildcards allowed), the first NUL-separated document of the input,
// fetched and read through the loader; the rest of the input is a text looked up in them,
// whole and line by line.
#include "apoio.hpp"
#include "grafico/i18n.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* d, std::size_t n) {
    const auto p = fuzz::partes(d, n, 2);
    auto client = fuzz::cliente({{"/static/i18n/en.json", p[0]}});
    i18n::Translator t = i18n::Translator::load(client, "en");
    (void)t.lookup(p[1]);
    std::vector<std::string> textos;
    for (std::size_t i = 0; i < t.patterns.size() && i < 16; ++i) textos.push_back(t.patterns[i].prefix + std::string(p[1]));
    for (const auto& [texto, traducao] : t.exact) {
        if (textos.size() >= 32) break;
        textos.push_back(" " + texto + "\n" + std::string(p[1]));
    }
    for (const auto& texto : textos) (void)t.lookup(texto);
    return 0;
}
