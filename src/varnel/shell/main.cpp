// The program's entry: everything happens in varnel_main.
#include "varnel/shell/keyboard.h"
#include "varnel/shell/main_window.h"
#include "varnel/shell/startup.h"
#include "varnel/shell/whats_new.h"

int main(int argc, char** argv) {
  // Hands the window builder, the keyboard and menu tables and the what's-new starter to
  // varnel_main, which runs the program.
  varnel::Program program;
  program.build = varnel::build_ui;
  program.tables = &varnel::shell_tables();
  program.whats_new_start = [](varnel::App_State& state) { varnel::whats_new_start(state); };
  return varnel::varnel_main(argc, argv, program);
}
