// The launcher's window placement file "janela.txt": its integers, and whether the saved
// placement is restored on a few monitor layouts.
#include "apoio.hpp"
#include "lancador/hibrido.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* d, std::size_t n) {
    const auto numeros = hibrido::parse_window_file(fuzz::texto(d, n));
    using R = plat::lancador::Retangulo;
    const std::vector<std::vector<R>> telas = {{}, {R{0, 0, 1920, 1080}}, {R{-1280, 0, 1280, 1024}, R{0, 0, 2560, 1440}}};
    for (const auto& t : telas)
        if (auto g = hibrido::accept_saved_geometry(numeros, t)) (void)hibrido::format_window_geometry(*g);
    return 0;
}
