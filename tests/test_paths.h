#pragma once
// Where a test program finds its data and the program it runs. The paths are
// compiled into a small file of the test program's own, not into its test
// sources as definitions, so that another clone of the same commit compiles
// the same test sources and the build cache serves them.

extern "C" const char varnel_test_source_dir_path[];  // the test's source folder
extern "C" const char varnel_project_source_path[];   // the checkout
extern "C" const char varnel_program_file_path[];     // the built program, empty where it has none

#define VARNEL_TEST_SOURCE_DIR varnel_test_source_dir_path
#define VARNEL_SOURCE_DIR varnel_project_source_path
#define VARNEL_EXE varnel_program_file_path
