// The wrenharbor program.

#include "shell/start.hpp"

int main(int argc, char** argv) { return wrenharbor::main(argc, argv); }
