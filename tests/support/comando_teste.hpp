// A shell command run to its end by a test, its standard output and error read together.
// Header-only.
#pragma once
#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace teste {

struct SaidaDoComando {
    int status = -1;  // the exit status; -1 when it did not exit (a signal) or could not start
    std::string texto;
};

inline SaidaDoComando rodar_comando(const std::string& comando) {
    SaidaDoComando s;
    FILE* p = ::popen((comando + " 2>&1").c_str(), "r");
    if (!p) return s;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) s.texto.append(buf, n);
    const int w = ::pclose(p);
    s.status = WIFEXITED(w) ? WEXITSTATUS(w) : -1;
    return s;
}

}  // namespace teste
