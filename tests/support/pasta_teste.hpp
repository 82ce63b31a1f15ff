// A folder of this test process and test ("<temp>/tarvix_<prefix>_<pid>_<suite>_<test>"),
// emptied at start and removed at the end. Header-only.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>

#include "nucleo/lib.hpp"

namespace teste {

struct Pasta {
    std::filesystem::path p;
    explicit Pasta(std::string_view prefix) {
        auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string nome = "tarvix_" + std::string(prefix) + "_" + std::to_string(::getpid()) + "_" +
                           info->test_suite_name() + "_" + info->name();
        // Parameterised suites and tests have "/" in their names: one folder, not a tree
        // whose parents would outlive it.
        std::replace(nome.begin(), nome.end(), '/', '_');
        p = std::filesystem::temp_directory_path() / nome;
        std::filesystem::remove_all(p);
        std::filesystem::create_directories(p);
    }
    ~Pasta() {
        std::error_code ec;
        std::filesystem::remove_all(p, ec);
    }
    Pasta(const Pasta&) = delete;
    Pasta& operator=(const Pasta&) = delete;
    void write(const std::string& name, const std::string& text) const {
        ASSERT_TRUE(lib::write_file_atomic(p / name, text));
    }
    std::string read(const std::string& name) const { return lib::read_file(p / name).value_or("<none>"); }
};

}  // namespace teste
