// The program's entry: everything happens in varnel_main.
#include "varnel/stand_in.h"
#include "varnel/startup.h"

int main(int argc, char** argv) { return varnel::varnel_main(argc, argv, varnel::build_ui); }
