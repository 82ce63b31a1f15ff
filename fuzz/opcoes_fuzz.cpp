// The program's settings file "opcoes.json" as the game reads it from its data folder, and
// the in-game option object it overrides: merged with a hand-off's options, edited as the
// options window does, compared, and turned into the match's view settings.
#include "apoio.hpp"
#include "app/app.hpp"
#include "lobby/opcoes.hpp"
#include "sessao/partida.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* d, std::size_t n) {
    const std::string_view texto = fuzz::texto(d, n);
    fuzz::arquivo("opcoes.json", texto);
    const app::Settings s = app::Settings::load(fuzz::pasta());
    (void)s.to_json();

    const lib::Json launch = lib::Json::object();
    opcoes::GameOptions o = opcoes::effective_options(launch, s.web);
    (void)partida::options_from_launch(o, s.toque);
    opcoes::GameOptions editado = o;
    opcoes::set_option(editado, "sens", 1.25);
    opcoes::toggle_left_hand(editado);
    (void)opcoes::options_diff(o, editado);
    (void)opcoes::options_diff(s.web, o);
    return 0;
}
