// The program's own settings file ("opcoes.json"), apart from the App so that reading it
// needs nothing but the JSON helpers.
#include <cmath>

#include "app/app.hpp"
#include "app/app_interno.hpp"

namespace app {
namespace {

using app::interno::kSmallFileLimit;

}  // namespace

// ---- Settings --------------------------------------------------------------------------

Settings Settings::from_json(const lib::Json& j) {
    Settings s;
    // A root that is not an object yields plain defaults. Below, a missing key or a value of the
    // wrong type leaves its field at the default, so one bad entry does not cost the rest.
    if (!j.is_object()) return s;
    if (const lib::Json* v = lib::member(j, "sens"); v && v->is_number()) s.sens = static_cast<float>(v->get<double>());
    s.leve = lib::json_bool(j, "leve");
    s.fps30 = lib::json_bool(j, "fps30");
    // The mask keeps the low four bits, so 18 is read as 2. A negative or fractional number fails
    // the unsigned test and is ignored.
    if (const lib::Json* v = lib::member(j, "mapa"); v && v->is_number_unsigned())
        s.mapa = static_cast<std::uint32_t>(v->get<std::uint64_t>() & 15);
    if (const lib::Json* v = lib::member(j, "mao"); v && v->is_boolean()) s.mao = v->get<bool>();
    if (const lib::Json* v = lib::member(j, "web")) s.web = *v;
    if (const lib::Json* v = lib::member(j, "toque")) s.toque = *v;
    return s;
}

Settings Settings::load(const std::filesystem::path& dir) {
    auto text = lib::read_file(dir / "opcoes.json", kSmallFileLimit);
    if (!text) return {};
    auto j = lib::parse_json(*text);
    return j ? from_json(*j) : Settings{};
}

lib::Json Settings::to_json() const {
    lib::Json j = lib::Json::object();
    // JSON has no NaN or infinity, so null stands in; from_json skips a null here, and the next
    // load returns to the default sensitivity.
    j["sens"] = std::isfinite(sens) ? lib::Json(static_cast<double>(sens)) : lib::Json(nullptr);
    j["leve"] = leve;
    j["mapa"] = mapa & 15;
    j["fps30"] = fps30;
    j["mao"] = mao ? lib::Json(*mao) : lib::Json(nullptr);
    j["web"] = web;
    j["toque"] = toque;
    return j;
}

}  // namespace app
