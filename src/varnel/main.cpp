// The program's entry: everything happens in varnel_main.
#include "varnel/stand_in.h"
#include "varnel/startup.h"

int main(int argc, char** argv) {
  varnel::Program program;
  program.build = varnel::build_ui;
  return varnel::varnel_main(argc, argv, program);
}
