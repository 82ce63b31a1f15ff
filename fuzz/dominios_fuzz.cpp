// The signed domain list "/static/dominios.json" and the stored list "lista.json": the
// signed document verified with the fuzzers' key (a valid signature is kept by the seeds),
// its list read as if it had passed, and the same bytes as the stored list file.
#include "apoio.hpp"
#include "chave_teste.hpp"
#include "rede/dominios.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* d, std::size_t n) {
    const std::string_view doc = fuzz::texto(d, n);
    static const auto chave = *dominios::parse_public_key(fuzz::kChavePublicaHex);
    if (auto c = dominios::verify_list(chave, doc)) (void)dominios::serialize_config(*c);

    // Past the signature: the list inside, as verification would hand it on.
    if (auto j = lib::parse_json(doc); j && j->is_object()) {
        if (auto sig = lib::member(*j, "sig"); sig && sig->is_string())
            (void)dominios::base64_strict(sig->get<std::string>());
        if (auto data = lib::member(*j, "data"); data && data->is_string())
            if (auto lista = lib::parse_json(data->get<std::string>()))
                if (auto c = dominios::parse_config(*lista); c && dominios::validate_config(*c))
                    (void)dominios::serialize_config(*c);
    }

    fuzz::arquivo("lista.json", doc);
    if (auto c = dominios::read_cached_list(fuzz::pasta())) (void)dominios::validate_config(*c);
    return 0;
}
