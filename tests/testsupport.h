/*
 * Moves raw bytes between strings and files with no newline translation, and gives each test that
 * derives from the fixture its own directory, made before the test body and removed after it.
 */
#pragma once
// Shared by the tests: a temporary directory per test and byte-exact file helpers.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <random>
#include <string>

#include "ports/utf.h"

// A file that cannot be opened gives an empty string, just as an empty file does.
inline std::string ReadBytes(const std::filesystem::path& path) {
    // Opening at the end lets tellg give the size; the read then needs the seek back to 0.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return {};
    std::string bytes(static_cast<size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

inline void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string AssetBytes(const std::string& name) {
    return ReadBytes(std::filesystem::path(TAMSURIN_TEST_ASSETS) / name);
}

class TempDirTest : public testing::Test {
  protected:
    void SetUp() override {
        std::random_device random;
        Dir = std::filesystem::temp_directory_path() /
              ("tamsurin-test-" + std::to_string(random()) + "-" + std::to_string(random()));
        std::filesystem::create_directories(Dir);
    }
    void TearDown() override {
        std::error_code ignored;
        // A test may have restricted the directory, which could stop the removal; the error_code
        // overloads report failures without throwing.
        std::filesystem::permissions(Dir, std::filesystem::perms::all, ignored);
        std::filesystem::remove_all(Dir, ignored);
    }
    // Only forms the path: no list exists until a test writes one.
    std::u16string ListPath() const { return (Dir / "search.lst").u16string(); }
    std::filesystem::path Dir;
};
