#include "tvx.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A container with this header text and `area` bytes of stream area.
std::vector<std::uint8_t> container(const std::string& header, std::size_t area, std::uint32_t n_override = 0) {
    std::vector<std::uint8_t> b = {'T', 'V', 'X', '1', 0, 0, 0, 0};
    std::uint32_t n = n_override ? n_override : static_cast<std::uint32_t>(header.size());
    std::memcpy(b.data() + 4, &n, 4);
    b.resize(8 + header.size());
    if (!header.empty()) std::memcpy(b.data() + 8, header.data(), header.size());
    while ((b.size() - 8) % 4) b.push_back(0);
    b.resize(b.size() + area, 0);
    return b;
}

}  // namespace

TEST(Completo, TruncationTable) {
    struct Case { std::string header; std::size_t area; bool complete; };
    for (const auto& c : std::vector<Case>{
             {R"({"parts":[{"nv":4,"pos":0}]})", 48, true},
             {R"({"parts":[{"nv":4,"pos":0}]})", 47, false},
             {R"({"parts":[{"nv":4,"pos":0,"pq":[0]}]})", 24, true},   // quantised: 6 bytes a vertex
             {R"({"parts":[{"nv":4,"pos":0,"pq":null}]})", 24, false},
             {R"({"parts":[{"nv":4.0,"pos":0}]})", 0, true},           // 4.0 is no count
             {R"({"parts":[{"ni":3,"idx":2,"i16":"s"}]})", 8, true},
             {R"({"parts":[{"ni":3,"idx":2,"i16":""}]})", 8, false},
             {R"({"parts":[{"ni":3,"idx":2,"i16":[1]}]})", 13, false},
             {R"({"parts":[{"nv":1,"sw":0,"si":16}]})", 24, true},
             {R"({"parts":[{"nv":1,"sw":0,"si":17}]})", 24, false},
             {R"({"parts":[{"nv":1,"uv":0,"uq":[1],"uv2":4,"u2q":1}]})", 8, true},
             {R"({"parts":[{"nv":1,"nrm":18446744073709551615}]})", 64, false},  // offset overflows
             {R"({"parts":[{"nv":1537228672809129302,"pos":0}]})", 64, false},      // size overflows
             {R"({"parts":[7,{"nv":1,"nrm":-4}]})", 0, true},
             {R"({"parts":{}})", 0, true},
             {R"([1,2])", 0, true},
             {R"({"parts":[)", 100, false},
         }) {
        EXPECT_EQ(tvx::is_complete(container(c.header, c.area)), c.complete) << c.header << " +" << c.area;
    }
}

TEST(Completo, HeaderLengthAndOtherFormats) {
    EXPECT_TRUE(tvx::is_complete(std::vector<std::uint8_t>{'T', 'V', 'X', '1', 0, 0, 0}));  // 7 bytes
    EXPECT_TRUE(tvx::is_complete(std::vector<std::uint8_t>(64, 0x89)));                      // not a container
    EXPECT_FALSE(tvx::is_complete(container("{}", 0, 1000)));                                 // length past the end
    auto empty_header = container("", 0);
    EXPECT_FALSE(tvx::is_complete(empty_header));                                             // N = 0: no JSON
    EXPECT_TRUE(tvx::is_complete(container(" {} ", 0)));
}
