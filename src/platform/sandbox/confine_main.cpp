/*
 * Hands its arguments to the Landlock helper and exits with its result.
 */
#include "platform/sandbox/landlock_helper.hpp"

int main(int argc, char** argv) {
    return tarn::platform::sandbox::run_landlock_helper(argc, argv);
}
