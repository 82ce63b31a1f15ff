// The touch layout file "toque_lay.json" (and a hand-off's "touch" value, which is read the
// same way): read leniently and written back over the object it came from.
#include "apoio.hpp"
#include "entrada/toque.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* d, std::size_t n) {
    const std::string_view texto = fuzz::texto(d, n);
    auto j = lib::parse_json(texto);
    if (!j) return 0;
    const toque::TouchLayout layout = toque::TouchLayout::from_json(&*j);
    const lib::Json escrito = layout.to_json();
    (void)toque::TouchLayout::from_json(&escrito);
    return 0;
}
