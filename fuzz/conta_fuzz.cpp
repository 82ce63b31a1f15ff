// The account file "conta.json" (nick, session token, device id) as the game reads it from
// its data folder at start.
#include "apoio.hpp"
#include "sessao/online.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* d, std::size_t n) {
    const std::string_view texto = fuzz::texto(d, n);
    fuzz::arquivo("conta.json", texto);
    (void)online::Account::load(fuzz::pasta());
    return 0;
}
