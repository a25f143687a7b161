#include "lib.hpp"

int main(int argc, char** argv) { return tarn::run(argc, argv); }
