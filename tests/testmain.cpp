#include <gtest/gtest.h>

#include <clocale>

// As the program entry does: the code page follows the user's locale.
int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
