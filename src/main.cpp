/*
 * Hands the command-line arguments to the application's run function and returns its result as the
 * exit code.
 */
#include "app/run.hpp"

int main(int argc, char** argv) { return tarn::app::run(argc, argv); }
