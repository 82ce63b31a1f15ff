// The text helpers under every reader of outside text (environment values, command-line
// numbers, small files such as "carga_n.txt", names inside documents): UTF-8 checks and
// repair, Unicode trimming and lower-casing, strict numbers and number lists.
#include "apoio.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* d, std::size_t n) {
    const std::string_view s = fuzz::texto(d, n);
    const bool valido = lib::is_utf8(s);
    const std::string reparado = lib::utf8_lossy(s);
    if (!lib::is_utf8(reparado)) __builtin_trap();   // repair must give valid UTF-8
    if (valido && reparado != s) __builtin_trap();   // and leave valid text alone
    (void)lib::trim(s);
    (void)lib::to_lower(s);
    std::string volta;
    for (char32_t c : lib::utf8_to_u32(s)) lib::append_utf8(volta, c);
    (void)lib::debug_str(s);
    (void)lib::parse_u32(s);
    (void)lib::parse_u64(s);
    (void)lib::parse_i64(s);
    std::string_view resto = s;
    while (lib::next_list_integer(resto)) {
    }
    return 0;
}
