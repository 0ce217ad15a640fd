// veltrano-demo DIR: writes the demo catalogue and its data into DIR.

#include "tools/demo_writer.h"

#include <exception>
#include <iostream>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: veltrano-demo DIR\n";
    return 2;
  }
  try {
    WriteDemo(argv[1]);
  } catch (const std::exception& e) {
    std::cerr << "veltrano-demo: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
