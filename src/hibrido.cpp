/*
 * Picks the per-user data folder from the environment and creates it, and ends the launcher with a
 * message on stderr and exit status 2.
 */
#include "hibrido.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "lib.hpp"

namespace hibrido {

std::filesystem::path data_dir() {
    std::filesystem::path base;
    // An empty variable counts as unset, so the search moves on to the next one.
    if (auto v = lib::env::get("LOCALAPPDATA"); v && !v->empty()) base = *v;
    else if (auto x = lib::env::get("XDG_DATA_HOME"); x && !x->empty()) base = *x;
    else if (auto h = lib::env::get("HOME"); h && !h->empty()) base = std::filesystem::path(*h) / ".local" / "share";
    else base = ".";
    std::error_code ec;
    std::filesystem::create_directories(base, ec);
    auto dir = base / "Tarvix";
    // The folder holds session tokens: only its owner may enter it.
    ::mkdir(dir.c_str(), 0700);
    return dir;
}

void run() {
    std::fputs("tarvix: o lancador com o lobby web ainda nao existe nesta versao\n", stderr);
    std::exit(2);
}

}  // namespace hibrido
