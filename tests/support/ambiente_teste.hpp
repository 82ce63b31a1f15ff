// Environment values of one test, put back when it ends. Header-only.
#pragma once
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "nucleo/lib.hpp"

namespace teste {

struct Ambiente {
    std::vector<std::pair<std::string, std::optional<std::string>>> antes;
    void set(const std::string& k, std::optional<std::string> v) {
        antes.emplace_back(k, lib::env::get(k));
        if (v) lib::env::set(k, *v);
        else lib::env::unset(k);
    }
    ~Ambiente() {
        for (auto it = antes.rbegin(); it != antes.rend(); ++it) {
            if (it->second) lib::env::set(it->first, *it->second);
            else lib::env::unset(it->first);
        }
    }
};

}  // namespace teste
