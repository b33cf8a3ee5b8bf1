#include "lib/run.h"

int main(int argc, char** argv) { return corvelle::run(argc, argv); }
